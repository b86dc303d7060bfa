#include "central/report_store.h"

#include "central/central_database.h"
#include "central/report_versions.h"
#include "platform/blanks.h"
#include "platform/dates.h"
#include "report/report.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace qvx {

namespace {

constexpr int HeaderFields = slot::comments + 1;
constexpr int OfficialCells = 12;
constexpr int BranchCells = 8;

// A null text would be stored as NULL; the report's empty cells are texts.
QVariant cell(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

QString malformed(const QString &why)
{
    return store_text::Malformed + why;
}

QString checkArrays(const StoredReport &r)
{
    if (r.header.size() != HeaderFields)
        return malformed(
            QStringLiteral("the header has %1 fields, %2 expected.").arg(r.header.size()).arg(HeaderFields));
    if (r.officials.size() > Report::MaxOfficials)
        return malformed(QStringLiteral("%1 officials, at most %2.").arg(r.officials.size()).arg(Report::MaxOfficials));
    if (r.branches.size() > Report::MaxBranches)
        return malformed(QStringLiteral("%1 branches, at most %2.").arg(r.branches.size()).arg(Report::MaxBranches));
    for (qsizetype i = 0; i < r.officials.size(); ++i) {
        const qsizetype n = r.officials.at(i).size();
        if (n != OfficialCells && n != OfficialCells + 1)
            return malformed(
                QStringLiteral("official %1 has %2 fields, %3 expected.").arg(i + 1).arg(n).arg(OfficialCells));
    }
    for (qsizetype i = 0; i < r.branches.size(); ++i) {
        const qsizetype n = r.branches.at(i).size();
        if (n != BranchCells)
            return malformed(
                QStringLiteral("branch %1 has %2 fields, %3 expected.").arg(i + 1).arg(n).arg(BranchCells));
    }
    return QString();
}

} // namespace

// Only blanks are trimmed, as the row-level security's trim() does on
// PostgreSQL, so that the two guards agree on every value. A blank scope (a
// region-level user without a region, a state-level one without a state)
// matches nothing: not even a credit union whose Region or state is blank.
QString checkScope(const QString &flag, const QString &region, const QString &state)
{
    if (flag.isEmpty())
        return QString();
    const QChar kind = flag.at(0);
    const QString scope = trimBlanks(flag.mid(1));
    if (kind == QLatin1Char('G') || kind == QLatin1Char('R'))
        return !scope.isEmpty() && trimBlanks(region) == scope ? QString() : store_text::OtherRegion;
    if (kind == QLatin1Char('S'))
        return !scope.isEmpty() && trimBlanks(state).compare(scope, Qt::CaseInsensitive) == 0 ? QString()
                                                                                              : store_text::OtherState;
    return store_text::UnknownScope;
}

namespace {

// A writing transaction. On SQLite it takes the write lock at once: two
// connections that both read first and then write would otherwise deadlock,
// and one of them would fail at once instead of waiting its turn.
class Transaction
{
public:
    explicit Transaction(QSqlDatabase &db) : m_db(db), m_open(begin(db, m_error)) {}
    ~Transaction()
    {
        if (m_open)
            m_db.rollback();
    }
    bool isOpen() const { return m_open; }
    // Why it could not begin.
    const QSqlError &error() const { return m_error; }
    bool commit()
    {
        m_open = false;
        if (m_db.commit())
            return true;
        m_db.rollback();
        return false;
    }

private:
    static bool begin(QSqlDatabase &db, QSqlError &error)
    {
        if (db.driverName() != QLatin1String("QSQLITE")) {
            const bool begun = db.transaction();
            error = db.lastError();
            return begun;
        }
        QSqlQuery q(db);
        const bool begun = q.exec(QStringLiteral("begin immediate"));
        error = q.lastError();
        return begun;
    }

