/*
 * Keeps the staff table of the central database and the rights built on it: the schema statements,
 * the upload server's role, adding and listing staff, and reading one user's levels. On PostgreSQL
 * each staff member is also a login role, and row level security lets a role write a report row
 * only when its staff row's add level and region or state reach that row's credit union. On SQLite
 * only the table is made and no role exists. Writers run each change in one transaction and roll
 * it back on any failure. DatabasePermissions reads the levels once, when it is built, and answers
 * from that copy.
 */
#include "regional/staff.h"

#include "platform/runtime_error.h"
#include "regional/central_database.h"

#include <QAtomicInt>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace qvx {

namespace {

// The levels a staff column may hold; checkStaffMember refuses any other value.
const QStringList Levels{QStringLiteral("A"), QStringLiteral("G"), QStringLiteral("R"), QStringLiteral("S"),
                         QStringLiteral("N")};

// A role name as an identifier, whatever characters it holds.
QString quotedIdentifier(const QString &name)
{
    // Doubling each double quote keeps the name inside the identifier: a"b becomes "a""b".
    QString out = name;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// A text as an SQL string literal with each single quote doubled, so O'Brien becomes 'O''Brien'.
// The logins are spliced into DO blocks and role statements, where no value can be bound.
QString quotedLiteral(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

bool exec(QSqlQuery &q, const QString &sql, QString &error)
{
    // Runs sql on q; on failure the driver's message, trimmed, goes into error and false is
    // returned.
    if (q.exec(sql))
        return true;
    error = q.lastError().text().trimmed();
    return false;
}

} // namespace

QStringList staffSchemaStatements(bool postgres)
{
    // The statements are to be run in order. The table is created only when it is missing, so
    // running them again leaves existing staff rows as they are.
    QStringList s{QStringLiteral("create table if not exists staff (login text not null primary key, "
                                 "employee_number text not null default '', employee_region text not null default '', "
                                 "qvx text not null default 'N', qvxadd text not null default 'N', "
                                 "qvxupdate text not null default 'N', qvxdelete text not null default 'N')")};
    // The function and the row security below are PostgreSQL features, so SQLite gets only the
    // table.
    if (!postgres)
        return s;
    // The same rules as the data object's scope check, over the staff row of
    // the role that runs the statement.
    s << QStringLiteral("create or replace function qvx_may_write(j integer) returns boolean language sql stable as $$ "
                        "select exists (select 1 from staff s join cu030 c on c.join_number = j "
                        "where s.login = current_user and ("
                        "s.qvxadd = 'A' "
                        "or (s.qvxadd in ('G', 'R') and trim(coalesce(c.region, '')) = trim(s.employee_region)) "
                        "or (s.qvxadd = 'S' and upper(trim(coalesce(c.state, ''))) = "
                        "case when s.qvx = 'S' then upper(left(s.employee_number, 2)) else '' end))) $$");
    // Each old policy is dropped before it is created again, so the list can run against a
    // database that already has them. Reading stays open to every role, and insert, update and
    // delete go through qvx_may_write on the row's join_number.
    for (const char *table : {"qvxreport", "officials", "branches"}) {
        const QString t = QLatin1String(table);
        const QString on = QStringLiteral(" on ") + t;
        s << QStringLiteral("alter table ") + t + QStringLiteral(" enable row level security");
        for (const char *policy : {"qvx_read", "qvx_insert", "qvx_update", "qvx_delete"})
            s << QStringLiteral("drop policy if exists ") + QLatin1String(policy) + on;
        s << QStringLiteral("create policy qvx_read") + on + QStringLiteral(" for select using (true)");
        s << QStringLiteral("create policy qvx_insert") + on +
                 QStringLiteral(" for insert with check (qvx_may_write(join_number))");
        s << QStringLiteral("create policy qvx_update") + on +
                 QStringLiteral(
                     " for update using (qvx_may_write(join_number)) with check (qvx_may_write(join_number))");
        s << QStringLiteral("create policy qvx_delete") + on +
                 QStringLiteral(" for delete using (qvx_may_write(join_number))");
    }
    return s;
}

// The whole setup is one DO block, so a role without the right to create roles reaches the
// exception handler and no error. The grants and policies then run only if the role exists,
// whoever created it.
QStringList uploadServerRoleStatements()
{
    // An owner without the right to create roles still gets its schema; the
    // server then connects as the owner, as on SQLite.
    QString block = QStringLiteral("do $$ begin "
                                   "begin create role qvx_upload_server nologin; "
                                   "exception when duplicate_object or unique_violation or insufficient_privilege "
                                   "then null; end; "
                                   "if exists (select 1 from pg_roles where rolname = 'qvx_upload_server') then "
                                   "grant select on cu030, cu_pin, staff to qvx_upload_server; "
                                   "grant select, insert, delete on cu_pin_failure to qvx_upload_server; "
                                   "grant select, insert, update, delete on qvxreport, officials, branches "
                                   "to qvx_upload_server; ");
    // Each policy lets the upload server's role past the qvx_may_write check, since that role has
    // no staff row to match.
    for (const char *table : {"qvxreport", "officials", "branches"}) {
        const QString on = QStringLiteral(" on ") + QLatin1String(table);
        block += QStringLiteral("drop policy if exists qvx_upload_server") + on + QStringLiteral("; ");
        block += QStringLiteral("create policy qvx_upload_server") + on +
                 QStringLiteral(" to qvx_upload_server using (true) with check (true); ");
    }
    block += QStringLiteral("end if; end $$");
    return {block};
}

bool addUploadServerLogin(QSqlDatabase &db, const QString &login, QString &error)
{
    // The same login pattern that checkStaffMember uses: a first character from letters, digits or
    // _, then up to 62 more that may also be . @ or -, 63 at most.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.@-]{0,62}$"));
    if (db.driverName() != QLatin1String("QPSQL")) {
        error = QStringLiteral("Only a PostgreSQL central database has roles; the upload server writes an SQLite "
                               "file as the user it runs as.");
        return false;
    }
    // The shared role's own name is refused as a login for it.
    if (!valid.match(login).hasMatch() || login == UploadServerRole) {
        error = QStringLiteral("A login is 1 to 63 letters, digits and _ . @ -, not starting with . @ or -.");
        return false;
    }
    QSqlQuery q(db);
    if (!exec(q, QStringLiteral("select 1 from pg_roles where rolname = 'qvx_upload_server'"), error))
        return false;
    // No row means the role was never created, because uploadServerRoleStatements ran as a role
    // that could not create it.
    if (!q.next()) {
        error = QStringLiteral("The role qvx_upload_server is missing; run qvx5-agency init as a role that may "
                               "create roles.");
        return false;
    }
    // The lookup is finished before the transaction begins and q is used again.
    q.finish();
    if (!db.transaction()) {
        error = db.lastError().text().trimmed();
        return false;
    }
    const QString role = quotedIdentifier(login);
    // The && stops at the first failure, so error holds that statement's message. An existing role
    // with this name is kept and only given membership.
    const bool ok = exec(q,
                         QStringLiteral("do $$ begin if not exists (select 1 from pg_roles where rolname = ") +
                             quotedLiteral(login) + QStringLiteral(") then create role ") + role +
                             QStringLiteral(" login; end if; end $$"),
                         error) &&
                    exec(q, QStringLiteral("grant qvx_upload_server to ") + role, error);
    q.finish();
    if (ok && db.commit())
        return true;
    // A failed commit leaves error empty, so the database's own message is used.
    if (error.isEmpty())
        error = db.lastError().text().trimmed();
    db.rollback();
    return false;
}

QString checkStaffMember(const StaffMember &m)
{
    static const QRegularExpression login(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.@-]{0,62}$"));
    if (!login.match(m.login).hasMatch())
        return QStringLiteral("A login is 1 to 63 letters, digits and _ . @ -, not starting with . @ or -.");
    // Each of the four levels must be one of the letters in Levels. The region may be empty.
    for (const QString &level : {m.access, m.add, m.update, m.remove}) {
        if (!Levels.contains(level))
            return QStringLiteral("Levels are four of A, G, R, S and N: ACCESS,ADD,UPDATE,DELETE.");
    }
    if (m.employeeNumber.trimmed().isEmpty())
        return QStringLiteral("An employee number is needed.");
    return QString();
}

bool addStaffMember(QSqlDatabase &db, const StaffMember &m, QString &error)
{
    error = checkStaffMember(m);
    if (!error.isEmpty())
        return false;
    // The driver decides whether the member also gets a PostgreSQL login role and grants.
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    if (!db.transaction()) {
        error = db.lastError().text().trimmed();
        return false;
    }
    QSqlQuery q(db);
    bool ok = true;
    // The role creation and the grants share the transaction with the staff row, so any failure
    // undoes all of them.
    if (postgres) {
        const QString role = quotedIdentifier(m.login);
        ok =
            exec(q,
                 QStringLiteral("do $$ begin if not exists (select 1 from pg_roles where rolname = ") +
                     quotedLiteral(m.login) + QStringLiteral(") then create role ") + role +
                     QStringLiteral(" login; end if; end $$"),
                 error) &&
            exec(q, QStringLiteral("grant select on cu030, cu110, qvxreport, officials, branches, staff to ") + role,
                 error) &&
            exec(q, QStringLiteral("grant insert, update, delete on qvxreport, officials, branches to ") + role, error);
    }
    if (ok) {
        // Deleting the old row first makes a second add of a login replace that member's row.
        ok = q.prepare(QStringLiteral("delete from staff where login = ?"));
        q.bindValue(0, m.login);
        ok = ok && q.exec();
        ok = ok && q.prepare(QStringLiteral("insert into staff (login, employee_number, employee_region, qvx, qvxadd, "
                                            "qvxupdate, qvxdelete) values (?, ?, ?, ?, ?, ?, ?)"));
        const QStringList values{
            m.login, m.employeeNumber.trimmed(), m.employeeRegion.trimmed(), m.access, m.add, m.update, m.remove};
        // A null QString would bind as SQL NULL, which the not null columns refuse, so an empty
        // string is bound in its place.
        for (int i = 0; ok && i < values.size(); ++i)
            q.bindValue(i, values.at(i).isNull() ? QStringLiteral("") : values.at(i)); // not NULL
        ok = ok && q.exec();
        if (!ok)
            error = q.lastError().text().trimmed();
    }
    q.finish();
    if (ok && db.commit())
        return true;
    if (error.isEmpty())
        error = db.lastError().text().trimmed();
    db.rollback();
    return false;
}

QList<StaffMember> listStaff(QSqlDatabase &db, QString &error)
{
    QList<StaffMember> out;
    QSqlQuery q(db);
    // On failure the list is empty and error is set. An empty table also gives an empty list, but
    // error is left alone.
    if (!exec(q,
              QStringLiteral("select login, employee_number, employee_region, qvx, qvxadd, qvxupdate, qvxdelete "
                             "from staff order by login"),
              error))
        return out;
    while (q.next()) {
        StaffMember m;
        m.login = q.value(0).toString();
        m.employeeNumber = q.value(1).toString();
        m.employeeRegion = q.value(2).toString();
        m.access = q.value(3).toString();
        m.add = q.value(4).toString();
        m.update = q.value(5).toString();
        m.remove = q.value(6).toString();
        out << m;
    }
    return out;
}

DatabasePermissions::DatabasePermissions(const QString &serverDb, const QString &osLogin)
{
    // The counter gives each object its own connection name, so objects built at the same time
    // never share one.
    static QAtomicInt serial;
    const QString name = QStringLiteral("qvx_permissions_") + QString::number(serial.fetchAndAddRelaxed(1));
    QString error;
    bool read = false;
    {
        QSqlDatabase db = openCentralDatabase(serverDb, name, error);
        if (db.isValid() && db.isOpen()) {
            const bool postgres = db.driverName() == QLatin1String("QPSQL");
            QSqlQuery q(db);
            // PostgreSQL matches the role the connection runs as. SQLite has no roles and takes
            // osLogin.
            read = q.prepare(QStringLiteral("select employee_number, employee_region, qvx, qvxadd, qvxupdate, "
                                            "qvxdelete from staff where login = ") +
                             (postgres ? QStringLiteral("current_user") : QStringLiteral("?")));
            if (!postgres)
                q.bindValue(0, osLogin);
            // read is true once the query ran, even when no row matched. A user without a staff
            // row then keeps m_member as it was built.
            read = read && q.exec();
            if (read && q.next()) {
                m_member.employeeNumber = q.value(0).toString();
                m_member.employeeRegion = q.value(1).toString();
                m_member.access = q.value(2).toString();
                m_member.add = q.value(3).toString();
                m_member.update = q.value(4).toString();
                m_member.remove = q.value(5).toString();
            }
        }
    }
    closeCentralDatabase(name);
    // Only a connection or query that failed throws. A missing staff row does not.
    if (!read)
        throw RuntimeError::fromNumber(RuntimeError::CannotCreateObject, QStringLiteral("Gantry.Permissions"));
}

QString DatabasePermissions::Permission(const QString &name) const
{
    // Names are matched in any case, and an unknown name is given "N".
    const QString key = name.toUpper();
    if (key == QLatin1String("QVX"))
        return m_member.access;
    if (key == QLatin1String("QVXADD"))
        return m_member.add;
    if (key == QLatin1String("QVXUPDATE"))
        return m_member.update;
    if (key == QLatin1String("QVXDELETE"))
        return m_member.remove;
    return QStringLiteral("N");
}

bool DatabasePermissions::isChosenBy(const QString &setting)
{
    // The setting counts when it is "db" in any case, with spaces around it ignored.
    return setting.trimmed().compare(QLatin1String("db"), Qt::CaseInsensitive) == 0;
}

} // namespace qvx
