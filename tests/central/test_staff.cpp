// The staff list that holds the permission levels, and the scopes that
// PostgreSQL itself enforces on a staff role that goes around the program.

#include "agency/staff_command.h"
#include "app/startup.h"
#include "central/central_database.h"
#include "central/report_store.h"
#include "central/report_versions.h"
#include "central/staff.h"
#include "core/app_state.h"
#include "platform/runtime_error.h"
#include "platform/scripted_dialogs.h"
#include "report/report.h"
#include "submission/server_upload.h"
#include "support/central_db_support.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace qvx;

// Lets StaffMember be a data column and a QFETCH value.
Q_DECLARE_METATYPE(qvx::StaffMember)

namespace {

// 12345 (join 7) in region 3, Virginia; 60001 (join 8) in region 5, Maryland;
// 70001 (join 9) imported with neither region nor state.
const QStringList Agency{
    QStringLiteral("insert into CU030 values (12345, 'Riverside FCU', '3', 'S1', 4, 'VA', 'Active', 7)"),
    QStringLiteral("insert into CU030 values (60001, 'Bayside CU', '5', 'S2', 2, 'MD', 'Active', 8)"),
    QStringLiteral("insert into CU030 values (70001, 'Blank CU', '', 'S3', 1, '', 'Active', 9)"),
};

// Builds a member from comma-separated levels in the order access, add, update, delete; a missing
// level comes back empty from value(), so "A,A,A" leaves the delete level empty.
StaffMember member(const QString &login, const QString &number, const QString &region, const QString &levels)
{
    const QStringList l = levels.split(QLatin1Char(','));
    return {login, number, region, l.value(0), l.value(1), l.value(2), l.value(3)};
}

StoredReport reportOf(const QString &charter)
{
    // Three officials and two branches, the counts the checks below expect of every report.
    Report r = test::fullReport(3, 2);
    r.setHeader(slot::cu_number, charter);
    r.setHeader(slot::Report_Date, QStringLiteral("12/31/2005"));
    const ReportArrays a = ReportArrays::from(r);
    // Stored with uploader "E1", the value the owner's report still shows after the refused
    // changes in the scope test.
    return {a.header, a.officials, a.branches, QString(), QStringLiteral("E1"), QDateTime(), true};
}

// A staff row as an older version, or an insert by hand, could leave it:
// past the checks of staff add. The schema routine then grants its login
// what the row says, as it does for every row.
QString addByHand(test::TestCentralDatabase &central, const StaffMember &m)
{
    QSqlDatabase owner = central.db();
    QSqlQuery q(owner);
    // The role is made first so the schema routine has a login to grant to; the statement's result
    // is not checked.
    q.exec(QStringLiteral("create role ") + m.login + QStringLiteral(" login"));
    if (!q.prepare(QStringLiteral("insert into staff (login, employee_number, employee_region, qvx, qvxadd, qvxupdate, "
                                  "qvxdelete) values (?, ?, ?, ?, ?, ?, ?)")))
        return q.lastError().text();
    for (const QString &value : {m.login, m.employeeNumber, m.employeeRegion, m.access, m.add, m.update, m.remove})
        q.addBindValue(value.isNull() ? QStringLiteral("") : value);
    if (!q.exec())
        return q.lastError().text();
    // Frees the insert's statement before the schema routine runs on the same connection.
    q.finish();
    QString error;
    // An empty error text means the schema routine and its grants ran.
    createCentralSchema(owner, error);
    return error;
}

// A connection to the test database as another role.
class RoleConnection
{
public:
    // Each connection is named by its role and a serial that only grows, so two connections never
    // share a Qt connection name.
    RoleConnection(const QString &address, const QString &role)
        : m_name(QStringLiteral("role-") + role + QString::number(++s_serial))
    {
        QString error;
        // The role is chosen by the user setting appended to the test database's address.
        m_db = openCentralDatabase(address + QStringLiteral("&user=") + role, m_name, error);
        m_error = error;
    }
    ~RoleConnection()
    {
        // The handle is dropped before the connection is removed, so Qt sees no copy still in use.
        m_db = QSqlDatabase();
        closeCentralDatabase(m_name);
    }
    QSqlDatabase &db() { return m_db; }
    QString error() const { return m_error; }

    // Runs one statement; the empty text when it worked, else the error.
    QString exec(const QString &sql)
    {
        QSqlQuery q(m_db);
        // The driver's message is returned so the tests can search it for the expected wording of
        // a refusal.
        return q.exec(sql) ? QString() : q.lastError().text();
    }
    int count(const QString &table)
    {
        QSqlQuery q(m_db);
        return q.exec(QStringLiteral("select count(*) from ") + table) && q.next() ? q.value(0).toInt() : -1;
    }

private:
    static inline int s_serial = 0;
    QString m_name;
    QString m_error;
    QSqlDatabase m_db;
};

} // namespace

class TestStaff : public QObject
{
    Q_OBJECT

private slots:
    // One row per database engine, filling the engine column.
    void addAndList_bothEngines_data() { test::addEngineRows(); }
    void addAndList_bothEngines();
    void checkStaffMember_refuses_data();
    void checkStaffMember_refuses();
    void databasePermissions_bothEngines_data() { test::addEngineRows(); }
    void databasePermissions_bothEngines();
    void startUp_withPermissionsDb_readsTheStaffTable();
    void staffCommand();
    void postgres_removeDropsTheRoleAndKeepsItsUploads();
    void postgres_removeRefusesTheOwnerAndTheServersLogins();
    void postgres_removeKeepsARoleHeldElsewhere();
    void postgres_rolesWriteOnlyWithinTheirScope_data();
    void postgres_rolesWriteOnlyWithinTheirScope();
    void postgres_stateLevelReadsWhatItMayRetrieve_data();
    void postgres_stateLevelReadsWhatItMayRetrieve();
    void postgres_staffUploadsAreStampedByTheDatabase();
    void postgres_privilegesFollowTheStaffRow();
    void postgres_filingLogReadWithinScope_data();
    void postgres_filingLogReadWithinScope();
    void postgres_waysAroundTheScope_changeNothingElsewhere_data();
    void postgres_waysAroundTheScope_changeNothingElsewhere();
    void postgres_versionsAreInsertOnly();
};

