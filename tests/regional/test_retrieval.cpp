// Retrieval by charter number on both engines: what replaces the report, what
// leaves it alone, and the state-level checks.

#include "agency_fixture.h"
#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "regional/retrieval.h"
#include "central/sql_components.h"

#include <QSqlQuery>
#include <QtTest>

using namespace qvx;

namespace {

// Holds one retrieval call's inputs and records. The state starts with a file name, a caption, a
// header and one official and one branch, so a test can see whether a retrieval replaced them or
// left them alone. Every hook only records: status texts, fill and grid calls, and the caption.
struct RetrievalRun
{
    AppState state;
    ScriptedDialogs dialogs;
    // The fixed clock also records waits, which refusals_leaveReportUnchanged reads through
    // waited().
    FixedClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0))};
    // ctx refers to state, dialogs and clock, which are declared above it and so are built first.
    Context ctx{state, dialogs, clock};
    QStringList statuses;
    QStringList calls;
    QString caption = QStringLiteral("Quorix - before.xml");
    RetrievalHooks hooks;

    explicit RetrievalRun(const QString &serverDb)
    {
        state.serverDb = serverDb;
        state.currentFileName = QStringLiteral("/tmp/before.xml");
        // All four levels are "A", so no state-level refusal happens unless a test overwrites
        // index 0.
        state.permissionLevels = {QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A")};
        state.report.setHeader(slot::cu_name, QStringLiteral("Before"));
        state.report.appendOfficial(Report::OfficialRow{QStringLiteral("Kept")});
        state.report.appendBranch(Report::BranchRow{QStringLiteral("Kept branch")});
        // Fills state.factory with the server classes; refusals_leaveReportUnchanged empties the
        // factory to leave the server unreachable.
        registerServerComponents(state);
        hooks.server.setStatus = [this](const QString &t) { statuses << t; };
        hooks.fillMainForm = [this] { calls << QStringLiteral("fill"); };
        hooks.refreshOfficialsGrid = [this] { calls << QStringLiteral("grid"); };
        hooks.setCaption = [this](const QString &t) { caption = t; };
    }
    // The prompts of every dialog shown, in order.
    QStringList messages() const
    {
        QStringList out;
        for (const auto &s : dialogs.shown())
            out << s.prompt;
        return out;
    }
};

// The real data object, except that the query beginning with raiseOn fails
// as a lost call does, after the header has been read.
class RaisingData : public DataObject
{
public:
    RaisingData(std::unique_ptr<DataObject> inner, QString raiseOn)
        : m_inner(std::move(inner)), m_raiseOn(std::move(raiseOn))
    {
    }
    void setComputerName(const QString &n) override { m_inner->setComputerName(n); }
    void setUserName(const QString &n) override { m_inner->setUserName(n); }
    void setSecurityFlag(const QString &f) override { m_inner->setSecurityFlag(f); }
    // Queries whose SQL starts with m_raiseOn throw; every other query goes to the real object.
    ResultArray MyResultSet(const QString &sql, int cursor, int lock, QString &errorText) override
    {
        if (sql.startsWith(m_raiseOn))
            throw RuntimeError(-2147467259, QStringLiteral("KorvelSvr"), QStringLiteral("Connection lost"));
        return m_inner->MyResultSet(sql, cursor, lock, errorText);
    }
    long AddReport(QStringList &h, TextTable &o, TextTable &b, int a4, int a5, bool a6, QString &e) override
    {
        return m_inner->AddReport(h, o, b, a4, a5, a6, e);
    }
    void CloseIt() override { m_inner->CloseIt(); }

private:
    std::unique_ptr<DataObject> m_inner;
    QString m_raiseOn;
};

// Hands out the real pool's data objects wrapped in RaisingData; the wrapper passes a null from
// the inner pool through as null.
class RaisingPool : public ObjectPool
{
public:
    RaisingPool(const QString &serverDb, QString raiseOn) : m_inner(serverDb), m_raiseOn(std::move(raiseOn)) {}
    qint16 objGetProjInstance(const QString &name, qint16 &project) override
    {
        return m_inner.objGetProjInstance(name, project);
    }
    std::unique_ptr<DataObject> objGetClassInstance(const QString &name, qint16 &project, qint16 &cls) override
    {
        std::unique_ptr<DataObject> data = m_inner.objGetClassInstance(name, project, cls);
        return data ? std::make_unique<RaisingData>(std::move(data), m_raiseOn) : nullptr;
    }
    qint16 ReturnProjInstance(qint16 &project, qint16 &cls) override
    {
        return m_inner.ReturnProjInstance(project, cls);
    }

private:
    SqlObjectPool m_inner;
    QString m_raiseOn;
};

