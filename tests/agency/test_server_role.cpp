// The PostgreSQL login an upload server connects as: made by server-login,
// able to file for every credit union past the staff's row-level security,
// and able to do nothing else; a state-level staff role stays bound.

#include "agency/agency_tool.h"
#include "agency/filing_log.h"
#include "agency/filing_workers.h"
#include "agency/pin_command.h"
#include "agency/sql_filing_store.h"
#include "agency/upload_server.h"
#include "central/central_database.h"
#include "central/report_store.h"
#include "central/staff.h"
#include "platform/clock.h"
#include "report/report_file.h"
#include "submission/server_upload.h"
#include "support/central_db_support.h"
#include "support/retrieval_support.h"
#include "validation/clean_report.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QtTest>

using namespace qvx;

namespace {

// The right PIN that setCharterPin gives charter 12345; "1234" serves as the wrong one.
const QString Pin = QStringLiteral("4711");
// A login that server-login accepts. The group role qvx_upload_server itself is refused as a name,
// so the tests join this separate login to it.
const QString ServerLogin = QStringLiteral("qvx_test_upload_server");

// Holds one in-process command run. Status stays -1 until the command returns, and both streams
// are captured so their text can be compared.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// Runs the server-login command in-process, with strings as its output streams, so a test can
// check both the exit status and the first words of the message.
Run runServerLogin(const QStringList &args)
{
    Run r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.status = serverLoginCommand(args, out, err);
    return r;
}

// A connection to the test database as another login; closed with it.
class LoginConnection
{
public:
    // The connection name "as-" plus the login keeps each login's connection apart from the
    // owner's. The login goes on as "&user=", so the address must already carry a query string.
    LoginConnection(const QString &address, const QString &login) : m_name(QStringLiteral("as-") + login)
    {
        m_db = openCentralDatabase(address + QStringLiteral("&user=") + login, m_name, m_error);
    }
    // m_db is emptied first so that no handle from this object still refers to the named
    // connection when closeCentralDatabase closes it.
    ~LoginConnection()
    {
        m_db = QSqlDatabase();
        closeCentralDatabase(m_name);
    }
    QSqlDatabase &db() { return m_db; }
    const QString &name() const { return m_name; }
    QString error() const { return m_error; }
    // "" when the statement ran, else the database's refusal.
    QString exec(const QString &sql)
    {
        // Callers test the returned text for "permission denied", so a statement that fails for
        // any other reason, such as a typo, makes the test fail rather than pass.
        QSqlQuery q(m_db);
        return q.exec(sql) ? QString() : q.lastError().text();
    }

private:
    QString m_name;
    QString m_error;
    QSqlDatabase m_db;
};

// The input stream is an empty string, so any prompt that reads input meets end of input at once
// instead of waiting on a terminal.
Run runPin(const QStringList &args)
{
    Run r;
    QString none;
    QTextStream in(&none);
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.status = pinCommand(args, in, out, err);
    return r;
}

// Reads the first column of the first row. It gives -1 when the query fails or returns no row, so
// a count compared against it fails visibly instead of reading as zero.
int scalar(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

// Each slot gets a fresh PostgreSQL central database from init, and cleanup drops it again, so no
// role grant, staff row or lock carries over between tests or data rows.
class TestServerRole : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_central.reset(); }
    void serverLogin_data();
    void serverLogin();
    void serverFilesAgencyWide_stateRoleStaysInItsState();
    void pinStatusAndUnlock_accessLevelAOnly();
    void noStaffLoginHoldsUpFilings_data();
    void noStaffLoginHoldsUpFilings();

private:
    // The owner's test database. Its db() is the connection that created the schema, and the other
    // logins are measured against it.
    std::unique_ptr<test::TestCentralDatabase> m_central;
};

