#include "central/staff.h"

#include "central/central_database.h"
#include "central/pin_schema.h"
#include "central/report_store.h"
#include "platform/runtime_error.h"
#include "rules/field_rules.h"

#include <QAtomicInt>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace qvx {

namespace {

const QStringList Levels{QStringLiteral("A"), QStringLiteral("G"), QStringLiteral("R"), QStringLiteral("S"),
                         QStringLiteral("N")};

// A role name as an identifier, whatever characters it holds.
QString quotedIdentifier(const QString &name)
{
    QString out = name;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString quotedLiteral(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

bool exec(QSqlQuery &q, const QString &sql, QString &error)
{
    if (q.exec(sql))
        return true;
    error = q.lastError().text().trimmed();
    return false;
}

// Makes the login role when there is none; an existing one keeps its password.
bool createLoginRole(QSqlQuery &q, const QString &login, QString &error)
{
    return exec(q,
                QStringLiteral("do $$ begin if not exists (select 1 from pg_roles where rolname = ") +
                    quotedLiteral(login) + QStringLiteral(") then create role ") + quotedIdentifier(login) +
                    QStringLiteral(" login; end if; end $$"),
                error);
}

// Ends the transaction: committed when everything in it went well, else
// rolled back with the first error kept.
bool commitOrRollBack(QSqlDatabase &db, bool ok, QString &error)
{
    if (ok && db.commit())
        return true;
    if (error.isEmpty())
        error = db.lastError().text().trimmed();
    db.rollback();
    return false;
}

// The privileges of the staff roles whose rows match condition (SQL over
// the staff row s), as their rows say: every staff role reads; one with an
// add level other than N may insert reports, and clear and lock those within
// its scope through the store's functions, where the row-level security lets
// it. No staff role may update or delete them itself, nor truncate them:
// either right would also let it LOCK TABLE and hold up every filing. Roles
// that need no temporary tables get none. The connected role and superusers
// are left as they are.
QString staffPrivilegesBlock(const QString &condition)
{
    const QString reports =
        QStringLiteral("public.qvxreport, public.officials, public.branches, public.qvx_report_version");
    const QString functions =
        QStringLiteral("function public.qvx_store_lock(integer), public.qvx_clear_report(integer, text)");
    return QStringLiteral("do $$ declare r record; begin "
                          "for r in select s.login, s.qvxadd from public.staff s "
                          "join pg_catalog.pg_roles g on g.rolname = s.login "
                          "where g.rolname <> current_user and not g.rolsuper and (") +
           condition +
           QStringLiteral(") loop "
                          "execute format('grant select on public.cu030, public.cu110, ") +
           reports +
           QStringLiteral(", public.staff, public.qvx_filing_log to %I', r.login); "
                          "execute format('revoke update, delete, truncate on ") +
           reports +
           QStringLiteral(" from %I', r.login); "
                          "if r.qvxadd = 'N' then "
                          "execute format('revoke insert on ") +
           reports +
           QStringLiteral(" from %I', r.login); execute format('revoke usage on sequence "
                          "public.qvx_report_version_version_id_seq from %I', r.login); "
                          "execute format('revoke execute on ") +
           functions +
           QStringLiteral(" from %I', r.login); "
                          "else execute format('grant insert on ") +
           reports +
           QStringLiteral(" to %I', r.login); execute format('grant usage on sequence "
                          "public.qvx_report_version_version_id_seq to %I', r.login); "
                          "execute format('grant execute on ") +
           functions +
           QStringLiteral(" to %I', r.login); end if; "
                          "execute format('revoke temporary on database %I from %I', current_database(), r.login); "
                          "end loop; end $$");
}

// A staff row's scopes as the desktop derives them (SQL over the staff row
// s): the employee region for levels G and R; for level S the state code,
// the first two letters of the employee number in upper case, and only with
// access level S. Null when blank, so that a blank scope matches nothing
// rather than a credit union whose Region or state is blank.
const QString RegionScope = QStringLiteral("nullif(trim(s.employee_region), '')");
// The connected role as the staff table's key compares with it: current_user
// is a name, whose collation would keep the key's index out of the lookup,
// and the data object reads lists with sequential scans turned off, which
// would then price the whole query past the threshold of compiling it.
const QString CurrentLogin = QStringLiteral("(current_user::text collate \"default\")");
const QString StateScope =
    QStringLiteral("case when s.qvx = 'S' then nullif(upper(trim(left(s.employee_number, 2))), '') end");

} // namespace

QStringList staffSchemaStatements(bool postgres)
{
    QStringList s{QStringLiteral("create table if not exists staff (login text not null primary key, "
                                 "employee_number text not null default '', employee_region text not null default '', "
                                 "qvx text not null default 'N', qvxadd text not null default 'N', "
                                 "qvxupdate text not null default 'N', qvxdelete text not null default 'N')")};
    if (!postgres)
        return s;
    // PostgreSQL finds an unqualified name in the session's temporary schema
    // first, so a staff role's own temporary "staff" table naming it level A
    // would otherwise answer for the real one. Every name below carries its
    // schema, every function fixes its search_path with pg_temp last, and
    // nobody but the owner makes temporary tables or objects in public at all.
    s << QStringLiteral("do $$ begin "
                        "execute format('revoke temporary on database %I from public', current_database()); "
                        "revoke create on schema public from public; end $$");
    // The same rules as the data object's scope check, over the staff row of
    // a login: qvx_may_write for the role that runs the statement, as the
    // policies ask; qvx_may_write_as for the functions of the store, which
    // run as the owner and ask for the session's login.
    s << QStringLiteral("create or replace function public.qvx_may_write_as(who text, j integer) returns boolean "
                        "language sql stable set search_path = pg_catalog, public, pg_temp as $$ "
                        "select exists (select 1 from public.staff s join public.cu030 c on c.join_number = $2 "
                        "where s.login = $1 and ("
                        "s.qvxadd = 'A' "
                        "or (s.qvxadd in ('G', 'R') and trim(coalesce(c.region, '')) = ") +
             RegionScope +
             QStringLiteral(") "
                            "or (s.qvxadd = 'S' and upper(trim(coalesce(c.state, ''))) = ") +
             StateScope + QStringLiteral("))) $$");
    s << QStringLiteral("create or replace function public.qvx_may_write(j integer) returns boolean language sql "
                        "stable set search_path = pg_catalog, public, pg_temp as $$ "
                        "select public.qvx_may_write_as(current_user, j) $$");
    // Reading, staff whose add level is S see what the desktop lets them
    // retrieve: the reports of state charters (60000 and above) that name
    // their state, and the officials and branches of those reports; every
    // other level reads every report. Each staff lookup is a subquery of its
    // own that names no column of the row, so the planner runs it once per
    // query, not once per row, and the other levels pay one lookup for a
    // whole retrieval or filing status. What a row needs looked up is asked
    // of a function of small declared cost: written out as a subquery, the
    // planner would count it for every row of every user and, past its
    // threshold, compile the query to machine code first, which takes longer
    // than the filing status itself.
    s << QStringLiteral(
        "create or replace function public.qvx_state_charter(j integer) returns boolean "
        "language plpgsql stable cost 1 set search_path = pg_catalog, public, pg_temp set jit = off as $$ "
        "begin return exists (select 1 from public.cu030 c where c.join_number = j and "
        "c.cu_number >= 60000); end $$");
    // The header's own policy decides, for the role that asks.
    s << QStringLiteral(
        "create or replace function public.qvx_report_readable(j integer, d text) returns boolean "
        "language plpgsql stable cost 1 set search_path = pg_catalog, public, pg_temp set jit = off as $$ "
        "begin return exists (select 1 from public.qvxreport q where q.join_number = j and "
        "q.report_date = d); end $$");
    const QString notStateLevel =
        QStringLiteral("coalesce((select s.qvxadd <> 'S' from public.staff s where s.login = ") + CurrentLogin +
        QStringLiteral("), true)");
    const QString userState = QStringLiteral("(select ") + StateScope +
                              QStringLiteral(" from public.staff s where s.login = ") + CurrentLogin + QLatin1Char(')');
    for (const char *table : {"qvxreport", "officials", "branches"}) {
        const QString t = QStringLiteral("public.") + QLatin1String(table);
        const QString on = QStringLiteral(" on ") + t;
        s << QStringLiteral("alter table ") + t + QStringLiteral(" enable row level security");
        // Updates and deletes are no staff right any more (see
        // staffPrivilegesBlock); their policies of older versions go.
        for (const char *policy : {"qvx_read", "qvx_insert", "qvx_update", "qvx_delete"})
            s << QStringLiteral("drop policy if exists ") + QLatin1String(policy) + on;
        const QString readable = QLatin1String(table) == QLatin1String("qvxreport")
                                     ? QString(QStringLiteral("qvxreport.state = ") + userState +
                                               QStringLiteral(" and public.qvx_state_charter(qvxreport.join_number)"))
                                     : QStringLiteral("public.qvx_report_readable(") + QLatin1String(table) +
                                           QStringLiteral(".join_number, ") + QLatin1String(table) +
                                           QStringLiteral(".report_date)");
        s << QStringLiteral("create policy qvx_read") + on + QStringLiteral(" for select using (") + notStateLevel +
                 QStringLiteral(" or (") + readable + QStringLiteral("))");
        s << QStringLiteral("create policy qvx_insert") + on +
                 QStringLiteral(" for insert with check (public.qvx_may_write(join_number))");
    }
    // The filing log by the access level's scope, as the desktop scopes what
    // it shows: "A" every attempt; "G" and "R" those of charters in the
    // employee region; "S" those of charters in the scope code's state. An
    // attempt that named no known charter is agency-wide business. Both
    // tests name no column of the row: the planner takes the level "A" test
    // once per query, and the charters within the scope once, as a set that
    // each row is looked up in; a test per row would take seconds over a
    // season's attempts.
    s << QStringLiteral("alter table public.qvx_filing_log enable row level security");
    s << QStringLiteral("drop policy if exists qvx_read on public.qvx_filing_log");
    s << QStringLiteral("create policy qvx_read on public.qvx_filing_log for select using ("
                        "coalesce((select s.qvx = 'A' from public.staff s where s.login = ") +
             CurrentLogin +
             QStringLiteral(
                 "), false) "
                 "or qvx_filing_log.cu_number in (select c.cu_number from public.staff s join public.cu030 c "
                 "on (s.qvx in ('G', 'R') and trim(coalesce(c.region, '')) = ") +
             RegionScope +
             QStringLiteral(") "
                            "or (s.qvx = 'S' and upper(trim(coalesce(c.state, ''))) = ") +
             StateScope + QStringLiteral(") where s.login = ") + CurrentLogin + QStringLiteral("))");
    // A database made before these rules gets them for the staff it has.
    s << staffPrivilegesBlock(QStringLiteral("true"));
    return s;
}

QStringList uploadServerRoleStatements()
{
    // An owner without the right to create roles still gets its schema; the
    // server then connects as the owner, as on SQLite.
    QString block = QStringLiteral("do $$ begin "
                                   "begin create role qvx_upload_server nologin; "
                                   "exception when duplicate_object or unique_violation or insufficient_privilege "
                                   "then null; end; "
                                   "if exists (select 1 from pg_catalog.pg_roles where rolname = 'qvx_upload_server') "
                                   "then "
                                   "grant select on public.cu030, public.cu_pin, public.staff, public.qvx_schema "
                                   "to qvx_upload_server; "
                                   "grant select, insert, delete on public.cu_pin_failure to qvx_upload_server; "
                                   // Of a PIN it records only when it last matched;
                                   // unlocks by hand it reads.
                                   "grant update (matched_at) on public.cu_pin to qvx_upload_server; "
                                   "grant select on public.cu_pin_address_unlock to qvx_upload_server; "
                                   "grant select, insert, update, delete on public.qvxreport, public.officials, "
                                   "public.branches to qvx_upload_server; "
                                   // Versions it adds and reads; it changes none.
                                   "grant select, insert on public.qvx_report_version to qvx_upload_server; "
                                   "revoke update, delete, truncate on public.qvx_report_version "
                                   "from qvx_upload_server; "
                                   "grant usage on sequence public.qvx_report_version_version_id_seq "
                                   "to qvx_upload_server; "
                                   "grant execute on function public.qvx_lock_charter(integer), "
                                   "public.qvx_store_lock(integer), public.qvx_clear_report(integer, text) "
                                   "to qvx_upload_server; "
                                   // It records attempts and prunes old ones
                                   // through the owner's functions only: it can
                                   // neither read nor change nor delete a row
                                   // itself (older versions granted that).
                                   "revoke all on public.qvx_filing_log from qvx_upload_server; "
                                   "revoke all on sequence public.qvx_filing_log_attempt_id_seq "
                                   "from qvx_upload_server; "
                                   "drop policy if exists qvx_upload_server on public.qvx_filing_log; "
                                   "grant execute on function public.qvx_record_attempt(text, integer, text, text, "
                                   "text, text, text, bigint), public.qvx_prune_filing_log(integer) "
                                   "to qvx_upload_server; ");
    for (const char *table : {"qvxreport", "officials", "branches"}) {
        const QString on = QStringLiteral(" on public.") + QLatin1String(table);
        block += QStringLiteral("drop policy if exists qvx_upload_server") + on + QStringLiteral("; ");
        block += QStringLiteral("create policy qvx_upload_server") + on +
                 QStringLiteral(" to qvx_upload_server using (true) with check (true); ");
    }
    block += QStringLiteral("drop policy if exists qvx_upload_server_read on public.qvx_report_version; "
                            "drop policy if exists qvx_upload_server_insert on public.qvx_report_version; "
                            "create policy qvx_upload_server_read on public.qvx_report_version for select "
                            "to qvx_upload_server using (true); "
                            "create policy qvx_upload_server_insert on public.qvx_report_version for insert "
                            "to qvx_upload_server with check (true); ");
    block += QStringLiteral("end if; end $$");
    return {block};
}

bool addUploadServerLogin(QSqlDatabase &db, const QString &login, QString &error)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.@-]{0,62}$"));
    if (db.driverName() != QLatin1String("QPSQL")) {
        error = QStringLiteral("Only a PostgreSQL central database has roles; the upload server writes an SQLite "
                               "file as the user it runs as.");
        return false;
    }
    if (!valid.match(login).hasMatch() || login == UploadServerRole) {
        error = QStringLiteral("A login is 1 to 63 letters, digits and _ . @ -, not starting with . @ or -.");
        return false;
    }
    QSqlQuery q(db);
    if (!exec(q, QStringLiteral("select 1 from pg_roles where rolname = 'qvx_upload_server'"), error))
        return false;
    if (!q.next()) {
        error = QStringLiteral("The role qvx_upload_server is missing; run qvx5-agency init as a role that may "
                               "create roles.");
        return false;
    }
    q.finish();
    if (!db.transaction()) {
        error = db.lastError().text().trimmed();
        return false;
    }
    const QString role = quotedIdentifier(login);
    const bool ok =
        createLoginRole(q, login, error) && exec(q, QStringLiteral("grant qvx_upload_server to ") + role, error);
    q.finish();
    return commitOrRollBack(db, ok, error);
}

