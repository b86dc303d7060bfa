// Reminders and receipts by e-mail, through a real SMTP server on loopback
// (support/smtp_server.py): what arrives, to whom, and what a mail server
// that refuses, hangs or is down does to reminders and to filings.
#include "agency/mail_message.h"
#include "report/report_file.h"
#include "rules/filing_deadline.h"
#include "submission/receipt.h"
#include "support/agency_tool_run.h"
#include "support/central_db_support.h"
#include "support/smtp_fixture.h"
#include "validation/clean_report.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace qvx;
using test::SmtpTestServer;

namespace {

// The PIN given to `pin set` on standard input and written into every report document posted
// below, so each filing carries the PIN stored for charter 12345.
const QString Pin = QStringLiteral("471108");
// Passed as --from to both remind and serve; every arrived mail's sender is compared against it.
const QString From = QStringLiteral("reports@vantor.example");

// The report year the reminders are about: the last that has ended, whose
// deadline falls in this year.
int reportYear()
{
    // Run in 2026 this gives 2025: the reports dated 12/31 of that year are the ones filed or
    // missing, and `season set` gets the same year.
    return QDate::currentDate().year() - 1;
}

QString templateFile()
{
    // QVX_SOURCE_DIR is a string literal joined at compile time with the path after it; the
    // template is what remind fills with name, charter, deadline and filing URL.
    return QStringLiteral(QVX_SOURCE_DIR "/packaging/reminder.txt");
}

// serve as the service runs it, with its access log read as it comes.
class ServeProcess
{
public:
    // Stopping here keeps a test that returns early on a failed check from leaving serve running;
    // stop does nothing when the process has already ended.
    ~ServeProcess() { stop(); }
    bool start(const QStringList &args)
    {
        // Port 0 lets the system pick a free port; the real one is read back from the startup
        // line, and the caller's arguments follow the fixed ones.
        m_p.start(test::AgencyTool, QStringList{QStringLiteral("serve"), QStringLiteral("--listen"),
                                                QStringLiteral("127.0.0.1:0"), QStringLiteral("--workers"),
                                                QStringLiteral("2")} +
                                        args);
        // The first group captures the port number that waitFor stores in m_port.
        static const QRegularExpression serving(QStringLiteral("Serving http://127.0.0.1:(\\d+)/"));
        return waitFor(serving, 30000, &m_port);
    }
    // Waits until the output holds pattern; its first group into number.
    bool waitFor(const QRegularExpression &pattern, int timeoutMs, quint16 *number = nullptr)
    {
        // The timer bounds the whole wait, however many reads happen along the way.
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            // Output accumulates in m_out and every match searches all of it, so a line that
            // arrived before this call, or matched an earlier waitFor, still counts.
            m_out += QString::fromUtf8(m_p.readAllStandardOutput());
            // An unanchored match: the pattern may sit anywhere in everything read so far.
            const QRegularExpressionMatch m = pattern.match(m_out);
            if (m.hasMatch()) {
                if (number)
                    *number = m.captured(1).toUShort();
                return true;
            }
            // Checked after reading, so the last lines a process wrote before exiting can still
            // match before false is returned.
            if (timer.elapsed() > timeoutMs || m_p.state() == QProcess::NotRunning)
                return false;
            // Waits at most 100 ms for more output, so the loop polls instead of spinning while
            // also rechecking the timeout.
            m_p.waitForReadyRead(100);
        }
    }
    void stop()
    {
        // Makes stop idempotent: the destructor calls it again after an explicit stop.
        if (m_p.state() == QProcess::NotRunning)
            return;
        // On Unix terminate sends SIGTERM, letting serve finish its work; only after 60 seconds
        // without exit is it killed.
        m_p.terminate();
        if (!m_p.waitForFinished(60000)) {
            m_p.kill();
            m_p.waitForFinished();
        }
        // Collects what was written during shutdown, so output() after stop shows the final log
        // lines.
        m_out += QString::fromUtf8(m_p.readAllStandardOutput());
    }
    QString output()
    {
        m_out += QString::fromUtf8(m_p.readAllStandardOutput());
        // Standard error is appended to the returned text only, not to m_out, so waitFor searches
        // standard output alone.
        return m_out + QString::fromUtf8(m_p.readAllStandardError());
    }
    // Zero until start has matched the startup line.
    quint16 port() const { return m_port; }

private:
    // One serve process per object, started by start and ended by stop or the destructor.
    QProcess m_p;
    // All standard output read so far, the text every waitFor searches.
    QString m_out;
    // The HTTP port serve reported, for post.
    quint16 m_port = 0;
};

// One filing as Courio posts it; the whole answer, or empty when none came.
QByteArray post(quint16 port, const QByteArray &body)
{
    // A raw socket rather than an HTTP client, so the answer comes back byte for byte, headers
    // included, as the checks on its exact ending need.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // An empty answer makes the callers' endsWith checks fail with nothing to print.
    if (!socket.waitForConnected(5000))
        return {};
    // Connection: close makes the server end the connection after answering, which is how the read
    // loop below knows the answer is complete; Content-Length is the body's size in bytes.
    socket.write("POST /QVXAPP/QVXPage.aspx HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                 "text/xml\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Headers and body together; callers look for the receipt header and the final text in it.
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    // Reads until the peer closes or 60 seconds pass, whichever comes first.
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 60000)
        if (socket.waitForReadyRead(100))
            answer += socket.readAll();
    // Picks up bytes that were buffered when the disconnect was seen.
    return answer + socket.readAll();
}

// A loopback port where nothing listens (a mail server that is down).
quint16 closedPort()
{
    // Listening on port 0 makes the system pick a free loopback port, which is then read and
    // released.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    // After close nothing listens on the port; the retry test later starts its mail server on this
    // same number.
    probe.close();
    return port;
}