// Four credit unions with one report each. The short-circuit && returns false at the first insert
// that fails. 5000's report has 60 officials and 250 branches, over the 50 and 200 a load keeps.
// 60001's report has no officials. 60002's report names no state.
bool fill(test::TestCentralDatabase &db)
{
    return test::addCreditUnion(db, 5000, QStringLiteral("First Teachers FCU"), QStringLiteral("3"),
                                QStringLiteral("S1"), 12, QStringLiteral("VA"), QStringLiteral("Active"), 123) &&
           test::addCreditUnion(db, 60000, QStringLiteral("Harbor State CU"), QStringLiteral("1"), QStringLiteral("S2"),
                                4, QStringLiteral("MD"), QStringLiteral("Active"), 124) &&
           test::addCreditUnion(db, 60001, QStringLiteral("Quiet State CU"), QStringLiteral("1"), QStringLiteral("S2"),
                                4, QStringLiteral("AB"), QStringLiteral("Active"), 125) &&
           test::addReport(db, 123, QStringLiteral("5000"), QStringLiteral("12/31/2025"), QStringLiteral("VA"), 60,
                           250) &&
           test::addReport(db, 124, QStringLiteral("60000"), QStringLiteral("06/30/2025"), QStringLiteral("MD"), 3,
                           2) &&
           test::addReport(db, 125, QStringLiteral("60001"), QStringLiteral("06/30/2025"), QStringLiteral("AB"), 0, 1) &&
           test::addCreditUnion(db, 60002, QStringLiteral("Unplaced State CU"), QStringLiteral("1"),
                                QStringLiteral("S2"), 4, QStringLiteral(""), QStringLiteral("Active"), 126) &&
           test::addReport(db, 126, QStringLiteral("60002"), QStringLiteral("06/30/2025"), QStringLiteral(""), 1, 1);
}

} // namespace

class TestRetrieval : public QObject
{
    Q_OBJECT

private slots:
    // Every test runs once per engine row.
    void initTestCase_data() { test::addEngineRows(); }
    void init();
    void cleanup() { m_db.reset(); }

    void fullReport_loadsAtMost50And200InReportOrder();
    void noOfficials_emptiesListAndSaysSo();
    void failingListQuery_skipsItAndFinishesTheLoad_data();
    void failingListQuery_skipsItAndFinishesTheLoad();
    void loaded_saysWhoUploadedItAndWhen();
    void refusals_leaveReportUnchanged_data();
    void refusals_leaveReportUnchanged();
    void federalAccess_data();
    void federalAccess();

private:
    std::unique_ptr<test::TestCentralDatabase> m_db;
};

void TestRetrieval::init()
{
    QFETCH_GLOBAL(QString, engine);
    // Each test gets a new database, filled by fill(), and cleanup drops it.
    m_db = std::make_unique<test::TestCentralDatabase>(engine);
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
    QVERIFY(fill(*m_db));
}

void TestRetrieval::fullReport_loadsAtMost50And200InReportOrder()
{
    RetrievalRun r(m_db->address());
    // Charter 5000 with the default "A" levels is not refused.
    QCOMPARE(RetrieveServerReport(r.ctx, r.hooks, QStringLiteral("5000"), QStringLiteral("2025")),
             RetrievalOutcome::Loaded);
    const Report &report = r.state.report;
    QCOMPARE(report.header(slot::cu_number), QStringLiteral("5000"));
    QCOMPARE(report.header(slot::cu_name), QStringLiteral("h2"));
    QCOMPARE(report.header(slot::Report_Date), QStringLiteral("12/31/2025"));
    QCOMPARE(report.header(slot::comments), QStringLiteral("h25"));
    // Of the report's 60 officials and 250 branches, only the first 50 and 200 are loaded.
    QCOMPARE(report.officialCount(), 50);
    QCOMPARE(report.branchCount(), 200);
    for (int row : {0, 1, 49}) {
        // The fixture names each value by row and column: "o49.12" is official row 49, column 12.
        // Rows 0, 1 and 49 show the order is kept.
        QCOMPARE(report.official(row, ocol::lastname), QStringLiteral("o%1.0").arg(row));
        QCOMPARE(report.official(row, ocol::acctnumber), QStringLiteral("o%1.12").arg(row));
    }
    // Row 50 is past the end and reads as empty.
    QVERIFY(report.official(50, ocol::lastname).isEmpty());
    for (int row : {0, 1, 199}) {
        QCOMPARE(report.branch(row, bcol::name), QStringLiteral("b%1.0").arg(row));
        QCOMPARE(report.branch(row, bcol::isforeign), QStringLiteral("b%1.7").arg(row));
    }
    QVERIFY(report.branch(200, bcol::name).isEmpty());
    QCOMPARE(r.caption, QStringLiteral("Quorix - Charter Number 5000"));
    // The load drops the previous file name and counts as unchanged.
    QVERIFY(r.state.currentFileName.isEmpty());
    QVERIFY(!r.state.reportChanged);
    QVERIFY(r.messages().isEmpty());
    // The main form is filled and then the officials grid is refreshed, once each.
    QCOMPARE(r.calls, (QStringList{QStringLiteral("fill"), QStringLiteral("grid")}));
    // The status line walks through the server connection and ends at Ready.
    QCOMPARE(r.statuses, (QStringList{QStringLiteral("Connecting to Zembra..."),
                                      QStringLiteral("Requesting Object From Zembra. Please Wait..."),
                                      QStringLiteral("Object Created"), server_text::Ready}));
}

