// The filing log as an administrator reads it with `qvx5-agency log`, run as
// a process on both engines, and as the upload server prunes it: at its start
// and then on its schedule.

#include "agency/filing_log.h"
#include "central/central_database.h"
#include "central/report_store.h"
#include "platform/clock.h"
#include "support/agency_tool_run.h"
#include "support/central_db_support.h"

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
    void logCommand_nothingMatches();
    void logCommand_databaseWithoutLog();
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
    QVERIFY2(m_central->exec({withChr(Attempts.first(), m_central->isPostgres())}), qPrintable(m_central->error()));
}

void TestFilingLog::logCommand_csvOfACharter()
{
    const test::ToolRun r = test::runAgencyTool({"log", "--charter", "12345", "--csv", "--db", m_central->address()});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, QStringLiteral("attempted_at,charter,report_date,outcome,reason,client_address,body_size\r\n"
                                   "2026-02-27T08:00:00Z,12345,12/31/2025,findings,\"Invalid Fax!\r\n"
                                   "Official Number  3 has invalid State\",192.0.2.1,4000\r\n"
                                   "2026-02-28T23:59:59Z,12345,12/31/2025,wrong_pin,Invalid PIN for charter "
                                   "12345.,192.0.2.1,300\r\n"
                                   "2026-03-01T14:05:09Z,12345,12/31/2025,accepted,Transmission "
                                   "Successful!,192.0.2.1,4711\r\n"));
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
                 "Attempted at          Charter  Report date  Outcome          Client       Bytes  Reason",
                 "2026-02-28T09:30:00Z                        bad_request      2001:db8::1      5  Bad Request",
                 "2026-02-28T23:59:59Z    12345  12/31/2025   wrong_pin        192.0.2.1      300  Invalid PIN for "
                 "charter 12345.",
                 "2026-03-01T14:05:09Z    12345  12/31/2025   accepted         192.0.2.1     4711  Transmission "
                 "Successful!",
                 "2026-03-01T15:00:00Z                        unknown_charter  192.0.2.9      200  Charter number "
                 "6,\"1\\x1b[31m is not known to Vantor.",
                 "",
             }));
    const test::ToolRun findings = test::runAgencyTool({"log", "--charter", "12345", "--db", m_central->address()});
    QVERIFY2(findings.out.contains(QStringLiteral("Invalid Fax! / Official Number  3 has invalid State\n")),
             qPrintable(findings.out));
}

void TestFilingLog::logCommand_nothingMatches()
{
    const test::ToolRun plain = test::runAgencyTool({"log", "--charter", "777", "--db", m_central->address()});
    QCOMPARE(plain.status, 0);
    QCOMPARE(plain.out, QStringLiteral("No filing attempts match.\n"));
    const test::ToolRun csv =
        test::runAgencyTool({"log", "--since", "2030-01-01", "--csv", "--db", m_central->address()});
    QCOMPARE(csv.status, 0);
    QCOMPARE(csv.out, QStringLiteral("attempted_at,charter,report_date,outcome,reason,client_address,body_size\r\n"));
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

// The server removes what is older than --keep-log-days before it serves.
void TestFilingLog::serve_prunesAtItsStart()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QSqlQuery q(m_central->db());
    QVERIFY(q.exec(QStringLiteral("delete from qvx_filing_log")));
    for (const int daysAgo : {31, 29, 0}) {
        q.prepare(QStringLiteral("insert into qvx_filing_log (attempted_at, outcome, client_address, body_size) "
                                 "values (?, 'bad_request', '192.0.2.1', ?)"));
        q.addBindValue(isoUtc(now.addDays(-daysAgo)));
        q.addBindValue(daysAgo);
        QVERIFY(q.exec());
    }
    q.finish();
    QProcess server;
    server.start(test::AgencyTool, {"serve", "--db", m_central->address(), "--listen", "127.0.0.1:0", "--workers", "1",
                                    "--keep-log-days", "30"});
    QVERIFY(server.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += server.readAllStandardOutput()).contains("Serving "), 20000);
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
    QVERIFY2(out.contains("Filing log: 1 attempts older than 30 days removed\n"), out.constData());
    QVERIFY(q.exec(QStringLiteral("select body_size from qvx_filing_log order by body_size")));
    QList<int> kept;
    while (q.next())
        kept << q.value(0).toInt();
    QCOMPARE(kept, QList<int>({0, 29}));
}

// After its first pruning the pruner goes on at each interval, and a failure
// is said and does not stop it.
void TestFilingLog::pruner_prunesOnItsSchedule()
{
    FixedClock clock(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
    QStringList said;
    FilingLogPruner pruner(
        m_central->address(), 10, clock, [&said](const QString &line) { said << line; }, std::chrono::milliseconds(50));
    QVERIFY(pruner.start());
    QCOMPARE(said, QStringList{"Filing log: 1 attempts older than 10 days removed"}); // 2026-02-20
    said.clear();
    // Days later the next pruning takes what has grown old meanwhile,
    // without anyone asking.
    clock.set(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
    QTRY_COMPARE_WITH_TIMEOUT(said, QStringList{"Filing log: 2 attempts older than 10 days removed"}, 5000);
    said.clear();
    QVERIFY(m_central->exec({QStringLiteral("drop table qvx_filing_log")}));
    QTRY_VERIFY_WITH_TIMEOUT(!said.isEmpty(), 5000);
    QVERIFY2(said.first().startsWith(QStringLiteral("The filing log could not be pruned: ")), qPrintable(said.first()));
}

QTEST_GUILESS_MAIN(TestFilingLog)
#include "test_filing_log.moc"