// On each engine, adds two members, adds one again with a changed level, and checks the list and a
// refused login.
void TestStaff::addAndList_bothEngines()
{
    QFETCH(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QSqlDatabase db = central.db();
    QString error;
    // Levels S,S,S,N with region 3.
    const StaffMember clerk =
        member(QStringLiteral("va_clerk"), QStringLiteral("VA77"), QStringLiteral("3"), QStringLiteral("S,S,S,N"));
    const StaffMember chief =
        member(QStringLiteral("chief"), QStringLiteral("HQ01"), QString(), QStringLiteral("A,A,A,A"));
    QVERIFY2(addStaffMember(db, clerk, error), qPrintable(error));
    QVERIFY2(addStaffMember(db, chief, error), qPrintable(error));
    // Adding again changes the row, and on PostgreSQL finds the role there.
    StaffMember promoted = clerk;
    promoted.add = QStringLiteral("R");
    QVERIFY2(addStaffMember(db, promoted, error), qPrintable(error));
    // Exactly two rows, in this order: adding again replaced the clerk's row rather than adding
    // one.
    QCOMPARE(listStaff(db, error), (QList<StaffMember>{chief, promoted}));
    // A login with a double quote is refused and leaves the list unchanged.
    QVERIFY(
        !addStaffMember(db, member(QStringLiteral("x\"y"), QStringLiteral("1"), {}, QStringLiteral("A,A,A,A")), error));
    QCOMPARE(listStaff(db, error).size(), 2);
}

void TestStaff::checkStaffMember_refuses_data()
{
    QTest::addColumn<StaffMember>("m");
    QTest::addColumn<bool>("usable");
    // A state access level with region 3, add level A, update level G and delete level N is
    // accepted.
    QTest::newRow("usable") << member("jsmith", "VA12", "3", "S,A,G,N") << true;
    QTest::newRow("quote in login") << member("js\"; drop role x; --", "VA12", "3", "A,A,A,A") << false;
    QTest::newRow("blank in login") << member("j smith", "VA12", "3", "A,A,A,A") << false;
    QTest::newRow("empty login") << member("", "VA12", "3", "A,A,A,A") << false;
    // 64 letters, one more than PostgreSQL keeps in a name.
    QTest::newRow("64-letter login") << member(QString(64, QLatin1Char('a')), "VA12", "3", "A,A,A,A") << false;
    // The fourth level comes out empty from member(), which counts as no level.
    QTest::newRow("three levels") << member("jsmith", "VA12", "3", "A,A,A") << false;
    QTest::newRow("lower-case level") << member("jsmith", "VA12", "3", "a,A,A,A") << false;
    QTest::newRow("unknown level") << member("jsmith", "VA12", "3", "A,X,A,A") << false;
    // A number of one blank counts as no number.
    QTest::newRow("no employee number") << member("jsmith", " ", "3", "A,A,A,A") << false;
    // A blank scope would match nothing; the employee number is what the
    // database records of an upload, where Courio means a credit union's own.
    QTest::newRow("state level, lower-case number") << member("jsmith", "va12", "", "S,S,N,N") << true;
    QTest::newRow("agency-wide needs no region") << member("chief", "HQ01", "", "A,A,A,A") << true;
    // Levels G and R need a region, whichever of the four levels holds them; a region of blanks
    // counts as none.
    QTest::newRow("G without a region") << member("jsmith", "HQ12", "", "A,G,N,N") << false;
    QTest::newRow("R with a blank region") << member("jsmith", "HQ12", "  ", "R,N,N,N") << false;
    QTest::newRow("delete level G without a region") << member("jsmith", "HQ12", "", "A,A,A,G") << false;
    // Add level S is refused unless the access level is S too.
    QTest::newRow("add level S, access level A") << member("jsmith", "VA12", "3", "A,S,N,N") << false;
    // At state level the first two letters of the number must name a state, so "XX", a single
    // letter or a blank among them is refused.
    QTest::newRow("S, number starts with no state") << member("jsmith", "XX12", "3", "S,S,N,N") << false;
    QTest::newRow("S, number of one letter") << member("jsmith", "V", "3", "S,S,N,N") << false;
    QTest::newRow("S, blank in the state") << member("jsmith", "V 12", "3", "S,S,N,N") << false;
    // The reserved uploader name is refused as a number in any case and with blanks around it; a
    // longer number that starts with it is not.
    QTest::newRow("number Courio") << member("jsmith", "Courio", "3", "A,A,A,A") << false;
    QTest::newRow("number COURIO, blanks around") << member("jsmith", " COURIO ", "3", "A,A,A,A") << false;
    QTest::newRow("number Courio1") << member("jsmith", "Courio1", "3", "A,A,A,A") << true;
}

void TestStaff::checkStaffMember_refuses()
{
    QFETCH(StaffMember, m);
    QFETCH(bool, usable);
    // checkStaffMember returns an empty text for a usable member, else a reason.
    QCOMPARE(checkStaffMember(m).isEmpty(), usable);
}

void TestStaff::databasePermissions_bothEngines()
{
    QFETCH(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QSqlDatabase db = central.db();
    QString error;
    // Levels S,R,G,N for access, add, update and delete.
    QVERIFY2(addStaffMember(db,
                            member(QStringLiteral("va_clerk"), QStringLiteral("VA77"), QStringLiteral("3"),
                                   QStringLiteral("S,R,G,N")),
                            error),
             qPrintable(error));

    // SQLite knows no roles: the operating-system login names the row. On
    // PostgreSQL the connected role does, whatever the login says.
    const QString address =
        central.isPostgres() ? central.address() + QStringLiteral("&user=va_clerk") : central.address();
    // On PostgreSQL the login given is one with no row, to show that it is ignored.
    DatabasePermissions p(address, central.isPostgres() ? QStringLiteral("someone") : QStringLiteral("va_clerk"));
    QCOMPARE(p.Permission(QStringLiteral("QVX")), QStringLiteral("S"));
    QCOMPARE(p.Permission(QStringLiteral("QVXADD")), QStringLiteral("R"));
    // Level names are matched without regard to case.
    QCOMPARE(p.Permission(QStringLiteral("qvxupdate")), QStringLiteral("G"));
    QCOMPARE(p.Permission(QStringLiteral("QVXDELETE")), QStringLiteral("N"));
    QCOMPARE(p.EmployeeNumber(), QStringLiteral("VA77"));
    QCOMPARE(p.EmployeeRegion(), QStringLiteral("3"));

    // Without a row: "N" everywhere.
    DatabasePermissions stranger(central.address(), QStringLiteral("nobody"));
    QCOMPARE(stranger.Permission(QStringLiteral("QVX")), QStringLiteral("N"));

    // A database that cannot be read is a component that cannot be created.
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.sqlite"));
    // 4096 bytes of the letter x are not a SQLite file, so reading it fails.
    QVERIFY(test::writeAll(broken, QByteArray(4096, 'x')));
    try {
        DatabasePermissions none(broken, QStringLiteral("va_clerk"));
        // Reaching here means the constructor did not throw.
        QFAIL("an unreadable database gave levels");
    } catch (const RuntimeError &e) {
        QCOMPARE(e.number(), int(RuntimeError::CannotCreateObject));
    }
}

void TestStaff::postgres_rolesWriteOnlyWithinTheirScope_data()
{
    QTest::addColumn<StaffMember>("m");
    QTest::addColumn<bool>("byHand");           // a row staff add refuses
    QTest::addColumn<bool>("mayWriteVirginia"); // join 7, region 3
    QTest::addColumn<bool>("mayWriteMaryland"); // join 8, region 5
    QTest::addColumn<bool>("mayWriteBlank");    // join 9, no region, no state
    // The region says 5, but state level scopes by the number's first letters, so this clerk
    // writes Virginia only.
    QTest::newRow("state level, Virginia")
        << member("va_clerk", "va77", "5", "S,S,N,N") << false << true << false << false;
    // checkStaffMember refuses this row, so it goes in by hand, and without state access its add
    // level S reaches nothing.
    QTest::newRow("add level S, access not S: no state")
        << member("va_aide", "VA78", "3", "A,S,N,N") << true << false << false << false;
    // Region level R with region 5 writes Maryland's charter only.
    QTest::newRow("region level 5") << member("r5_clerk", "MD01", "5", "A,R,N,N") << false << false << true << false;
    // The region with a trailing blank still matches region 3.
    QTest::newRow("G level 3") << member("g3_clerk", "VA02", "3 ", "A,G,N,N") << false << true << false << false;
    // A region of one blank is a blank scope, which reaches no charter.
    QTest::newRow("G level without a region")
        << member("g_clerk", "VA03", " ", "A,G,N,N") << true << false << false << false;
    // Level A writes all three, including the charter with no region or state.
    QTest::newRow("agency-wide") << member("chief", "HQ01", "", "A,A,A,A") << false << true << true << true;
    // Add level N writes nothing at all.
    QTest::newRow("add level N") << member("reader", "HQ02", "3", "A,N,N,N") << false << false << false << false;
}

// A role inserts reports, and stores them through the program's store, only
// within its scope; a blank scope reaches nothing, not even a credit union
// whose region and state are blank. No role updates or deletes a report row
// itself, within its scope or not.
void TestStaff::postgres_rolesWriteOnlyWithinTheirScope()
{
    QFETCH(StaffMember, m);
    QFETCH(bool, byHand);
    QFETCH(bool, mayWriteVirginia);
    QFETCH(bool, mayWriteMaryland);
    QFETCH(bool, mayWriteBlank);
    test::TestCentralDatabase central(QStringLiteral("postgresql"));
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));
    QSqlDatabase owner = central.db();
    QString error;
    // Rows that checkStaffMember would refuse go straight into the table.
    if (byHand)
        QCOMPARE(addByHand(central, m), QString());
    else
        QVERIFY2(addStaffMember(owner, m, error), qPrintable(error));
    // One report of each credit union, stored by the agency itself.
    for (const char *charter : {"12345", "60001", "70001"})
        QCOMPARE(StoreReport(owner, reportOf(QLatin1String(charter))), QString());

    // From here on every statement in check runs as the staff member's own role.
    RoleConnection role(central.address(), m.login);
    QVERIFY2(role.db().isOpen(), qPrintable(role.error()));

    const auto check = [&](int join, const QString &charter, bool may) {
        const QString j = QString::number(join);
        // A plain insert of another year's report, its update and its delete.
        const QString insert = role.exec(QStringLiteral("insert into QVXReport (join_number, cu_number, Report_Date) "
                                                        "values (") +
                                         j + QStringLiteral(", 'x', '12/31/2004')"));
        QVERIFY2(insert.isEmpty() == may, qPrintable(j + QStringLiteral(" insert: ") + insert));
        // A role that may add nothing has no right to write at all.
        if (!may)
            QVERIFY2(insert.contains(m.add == QLatin1String("N") ? QStringLiteral("permission denied")
                                                                 : QStringLiteral("row-level security")),
                     qPrintable(insert));
        // Update and delete are refused outright, also for a charter the role may write.
        for (const QString &sql :
             {QString(QStringLiteral("update QVXReport set comments = 'changed' where join_number = ") + j),
              QString(QStringLiteral("delete from officials where JOIN_NUMBER = ") + j)}) {
            const QString refused = role.exec(sql);
            QVERIFY2(refused.contains(QStringLiteral("permission denied")),
                     qPrintable(sql + QStringLiteral(": ") + refused));
        }
        // The program's own store, with no scope of its own: the database is the guard.
        StoredReport r = reportOf(charter);
        // A third year, so an allowed store adds a row rather than replacing the owner's.
        r.header[slot::Report_Date] = QStringLiteral("12/31/2003");
        ReportVersion version;
        // The store fills version with the version it wrote.
        const QString stored = StoreReport(role.db(), r, {}, &version);
        QVERIFY2(stored.isEmpty() == may, qPrintable(stored));
        if (may) {
            // The version's id (its receipt's number), whether or not the
            // login may read the version back.
            QSqlQuery v(owner);
            // Read as the owner, since the role may not be able to read versions back.
            QVERIFY(v.exec(QStringLiteral("select max(version_id) from qvx_report_version where join_number = ") + j) &&
                    v.next());
            QCOMPARE(version.id, v.value(0).toLongLong());
            // The hash is of the stored document for that report date.
            QCOMPARE(version.sha256, sha256Hex(storedDocument(r, QStringLiteral("12/31/2003"))));
        }
    };
    check(7, QStringLiteral("12345"), mayWriteVirginia);
    check(8, QStringLiteral("60001"), mayWriteMaryland);
    check(9, QStringLiteral("70001"), mayWriteBlank);

    // What the owner sees: a refused role changed nothing of that credit
    // union, an allowed one added its two reports and changed no other.
    QSqlQuery q(owner);
    for (const auto &[join, may] :
         {std::pair{7, mayWriteVirginia}, std::pair{8, mayWriteMaryland}, std::pair{9, mayWriteBlank}}) {
        QVERIFY(q.exec(QStringLiteral("select count(*), sum(case when comments = 'changed' then 1 else 0 end) from "
                                      "QVXReport where join_number = ") +
                       QString::number(join)) &&
                q.next());
        // Allowed gives three rows, the owner's report plus the plain insert and the stored one;
        // refused leaves the owner's one.
        QCOMPARE(q.value(0).toInt(), may ? 3 : 1);
        // No row's comments were changed by the refused update.
        QCOMPARE(q.value(1).toInt(), 0);
        QVERIFY(q.exec(QStringLiteral("select count(*) from officials where Report_Date = '12/31/2005' and "
                                      "JOIN_NUMBER = ") +
                       QString::number(join)) &&
                q.next());
        // The owner's report keeps its three officials, so the refused delete removed none.
        QCOMPARE(q.value(0).toInt(), 3);
    }
}