void TestServerRole::init()
{
    m_central = std::make_unique<test::TestCentralDatabase>(QStringLiteral("postgresql"));
    QVERIFY2(m_central->isValid(), qPrintable(m_central->error()));
    // Two credit unions for every test: 12345 in Virginia, region 1, and 60001 in Maryland, region
    // 5. Their last values, 7 and 8, match the join numbers that the report rows below use for
    // them.
    QVERIFY2(m_central->exec({QStringLiteral("insert into CU030 values (12345, 'Riverside Federal Credit Union', '1', "
                                             "'S1', 4, 'VA', 'Active', 7)"),
                              QStringLiteral("insert into CU030 values (60001, 'Bayside CU', '5', 'S2', 2, 'MD', "
                                             "'Active', 8)")}),
             qPrintable(m_central->error()));
}

void TestServerRole::serverLogin_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    // A fresh login succeeds with status 0. Bad names, including the group role and a string
    // holding SQL, give status 1. A wrong argument count gives 2, and a SQLite database is refused
    // with 1.
    QTest::newRow("made") << QStringList{ServerLogin} << 0
                          << "The login qvx_test_upload_server may now connect as the upload server";
    QTest::newRow("the group role itself") << QStringList{"qvx_upload_server"} << 1 << "A login is 1 to 63";
    QTest::newRow("a name that is no login") << QStringList{"x; drop table staff"} << 1 << "A login is 1 to 63";
    QTest::newRow("no login") << QStringList{} << 2 << "usage:";
    QTest::newRow("two logins") << QStringList{"a", "b"} << 2 << "usage:";
    // "SQLITE" is a placeholder that serverLogin swaps for the SQLite database's address before
    // running.
    QTest::newRow("sqlite") << QStringList{"someone", "--db", "SQLITE"} << 1 << "Only a PostgreSQL central database";
}

void TestServerRole::serverLogin()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);

    // A SQLite database is built for every row but only used where the arguments carry the
    // placeholder. Every other row gets --db pointing at PostgreSQL.
    test::TestCentralDatabase sqlite(QStringLiteral("sqlite"));
    QVERIFY2(sqlite.isValid(), qPrintable(sqlite.error()));
    if (const qsizetype at = args.indexOf(QStringLiteral("SQLITE")); at >= 0)
        args[at] = sqlite.address();
    else
        args << QStringLiteral("--db") << m_central->address();
    const Run r = runServerLogin(args);
    QCOMPARE(r.status, status);
    // Success text is expected on the output stream and refusals on the error stream. The failure
    // message shows both streams.
    QVERIFY2((status == 0 ? r.out : r.err).startsWith(message), qPrintable(QString(r.out + r.err)));
    // Whatever the outcome, the staff table stays empty: the server login is never given a staff
    // row.
    QSqlQuery q(m_central->db());
    QVERIFY(q.exec(QStringLiteral("select count(*) from staff")) && q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    if (status == 0) {
        // Again changes nothing; the login is a member of the server's role.
        QCOMPARE(runServerLogin(args).status, 0);
        // pg_has_role with 'member' checks that the login belongs to the group role, directly or
        // through another role.
        QVERIFY(q.exec(QStringLiteral("select pg_has_role('") + ServerLogin +
                       QStringLiteral("', 'qvx_upload_server', 'member')")) &&
                q.next());
        QVERIFY(q.value(0).toBool());
    }
}

