// The filing log as an administrator reads it with `qvx5-agency log`, run as
// a process on both engines, and as the upload server prunes it: at its start
// and then on its schedule.

#include "agency/filing_log.h"
#include "central/central_database.h"
#include "central/report_store.h"
#include "support/agency_tool_run.h"
#include "support/central_db_support.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

using namespace qvx;

namespace {

// Five attempts, out of order: a multi-line reason, one with a comma and
// quotes, one with a terminal escape, two that named no charter.
const QStringList Attempts{QStringLiteral(
    "insert into qvx_filing_log (attempted_at, cu_number, report_date, outcome, reason, client_address, body_size) "
    "values ('2026-03-01T14:05:09Z', 12345, '12/31/2025', 'accepted', 'Transmission Successful!', '192.0.2.1', 4711), "
    "('2026-02-27T08:00:00Z', 12345, '12/31/2025', 'findings', "
    "'Invalid Fax!' || char(13) || char(10) || 'Official Number  3 has invalid State', '192.0.2.1', 4000), "
    "('2026-02-28T09:30:00Z', null, null, 'bad_request', 'Bad Request', '2001:db8::1', 5), "
    "('2026-02-28T23:59:59Z', 12345, '12/31/2025', 'wrong_pin', 'Invalid PIN for charter 12345.', '192.0.2.1', 300), "
    "('2026-03-01T15:00:00Z', null, null, 'unknown_charter', "
    "'Charter number 6,\"1' || char(27) || '[31m is not known to Vantor.', '192.0.2.9', 200), "
    "('2026-02-20T10:00:00Z', 60001, null, 'locked_out', 'Too many wrong PINs; try again later.', '192.0.2.5', "
    "300)")};

// The names the log's table and CSV show beside the charter; 60001's holds a
// line end, as a quoted cell of an imported list may.
const QStringList Charters{
    QStringLiteral("insert into CU030 values (12345, 'Riverside FCU', '3', 'S1', 4, 'VA', 'Active', 7)"),
    QStringLiteral("insert into CU030 values (60001, 'Two' || char(13) || char(10) || 'Lines CU', '5', 'S2', 2, "
                   "'MD', 'Active', 8)")};

QString withChr(QString sql, bool postgres)
{
    return postgres ? sql.replace(QStringLiteral("char("), QStringLiteral("chr(")) : sql;
}

} // namespace

class TestFilingLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data() { test::addEngineRows(); }
    void init();
    void cleanup() { m_central.reset(); }
    void logCommand_csvOfACharter();
    void logCommand_tableSinceADay();
    void logCommand_withoutChoice_theLastDay();
    void logCommand_nothingMatches();
    void logCommand_databaseWithoutLog();
    void logCommand_csvIsSafeForSpreadsheets();
    void readInBatches_everyRowOnceInOrder();
    void serve_prunesAtItsStart();
    void pruner_prunesOnItsSchedule();

private:
    std::unique_ptr<test::TestCentralDatabase> m_central;
};

void TestFilingLog::init()
{
    QFETCH_GLOBAL(QString, engine);
    m_central = std::make_unique<test::TestCentralDatabase>(engine);
    QVERIFY2(m_central->isValid(), qPrintable(m_central->error()));
    QVERIFY2(m_central->exec({withChr(Attempts.first(), m_central->isPostgres()), Charters.at(0),
                              withChr(Charters.at(1), m_central->isPostgres()),
                              // A wrong PIN repeated 36 times within the minute.
                              QStringLiteral("update qvx_filing_log set attempts = 37, last_attempted_at = "
                                             "'2026-03-01T00:00:58Z' where outcome = 'wrong_pin'")}),
             qPrintable(m_central->error()));
}

void TestFilingLog::logCommand_csvOfACharter()
{
    const test::ToolRun r = test::runAgencyTool({"log", "--charter", "12345", "--csv", "--db", m_central->address()});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.status, 0);
    // The name comes last, so that what reads the columns by position
    // finds them where they were.
    QCOMPARE(r.out, QStringLiteral("attempted_at,charter,report_date,outcome,reason,client_address,body_size,"
                                   "attempts,last_attempted_at,cu_name\r\n"
                                   "2026-02-27T08:00:00Z,12345,12/31/2025,findings,\"Invalid Fax!\r\n"
                                   "Official Number  3 has invalid State\",192.0.2.1,4000,1,2026-02-27T08:00:00Z,"
                                   "Riverside FCU\r\n"
                                   "2026-02-28T23:59:59Z,12345,12/31/2025,wrong_pin,Invalid PIN for charter "
                                   "12345.,192.0.2.1,300,37,2026-03-01T00:00:58Z,Riverside FCU\r\n"
                                   "2026-03-01T14:05:09Z,12345,12/31/2025,accepted,Transmission "
                                   "Successful!,192.0.2.1,4711,1,2026-03-01T14:05:09Z,Riverside FCU\r\n"));
    // Both filters at once: the charter's attempts from that day on.
    const test::ToolRun both = test::runAgencyTool(
        {"log", "--csv", "--since", "2026-03-01", "--charter", "12345", "--db", m_central->address()});
    QCOMPARE(both.status, 0);
    QCOMPARE(both.out.count(QStringLiteral("\r\n")), 2);
    QVERIFY(both.out.contains(QStringLiteral("2026-03-01T14:05:09Z,12345")));
}