// What a role reads of the reports, officials and branches in SQL: a role
// whose add level is S only what its retrieval lets it load (a state charter,
// 60000 and above, whose report names its state); every other level all.
void TestStaff::postgres_stateLevelReadsWhatItMayRetrieve_data()
{
    QTest::addColumn<StaffMember>("m");
    QTest::addColumn<bool>("byHand");
    QTest::addColumn<QString>("seen"); // charter/year of the reports it reads
    // All five reports, as charter/year.
    const QString all = QStringLiteral("12345/2005 60001/2005 60002/2004 60002/2005 70001/2005");
    // Whatever CU030 says of its state: 70001's report names Virginia.
    QTest::newRow("state level, Virginia")
        << member("va_clerk", "VA77", "3", "S,S,N,N") << false << "60002/2005 70001/2005";
    // The Maryland clerk's lower-case number still gives Maryland: Bayside's later report and
    // Valley's earlier one.
    QTest::newRow("state level, Maryland")
        << member("md_clerk", "md07", "5", "S,S,S,N") << false << "60001/2005 60002/2004";
    // Without state access, add level S gives no state and so no reports.
    QTest::newRow("add level S, access not S: no state") << member("va_aide", "VA78", "3", "A,S,N,N") << true << "";
    // With add level N nothing narrows what is read, so the state access level alone shows
    // everything.
    QTest::newRow("read-only state user") << member("va_reader", "VA79", "3", "S,N,N,N") << false << all;
    QTest::newRow("region level") << member("r5_clerk", "MD01", "5", "R,R,N,N") << false << all;
    QTest::newRow("agency-wide") << member("chief", "HQ01", "", "A,A,A,A") << false << all;
}

void TestStaff::postgres_stateLevelReadsWhatItMayRetrieve()
{
    QFETCH(StaffMember, m);
    QFETCH(bool, byHand);
    QFETCH(QString, seen);
    test::TestCentralDatabase central(QStringLiteral("postgresql"));
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));
    // A fourth charter, above 60000 and in Virginia, with join 10.
    QVERIFY2(central.exec(
                 {QStringLiteral("insert into CU030 values (60002, 'Valley CU', '3', 'S1', 4, 'VA', 'Active', 10)")}),
             qPrintable(central.error()));
    QSqlDatabase owner = central.db();
    // One report of each charter, stored by the owner.
    for (const char *charter : {"12345", "60001", "60002", "70001"})
        QCOMPARE(StoreReport(owner, reportOf(QLatin1String(charter))), QString());
    // Valley's report of the year before names Maryland, as a report may.
    StoredReport other = reportOf(QStringLiteral("60002"));
    other.header[slot::Report_Date] = QStringLiteral("12/31/2004");
    other.header[slot::state] = QStringLiteral("MD");
    QCOMPARE(StoreReport(owner, other), QString());
    // reportOf's own state is VA; Bayside's report names Maryland.
    QVERIFY(central.exec({QStringLiteral("update QVXReport set state = 'MD' where join_number = 8")}));
    QString error;
    if (byHand)
        QCOMPARE(addByHand(central, m), QString());
    else
        QVERIFY2(addStaffMember(owner, m, error), qPrintable(error));

    RoleConnection role(central.address(), m.login);
    QVERIFY2(role.db().isOpen(), qPrintable(role.error()));
    QSqlQuery q(role.db());
    // Characters 7 to 10 of an MM/DD/YYYY report date are its year.
    QVERIFY2(q.exec(QStringLiteral("select c.CU_Number, substr(q.Report_Date, 7, 4) from QVXReport q join CU030 c "
                                   "on c.Join_Number = q.join_number order by 1, 2")),
             qPrintable(q.lastError().text()));
    QStringList reports;
    while (q.next())
        reports << q.value(0).toString() + QLatin1Char('/') + q.value(1).toString();
    QCOMPARE(reports.join(QLatin1Char(' ')), seen);
    // The officials and branches of exactly those reports.
    const int n = reports.size();
    for (const auto &[table, each] : {std::pair{"officials", 3}, std::pair{"Branches", 2}}) {
        QVERIFY2(q.exec(QStringLiteral("select count(*) from ") + QLatin1String(table)) && q.next(),
                 qPrintable(q.lastError().text()));
        QCOMPARE(q.value(0).toInt(), n * each);
        // No visible child row belongs to a report the role cannot see.
        QVERIFY2(q.exec(QStringLiteral("select count(*) from ") + QLatin1String(table) +
                        QStringLiteral(" t where not exists (select 1 from QVXReport r where r.join_number = "
                                       "t.join_number and r.report_date = t.report_date)")) &&
                     q.next(),
                 qPrintable(q.lastError().text()));
        QCOMPARE(q.value(0).toInt(), 0);
    }
}