int rowCount(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    // Gives -1 when the query fails or returns no row, so a broken query fails a count comparison
    // instead of reading as zero.
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies the rows its namesake
// is run with, and cleanup runs after every row.
class TestMail : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test row, so no database outlives the row that opened it.
    void cleanup();

    void usableAddress_data();
    void usableAddress();
    void composedMail_keepsDataOutOfTheHeaders();

    void remind_writesToExpectedUnfiledOnlyOnceADay_data();
    void remind_writesToExpectedUnfiledOnlyOnceADay();
    void remind_dueAndDeadline_data();
    void remind_dueAndDeadline();
    void remind_serverThatFails_data();
    void remind_serverThatFails();
    void remind_refusesUnsafeSettings_data();
    void remind_refusesUnsafeSettings();

    void serve_mailsAReceiptThatVerifies_data();
    void serve_mailsAReceiptThatVerifies();
    void serve_mailsNoAddressThatCouldAddARecipient_data();
    void serve_mailsNoAddressThatCouldAddARecipient();
    void serve_answersWhileTheMailServerHangs();
    void serve_retriesUntilTheMailServerIsBack_data();
    void serve_retriesUntilTheMailServerIsBack();

private:
    // A fresh central database on one engine ("sqlite", "postgresql"); a
    // failure fails the test.
    void openCentral(const QString &engine);
    void addCreditUnions();
    void setDeadline(const QDate &deadline);
    QStringList remindArgs(const QStringList &more) const;

    // Owns the central database of the current row; created by openCentral, destroyed in cleanup.
    std::unique_ptr<test::TestCentralDatabase> m_central;
};

namespace {

// The rows of a test that runs on both engines.
void addEngineColumn()
{
    // Tests using these rows read "engine" with QFETCH and pass it to openCentral.
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

} // namespace

void TestMail::openCentral(const QString &engine)
{
    // A QVERIFY2 failing here returns only from this helper, so every caller checks
    // QTest::currentTestFailed() before going on.
    m_central = std::make_unique<test::TestCentralDatabase>(engine);
    QVERIFY2(m_central->isValid(), qPrintable(m_central->error()));
}

void TestMail::cleanup()
{
    // Destroying the database here gives each row, and each engine, a fresh start.
    m_central.reset();
}

// An address from a filed report is the credit union's text: nothing in it
// may add a recipient or a header line.
void TestMail::usableAddress_data()
{
    // "usable" is the expected result: the trimmed address, or empty when the text must be
    // refused.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("usable");
    // Surrounding blanks are trimmed, not a reason to refuse.
    QTest::newRow("plain") << " info@riverside.org " << "info@riverside.org";
    QTest::newRow("plus and dots") << "cu.reports+2025@mail.riverside-fcu.org"
                                   << "cu.reports+2025@mail.riverside-fcu.org";
    // Blank text is refused like a bad address, so it too must come with a reason.
    QTest::newRow("empty") << "  " << "";
    QTest::newRow("header after LF") << "a@example.org\nBcc: all@example.org" << "";
    QTest::newRow("CR alone") << "a@example.org\rX: y" << "";
    QTest::newRow("two by comma") << "a@example.org,b@example.org" << "";
    QTest::newRow("two by semicolon") << "a@example.org;b@example.org" << "";
    QTest::newRow("display name") << "Riverside <a@example.org>" << "";
    QTest::newRow("angle brackets") << "<a@example.org>" << "";
    QTest::newRow("quoted local part") << "\"a b\"@example.org" << "";
    QTest::newRow("no domain dot") << "a@localhost" << "";
    QTest::newRow("two @") << "a@b@example.org" << "";
    QTest::newRow("no @") << "www.riverside.org" << "";
    QTest::newRow("non-ASCII") << QStringLiteral("caf\u00e9@example.org") << "";
    QTest::newRow("leading dot") << ".a@example.org" << "";
    // 250 letters plus "@example.org" make 262 characters, which must be refused as too long.
    QTest::newRow("too long") << QString(250, QLatin1Char('a')) + "@example.org" << "";
}

void TestMail::usableAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, usable);
    QString why;
    // usableMailAddress returns the usable address or an empty string, writing the reason into
    // why.
    QCOMPARE(usableMailAddress(text, &why), usable);
    // A reason is given for every refusal and never for an accepted address.
    QCOMPARE(why.isEmpty(), !usable.isEmpty());
}