// The day counts from midnight UTC; line ends and control characters of a
// reason do not reach the terminal.
void TestFilingLog::logCommand_tableSinceADay()
{
    const test::ToolRun r = test::runAgencyTool({"log", "--since", "2026-02-28", "--db", m_central->address()});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out.split(QLatin1Char('\n')),
             QStringList({
                 "Attempted at          Charter  Credit union   Report date  Outcome          Client       Bytes  "
                 "Reason",
                 "2026-02-28T09:30:00Z                                       bad_request      2001:db8::1      5  "
                 "Bad Request",
                 "2026-02-28T23:59:59Z    12345  Riverside FCU  12/31/2025   wrong_pin x37    192.0.2.1      300  "
                 "Invalid PIN for charter 12345.",
                 "2026-03-01T14:05:09Z    12345  Riverside FCU  12/31/2025   accepted         192.0.2.1     4711  "
                 "Transmission Successful!",
                 "2026-03-01T15:00:00Z                                       unknown_charter  192.0.2.9      200  "
                 "Charter number 6,\"1\\x1b[31m is not known to Vantor.",
                 "",
             }));
    const test::ToolRun findings = test::runAgencyTool({"log", "--charter", "12345", "--db", m_central->address()});
    QVERIFY2(findings.out.contains(QStringLiteral("Invalid Fax! / Official Number  3 has invalid State\n")),
             qPrintable(findings.out));
    // A name is escaped as a reason is.
    const test::ToolRun named = test::runAgencyTool({"log", "--charter", "60001", "--db", m_central->address()});
    QVERIFY2(named.out.contains(QStringLiteral("  60001  Two / Lines CU  ")), qPrintable(named.out));
}

// Without --charter, --since or --all: the attempts of the last 24 hours,
// and the table says so; --all reads every one.
void TestFilingLog::logCommand_withoutChoice_theLastDay()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QSqlQuery q(m_central->db());
    for (const int hoursAgo : {25, 1}) {
        q.prepare(QStringLiteral("insert into qvx_filing_log (attempted_at, cu_number, outcome, reason, "
                                 "client_address, body_size) values (?, 12345, 'accepted', ?, '192.0.2.1', 1)"));
        q.addBindValue(isoUtc(now.addSecs(-hoursAgo * 3600)));
        q.addBindValue(hoursAgo == 1 ? QStringLiteral("an hour ago") : QStringLiteral("a day and an hour ago"));
        QVERIFY(q.exec());
    }
    q.finish();

    const test::ToolRun table = test::runAgencyTool({"log", "--db", m_central->address()});
    QCOMPARE(table.status, 0);
    QStringList lines = table.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.first().startsWith(QStringLiteral("Filing attempts of the last 24 hours, since ")) &&
                 lines.first().endsWith(QStringLiteral("Z (--all for every one kept):")),
             qPrintable(lines.first()));
    QVERIFY2(lines.last().contains(QStringLiteral("  12345  Riverside FCU  ")) &&
                 lines.last().endsWith(QStringLiteral("  an hour ago")),
             qPrintable(lines.last()));

    const test::ToolRun csv = test::runAgencyTool({"log", "--csv", "--db", m_central->address()});
    QCOMPARE(csv.status, 0);
    lines = csv.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), FilingLogCsvHeader);
    QVERIFY2(lines.last().contains(QStringLiteral(",an hour ago,")), qPrintable(lines.last()));

    const test::ToolRun all = test::runAgencyTool({"log", "--all", "--csv", "--db", m_central->address()});
    QCOMPARE(all.status, 0);
    // The header, the fixture's six rows and these two, and the line ends
    // inside one reason and one name.
    QCOMPARE(all.out.count(QStringLiteral("\r\n")), 1 + 6 + 2 + 2);
    QVERIFY(all.out.contains(QStringLiteral("a day and an hour ago")));

    const test::ToolRun both =
        test::runAgencyTool({"log", "--all", "--charter", "12345", "--db", m_central->address()});
    QCOMPARE(both.status, 2);
    QCOMPARE(both.out, QString());
}