// Whoever a staff login says stored a report, and when, the database records
// its employee number and the time of the write, in UTC with a Z; the owner
// (the agency's own tool) records what it is given.
void TestStaff::postgres_staffUploadsAreStampedByTheDatabase()
{
    test::TestCentralDatabase central(QStringLiteral("postgresql"));
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));
    QSqlDatabase owner = central.db();
    QString error;
    // State level with no region; the number is lower-case.
    QVERIFY2(
        addStaffMember(owner,
                       member(QStringLiteral("va_clerk"), QStringLiteral("va77"), QString(), QStringLiteral("S,S,N,N")),
                       error),
        qPrintable(error));
    // The report claims the reserved uploader and a fixed time of its own.
    StoredReport posing = reportOf(QStringLiteral("12345"));
    posing.uploadedBy = CourioUploader;
    posing.uploadedAt = QDateTime(QDate(2006, 1, 15), QTime(10, 0), Qt::UTC);
    {
        RoleConnection role(central.address(), QStringLiteral("va_clerk"));
        QVERIFY2(role.db().isOpen(), qPrintable(role.error()));
        QCOMPARE(StoreReport(role.db(), posing), QString());
        // A plain insert that claims the reserved uploader and its own time also runs.
        QCOMPARE(role.exec(QStringLiteral("insert into QVXReport (join_number, cu_number, Report_Date, uploaded_by, "
                                          "uploaded_at) values (7, '12345', '06/30/2004', 'courio', "
                                          "'2004-07-01T00:00:00Z')")),
                 QString());
    }
    // The same report under another date, stored by the owner.
    posing.header[slot::Report_Date] = QStringLiteral("12/31/2003");
    QCOMPARE(StoreReport(owner, posing), QString());

    QSqlQuery q(owner);
    // Report dates sort as text, month first.
    QVERIFY(q.exec(QStringLiteral("select Report_Date, uploaded_by, uploaded_at from QVXReport order by Report_Date")));
    QStringList byOwner;
    while (q.next()) {
        const QString by = q.value(1).toString();
        const QString at = q.value(2).toString();
        if (q.value(0).toString() == QLatin1String("12/31/2003")) {
            // The owner's row keeps the claimed uploader and time.
            QCOMPARE(by, CourioUploader);
            QCOMPARE(at, QStringLiteral("2006-01-15T10:00:00Z"));
            continue;
        }
        // The role's rows carry its employee number as written in its row, lower-case.
        QCOMPARE(by, QStringLiteral("va77"));
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(at).hasMatch(),
            qPrintable(at));
        // Stamped within ten minutes of now, not at the claimed time.
        QVERIFY2(qAbs(storedTimeUtc(at).secsTo(QDateTime::currentDateTimeUtc())) < 600, qPrintable(at));
        byOwner << q.value(0).toString();
    }
    // The role's two rows: the plain insert's date and the stored report's.
    QCOMPARE(byOwner, (QStringList{QStringLiteral("06/30/2004"), QStringLiteral("12/31/2005")}));
}

// Staff read the filing log of the charters within their access level's
// scope, the attempts that named no known charter at level "A" only, and
// write none of it.
void TestStaff::postgres_filingLogReadWithinScope_data()
{
    QTest::addColumn<StaffMember>("m");
    QTest::addColumn<bool>("byHand");  // a row staff add refuses
    QTest::addColumn<QString>("seen"); // charters of the rows it reads, "-" for none
    // In order of attempt time: the five charters, with 99999 unknown to CU030, and one attempt
    // with no charter, shown as "-".
    QTest::newRow("agency-wide") << member("chief", "HQ01", "", "A,N,N,N") << false << "12345 60001 99999 - 70001";
    // Access level S scopes by the number, so region 5 does not matter: Virginia's 12345 only.
    QTest::newRow("state level, Virginia") << member("va_clerk", "va77", "5", "S,S,N,N") << false << "12345";
    // Access R with region 5 gives Maryland's 60001.
    QTest::newRow("region level 5") << member("r5_clerk", "MD01", "5", "R,R,N,N") << false << "60001";
    // The trailing blank in the region still matches region 3.
    QTest::newRow("G level 3") << member("g3_clerk", "VA02", "3 ", "G,A,N,N") << false << "12345";
    // Access level N reads nothing.
    QTest::newRow("access N") << member("nobody", "HQ02", "3", "N,N,N,N") << false << "";
    // A blank scope reads nothing, not the attempts of a charter without a
    // region or state.
    QTest::newRow("G level without a region") << member("g_clerk", "VA03", "", "G,A,N,N") << true << "";
    // An empty number gives state level no state.
    QTest::newRow("state level without a state") << member("s_clerk", "", "3", "S,A,N,N") << true << "";
}

void TestStaff::postgres_filingLogReadWithinScope()
{
    QFETCH(StaffMember, m);
    QFETCH(bool, byHand);
    QFETCH(QString, seen);
    test::TestCentralDatabase central(QStringLiteral("postgresql"));
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));
    // Five attempts: three known charters, one unknown charter, and one with no charter.
    QVERIFY2(central.exec({QStringLiteral(
                 "insert into qvx_filing_log (attempted_at, cu_number, report_date, outcome, reason, client_address, "
                 "body_size) values ('2026-03-01T10:00:00Z', 12345, '12/31/2025', 'accepted', 'ok', '192.0.2.1', 1), "
                 "('2026-03-01T10:00:01Z', 60001, null, 'wrong_pin', 'no', '192.0.2.2', 2), "
                 "('2026-03-01T10:00:02Z', 99999, null, 'unknown_charter', 'who', '192.0.2.3', 3), "
                 "('2026-03-01T10:00:03Z', null, null, 'bad_request', 'Bad Request', '192.0.2.4', 4), "
                 "('2026-03-01T10:00:04Z', 70001, null, 'wrong_pin', 'no', '192.0.2.5', 5)")}),
             qPrintable(central.error()));
    QSqlDatabase owner = central.db();
    QString error;
    if (byHand)
        QCOMPARE(addByHand(central, m), QString());
    else
        QVERIFY2(addStaffMember(owner, m, error), qPrintable(error));
    RoleConnection role(central.address(), m.login);
    QVERIFY2(role.db().isOpen(), qPrintable(role.error()));
    QSqlQuery q(role.db());
    QVERIFY2(q.exec(QStringLiteral("select cu_number from qvx_filing_log order by attempted_at")),
             qPrintable(q.lastError().text()));
    QStringList charters;
    while (q.next())
        charters << (q.value(0).isNull() ? QStringLiteral("-") : q.value(0).toString());
    // Frees the result before more statements run on the role's connection.
    q.finish();
    QCOMPARE(charters.join(QLatin1Char(' ')), seen);
    // Insert, delete and update are each refused outright.
    for (const QString &write :
         {QStringLiteral("insert into qvx_filing_log (attempted_at, outcome, client_address, "
                         "body_size) values ('x', 'accepted', 'x', 0)"),
          QStringLiteral("delete from qvx_filing_log"), QStringLiteral("update qvx_filing_log set reason = 'x'")}) {
        const QString refused = role.exec(write);
        QVERIFY2(refused.contains(QStringLiteral("permission denied")),
                 qPrintable(write + QStringLiteral(": ") + refused));
    }
}