QString checkStaffMember(const StaffMember &m)
{
    static const QRegularExpression login(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.@-]{0,62}$"));
    if (!login.match(m.login).hasMatch())
        return QStringLiteral("A login is 1 to 63 letters, digits and _ . @ -, not starting with . @ or -.");
    for (const QString &level : {m.access, m.add, m.update, m.remove}) {
        if (!Levels.contains(level))
            return QStringLiteral("Levels are four of A, G, R, S and N: ACCESS,ADD,UPDATE,DELETE.");
    }
    const QString number = m.employeeNumber.trimmed();
    if (number.isEmpty())
        return QStringLiteral("An employee number is needed.");
    // What the database records of a staff member's upload is this number;
    // "Courio" there means a credit union's own filing.
    if (number.compare(CourioUploader, Qt::CaseInsensitive) == 0)
        return QStringLiteral("The employee number may not be ") + CourioUploader +
               QStringLiteral(": that name marks a credit union's own filing.");
    // A blank scope would match nothing at all; better said now than found
    // out at the first upload.
    const QStringList levels{m.access, m.add, m.update, m.remove};
    if ((levels.contains(QStringLiteral("G")) || levels.contains(QStringLiteral("R"))) &&
        m.employeeRegion.trimmed().isEmpty())
        return QStringLiteral("Levels G and R need the member's region: --region R.");
    if (levels.contains(QStringLiteral("S"))) {
        const QString state = number.left(2).toUpper();
        if (m.access != QLatin1String("S") || state.size() != 2 || !StateListEntries().contains(state))
            return QStringLiteral("Level S needs a state: access level S and an employee number that starts with "
                                  "the state's two letters, such as VA12.");
    }
    return QString();
}