void TestFilingLog::logCommand_nothingMatches()
{
    const test::ToolRun plain = test::runAgencyTool({"log", "--charter", "777", "--db", m_central->address()});
    QCOMPARE(plain.status, 0);
    QCOMPARE(plain.out, QStringLiteral("No filing attempts match.\n"));
    const test::ToolRun csv =
        test::runAgencyTool({"log", "--since", "2030-01-01", "--csv", "--db", m_central->address()});
    QCOMPARE(csv.status, 0);
    QCOMPARE(csv.out, FilingLogCsvHeader + QStringLiteral("\r\n"));
}

// A database from before the filing log: the command says how to bring it
// up to date, and makes nothing itself.
void TestFilingLog::logCommand_databaseWithoutLog()
{
    QVERIFY2(m_central->exec(
                 {QStringLiteral("drop table qvx_filing_log"), QStringLiteral("update qvx_schema set version = 1")}),
             qPrintable(m_central->error()));
    const test::ToolRun r = test::runAgencyTool({"log", "--charter", "12345", "--db", m_central->address()});
    QCOMPARE(r.status, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.contains(QStringLiteral(" has schema version 1; this program needs version ") +
                            QString::number(CentralSchemaVersion) +
                            QStringLiteral(". The database's owner brings it up to date with: qvx5-agency init --db ")),
             qPrintable(r.err));
    QVERIFY(!m_central->db().tables().contains(QStringLiteral("qvx_filing_log"), Qt::CaseInsensitive));
}

// A reason repeats what a filing named: in the CSV a formula is neutralised
// for the spreadsheet it is opened in, and in the table no line end or
// escape reaches the terminal.
void TestFilingLog::logCommand_csvIsSafeForSpreadsheets()
{
    QVERIFY2(m_central->exec({withChr(
                 QStringLiteral("insert into qvx_filing_log (attempted_at, cu_number, report_date, outcome, reason, "
                                "client_address, body_size) values ('2026-03-02T08:00:00Z', 777, null, 'findings', "
                                "'=HYPERLINK(\"http://x.example/\",\"Open\")', '192.0.2.7', 10), "
                                "('2026-03-02T08:00:01Z', 777, null, 'findings', '@SUM(A1)' || char(13) || char(10) || "
                                "'Officials' || char(10) || '  removed: Everyone', '192.0.2.7', 11)"),
                 m_central->isPostgres())}),
             qPrintable(m_central->error()));
    const test::ToolRun csv = test::runAgencyTool({"log", "--charter", "777", "--csv", "--db", m_central->address()});
    QCOMPARE(csv.status, 0);
    QCOMPARE(csv.out,
             QStringLiteral("attempted_at,charter,report_date,outcome,reason,client_address,body_size,attempts,"
                            "last_attempted_at,cu_name\r\n"
                            "2026-03-02T08:00:00Z,777,,findings,\"'=HYPERLINK(\"\"http://x.example/\"\",\"\"Open\"\")"
                            "\",192.0.2.7,10,1,2026-03-02T08:00:00Z,\r\n"
                            "2026-03-02T08:00:01Z,777,,findings,\"'@SUM(A1)\r\nOfficials\n  removed: "
                            "Everyone\",192.0.2.7,11,1,2026-03-02T08:00:01Z,\r\n"));
    const test::ToolRun table = test::runAgencyTool({"log", "--charter", "777", "--db", m_central->address()});
    QCOMPARE(table.status, 0);
    const QStringList lines = table.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.last().endsWith(QStringLiteral("@SUM(A1) / Officials /   removed: Everyone")),
             qPrintable(lines.last()));
}

// The log is read in batches that each start after the last row of the one
// before: every row comes once, in the order of a single query, also where
// many attempts share one second and a batch ends among them.
void TestFilingLog::readInBatches_everyRowOnceInOrder()
{
    QStringList values;
    for (int i = 0; i < 7; ++i)
        values << QStringLiteral("('2026-03-01T14:05:09Z', 4242, null, 'bad_request', 'same second %1', "
                                 "'192.0.2.8', %1)")
                      .arg(i);
    QVERIFY2(m_central->exec({QStringLiteral("insert into qvx_filing_log (attempted_at, cu_number, report_date, "
                                             "outcome, reason, client_address, body_size) values ") +
                              values.join(QStringLiteral(", "))}),
             qPrintable(m_central->error()));
    QSqlDatabase db = m_central->db();
    const auto read = [&db](const FilingLogFilter &filter, int batchSize) {
        QStringList rows;
        QString error;
        if (!forEachFilingLogRow(
                db, filter,
                [&rows](const FilingLogRow &r) {
                    rows << r.attemptedAt + QLatin1Char(' ') + r.reason + QLatin1Char(' ') +
                                QString::number(r.bodySize);
                },
                error, batchSize))
            rows << QStringLiteral("failed: ") + error;
        return rows;
    };
    const FilingLogFilter since{std::nullopt, QDate(2000, 1, 1)};
    const QStringList all = read(since, 1000);
    QCOMPARE(all.size(), 13);
    QVERIFY(std::is_sorted(all.cbegin(), all.cend(),
                           [](const QString &a, const QString &b) { return a.left(20) < b.left(20); }));
    for (const int batch : {1, 2, 3, 6, 7, 13, 14})
        QCOMPARE(read(since, batch), all);
    QCOMPARE(read({4242, QDate()}, 3), all.mid(5, 7));
    QCOMPARE(read({4242, QDate()}, 3).first(), QStringLiteral("2026-03-01T14:05:09Z same second 0 0"));
}