void TestMail::composedMail_keepsDataOutOfTheHeaders()
{
    // The subject holds a non-ASCII letter and a CRLF followed by Bcc; the body holds a line that
    // is a lone dot, a line over 76 characters, a non-ASCII letter and an equals sign, each of
    // which the encoding must handle.
    const MailMessage message{From, QStringLiteral("info@riverside.org"),
                              QStringLiteral("Due for Cr\u00e9dit Union\r\nBcc: all@example.org"),
                              QStringLiteral("First line\n.\nA line of sixty characters and then some more to pass "
                                             "the 76 that quoted-printable allows\n\u00c6 =\n")};
    // A fixed UTC time makes the Date header predictable, weekday and +0000 zone included.
    const QByteArray mail = composeMail(message, QDateTime(QDate(2026, 3, 2), QTime(9, 5, 7), Qt::UTC));
    // The first blank line (CRLF CRLF) ends the headers.
    const qsizetype split = mail.indexOf("\r\n\r\n");
    QVERIFY(split > 0);
    // Keeping one byte past split includes the CR of the last header, so every piece split on LF
    // must end in CR.
    const QList<QByteArray> headers = mail.left(split + 1).split('\n');
    QStringList names;
    for (const QByteArray &h : headers) {
        QVERIFY2(h.endsWith('\r'), h.constData());
        // A line starting with a blank continues the header above it (a folded header), so it adds
        // no name.
        if (!h.startsWith(' '))
            names << QString::fromLatin1(h.left(h.indexOf(':')));
    }
    // The exact list, in order, proves the CRLF in the subject added no header such as Bcc.
    QCOMPARE(names, (QStringList{"Date", "From", "To", "Subject", "Message-ID", "MIME-Version", "Content-Type",
                                 "Content-Transfer-Encoding"}));
    QVERIFY(mail.startsWith("Date: Mon, 02 Mar 2026 09:05:07 +0000\r\n"));
    // No line of the mail may begin with a Bcc header.
    QVERIFY(!mail.contains("\nBcc:"));
    // Every line ends in CRLF and none is longer than quoted-printable allows.
    for (const QByteArray &line : mail.mid(split + 4).split('\n')) {
        QVERIFY2(line.isEmpty() || line.endsWith('\r'), line.constData());
        // 77 is the 76 characters quoted-printable allows plus the CR each piece keeps after
        // splitting on LF.
        QVERIFY2(line.size() <= 77, line.constData());
    }
    // The letter U+00C6 is the UTF-8 bytes C3 86, so it is written =C3=86; "=" becomes =3D, and
    // the blank between them stays as it is because it does not end a line.
    QVERIFY(mail.contains("\r\n=C3=86 =3D\r\n"));
}

// Charters of the report year: who is expected, who filed, and the address
// of each one's latest report.
void TestMail::addCreditUnions()
{
    // y is the report year, before the year ahead of it and older the year ahead of that; report
    // dates are MM/dd/yyyy text.
    const QString y = QString::number(reportYear());
    const QString before = QString::number(reportYear() - 1);
    const QString older = QString::number(reportYear() - 2);
    // The last CU030 value of each charter equals the join_number of its QVXReport rows, whose
    // cu_number is the charter padded to five digits.
    QVERIFY2(
        m_central->exec({
            // Expected, not filed, an address: reminded (its name not ASCII).
            QStringLiteral("insert into CU030 values (1001, 'Cr\u00e9dit Union One', '1', 'S1', 4, 'VA', 'Active', 1)"),
            "insert into QVXReport (join_number, Report_Date, cu_number, cuemail) values (1, '12/31/" + before +
                "', '01001', 'one@cu1001.example')",
            // Filed for the year: not reminded.
            QStringLiteral("insert into CU030 values (1002, 'Filed FCU', '1', 'S1', 4, 'VA', 'active ', 2)"),
            "insert into QVXReport (join_number, Report_Date, cu_number, cuemail) values (2, '12/31/" + before +
                "', '01002', 'two@cu1002.example'), (2, '12/31/" + y + "', '01002', 'two@cu1002.example')",
            // Not expected to file (merged): not reminded.
            QStringLiteral("insert into CU030 values (1003, 'Merged FCU', '1', 'S1', 4, 'VA', 'Merged', 3)"),
            "insert into QVXReport (join_number, Report_Date, cu_number, cuemail) values (3, '12/31/" + before +
                "', '01003', 'three@cu1003.example')",
            // Expected, no report at all: to be called.
            QStringLiteral("insert into CU030 values (1004, 'New FCU', '1', 'S1', 4, 'VA', 'Active', 4)"),
            // Expected, an address that would add a header: to be called.
            QStringLiteral("insert into CU030 values (1005, 'Hostile FCU', '1', 'S1', 4, 'VA', 'Active', 5)"),
            "insert into QVXReport (join_number, Report_Date, cu_number, cuemail) values (5, '12/31/" + before +
                "', '01005', 'x@cu1005.example' || " +
                (m_central->isPostgres() ? "chr(13) || chr(10)" : "char(13) || char(10)") +
                " || 'Bcc: everyone@example.org')",
            // Expected, two reports: the later one's address (not the first in the table).
            QStringLiteral("insert into CU030 values (1006, 'Moved FCU', '1', 'S1', 4, 'VA', 'Active', 6)"),
            "insert into QVXReport (join_number, Report_Date, cu_number, cuemail) values (6, '12/31/" + before +
                "', '01006', 'new@cu1006.example'), (6, '06/30/" + older + "', '01006', 'old@cu1006.example')",
        }),
        qPrintable(m_central->error()));
}

// Runs the agency tool's `season set` for the report year with the date in ISO form; a non-zero
// status fails the test with the tool's error text.
void TestMail::setDeadline(const QDate &deadline)
{
    const test::ToolRun r =
        test::runAgencyTool({"season", "set", "--year", QString::number(reportYear()), "--deadline",
                             deadline.toString(Qt::ISODate), "--db", m_central->address()});
    QVERIFY2(r.status == 0, qPrintable(r.err));
}

QStringList TestMail::remindArgs(const QStringList &more) const
{
    // The options every remind run shares; a row's own options are appended after them.
    return QStringList{"remind", "--year", QString::number(reportYear()), "--template", templateFile(),
                       "--agency-name", "Vantor", "--filing-url", "https://courio.vantor.example/QVXAPP/QVXPage.aspx",
                       "--db", m_central->address()} +
           more;
}

void TestMail::remind_writesToExpectedUnfiledOnlyOnceADay_data()
{
    addEngineColumn();
}

