#pragma once

#include "platform/permissions.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace qvx {

// One member of the agency's staff: the login the database knows (on
// PostgreSQL the role, on SQLite the operating-system login), the employee
// number and region, and the four one-letter levels of the permission store.
struct StaffMember
{
    QString login;
    QString employeeNumber;
    QString employeeRegion;
    QString access = QStringLiteral("N"); // QVX
    QString add = QStringLiteral("N");    // QVXADD
    QString update = QStringLiteral("N"); // QVXUPDATE
    QString remove = QStringLiteral("N"); // QVXDELETE

    bool operator==(const StaffMember &) const = default;
};

// The staff table on both engines and, on PostgreSQL, the row-level security
// that holds each staff role to its scope. Writing, by the add level: "A"
// any credit union; "G" and "R" those whose Region is the employee region;
// "S" those whose state is the scope code (the first two letters of the
// employee number, upper case, when the access level is "S"); any other add
// level writes nothing, and a role whose add level is "N" has no right to
// write at all. Staff insert reports and clear them only through the
// store's functions (reportStoreStatements); none may update or delete rows
// itself. Reading: a role whose add level is "S" reads the reports of state
// charters (60000 and above) that name its state, as the desktop's retrieval
// allows; every other role reads every report. Staff read the filing log
// within their access level's scope ("A" all, "G" and "R" their region, "S"
// their state). A blank scope matches nothing. The owner of the tables (the
// agency's own tool and upload server) is not limited. Run on a database made
// earlier, the statements bring its functions, policies and the privileges
// of the staff it lists up to date.
QStringList staffSchemaStatements(bool postgres);

// The role an upload server connects in on PostgreSQL, through a login role
// that is a member of it: it reads the charters and the PINs, records wrong
// PINs, and writes the reports of every credit union, past the row-level
// security that limits staff; it records filing attempts and prunes old ones
// only through the owner's functions, which fold a flood into counts and keep
// the owner's floor of days. It cannot issue PINs, change the credit unions or
// the staff list, nor read, change or delete a row of the filing log. Made by
// the schema when the owner may create roles.
inline const QString UploadServerRole = QStringLiteral("qvx_upload_server");

// The statements that make UploadServerRole and grant it its part; after the
// tables they name.
QStringList uploadServerRoleStatements();

// Creates the login role when it is not there and makes it a member of
// UploadServerRole (PostgreSQL only). False with error set otherwise; then
// nothing was changed.
bool addUploadServerLogin(QSqlDatabase &db, const QString &login, QString &error);

// Checks a login and four levels as `qvx5-agency staff add` takes them: a
// level G or R needs a region, a level S a state (access level S and an
// employee number that starts with a state of the program's list), and the
// employee number may not be the name that marks Courio filings. The empty
// text when they are usable, otherwise why not.
QString checkStaffMember(const StaffMember &member);

// Adds the member or changes its row; on PostgreSQL also creates the login
// role when it is not there and grants it what the program needs. False with
// error set when it could not be done; then nothing was changed.
bool addStaffMember(QSqlDatabase &db, const StaffMember &member, QString &error);

// What removeStaffMember did.
enum class StaffRemoval {
    Removed,      // the staff row, and on PostgreSQL the login role, are gone
    RoleKept,     // the row and the role's rights in this database are gone; the role is not (error says why)
    UnknownLogin, // no staff row has the login; nothing changed
    Refused,      // the database's owner or the upload server's login; nothing changed
    Failed,       // the database failed; nothing changed
};

// Removes the member's staff row. On PostgreSQL also its login role: what the
// role owns in this database goes to the connected login (REASSIGN OWNED), its
// rights here are revoked (DROP OWNED), and the role is dropped. A role that
// still has objects or rights in another database of the cluster cannot be
// dropped: then the row and what was in this database are removed all the
// same, the role stays, and error names what holds it. The database's owner,
// the connected login and the upload server's logins are refused. The reports
// a member stored keep its employee number in uploaded_by: history stays.
// error says why for every result but Removed.
StaffRemoval removeStaffMember(QSqlDatabase &db, const QString &login, QString &error);

// Every member, by login.
QList<StaffMember> listStaff(QSqlDatabase &db, QString &error);

// The permission component when qvx5.INI says Permissions=db: the levels of
// the connected login (PostgreSQL) or of the operating-system login (SQLite)
// from the staff table, so the agency keeps one list. A login without a row
// has level "N" everywhere. Throws RuntimeError 429 when the database cannot
// be read, as when the permission component is not installed.
class DatabasePermissions : public Permissions
{
public:
    DatabasePermissions(const QString &serverDb, const QString &osLogin);

    void setApplicationName(const QString &name) override { m_applicationName = name; }
    QString applicationName() const override { return m_applicationName; }
    QString Permission(const QString &name) const override;
    QString EmployeeRegion() const override { return m_member.employeeRegion; }
    QString EmployeeNumber() const override { return m_member.employeeNumber; }

    // The value of Permissions in qvx5.INI that chooses this component.
    static bool isChosenBy(const QString &setting);

private:
    StaffMember m_member;
    QString m_applicationName;
};

} // namespace qvx
