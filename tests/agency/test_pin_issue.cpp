/*
 * Tests the agency tool's "pin issue" command end to end, with the tool run as a child process
 * against a fresh central database for each engine row. init puts six charters into CU030 and
 * gives two of them a hashed PIN dated a day back. Each test then runs the tool and checks three
 * things: the PINS.csv it wrote (through readPins), the stored hashes (through hashes() and
 * verifyPin), and the tool's exit code and messages. runTool clears the display variables and
 * points the settings file at a path that does not exist, so runs are headless and unconfigured.
 * pdfText pulls one page of the letters PDF as text. m_dir outlives every test and row, so each
 * test removes its output names before a run.
 */
#include "agency/pin_hash.h"
#include "agency/sql_filing_store.h"
#include "central/staff.h"
#include "support/agency_tool_run.h"
#include "support/central_db_support.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace qvx;

namespace {

// Six credit unions; 1002 and 1004 have a PIN already, issued a day ago.
const QList<int> Charters{1001, 1002, 1003, 1004, 1005, 1006};
// Charters that init gives an old PIN; later checks use it to tell who must still hold exactly
// that hash.
const QList<int> WithPin{1002, 1004};

QString oldPin(int charter)
{
    // The plain PIN init stores, e.g. "old-1002" for 1002, so verifyPin can later prove a hash was
    // not replaced.
    return QStringLiteral("old-") + QString::number(charter);
}

// Runs qvx5-agency as an administrator on a server would: no display, no Qt
// platform chosen, no agency settings file.
test::ToolRun runTool(const QStringList &args, const QString &workingDir = QString())
{
    QProcess p;
    // An empty workingDir leaves the child in the test's own current directory.
    p.setWorkingDirectory(workingDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // A settings path that cannot exist, so no local agency settings reach the tool.
    env.insert(QStringLiteral("QVX5_AGENCY_CONF"), QStringLiteral("/nonexistent/agency.conf"));
    // Qt's GUI part asks for it and says so on standard error when it is missing.
    static QTemporaryDir runtime;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    p.setProcessEnvironment(env);
    p.start(test::AgencyTool, args);
    // The child sees end of input at once; the letters test relies on this, since its first run
    // reads an empty list from /dev/stdin.
    p.closeWriteChannel();
    test::ToolRun r;
    // On a timeout the child is killed and r keeps ToolRun's defaults, so the caller's status
    // check fails rather than the test hanging.
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash becomes -1, which never matches the expected exit codes 0, 1 or 2.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

int fileMode(const QString &path)
{
    struct stat st = {};
    // lstat gives a link's own mode, not its target's; a missing path gives -1.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Keeps only the permission and special bits, e.g. a file readable and writable by its owner
    // alone gives 0600.
    return int(st.st_mode & 07777);
}

// charter -> PIN of a PINS.csv, checking its header and form on the way.
QHash<int, QString> readPins(const QString &path)
{
    QFile f(path);
    // An unreadable or missing file gives no charters, so any comparison with a non-empty list
    // fails.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A file ending in a newline splits into lines plus one trailing empty string, which takeLast
    // must find; an empty file fails the header check.
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (lines.takeFirst() != QLatin1String("charter,name,pin") || lines.takeLast() != QString())
        return {{-1, QStringLiteral("bad form")}};
    QHash<int, QString> pins;
    // The name must repeat the charter through the back-reference, and the PIN must be exactly
    // eight digits, e.g. "1003,Credit Union 1003,48213907".
    static const QRegularExpression line(QStringLiteral("^(\\d+),Credit Union \\1,(\\d{8})$"));
    for (const QString &l : std::as_const(lines)) {
        const QRegularExpressionMatch m = line.match(l);
        // A line of the wrong form, or a second line for a charter, ends the parse, and the
        // offending line becomes the value at -1.
        if (!m.hasMatch() || pins.contains(m.captured(1).toInt()))
            return {{-1, l}};
        pins.insert(m.captured(1).toInt(), m.captured(2));
    }
    return pins;
}

QString pdfText(const QString &pdf, int page)
{
    QProcess p;
    // Pages count from 1; -f and -l the same page extracts just that page, and "-" sends the text
    // to standard output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                          QString::number(page), QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // A timeout gives empty text, which fails every contains() check.
    if (!p.waitForFinished(60000))
        return QString();
    // pdftotext keeps no runs of blanks faithfully, and a sentence may wrap:
    // the page's words, one blank between each two.
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

} // namespace

class TestPinIssue : public QObject
{
    Q_OBJECT

private slots:
    // Every test function runs once per engine row; init reads that row's value as the global
    // "engine".
    void initTestCase_data() { test::addEngineRows(); }
    void init();
    // Destroys this test's database object before the next init builds a new one.
    void cleanup() { m_central.reset(); }
    void issue_whoGetsAPin_data();
    void issue_whoGetsAPin();
    void issue_neverWritesOverAFile();
    void issue_failedBatch_leavesEarlierIssuedAndLaterAsTheyWere_data();
    void issue_failedBatch_leavesEarlierIssuedAndLaterAsTheyWere();
    void issue_missing_keepsAPinIssuedMeanwhile();
    void letters_onePagePerCreditUnionWithItsOwnPin();
    void issue_badArguments_data();
    void issue_badArguments();
    void issue_staffOfLevelA_refusedAsPinSetIs();

private:
    // The PIN hash of every charter that has one.
    QHash<int, QByteArray> hashes();

    // Replaced in every init, so no test sees rows or PINs left by another.
    std::unique_ptr<test::TestCentralDatabase> m_central;
    // Lives as long as the test object, so files from earlier tests and rows stay unless removed.
    QTemporaryDir m_dir;
};

void TestPinIssue::init()
{
    QFETCH_GLOBAL(QString, engine);
    m_central = std::make_unique<test::TestCentralDatabase>(engine);
    QVERIFY2(m_central->isValid(), qPrintable(m_central->error()));
    QStringList rows;
    for (const int c : Charters)
        rows << QStringLiteral("insert into CU030 values (%1, 'Credit Union %1', '1', 'S1', 4, 'VA', 'Active', %2)")
                    .arg(c)
                    .arg(c - 1000);
    QVERIFY2(m_central->exec(rows), qPrintable(m_central->error()));
    QSqlDatabase db = m_central->db();
    QString error;
    for (const int c : WithPin)
        QVERIFY2(setCharterPin(db, c, oldPin(c), error, QDateTime::currentDateTimeUtc().addDays(-1)),
                 qPrintable(error));
}

QHash<int, QByteArray> TestPinIssue::hashes()
{
    QHash<int, QByteArray> h;
    QSqlQuery q(m_central->db());
    // A failing query leaves the map empty; pin_hash is read as text and kept as Latin-1 bytes.
    if (q.exec(QStringLiteral("select CU_Number, pin_hash from cu_pin")))
        while (q.next())
            h.insert(q.value(0).toInt(), q.value(1).toString().toLatin1());
    return h;
}

void TestPinIssue::issue_whoGetsAPin_data()
{
    QTest::addColumn<QStringList>("scope");
    QTest::addColumn<QByteArray>("list"); // the --charters file, when given
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<int>>("issued");
    QTest::addColumn<QString>("message"); // a pattern for err when refused

    // --missing picks every charter without a PIN: all six but 1002 and 1004.
    QTest::newRow("missing") << QStringList{"--missing"} << QByteArray() << 0 << QList<int>{1001, 1003, 1005, 1006}
                             << QString();
    QTest::newRow("all") << QStringList{"--all"} << QByteArray() << 0 << Charters << QString();
    // '#' lines and blank lines are skipped, blanks around a number are trimmed, and the second
    // 1003 counts once; 1004 already has a PIN but gets a new one because it is listed.
    QTest::newRow("listed, comments, blanks and a repeat")
        << QStringList{"--charters"} << QByteArray("# spring mailing\n\n 1004 \n1003\n#1005\n1003\n") << 0
        << QList<int>{1003, 1004} << QString();
    QTest::newRow("listed, CRLF lines") << QStringList{"--charters"} << QByteArray("1006\r\n1001\r\n") << 0
                                        << QList<int>{1001, 1006} << QString();
    // One unknown charter refuses the whole list with exit 1; the message lists 99 before 4242, in
    // numeric order.
    QTest::newRow("listed with unknown charters")
        << QStringList{"--charters"} << QByteArray("1003\n4242\n99\n") << 1 << QList<int>{}
        << "^Charters of the list are not in the central database: 99, 4242\\. No PIN was issued\\.\n$";
    // "10O4" holds a letter and 123456 is above 99999; both are reported with their line numbers,
    // and nothing is issued.
    QTest::newRow("listed with a line that is no charter")
        << QStringList{"--charters"} << QByteArray("1003\n10O4\n123456\n") << 1 << QList<int>{}
        << "holds lines that are no charter number \\(1 to 99999\\): line 2: 10O4; line 3: 123456\n$";
}

// Who gets a new PIN and who keeps theirs; every PIN in the file is the one
// stored, the file is the owner's alone, and a refused list changes nothing.
void TestPinIssue::issue_whoGetsAPin()
{
    QFETCH(QStringList, scope);
    QFETCH(QByteArray, list);
    QFETCH(int, status);
    QFETCH(QList<int>, issued);
    QFETCH(QString, message);

    // Only the --charters rows carry a list; the others pass the scope flag alone.
    if (!list.isEmpty()) {
        QFile f(m_dir.filePath(QStringLiteral("list.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(list);
        f.close();
        scope << f.fileName();
    }
    // One file per row, named from the data tag with blanks turned to underscores; it is removed
    // first because the tool refuses a name that exists.
    const QString csv = m_dir.filePath(QStringLiteral("pins-%1.csv").arg(QTest::currentDataTag()).replace(' ', '_'));
    QFile::remove(csv);
    // A batch of 3 makes --all's six charters span two batches.
    const test::ToolRun r = runTool(QStringList{"pin", "issue"} + scope +
                                    QStringList{"--out", csv, "--batch", "3", "--db", m_central->address()});
    QVERIFY2(r.status == status, qPrintable(r.out + r.err));
    const QHash<int, QByteArray> stored = hashes();
    if (status != 0) {
        QVERIFY2(QRegularExpression(message).match(r.err).hasMatch(), qPrintable(r.err));
        QVERIFY(!QFile::exists(csv));
    } else {
        QCOMPARE(r.err, QString());
        // The PIN file must be readable and writable by its owner alone.
        QCOMPARE(fileMode(csv), 0600);
        const QHash<int, QString> pins = readPins(csv);
        QList<int> inFile = pins.keys();
        std::sort(inFile.begin(), inFile.end());
        // issued is written in ascending order, so the sorted keys must equal it exactly.
        QCOMPARE(inFile, issued);
        for (auto it = pins.cbegin(); it != pins.cend(); ++it)
            QVERIFY2(verifyPin(it.value(), stored.value(it.key())), qPrintable(QString::number(it.key())));
        // The tool's standard output must not show an issued PIN.
        QVERIFY(!r.out.contains(pins.value(issued.first())));
    }
    // Charters outside issued, and every charter after a refused list, must keep exactly what init
    // left: the old hash for 1002 and 1004, no hash for the rest.
    for (const int c : Charters) {
        if (issued.contains(c))
            continue;
        QCOMPARE(stored.contains(c), WithPin.contains(c));
        if (stored.contains(c))
            QVERIFY(verifyPin(oldPin(c), stored.value(c)));
    }
}

// A file at either name, or a link there, refuses the run before anything is
// hashed or stored, and stays as it was.
void TestPinIssue::issue_neverWritesOverAFile()
{
    const QString taken = m_dir.filePath(QStringLiteral("taken.csv"));
    QFile f(taken);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An existing PIN file whose bytes must survive every run below unchanged.
    f.write("charter,name,pin\n1002,Credit Union 1002,48213907\n");
    f.close();
    const QString link = m_dir.filePath(QStringLiteral("link.csv"));
    QFile::remove(link);
    // A dangling link; following it would create nowhere.csv, which the check after the loop rules
    // out.
    QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("nowhere.csv")), link));
    const QString fresh = m_dir.filePath(QStringLiteral("fresh.csv"));
    const QString freshPdf = m_dir.filePath(QStringLiteral("fresh.pdf"));
    const QHash<int, QByteArray> before = hashes();

    const QList<QStringList> runs{
        {"--out", taken},
        {"--out", link},
        {"--out", fresh, "--letters", taken, "--agency-name", "Vantor", "--agency-address", "1 Main St", "--filing-url",
         "https://file.example/QVXPage.aspx"},
    };
    for (const QStringList &files : runs) {
        const test::ToolRun r =
            runTool(QStringList{"pin", "issue", "--all"} + files + QStringList{"--db", m_central->address()});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral(" is there already; pin issue never writes over a file")),
                 qPrintable(r.err));
        QVERIFY(!QFile::exists(fresh) && !QFile::exists(freshPdf));
    }
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("charter,name,pin\n1002,Credit Union 1002,48213907\n"));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("nowhere.csv"))));
    // No run below changes any stored hash.
    QCOMPARE(hashes(), before);
}

