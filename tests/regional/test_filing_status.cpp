// The filing status of a report year on both engines: which credit unions are
// listed for each scope, what each row says about its filing and its refused
// attempts, and how the query copes with a filing log that is not there.

#include "central/sql_components.h"
#include "core/app_state.h"
#include "filing_status_fixture.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "regional/filing_status.h"

#include <QtTest>

using namespace qvx;

namespace {

struct StatusRun
{
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 3, 15), QTime(9, 0))};
    Context ctx{state, dialogs, clock};
    QStringList statuses;
    FilingStatusResult result;
    QString error;

    StatusRun(const QString &serverDb, const QStringList &levels, const QString &region, const QString &scope)
    {
        state.serverDb = serverDb;
        for (int i = 0; i < 4; ++i)
            state.permissionLevels[size_t(i)] = levels.at(i);
        state.employeeRegion = region;
        state.scopeCode = scope;
        registerServerComponents(state);
    }
    FilingStatusOutcome load(int year)
    {
        ServerHooks hooks{[this](const QString &t) { statuses << t; }, {}};
        return LoadFilingStatus(ctx, hooks, year, result, error);
    }
    QStringList charters() const
    {
        QStringList out;
        for (const FilingStatusRow &r : result.rows)
            out << QString::number(r.charter);
        return out;
    }
    QStringList csvLines() const
    {
        QStringList out;
        for (const FilingStatusRow &r : result.rows)
            out << filingStatusCsvLine(r, true);
        return out;
    }
};

} // namespace

class TestFilingStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data() { test::addEngineRows(); }
    void initTestCase()
    {
        // The time stored without a zone is read as local time.
        qputenv("TZ", "UTC");
        qputenv("XDG_RUNTIME_DIR", QDir::tempPath().toLocal8Bit());
    }
    void init();
    void cleanup() { m_db.reset(); }

    void rowsAndCounts_perScope_data();
    void rowsAndCounts_perScope();
    void rows_sayFilingChannelAndRefusals();
    void logAbsent_columnsEmptyNoError();
    void foldedAttempts_eachCounts();
    void otherYear_countsItsOwnReportsAndSeason();
    void brokenDatabase_isServerError();
    void deadline_marksFirstVersionOnTimeOrLate();

private:
    std::unique_ptr<test::TestCentralDatabase> m_db;
    bool m_withLog = true;
};

void TestFilingStatus::init()
{
    QFETCH_GLOBAL(QString, engine);
    m_db = std::make_unique<test::TestCentralDatabase>(engine);
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
    const bool noLog = QByteArray(QTest::currentTestFunction()) == "logAbsent_columnsEmptyNoError";
    QVERIFY2(test::fillFilingSeason(*m_db, !noLog), qPrintable(m_db->db().lastError().text()));
}

void TestFilingStatus::rowsAndCounts_perScope_data()
{
    QTest::addColumn<QStringList>("levels"); // add, update, delete, access
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QStringList>("charters");
    QTest::addColumn<QString>("counts");
    const auto levels = [](const char *add, const char *access) {
        return QStringList{QLatin1String(add), QStringLiteral("N"), QStringLiteral("N"), QLatin1String(access)};
    };
    QTest::newRow("agency-wide") << levels("A", "A") << ""
                                 << "" << QStringList{"1001", "1002", "1003", "1004", "1006", "60001"}
                                 << "4 of 6 filed (67%), 2 not filed, 2 with refused attempts";
    // A state-level user sees the state charters of its state: it may
    // retrieve no federal charter's report, and on PostgreSQL reads none.
    QTest::newRow("state user") << levels("S", "S") << "2"
                                << "MD" << QStringList{"60001"}
                                << "0 of 1 filed (0%), 1 not filed, 0 with refused attempts";
    QTest::newRow("state user, only federal charters in the state")
        << levels("S", "S") << "1"
        << "VA" << QStringList{} << "0 of 0 filed, 0 not filed, 0 with refused attempts";
    QTest::newRow("region user") << levels("R", "A") << "2"
                                 << "" << QStringList{"1004", "1006", "60001"}
                                 << "2 of 3 filed (67%), 1 not filed, 0 with refused attempts";
    QTest::newRow("G is a region user too")
        << levels("G", "A") << "1"
        << "" << QStringList{"1001", "1002", "1003"} << "2 of 3 filed (67%), 1 not filed, 2 with refused attempts";
    // Adding nothing, reading one state: the access level scopes the list.
    QTest::newRow("read-only state user")
        << levels("N", "S") << ""
        << "MD" << QStringList{"1004", "1006", "60001"} << "2 of 3 filed (67%), 1 not filed, 0 with refused attempts";
    QTest::newRow("state user without a state code")
        << levels("S", "A") << ""
        << "" << QStringList{} << "0 of 0 filed, 0 not filed, 0 with refused attempts";
}