void TestRetrieval::noOfficials_emptiesListAndSaysSo()
{
    RetrievalRun r(m_db->address());
    QCOMPARE(RetrieveServerReport(r.ctx, r.hooks, QStringLiteral("60001"), QStringLiteral("2025")),
             RetrievalOutcome::Loaded);
    // The "Kept" official from before is gone as well: an empty list replaces it.
    QCOMPARE(r.state.report.officialCount(), 0);
    QVERIFY(r.state.report.official(0, ocol::lastname).isEmpty());
    QCOMPARE(r.state.report.branchCount(), 1);
    QCOMPARE(r.state.report.header(slot::state), QStringLiteral("AB"));
    QVERIFY(r.statuses.contains(retrieval_text::NoOfficials));
    QCOMPARE(r.statuses.last(), server_text::Ready);
    QVERIFY(r.messages().isEmpty());
}

void TestRetrieval::failingListQuery_skipsItAndFinishesTheLoad_data()
{
    QTest::addColumn<QString>("raiseOn");
    QTest::addColumn<int>("officials");
    QTest::addColumn<int>("branches");
    // Each row's prefix fails one list query, and the other list must still load in full.
    QTest::newRow("officials query") << "Select LastName" << 0 << 200;
    QTest::newRow("branches query") << "Select Name" << 50 << 0;
}

// A fault in one list after the header must not leave the new header with the
// previous report's lists, caption or file name: the failing step is skipped,
// the rest of the load runs, and the user is told what failed.
void TestRetrieval::failingListQuery_skipsItAndFinishesTheLoad()
{
    QFETCH(QString, raiseOn);
    QFETCH(int, officials);
    QFETCH(int, branches);
    RetrievalRun r(m_db->address());
    const QString serverDb = m_db->address();
    // Replaces the pool class in this run's factory, so every data object the retrieval gets fails
    // on the given query.
    r.state.factory.registerClass(ObjectPool::ClassName, [serverDb, raiseOn]() -> std::unique_ptr<AutomationObject> {
        return std::make_unique<RaisingPool>(serverDb, raiseOn);
    });

    QCOMPARE(RetrieveServerReport(r.ctx, r.hooks, QStringLiteral("5000"), QStringLiteral("2025")),
             RetrievalOutcome::Loaded);
    const Report &report = r.state.report;
    QCOMPARE(report.header(slot::cu_name), QStringLiteral("h2"));
    QCOMPARE(report.officialCount(), officials);
    QCOMPARE(report.branchCount(), branches);
    // Even the list that failed no longer holds the previous report's row.
    QVERIFY(report.official(0, ocol::lastname) != QLatin1String("Kept"));
    QVERIFY(report.branch(0, bcol::name) != QLatin1String("Kept branch"));
    QCOMPARE(r.caption, QStringLiteral("Quorix - Charter Number 5000"));
    QVERIFY(r.state.currentFileName.isEmpty());
    // The failure is shown to the user once.
    QCOMPARE(r.messages(), QStringList{QStringLiteral("-2147467259 - Connection lost")});
    QCOMPARE(r.calls, (QStringList{QStringLiteral("fill"), QStringLiteral("grid")}));
    QCOMPARE(r.statuses.last(), server_text::Ready);
}