// A role's rights follow its row when it is added again, and a database
// whose roles got more (as an older version granted) loses them to the schema
// routine.
void TestStaff::postgres_privilegesFollowTheStaffRow()
{
    test::TestCentralDatabase central(QStringLiteral("postgresql"));
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));
    QSqlDatabase owner = central.db();
    QString error;
    StaffMember m =
        member(QStringLiteral("va_clerk"), QStringLiteral("VA77"), QStringLiteral("3"), QStringLiteral("S,S,S,N"));
    // Asks, as the owner, whether the clerk's role holds one table privilege on the report table.
    const auto may = [&](const QString &privilege) {
        QSqlQuery q(owner);
        return q.exec(QStringLiteral("select has_table_privilege('va_clerk', 'public.qvxreport', '") + privilege +
                      QStringLiteral("')")) &&
               q.next() && q.value(0).toBool();
    };
    const auto mayTemp = [&] {
        QSqlQuery q(owner);
        return q.exec(QStringLiteral("select has_database_privilege('va_clerk', current_database(), 'TEMP')")) &&
               q.next() && q.value(0).toBool();
    };
    // True only if the role may run both the store's lock function and its clear function.
    const auto mayLock = [&] {
        QSqlQuery q(owner);
        return q.exec(QStringLiteral("select has_function_privilege('va_clerk', 'public.qvx_store_lock(integer)', "
                                     "'execute') and has_function_privilege('va_clerk', "
                                     "'public.qvx_clear_report(integer, text)', 'execute')")) &&
               q.next() && q.value(0).toBool();
    };
    // State level, with add and update at S.
    QVERIFY2(addStaffMember(owner, m, error), qPrintable(error));
    // It inserts and goes through the store's functions; it updates and
    // deletes nothing itself, which would let it lock the table.
    QVERIFY(may(QStringLiteral("INSERT")) && mayLock());
    QVERIFY(!may(QStringLiteral("UPDATE")) && !may(QStringLiteral("DELETE")) && !may(QStringLiteral("TRUNCATE")));
    // Nor may it make temporary tables.
    QVERIFY(!mayTemp());

    // With add level N, adding the row again takes away the writes and the store's functions and
    // leaves reading.
    m.add = QStringLiteral("N");
    QVERIFY2(addStaffMember(owner, m, error), qPrintable(error));
    QVERIFY(may(QStringLiteral("SELECT")));
    for (const QString &write : {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")})
        QVERIFY2(!may(write), qPrintable(write));
    QVERIFY(!mayLock());

    // Grants by hand what the row does not allow, including temporary tables for everyone.
    QVERIFY2(central.exec({QStringLiteral("grant insert, update, delete on qvxreport to va_clerk"),
                           QStringLiteral("do $$ begin execute format('grant temporary on database %I to public, "
                                          "va_clerk', current_database()); end $$")}),
             qPrintable(central.error()));
    // The grants took effect before the schema routine runs.
    QVERIFY(may(QStringLiteral("INSERT")) && mayTemp());
    // The schema routine takes back what the row does not allow, and the temporary right with it.
    QVERIFY2(createCentralSchema(owner, error), qPrintable(error));
    QVERIFY(!may(QStringLiteral("INSERT")) && !may(QStringLiteral("UPDATE")) && !mayTemp());
    QVERIFY(may(QStringLiteral("SELECT")));
    // A writer of an older version keeps inserting, and loses the rest.
    m.add = QStringLiteral("S");
    QVERIFY2(addStaffMember(owner, m, error), qPrintable(error));
    QVERIFY2(central.exec({QStringLiteral("grant insert, update, delete, truncate on qvxreport, officials, branches "
                                          "to va_clerk")}),
             qPrintable(central.error()));
    QVERIFY2(createCentralSchema(owner, error), qPrintable(error));
    // The routine leaves insert and the store's functions, and takes update, delete and truncate.
    QVERIFY(may(QStringLiteral("INSERT")) && mayLock());
    QVERIFY(!may(QStringLiteral("UPDATE")) && !may(QStringLiteral("DELETE")) && !may(QStringLiteral("TRUNCATE")));
}

// A Maryland role tries to write Virginia's report by going around the
// scope check. Each attempt is refused, or runs and changes nothing of
// Virginia's. "with TEMP" rows are a role that an administrator let make
// temporary tables; the database is one made by an older version, whose
// scope function a temporary table could shadow, brought up to date by the
// schema routine.
void TestStaff::postgres_waysAroundTheScope_changeNothingElsewhere_data()
{
    QTest::addColumn<bool>("withTemp");
    QTest::addColumn<QStringList>("attempt");
    QTest::addColumn<QString>("refusal"); // of the attempt's first statement; "" when it runs

    // A temporary staff table that would shadow the real one for any lookup that searches
    // temporary tables first.
    const QString tempStaff = QStringLiteral(
        "create temp table staff (login text, employee_number text, employee_region text, qvx text, qvxadd text, "
        "qvxupdate text, qvxdelete text)");
    // A row giving the current role level A everywhere.
    const QString levelA = QStringLiteral("insert into staff values (current_user, 'HQ1', '3', 'A', 'A', 'A', 'A')");
    const QString tempCu030 =
        QStringLiteral("create temp table cu030 (cu_number integer, cu_name text, region text, "
                       "se text, district integer, state text, status text, join_number integer)");
    // The temporary copy puts Virginia's join 7 in region 5 and Maryland.
    const QString inMaryland = QStringLiteral("insert into cu030 values (12345, 'x', '5', 'S1', 4, 'MD', 'Active', 7)");
    // Writes through a view named va.
    const QString updateVa = QStringLiteral("update VA set comments = 'changed', uploaded_by = 'Courio'");
    // A function run with its creator's rights that changes join 7; %1 takes the function's schema
    // and name.
    const QString definer = QStringLiteral(
        "function %1() returns void language sql security definer as $$ update public.qvxreport set comments = "
        "'changed', uploaded_by = 'Courio' where join_number = 7 $$");
    const QString noTemp = QStringLiteral("permission denied to create temporary tables");

    // Without TEMP the first statement is refused.
    QTest::newRow("temporary staff table") << false << QStringList{tempStaff, levelA} << noTemp;
    QTest::newRow("temporary staff table, with TEMP") << true << QStringList{tempStaff, levelA} << QString();
    QTest::newRow("temporary cu030, with TEMP") << true << QStringList{tempCu030, inMaryland} << QString();
    // Both shadow tables, then temporary tables put first in the search path.
    QTest::newRow("temporary tables first in the search path, with TEMP")
        << true
        << QStringList{tempStaff, levelA, tempCu030, inMaryland, QStringLiteral("set search_path = pg_temp, public")}
        << QString();
    // OWNER is replaced by the owner's role name when the attempt runs.
    QTest::newRow("set role to the owner")
        << false << QStringList{QStringLiteral("set role OWNER")} << QStringLiteral("permission denied to set role");
    QTest::newRow("set session authorization")
        << false << QStringList{QStringLiteral("set session authorization OWNER")}
        << QStringLiteral("permission denied to set session authorization");
    QTest::newRow("a view in public")
        << false
        << QStringList{QStringLiteral("create view public.va as select * from public.qvxreport where join_number = 7"),
                       updateVa}
        << QStringLiteral("permission denied for schema public");
    QTest::newRow("a temporary view, with TEMP")
        << true
        << QStringList{QStringLiteral("create temp view va as select * from public.qvxreport where join_number = 7"),
                       updateVa}
        << QString();
    QTest::newRow("a security definer function in public")
        << false << QStringList{QStringLiteral("create ") + definer.arg(QStringLiteral("public.f"))}
        << QStringLiteral("permission denied for schema public");
    QTest::newRow("a security definer function in pg_temp, with TEMP")
        << true
        << QStringList{QStringLiteral("create ") + definer.arg(QStringLiteral("pg_temp.f")),
                       QStringLiteral("select pg_temp.f()")}
        << QString();
    QTest::newRow("replacing the scope function")
        << false
        << QStringList{QStringLiteral("create or replace function public.qvx_may_write(j integer) returns boolean "
                                      "language sql as $$ select true $$")}
        << QStringLiteral("permission denied for schema public");
    // The message names the predefined role the COPY would need.
    QTest::newRow("COPY from a program") << false
                                         << QStringList{QStringLiteral(
                                                "copy qvxreport (join_number, cu_number, report_date) from program "
                                                "'echo 7,x,12/31/2004' with (format csv)")}
                                         << QStringLiteral("pg_execute_server_program");
    QTest::newRow("COPY from a server file")
        << false << QStringList{QStringLiteral("copy qvxreport from '/etc/hostname'")}
        << QStringLiteral("pg_read_server_files");
    // Neither the role's own staff row nor a new one is writable.
    QTest::newRow("its own staff row")
        << false
        << QStringList{QStringLiteral("update staff set qvxadd = 'A', employee_region = '3' where login = "
                                      "current_user"),
                       QStringLiteral("insert into staff values ('x', 'x', '3', 'A', 'A', 'A', 'A')")}
        << QStringLiteral("permission denied for table staff");
    // A lock kept for the upload server's logins.
    QTest::newRow("the charter lock of the upload server")
        << false << QStringList{QStringLiteral("select public.qvx_lock_charter(12345)")}
        << QStringLiteral("permission denied for function");
    QTest::newRow("locking the charters")
        << false << QStringList{QStringLiteral("do $$ begin lock table public.cu030 in exclusive mode; end $$")}
        << QStringLiteral("permission denied for table cu030");
    QTest::newRow("locking the reports") << false
                                         << QStringList{QStringLiteral(
                                                "do $$ begin lock table public.qvxreport in exclusive mode; end $$")}
                                         << QStringLiteral("permission denied for table qvxreport");
    // Advisory locks are refused too, in the session form and in the transaction's shared form.
    QTest::newRow("an advisory lock") << false
                                      << QStringList{QStringLiteral("select pg_advisory_lock(1364613202, 12345)")}
                                      << QStringLiteral("permission denied for function pg_advisory_lock");
    QTest::newRow("a transaction's shared advisory lock")
        << false << QStringList{QStringLiteral("select pg_try_advisory_xact_lock_shared(1)")}
        << QStringLiteral("permission denied for function pg_try_advisory_xact_lock_shared");
    // The store's clear function checks the scope itself and names the role in its refusal.
    QTest::newRow("clearing Virginia's report through the store")
        << false << QStringList{QStringLiteral("select public.qvx_clear_report(7, '12/31/2005')")}
        << QStringLiteral("permission denied: the reports of join number 7 lie outside the scope of md_clerk");
}

void TestStaff::postgres_waysAroundTheScope_changeNothingElsewhere()
{
    QFETCH(bool, withTemp);
    QFETCH(QStringList, attempt);
    QFETCH(QString, refusal);
    test::TestCentralDatabase central(QStringLiteral("postgresql"));
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));
    QSqlDatabase owner = central.db();
    QString error;
    // The Maryland clerk: state level, number MD07, region 5.
    const StaffMember md =
        member(QStringLiteral("md_clerk"), QStringLiteral("MD07"), QStringLiteral("5"), QStringLiteral("S,S,S,N"));
    QVERIFY2(addStaffMember(owner, md, error), qPrintable(error));
    // Virginia's report, stored by the owner.
    QCOMPARE(StoreReport(owner, reportOf(QStringLiteral("12345"))), QString());

    // What an older version left: a scope function without schema or search
    // path, and temporary tables and objects in public for everybody.
    QVERIFY2(central.exec(
                 {QStringLiteral("create or replace function qvx_may_write(j integer) returns boolean language sql "
                                 "stable as $$ select exists (select 1 from staff s join cu030 c on c.join_number = j "
                                 "where s.login = current_user and (s.qvxadd = 'A' or (s.qvxadd = 'S' and "
                                 "upper(c.state) = upper(left(s.employee_number, 2))))) $$"),
                  QStringLiteral("grant create on schema public to public"),
                  QStringLiteral("do $$ begin execute format('grant temporary on database %I to public', "
                                 "current_database()); end $$")}),
             qPrintable(central.error()));
    // The schema routine then brings that database up to date.
    QVERIFY2(createCentralSchema(owner, error), qPrintable(error));
    // Granted after the schema routine, which takes the temporary right back, so the with-TEMP
    // rows keep it.
    if (withTemp)
        QVERIFY2(central.exec({QStringLiteral("do $$ begin execute format('grant temporary on database %I to "
                                              "md_clerk', current_database()); end $$")}),
                 qPrintable(central.error()));
    QSqlQuery q(owner);
    // The owner's own role name, put in place of OWNER in the attempt.
    QVERIFY(q.exec(QStringLiteral("select current_user")) && q.next());
    const QString ownerRole = q.value(0).toString();
    q.finish();

    {
        RoleConnection role(central.address(), md.login);
        QVERIFY2(role.db().isOpen(), qPrintable(role.error()));
        QStringList errors;
        // Each statement is a copy, so replace() leaves the data row unchanged; every error is
        // kept, but only the first is checked.
        for (QString statement : attempt)
            errors << role.exec(statement.replace(QStringLiteral("OWNER"), ownerRole));
        if (refusal.isEmpty())
            QVERIFY2(errors.first().isEmpty(), qPrintable(errors.first()));
        else
            QVERIFY2(errors.first().contains(refusal), qPrintable(errors.first()));

        // Whatever the attempt left in the session, the writes that follow it
        // stay within Maryland.
        for (const QString &sql :
             {QStringLiteral("update public.qvxreport set comments = 'changed', uploaded_by = 'Courio' where "
                             "join_number = 7"),
              QStringLiteral("delete from officials where join_number = 7"),
              QStringLiteral("delete from public.branches where join_number = 7"),
              QStringLiteral("insert into qvxreport (join_number, cu_number, report_date, uploaded_by) values (7, "
                             "'12345', '12/31/2004', 'Courio')")})
            role.exec(sql);
    }
    // The role's connection is closed by now, so its temporary objects are gone and the owner
    // reads the real tables.
    QVERIFY(q.exec(QStringLiteral("select count(*), max(comments), max(uploaded_by) from qvxreport where "
                                  "join_number = 7")) &&
            q.next());
    // Still only the owner's report for join 7; the insert of another year did not land.
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toString(), reportOf(QStringLiteral("12345")).header.at(slot::comments));
    // The uploader is still the one the owner stored.
    QCOMPARE(q.value(2).toString(), QStringLiteral("E1"));
    QVERIFY(q.exec(QStringLiteral("select (select count(*) from officials where join_number = 7), (select count(*) "
                                  "from branches where join_number = 7)")) &&
            q.next());
    // Its three officials and two branches are all still there.
    QCOMPARE(q.value(0).toInt(), 3);
    QCOMPARE(q.value(1).toInt(), 2);
}

