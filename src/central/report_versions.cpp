/*
 * Keeps numbered versions of stored reports in qvx_report_version. Each store rebuilds the report
 * from its stored form, renders it with reportDocument, hashes the bytes with SHA-256 and inserts
 * a row numbered one past the highest version of its join number and report year. addFirstVersions
 * backfills versions for reports already stored without one, reading officials and branches before
 * the headers they belong to. The read functions return versions by charter and year, by version
 * number, or by id, and receipt numbers map to version ids. On PostgreSQL a trigger renumbers and
 * stamps rows written by logins outside the table owner's role, and row-level security limits what
 * each login reads or inserts.
 */
#include "central/report_versions.h"

#include "platform/dates.h"
#include "report/report_file.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <sodium.h>

namespace qvx {

namespace {

// Header slots 0 through slot::comments, the slots copied into and out of a document.
constexpr int HeaderFields = slot::comments + 1;

// Binds the values by position in list order; false on a prepare or exec failure, with the
// driver's error left on q for the caller to read.
bool run(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    if (!q.prepare(sql))
        return false;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    return q.exec();
}

// The driver's text of a failed statement; the callers are the agency's
// commands, which add what they were doing.
QString versionQueryError(const QSqlQuery &q)
{
    return q.lastError().text().trimmed();
}

// A key is MM/DD/YYYY, ten characters with the year at offset 6: "03/01/2026" gives 2026. Any
// other length, or a non-numeric year, gives 0.
int yearOfKey(const QString &dateKey)
{
    return dateKey.size() == 10 ? dateKey.mid(6, 4).toInt() : 0;
}

// The order here is the order versionFrom reads by index 0 to 11; callers that append a column
// (the document, the sequence's currval) read it at index 12, so adding a column here shifts
// theirs.
const QString VersionColumns = QStringLiteral(
    "v.version_id, v.cu_number, v.join_number, v.report_year, v.report_date, v.version, v.stored_at, v.uploaded_by, "
    "v.channel, v.sha256, v.officials, v.branches");

// Reads by position only, so it must stay aligned with VersionColumns.
ReportVersion versionFrom(const QSqlQuery &q)
{
    ReportVersion v;
    v.id = q.value(0).toLongLong();
    v.charter = q.value(1).toInt();
    v.joinNumber = q.value(2).toInt();
    v.year = q.value(3).toInt();
    v.reportDate = q.value(4).toString();
    v.version = q.value(5).toInt();
    v.storedAt = q.value(6).toString();
    v.uploadedBy = q.value(7).toString();
    v.channel = q.value(8).toString();
    v.sha256 = q.value(9).toString();
    v.officials = q.value(10).toInt();
    v.branches = q.value(11).toInt();
    return v;
}

} // namespace

// Zero-pads the id to at least eight digits: id 42 gives "QR-00000042". Longer ids keep all their
// digits.
QString receiptNumber(qint64 versionId)
{
    return QStringLiteral("QR-") + QStringLiteral("%1").arg(versionId, 8, 10, QLatin1Char('0'));
}

// The inverse of receiptNumber. Surrounding spaces are trimmed and the prefix is optional and
// case-insensitive, so "qr-00000042" and "42" both give 42. It returns 0 for an empty, non-numeric
// or over-long number; 18 digits always fit in a qint64.
qint64 versionIdOfReceipt(const QString &number)
{
    QString digits = number.trimmed();
    if (digits.startsWith(QLatin1String("QR-"), Qt::CaseInsensitive))
        digits = digits.mid(3);
    if (digits.isEmpty() || digits.size() > 18 ||
        !std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    return digits.toLongLong();
}

// The report-date slot takes the key instead of the uploaded text, so every document carries
// MM/DD/YYYY whatever date form was sent. Rows beyond the report's maxima are dropped and cells
// beyond ocol::acctnumber or bcol::isforeign ignored; a short row leaves its remaining cells as
// Report has them.
Report reportFromStored(const StoredReport &stored, const QString &dateKey)
{
    Report report;
    for (int s = 0; s < HeaderFields && s < stored.header.size(); ++s)
        report.setHeader(s, s == slot::Report_Date ? dateKey : stored.header.at(s));
    // Clamped in qsizetype before narrowing, so an oversized table cannot overflow the int.
    const int officials = int(std::min<qsizetype>(stored.officials.size(), Report::MaxOfficials));
    for (int r = 0; r < officials; ++r) {
        const QStringList &cells = stored.officials.at(r);
        for (int c = 0; c <= ocol::acctnumber && c < cells.size(); ++c)
            report.setOfficial(r, c, cells.at(c));
    }
    report.setOfficialCount(officials);
    const int branches = int(std::min<qsizetype>(stored.branches.size(), Report::MaxBranches));
    for (int r = 0; r < branches; ++r) {
        const QStringList &cells = stored.branches.at(r);
        for (int c = 0; c <= bcol::isforeign && c < cells.size(); ++c)
            report.setBranch(r, c, cells.at(c));
    }
    report.setBranchCount(branches);
    return report;
}

// The bytes a version keeps as its document and hashes into sha256.
QByteArray storedDocument(const StoredReport &stored, const QString &dateKey)
{
    return reportDocument(reportFromStored(stored, dateKey), QString());
}

// Renders an in-memory report through the same StoredReport and storedDocument path that
// insertReportVersion uses, so the result can be compared with a stored version's document or
// hash. It returns empty bytes when the report date yields no key.
QByteArray canonicalReportDocument(const Report &report, int referenceYear)
{
    StoredReport stored;
    for (int s = 0; s < HeaderFields; ++s)
        stored.header << report.header(s);
    for (int r = 0; r < report.officialCount(); ++r) {
        QStringList cells;
        for (int c = 0; c <= ocol::acctnumber; ++c)
            cells << report.official(r, c);
        stored.officials << cells;
    }
    for (int r = 0; r < report.branchCount(); ++r) {
        QStringList cells;
        for (int c = 0; c <= bcol::isforeign; ++c)
            cells << report.branch(r, c);
        stored.branches << cells;
    }
    const QString key = reportDateKey(report.header(slot::Report_Date), referenceYear);
    return key.isEmpty() ? QByteArray() : storedDocument(stored, key);
}

// libsodium's SHA-256, several times as fast as Qt's portable one on the
// tens of kilobytes of a large report, which every store hashes.
QString sha256Hex(const QByteArray &bytes)
{
    // sodium_init runs once, on the first call, through the function-local static. If it fails,
    // Qt's hash is used instead, which gives the same lowercase hex digest.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    // 32 bytes, 64 hex characters, matching PostgreSQL's encode(sha256(...), 'hex') in the
    // trigger.
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()));
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(digest), crypto_hash_sha256_BYTES).toHex());
}