// The server connected as its login stores a filing of a Virginia credit union,
// records and clears wrong PINs, and records and prunes filing attempts
// through the owner's functions only: it can neither read, change nor delete
// a row of the filing log itself, nor prune a row younger than the owner's
// floor (not even with the rights an older schema gave it). It cannot issue
// PINs, change charters or give itself a staff row. A Maryland staff role
// still cannot overwrite the Virginia report.
void TestServerRole::serverFilesAgencyWide_stateRoleStaysInItsState()
{
    // owner is the schema owner's connection. The server and staff logins are each checked against
    // what it can do.
    QSqlDatabase owner = m_central->db();
    QString error;
    QVERIFY2(setCharterPin(owner, 12345, Pin, error), qPrintable(error));
    // What an older schema let the server do with the filing log; the schema
    // routine takes it back.
    QVERIFY2(m_central->exec({QStringLiteral("grant insert, delete, select (attempted_at) on qvx_filing_log to "
                                             "qvx_upload_server"),
                              QStringLiteral("grant usage on sequence qvx_filing_log_attempt_id_seq to "
                                             "qvx_upload_server"),
                              QStringLiteral("create policy qvx_upload_server on qvx_filing_log to qvx_upload_server "
                                             "using (true) with check (true)")}),
             qPrintable(m_central->error()));
    // createCentralSchema runs here over an existing database. The refusals further down show that
    // this run withdrew the older grants and policy.
    QVERIFY2(createCentralSchema(owner, error), qPrintable(error));
    // The server login is made only after the schema has run again, and it must succeed.
    QCOMPARE(runServerLogin({ServerLogin, QStringLiteral("--db"), m_central->address()}).status, 0);
    // A Maryland staff member, employee MD07 in region 5, with S levels. Its login later tries to
    // overwrite Virginia's report.
    const StaffMember examiner{QStringLiteral("qvx_test_md_examiner"),
                               QStringLiteral("MD07"),
                               QStringLiteral("5"),
                               QStringLiteral("S"),
                               QStringLiteral("S"),
                               QStringLiteral("S"),
                               QStringLiteral("N")};
    QVERIFY2(addStaffMember(owner, examiner, error), qPrintable(error));

    {
        // The test's own connection as the server login, used to try the forbidden statements. The
        // HTTP handlers open their own connections through the address given below.
        LoginConnection server(m_central->address(), ServerLogin);
        QVERIFY2(server.db().isOpen(), qPrintable(server.error()));
        // The fixed clock makes the recorded match time exactly checkDay, and it puts the two
        // filings' log rows in 2006, well past the prune floor.
        FixedClock clock(test::checkDay());
        UploadServer http(sqlFilingHandlers(m_central->address() + QStringLiteral("&user=") + ServerLogin, clock),
                          nullptr);
        // Port 0 lets the system pick a free port. listenOn returns 0 and fills error when it
        // cannot listen.
        const quint16 port = http.listenOn(QHostAddress::LocalHost, 0, nullptr, error);
        QVERIFY2(port != 0, qPrintable(error));
        QNetworkAccessManager manager;
        // Posts the clean report with the given PIN to the filing path. It blocks in a local event
        // loop until the reply finishes and returns the body.
        const auto file = [&](const QString &pin) {
            QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(DefaultFilingPath)));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml"));
            QNetworkReply *reply = manager.post(request, reportDocument(test::cleanReport(), pin));
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            const QByteArray body = reply->readAll();
            delete reply;
            return body;
        };
        // The wrong PIN goes first and the right one second. This gives exactly one wrong_pin row
        // and one PIN failure, which the counts below rely on.
        QCOMPARE(file(QStringLiteral("1234")), QByteArray("Invalid PIN for charter 12345."));
        QCOMPARE(file(Pin), QByteArray("Transmission Successful!"));

        // Nothing beyond filing: no PINs, charters or staff rows, no objects
        // of its own, no other role, no lock that would hold up staff.
        QSqlQuery who(owner);
        // Reads the owner's role name so the server can try "set role" to it in the list below.
        QVERIFY(who.exec(QStringLiteral("select current_user")) && who.next());
        const QString ownerRole = who.value(0).toString();
        who.finish();
        for (const QString &sql :
             {QStringLiteral("insert into staff (login, employee_number, qvx, qvxadd) values ('x', 'x', 'A', 'A')"),
              QStringLiteral("update cu_pin set pin_hash = 'x'"), QStringLiteral("update cu_pin set CU_Number = 60001"),
              QStringLiteral("update cu_pin set unlocked_at = 0, issued_at = 0"),
              QStringLiteral("insert into cu_pin_address_unlock values ('192.0.2.7', 0)"),
              QStringLiteral("select public.qvx_pin_unlock(12345, 0)"),
              QStringLiteral("select * from public.qvx_pin_failures(12345)"),
              QStringLiteral("insert into cu_pin values (60001, 'x')"),
              QStringLiteral("update CU030 set state = 'MD' where CU_Number = 12345"),
              QStringLiteral("select 1 from CU030 where CU_Number = 12345 for update"),
              QStringLiteral("do $$ begin lock table public.cu_pin in exclusive mode; end $$"),
              QStringLiteral("create temp table staff (login text)"),
              QStringLiteral("create table public.staff2 (login text)"),
              QString(QStringLiteral("set role ") + ownerRole)}) {
            // Every statement must fail with "permission denied". A statement that succeeded, or
            // failed for another reason, fails the check and names the statement.
            const QString refused = server.exec(sql);
            QVERIFY2(refused.contains(QStringLiteral("permission denied")),
                     qPrintable(sql + QStringLiteral(": ") + refused));
        }
        // Its two filings are on record (logged on the clock of 2006).
        QCOMPARE(scalar(owner, QStringLiteral("select count(*) from qvx_filing_log")), 2);
        QVERIFY(scalar(owner, QStringLiteral("select count(*) from qvx_filing_log where outcome = 'wrong_pin'")) == 1);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The owner adds two rows to the log. Body size 1 is a minute old; body size 2 is one day
        // past the default floor. The body sizes tell the rows apart afterwards.
        QVERIFY2(m_central->exec({QStringLiteral("insert into qvx_filing_log (attempted_at, outcome, client_address, "
                                                 "body_size) values ('") +
                                  isoUtc(now.addSecs(-60)) + QStringLiteral("', 'bad_request', '192.0.2.1', 1), ('") +
                                  isoUtc(now.addDays(-DefaultFilingLogFloorDays - 1)) +
                                  QStringLiteral("', 'bad_request', '192.0.2.1', 2)")}),
                 qPrintable(m_central->error()));
        // Changing schema objects is refused as "must be owner" rather than "permission denied",
        // so either text counts as a refusal here.
        for (const QString &sql :
             {QStringLiteral("delete from qvx_filing_log"),
              QStringLiteral("delete from public.qvx_filing_log where body_size = 1"),
              QStringLiteral("truncate qvx_filing_log"),
              QStringLiteral("update qvx_filing_log set attempted_at = '2000-01-01T00:00:00Z'"),
              QStringLiteral("insert into qvx_filing_log (attempted_at, outcome, client_address, "
                             "body_size) values ('2000-01-01T00:00:00Z', 'accepted', 'x', 0)"),
              QStringLiteral("select reason from qvx_filing_log"),
              QStringLiteral("update qvx_settings set keep_log_days = 1"),
              QStringLiteral("alter table qvx_filing_log disable row level security"),
              QStringLiteral("drop function public.qvx_prune_filing_log(integer)"),
              // The versions it stored it can only add to.
              QStringLiteral("update qvx_report_version set sha256 = 'beef'"),
              QStringLiteral("delete from qvx_report_version"), QStringLiteral("truncate qvx_report_version"),
              QStringLiteral("drop trigger qvx_number_version on qvx_report_version")}) {
            const QString refused = server.exec(sql);
            QVERIFY2(refused.contains(QStringLiteral("permission denied")) ||
                         refused.contains(QStringLiteral("must be owner")),
                     qPrintable(sql + QStringLiteral(": ") + refused));
        }
        // The server must not be able to lower the log's floor.
        QVERIFY(!setFilingLogFloor(server.db(), 1, error));
        // The owner's function prunes what is older than the floor, however
        // few days the server asks to keep; the recent row stays.
        int kept = 0;
        // Asking to keep 0 days still keeps the floor. The log holds 4 rows: the two 2006 filings,
        // the row past the floor and the one-minute-old row. Pruning removes 3 and leaves 1.
        QCOMPARE(pruneFilingLog(server.db(), 0, error, &kept), 3);
        QCOMPARE(kept, DefaultFilingLogFloorDays);
        // The one remaining row is the one a minute old.
        QCOMPARE(scalar(owner, QStringLiteral("select body_size from qvx_filing_log")), 1);
        QCOMPARE(scalar(owner, QStringLiteral("select count(*) from qvx_filing_log")), 1);
    }
    // The wrong PIN stays on record; the right one's time is recorded.
    QSqlQuery q(owner);
    // The closing brace above destroyed the server connection and the HTTP server before the owner
    // reads the results.
    QVERIFY(q.exec(QStringLiteral("select count(*) from cu_pin_failure")) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QVERIFY(q.exec(QStringLiteral("select matched_at from cu_pin where cu_number = 12345")) && q.next());
    // matched_at is stored in milliseconds since the epoch, taken from the fixed clock rather than
    // the current time.
    QCOMPARE(q.value(0).toLongLong(), test::checkDay().toMSecsSinceEpoch());
    QVERIFY(q.exec(QStringLiteral("select uploaded_by from QVXReport where join_number = 7")) && q.next());
    // "Courio" is the uploader the server's handlers record for join 7.
    QCOMPARE(q.value(0).toString(), QStringLiteral("Courio"));
    q.finish();

    {
        LoginConnection md(m_central->address(), examiner.login);
        QVERIFY2(md.db().isOpen(), qPrintable(md.error()));
        Report changed = test::cleanReport();
        changed.setHeader(slot::comments, QStringLiteral("Changed in Maryland"));
        const ReportArrays a = ReportArrays::from(changed);
        // StoreReport returns an empty string on success, and otherwise a text beginning with
        // NotStored.
        const QString refused = StoreReport(
            md.db(), {a.header, a.officials, a.branches, QString(), examiner.employeeNumber, QDateTime(), true});
        QVERIFY2(refused.startsWith(store_text::NotStored), qPrintable(refused));
        // Its own state's credit union it may still write.
        Report bayside = test::cleanReport();
        bayside.setHeader(slot::cu_number, QStringLiteral("60001"));
        const ReportArrays b = ReportArrays::from(bayside);
        QCOMPARE(StoreReport(md.db(), {b.header, b.officials, b.branches, QString(), examiner.employeeNumber,
                                       QDateTime(), true}),
                 QString());
    }
    // Reading 12345's 2005 report back gives the clean report unchanged, so Maryland's "Changed in
    // Maryland" comment was never written.
    const test::RetrievedReport filed =
        test::retrieveReport(m_central->address(), QStringLiteral("12345"), QStringLiteral("2005"));
    QCOMPARE(filed.outcome, RetrievalOutcome::Loaded);
    QCOMPARE(filed.report, test::cleanReport());
}