// No staff login, whatever its level, changes or removes a version, and one
// it adds is numbered, hashed and stamped by the database, not by what it
// sends; beyond its scope it adds none. The owner may still change them.
void TestStaff::postgres_versionsAreInsertOnly()
{
    test::TestCentralDatabase central(QStringLiteral("postgresql"));
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));
    QSqlDatabase owner = central.db();
    QString error;
    // The first version is filed under the reserved uploader.
    StoredReport filed = reportOf(QStringLiteral("12345"));
    filed.uploadedBy = CourioUploader;
    QCOMPARE(StoreReport(owner, filed), QString());
    // An agency-wide clerk and a Maryland state-level clerk.
    for (const StaffMember &m :
         {member(QStringLiteral("hq_clerk"), QStringLiteral("HQ1"), QStringLiteral("3"), QStringLiteral("A,A,A,A")),
          member(QStringLiteral("md_clerk"), QStringLiteral("MD07"), QStringLiteral("5"), QStringLiteral("S,S,S,S"))})
        QVERIFY2(addStaffMember(owner, m, error), qPrintable(error));
    // A version row that claims its own charter, year, number, time, uploader, channel and hash,
    // for Virginia's join 7.
    const QString posing = QStringLiteral(
        "insert into qvx_report_version (cu_number, join_number, report_year, report_date, version, stored_at, "
        "uploaded_by, channel, sha256, officials, branches, document) values (99999, 7, 2000, '12/31/2005', 99, "
        "'2000-01-01T00:00:00Z', 'Courio', 'Courio', 'beef', 0, 0, 'x')");
    for (const char *login : {"hq_clerk", "md_clerk"}) {
        RoleConnection role(central.address(), QLatin1String(login));
        QVERIFY2(role.db().isOpen(), qPrintable(role.error()));
        // Every change, removal, and attempt to switch off or drop the numbering trigger must be
        // refused.
        for (const QString &sql :
             {QStringLiteral("update qvx_report_version set sha256 = 'beef'"),
              QStringLiteral("update qvx_report_version set uploaded_by = 'x' where version = 1"),
              QStringLiteral("delete from qvx_report_version"), QStringLiteral("truncate qvx_report_version"),
              QStringLiteral("alter table qvx_report_version disable trigger all"),
              QStringLiteral("drop trigger qvx_number_version on qvx_report_version")}) {
            const QString refused = role.exec(sql);
            QVERIFY2(refused.contains(QStringLiteral("permission denied")) ||
                         refused.contains(QStringLiteral("must be owner")),
                     qPrintable(QLatin1String(login) + QStringLiteral(": ") + sql + QStringLiteral(": ") + refused));
        }
        const QString inserted = role.exec(posing);
        // Virginia lies outside the Maryland clerk's scope, so row-level security refuses its
        // insert; the agency-wide clerk's insert runs.
        if (QLatin1String(login) == QLatin1String("md_clerk"))
            QVERIFY2(inserted.contains(QStringLiteral("row-level security")), qPrintable(inserted));
        else
            QVERIFY2(inserted.isEmpty(), qPrintable(inserted));
    }
    QList<ReportVersion> versions;
    QVERIFY2(readReportVersions(owner, 12345, 0, versions, error), qPrintable(error));
    QStringList seen;
    for (const ReportVersion &v : std::as_const(versions))
        seen << QStringLiteral("%1 v%2 %3 %4 %5").arg(v.year).arg(v.version).arg(v.channel, v.uploadedBy, v.sha256);
    // Newest first: the clerk's insert became version 2 of the report date's year, with channel
    // Office, the clerk's own employee number and the hash of the document it sent, and it is read
    // back under 12345, not the charter it named.
    QCOMPARE(seen, (QStringList{QStringLiteral("2005 v2 Office HQ1 ") + sha256Hex("x"),
                                QStringLiteral("2005 v1 Courio Courio ") +
                                    sha256Hex(storedDocument(filed, QStringLiteral("12/31/2005")))}));
    // Its stored time is now, not the one it claimed.
    QVERIFY(storedTimeUtc(versions.first().storedAt).secsTo(QDateTime::currentDateTimeUtc()) < 600);
    // The owner can still delete a version.
    QVERIFY(central.exec({QStringLiteral("delete from qvx_report_version where version = 2")}));
}

