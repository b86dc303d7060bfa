#include "central/central_database.h"

#include "central/mail_schema.h"
#include "central/pin_schema.h"
#include "central/report_store.h"
#include "central/report_versions.h"
#include "central/season.h"
#include "central/staff.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace qvx {

bool isPostgresAddress(const QString &serverDb)
{
    return serverDb.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           serverDb.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

namespace {

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Percent-decoded as libpq decodes a URI's parts; false for a % that
// introduces no two hex digits, or a decoded zero byte.
bool percentDecode(QStringView raw, QString &decoded)
{
    for (qsizetype i = 0; i < raw.size(); ++i)
        if (raw.at(i) == QLatin1Char('%') &&
            (i + 2 >= raw.size() || !isHexDigit(raw.at(i + 1)) || !isHexDigit(raw.at(i + 2))))
            return false;
    const QByteArray bytes = QByteArray::fromPercentEncoding(raw.toUtf8());
    if (bytes.contains('\0'))
        return false;
    decoded = QString::fromUtf8(bytes);
    return true;
}

// The URI's scheme with its "//", as long as the text it starts.
qsizetype schemeLength(const QString &address)
{
    for (const QLatin1String scheme : {QLatin1String("postgresql://"), QLatin1String("postgres://")})
        if (address.startsWith(scheme, Qt::CaseInsensitive))
            return scheme.size();
    return -1;
}

// The raw pieces of an address: what comes before the hosts (user info),
// the hosts, the database name and the query, none decoded.
struct RawAddress
{
    QString scheme, userInfo, hostList, dbname, query;
};

bool splitAddress(const QString &address, RawAddress &raw)
{
    const qsizetype schemeEnd = schemeLength(address);
    if (schemeEnd < 0)
        return false;
    raw.scheme = address.left(schemeEnd);
    QString rest = address.mid(schemeEnd);
    if (const qsizetype q = rest.indexOf(QLatin1Char('?')); q >= 0) {
        raw.query = rest.mid(q + 1);
        rest.truncate(q);
    }
    QString authority = rest;
    if (const qsizetype slash = rest.indexOf(QLatin1Char('/')); slash >= 0) {
        authority = rest.left(slash);
        raw.dbname = rest.mid(slash + 1);
    }
    // A password may hold an '@' of its own; the hosts never do.
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        raw.userInfo = authority.left(at);
        authority.remove(0, at + 1);
    }
    raw.hostList = authority;
    return true;
}

} // namespace

bool parsePostgresAddress(const QString &address, PostgresAddress &parts, QString &error)
{
    parts = PostgresAddress();
    const QString invalid = QStringLiteral("The central database address is not a valid postgresql:// address.");
    RawAddress raw;
    if (!splitAddress(address, raw)) {
        error = invalid;
        return false;
    }
    for (const QChar c : address)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == QLatin1Char('#')) {
            error = invalid;
            return false;
        }
    const auto decode = [&](QStringView text, QString &into) {
        if (percentDecode(text, into))
            return true;
        error = invalid;
        return false;
    };
    if (!raw.userInfo.isEmpty()) {
        const qsizetype colon = raw.userInfo.indexOf(QLatin1Char(':'));
        if (!decode(QStringView(raw.userInfo).left(colon < 0 ? raw.userInfo.size() : colon), parts.user) ||
            (colon >= 0 && !decode(QStringView(raw.userInfo).mid(colon + 1), parts.password)))
            return false;
    }
    if (!decode(raw.dbname, parts.dbname))
        return false;

    bool anyPort = false;
    if (!raw.hostList.isEmpty()) {
        for (const QString &hostPort : raw.hostList.split(QLatin1Char(','))) {
            QStringView hostText(hostPort);
            QStringView portText;
            if (hostPort.startsWith(QLatin1Char('['))) {
                const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
                if (close < 0 || (close + 1 < hostPort.size() && hostPort.at(close + 1) != QLatin1Char(':'))) {
                    error = invalid;
                    return false;
                }
                hostText = QStringView(hostPort).mid(1, close - 1);
                if (close + 1 < hostPort.size())
                    portText = QStringView(hostPort).mid(close + 2);
            } else if (const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':')); colon >= 0) {
                hostText = QStringView(hostPort).left(colon);
                portText = QStringView(hostPort).mid(colon + 1);
            }
            QString host, port;
            if (!decode(hostText, host) || !decode(portText, port))
                return false;
            anyPort = anyPort || !port.isEmpty();
            parts.hosts << host;
            parts.ports << port;
        }
    }
    if (!anyPort)
        parts.ports.clear();
    if (parts.hosts.size() == 1 && parts.hosts.first().isEmpty() && parts.ports.isEmpty())
        parts.hosts.clear();

    if (!raw.query.isEmpty()) {
        for (const QString &item : raw.query.split(QLatin1Char('&'))) {
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            QString key, value;
            if (eq <= 0 || !decode(QStringView(item).left(eq), key) || !decode(QStringView(item).mid(eq + 1), value)) {
                error = invalid;
                return false;
            }
            if (key == QLatin1String("host"))
                parts.hosts = value.split(QLatin1Char(','));
            else if (key == QLatin1String("port"))
                parts.ports = value.split(QLatin1Char(','));
            else if (key == QLatin1String("user"))
                parts.user = value;
            else if (key == QLatin1String("password"))
                parts.password = value;
            else if (key == QLatin1String("dbname"))
                parts.dbname = value;
            else
                parts.options.emplace_back(key, value);
        }
    }
    for (const QString &port : std::as_const(parts.ports)) {
        bool number = port.isEmpty();
        if (!number) {
            const int value = port.toInt(&number);
            number = number && value > 0 && value < 65536 &&
                     std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); });
        }
        if (!number) {
            error = QStringLiteral("The central database address has a port that is not a number.");
            return false;
        }
    }
    if (parts.ports.size() > 1 && parts.ports.size() != qMax<qsizetype>(1, parts.hosts.size())) {
        error = QStringLiteral("The central database address does not give one port for each host.");
        return false;
    }
    return true;
}