// One schema for both databases. Only the id type (bigserial, or SQLite's integer primary key,
// which aliases the rowid that lastInsertId reports) and the blob type differ. The unique key
// makes two stores that compute the same next version for one join number and year fail instead of
// both recording it. The index serves reads by charter and year in version order.
QStringList reportVersionTableStatements(bool postgres)
{
    return {
        QStringLiteral("create table if not exists qvx_report_version (version_id ") +
            (postgres ? QStringLiteral("bigserial primary key") : QStringLiteral("integer primary key")) +
            QStringLiteral(", cu_number integer not null, join_number integer not null, report_year integer not null, "
                           "report_date text not null, version integer not null, stored_at text not null, "
                           "uploaded_by text not null, channel text not null check (channel in ('Courio', 'Office')), "
                           "sha256 text not null, officials integer not null, branches integer not null, document ") +
            (postgres ? QStringLiteral("bytea") : QStringLiteral("blob")) +
            QStringLiteral(" not null, unique (join_number, report_year, version))"),
        QStringLiteral("create index if not exists qvx_report_version_charter on qvx_report_version (cu_number, "
                       "report_year, version)"),
    };
}

// owner is the role owning qvx_report_version. In the trigger, a member of that role who supplies
// a version is passed through untouched, as addFirstVersions does. Any other insert or update has
// its report date checked, and its year, charter, hash and version recomputed on the server,
// overriding what the client sent. A lookup finding no CU030 row leaves cu_number null, which the
// not-null column refuses. For logins that are not trusted writers, the trigger records the staff
// employee number (refusing an empty one or COURIO in any case), channel Office, and the server's
// UTC time in isoUtc's form.
QStringList reportVersionPostgresStatements()
{
    const QString owner = QStringLiteral("(select c.relowner from pg_catalog.pg_class c where c.oid = "
                                         "'public.qvx_report_version'::pg_catalog.regclass)");
    return {
        // Runs as the owner, so it sees every version of the year whatever the
        // writer may read; session_user is the login that writes.
        QStringLiteral("create or replace function public.qvx_number_version() returns trigger language plpgsql "
                       "security definer set search_path = pg_catalog, public, pg_temp as $$ declare who text; begin "
                       "if pg_catalog.pg_has_role(session_user, ") +
            owner +
            QStringLiteral(", 'member') and new.version is not null then return new; end if; "
                           "if new.report_date !~ '^[0-9]{2}/[0-9]{2}/[0-9]{4}$' then "
                           "raise exception using errcode = 'check_violation', message = 'the report date is no "
                           "MM/DD/YYYY date'; end if; "
                           "new.report_year := substr(new.report_date, 7, 4)::integer; "
                           "select c.cu_number into new.cu_number from public.cu030 c where c.join_number = "
                           "new.join_number; "
                           "new.sha256 := encode(sha256(new.document), 'hex'); "
                           "select coalesce(max(v.version), 0) + 1 into new.version from public.qvx_report_version v "
                           "where v.join_number = new.join_number and v.report_year = new.report_year; "
                           "if not public.qvx_trusted_writer(session_user) then "
                           "select s.employee_number into who from public.staff s where s.login = session_user; "
                           "if coalesce(trim(who), '') = '' or upper(trim(who)) = 'COURIO' then "
                           "raise exception using errcode = 'insufficient_privilege', message = "
                           "format('permission denied: %s has no employee number to record the upload under', "
                           "session_user); end if; "
                           "new.uploaded_by := who; new.channel := 'Office'; "
                           "new.stored_at := to_char(now() at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'); "
                           "end if; return new; end $$"),
        QStringLiteral("revoke all on function public.qvx_number_version() from public"),
        QStringLiteral("create or replace trigger qvx_number_version before insert or update on "
                       "public.qvx_report_version for each row execute function public.qvx_number_version()"),
        QStringLiteral("alter table public.qvx_report_version enable row level security"),
        QStringLiteral("drop policy if exists qvx_read on public.qvx_report_version"),
        QStringLiteral("drop policy if exists qvx_insert on public.qvx_report_version"),
        // A version is read as its report is: S-level staff the reports of
        // their state, every other level all of them.
        QStringLiteral("create policy qvx_read on public.qvx_report_version for select using "
                       "(public.qvx_report_readable(join_number, report_date))"),
        QStringLiteral("create policy qvx_insert on public.qvx_report_version for insert with check "
                       "(public.qvx_may_write(join_number))"),
    };
}