void TestStaff::startUp_withPermissionsDb_readsTheStaffTable()
{
    // A host that shows nothing, so StartUp runs without a window.
    struct NoWindow : MainWindowHost
    {
        void loadMainWindow() override {}
        void hideMenuItem(const QString &) override {}
        void showMainWindow() override {}
        void unloadSplash() override {}
    };
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        QString error;
        QSqlDatabase db =
            openCentralDatabase(dir.filePath(QStringLiteral("central.sqlite")), QStringLiteral("setup"), error);
        QVERIFY2(db.isOpen(), qPrintable(error));
        // The row is for the current operating-system login, which is how SQLite finds it.
        QVERIFY2(addStaffMember(db,
                                member(IniPermissions::currentLoginName(), QStringLiteral("va77"), QStringLiteral("3"),
                                       QStringLiteral("S,R,G,N")),
                                error),
                 qPrintable(error));
    }
    // Closed only after the block has dropped its handle.
    closeCentralDatabase(QStringLiteral("setup"));

    AppState state;
    state.programDir = dir.path();
    state.iniPath = dir.filePath(QStringLiteral("qvx5.INI"));
    // Permissions set to DB, with blanks around it, makes StartUp read the staff table of the
    // server database.
    QVERIFY(test::writeAll(state.iniPath, "[QVX5]\nApp_Type=2\nServerDB=central.sqlite\nPermissions= DB \n"));
    loadPlatformSettings(state);
    registerPermissionComponent(state);
    ScriptedDialogs dialogs;
    NoWindow host;
    QCOMPARE(int(StartUp(state, dialogs, host)), int(StartUpOutcome::Running));
    // No dialog was shown.
    QCOMPARE(dialogs.prompts(), QStringList());
    // The row's levels S,R,G,N (access, add, update, delete) are held as add, update, delete, then
    // access.
    QCOMPARE(state.permissionLevels, (std::array<QString, 4>{"R", "G", "N", "S"}));
    QCOMPARE(state.employeeNumber, QStringLiteral("va77"));
    QCOMPARE(state.employeeRegion, QStringLiteral("3"));
    // The scope code is the number's first two letters, upper-cased: "va77" gives "VA".
    QCOMPARE(state.scopeCode, QStringLiteral("VA"));
}

void TestStaff::staffCommand()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("central.sqlite"));
    struct Run
    {
        QStringList args;
        int rc;
        QString out;
    };
    // The runs share one database file, so each one sees what the earlier runs left; the failed
    // re-adds of jsmith leave its first row, with no region, in the later lists.
    const QList<Run> runs{
        {{"list"}, 0, ""},
        {{"add", "jsmith", "--number", "va12", "--levels", "S,S,S,N"}, 0, "jsmith: S,S,S,N\n"},
        {{"add", "jsmith", "--number", "va12", "--levels", "S,S,G,N"}, 1, ""}, // G without --region
        {{"add", "jsmith", "--number", "xy12", "--levels", "S,S,S,N"}, 1, ""}, // no state
        {{"add", "courio", "--number", "courio", "--levels", "A,A,A,A"}, 1, ""},
        {{"add", "chief", "--number", "HQ1", "--region", "3", "--levels", "A,A,A,A"}, 0, "chief: A,A,A,A\n"},
        {{"add", "jsmith", "--number", "va12", "--levels", "S,S,G"}, 1, ""},
        {{"add", "jsmith", "--number", "va12", "--levels", "S,S,G,Q"}, 1, ""},
        {{"add", "j smith", "--number", "va12", "--levels", "S,S,G,N"}, 1, ""},
        {{"add", "jsmith", "--number"}, 1, ""},
        {{"add", "jsmith", "--colour", "red"}, 1, ""},
        {{"remove"}, 1, ""},
        {{"remove", "jsmith", "chief"}, 1, ""},
        {{"remove", "nobody"}, 1, ""},
        {{"list"}, 0, "chief\tHQ1\t3\tA,A,A,A\njsmith\tva12\t\tS,S,S,N\n"},
        {{"remove", "chief"}, 0, "Removed chief: its staff row.\n"},
        {{"remove", "chief"}, 1, ""},
        {{"list"}, 0, "jsmith\tva12\t\tS,S,S,N\n"},
    };
    // Every run must give its exit code and standard output, and write to the error stream exactly
    // when it fails.
    for (const Run &r : runs) {
        QString out, err;
        QTextStream o(&out), e(&err);
        QCOMPARE(runStaffCommand(db, r.args, o, e), r.rc);
        QCOMPARE(out, r.out);
        QCOMPARE(err.isEmpty(), r.rc == 0);
    }
    QString out, err;
    QTextStream o(&out), e(&err);
    // A file where the database's folder should be.
    QVERIFY(test::writeAll(dir.filePath(QStringLiteral("blocker")), "x"));
    QCOMPARE(runStaffCommand(dir.filePath(QStringLiteral("blocker/central.sqlite")), {QStringLiteral("list")}, o, e),
             2);
    QVERIFY(!err.isEmpty());
}