bool addStaffMember(QSqlDatabase &db, const StaffMember &m, QString &error)
{
    error = checkStaffMember(m);
    if (!error.isEmpty())
        return false;
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    if (!db.transaction()) {
        error = db.lastError().text().trimmed();
        return false;
    }
    QSqlQuery q(db);
    bool ok = true;
    if (postgres) {
        ok = createLoginRole(q, m.login, error);
    }
    if (ok) {
        ok = q.prepare(QStringLiteral("delete from staff where login = ?"));
        q.bindValue(0, m.login);
        ok = ok && q.exec();
        ok = ok && q.prepare(QStringLiteral("insert into staff (login, employee_number, employee_region, qvx, qvxadd, "
                                            "qvxupdate, qvxdelete) values (?, ?, ?, ?, ?, ?, ?)"));
        const QStringList values{
            m.login, m.employeeNumber.trimmed(), m.employeeRegion.trimmed(), m.access, m.add, m.update, m.remove};
        for (int i = 0; ok && i < values.size(); ++i)
            q.bindValue(i, values.at(i).isNull() ? QStringLiteral("") : values.at(i)); // not NULL
        ok = ok && q.exec();
        if (!ok)
            error = q.lastError().text().trimmed();
    }
    // The role's privileges follow its row, also when its add level drops to N.
    if (ok && postgres)
        ok = exec(q, staffPrivilegesBlock(QStringLiteral("s.login = ") + quotedLiteral(m.login)), error) &&
             exec(q, pinPrivilegesBlock(QStringLiteral("s.login = ") + quotedLiteral(m.login)), error);
    q.finish();
    return commitOrRollBack(db, ok, error);
}