// Adds a version for every stored report that has none, keyed by join number and report date. It
// reads all three tables completely before inserting, and writes in the caller's transaction
// without committing. It returns false with the driver's text at the first failing statement.
bool addFirstVersions(QSqlDatabase &db, QString &error)
{
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString missing =
        QStringLiteral(" not exists (select 1 from qvx_report_version v where v.join_number = %1.join_number and "
                       "v.report_date = %1.report_date)");
    // The officials and branches of every report still without a version,
    // in the order of their reports, then the headers in the same order.
    QHash<QString, TextTable> officials;
    QHash<QString, TextTable> branches;
    // The same key form for all three queries, so officials and branches line up with their header
    // rows.
    const auto keyOf = [](const QVariant &join, const QVariant &date) -> QString {
        return join.toString() + QLatin1Char('|') + date.toString();
    };
    if (!q.exec(QStringLiteral("select o.join_number, o.report_date, o.LastName, o.FirstName, o.MidInit, o.Title, "
                               "o.Status, o.STREET, o.CITY, o.STATE, o.ZIP_CODE, o.HPhone, o.WPhone, o.email, "
                               "o.AcctNumber from officials o where") +
                missing.arg(QStringLiteral("o")) + QStringLiteral(" order by o.join_number, o.report_date, o.seq"))) {
        error = versionQueryError(q);
        return false;
    }
    while (q.next()) {
        QStringList cells;
        // Columns 2 to 14: the twelve official cells plus the account number, 13 in all.
        for (int c = 2; c < 15; ++c)
            cells << q.value(c).toString();
        officials[keyOf(q.value(0), q.value(1))] << cells;
    }
    if (!q.exec(QStringLiteral("select b.join_number, b.report_date, b.Name, b.STREET, b.CITY, b.STATE, b.ZIPCODE, "
                               "b.Country, b.Phone, b.IsForeign from Branches b where") +
                missing.arg(QStringLiteral("b")) + QStringLiteral(" order by b.join_number, b.report_date, b.seq"))) {
        error = versionQueryError(q);
        return false;
    }
    while (q.next()) {
        QStringList cells;
        // Columns 2 to 9: the eight branch cells.
        for (int c = 2; c < 10; ++c)
            cells << q.value(c).toString();
        branches[keyOf(q.value(0), q.value(1))] << cells;
    }
    // Header slots start at column 2 in slot order, so column 5 is the report date; column 1 is
    // CU030's charter. Ordering by year, then uploaded_at, is what numbers the versions in the
    // order the reports were stored.
    if (!q.exec(QStringLiteral(
                    "select q.join_number, c.cu_number, q.cu_number, q.checkdigit, q.cu_name, q.Report_Date, "
                    "q.am_date, q.street, q.city, q.state, q.zip_code, q.when_open, q.hours, q.actual_street, "
                    "q.actual_city, q.actual_state, q.actual_zip_code, q.cc1, q.cc2, q.cc3, q.phone, q.fax, "
                    "q.cuemail, q.cert_name, q.cert_title, q.cert_date, q.official_changed, q.comments, "
                    "q.uploaded_at, q.uploaded_by from QVXReport q join CU030 c on c.join_number = q.join_number "
                    "where") +
                missing.arg(QStringLiteral("q")) +
                QStringLiteral(" order by q.join_number, substr(q.Report_Date, 7, 4), q.uploaded_at, q.Report_Date"))) {
        error = versionQueryError(q);
        return false;
    }
    // Two report dates of one year (rare) become versions 1 and 2, in the
    // order they were stored.
    QHash<QString, int> numbered;
    struct Row
    {
        QVariantList values;
    };
    QList<Row> rows;
    while (q.next()) {
        StoredReport stored;
        for (int s = 0; s < HeaderFields; ++s)
            stored.header << q.value(2 + s).toString();
        // The stored report date is used as the key as it stands.
        const QString dateKey = q.value(5).toString();
        const int year = yearOfKey(dateKey);
        const QString key = keyOf(q.value(0), q.value(5));
        stored.officials = officials.value(key);
        stored.branches = branches.value(key);
        const QByteArray document = storedDocument(stored, dateKey);
        const QString by = q.value(29).toString().trimmed();
        // A report of an old database may say neither who nor when: empty.
        const QString at = isoUtc(storedTimeUtc(q.value(28).toString()));
        // Counts per join number and year, starting from 1 for the first report found in each.
        const int version = ++numbered[q.value(0).toString() + QLatin1Char('|') + QString::number(year)];
        // Values in the insert's column order. Null texts become empty texts because every column
        // is not null. Only an uploader of exactly "Courio" is filed under the Courio channel.
        rows.append(
            {{q.value(1).toInt(), q.value(0).toInt(), year, dateKey, version, at.isNull() ? QStringLiteral("") : at,
              by.isNull() ? QStringLiteral("") : by, by == CourioUploader ? CourioChannel : OfficeChannel,
              sha256Hex(document), int(stored.officials.size()), int(stored.branches.size()), document}});
    }
    // Releases the select's result before the insert is prepared.
    q.finish();
    // Prepared only now: on PostgreSQL a statement prepared while the rows
    // above still streamed in would discard them.
    QSqlQuery insert(db);
    // The version, stamp and hash given here are kept on PostgreSQL only for a member of the owner
    // role; for any other login the trigger replaces them.
    if (!insert.prepare(QStringLiteral("insert into qvx_report_version (cu_number, join_number, report_year, "
                                       "report_date, version, stored_at, uploaded_by, channel, sha256, officials, "
                                       "branches, document) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))) {
        error = versionQueryError(insert);
        return false;
    }
    for (const Row &row : std::as_const(rows)) {
        for (int i = 0; i < row.values.size(); ++i)
            insert.bindValue(i, row.values.at(i));
        // Stops at the first failure; rows already inserted stay in the transaction for the caller
        // to roll back.
        if (!insert.exec()) {
            error = versionQueryError(insert);
            return false;
        }
    }
    Q_UNUSED(postgres);
    return true;
}

// Writes the version in the caller's transaction. The next version number is computed in the
// insert statement itself, so no separate round trip is needed. It returns an invalid QSqlError
// when the version is recorded, and fills version with what was recorded, or with what was sent
// when the row cannot be read back.
QSqlError insertReportVersion(QSqlDatabase &db, const StoredReport &stored, int charter, int joinNumber,
                              const QString &dateKey, ReportVersion &version)
{
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    const QByteArray document = storedDocument(stored, dateKey);
    const int year = yearOfKey(dateKey);
    // An upload without a time is stamped now, in UTC.
    const QString by = stored.uploadedBy.isNull() ? QString(QStringLiteral("")) : stored.uploadedBy;
    const QDateTime at = stored.uploadedAt.isValid() ? stored.uploadedAt : QDateTime::currentDateTimeUtc();
    // Thirteen values for twelve columns: the join number and year appear twice, the second pair
    // feeding the version subquery. The later reads use indexes 6 to 11 for stored_at through
    // branches.
    const QVariantList values{charter,
                              joinNumber,
                              year,
                              dateKey,
                              joinNumber,
                              year,
                              isoUtc(at),
                              by,
                              by == CourioUploader ? CourioChannel : OfficeChannel,
                              sha256Hex(document),
                              int(stored.officials.size()),
                              int(stored.branches.size()),
                              document};
    const QString versionInsertSql = QStringLiteral(
        "insert into qvx_report_version (cu_number, join_number, report_year, report_date, version, stored_at, "
        "uploaded_by, channel, sha256, officials, branches, document) values (?, ?, ?, ?, (select "
        "coalesce(max(w.version), 0) + 1 from qvx_report_version w where w.join_number = ? and w.report_year = ?), "
        "?, ?, ?, ?, ?, ?, ?)");
    QSqlQuery q(db);
    if (!run(q, versionInsertSql, values))
        return q.lastError();
    // SQLite gives the row's id only while the statement is active.
    const qint64 id = postgres ? qint64(0) : q.lastInsertId().toLongLong();
    q.finish();
    // What the database recorded, which on PostgreSQL its trigger may have
    // set for a staff member's upload. A login may write a report it may not
    // read back (level S, a federal charter of its state): it learns the
    // version's id only, and keeps what it sent for the rest.
    version = ReportVersion();
    version.id = id;
    version.charter = charter;
    version.joinNumber = joinNumber;
    version.year = year;
    version.reportDate = dateKey;
    version.storedAt = values.at(6).toString();
    version.uploadedBy = by;
    version.channel = values.at(8).toString();
    version.sha256 = values.at(9).toString();
    version.officials = values.at(10).toInt();
    version.branches = values.at(11).toInt();
    if (postgres) {
        // The id the sequence gave, and the row when the login may read it,
        // in one statement sent as text: each round trip inside the store's
        // transaction (and a prepared statement's two more) holds its locks
        // longer.
        QSqlQuery read(db);
        read.setForwardOnly(true);
        // currval is kept per session, so it gives this insert's id even while other sessions
        // insert.
        const QString id = QStringLiteral("currval('public.qvx_report_version_version_id_seq')");
        // The left join from a one-row select always returns exactly one row. Column 0 is null
        // when the policy hides the new version; column 12, the id, is there either way.
        if (!read.exec(QStringLiteral("select ") + VersionColumns + QStringLiteral(", ") + id +
                       QStringLiteral(" from (select 1) one left join qvx_report_version v on v.version_id = ") + id) ||
            !read.next())
            return read.lastError();
        if (!read.value(0).isNull())
            version = versionFrom(read);
        version.id = read.value(12).toLongLong();
        return {};
    }
    // On SQLite the row is read back by its rowid; if it is not found, the values that were sent
    // are kept.
    if (!run(q,
             QStringLiteral("select ") + VersionColumns +
                 QStringLiteral(" from qvx_report_version v where v.version_id = ?"),
             {version.id}))
        return q.lastError();
    if (q.next())
        version = versionFrom(q);
    q.finish();
    return {};
}

// A year of 0 or less lists every year. Rows come newest year first and highest version first.
// When nothing matches, the list is empty and the function returns true; false means the query
// failed.
bool readReportVersions(QSqlDatabase &db, int charter, int year, QList<ReportVersion> &versions, QString &error)
{
    versions.clear();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVariantList values{charter};
    QString sql =
        QStringLiteral("select ") + VersionColumns + QStringLiteral(" from qvx_report_version v where v.cu_number = ?");
    if (year > 0) {
        sql += QStringLiteral(" and v.report_year = ?");
        values << year;
    }
    sql += QStringLiteral(" order by v.report_year desc, v.version desc");
    if (!run(q, sql, values)) {
        error = versionQueryError(q);
        return false;
    }
    while (q.next())
        versions << versionFrom(q);
    return true;
}

// Returns true with found left as an empty ReportVersion and document left empty when no version
// matches. It returns false only when the query fails. The document is read from the appended
// column 12.
bool readVersionDocument(QSqlDatabase &db, int charter, int year, int version, QByteArray &document,
                         ReportVersion &found, QString &error)
{
    document.clear();
    found = ReportVersion();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!run(q,
             QStringLiteral("select ") + VersionColumns +
                 QStringLiteral(", v.document from qvx_report_version v where v.cu_number = ? and "
                                "v.report_year = ? and v.version = ?"),
             {charter, year, version})) {
        error = versionQueryError(q);
        return false;
    }
    if (q.next()) {
        found = versionFrom(q);
        document = q.value(12).toByteArray();
    }
    return true;
}

// Like readVersionDocument, but found by id and without the document. An unknown id leaves found
// empty and still returns true.
bool readVersionById(QSqlDatabase &db, qint64 id, ReportVersion &found, QString &error)
{
    found = ReportVersion();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!run(q,
             QStringLiteral("select ") + VersionColumns +
                 QStringLiteral(" from qvx_report_version v where v.version_id = ?"),
             {id})) {
        error = versionQueryError(q);
        return false;
    }
    if (q.next())
        found = versionFrom(q);
    return true;
}

} // namespace qvx