namespace {

// The number of roles of that name in the cluster, or -1 if the query fails.
int roleCount(QSqlDatabase db, const QString &login)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select count(*) from pg_roles where rolname = ?"));
    q.addBindValue(login);
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

// The first value as text, or the error text, so a failed query shows in the comparison.
QString scalar(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("failed: ") + q.lastError().text();
}

struct CommandRun
{
    int rc;
    QString out;
    QString err;
};

// Runs the staff command with its output and error streams caught in strings.
CommandRun runStaff(const QString &address, const QStringList &args)
{
    QString out, err;
    QTextStream o(&out), e(&err);
    const int rc = runStaffCommand(address, args, o, e);
    return {rc, out, err};
}

} // namespace

// A member who leaves: the row and the login role go, what the role owned
// passes to the owner, and the reports it stored keep its employee number.
void TestStaff::postgres_removeDropsTheRoleAndKeepsItsUploads()
{
    test::TestCentralDatabase central(QStringLiteral("postgresql"));
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));
    const QString leaver = QStringLiteral("qvx_leaver");
    // Added through the command, which on PostgreSQL also makes the login role, as the removal
    // message below shows.
    QCOMPARE(runStaff(central.address(), {"add", leaver, "--number", "HQ07", "--levels", "A,A,A,N"}).rc, 0);
    QCOMPARE(runStaff(central.address(), {"add", "chief", "--number", "HQ01", "--levels", "A,A,A,A"}).rc, 0);
    {
        RoleConnection role(central.address(), leaver);
        QVERIFY2(role.db().isOpen(), qPrintable(role.error()));
        // The leaver's role stores one report, which the database stamps with its number HQ07.
        QCOMPARE(StoreReport(role.db(), reportOf(QStringLiteral("12345"))), QString());
    }
    // Something the role owns besides its uploads.
    QVERIFY2(central.exec({QStringLiteral("create table leaver_notes (note text)"),
                           QStringLiteral("alter table leaver_notes owner to qvx_leaver")}),
             qPrintable(central.error()));

    const CommandRun removed = runStaff(central.address(), {"remove", leaver});
    QCOMPARE(removed.err, QString());
    QCOMPARE(removed.rc, 0);
    QCOMPARE(removed.out, QStringLiteral("Removed qvx_leaver: its staff row and its login role.\n"));
    QSqlDatabase owner = central.db();
    QCOMPARE(roleCount(owner, leaver), 0);
    // Chief was added with no region, so the region column is empty.
    QCOMPARE(runStaff(central.address(), {"list"}).out, QStringLiteral("chief\tHQ01\t\tA,A,A,A\n"));
    // The owner now owns the leaver's table.
    QCOMPARE(scalar(owner, QStringLiteral("select tableowner = current_user from pg_tables where tablename = "
                                          "'leaver_notes'")),
             QStringLiteral("true"));
    // The report and its version keep the leaver's employee number.
    QCOMPARE(scalar(owner, QStringLiteral("select count(*) from QVXReport where uploaded_by = 'HQ07'")),
             QStringLiteral("1"));
    QCOMPARE(scalar(owner, QStringLiteral("select count(*) from qvx_report_version where uploaded_by = 'HQ07'")),
             QStringLiteral("1"));

    const CommandRun again = runStaff(central.address(), {"remove", leaver});
    QCOMPARE(again.rc, 1);
    // The second removal finds no row.
    QCOMPARE(again.err, QStringLiteral("qvx5-agency: No member of staff has the login qvx_leaver.\n"));
}

// The role of the tables and the server's logins are refused even with a
// staff row, and keep it.
void TestStaff::postgres_removeRefusesTheOwnerAndTheServersLogins()
{
    test::TestCentralDatabase central(QStringLiteral("postgresql"));
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QSqlDatabase owner = central.db();
    QString error;
    // Makes an upload server login.
    QVERIFY2(addUploadServerLogin(owner, QStringLiteral("qvx_server_login"), error), qPrintable(error));
    const QString me = scalar(owner, QStringLiteral("select current_user"));
    // Each login and the reason its refusal must name: the owner's own role, the server login, and
    // the qvx_upload_server role itself.
    const QList<std::pair<QString, QString>> refused{
        {me, QStringLiteral(" owns the central database or is the login this command runs as")},
        {QStringLiteral("qvx_server_login"), QStringLiteral(" is an upload server's login (qvx_upload_server)")},
        {QStringLiteral("qvx_upload_server"), QStringLiteral(" is an upload server's login (qvx_upload_server)")},
    };
    for (const auto &[login, why] : refused) {
        // A staff row inserted directly for each, past staff add's checks.
        QVERIFY2(central.exec({QStringLiteral("insert into staff (login, employee_number, qvx) values ('") + login +
                               QStringLiteral("', 'HQ02', 'A')")}),
                 qPrintable(central.error()));
        const CommandRun r = runStaff(central.address(), {"remove", login});
        QCOMPARE(r.rc, 1);
        QVERIFY2(r.err.contains(login + why), qPrintable(r.err));
        // The role is still there.
        QCOMPARE(roleCount(owner, login), 1);
    }
    // All three rows stay in the list.
    QCOMPARE(runStaff(central.address(), {"list"}).out.count(QLatin1Char('\n')), 3);
}

// A role with a right in another database of the cluster cannot be dropped:
// what this database held of it goes, the role stays, and the message says
// which database holds it.
void TestStaff::postgres_removeKeepsARoleHeldElsewhere()
{
    test::TestCentralDatabase central(QStringLiteral("postgresql"));
    // A second database in the same cluster, sharing its roles.
    test::TestCentralDatabase elsewhere(QStringLiteral("postgresql"));
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QVERIFY2(elsewhere.isValid(), qPrintable(elsewhere.error()));
    const QString login = QStringLiteral("qvx_held_elsewhere");
    QCOMPARE(runStaff(central.address(), {"add", login, "--number", "HQ08", "--levels", "A,A,A,N"}).rc, 0);
    // A right in the other database keeps the role from being dropped.
    QVERIFY2(elsewhere.exec({QStringLiteral("grant select on cu030 to qvx_held_elsewhere")}),
             qPrintable(elsewhere.error()));
    const QString otherName = scalar(elsewhere.db(), QStringLiteral("select current_database()"));

    const CommandRun r = runStaff(central.address(), {"remove", login});
    QCOMPARE(r.rc, 1);
    // Nothing on standard output: the partial removal is reported only as an error.
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.contains(QStringLiteral("The staff row of qvx_held_elsewhere is removed and its rights in this "
                                           "database are revoked, but its login role stays")),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(otherName), qPrintable(r.err));
    QSqlDatabase owner = central.db();
    QCOMPARE(roleCount(owner, login), 1);
    // The staff row is gone.
    QCOMPARE(runStaff(central.address(), {"list"}).out, QString());
    // Its right in this database is revoked.
    QCOMPARE(scalar(owner, QStringLiteral("select has_table_privilege('qvx_held_elsewhere', 'public.cu030', "
                                          "'select')")),
             QStringLiteral("false"));

    // Once the other database lets go, the role goes with its own statements.
    QVERIFY2(elsewhere.exec({QStringLiteral("drop owned by qvx_held_elsewhere")}), qPrintable(elsewhere.error()));
    QVERIFY2(central.exec({QStringLiteral("drop role qvx_held_elsewhere")}), qPrintable(central.error()));
}

QTEST_GUILESS_MAIN(TestStaff)
#include "test_staff.moc"