void TestPinIssue::issue_failedBatch_leavesEarlierIssuedAndLaterAsTheyWere_data()
{
    QTest::addColumn<bool>("atCommit");
    QTest::newRow("a statement fails") << false;
    // Its lines are in the file by then, and must go again.
    QTest::newRow("the commit fails") << true;
}

// A batch that fails (here a trigger refuses charter 1005's PIN, at once or
// at the commit) ends the run: the batches before it are issued and in the
// file, the failed batch and the later ones keep the PINs they had and are
// not in the file, and the message says who got which.
void TestPinIssue::issue_failedBatch_leavesEarlierIssuedAndLaterAsTheyWere()
{
    QFETCH(bool, atCommit);
    if (atCommit && !m_central->isPostgres())
        return; // SQLite has no constraint checked at the commit that a trigger could raise
    QString error;
    QSqlDatabase db = m_central->db();
    for (const int c : {1005, 1006})
        QVERIFY2(setCharterPin(db, c, oldPin(c), error), qPrintable(error));
    // On PostgreSQL, "the commit fails" uses a deferred constraint trigger that raises at commit,
    // while the other row raises before the insert.
    QVERIFY(m_central->exec(
        m_central->isPostgres()
            ? QStringList{QStringLiteral("create function fail_1005() returns trigger language plpgsql as $$ begin "
                                         "if new.cu_number = 1005 then raise exception 'injected failure'; end if; "
                                         "return new; end $$"),
                          atCommit ? QStringLiteral("create constraint trigger fail_1005 after insert on cu_pin "
                                                    "deferrable initially deferred for each row execute function "
                                                    "fail_1005()")
                                   : QStringLiteral("create trigger fail_1005 before insert on cu_pin for each row "
                                                    "execute function fail_1005()")}
            : QStringList{QStringLiteral("create trigger fail_1005 before insert on cu_pin when new.CU_Number = "
                                         "1005 begin select raise(abort, 'injected failure'); end")}));
    const QString csv = m_dir.filePath(QStringLiteral("failed.csv"));
    QFile::remove(csv);

    const test::ToolRun r =
        runTool({"pin", "issue", "--all", "--out", csv, "--batch", "2", "--db", m_central->address()});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(QStringLiteral("injected failure")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("4 charters got new PINs, all in ") + csv +
                            QStringLiteral(" (charter 1001 to 1004); the other 2, from charter 1005 on, keep the PIN "
                                           "they had.")),
             qPrintable(r.err));
    const QHash<int, QString> pins = readPins(csv);
    QList<int> inFile = pins.keys();
    std::sort(inFile.begin(), inFile.end());
    // Lines of the failed batch are gone from the file even when it failed only at the commit.
    QCOMPARE(inFile, (QList<int>{1001, 1002, 1003, 1004}));
    const QHash<int, QByteArray> stored = hashes();
    for (auto it = pins.cbegin(); it != pins.cend(); ++it)
        QVERIFY(verifyPin(it.value(), stored.value(it.key())));
    // Both charters of the failed batch still verify against the PINs given above.
    for (const int c : {1005, 1006})
        QVERIFY(verifyPin(oldPin(c), stored.value(c)));
}

