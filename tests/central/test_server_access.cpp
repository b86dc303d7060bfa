// The connect and release sequence over components that fail a given number
// of times, and over the real pool on SQLite and on a stopped PostgreSQL.

#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "central/central_database.h"
#include "central/server_access.h"
#include "central/sql_components.h"
#include "support/central_db_support.h"

#include <QSqlQuery>
#include <QtTest>

using namespace qvx;

namespace {

// What the components were asked, in order.
struct Journal
{
    // Each fake appends one line per call it sees, in call order, and the test compares the whole
    // list, so an extra, missing or reordered call to the pool or data object fails the row.
    QStringList calls;
};

// Records only the two names the session sets and its own destruction; every other member does
// nothing and returns an empty value, so these tests see nothing of queries or reports.
class FakeData : public DataObject
{
public:
    explicit FakeData(Journal &j) : m_j(j) {}
    // The destructor's entry shows when the session lets the data object go, and the expected
    // lists require it to come before the project instance is handed back.
    ~FakeData() override { m_j.calls << QStringLiteral("data released"); }
    void setComputerName(const QString &n) override { m_j.calls << QStringLiteral("ComputerName=") + n; }
    void setUserName(const QString &n) override { m_j.calls << QStringLiteral("UserName=") + n; }
    void setSecurityFlag(const QString &) override {}
    ResultArray MyResultSet(const QString &, int, int, QString &) override { return {}; }
    long AddReport(QStringList &, TextTable &, TextTable &, int, int, bool, QString &) override { return 0; }
    void CloseIt() override {}

private:
    Journal &m_j;
};

// Fails the project lookup a given number of times, then the class lookup a given number of times,
// and logs every handback and its own destruction.
class FakePool : public ObjectPool
{
public:
    FakePool(Journal &j, int projectFailures, int classFailures)
        : m_j(j), m_projectFailures(projectFailures), m_classFailures(classFailures)
    {
    }
    ~FakePool() override { m_j.calls << QStringLiteral("pool released"); }
    qint16 objGetProjInstance(const QString &name, qint16 &project) override
    {
        // The post-decrement makes the count the number of failed calls: with 1, the first call
        // sees 1 and fails, leaving 0, and the second sees 0 and sets the project to 4. A failed
        // call leaves the project untouched and still returns 0, so the session can tell success
        // only by the project number.
        if (name == ProjectName && m_projectFailures-- <= 0)
            project = 4;
        return 0;
    }
    std::unique_ptr<DataObject> objGetClassInstance(const QString &name, qint16 &project, qint16 &cls) override
    {
        // Short-circuiting decrements the class counter only for a request with the right name and
        // project 4; with 2 failures the first two such requests get null and the third gets class
        // 9.
        if (name != DataObject::ClassName || project != 4 || m_classFailures-- > 0)
            return nullptr;
        cls = 9;
        return std::make_unique<FakeData>(m_j);
    }
    qint16 ReturnProjInstance(qint16 &project, qint16 &cls) override
    {
        // Logs the numbers as the session passes them back; the expected lists show -1 for a
        // number the pool never set.
        m_j.calls << QStringLiteral("ReturnProjInstance %1 %2").arg(project).arg(cls);
        return 0;
    }

private:
    Journal &m_j;
    int m_projectFailures;
    int m_classFailures;
};

// The retry text ends in a blank and the counter brings its own sign blank.
QString retry(const char *what, int n)
{
    // For example, retry("Wait For Retry", 3) gives "Wait For Retry  3...", with two blanks before
    // the counter.
    return QLatin1String(what) + QStringLiteral("  ") + QString::number(n) + QStringLiteral("...");
}

} // namespace

// Registers the caller-texts type with Qt's meta-type system, which addColumn and QFETCH need for
// the first data column.
Q_DECLARE_METATYPE(qvx::ServerCallerTexts)

class TestServerAccess : public QObject
{
    Q_OBJECT

private slots:
    void connectAndRelease_data();
    void connectAndRelease();
    void realPool_keepsConnectionsAndGivesUpOnStoppedServer();
    void realPool_findsThePromotedStandby();
};