// The lock-out procedure on PostgreSQL as staff run it from their own logins:
// access level A sees and lifts lock-outs through the owner's functions (and
// touches the PIN tables no other way); any other level is refused with a
// clear message and changes nothing; the right follows the staff row. The
// functions read the real tables, whatever a session's temporary ones say.
void TestServerRole::pinStatusAndUnlock_accessLevelAOnly()
{
    QSqlDatabase owner = m_central->db();
    QString error;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The PIN was issued a day before now, so the failures inserted below come after it.
    QVERIFY2(setCharterPin(owner, 12345, Pin, error, now.addDays(-1)), qPrintable(error));
    QSqlQuery q(owner);
    for (int i = 0; i < 5; ++i) {
        QVERIFY(q.prepare(QStringLiteral("insert into cu_pin_failure (cu_number, failed_at, client, network) "
                                         "values (12345, ?, '192.0.2.7', '192.0.2.7')")));
        q.addBindValue(now.addSecs(-60 - i).toMSecsSinceEpoch());
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    q.finish();
    // Builds a Virginia staff member, VA01 in region 1, with the given level in all three level
    // fields.
    const auto member = [](const char *login, const char *level) {
        const QString l = QLatin1String(level);
        return StaffMember{QLatin1String(login), QStringLiteral("VA01"), QStringLiteral("1"), l, l, l,
                           QStringLiteral("N")};
    };
    const StaffMember admin = member("qvx_test_pin_admin", "A");
    const StaffMember regional = member("qvx_test_pin_regional", "R");
    const StaffMember none = member("qvx_test_pin_none", "N");
    for (const StaffMember &m : {admin, regional, none})
        QVERIFY2(addStaffMember(owner, m, error), qPrintable(error));
    // Runs the pin command with --db set to the member's own login, so the database decides what
    // that login may do.
    const auto as = [&](const StaffMember &m, QStringList args) {
        return runPin(args << QStringLiteral("--db") << m_central->address() + QStringLiteral("&user=") + m.login);
    };
    const QStringList status{QStringLiteral("status"), QStringLiteral("12345"), QStringLiteral("--address-wrong-pins"),
                             QStringLiteral("5")};
    const QStringList unlock{QStringLiteral("unlock"), QStringLiteral("12345")};
    const QStringList unlockAddress{QStringLiteral("unlock"), QStringLiteral("--address"), QStringLiteral("192.0.2.7")};

    // Every refusal must return status 2 with exactly the shared denial message, for each of the
    // three commands and both refused levels.
    for (const StaffMember &refused : {regional, none}) {
        for (const QStringList &args : {status, unlock, unlockAddress}) {
            const Run r = as(refused, args);
            QCOMPARE(r.status, 2);
            QCOMPARE(r.err, PinPermissionDenied + QLatin1Char('\n'));
        }
    }
    // Nothing was unlocked by the refused runs.
    QCOMPARE(scalar(owner, QStringLiteral("select count(*) from cu_pin where unlocked_at is not null")), 0);
    QCOMPARE(scalar(owner, QStringLiteral("select count(*) from cu_pin_address_unlock")), 0);

    const Run before = as(admin, status);
    QCOMPARE(before.status, 0);
    QVERIFY2(before.out.contains(QStringLiteral("\n  192.0.2.7: locked out of this charter until ")) &&
                 before.out.contains(QStringLiteral("; locked out of every charter until ")),
             qPrintable(before.out + before.err));
    // The address is unlocked before the charter. Both must succeed.
    QCOMPARE(as(admin, unlockAddress).status, 0);
    const Run unlocked = as(admin, unlock);
    QCOMPARE(unlocked.status, 0);
    QCOMPARE(unlocked.out,
             QStringLiteral("Unlocked charter 12345: its 5 wrong PINs on record no longer count toward a lock-out.\n"));
    const Run after = as(admin, status);
    QVERIFY2(after.out.contains(QStringLiteral("\n  192.0.2.7: not locked out of this charter; 0 of 5 wrong PINs")),
             qPrintable(after.out + after.err));
    // Unlocking keeps all five failure rows; they only stop counting toward a lock-out.
    QCOMPARE(scalar(owner, QStringLiteral("select count(*) from cu_pin_failure")), 5);

    {
        // Nothing but the functions: no row of the PIN tables, no hash.
        LoginConnection direct(m_central->address(), admin.login);
        // Even level A, connected directly, is refused every read and write of the PIN tables.
        QVERIFY2(direct.db().isOpen(), qPrintable(direct.error()));
        for (const QString &sql :
             {QStringLiteral("select count(*) from cu_pin_failure"), QStringLiteral("select pin_hash from cu_pin"),
              QStringLiteral("delete from cu_pin_failure"), QStringLiteral("update cu_pin set unlocked_at = 0")})
            QVERIFY2(direct.exec(sql).contains(QStringLiteral("permission denied")), qPrintable(sql));
    }

    // The right follows the staff row, both ways.
    StaffMember demoted = admin;
    // addStaffMember is applied again to logins that already exist. The two checks below expect
    // the new access level to take effect.
    demoted.access = QStringLiteral("N");
    StaffMember promoted = regional;
    promoted.access = QStringLiteral("A");
    QVERIFY2(addStaffMember(owner, demoted, error), qPrintable(error));
    QVERIFY2(addStaffMember(owner, promoted, error), qPrintable(error));
    QCOMPARE(as(demoted, status).err, PinPermissionDenied + QLatin1Char('\n'));
    QCOMPARE(as(promoted, status).status, 0);

    // A temporary table of the owner's session does not stand in for the
    // real one inside a function.
    QVERIFY(q.exec(QStringLiteral("create temp table cu_pin_failure (cu_number integer, failed_at bigint, client "
                                  "text, network text)")));
    QVERIFY(q.exec(QStringLiteral("insert into pg_temp.cu_pin_failure values (12345, 1, 'x', 'x')")));
    QCOMPARE(scalar(owner, QStringLiteral("select count(*) from public.qvx_pin_failures(12345)")), 5);
    QVERIFY(q.exec(QStringLiteral("drop table pg_temp.cu_pin_failure")));
}

// Staff logins try to hold up the filings of Virginia's 12345 with every lock
// their rights allow, each in a transaction left open; the upload server's
// login then stores 12345's report, giving up after a second's wait. Only a
// writer whose scope holds 12345 can make it wait, through the store's own
// lock on the charter; nobody takes advisory locks, locks the report tables,
// or holds another scope's charter.
void TestServerRole::noStaffLoginHoldsUpFilings_data()
{
    // Each levels list holds the login, employee number, region and four comma-separated levels.
    QTest::addColumn<QStringList>("levels"); // login, employee number, region, levels
    QTest::addColumn<QStringList>("hold");
    QTest::addColumn<bool>("holds");

    // A reader at headquarters with level A first and N for the rest.
    const QStringList reader{"qvx_test_reader", "HQ02", "3", "A,N,N,N"};
    const QStringList maryland{"qvx_test_md_writer", "MD07", "5", "S,S,S,N"};
    const QStringList virginia{"qvx_test_va_writer", "VA07", "3", "S,S,S,N"};
    const QStringList regionWriter{"qvx_test_r5_writer", "HQ05", "5", "A,R,N,N"};
    // Session and transaction advisory locks, including the key pair this row calls the store's
    // key, and a thousand single-key locks. None may delay the server's store.
    QTest::newRow("reader: advisory locks, the store's key and a thousand more")
        << reader
        << QStringList{"select pg_advisory_lock(1364613202, 12345)", "select pg_advisory_xact_lock(1364613202, 12345)",
                       "select count(pg_advisory_lock(k)) from generate_series(1, 1000) k",
                       "select pg_try_advisory_lock_shared(1364613202, 12345)"}
        << false;
    // Every lock available to plain reading must leave the store free to proceed.
    QTest::newRow("reader: every lock reading allows")
        << reader
        << QStringList{"lock table qvxreport, officials, branches, cu030 in access share mode",
                       "select count(*) from qvxreport", "lock table qvxreport in share mode",
                       "select * from cu030 where cu_number = 12345 for key share"}
        << false;
    QTest::newRow("Maryland writer: the report tables")
        << maryland
        << QStringList{"lock table qvxreport in exclusive mode", "lock table branches in share row exclusive mode",
                       "lock table officials in access exclusive mode", "lock table qvxreport in row exclusive mode",
                       "truncate qvxreport"}
        << false;
    // Maryland tries Virginia's report rows and the charter functions for 12345. Each attempt must
    // be refused or have no hold on the server.
    QTest::newRow("Maryland writer: Virginia's rows and charter")
        << maryland
        << QStringList{"select * from qvxreport where join_number = 7 for update",
                       "select public.qvx_store_lock(12345)", "select public.qvx_clear_report(7, '12/31/2005')",
                       "select public.qvx_lock_charter(12345)",
                       "insert into qvxreport (join_number, cu_number, report_date) values (7, '12345', '12/31/2005')"}
        << false;
    // A region 5 writer may lock its own charter 60001. That must not hold up 12345, and its
    // attempt on 12345 must not succeed.
    QTest::newRow("region writer: its own charter, not Virginia's")
        << regionWriter
        << QStringList{"select public.qvx_store_lock(60001)", "select public.qvx_store_lock(12345)",
                       "insert into qvxreport (join_number, cu_number, report_date) values (8, '60001', '12/31/2005')"}
        << false;
    // The only row that should delay the server: a Virginia writer holding the store lock on its
    // own charter 12345.
    QTest::newRow("Virginia writer: its own charter")
        << virginia << QStringList{"select public.qvx_store_lock(12345)"} << true;
}

void TestServerRole::noStaffLoginHoldsUpFilings()
{
    QFETCH(QStringList, levels);
    QFETCH(QStringList, hold);
    QFETCH(bool, holds);
    QSqlDatabase owner = m_central->db();
    QString error;
    // Splits the four levels apart. A row with fewer than four would make l.at out of range.
    const QStringList l = levels.at(3).split(QLatin1Char(','));
    const StaffMember member{levels.at(0), levels.at(1), levels.at(2), l.at(0), l.at(1), l.at(2), l.at(3)};
    QVERIFY2(addStaffMember(owner, member, error), qPrintable(error));
    QCOMPARE(runServerLogin({ServerLogin, QStringLiteral("--db"), m_central->address()}).status, 0);
    const ReportArrays filing = ReportArrays::from(test::cleanReport());
    // The owner stores 12345's report first, so that rows for join 7 exist for the staff login to
    // try to lock.
    QCOMPARE(StoreReport(owner, {filing.header, filing.officials, filing.branches, QString(), CourioUploader,
                                 QDateTime::currentDateTimeUtc(), true}),
             QString());

    LoginConnection staff(m_central->address(), member.login);
    QVERIFY2(staff.db().isOpen(), qPrintable(staff.error()));
    // One open transaction holds all the attempted locks until the final rollback.
    QCOMPARE(staff.exec(QStringLiteral("begin")), QString());
    // Each attempt on its own, so that a refused one leaves the others' locks.
    for (const QString &sql : hold) {
        // The savepoint lets a refused statement be rolled back alone. Without it, the first error
        // would abort the whole transaction and release every earlier lock.
        staff.exec(QStringLiteral("savepoint attempt"));
        if (!staff.exec(sql).isEmpty())
            staff.exec(QStringLiteral("rollback to savepoint attempt"));
    }

    LoginConnection server(m_central->address(), ServerLogin);
    QVERIFY2(server.db().isOpen(), qPrintable(server.error()));
    // Sets a wait of 1000 ms: any lock the server cannot get within a second fails instead of
    // blocking the test.
    QCOMPARE(server.exec(QStringLiteral("set lock_timeout = 1000")), QString());
    const QString stored = StoreReport(server.db(), {filing.header, filing.officials, filing.branches, QString(),
                                                     CourioUploader, QDateTime::currentDateTimeUtc(), true});
    // When a lock holds it, the store must give up with NotStored followed by StoreDidNotAnswer.
    // Otherwise it stores normally.
    QCOMPARE(stored, holds ? store_text::NotStored + StoreDidNotAnswer : QString());
    // The rollback releases the transaction's locks. Session-level advisory locks last until the
    // staff connection closes at the end of this scope.
    staff.exec(QStringLiteral("rollback"));
}

// A GUI-less Qt application still runs the event loop that the network requests above need.
QTEST_GUILESS_MAIN(TestServerRole)
#include "test_server_role.moc"