// --missing gives no PIN to a charter that got one from elsewhere after the
// run chose it (here a trigger issues 1005's as 1003's goes in): that PIN
// stays, 1005 is not in the file, and the run says so.
void TestPinIssue::issue_missing_keepsAPinIssuedMeanwhile()
{
    // When 1003's row goes in, the trigger stores a hash for 1005; 1005 was still without a PIN
    // when the run chose it.
    QVERIFY2(m_central->exec(
                 m_central->isPostgres()
                     ? QStringList{QStringLiteral("create function meanwhile() returns trigger language plpgsql as $$ "
                                                  "begin if new.cu_number = 1003 then insert into cu_pin (cu_number, "
                                                  "pin_hash) values (1005, 'issued meanwhile'); end if; return new; "
                                                  "end $$"),
                                   QStringLiteral("create trigger meanwhile after insert on cu_pin for each row "
                                                  "execute function meanwhile()")}
                     : QStringList{QStringLiteral("create trigger meanwhile after insert on cu_pin when "
                                                  "new.CU_Number = 1003 begin insert into cu_pin (CU_Number, pin_hash) "
                                                  "values (1005, 'issued meanwhile'); end")}),
             qPrintable(m_central->error()));
    const QString csv = m_dir.filePath(QStringLiteral("meanwhile.csv"));
    QFile::remove(csv);
    const test::ToolRun r =
        runTool({"pin", "issue", "--missing", "--out", csv, "--batch", "2", "--db", m_central->address()});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("Kept the PIN that charter 1005 got elsewhere meanwhile.")),
             qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("Issued 3 PINs into ")), qPrintable(r.out));
    QList<int> inFile = readPins(csv).keys();
    std::sort(inFile.begin(), inFile.end());
    QCOMPARE(inFile, (QList<int>{1001, 1003, 1006}));
    // The hash the trigger wrote is still the stored text.
    QCOMPARE(hashes().value(1005), QByteArray("issued meanwhile"));
}