StaffRemoval removeStaffMember(QSqlDatabase &db, const QString &login, QString &error)
{
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    QSqlQuery q(db);
    bool roleExists = false;
    bool memberAlready = false;
    if (postgres) {
        // The role of the tables and the server's logins are not staff to
        // remove, whether or not someone gave them a staff row.
        if (!exec(q,
                  QStringLiteral(
                      "select r.rolname = current_user, r.rolname = (select pg_catalog.pg_get_userbyid(d.datdba) "
                      "from pg_catalog.pg_database d where d.datname = current_database()), "
                      "r.rolname = '") +
                      UploadServerRole +
                      QStringLiteral("' or coalesce(pg_catalog.pg_has_role(r.oid, "
                                     "pg_catalog.to_regrole('") +
                      UploadServerRole +
                      QStringLiteral("')::oid, 'MEMBER'), false), pg_catalog.pg_has_role(current_user, r.oid, "
                                     "'MEMBER') "
                                     "from pg_catalog.pg_roles r where r.rolname = ") +
                      quotedLiteral(login),
                  error))
            return StaffRemoval::Failed;
        if (q.next()) {
            roleExists = true;
            if (q.value(0).toBool() || q.value(1).toBool()) {
                error = login + QStringLiteral(" owns the central database or is the login this command runs as; "
                                               "it is not removed.");
                return StaffRemoval::Refused;
            }
            if (q.value(2).toBool()) {
                error = login + QStringLiteral(" is an upload server's login (") + UploadServerRole +
                        QStringLiteral("); it is not removed.");
                return StaffRemoval::Refused;
            }
            memberAlready = q.value(3).toBool();
        }
        q.finish();
    }
    if (!db.transaction()) {
        error = db.lastError().text().trimmed();
        return StaffRemoval::Failed;
    }
    const auto fail = [&](StaffRemoval result) {
        q.finish();
        db.rollback();
        return result;
    };
    if (!q.prepare(QStringLiteral("delete from staff where login = ?"))) {
        error = q.lastError().text().trimmed();
        return fail(StaffRemoval::Failed);
    }
    q.addBindValue(login);
    if (!q.exec()) {
        error = q.lastError().text().trimmed();
        return fail(StaffRemoval::Failed);
    }
    if (q.numRowsAffected() < 1) {
        error = QStringLiteral("No member of staff has the login ") + login + QLatin1Char('.');
        return fail(StaffRemoval::UnknownLogin);
    }
    StaffRemoval result = StaffRemoval::Removed;
    if (postgres && roleExists) {
        const QString role = quotedIdentifier(login);
        // REASSIGN and DROP OWNED take the rights of the role itself; a
        // login that may create roles may give itself those.
        bool ok = memberAlready || exec(q, QStringLiteral("grant ") + role + QStringLiteral(" to current_user"), error);
        ok = ok && exec(q, QStringLiteral("reassign owned by ") + role + QStringLiteral(" to current_user"), error) &&
             exec(q, QStringLiteral("drop owned by ") + role, error) &&
             exec(q, QStringLiteral("savepoint qvx_drop_role"), error);
        if (!ok)
            return fail(StaffRemoval::Failed);
        if (!exec(q, QStringLiteral("drop role ") + role, error)) {
            // Objects or rights in other databases of the cluster hold it;
            // those are for their own databases' owners to remove.
            // PostgreSQL's own words name the databases; Qt's part adds nothing.
            QString why = q.lastError().databaseText().simplified();
            if (why.startsWith(QLatin1String("ERROR: ")))
                why.remove(0, 7);
            if (why.isEmpty())
                why = error.simplified();
            if (!exec(q, QStringLiteral("rollback to savepoint qvx_drop_role"), error) ||
                (!memberAlready &&
                 !exec(q, QStringLiteral("revoke ") + role + QStringLiteral(" from current_user"), error)))
                return fail(StaffRemoval::Failed);
            error = QStringLiteral("The staff row of ") + login +
                    QStringLiteral(" is removed and its rights in this database are revoked, but its login role "
                                   "stays: ") +
                    why +
                    QStringLiteral(". Run REASSIGN OWNED BY and DROP OWNED BY for it in each database named, then "
                                   "DROP ROLE.");
            result = StaffRemoval::RoleKept;
        }
    }
    q.finish();
    QString commitError;
    if (!commitOrRollBack(db, true, commitError)) {
        error = commitError;
        return StaffRemoval::Failed;
    }
    return result;
}

QList<StaffMember> listStaff(QSqlDatabase &db, QString &error)
{
    QList<StaffMember> out;
    QSqlQuery q(db);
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
    static QAtomicInt serial;
    const QString name = QStringLiteral("qvx_permissions_") + QString::number(serial.fetchAndAddRelaxed(1));
    QString error;
    bool read = false;
    {
        QSqlDatabase db = openCentralDatabase(serverDb, name, error);
        if (db.isValid() && db.isOpen()) {
            const bool postgres = db.driverName() == QLatin1String("QPSQL");
            QSqlQuery q(db);
            read = q.prepare(QStringLiteral("select employee_number, employee_region, qvx, qvxadd, qvxupdate, "
                                            "qvxdelete from staff where login = ") +
                             (postgres ? QStringLiteral("current_user") : QStringLiteral("?")));
            if (!postgres)
                q.bindValue(0, osLogin);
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
    if (!read)
        throw RuntimeError::fromNumber(RuntimeError::CannotCreateObject, QStringLiteral("Gantry.Permissions"));
}

QString DatabasePermissions::Permission(const QString &name) const
{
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
    return setting.trimmed().compare(QLatin1String("db"), Qt::CaseInsensitive) == 0;
}

} // namespace qvx