void TestMail::remind_writesToExpectedUnfiledOnlyOnceADay()
{
    QFETCH(QString, engine);
    openCentral(engine);
    // openCentral's own check returns only from it; this stops the row when the database could not
    // be opened.
    if (QTest::currentTestFailed())
        return;
    addCreditUnions();
    // Ten days ahead is inside the reminder window, so charters 1001 and 1006 are due.
    const QDate deadline = QDate::currentDate().addDays(10);
    setDeadline(deadline);
    // The reminders quote the date effectiveDeadline gives, not the raw setting, so the expected
    // text is built the same way.
    const QString due = effectiveDeadline(deadline).toString(QStringLiteral("MM/dd/yyyy"));
    SmtpTestServer smtp;
    QVERIFY2(smtp.start(SmtpTestServer::Mode::Accept), qPrintable(smtp.error()));

    // The dry run names them all and sends nothing.
    test::ToolRun r = test::runAgencyTool(remindArgs({"--dry-run"}));
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("Would remind 1001 Cr\u00e9dit Union One at one@cu1001.example")),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("Would remind 1006 Moved FCU at new@cu1006.example"), qPrintable(r.out));
    // 1004 has no report on file; 1005's address is refused and printed with its CRLF shown as " /
    // "; 1002 (filed) and 1003 (merged) are not listed at all.
    QVERIFY2(QRegularExpression("No usable address \\(call them\\):\n  1004 New FCU: no report on file\n  "
                                "1005 Hostile FCU: [^\n]+\\(x@cu1005\\.example / Bcc: everyone@example\\.org\\)\n")
                 .match(r.out)
                 .hasMatch(),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("2 to remind, 0 reminded today already, 2 without a usable address; nothing was sent"),
             qPrintable(r.out));
    // Exactly the two charters with a usable address, no more.
    QCOMPARE(r.out.count("Would remind"), 2);

    // Runs for real, against the mail server of this row.
    r = test::runAgencyTool(remindArgs({"--smtp", smtp.url(), "--from", From}));
    QVERIFY2(r.status == 0, qPrintable(r.err + r.out));
    // Waits up to 5 seconds for two messages to arrive.
    const QList<test::ArrivedMail> mails = smtp.waitForMessages(2, 5000);
    QCOMPARE(mails.size(), 2);
    // The mails arrive in charter order, 1001 before 1006.
    QCOMPARE(mails.at(0).to, QStringList{"one@cu1001.example"});
    QCOMPARE(mails.at(1).to, QStringList{"new@cu1006.example"});
    for (const test::ArrivedMail &m : mails) {
        QCOMPARE(m.from, From);
        // Each mail's charter is told from its recipient, so the loop does not depend on arrival
        // order.
        const QString charter = m.to.first() == QLatin1String("one@cu1001.example") ? "1001" : "1006";
        QCOMPARE(m.subject, "Reminder: the " + QString::number(reportYear()) + " report of charter " + charter +
                                " is due " + due);
        // The filled template breaks its line before the charter number, so the expected text
        // holds a newline there.
        QVERIFY2(m.body.contains("(charter\n" + charter + ") yet. The report is due by " + due + "."),
                 qPrintable(m.body));
        QVERIFY2(m.body.contains("https://courio.vantor.example/QVXAPP/QVXPage.aspx"), qPrintable(m.body));
    }
    // The greeting keeps the non-ASCII name as written in the database.
    QVERIFY2(mails.at(0).body.startsWith(QStringLiteral("Dear Cr\u00e9dit Union One,\n")), qPrintable(mails.at(0).body));
    QVERIFY2(r.out.contains("2 reminders sent, 0 not sent, 0 reminded today already, 2 without a usable address."),
             qPrintable(r.out));
    QSqlQuery q(m_central->db());
    // One row per sent reminder: charter, year, address, time sent and the server's answer.
    QVERIFY(q.exec("select cu_number, report_year, address, sent_at, server_answer from qvx_reminder_sent order by "
                   "cu_number"));
    QStringList recorded;
    while (q.next()) {
        QCOMPARE(q.value(1).toInt(), reportYear());
        // The send time may be written in local or UTC time, and the two dates differ around
        // midnight, so either one is accepted.
        QVERIFY2(q.value(3).toString().startsWith(QDate::currentDate().toString(Qt::ISODate)) ||
                     q.value(3).toString().startsWith(QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate)),
                 qPrintable(q.value(3).toString()));
        // 250 is the SMTP code for a message accepted.
        QVERIFY2(q.value(4).toString().startsWith("250 "), qPrintable(q.value(4).toString()));
        recorded << q.value(0).toString() + ' ' + q.value(2).toString();
    }
    QCOMPARE(recorded, (QStringList{"1001 one@cu1001.example", "1006 new@cu1006.example"}));

    // The same day again: nobody twice.
    r = test::runAgencyTool(remindArgs({"--smtp", smtp.url(), "--from", From}));
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("0 reminders sent, 0 not sent, 2 reminded today already"), qPrintable(r.out));
    // Gives a late, wrongly sent message 300 ms to arrive before the count.
    QTest::qWait(300);
    QCOMPARE(smtp.messages().size(), 2);
    // The second run adds no row either.
    QCOMPARE(rowCount(m_central->db(), "select count(*) from qvx_reminder_sent"), 2);
}

void TestMail::remind_dueAndDeadline_data()
{
    // Worked row "not due yet": deadline in 40 days with --days-before 14 means reminders start in
    // 26 days, so status 0 and nothing sent; "due": 5 days is inside the 14.
    QTest::addColumn<int>("deadlineInDays"); // from today; 0: no deadline set
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said"); // a pattern for out and err
    QTest::addColumn<int>("sent");
    QTest::newRow("not due yet") << 40 << QStringList{"--days-before", "14"} << 0
                                 << "Nothing is due: reminders go out from \\d\\d/\\d\\d/\\d{4}, 14 days before" << 0;
    QTest::newRow("due") << 5 << QStringList{"--days-before", "14"} << 0 << "2 reminders sent" << 2;
    // --days-before needs a deadline to count back from, so status 1.
    QTest::newRow("no deadline to count from") << 0 << QStringList{"--days-before", "14"} << 1
                                               << "No deadline is set for the \\d{4} reports" << 0;
    // Without a deadline the template's {deadline} cannot be filled, so status 1.
    QTest::newRow("no deadline for the text") << 0 << QStringList{} << 1 << "uses \\{deadline\\}, which nothing "
                                                                           "here fills" << 0;
}