// Each page is one credit union's letter with its own PIN and none of
// another's, its address from the latest report (blank lines without one),
// made without a display, readable by the owner only.
void TestPinIssue::letters_onePagePerCreditUnionWithItsOwnPin()
{
    // Two reports for 1001; only the later one's address may appear, and other charters have no
    // report at all.
    QVERIFY2(m_central->exec({
                 QStringLiteral("insert into QVXReport (join_number, cu_number, Report_Date, street, city, state, "
                                "zip_code) values (1, '1001', '12/31/2024', '9 Old Road', 'Oldtown', 'VA', '22001')"),
                 QStringLiteral("insert into QVXReport (join_number, cu_number, Report_Date, street, city, state, "
                                "zip_code) values (1, '1001', '12/31/2025', '12 River Street', 'Springfield', 'VA', "
                                "'22150')"),
             }),
             qPrintable(m_central->error()));
    const QString csv = m_dir.filePath(QStringLiteral("letters.csv"));
    const QString pdf = m_dir.filePath(QStringLiteral("letters.pdf"));
    QFile::remove(csv);
    QFile::remove(pdf);
    const test::ToolRun r =
        runTool({"pin", "issue", "--charters", "/dev/stdin", "--out", csv, "--letters", pdf, "--deadline", "2027-03-31",
                 "--agency-name", "Vantor Regional Office", "--agency-address", "1775 Duke Street;Alexandria, VA 22314",
                 "--filing-url", "https://courio.vantor.example/QVXAPP/QVXPage.aspx", "--db", m_central->address()});
    // No list on standard input: nothing to issue, no files.
    QCOMPARE(r.status, 0);
    QVERIFY(!QFile::exists(csv) && !QFile::exists(pdf));

    const test::ToolRun made =
        runTool({"pin", "issue", "--missing", "--out", csv, "--letters", pdf, "--deadline", "2027-03-31",
                 "--agency-name", "Vantor Regional Office", "--agency-address", "1775 Duke Street;Alexandria, VA 22314",
                 "--filing-url", "https://courio.vantor.example/QVXAPP/QVXPage.aspx", "--db", m_central->address()});
    QVERIFY2(made.status == 0, qPrintable(made.out + made.err));
    QCOMPARE(fileMode(pdf), 0600);
    const QHash<int, QString> pins = readPins(csv);
    // Pages follow the ascending order of the charters chosen by --missing.
    const QList<int> order{1001, 1003, 1005, 1006};
    QCOMPARE(pins.size(), order.size());
    for (qsizetype i = 0; i < order.size(); ++i) {
        const int charter = order.at(i);
        // Page i+1 holds the letter for the i-th charter.
        const QString page = pdfText(pdf, int(i) + 1);
        QVERIFY2(page.contains(QStringLiteral("PIN: ") + pins.value(charter)), qPrintable(page));
        QVERIFY2(page.contains(QStringLiteral("Charter number: ") + QString::number(charter)), qPrintable(page));
        QVERIFY2(page.contains(QStringLiteral("Credit Union ") + QString::number(charter)), qPrintable(page));
        // A page must hold no other charter's PIN.
        for (auto it = pins.cbegin(); it != pins.cend(); ++it)
            if (it.key() != charter)
                QVERIFY2(!page.contains(it.value()), qPrintable(page));
        QVERIFY(page.contains(QStringLiteral("Vantor Regional Office")));
        QVERIFY(page.contains(QStringLiteral("Alexandria, VA 22314")));
        // The ISO --deadline must be printed as month/day/year.
        QVERIFY(page.contains(QStringLiteral("File your report by 03/31/2027.")));
        QVERIFY(page.contains(QStringLiteral("https://courio.vantor.example/QVXAPP/QVXPage.aspx")));
        QVERIFY(page.contains(QStringLiteral("\"Data successfully uploaded\"")));
        // The latest report's address, never an older one's.
        QCOMPARE(page.contains(QStringLiteral("12 River Street")), charter == 1001);
        QCOMPARE(page.contains(QStringLiteral("Springfield, VA 22150")), charter == 1001);
        QVERIFY(!page.contains(QStringLiteral("Old Road")));
    }
    // Text past the last page comes back empty, which shows there is no extra page.
    QCOMPARE(pdfText(pdf, int(order.size()) + 1), QString()); // no page beyond
}