// Each row gives the caller's texts, how many times pool creation, project lookup and class lookup
// fail, and the expected result, the status lines shown and the number of waits on the clock.
void TestServerAccess::connectAndRelease_data()
{
    QTest::addColumn<ServerCallerTexts>("caller");
    QTest::addColumn<int>("poolFailures");
    QTest::addColumn<int>("projectFailures");
    QTest::addColumn<int>("classFailures");
    QTest::addColumn<QString>("outcome"); // connected, gave up, raised
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<int>("waits");

    // The status texts the rows expect: one opening text per caller, the object request, and the
    // line shown once an object exists.
    const QString zembra = QStringLiteral("Connecting to Zembra...");
    const QString korvel = QStringLiteral("Connecting to Korvel server...");
    const QString request = QStringLiteral("Requesting Object From Zembra. Please Wait...");
    const QString created = QStringLiteral("Object Created");

    // With no failures the retrieval caller ends on the created line, the search caller shows no
    // created line, and none waits.
    QTest::newRow("retrieval, first time")
        << server_caller::Retrieval << 0 << 0 << 0 << "connected" << QStringList{zembra, request, created} << 0;
    QTest::newRow("search, first time") << server_caller::Search << 0 << 0 << 0 << "connected"
                                        << QStringList{korvel, request} << 0;
    QTest::newRow("upload, first time") << server_caller::Upload << 0 << 0 << 0 << "connected"
                                        << QStringList{korvel, request, created} << 0;

    // Traced: two pool creations throw, each shown as a seek retry with counter 1 and 2; one
    // project failure gives project retry 1; the request line follows; two class failures give
    // object retries 2 and 3, so the object counter counts the first request; waits are 2 + 1 + 2
    // = 5.
    QTest::newRow("retrieval, pool twice, project once, object twice")
        << server_caller::Retrieval << 2 << 1 << 2 << "connected"
        << QStringList{zembra,
                       QStringLiteral("Seeking Zembra...Retry  1"),
                       QStringLiteral("Seeking Zembra...Retry  2"),
                       retry("Requesting Project Instance. Please Wait For Retry", 1),
                       request,
                       retry("Requesting Object From Zembra. Please Wait For Retry", 2),
                       retry("Requesting Object From Zembra. Please Wait For Retry", 3),
                       created}
        << 5;

    QStringList projectGiveUp{korvel};
    // Eleven project retries and no success: the session gives up after its eleventh wait.
    for (int i = 1; i <= 11; ++i)
        projectGiveUp << retry("Requesting Project Instance. Please Wait For Retry", i);
    QTest::newRow("search, project never") << server_caller::Search << 0 << 99 << 0 << "gave up" << projectGiveUp << 11;
    QStringList tenthTime{korvel};
    // Ten failures are the most it survives: the eleventh lookup succeeds after ten waits.
    for (int i = 1; i <= 10; ++i)
        tenthTime << retry("Requesting Project Instance. Please Wait For Retry", i);
    tenthTime << request << created;
    QTest::newRow("upload, project on the 11th attempt")
        << server_caller::Upload << 0 << 10 << 0 << "connected" << tenthTime << 10;

    QStringList objectGiveUp{zembra, request};
    // The object counter starts at 2 because the request line counts as attempt 1, so giving up
    // after eleven retries ends on counter 12.
    for (int i = 1; i <= 11; ++i)
        objectGiveUp << retry("Requesting Object From Zembra. Please Wait For Retry", i + 1);
    QTest::newRow("retrieval, object never")
        << server_caller::Retrieval << 0 << 0 << 99 << "gave up" << objectGiveUp << 11;

    QStringList poolGiveUp{zembra};
    // The same seek text as in the row that fails the pool twice, with the counter formatted by
    // the support helper.
    for (int i = 1; i <= 11; ++i)
        poolGiveUp << QStringLiteral("Seeking Zembra...Retry ") + withSignBlank(i);
    QTest::newRow("retrieval, pool never") << server_caller::Retrieval << 99 << 0 << 0 << "gave up" << poolGiveUp << 11;
    // For search and upload a failed pool creation is not retried: the error comes out of connect
    // after the opening text only, with no wait.
    QTest::newRow("search, pool once") << server_caller::Search << 1 << 0 << 0 << "raised" << QStringList{korvel} << 0;
    QTest::newRow("upload, pool once") << server_caller::Upload << 1 << 0 << 0 << "raised" << QStringList{korvel} << 0;
}