void TestMail::remind_dueAndDeadline()
{
    // The same on both engines: SQLite alone.
    openCentral(QStringLiteral("sqlite"));
    if (QTest::currentTestFailed())
        return;
    QFETCH(int, deadlineInDays);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(int, sent);
    addCreditUnions();
    // Zero days means no `season set` at all.
    if (deadlineInDays > 0)
        setDeadline(QDate::currentDate().addDays(deadlineInDays));
    SmtpTestServer smtp;
    QVERIFY2(smtp.start(SmtpTestServer::Mode::Accept), qPrintable(smtp.error()));
    const test::ToolRun r = test::runAgencyTool(remindArgs(options + QStringList{"--smtp", smtp.url(), "--from", From}));
    QCOMPARE(r.status, status);
    // The pattern may appear on standard output or standard error.
    QVERIFY2(QRegularExpression(said).match(r.out + r.err).hasMatch(), qPrintable(r.out + r.err));
    // With zero expected, this waits the 3 seconds and must still find nothing.
    QCOMPARE(smtp.waitForMessages(sent, 3000).size(), sent);
    QCOMPARE(rowCount(m_central->db(), "select count(*) from qvx_reminder_sent"), sent);
}

void TestMail::remind_serverThatFails_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("said");
    for (const char *engine : {"sqlite", "postgresql"}) {
        QTest::addRow("%s, refuses", engine)
            << engine << int(SmtpTestServer::Mode::Refuse) << "550 5\\.7\\.1 Relaying denied";
        // Hang: the server accepts the connection but never speaks, so only the timeout ends the
        // attempt.
        QTest::addRow("%s, hangs", engine) << engine << int(SmtpTestServer::Mode::Hang) << "[Tt]imeout|timed out";
        // -1 means no server at all; the accepted texts differ because the wording of a failed
        // connection is not fixed.
        QTest::addRow("%s, down", engine) << engine << -1
                                           << "[Cc]ouldn't connect|[Cc]onnection refused|Failed to connect";
    }
}

void TestMail::remind_serverThatFails()
{
    QFETCH(QString, engine);
    QFETCH(int, mode);
    QFETCH(QString, said);
    openCentral(engine);
    if (QTest::currentTestFailed())
        return;
    addCreditUnions();
    setDeadline(QDate::currentDate().addDays(10));
    SmtpTestServer smtp;
    // By default the URL points at a closed port; rows with a mode replace it with the running
    // server's URL.
    QString url = QStringLiteral("smtp://127.0.0.1:") + QString::number(closedPort());
    // For -1 the server object is never started, and its messages() must stay empty.
    if (mode >= 0) {
        QVERIFY2(smtp.start(SmtpTestServer::Mode(mode)), qPrintable(smtp.error()));
        url = smtp.url();
    }
    const test::ToolRun r =
        test::runAgencyTool(remindArgs({"--smtp", url, "--from", From, "--smtp-timeout", "2"}), {}, {}, 60000);
    // Status 1 means some reminders could not be sent.
    QCOMPARE(r.status, 1);
    // Without the multiline option, ^ anchors at the start of standard error, so the first
    // charter's failure must be the first thing written there.
    QVERIFY2(QRegularExpression("^Not sent to 1001 Cr\u00e9dit Union One at one@cu1001\\.example: .*(" + said + ")")
                 .match(r.err)
                 .hasMatch(),
             qPrintable(r.err));
    QVERIFY2(r.out.contains("0 reminders sent, 2 not sent"), qPrintable(r.out));
    // A failed send records no row.
    QCOMPARE(rowCount(m_central->db(), "select count(*) from qvx_reminder_sent"), 0);
    QCOMPARE(smtp.messages().size(), 0);
}

// Settings that would send a password in clear, or mail to or from a
// forged address, are refused before anything is sent.
void TestMail::remind_refusesUnsafeSettings_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("loginFileMode"); // "" for no --smtp-auth
    // Status 2 marks settings refused before any mail is attempted; status 1 marks a send that
    // failed.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::newRow("login file others may read")
        << QStringList{} << "0644" << 2 << "may be read by others than its owner; it holds a password";
    QTest::newRow("login file its group may read") << QStringList{} << "0640" << 2 << "may be read by others";
    // aiosmtpd offers no STARTTLS: with a login the message is not sent.
    QTest::newRow("login without STARTTLS") << QStringList{} << "0600" << 1
                                            << "Not sent to 1001 .*(STARTTLS|SSL|TLS)";
    // A CRLF in the sender would add a header, so --from refuses it.
    QTest::newRow("sender with a header") << QStringList{"--from", "a@vantor.example\r\nBcc: x@example.org"} << "" << 2
                                          << "^--from wants the address the mail comes from";
    QTest::newRow("not an SMTP URL") << QStringList{"--smtp", "http://127.0.0.1:25"} << "" << 2
                                     << "^--smtp wants the mail server as smtp://";
    // Without --smtp and --dry-run there is nowhere to send, and the usage hint is shown.
    QTest::newRow("no server, no dry run") << QStringList{"--smtp-timeout", "5"} << "" << 2
                                           << "go with --smtp URL --from ADDRESS";
}