    QSqlDatabase &m_db;
    QSqlError m_error;
    bool m_open;
};

QString failed(const QSqlError &error)
{
    if (isTimeoutError(error))
        return store_text::NotStored + StoreDidNotAnswer;
    const QString text = error.text().trimmed();
    return store_text::NotStored + (text.isEmpty() ? QStringLiteral("the database did not answer.") : text);
}

bool run(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    if (!q.prepare(sql))
        return false;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    return q.exec();
}

QString placeholders(int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return out;
}

// The rows of a table, the key and the row's place in front of each row's
// cells, in statements of rowsPerStatement rows; a missing cell is stored
// empty.
bool insertRows(QSqlQuery &q, const QString &tableAndColumns, int cells, const TextTable &rows, const QVariantList &key,
                int rowsPerStatement)
{
    const QString row = QStringLiteral("(") + placeholders(3 + cells) + QLatin1Char(')');
    qsizetype prepared = 0;
    for (qsizetype first = 0; first < rows.size(); first += rowsPerStatement) {
        const qsizetype n = std::min<qsizetype>(rowsPerStatement, rows.size() - first);
        if (n != prepared) {
            QString sql = QStringLiteral("insert into ") + tableAndColumns + QStringLiteral(" values ") + row;
            for (qsizetype i = 1; i < n; ++i)
                sql += QStringLiteral(", ") + row;
            if (!q.prepare(sql))
                return false;
            prepared = n;
        }
        int at = 0;
        for (qsizetype i = first; i < first + n; ++i) {
            const QStringList &values = rows.at(i);
            q.bindValue(at++, key.at(0));
            q.bindValue(at++, key.at(1));
            q.bindValue(at++, int(i));
            for (int c = 0; c < cells; ++c)
                q.bindValue(at++, cell(values.value(c)));
        }
        if (!q.exec())
            return false;
    }
    return true;
}

} // namespace

const QStringList &storeLockOrder()
{
    static const QStringList order{QStringLiteral("public.cu030"),
                                   QStringLiteral("public.qvxreport"),
                                   QStringLiteral("public.officials"),
                                   QStringLiteral("public.branches"),
                                   QStringLiteral("public.qvx_report_version"),
                                   QStringLiteral("public.qvx_filing_log")};
    return order;
}

QStringList reportStoreStatements()
{
    const QString header =
        QStringLiteral(" language plpgsql security definer set search_path = pg_catalog, public, pg_temp as $$ ");
    return {
        // Writers past every staff scope: the owner of the report tables (and
        // superusers, who count as members of every role) and the upload
        // server's role, when the owner could make it.
        QStringLiteral("create or replace function public.qvx_trusted_writer(who text) returns boolean "
                       "language plpgsql stable set search_path = pg_catalog, public, pg_temp as $$ begin "
                       "if pg_catalog.pg_has_role(who, (select c.relowner from pg_catalog.pg_class c where c.oid = "
                       "'public.qvxreport'::pg_catalog.regclass), 'member') then return true; end if; "
                       "if exists (select 1 from pg_catalog.pg_roles where rolname = 'qvx_upload_server') then "
                       "return pg_catalog.pg_has_role(who, 'qvx_upload_server', 'member'); end if; "
                       "return false; end $$"),
        // The functions run as the owner, so the caller is the session's
        // login: the role the desktop or the upload server connected as.
        QStringLiteral("create or replace function public.qvx_store_lock(n integer) returns void") + header +
            QStringLiteral("begin if public.qvx_trusted_writer(session_user) then "
                           "perform 1 from public.cu030 where cu_number = n for no key update; "
                           "else perform 1 from public.cu030 c where c.cu_number = n and "
                           "public.qvx_may_write_as(session_user, c.join_number) for no key update; "
                           "end if; end $$"),
        QStringLiteral("revoke all on function public.qvx_store_lock(integer) from public"),
        QStringLiteral("create or replace function public.qvx_clear_report(j integer, d text) returns void") + header +
            QStringLiteral("begin if not public.qvx_trusted_writer(session_user) and not "
                           "public.qvx_may_write_as(session_user, j) then "
                           "raise exception using errcode = 'insufficient_privilege', message = "
                           "format('permission denied: the reports of join number %s lie outside the scope of %s', "
                           "j, session_user); end if; "
                           "delete from public.qvxreport where join_number = j and report_date = d; "
                           "delete from public.officials where join_number = j and report_date = d; "
                           "delete from public.branches where join_number = j and report_date = d; end $$"),
        QStringLiteral("revoke all on function public.qvx_clear_report(integer, text) from public"),
        // As the writer (no security definer), so current_user is the role
        // that writes the row. The time is UTC with its Z, as isoUtc writes
        // it and the upload server stores it.
        QStringLiteral("create or replace function public.qvx_stamp_upload() returns trigger language plpgsql "
                       "set search_path = pg_catalog, public, pg_temp as $$ declare who text; begin "
                       "if public.qvx_trusted_writer(current_user) then return new; end if; "
                       "select s.employee_number into who from public.staff s where s.login = current_user; "
                       "if coalesce(trim(who), '') = '' or upper(trim(who)) = 'COURIO' then "
                       "raise exception using errcode = 'insufficient_privilege', message = "
                       "format('permission denied: %s has no employee number to record the upload under', "
                       "current_user); end if; "
                       "new.uploaded_by := who; "
                       "new.uploaded_at := to_char(now() at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'); "
                       "return new; end $$"),
        QStringLiteral("create or replace trigger qvx_stamp_upload before insert or update on public.qvxreport "
                       "for each row execute function public.qvx_stamp_upload()"),
    };
}

int rowsPerInsert(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL") ? 25 : 1;
}

QString reportDateKey(const QString &reportDate, int referenceYear)
{
    const QDate date = parseDate(reportDate, referenceYear);
    return date.isValid() ? formatShortDate(date) : QString();
}

QString StoreReport(QSqlDatabase &db, const StoredReport &r, const StoreStep &beforeCommit, ReportVersion *version)
{
    if (const QString why = checkArrays(r); !why.isEmpty())
        return why;
    // Digits between blanks only: toInt() would also take a sign or a tab.
    const QString charterText = trimBlanks(r.header.at(slot::cu_number));
    bool numeric = !charterText.isEmpty() && std::all_of(charterText.cbegin(), charterText.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    const int charter = numeric ? charterText.toInt(&numeric) : 0;
    if (!numeric || charter <= 0)
        return malformed(QStringLiteral("the charter number is not a number."));
    const QDateTime at = r.uploadedAt.isValid() ? r.uploadedAt : QDateTime::currentDateTime();
    const QString dateKey = reportDateKey(r.header.at(slot::Report_Date), at.date().year());
    if (dateKey.isEmpty())
        return malformed(QStringLiteral("the report date is not a date."));

    // The query outlives the transaction, so that its statement is freed
    // after a rollback rather than inside a transaction the server aborted.
    QSqlQuery q(db);
    Transaction tx(db);
    if (!tx.isOpen())
        return failed(tx.error());
    // Two stores of the same report at once (two upload servers, or a filing
    // and a regional upload) would otherwise both delete what was there and
    // then collide on the inserts, or leave the header of one with the
    // branches of the other. The second waits for the first and replaces it.
    // The locks come in the order storeLockOrder gives.
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    if (postgres) {
        if (!run(q, QStringLiteral("select public.qvx_store_lock(?)"), {charter}))
            return failed(q.lastError());
        q.finish();
    }
    if (!run(q, QStringLiteral("select Join_Number, Region, state from CU030 where CU_Number = ?"), {charter}))
        return failed(q.lastError());
    if (!q.next())
        return q.lastError().isValid() ? failed(q.lastError()) : store_text::CharterNotFound;
    const int join = q.value(0).toInt();
    if (const QString why = checkScope(r.securityFlag, q.value(1).toString(), q.value(2).toString()); !why.isEmpty())
        return why;
    q.finish();

    const QVariantList key{join, dateKey};
    if (!r.replace) {
        if (!run(q, QStringLiteral("select count(*) from QVXReport where join_number = ? and Report_Date = ?"), key) ||
            !q.next())
            return failed(q.lastError());
        const bool stored = q.value(0).toInt() > 0;
        q.finish();
        if (stored)
            return store_text::AlreadyStored;
    }
    // Staff may not delete on PostgreSQL; the owner's function clears what
    // their scope allows.
    if (postgres) {
        if (!run(q, QStringLiteral("select public.qvx_clear_report(?, ?)"), key))
            return failed(q.lastError());
        q.finish();
    } else {
        for (const char *table : {"QVXReport", "officials", "Branches"}) {
            if (!run(q,
                     QStringLiteral("delete from ") + QLatin1String(table) +
                         QStringLiteral(" where JOIN_NUMBER = ? and Report_Date = ?"),
                     key))
                return failed(q.lastError());
        }
    }

    QVariantList header{join};
    for (int s = 0; s < HeaderFields; ++s)
        header << (s == slot::Report_Date ? QVariant(dateKey) : cell(r.header.at(s)));
    header << at.toString(Qt::ISODate) << cell(r.uploadedBy);
    if (!run(q,
             QStringLiteral("insert into QVXReport (join_number, cu_number, checkdigit, cu_name, Report_Date, "
                            "am_date, street, city, state, zip_code, when_open, hours, actual_street, actual_city, "
                            "actual_state, actual_zip_code, cc1, cc2, cc3, phone, fax, cuemail, cert_name, "
                            "cert_title, cert_date, official_changed, comments, uploaded_at, uploaded_by) values (") +
                 placeholders(int(header.size())) + QLatin1Char(')'),
             header))
        return failed(q.lastError());

    // The account number is the optional 13th cell of an official.
    if (!insertRows(q,
                    QStringLiteral("officials (JOIN_NUMBER, Report_Date, seq, LastName, FirstName, MidInit, Title, "
                                   "Status, STREET, CITY, STATE, ZIP_CODE, HPhone, WPhone, email, AcctNumber)"),
                    OfficialCells + 1, r.officials, key, rowsPerInsert(db)) ||
        !insertRows(q,
                    QStringLiteral("Branches (JOIN_NUMBER, Report_Date, seq, Name, STREET, CITY, STATE, ZIPCODE, "
                                   "Country, Phone, IsForeign)"),
                    BranchCells, r.branches, key, rowsPerInsert(db)))
        return failed(q.lastError());
    q.finish();
    ReportVersion added;
    if (const QSqlError e = insertReportVersion(db, r, charter, join, dateKey, added); e.isValid())
        return failed(e);
    if (version)
        *version = added;
    if (beforeCommit) {
        if (const QString why = beforeCommit(db); !why.isEmpty())
            return store_text::NotStored + why;
    }
    if (!tx.commit())
        return failed(db.lastError());
    return QString();
}

namespace {

// The form isoUtc writes (2026-03-01T14:05:09Z), read without the general
// parser: the filing status reads two of these for each of 10,000 credit
// unions, and QDateTime::fromString is most of its own work there. Any other
// form gives an invalid time and goes to the parser.
QDateTime storedUtcFast(const QString &t)
{
    if (t.size() != 20 || t.at(4) != QLatin1Char('-') || t.at(7) != QLatin1Char('-') ||
        t.at(10) != QLatin1Char('T') || t.at(13) != QLatin1Char(':') || t.at(16) != QLatin1Char(':') ||
        t.at(19) != QLatin1Char('Z'))
        return QDateTime();
    int digits[14];
    int n = 0;
    for (int i = 0; i < 19; ++i) {
        if (i == 4 || i == 7 || i == 10 || i == 13 || i == 16)
            continue;
        const char16_t c = t.at(i).unicode();
        if (c < u'0' || c > u'9')
            return QDateTime();
        digits[n++] = c - u'0';
    }
    const auto number = [&digits](int from, int count) {
        int v = 0;
        for (int i = from; i < from + count; ++i)
            v = v * 10 + digits[i];
        return v;
    };
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    const QTime time(number(8, 2), number(10, 2), number(12, 2));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

QDateTime storedTimeUtc(const QString &text)
{
    if (const QDateTime fast = storedUtcFast(text); fast.isValid())
        return fast;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QDateTime();
    const QDateTime at = QDateTime::fromString(t, Qt::ISODate);
    return at.isValid() ? at.toUTC() : QDateTime();
}

QString isoUtc(const QDateTime &utc)
{
    return utc.isValid() ? utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z') : QString();
}

} // namespace qvx