void TestServerAccess::connectAndRelease()
{
    QFETCH(ServerCallerTexts, caller);
    QFETCH(int, poolFailures);
    QFETCH(int, projectFailures);
    QFETCH(int, classFailures);
    QFETCH(QString, outcome);
    QFETCH(QStringList, statuses);
    QFETCH(int, waits);

    // The employee number is what the connected data object is given as its user name, as the
    // expected calls show.
    AppState state;
    state.employeeNumber = QStringLiteral("ab12");
    Journal journal;
    int poolCreations = 0;
    // Every creation through the factory is counted; the first poolFailures creations throw the
    // cannot-create error that the session retries or raises, and the next one gives a fresh fake
    // pool sharing the journal.
    state.factory.registerClass(ObjectPool::ClassName, [&]() -> std::unique_ptr<AutomationObject> {
        if (poolCreations++ < poolFailures)
            throw RuntimeError::fromNumber(RuntimeError::CannotCreateObject, ObjectPool::ClassName);
        return std::make_unique<FakePool>(journal, projectFailures, classFailures);
    });
    ScriptedDialogs dialogs;
    // The fixed clock records requested waits instead of sleeping, so the row's waits times the
    // session's wait length can be compared exactly.
    FixedClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    Context ctx{state, dialogs, clock};

    QStringList shown;
    QStringList busy;
    // One hook collects each status text; the other records the busy flag as hourglass or normal.
    ServerHooks hooks{[&](const QString &t) { shown << t; },
                      [&](bool b) { busy << (b ? QStringLiteral("hourglass") : QStringLiteral("normal")); }};
    {
        // The session lives only in this block, so whatever its destruction does is in the journal
        // and the busy list before they are checked below.
        ServerSession session(ctx, caller, hooks);
        QString got;
        try {
            // connect returns true when connected and false when it gave up, and may throw
            // instead.
            got = session.connect() ? QStringLiteral("connected") : QStringLiteral("gave up");
        } catch (const RuntimeError &e) {
            // Any raised error has to be the cannot-create error from the factory.
            QCOMPARE(e.number(), int(RuntimeError::CannotCreateObject));
            got = QStringLiteral("raised");
        }
        QCOMPARE(got, outcome);
        QCOMPARE(session.connected(), outcome == QLatin1String("connected"));
        QCOMPARE(shown, statuses);
        // The clock totals the waits in milliseconds.
        QCOMPARE(clock.waited(), qint64(waits) * ServerSession::WaitMs);
        session.release();
        session.release(); // a second release gives nothing back twice
    }
    // Exactly one hourglass, then one normal, for every row, including one that raised.
    QCOMPARE(busy, (QStringList{QStringLiteral("hourglass"), QStringLiteral("normal")}));

    QStringList expectedCalls;
    // A connected session sets an empty computer name and the user name; on release it destroys
    // the data object before giving back project 4 and class 9.
    if (outcome == QLatin1String("connected"))
        expectedCalls << QStringLiteral("ComputerName=") << QStringLiteral("UserName=ab12")
                      << QStringLiteral("data released") << QStringLiteral("ReturnProjInstance 4 9");
    else if (projectFailures > 10)
        expectedCalls << QStringLiteral("ReturnProjInstance -1 -1");
    else if (classFailures > 10)
        expectedCalls << QStringLiteral("ReturnProjInstance 4 -1");
    // The pool is released only if one was created and the error was not raised; 99 pool failures
    // mean no pool was ever made.
    if (outcome != QLatin1String("raised") && poolFailures < 11)
        expectedCalls << QStringLiteral("pool released");
    QCOMPARE(journal.calls, expectedCalls);
}