// The server removes what is older than --keep-log-days before it serves,
// but never what is younger than the floor the owner set with init.
void TestFilingLog::serve_prunesAtItsStart()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QSqlQuery q(m_central->db());
    QVERIFY(q.exec(QStringLiteral("delete from qvx_filing_log")));
    for (const int daysAgo : {401, 31, 29, 0}) {
        q.prepare(QStringLiteral("insert into qvx_filing_log (attempted_at, outcome, client_address, body_size) "
                                 "values (?, 'bad_request', '192.0.2.1', ?)"));
        q.addBindValue(isoUtc(now.addDays(-daysAgo)));
        q.addBindValue(daysAgo);
        QVERIFY(q.exec());
    }
    q.finish();
    const auto serve = [&](const char *keepDays) {
        QProcess server;
        server.start(test::AgencyTool, {"serve", "--db", m_central->address(), "--listen", "127.0.0.1:0", "--workers",
                                        "1", "--keep-log-days", keepDays});
        if (!server.waitForStarted())
            return QByteArray("not started");
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!(out += server.readAllStandardOutput()).contains("Serving ") && waited.elapsed() < 20000)
            server.waitForReadyRead(1000);
        server.terminate();
        server.waitForFinished(10000);
        return out;
    };
    const auto kept = [&] {
        QList<int> days;
        q.exec(QStringLiteral("select body_size from qvx_filing_log order by body_size"));
        while (q.next())
            days << q.value(0).toInt();
        q.finish();
        return days;
    };
    // The owner's floor of 400 days outlasts the 30 asked for.
    QByteArray out = serve("30");
    QVERIFY2(out.contains("Filing log: 1 attempts older than 400 days removed\n"), out.constData());
    QCOMPARE(kept(), QList<int>({0, 29, 31}));

    const test::ToolRun init = test::runAgencyTool({"init", "--db", m_central->address(), "--keep-log-days", "30"});
    QCOMPARE(init.status, 0);
    QVERIFY2(init.out.contains(QStringLiteral("The filing log keeps every attempt for at least 30 days.\n")),
             qPrintable(init.out));
    out = serve("1");
    QVERIFY2(out.contains("Filing log: 1 attempts older than 30 days removed\n"), out.constData());
    QCOMPARE(kept(), QList<int>({0, 29}));
    QCOMPARE(test::runAgencyTool({"init", "--db", m_central->address(), "--keep-log-days", "0"}).status, 2);
}

// After its first pruning the pruner goes on at each interval, and a failure
// is said and does not stop it.
void TestFilingLog::pruner_prunesOnItsSchedule()
{
    QSqlDatabase db = m_central->db();
    QString error;
    QVERIFY2(setFilingLogFloor(db, 5, error), qPrintable(error));
    const auto addOld = [&] {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert into qvx_filing_log (attempted_at, outcome, client_address, body_size) "
                                 "values (?, 'bad_request', '192.0.2.1', 1)"));
        q.addBindValue(isoUtc(QDateTime::currentDateTimeUtc().addDays(-11)));
        return q.exec();
    };
    QVERIFY(m_central->exec({QStringLiteral("delete from qvx_filing_log")}));
    QVERIFY(addOld());
    QStringList said;
    FilingLogPruner pruner(
        m_central->address(), 10, [&said](const QString &line) { said << line; }, std::chrono::milliseconds(50));
    QVERIFY(pruner.start());
    QCOMPARE(said, QStringList{"Filing log: 1 attempts older than 10 days removed"});
    said.clear();
    // What has grown old meanwhile goes at the next pruning, without anyone
    // asking.
    QVERIFY(addOld());
    QTRY_COMPARE_WITH_TIMEOUT(said, QStringList{"Filing log: 1 attempts older than 10 days removed"}, 5000);
    said.clear();
    QVERIFY(m_central->exec({QStringLiteral("drop table qvx_filing_log")}));
    QTRY_VERIFY_WITH_TIMEOUT(!said.isEmpty(), 5000);
    QVERIFY2(said.first().startsWith(QStringLiteral("The filing log could not be pruned: ")), qPrintable(said.first()));
}

QTEST_GUILESS_MAIN(TestFilingLog)
#include "test_filing_log.moc"
