/*
 * Runs the "staff" subcommand against the central database: the words after "staff" are checked
 * first, so bad arguments fail with the usage text (exit 1) before any connection is made. Only
 * then is the database opened under a fixed connection name and its schema checked. Then one of
 * addStaffMember, removeStaffMember or listStaff does the work. Input and login refusals exit 1,
 * database trouble exits 2, and the connection is closed on every path that reaches the database.
 * staffCommandHelp holds the matching help text.
 */
#include "agency/staff_command.h"

#include "central/central_database.h"
#include "central/schema_use.h"
#include "central/staff.h"

#include <QTextStream>

namespace qvx {

namespace {

const QString Usage =
    QStringLiteral("usage: qvx5-agency staff add LOGIN --number N [--region R] --levels ACCESS,ADD,UPDATE,DELETE\n"
                   "       qvx5-agency staff remove LOGIN\n"
                   "       qvx5-agency staff list\n");

// Reads "--name value" pairs after the login; false on anything else.
bool readOptions(const QStringList &args, StaffMember &m, QString &levels)
{
    // Word 0 is the verb and word 1 the login, so options start at 2 and go in name/value steps;
    // for "add bob --number 7 --levels A,A,A,A" i takes 2 then 4. A repeated option keeps its last
    // value.
    for (qsizetype i = 2; i < args.size(); i += 2) {
        // A trailing name with no value, as in "add bob --number", is refused here rather than
        // read past the end.
        if (i + 1 >= args.size())
            return false;
        const QString &name = args.at(i);
        const QString &value = args.at(i + 1);
        if (name == QLatin1String("--number"))
            m.employeeNumber = value;
        else if (name == QLatin1String("--region"))
            m.employeeRegion = value;
        else if (name == QLatin1String("--levels"))
            levels = value;
        else
            return false;
    }
    return true;
}

} // namespace

int runStaffCommand(const QString &serverDb, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const QString verb = args.value(0);
    StaffMember member;
    if (verb == QLatin1String("add")) {
        QString levels;
        member.login = args.value(1);
        // value(1) gives an empty login when it is missing, so the size check is what refuses a
        // bare "add".
        if (args.size() < 2 || !readOptions(args, member, levels)) {
            err << Usage;
            return 1;
        }
        // A missing --levels leaves levels empty, which splits into one item and is refused below
        // like "A,G,R" (three items).
        const QStringList l = levels.split(QLatin1Char(','));
        if (l.size() != 4) {
            err << "qvx5-agency: --levels takes four levels, ACCESS,ADD,UPDATE,DELETE\n";
            return 1;
        }
        // Each level is trimmed, so "A, G, R, S" is taken as well as "A,G,R,S".
        member.access = l.at(0).trimmed();
        member.add = l.at(1).trimmed();
        member.update = l.at(2).trimmed();
        member.remove = l.at(3).trimmed();
        // An empty reason means checkStaffMember accepted the member; any text is printed and
        // exits 1 without opening the database.
        if (const QString why = checkStaffMember(member); !why.isEmpty()) {
            err << "qvx5-agency: " << why << '\n';
            return 1;
        }
    } else if (verb == QLatin1String("remove")) {
        member.login = args.value(1);
        if (args.size() != 2 || member.login.isEmpty()) {
            err << Usage;
            return 1;
        }
    } else if (verb != QLatin1String("list") || args.size() != 1) {
        err << Usage;
        return 1;
    }

    const QString connection = QStringLiteral("qvx5-agency-staff");
    QString error;
    int rc = 0;
    {
        // The handle lives in this inner block so it is gone before closeCentralDatabase drops the
        // named connection below.
        QSqlDatabase db = openCentralDatabase(serverDb, connection, error);
        // The grants follow this version's policies and functions; on
        // another schema they are init's to bring up first.
        if (!db.isValid() || !db.isOpen() || !checkCentralSchema(db, serverDb, false, error)) {
            err << "qvx5-agency: " << error << '\n';
            rc = 2;
        } else if (verb == QLatin1String("add")) {
            if (addStaffMember(db, member, error))
                out << member.login << ": " << member.access << ',' << member.add << ',' << member.update << ','
                    << member.remove << '\n';
            else {
                err << "qvx5-agency: " << error << '\n';
                rc = 2;
            }
        } else if (verb == QLatin1String("remove")) {
            // The message depends on the driver, since only on PostgreSQL is a login role dropped
            // along with the staff row.
            const bool postgres = db.driverName() == QLatin1String("QPSQL");
            switch (removeStaffMember(db, member.login, error)) {
            case StaffRemoval::Removed:
                out << "Removed " << member.login
                    << (postgres ? ": its staff row and its login role." : ": its staff row.") << '\n';
                break;
            // These outcomes concern the login rather than the database, so they exit 1 like
            // refused arguments.
            case StaffRemoval::RoleKept:
            case StaffRemoval::UnknownLogin:
            case StaffRemoval::Refused:
                err << "qvx5-agency: " << error << '\n';
                rc = 1;
                break;
            case StaffRemoval::Failed:
                err << "qvx5-agency: " << error << '\n';
                rc = 2;
                break;
            }
        } else {
            const QList<StaffMember> staff = listStaff(db, error);
            // An error does not hide the rows that did come back: they are still printed, and the
            // exit code is 2.
            if (!error.isEmpty()) {
                err << "qvx5-agency: " << error << '\n';
                rc = 2;
            }
            for (const StaffMember &m : staff)
                out << m.login << '\t' << m.employeeNumber << '\t' << m.employeeRegion << '\t' << m.access << ','
                    << m.add << ',' << m.update << ',' << m.remove << '\n';
        }
    }
    // Reached on every path that opened the database, whether or not the open succeeded.
    closeCentralDatabase(connection);
    out.flush();
    err.flush();
    return rc;
}

QString staffCommandHelp()
{
    return QStringLiteral("  qvx5-agency staff add LOGIN --number N [--region R]\n"
                          "                        --levels ACCESS,ADD,UPDATE,DELETE --db ADDRESS\n"
                          "      Adds a member of staff or changes one: on PostgreSQL the login role is\n"
                          "      created and granted what Quorix needs; the levels (A, G, R, S or N)\n"
                          "      are those of the permission store, read when qvx5.INI says\n"
                          "      Permissions=db. A level G or R needs --region; a level S needs access\n"
                          "      level S and an employee number that starts with a state (VA12); the\n"
                          "      number may not be Courio. PostgreSQL lets each role write only the\n"
                          "      reports within its add level's scope, and records its employee number\n"
                          "      and the time of each of its uploads.\n"
                          "  qvx5-agency staff remove LOGIN --db ADDRESS\n"
                          "      Removes a member of staff: the staff row and, on PostgreSQL, the login\n"
                          "      role, once what it owns in the database is handed to you (REASSIGN\n"
                          "      OWNED) and its rights there are revoked (DROP OWNED). A role that still\n"
                          "      has objects or rights in another database of the cluster stays, and\n"
                          "      the message names them (exit 1). The database's owner and the upload\n"
                          "      server's logins are refused; so is a login with no staff row. Reports\n"
                          "      the member stored keep its employee number.\n"
                          "  qvx5-agency staff list --db ADDRESS\n"
                          "      One line per member: login, employee number, region, the four levels.\n");
}

} // namespace qvx