void TestMail::remind_refusesUnsafeSettings()
{
    // The same on both engines: SQLite alone.
    openCentral(QStringLiteral("sqlite"));
    if (QTest::currentTestFailed())
        return;
    QFETCH(QStringList, options);
    QFETCH(QString, loginFileMode);
    QFETCH(int, status);
    QFETCH(QString, said);
    addCreditUnions();
    setDeadline(QDate::currentDate().addDays(10));
    SmtpTestServer smtp;
    QVERIFY2(smtp.start(SmtpTestServer::Mode::Accept), qPrintable(smtp.error()));
    QStringList args = options;
    // The --smtp-timeout in a row's options marks the row that must run without a server; the
    // other rows get the test server and From unless they name their own.
    if (!options.contains("--smtp-timeout")) {
        if (!options.contains("--smtp"))
            args << "--smtp" << smtp.url();
        if (!options.contains("--from"))
            args << "--from" << From;
    }
    // The directory and the login file in it are removed when the test ends.
    QTemporaryDir dir;
    if (!loginFileMode.isEmpty()) {
        QFile login(dir.filePath("smtp-login"));
        QVERIFY(login.open(QIODevice::WriteOnly));
        // User name on the first line, password on the second.
        login.write("reports\nsecret-password\n");
        login.close();
        // The mode text is parsed as octal: "0600" gives 384, owner read and write only; chmod
        // after writing makes the mode independent of the umask.
        QVERIFY(::chmod(QFile::encodeName(login.fileName()).constData(), mode_t(loginFileMode.toInt(nullptr, 8))) == 0);
        args << "--smtp-auth" << login.fileName();
    }
    // Every row ends with --smtp-timeout 5, so a send that fails cannot hang the test.
    const test::ToolRun r = test::runAgencyTool(remindArgs(args + QStringList{"--smtp-timeout", "5"}));
    QCOMPARE(r.status, status);
    // The multiline option lets ^ match at any line start in standard error.
    QVERIFY2(QRegularExpression(said, QRegularExpression::MultilineOption).match(r.err).hasMatch(), qPrintable(r.err));
    // Whatever goes wrong, the password must never be printed.
    QVERIFY2(!r.err.contains("secret-password"), qPrintable(r.err));
    // Refused settings send nothing and record nothing.
    QCOMPARE(smtp.messages().size(), 0);
    QCOMPARE(rowCount(m_central->db(), "select count(*) from qvx_reminder_sent"), 0);
}

// The receipt the answer carries comes by mail too, and verifies against
// the agency's public key.
void TestMail::serve_mailsAReceiptThatVerifies_data()
{
    addEngineColumn();
}

void TestMail::serve_mailsAReceiptThatVerifies()
{
    QFETCH(QString, engine);
    openCentral(engine);
    if (QTest::currentTestFailed())
        return;
    // Charter 12345, the one the clean test report is filed for.
    QVERIFY(m_central->exec({QStringLiteral("insert into CU030 values (12345, 'Riverside Federal Credit Union', "
                                            "'1', 'S1', 4, 'VA', 'Active', 7)")}));
    // `pin set` reads the PIN from standard input, ended by a newline.
    QCOMPARE(test::runAgencyTool({"pin", "set", "12345", "--db", m_central->address()}, Pin.toLatin1() + '\n').status,
             0);
    QTemporaryDir keys;
    QString why;
    // A fresh key pair per run: serve signs receipts with the private key, and the test verifies
    // them with the public one.
    QVERIFY2(makeReceiptKeys(keys.filePath("receipt.key"), keys.filePath("receipt.pub"), why), qPrintable(why));
    QByteArray publicKey;
    QVERIFY(readPublicKey(keys.filePath("receipt.pub"), publicKey, why));
    SmtpTestServer smtp;
    QVERIFY2(smtp.start(SmtpTestServer::Mode::Accept), qPrintable(smtp.error()));

    ServeProcess serve;
    // --receipt-key makes serve sign each receipt; --smtp and --from make it mail them.
    QVERIFY2(serve.start({"--db", m_central->address(), "--receipt-key", keys.filePath("receipt.key"), "--smtp",
                          smtp.url(), "--from", From}),
             qPrintable(serve.output()));
    // A clean report with the right PIN, which serve must accept.
    const QByteArray answer = post(serve.port(), reportDocument(test::cleanReport(), Pin));
    // The body after the headers' blank line is exactly the success text.
    QVERIFY2(answer.endsWith("\r\n\r\nTransmission Successful!"), answer.constData());
    // The receipt comes back base64-encoded in a header; matching ignores case, as HTTP header
    // names do.
    const QRegularExpressionMatch header =
        QRegularExpression(QStringLiteral("\r\nQuorix-Receipt: ([A-Za-z0-9+/=]+)\r\n"),
                           QRegularExpression::CaseInsensitiveOption)
            .match(QString::fromLatin1(answer));
    QVERIFY2(header.hasMatch(), answer.constData());
    // The receipt as the filer received it, compared with the mailed copy below.
    const QByteArray answered = QByteArray::fromBase64(header.captured(1).toLatin1());

    const QList<test::ArrivedMail> mails = smtp.waitForMessages(1);
    QCOMPARE(mails.size(), 1);
    QCOMPARE(mails.first().to, QStringList{"info@riverside.org"});
    QCOMPARE(mails.first().from, From);
    QVERIFY2(mails.first().subject.startsWith("Filing receipt QR-"), qPrintable(mails.first().subject));
    // The receipt starts at its title line, and some text must come before it in the mail.
    const qsizetype at = mails.first().body.indexOf(QLatin1String("Quorix filing receipt\n"));
    QVERIFY2(at > 0, qPrintable(mails.first().body));
    const QByteArray mailed = mails.first().body.mid(at).toUtf8();
    // The mailed receipt must be byte for byte the one in the answer.
    QCOMPARE(mailed, answered);
    Receipt receipt;
    QVERIFY2(parseReceipt(mailed, receipt, why), qPrintable(why));
    // A receipt that fails to verify against the public key fails the test.
    QVERIFY2(verifyReceipt(receipt, publicKey, why), qPrintable(why));
    QCOMPARE(receipt.charter, 12345);
    // serve logs each sent receipt mail with the server's 250 answer.
    QVERIFY2(serve.waitFor(QRegularExpression("Receipt mail sent: QR-\\d+ for charter 12345 to info@riverside.org: "
                                              "250 "),
                           10000),
             qPrintable(serve.output()));
    // After stop nothing more can be sent, so the counts below are final.
    serve.stop();
    QCOMPARE(smtp.messages().size(), 1);
    // One queued receipt, marked sent on its first attempt with the server's 250 answer.
    QCOMPARE(rowCount(m_central->db(), "select count(*) from qvx_receipt_mail where sent_at is not null and "
                                       "server_answer like '250 %' and attempts = 1"),
             1);
    const test::ToolRun log = test::runAgencyTool({"log", "--mail", "--db", m_central->address()});
    QCOMPARE(log.status, 0);
    QCOMPARE(log.out, QStringLiteral("Every receipt queued for e-mail was sent.\n"));
}