// Quotes a libpq connection option value.
static QString conninfoValue(const QString &value)
{
    QString out = value;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString postgresConninfo(const PostgresAddress &parts)
{
    QStringList words;
    const auto add = [&](const QString &key, const QString &value) {
        if (!value.isEmpty())
            words << key + QLatin1Char('=') + conninfoValue(value);
    };
    add(QStringLiteral("host"), parts.hosts.join(QLatin1Char(',')));
    add(QStringLiteral("port"), parts.ports.join(QLatin1Char(',')));
    add(QStringLiteral("user"), parts.user);
    add(QStringLiteral("dbname"), parts.dbname);
    for (const auto &[key, value] : parts.options)
        words << key + QLatin1Char('=') + conninfoValue(value);
    return words.join(QLatin1Char(' '));
}

QString displayAddress(const QString &serverDb)
{
    if (!isPostgresAddress(serverDb))
        return serverDb;
    RawAddress raw;
    PostgresAddress parts;
    QString error;
    if (!parsePostgresAddress(serverDb, parts, error) || !splitAddress(serverDb, raw))
        return QStringLiteral("postgresql://(address not shown)");
    // The user information goes whole; of the query, password and
    // sslpassword (the client key's passphrase) are secrets. libpq takes its
    // keywords in lower case only, but a typo is no reason to show one.
    QStringList kept;
    if (!raw.query.isEmpty())
        for (const QString &item : raw.query.split(QLatin1Char('&'))) {
            QString key;
            percentDecode(QStringView(item).left(item.indexOf(QLatin1Char('='))), key);
            if (!key.contains(QLatin1String("password"), Qt::CaseInsensitive))
                kept << item;
        }
    QString shown = raw.scheme + raw.hostList + QLatin1Char('/') + raw.dbname;
    if (!kept.isEmpty())
        shown += QLatin1Char('?') + kept.join(QLatin1Char('&'));
    return shown;
}

namespace {

// Text that compares without regard to letter case: citext on PostgreSQL,
// NOCASE on SQLite (whose LIKE already ignores case, but "=" does not).
QString anyCaseText(bool postgres)
{
    return postgres ? QStringLiteral("citext") : QStringLiteral("text collate nocase");
}

// The credit unions' table under tableName: CU030 itself, or its new form
// while an older SQLite file is rebuilt. Letter case matters in none of the
// texts the charter search compares, so "ny" finds New York's.
QString creditUnionTable(bool postgres, const QString &tableName, bool ifNotExists)
{
    return QStringLiteral("create table %1%2 (CU_Number integer not null, CU_Name %3, Region %3, SE %3, District "
                          "integer, state %3, status %3, Join_Number integer not null unique, primary key "
                          "(CU_Number))")
        .arg(ifNotExists ? QStringLiteral("if not exists ") : QString(), tableName, anyCaseText(postgres));
}

// The two ways the upload server's login changes the filing log on
// PostgreSQL, which may neither update nor delete its rows itself: the owner's
// functions, so that no server, however it is made to misbehave, rewrites
// what is on record or removes an attempt younger than the owner's floor.
// They name their tables with the schema and fix their search_path, as a
// role's own temporary table would otherwise stand in for the real one.
QStringList filingLogFunctions()
{
    const QString header = QStringLiteral(" language plpgsql security definer set search_path = pg_catalog, public, "
                                          "pg_temp as $$ ");
    const QString iso = QStringLiteral("'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'");
    // One attempt: a new row, or one more of a row of the same network,
    // outcome and charter begun within the fold window (see
    // FilingLogFoldSecs). The row keeps its first attempt's details.
    const QString sameRow = QStringLiteral("select l.attempt_id into hit from public.qvx_filing_log l where "
                                           "l.client_network = p_network and l.outcome = p_outcome and l.cu_number "
                                           "is not distinct from p_charter and l.attempted_at >= since "
                                           "order by l.attempt_id desc limit 1 for update; ");
    const QString record =
        QStringLiteral("create or replace function public.qvx_record_attempt(p_at text, p_charter integer, "
                       "p_report_date text, p_outcome text, p_reason text, p_client text, p_network text, "
                       "p_body_size bigint) returns void") +
        header + QStringLiteral("declare since text; hit bigint; begin if p_outcome in ('") +
        FilingLogFoldedOutcomes.join(QStringLiteral("', '")) +
        QStringLiteral("') then since := to_char(p_at::timestamptz at time zone 'UTC' - interval '") +
        QString::number(FilingLogFoldSecs) + QStringLiteral(" seconds', ") + iso + QStringLiteral("); ") + sameRow +
        QStringLiteral("if hit is null and p_charter is not null and (select count(*) from public.qvx_filing_log l "
                       "where l.client_network = p_network and l.outcome = p_outcome and l.attempted_at >= since) "
                       ">= ") +
        QString::number(FilingLogFoldRows) + QStringLiteral(" then p_charter := null; p_report_date := null; ") +
        sameRow +
        QStringLiteral("end if; if hit is not null then update public.qvx_filing_log set attempts = attempts + 1, "
                       "last_attempted_at = greatest(coalesce(last_attempted_at, attempted_at), p_at) where "
                       "attempt_id = hit; return; end if; end if; "
                       "insert into public.qvx_filing_log (attempted_at, cu_number, report_date, outcome, reason, "
                       "client_address, client_network, body_size, last_attempted_at) values (p_at, p_charter, "
                       "p_report_date, p_outcome, p_reason, p_client, p_network, p_body_size, p_at); end $$");
    // Removes the attempts older than keep days or the owner's floor,
    // whichever is longer, by the database's clock (the server gives no time
    // of its own); says how many attempts went and how many days were kept.
    const QString prune =
        QStringLiteral("create or replace function public.qvx_prune_filing_log(p_keep_days integer) returns table "
                       "(removed bigint, kept_days integer)") +
        header +
        QStringLiteral("declare keep integer; cutoff text; begin keep := greatest(coalesce(p_keep_days, 0), "
                       "coalesce((select s.keep_log_days from public.qvx_settings s where s.id = 1), ") +
        QString::number(DefaultFilingLogFloorDays) +
        QStringLiteral(")); cutoff := to_char(now() at time zone 'UTC' - make_interval(days => keep), ") + iso +
        QStringLiteral("); with gone as (delete from public.qvx_filing_log l where l.attempted_at < cutoff and "
                       "coalesce(l.last_attempted_at, l.attempted_at) < cutoff returning l.attempts) "
                       "select coalesce(sum(gone.attempts), 0) into removed from gone; kept_days := keep; "
                       "return next; end $$");
    return {record,
            QStringLiteral("revoke all on function public.qvx_record_attempt(text, integer, text, text, text, text, "
                           "text, bigint) from public"),
            prune, QStringLiteral("revoke all on function public.qvx_prune_filing_log(integer) from public")};
}

} // namespace

QStringList centralSchemaStatements(bool postgres)
{
    const QString name = anyCaseText(postgres);
    const QString text = QStringLiteral("text");
    const QString integer = QStringLiteral("integer");

    QStringList statements;
    if (postgres)
        statements << QStringLiteral("create extension if not exists citext");

    const auto table = [&](const QString &tableName, const QStringList &columns, const QString &key) {
        statements << QStringLiteral("create table if not exists ") + tableName + QStringLiteral(" (") +
                          columns.join(QStringLiteral(", ")) +
                          (key.isEmpty() ? QString() : QStringLiteral(", ") + key) + QStringLiteral(")");
    };
    const auto textColumns = [&](std::initializer_list<const char *> names) {
        QStringList out;
        for (const char *n : names)
            out << QLatin1String(n) + QLatin1Char(' ') + text;
        return out;
    };

    statements << creditUnionTable(postgres, QStringLiteral("CU030"), true);

    // Former names.
    table(QStringLiteral("cu110"), {QStringLiteral("join_number ") + integer, QStringLiteral("Old_Name ") + name},
          QString());
    statements << QStringLiteral("create index if not exists cu110_join on cu110 (join_number)");

    // Report headers: the join number, the 26 header slots, then who stored it when.
    QStringList header{QStringLiteral("join_number ") + integer + QStringLiteral(" not null")};
    header << textColumns({"cu_number", "checkdigit",    "cu_name",     "Report_Date",  "am_date",
                           "street",    "city",          "state",       "zip_code",     "when_open",
                           "hours",     "actual_street", "actual_city", "actual_state", "actual_zip_code",
                           "cc1",       "cc2",           "cc3",         "phone",        "fax",
                           "cuemail",   "cert_name",     "cert_title",  "cert_date",    "official_changed",
                           "comments",  "uploaded_at",   "uploaded_by"});
    header[4] += QStringLiteral(" not null"); // Report_Date
    table(QStringLiteral("QVXReport"), header, QStringLiteral("primary key (join_number, Report_Date)"));

    QStringList officials{QStringLiteral("JOIN_NUMBER ") + integer + QStringLiteral(" not null"),
                          QStringLiteral("Report_Date ") + text + QStringLiteral(" not null"),
                          QStringLiteral("seq ") + integer + QStringLiteral(" not null")};
    officials << textColumns({"LastName", "FirstName", "MidInit", "Title", "Status", "STREET", "CITY", "STATE",
                              "ZIP_CODE", "HPhone", "WPhone", "email", "AcctNumber"});
    table(QStringLiteral("officials"), officials, QStringLiteral("primary key (JOIN_NUMBER, Report_Date, seq)"));

    QStringList branches{QStringLiteral("JOIN_NUMBER ") + integer + QStringLiteral(" not null"),
                         QStringLiteral("Report_Date ") + text + QStringLiteral(" not null"),
                         QStringLiteral("seq ") + integer + QStringLiteral(" not null")};
    branches << textColumns({"Name", "STREET", "CITY", "STATE", "ZIPCODE", "Country", "Phone", "IsForeign"});
    table(QStringLiteral("Branches"), branches, QStringLiteral("primary key (JOIN_NUMBER, Report_Date, seq)"));

    // Every version of every report, insert only (report_versions.h).
    statements << reportVersionTableStatements(postgres);

    // The schema's version, one row; createCentralSchema writes it last.
    table(QStringLiteral("qvx_schema"), {QStringLiteral("version ") + integer + QStringLiteral(" not null")},
          QString());
    // Every login that uses the database may ask which version it has: the
    // commands staff run check it before they touch anything else.
    if (postgres)
        statements << QStringLiteral("grant select on public.qvx_schema to public");

    // Every filing attempt the upload server answered. Written by the server
    // only; read by staff (on PostgreSQL within their scope, see
    // staffSchemaStatements) and by `qvx5-agency log`. The outcome is checked
    // here too, so a reader never meets a word it does not know.
    table(FilingLogTable,
          {QStringLiteral("attempt_id ") +
               (postgres ? QStringLiteral("bigserial primary key") : QStringLiteral("integer primary key")),
           QStringLiteral("attempted_at text not null"), QStringLiteral("cu_number integer"),
           QStringLiteral("report_date text"),
           QStringLiteral("outcome text not null check (outcome in ('accepted', 'findings', 'wrong_pin', "
                          "'locked_out', 'not_stored', 'unknown_charter', 'bad_request'))"),
           QStringLiteral("reason text"), QStringLiteral("client_address text not null"),
           QStringLiteral("body_size bigint not null"), QStringLiteral("client_network text"),
           QStringLiteral("attempts integer not null default 1"), QStringLiteral("last_attempted_at text")},
          QString());
    if (postgres) { // SQLite gains the columns in addMissingColumns; its integer holds 64 bits already
        statements << QStringLiteral("alter table qvx_filing_log add column if not exists client_network text, "
                                     "add column if not exists attempts integer not null default 1, "
                                     "add column if not exists last_attempted_at text");
        // A Content-Length over 2 GiB is logged as it was announced.
        statements << QStringLiteral("do $$ begin if (select data_type from information_schema.columns where "
                                     "table_schema = 'public' and table_name = 'qvx_filing_log' and column_name = "
                                     "'body_size') <> 'bigint' then alter table public.qvx_filing_log alter column "
                                     "body_size type bigint; end if; end $$");
    }
    statements << QStringLiteral("create index if not exists qvx_filing_log_charter on qvx_filing_log (cu_number, "
                                 "attempted_at)");
    statements << QStringLiteral("create index if not exists qvx_filing_log_time on qvx_filing_log (attempted_at)");
    statements << QStringLiteral("create index if not exists qvx_filing_log_network on qvx_filing_log "
                                 "(client_network, attempted_at)");

    // Settings the database's owner keeps for every program that uses it, one
    // row: the fewest days the filing log keeps an attempt, whatever an upload
    // server asks. Made once; init --keep-log-days changes it.
    table(QStringLiteral("qvx_settings"),
          {QStringLiteral("id integer not null primary key check (id = 1)"),
           QStringLiteral("keep_log_days integer not null check (keep_log_days >= 1)")},
          QString());
    statements << QStringLiteral("insert into qvx_settings (id, keep_log_days) select 1, ") +
                      QString::number(DefaultFilingLogFloorDays) +
                      QStringLiteral(" where not exists (select 1 from qvx_settings)");

    // Each report year's filing deadline, the owner's to set (season.h).
    statements << seasonTableStatements(postgres);

    // Reminders sent and receipts owed by e-mail (mail_schema.h).
    statements << mailSchemaStatements(postgres);

    // How stores lock and clear reports, then who may write which reports,
    // and read which filing attempts.
    if (postgres)
        statements << reportStoreStatements();
    statements << staffSchemaStatements(postgres);
    if (postgres)
        statements << reportVersionPostgresStatements();

    // The PINs, their wrong PINs and lock-outs (pin_schema.h).
    statements << pinSchemaStatements(postgres);
    if (postgres) {
        // The row that filings of one charter lock in turn while they check
        // its PIN. A function of the owner's takes it, so the upload server
        // needs no right to change CU030 and staff cannot take it at all.
        statements << QStringLiteral("create or replace function public.qvx_lock_charter(n integer) returns void "
                                     "language plpgsql security definer set search_path = pg_catalog, public, pg_temp "
                                     "as $$ begin perform 1 from public.cu030 where cu_number = n for no key update; "
                                     "end $$");
        statements << QStringLiteral("revoke all on function public.qvx_lock_charter(integer) from public");
        statements << filingLogFunctions();
        statements << uploadServerRoleStatements();
        statements << receiptMailGrantStatements();
    }

    return statements;
}

// Columns that tables of an older SQLite file lack (PostgreSQL adds them with
// "add column if not exists" among the statements). Before the statements,
// whose indexes may name them.
static bool addMissingColumns(QSqlDatabase &db, QString &error)
{
    struct Column
    {
        const char *table;
        const char *name;
        const char *definition;
    };
    static const Column added[] = {{"cu_pin_failure", "client", "text not null default ''"},
                                   {"qvx_filing_log", "client_network", "text"},
                                   {"qvx_filing_log", "attempts", "integer not null default 1"},
                                   {"qvx_filing_log", "last_attempted_at", "text"},
                                   {"cu_pin_failure", "network", "text not null default ''"},
                                   {"cu_pin", "issued_at", "bigint"},
                                   {"cu_pin", "unlocked_at", "bigint"},
                                   {"cu_pin", "matched_at", "bigint"}};
    QSqlQuery query(db);
    for (const Column &column : added) {
        if (!query.exec(QStringLiteral("pragma table_info(") + QLatin1String(column.table) + QLatin1Char(')'))) {
            error = query.lastError().text();
            return false;
        }
        bool tableExists = false;
        bool present = false;
        while (query.next()) {
            tableExists = true;
            present =
                present || query.value(1).toString().compare(QLatin1String(column.name), Qt::CaseInsensitive) == 0;
        }
        if (!tableExists || present)
            continue;
        if (!query.exec(QStringLiteral("alter table ") + QLatin1String(column.table) + QStringLiteral(" add column ") +
                        QLatin1String(column.name) + QLatin1Char(' ') + QLatin1String(column.definition))) {
            error = query.lastError().text();
            return false;
        }
    }
    return true;
}

// Before version 3 the charter search's region, SE, state and status of CU030
// compared in exact letter case. On PostgreSQL the columns change type
// (citext is binary-compatible with text: no row is rewritten); the filing
// log's read policy names two of them, so it goes first, and the statements
// that follow make it again. SQLite cannot change a column's collation, so
// the table is made anew and its rows copied over, in the schema's
// transaction. A database without CU030 yet gets it new from the statements.
static bool upgradeToAnyCaseSearch(QSqlDatabase &db, bool postgres, QString &error)
{
    QSqlQuery query(db);
    const QString exists = postgres ? QStringLiteral("select to_regclass('public.cu030') is not null")
                                    : QStringLiteral("select count(*) > 0 from sqlite_master where type = 'table' "
                                                     "and lower(name) = 'cu030'");
    if (!query.exec(exists) || !query.next()) {
        error = query.lastError().text();
        return false;
    }
    if (!query.value(0).toBool())
        return true;
    const QString columns = QStringLiteral("CU_Number, CU_Name, Region, SE, District, state, status, Join_Number");
    const QStringList statements =
        postgres
            ? QStringList{QStringLiteral("create extension if not exists citext"),
                          QStringLiteral("do $$ begin if to_regclass('public.qvx_filing_log') is not null then "
                                         "drop policy if exists qvx_read on public.qvx_filing_log; end if; end $$"),
                          QStringLiteral("alter table public.cu030 alter column region type citext, alter column "
                                         "se type citext, alter column state type citext, alter column status "
                                         "type citext")}
            : QStringList{QStringLiteral("drop table if exists cu030_upgrade"),
                          creditUnionTable(false, QStringLiteral("cu030_upgrade"), false),
                          QStringLiteral("insert into cu030_upgrade (") + columns + QStringLiteral(") select ") +
                              columns + QStringLiteral(" from CU030"),
                          QStringLiteral("drop table CU030"),
                          QStringLiteral("alter table cu030_upgrade rename to CU030")};
    for (const QString &statement : statements) {
        if (!query.exec(statement)) {
            error = query.lastError().text();
            return false;
        }
    }
    return true;
}

int centralSchemaVersion(QSqlDatabase &db, QString &error)
{
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    QSqlQuery query(db);
    // Asking the catalogue first keeps a failed select from spoiling a
    // transaction under way.
    const QString exists =
        postgres ? QStringLiteral("select to_regclass('public.qvx_schema') is not null")
                 : QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = 'qvx_schema'");
    if (!query.exec(exists) || !query.next()) {
        error = query.lastError().text().trimmed();
        return -1;
    }
    if (!query.value(0).toBool())
        return 0;
    if (!query.exec(QStringLiteral("select max(version) from qvx_schema"))) {
        error = query.lastError().text().trimmed();
        return -1;
    }
    return query.next() ? query.value(0).toInt() : 0;
}

namespace {

QString quotedRole(const QString &name)
{
    QString out = name;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// A superuser's init: it closes the advisory locks, which only a superuser
// may, and then works as the database's owner, so that what it makes is the
// owner's as when the owner runs init (an everyday command run by the owner
// must be able to use it). roleSet says whether the session's role changed.
bool prepareSuperuserSession(QSqlDatabase &db, bool &roleSet, QString &error)
{
    roleSet = false;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select current_setting('is_superuser') = 'on', current_user::text, "
                               "pg_catalog.pg_get_userbyid(d.datdba)::text from pg_catalog.pg_database d "
                               "where d.datname = current_database()")) ||
        !q.next()) {
        error = q.lastError().text().trimmed();
        return false;
    }
    const bool superuser = q.value(0).toBool();
    const QString self = q.value(1).toString();
    const QString owner = q.value(2).toString();
    q.finish();
    if (!superuser)
        return true;
    if (advisoryLocksOpen(db) != 0 && !q.exec(closeAdvisoryLocksStatement())) {
        error = q.lastError().text().trimmed();
        return false;
    }
    if (owner == self)
        return true;
    if (!q.exec(QStringLiteral("set role ") + quotedRole(owner))) {
        error = q.lastError().text().trimmed();
        return false;
    }
    roleSet = true;
    return true;
}