// Runs the session over the registered server components: first on SQLite, then on a private
// PostgreSQL server that is stopped partway.
void TestServerAccess::realPool_keepsConnectionsAndGivesUpOnStoppedServer()
{
    ScriptedDialogs dialogs;
    FixedClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));

    // A reachable database: the first attempt gives a data object that answers.
    test::TestCentralDatabase sqlite(QStringLiteral("sqlite"));
    // An invalid test database reports why through error().
    QVERIFY2(sqlite.isValid(), qPrintable(sqlite.error()));
    {
        AppState state;
        state.serverDb = sqlite.address();
        registerServerComponents(state);
        Context ctx{state, dialogs, clock};
        // Empty hooks: the session runs with no status or busy callbacks.
        ServerSession session(ctx, server_caller::Retrieval, {});
        QVERIFY(session.connect());
        QString error;
        const ResultArray r = session.data().MyResultSet(QStringLiteral("select count(*) from CU030"), 3, 1, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(r.rowUpperBound(), 1);
        // The freshly made table is empty, so the count's one cell reads "0".
        QCOMPARE(r.text(0, 0), QStringLiteral("0"));
    }
    // No wait means the first attempt succeeded.
    QCOMPARE(clock.waited(), 0);

    // A session's connection is kept for the next one; once the PostgreSQL
    // server has stopped, the kept connection is not handed out again: every
    // class instance stays at -1, so all 11 attempts happen and the session
    // gives up.
    test::PrivateServer server;
    QVERIFY(server.start());
    AppState state;
    state.serverDb = server.address;
    registerServerComponents(state);
    Context ctx{state, dialogs, clock};
    QString firstConnection;
    // Two sessions one after the other on the same state; each is destroyed at the end of its
    // pass.
    for (int i = 0; i < 2; ++i) {
        ServerSession session(ctx, server_caller::Search, {});
        QVERIFY(session.connect());
        // The cast relies on the registered server components making a SQL data object.
        const QString connection = static_cast<SqlDataObject &>(session.data()).connectionName();
        if (i == 1)
            QCOMPARE(connection, firstConnection);
        firstConnection = connection;
    }
    // Both sessions connected on the first try.
    QCOMPARE(clock.waited(), 0);
    server.stop();
    QStringList shown;
    // Only the status hook is set; busy is left empty.
    ServerSession session(ctx, server_caller::Search, {[&](const QString &t) { shown << t; }, {}});
    QVERIFY(!session.connect());
    // Eleven waits, the same retry count as the scripted rows, now on a real server.
    QCOMPARE(clock.waited(), qint64(11) * ServerSession::WaitMs);
    // The last status matches the last line of the row where the object never comes.
    QCOMPARE(shown.last(), retry("Requesting Object From Zembra. Please Wait For Retry", 12));
}

// A regional office's address names a primary and its standby: while the
// primary is lost and the standby not yet promoted the session gives up after
// its retries; once it is promoted, the next session works on it, with the
// same program and settings.
void TestServerAccess::realPool_findsThePromotedStandby()
{
    ScriptedDialogs dialogs;
    FixedClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    // A primary and its standby, reached through one address.
    test::ReplicatedServers pg;
    QVERIFY(pg.start());
    {
        QString error;
        // The schema and one charter row are set up over a separately named connection, closed
        // after the block so no handle to it is left.
        QSqlDatabase db = openCentralDatabase(pg.address, QStringLiteral("promoted-setup"), error);
        QVERIFY2(db.isValid() && createCentralSchema(db, error), qPrintable(error));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("insert into CU030 values (12345, 'Riverside Federal Credit Union', '1', "
                                      "'S1', 4, 'VA', 'Active', 7)")));
    }
    closeCentralDatabase(QStringLiteral("promoted-setup"));
    AppState state;
    state.serverDb = pg.address;
    registerServerComponents(state);
    Context ctx{state, dialogs, clock};
    // Returns the count, or the error text, so a failed query shows in the comparison.
    const auto charters = [&](ServerSession &session) {
        QString error;
        const ResultArray r = session.data().MyResultSet(QStringLiteral("select count(*) from CU030"), 3, 1, error);
        return error.isEmpty() ? r.text(0, 0) : error;
    };
    {
        ServerSession session(ctx, server_caller::Search, {});
        QVERIFY(session.connect());
        // One charter row, read through the primary.
        QCOMPARE(charters(session), QStringLiteral("1"));
    }
    QVERIFY(pg.killPrimary());
    {
        ServerSession session(ctx, server_caller::Search, {});
        // No standby has taken over yet, so the retries run out.
        QVERIFY(!session.connect());
    }
    QVERIFY(pg.promote());
    // A new session with the same context and settings reaches the promoted standby, which holds
    // the row written before.
    ServerSession session(ctx, server_caller::Search, {});
    QVERIFY(session.connect());
    QCOMPARE(charters(session), QStringLiteral("1"));
}

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(TestServerAccess)
#include "test_server_access.moc"