void TestPinIssue::issue_badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    // The sender options, so the deadline and same-file rows fail for their own reason and not for
    // a missing sender.
    const QStringList sender{"--agency-name", "Vantor", "--agency-address", "1 Main St", "--filing-url", "https://x/"};
    // Each usage row makes the tool print usage text first on standard error.
    QTest::newRow("no scope") << QStringList{"--out", "p.csv"} << "^Usage:";
    QTest::newRow("two scopes") << QStringList{"--all", "--missing", "--out", "p.csv"} << "^Usage:";
    QTest::newRow("no output") << QStringList{"--all"} << "^Usage:";
    QTest::newRow("letter options without letters")
        << QStringList{"--all", "--out", "p.csv", "--deadline", "2027-03-31"} << "^Usage:";
    // A date in month/day/year form is refused; only YYYY-MM-DD is accepted.
    QTest::newRow("a bad deadline") << QStringList{"--all", "--out",      "p.csv",     "--letters",
                                                   "l.pdf", "--deadline", "03/31/2027"} +
                                           sender
                                    << "^--deadline wants a date as YYYY-MM-DD";
    QTest::newRow("letters without a sender")
        << QStringList{"--all", "--out", "p.csv", "--letters", "l.pdf"}
        << "^The letters need the agency's name \\(--agency-name or QVX5_AGENCY_NAME\\), its return address";
    // The same name for both outputs is refused before either file is opened.
    QTest::newRow("one file for both") << QStringList{"--all", "--out", "p.csv", "--letters", "p.csv"} + sender
                                       << "^--out and --letters name the same file\\.";
    // 0 is below the accepted range of 1 to 10000 charters per batch.
    QTest::newRow("a batch of none") << QStringList{"--all", "--out", "p.csv", "--batch", "0"}
                                     << "^--batch wants a number of charters from 1 to 10000\\.";
}