// The version table exists before the schema's transaction begins, so that
// two inits can take turns on its lock. Two first inits of one database may
// both try to make it; the loser finds it made.
bool makeVersionTable(QSqlDatabase &db, QString &error)
{
    QSqlQuery q(db);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (q.exec(QStringLiteral("create table if not exists qvx_schema (version integer not null)")))
            return true;
        error = q.lastError().text().trimmed();
    }
    return false;
}

// Locks the tables a store locks that are there, in the store's order, so
// that a store under way finishes before anything here alters its tables and
// a store that comes later waits for this transaction instead of holding a
// table it needs. Readers of CU030 go on reading unless the upgrade
// changes its columns.
bool lockStoreTables(QSqlDatabase &db, bool alteringCharters, QString &error)
{
    QString block = QStringLiteral("do $$ begin ");
    for (const QString &table : storeLockOrder()) {
        const bool charters = table == QLatin1String("public.cu030");
        block += QStringLiteral("if to_regclass('") + table + QStringLiteral("') is not null then lock table ") +
                 table + QStringLiteral(" in ") +
                 (charters && !alteringCharters ? QStringLiteral("exclusive") : QStringLiteral("access exclusive")) +
                 QStringLiteral(" mode; end if; ");
    }
    block += QStringLiteral("end $$");
    QSqlQuery q(db);
    if (q.exec(block))
        return true;
    error = q.lastError().text().trimmed();
    return false;
}

} // namespace