void TestRetrieval::loaded_saysWhoUploadedItAndWhen()
{
    QSqlQuery q(m_db->db());
    QVERIFY(q.exec(QStringLiteral("update QVXReport set uploaded_by = 'Courio', uploaded_at = "
                                  "'2026-02-27T14:05:09Z' where join_number = 124")));
    RetrievalRun r(m_db->address());
    QStringList shown;
    r.hooks.showUploader = [&shown](const QString &t) { shown << t; };
    QCOMPARE(RetrieveServerReport(r.ctx, r.hooks, QStringLiteral("60000"), QStringLiteral("2025")),
             RetrievalOutcome::Loaded);
    QCOMPARE(shown, QStringList{QStringLiteral("Uploaded by Courio on 02/27/2026 14:05 UTC")});

    // A report nobody is named for says nothing; a refusal calls nothing.
    shown.clear();
    QCOMPARE(RetrieveServerReport(r.ctx, r.hooks, QStringLiteral("5000"), QStringLiteral("2025")),
             RetrievalOutcome::Loaded);
    // A report with no uploader still calls the hook, once, with an empty string, which clears any
    // earlier line.
    QCOMPARE(shown, QStringList{QString()});
    shown.clear();
    QCOMPARE(RetrieveServerReport(r.ctx, r.hooks, QStringLiteral("5000"), QStringLiteral("2024")),
             RetrievalOutcome::NotFound);
    // NotFound never reaches the hook.
    QVERIFY(shown.isEmpty());
}

void TestRetrieval::refusals_leaveReportUnchanged_data()
{
    QTest::addColumn<QString>("charter");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("addLevel");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<bool>("serverGone");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::newRow("no report that year") << "5000"
                                         << "2024"
                                         << "A"
                                         << "" << false << int(RetrievalOutcome::NotFound) << retrieval_text::NotFound;
    QTest::newRow("unknown charter") << "12345"
                                     << "2025"
                                     << "A"
                                     << "" << false << int(RetrievalOutcome::NotFound) << retrieval_text::NotFound;
    // A state user scoped to VA is refused the MD report for 60000.
    QTest::newRow("another state") << "60000"
                                   << "2025"
                                   << "S"
                                   << "VA" << false << int(RetrievalOutcome::OtherState) << retrieval_text::OtherState;
    // No state of its own: a report that names none is not within it.
    QTest::newRow("state user without a state code, report without a state")
        << "60002"
        << "2025"
        << "S"
        << "" << false << int(RetrievalOutcome::OtherState) << retrieval_text::OtherState;
    // With no server classes the retrieval gives up without a message.
    QTest::newRow("server never reached") << "60000"
                                          << "2025"
                                          << "A"
                                          << "" << true << int(RetrievalOutcome::GaveUp) << QString();
}

void TestRetrieval::refusals_leaveReportUnchanged()
{
    QFETCH(QString, charter);
    QFETCH(QString, year);
    QFETCH(QString, addLevel);
    QFETCH(QString, scope);
    QFETCH(bool, serverGone);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    RetrievalRun r(m_db->address());
    r.state.permissionLevels[0] = addLevel;
    r.state.scopeCode = scope;
    // An empty factory cannot create the pool, so the server is never reached.
    if (serverGone)
        r.state.factory = ObjectFactory();
    const Report before = r.state.report;
    QCOMPARE(int(RetrieveServerReport(r.ctx, r.hooks, charter, year)), outcome);
    // The whole report is unchanged, including the "Kept" rows.
    QVERIFY(r.state.report == before);
    QCOMPARE(r.state.currentFileName, QStringLiteral("/tmp/before.xml"));
    QCOMPARE(r.caption, QStringLiteral("Quorix - before.xml"));
    QCOMPARE(r.messages(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(r.statuses.last(), server_text::Ready);
    QVERIFY(r.calls.isEmpty());
    // The retries wait on the fixed clock, which records 11000 ms in total when the server is gone
    // and none for the other refusals.
    QCOMPARE(r.clock.waited(), serverGone ? 11000 : 0);
}

void TestRetrieval::federalAccess_data()
{
    QTest::addColumn<QString>("addLevel");
    QTest::addColumn<QString>("charter");
    QTest::addColumn<bool>("denied");
    // For a state user, 5000 and 59999 are denied and 60000 passes; users at levels "A" and "R"
    // are never denied.
    QTest::newRow("state user, federal") << "S"
                                         << "5000" << true;
    QTest::newRow("state user, 59999") << "S"
                                       << "59999" << true;
    QTest::newRow("state user, 60000") << "S"
                                       << "60000" << false;
    QTest::newRow("agency user, federal") << "A"
                                          << "5000" << false;
    QTest::newRow("regional user, federal") << "R"
                                            << "5000" << false;
}

void TestRetrieval::federalAccess()
{
    QFETCH(QString, addLevel);
    QFETCH(QString, charter);
    QFETCH(bool, denied);
    AppState state;
    state.permissionLevels[0] = addLevel;
    // Decided from the permission level and the charter text alone, without a database.
    QCOMPARE(federalAccessDenied(state, charter), denied);
}

QTEST_GUILESS_MAIN(TestRetrieval)
#include "test_retrieval.moc"