// The desktop's check of the address lets these through; the receipt goes
// to nobody rather than to whoever the filing added.
void TestMail::serve_mailsNoAddressThatCouldAddARecipient_data()
{
    // "why" is the reason serve gives for skipping the receipt mail, as it appears in its access
    // log.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("why");
    QTest::newRow("two by comma") << "info@riverside.org, all@example.org" << "a comma, angle bracket";
    QTest::newRow("a header after a line end") << "info@riverside.org\r\nBcc: all@example.org"
                                               << "a blank, line end";
    QTest::newRow("display name") << "Riverside<all@example.org>" << "a comma, angle bracket";
}

void TestMail::serve_mailsNoAddressThatCouldAddARecipient()
{
    // The same on both engines: SQLite alone.
    openCentral(QStringLiteral("sqlite"));
    if (QTest::currentTestFailed())
        return;
    QFETCH(QString, address);
    QFETCH(QString, why);
    QVERIFY(m_central->exec({QStringLiteral("insert into CU030 values (12345, 'Riverside Federal Credit Union', "
                                            "'1', 'S1', 4, 'VA', 'Active', 7)")}));
    QCOMPARE(test::runAgencyTool({"pin", "set", "12345", "--db", m_central->address()}, Pin.toLatin1() + '\n').status,
             0);
    SmtpTestServer smtp;
    QVERIFY2(smtp.start(SmtpTestServer::Mode::Accept), qPrintable(smtp.error()));
    ServeProcess serve;
    QVERIFY2(serve.start({"--db", m_central->address(), "--smtp", smtp.url(), "--from", From}),
             qPrintable(serve.output()));
    Report hostile = test::cleanReport();
    // The filing itself carries the address the receipt would go to.
    hostile.setHeader(slot::cuemail, address);
    QByteArray answer = post(serve.port(), reportDocument(hostile, Pin));
    // The filing is still accepted; only its receipt mail is skipped.
    QVERIFY2(answer.endsWith("\r\n\r\nTransmission Successful!"), answer.constData());
    // The access log writes the reason as one word, its blanks escaped.
    why.replace(QLatin1Char(' '), QLatin1String("\\x20"));
    // Escaping makes the backslashes and commas match themselves.
    QVERIFY2(serve.waitFor(QRegularExpression(" 12345 receipt-mail-skipped:" + QRegularExpression::escape(why)), 10000),
             qPrintable(serve.output()));
    // A filing with a plain address after it is mailed, and it alone.
    answer = post(serve.port(), reportDocument(test::cleanReport(), Pin));
    QVERIFY2(answer.endsWith("\r\n\r\nTransmission Successful!"), answer.constData());
    // waitFor searches all output so far, but the skipped filing logged no "Receipt mail sent", so
    // only this filing can match.
    QVERIFY2(serve.waitFor(QRegularExpression("Receipt mail sent: "), 30000), qPrintable(serve.output()));
    serve.stop();
    const QList<test::ArrivedMail> mails = smtp.messages();
    QCOMPARE(mails.size(), 1);
    QCOMPARE(mails.first().to, QStringList{"info@riverside.org"});
    // The added recipient appears nowhere in the raw mail, not even in a header.
    QVERIFY(!mails.first().raw.contains("all@example.org"));
    // The skipped filing was never queued; only the mailed one has a row.
    QCOMPARE(rowCount(m_central->db(), "select count(*) from qvx_receipt_mail"), 1);
}