bool createCentralSchema(QSqlDatabase &db, QString &error)
{
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    bool roleSet = false;
    const auto resetRole = qScopeGuard([&] {
        if (roleSet) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("reset role"));
        }
    });
    if (postgres && (!prepareSuperuserSession(db, roleSet, error) || !makeVersionTable(db, error)))
        return false;
    // On SQLite the file's write lock from the start: a transaction that read
    // first would fail rather than wait while a store holds it.
    bool begun = false;
    if (postgres) {
        begun = db.transaction();
    } else {
        QSqlQuery begin(db);
        begun = begin.exec(QStringLiteral("begin immediate"));
        if (!begun)
            error = begin.lastError().text();
    }
    if (!begun) {
        if (error.isEmpty())
            error = db.lastError().text();
        return false;
    }
    int found = 0;
    {
        // Two inits at once upgrade one after the other.
        QSqlQuery lock(db);
        if (postgres && !lock.exec(QStringLiteral("lock table public.qvx_schema in exclusive mode"))) {
            error = lock.lastError().text().trimmed();
            lock.finish();
            db.rollback();
            return false;
        }
        found = centralSchemaVersion(db, error);
        if (found > CentralSchemaVersion)
            error = QStringLiteral("The central database has schema version ") + QString::number(found) +
                    QStringLiteral(", newer than this program's ") + QString::number(CentralSchemaVersion) +
                    QStringLiteral("; use the qvx5-agency that made it.");
        if (found < 0 || found > CentralSchemaVersion) {
            lock.finish();
            db.rollback();
            return false;
        }
    }
    if ((postgres && !lockStoreTables(db, found < 3, error)) || (!postgres && !addMissingColumns(db, error)) ||
        (found < 3 && !upgradeToAnyCaseSearch(db, postgres, error))) {
        db.rollback();
        return false;
    }
    QSqlQuery query(db);
    for (const QString &statement : centralSchemaStatements(postgres)) {
        if (!query.exec(statement)) {
            error = query.lastError().text();
            query.finish();
            db.rollback();
            return false;
        }
    }
    // Reports stored before versions were kept become their version 1.
    if (found < 5 && !addFirstVersions(db, error)) {
        query.finish();
        db.rollback();
        return false;
    }
    if (!query.exec(QStringLiteral("delete from qvx_schema")) ||
        !query.exec(QStringLiteral("insert into qvx_schema (version) values (") +
                    QString::number(CentralSchemaVersion) + QLatin1Char(')'))) {
        error = query.lastError().text();
        query.finish();
        db.rollback();
        return false;
    }
    query.finish();
    if (!db.commit()) {
        error = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

bool setSessionTimeouts(QSqlDatabase &db, int lockTimeoutMs, int statementTimeoutMs, QString &error)
{
    QStringList statements;
    if (db.driverName() == QLatin1String("QPSQL")) {
        if (lockTimeoutMs > 0)
            statements << QStringLiteral("set lock_timeout = ") + QString::number(lockTimeoutMs);
        if (statementTimeoutMs > 0)
            statements << QStringLiteral("set statement_timeout = ") + QString::number(statementTimeoutMs);
    } else if (lockTimeoutMs > 0) {
        statements << QStringLiteral("pragma busy_timeout = ") + QString::number(lockTimeoutMs);
    }
    QSqlQuery q(db);
    for (const QString &statement : std::as_const(statements)) {
        if (!q.exec(statement)) {
            error = q.lastError().text().trimmed();
            return false;
        }
    }
    return true;
}

bool isTimeoutError(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    // PostgreSQL: lock_not_available (lock_timeout) and query_canceled
    // (statement_timeout). SQLite, its primary codes: SQLITE_BUSY, SQLITE_LOCKED
    // and SQLITE_INTERRUPT (a deadline of the progress handler).
    if (code == QLatin1String("55P03") || code == QLatin1String("57014"))
        return true;
    // A PostgreSQL code is a five-character SQLSTATE, which may be all digits
    // (42501); SQLite's extended codes have at most four.
    if (code.size() == 5)
        return false;
    bool number = false;
    const int sqlite = code.toInt(&number) & 0xff;
    return number && (sqlite == 5 || sqlite == 6 || sqlite == 9);
}

int advisoryLocksOpen(QSqlDatabase &db)
{
    if (db.driverName() != QLatin1String("QPSQL"))
        return -1;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select exists (select 1 from pg_catalog.pg_proc p where p.pronamespace = "
                               "'pg_catalog'::pg_catalog.regnamespace and p.proname ~ '^pg_(try_)?advisory_' and "
                               "pg_catalog.has_function_privilege('public', p.oid, 'execute'))")) ||
        !q.next())
        return -1;
    return q.value(0).toBool() ? 1 : 0;
}