void TestFilingStatus::rowsAndCounts_perScope()
{
    QFETCH(QStringList, levels);
    QFETCH(QString, region);
    QFETCH(QString, scope);
    QFETCH(QStringList, charters);
    QFETCH(QString, counts);
    StatusRun run(m_db->address(), levels, region, scope);
    QCOMPARE(run.load(2025), FilingStatusOutcome::Loaded);
    QCOMPARE(run.charters(), charters);
    QVERIFY(run.result.logAvailable);
    QCOMPARE(countsText(countFilings(run.result.rows), true), counts);
    QCOMPARE(run.statuses.first(), QStringLiteral("Connecting to Korvel server..."));
    QCOMPARE(run.statuses.last(), QStringLiteral("Ready"));
    QVERIFY(run.dialogs.shown().isEmpty());
}

void TestFilingStatus::rows_sayFilingChannelAndRefusals()
{
    StatusRun run(m_db->address(), {"A", "A", "A", "A"}, QString(), QString());
    QCOMPARE(run.load(2025), FilingStatusOutcome::Loaded);
    const QStringList expected{
        "1001,Alpha FCU,VA,1,S1,3,Active,12/31/2025,2026-02-10T15:30:00Z,Courio,1,2026-02-10T15:29:00Z,Check digit",
        // Of two reports in the year the later one counts.
        "1002,Beta FCU,VA,1,S2,4,Active,12/31/2025,2026-02-12T09:00:00Z,va123,0,,",
        // Two refusals of its 2025 report and one without a date in 2026;
        // the last kept no reason, so its outcome stands for it.
        "1003,Gamma CU,VA,1,S1,5,Active,,,,3,2026-02-01T10:05:00Z,locked_out",
        "1004,Delta CU,MD,2,S3,6,Merged,12/31/2025,2026-01-30T11:00:00Z,md001,0,,",
        "1006,Zeta CU,MD,2,S3,7,Active,12/31/2025,2026-03-01T12:00:00Z,Courio,0,,",
        // A status with blanks around it is quoted, so a spreadsheet keeps them.
        "60001,Harbor State CU,MD,2,S4,,\" active \",,,,0,,"};
    QCOMPARE(run.csvLines(), expected);
    QList<FilingChannel> channels;
    for (const FilingStatusRow &r : run.result.rows)
        channels << r.channel;
    QCOMPARE(channels, (QList<FilingChannel>{FilingChannel::Courio, FilingChannel::Office, FilingChannel::None,
                                             FilingChannel::Office, FilingChannel::Courio, FilingChannel::None}));
    QCOMPARE(run.result.rows.at(5).expected, true);
    QCOMPARE(run.result.rows.at(3).expected, false);
}

void TestFilingStatus::logAbsent_columnsEmptyNoError()
{
    StatusRun run(m_db->address(), {"A", "A", "A", "A"}, QString(), QString());
    QCOMPARE(run.load(2025), FilingStatusOutcome::Loaded);
    QVERIFY(!run.result.logAvailable);
    QCOMPARE(run.charters(), (QStringList{"1001", "1002", "1003", "1004", "1006", "60001"}));
    QCOMPARE(run.csvLines().at(2), QStringLiteral("1003,Gamma CU,VA,1,S1,5,Active,,,,,,"));
    QCOMPARE(countsText(countFilings(run.result.rows), run.result.logAvailable),
             QStringLiteral("4 of 6 filed (67%), 2 not filed"));
    QVERIFY(run.error.isEmpty());
    QVERIFY(run.dialogs.shown().isEmpty());
}

// A row of the filing log that stands for repeated attempts counts each of
// them, and its last attempt is the time of the last refusal.
void TestFilingStatus::foldedAttempts_eachCounts()
{
    QVERIFY2(m_db->exec({QStringLiteral("update qvx_filing_log set attempts = 40, last_attempted_at = "
                                        "'2026-02-01T10:05:30Z' where attempt_id = 1")}),
             qPrintable(m_db->error()));
    StatusRun run(m_db->address(), {"A", "A", "A", "A"}, QString(), QString());
    QCOMPARE(run.load(2025), FilingStatusOutcome::Loaded);
    QCOMPARE(run.csvLines().at(2),
             QStringLiteral("1003,Gamma CU,VA,1,S1,5,Active,,,,42,2026-02-01T10:05:30Z,Wrong PIN"));
}