// Misuse is refused with exit 2 before anything is made or issued.
void TestPinIssue::issue_badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QHash<int, QByteArray> before = hashes();
    const test::ToolRun r =
        runTool(QStringList{"pin", "issue"} + args + QStringList{"--db", m_central->address()}, m_dir.path());
    QCOMPARE(r.status, 2);
    QVERIFY2(QRegularExpression(message).match(r.err).hasMatch(), qPrintable(r.err));
    // Exit 2 means nothing was written at the relative name.
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("p.csv"))));
    QCOMPARE(hashes(), before);
}

// On PostgreSQL, issuing PINs stays the owner's, as pin set does: a staff
// login of access level A is refused before anything is hashed or made.
void TestPinIssue::issue_staffOfLevelA_refusedAsPinSetIs()
{
    if (!m_central->isPostgres())
        return; // an SQLite file has no logins
    QSqlDatabase owner = m_central->db();
    QString error;
    const StaffMember admin{QStringLiteral("qvx_test_issue_admin"),
                            QStringLiteral("VA01"),
                            QStringLiteral("1"),
                            QStringLiteral("A"),
                            QStringLiteral("A"),
                            QStringLiteral("A"),
                            QStringLiteral("N")};
    QVERIFY2(addStaffMember(owner, admin, error), qPrintable(error));
    // The same database, logged into as the new staff login.
    const QString asAdmin = m_central->address() + QStringLiteral("&user=") + admin.login;
    const QString csv = m_dir.filePath(QStringLiteral("staff.csv"));
    const QHash<int, QByteArray> before = hashes();

    const test::ToolRun issue = runTool({"pin", "issue", "--missing", "--out", csv, "--db", asAdmin});
    QCOMPARE(issue.status, 2);
    QCOMPARE(issue.err,
             QStringLiteral("Permission denied: issuing PINs takes the database's owner, as pin set does.\n"));
    QVERIFY(!QFile::exists(csv));
    // The staff login is refused by pin set too, which issue is measured against.
    QVERIFY(test::runAgencyTool({"pin", "set", "--generate", "1001", "--db", asAdmin}).status != 0);
    QCOMPARE(hashes(), before);
}

// The test needs no GUI; each PDF is checked as text only.
QTEST_GUILESS_MAIN(TestPinIssue)
#include "test_pin_issue.moc"