QString closeAdvisoryLocksStatement()
{
    return QStringLiteral("do $$ declare f regprocedure; begin for f in select p.oid::regprocedure from "
                          "pg_catalog.pg_proc p where p.pronamespace = 'pg_catalog'::regnamespace and p.proname ~ "
                          "'^pg_(try_)?advisory_' loop execute format('revoke execute on function %s from public', "
                          "f); end loop; end $$");
}

static bool configurePostgres(QSqlDatabase &db, const QString &serverDb, int connectTimeoutSeconds, QString &error)
{
    PostgresAddress parts;
    if (!parsePostgresAddress(serverDb, parts, error))
        return false;
    QStringList options;
    QStringList given;
    for (const auto &[key, value] : parts.options) {
        given << key;
        options << key + QLatin1Char('=') + conninfoValue(value);
    }
    // connect_timeout counts for each host in turn: a primary that is gone
    // costs that long before its standby is tried. A database machine that
    // vanishes from the network (power, a cable) answers nothing at all; its
    // connections would wait for the kernel's own timeouts, a quarter of an
    // hour, before the next request could turn to the promoted standby. TCP
    // keepalives and a limit on unacknowledged data end them within seconds.
    // libpq ignores these on a local socket; the address may set each itself.
    const std::pair<const char *, QString> defaults[] = {
        {"connect_timeout", QString::number(connectTimeoutSeconds)},
        {"keepalives_idle", QStringLiteral("5")},
        {"keepalives_interval", QStringLiteral("2")},
        {"keepalives_count", QStringLiteral("3")},
        {"tcp_user_timeout", QStringLiteral("15000")},
    };
    for (const auto &[key, value] : defaults)
        if (!given.contains(QLatin1String(key)))
            options << QLatin1String(key) + QLatin1Char('=') + value;
    if (!parts.hosts.isEmpty())
        db.setHostName(parts.hosts.join(QLatin1Char(',')));
    // One port goes as the driver's own; a list of them, one per host, only
    // libpq reads.
    if (parts.ports.size() == 1 && !parts.ports.first().isEmpty())
        db.setPort(parts.ports.first().toInt());
    else if (parts.ports.size() > 1)
        options << QStringLiteral("port=") + conninfoValue(parts.ports.join(QLatin1Char(',')));
    if (!parts.user.isEmpty())
        db.setUserName(parts.user);
    if (!parts.password.isEmpty())
        db.setPassword(parts.password);
    if (!parts.dbname.isEmpty())
        db.setDatabaseName(parts.dbname);
    db.setConnectOptions(options.join(QLatin1Char(';')));
    return true;
}