// The answer to a filing never waits for mail: with the mail thread stuck
// on a server that never speaks, filings are still answered and stored.
void TestMail::serve_answersWhileTheMailServerHangs()
{
    // The same on both engines: SQLite alone.
    openCentral(QStringLiteral("sqlite"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_central->exec({QStringLiteral("insert into CU030 values (12345, 'Riverside Federal Credit Union', "
                                            "'1', 'S1', 4, 'VA', 'Active', 7)")}));
    QCOMPARE(test::runAgencyTool({"pin", "set", "12345", "--db", m_central->address()}, Pin.toLatin1() + '\n').status,
             0);
    SmtpTestServer smtp;
    // Hang mode: connections are accepted but never answered.
    QVERIFY2(smtp.start(SmtpTestServer::Mode::Hang), qPrintable(smtp.error()));
    ServeProcess serve;
    // A 120-second timeout keeps the first mail attempt stuck for the rest of the test.
    QVERIFY2(serve.start({"--db", m_central->address(), "--smtp", smtp.url(), "--from", From, "--smtp-timeout",
                          "120"}),
             qPrintable(serve.output()));
    // Both filings must be answered although the mail server never speaks.
    for (int i = 0; i < 2; ++i) {
        const QByteArray answer = post(serve.port(), reportDocument(test::cleanReport(), Pin));
        QVERIFY2(answer.endsWith("\r\n\r\nTransmission Successful!"), answer.constData());
    }
    // Both answered while the first receipt's message is still under way.
    QVERIFY2(!serve.output().contains("Receipt mail"), qPrintable(serve.output()));
    // Both filings were stored as versions of the charter's report.
    QCOMPARE(rowCount(m_central->db(), "select count(*) from qvx_report_version where cu_number = 12345"), 2);
    const test::ToolRun log = test::runAgencyTool({"log", "--mail", "--db", m_central->address()});
    QCOMPARE(log.status, 0);
    // Both receipts are queued and listed as not sent, each to the filing's address.
    QVERIFY2(log.out.endsWith("2 receipts not sent.\n"), qPrintable(log.out));
    QCOMPARE(log.out.count("info@riverside.org"), 2);
}

// A mail server that is down costs no filing; the receipt goes once it is back.
void TestMail::serve_retriesUntilTheMailServerIsBack_data()
{
    addEngineColumn();
}

void TestMail::serve_retriesUntilTheMailServerIsBack()
{
    QFETCH(QString, engine);
    openCentral(engine);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_central->exec({QStringLiteral("insert into CU030 values (12345, 'Riverside Federal Credit Union', "
                                            "'1', 'S1', 4, 'VA', 'Active', 7)")}));
    QCOMPARE(test::runAgencyTool({"pin", "set", "12345", "--db", m_central->address()}, Pin.toLatin1() + '\n').status,
             0);
    // On PostgreSQL as the upload server's own login, which queues, reads
    // and marks the receipts and nothing else.
    QString address = m_central->address();
    // On PostgreSQL a login made by `server-login` is added to the connection address, so serve
    // runs with that login.
    if (m_central->isPostgres()) {
        const QString login = QStringLiteral("qvx_test_mail_server");
        const test::ToolRun made = test::runAgencyTool({"server-login", login, "--db", address});
        QVERIFY2(made.status == 0, qPrintable(made.err));
        address += QStringLiteral("&user=") + login;
    }
    // Nothing listens here now; the mail server is started on this port later.
    const quint16 port = closedPort();
    ServeProcess serve;
    // A 5-second timeout and --mail-retry 1 make the first attempt fail quickly and the next come
    // soon.
    QVERIFY2(serve.start({"--db", address, "--smtp", "smtp://127.0.0.1:" + QString::number(port),
                          "--from", From, "--smtp-timeout", "5", "--mail-retry", "1"}),
             qPrintable(serve.output()));
    const QByteArray answer = post(serve.port(), reportDocument(test::cleanReport(), Pin));
    QVERIFY2(answer.endsWith("\r\n\r\nTransmission Successful!"), answer.constData());
    // The first failure is logged as attempt 1 of 20, with when the next attempt comes.
    QVERIFY2(serve.waitFor(QRegularExpression("Receipt mail not sent: QR-\\d+ for charter 12345 to "
                                              "info@riverside.org \\(attempt 1 of 20\\): [^\n]+; next attempt "),
                           30000),
             qPrintable(serve.output()));
    test::ToolRun log = test::runAgencyTool({"log", "--mail", "--db", m_central->address()});
    QCOMPARE(log.status, 0);
    // The log lists the charter, report date, address, a positive number and the next attempt
    // time.
    QVERIFY2(QRegularExpression("12345 +\\d\\d/\\d\\d/\\d{4} +info@riverside\\.org +[1-9]\\d* +next attempt ")
                 .match(log.out)
                 .hasMatch(),
             qPrintable(log.out));
    QVERIFY2(log.out.endsWith("1 receipt not sent.\n"), qPrintable(log.out));

    SmtpTestServer smtp;
    // The server comes up on the very port serve keeps trying.
    QVERIFY2(smtp.start(SmtpTestServer::Mode::Accept, port), qPrintable(smtp.error()));
    // Waits up to 60 seconds for a retry to deliver the queued receipt.
    QCOMPARE(smtp.waitForMessages(1, 60000).size(), 1);
    QVERIFY2(serve.waitFor(QRegularExpression("Receipt mail sent: QR-\\d+ for charter 12345"), 10000),
             qPrintable(serve.output()));
    const test::ArrivedMail mail = smtp.messages().first();
    QCOMPARE(mail.to, QStringList{"info@riverside.org"});
    // Without a key: the charter, report date, time and answer.
    QVERIFY2(QRegularExpression("Charter: 12345\nReport date: 12/31/2005\nStored at: \\d{4}-\\d\\d-\\d\\dT[0-9:]+Z\n"
                                "Answer: Transmission Successful!\n")
                 .match(mail.body)
                 .hasMatch(),
             qPrintable(mail.body));
    serve.stop();
    // Exactly one message: the retry sent the receipt once.
    QCOMPARE(smtp.messages().size(), 1);
    log = test::runAgencyTool({"log", "--mail", "--db", m_central->address()});
    // Nothing is left in the queue.
    QCOMPARE(log.out, QStringLiteral("Every receipt queued for e-mail was sent.\n"));
}

// QTEST_MAIN runs every test slot; the class is declared in this file, so its moc output is
// included here.
QTEST_MAIN(TestMail)
#include "test_mail.moc"