void TestFilingStatus::otherYear_countsItsOwnReportsAndSeason()
{
    StatusRun run(m_db->address(), {"A", "A", "A", "A"}, QString(), QString());
    QCOMPARE(run.load(2024), FilingStatusOutcome::Loaded);
    // Only 1003 filed for 2024; Delta, merged and without a 2024 report, is not expected.
    QCOMPARE(run.charters(), (QStringList{"1001", "1002", "1003", "1006", "60001"}));
    QCOMPARE(run.csvLines().at(2),
             QStringLiteral("1003,Gamma CU,VA,1,S1,5,Active,12/31/2024,2025-02-01T10:00:00Z,Courio,1,"
                            "2025-02-01T10:00:00Z,Wrong PIN"));
    QCOMPARE(run.result.year, 2024);
}

void TestFilingStatus::brokenDatabase_isServerError()
{
    QVERIFY2(m_db->exec({QStringLiteral("alter table QVXReport rename to qvxreport_gone")}), qPrintable(m_db->error()));
    StatusRun run(m_db->address(), {"A", "A", "A", "A"}, QString(), QString());
    run.result.year = 1999;
    QCOMPARE(run.load(2025), FilingStatusOutcome::ServerError);
    QVERIFY(!run.error.isEmpty());
    QCOMPARE(run.result.year, 1999);
    QCOMPARE(run.statuses.last(), QStringLiteral("Ready"));
}

// The year's deadline marks each filing by its first version, whatever came
// later; the counts and the Late filter follow; a database without the
// deadlines' table loads as before.
void TestFilingStatus::deadline_marksFirstVersionOnTimeOrLate()
{
    QVERIFY2(test::setFilingDeadline(*m_db), qPrintable(m_db->db().lastError().text()));
    StatusRun run(m_db->address(), {"A", "N", "N", "A"}, QString(), QString());
    QCOMPARE(run.load(2025), FilingStatusOutcome::Loaded);
    QCOMPARE(run.result.deadline, QDate(2026, 2, 28));
    QStringList marks;
    for (const FilingStatusRow &r : run.result.rows)
        marks << QString::number(r.charter) + QLatin1Char(' ') + timelinessText(r.timeliness);
    QCOMPARE(marks, (QStringList{"1001 on time", "1002 on time", "1003 ", "1004 late", "1006 on time", "60001 "}));
    QCOMPARE(run.result.rows.at(0).firstFiledAt, QDateTime(QDate(2026, 2, 10), QTime(15, 30), Qt::UTC));
    QCOMPARE(countsText(countFilings(run.result.rows), true, true),
             QStringLiteral("4 of 6 filed (67%), 1 late, 2 not filed, 2 with refused attempts"));
    FilingStatusFilter late;
    late.show = FilingStatusFilter::Show::Late;
    QStringList listed;
    for (const FilingStatusRow &r : run.result.rows)
        if (late.matches(r))
            listed << QString::number(r.charter);
    QCOMPARE(listed, QStringList{"1004"});
    // on_time last, after the log's columns; empty when not filed.
    QVERIFY2(filingStatusCsvLine(run.result.rows.at(3), true, true).endsWith(QLatin1String(",no")),
             qPrintable(filingStatusCsvLine(run.result.rows.at(3), true, true)));
    QVERIFY(filingStatusCsvLine(run.result.rows.at(0), false, true).endsWith(QLatin1String("Courio,yes")));
    QVERIFY(filingStatusCsvLine(run.result.rows.at(2), false, true).endsWith(QLatin1String(",,")));

    // Another year has no deadline: nothing is marked.
    StatusRun other(m_db->address(), {"A", "N", "N", "A"}, QString(), QString());
    QCOMPARE(other.load(2024), FilingStatusOutcome::Loaded);
    QVERIFY(!other.result.hasDeadline());
    for (const FilingStatusRow &r : other.result.rows)
        QCOMPARE(r.timeliness, Timeliness::Unknown);

    QVERIFY2(m_db->exec({QStringLiteral("drop table qvx_season")}), qPrintable(m_db->error()));
    StatusRun older(m_db->address(), {"A", "N", "N", "A"}, QString(), QString());
    QCOMPARE(older.load(2025), FilingStatusOutcome::Loaded);
    QVERIFY(!older.result.hasDeadline());
    QCOMPARE(older.result.rows.size(), 6);
    QCOMPARE(older.result.rows.at(3).timeliness, Timeliness::Unknown);
}

QTEST_MAIN(TestFilingStatus)
#include "test_filing_status.moc"