QSqlDatabase openCentralDatabase(const QString &serverDb, const QString &connectionName, QString &error,
                                 int connectTimeoutSeconds)
{
    error.clear();
    const bool postgres = isPostgresAddress(serverDb);
    const QString shown = displayAddress(serverDb);
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), connectionName);
        bool created = false;
        bool madeFile = false;
        bool ok = db.isValid();
        if (!ok) {
            error = QStringLiteral("The database driver for ") + shown + QStringLiteral(" is not installed.");
        } else if (postgres) {
            ok = configurePostgres(db, serverDb, connectTimeoutSeconds, error);
        } else if (serverDb.trimmed().isEmpty()) {
            error = QStringLiteral("No central database is configured (ServerDB).");
            ok = false;
        } else {
            const QFileInfo file(serverDb);
            created = !file.exists();
            if (created && !QDir().mkpath(file.absolutePath())) {
                error =
                    QStringLiteral("Cannot create the folder of the central database ") + shown + QStringLiteral(".");
                ok = false;
            }
            // The file holds the PIN hashes, which can be tried offline, so it
            // is made for its owner alone before SQLite opens it (SQLite gives
            // its journals the same mode). An office that shares one file sets
            // a group and mode 0660 itself; an existing file keeps its mode.
            const bool plainPath =
                serverDb != QLatin1String(":memory:") && !serverDb.startsWith(QLatin1String("file:"));
            if (ok && created && plainPath) {
                QFile blank(serverDb);
                if (!blank.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
                    error = QStringLiteral("Cannot create the central database ") + shown + QStringLiteral(": ") +
                            blank.errorString();
                    ok = false;
                }
                madeFile = ok;
            }
            db.setDatabaseName(serverDb);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=") +
                                 QString::number(connectTimeoutSeconds * 1000));
        }
        if (ok && !db.open()) {
            error = QStringLiteral("Cannot open the central database ") + shown + QStringLiteral(": ") +
                    db.lastError().text().trimmed();
            ok = false;
        }
        if (ok && postgres) {
            // "Already exists, skipping" notices are no news to anyone.
            QSqlQuery quiet(db);
            quiet.exec(QStringLiteral("set client_min_messages = warning"));
        }
        if (ok && created && !createCentralSchema(db, error)) {
            error = QStringLiteral("Cannot create the central database ") + shown + QStringLiteral(": ") + error;
            ok = false;
        }
        if (ok)
            return db;
        db.close();
        // What this call began to make is no database; left behind, it would
        // be taken for one next time.
        if (madeFile)
            QFile::remove(serverDb);
    }
    QSqlDatabase::removeDatabase(connectionName);
    return QSqlDatabase();
}

void closeCentralDatabase(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    QSqlDatabase::database(connectionName, false).close();
    QSqlDatabase::removeDatabase(connectionName);
}

} // namespace qvx
