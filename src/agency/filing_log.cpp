/*
 * Removes, lists and exports the filing attempts kept in qvx_filing_log. Pruning keeps the larger
 * of the asked days and the database's own floor: on PostgreSQL a server function does it, and on
 * SQLite the same steps run inside one transaction. FilingLogPruner repeats the pruning on a
 * timer, with a fresh connection under a name unique to each instance. Reading goes in batches
 * ordered by attempted_at and attempt_id, each batch starting after the last row of the one
 * before. logCommand parses the options, builds a FilingLogFilter and streams the rows out as CSV
 * or as an aligned table.
 */
#include "agency/filing_log.h"

#include "agency/command_options.h"
#include "central/central_database.h"
#include "central/report_store.h"
#include "central/schema_use.h"
#include "platform/clock.h"
#include "rules/delimited_text.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace qvx {

namespace {

// Runs sql with values; out is the first column of its first row, if any.
bool runStep(QSqlQuery &query, const QString &sql, const QVariantList &values, QVariant *out = nullptr)
{
    // When prepare or exec fails, the reason stays in query.lastError(), which the callers read.
    if (!query.prepare(sql))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        return false;
    // With no row, out becomes a null QVariant, which reads as 0 or an empty string.
    if (out)
        *out = query.next() ? query.value(0) : QVariant();
    // Ends the statement so the same query can prepare the next step inside the open transaction.
    query.finish();
    return true;
}

// What the owner's function does on PostgreSQL, on an SQLite file in the
// transaction open on query: the longer of the two, by the database's clock.
bool pruneSqlite(QSqlQuery &query, int keepDays, qint64 &removed, int &kept)
{
    QVariant value;
    // The days kept are the larger of the asked and the stored floor, with
    // DefaultFilingLogFloorDays when the settings row has no value: asking 30 against a floor of
    // 90 keeps 90.
    if (!runStep(query,
                 QStringLiteral("select max(?, coalesce((select keep_log_days from qvx_settings where id = 1), ") +
                     QString::number(DefaultFilingLogFloorDays) + QStringLiteral("))"),
                 {keepDays}, &value))
        return false;
    kept = value.toInt();
    // The cutoff comes from SQLite's own clock as text, because attempted_at is compared as text:
    // kept 90 binds "-90 days".
    if (!runStep(query, QStringLiteral("select strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?)"),
                 {QStringLiteral("-%1 days").arg(kept)}, &value))
        return false;
    const QString cutoff = value.toString();
    // A row goes only when its first and its last attempt are both before the cutoff, so grouped
    // repeats with a recent attempt stay whole.
    const QString old = QStringLiteral(" from qvx_filing_log where attempted_at < ? and "
                                       "coalesce(last_attempted_at, attempted_at) < ?");
    // This counts attempts, not rows: a row with attempts 37 adds 37, and no matching rows give 0.
    if (!runStep(query, QStringLiteral("select coalesce(sum(attempts), 0)") + old, {cutoff, cutoff}, &value))
        return false;
    removed = value.toLongLong();
    return runStep(query, QStringLiteral("delete") + old, {cutoff, cutoff});
}

} // namespace

// Returns the attempts removed, capped at INT_MAX, or -1 with error set on failure; keptDays is
// written only on success.
int pruneFilingLog(QSqlDatabase &db, int keepDays, QString &error, int *keptDays)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    qint64 removed = 0;
    int kept = 0;
    bool ok = false;
    if (db.driverName() == QLatin1String("QPSQL")) {
        ok = query.prepare(QStringLiteral("select removed, kept_days from public.qvx_prune_filing_log(?)"));
        query.addBindValue(keepDays);
        // The function must return a row: no row counts as a failure, and removed and kept stay 0.
        ok = ok && query.exec() && query.next();
        removed = ok ? query.value(0).toLongLong() : 0;
        kept = ok ? query.value(1).toInt() : 0;
    } else {
        // Counted and deleted in one transaction, so the count is what went.
        ok = query.exec(QStringLiteral("begin immediate")) && pruneSqlite(query, keepDays, removed, kept) &&
             query.exec(QStringLiteral("commit"));
    }
    // The error is the text of the last failing statement on this query.
    if (!ok) {
        error = query.lastError().text().trimmed();
        // Only the SQLite path opened a transaction here, so only it is rolled back. finish
        // releases the statement first, and a rollback failing after a failed begin is ignored.
        if (db.driverName() != QLatin1String("QPSQL")) {
            query.finish();
            query.exec(QStringLiteral("rollback"));
        }
        return -1;
    }
    if (keptDays)
        *keptDays = kept;
    return int(std::min<qint64>(removed, std::numeric_limits<int>::max()));
}

// Writes days as given into the settings row with id 1. No affected row means that row does not
// exist, which is reported instead of passing silently.
bool setFilingLogFloor(QSqlDatabase &db, int days, QString &error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("update qvx_settings set keep_log_days = ? where id = 1"));
    query.addBindValue(days);
    if (!query.exec()) {
        error = query.lastError().text().trimmed();
        return false;
    }
    if (query.numRowsAffected() != 1) {
        error = QStringLiteral("the settings row is missing; qvx5-agency init makes it.");
        return false;
    }
    return true;
}

FilingLogPruner::FilingLogPruner(QString address, int keepDays, Say say, std::chrono::milliseconds interval,
                                 QObject *parent)
    : QObject(parent), m_address(std::move(address)), m_keepDays(keepDays), m_say(std::move(say))
{
    // The static counter gives every pruner its own Qt connection name, so two pruners never share
    // or close each other's connection.
    static QAtomicInt serial;
    m_connection = QStringLiteral("qvx-filing-log-pruner-") + QString::number(serial.fetchAndAddRelaxed(1));
    // The timer only runs once start() is called.
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &FilingLogPruner::pruneNow);
}

FilingLogPruner::~FilingLogPruner()
{
    // Removes the named connection in case a pruning left it registered.
    closeCentralDatabase(m_connection);
}

bool FilingLogPruner::start()
{
    // The timer starts first, and one pruning runs at once instead of waiting a full interval; the
    // result is that first pruning's.
    m_timer.start();
    return pruneNow();
}

// A failure is reported through m_say and returns false; a successful pruning that removed nothing
// says nothing.
bool FilingLogPruner::pruneNow()
{
    QString error;
    int removed = -1;
    int kept = m_keepDays;
    {
        // Opened for each pruning: a day is long enough for any connection
        // to break in between.
        QSqlDatabase db = openCentralDatabase(m_address, m_connection, error);
        // If opening fails, removed stays -1 and error holds the reason from the open.
        if (db.isValid())
            removed = pruneFilingLog(db, m_keepDays, error, &kept);
    }
    // The block has ended, so the db handle no longer exists when the connection is closed by its
    // name.
    closeCentralDatabase(m_connection);
    if (removed < 0) {
        if (m_say)
            m_say(QStringLiteral("The filing log could not be pruned: ") + error);
        return false;
    }
    if (removed > 0 && m_say)
        m_say(QStringLiteral("Filing log: ") + QString::number(removed) + QStringLiteral(" attempts older than ") +
              QString::number(kept) + QStringLiteral(" days removed"));
    return true;
}

namespace {

// The filter's conditions, and the values they are bound to.
QString filterConditions(const FilingLogFilter &filter, QVariantList &values)
{
    // Values are appended in the order of their placeholders. An empty filter gives an empty
    // string, which where() drops.
    QStringList conditions;
    if (filter.charter) {
        conditions << QStringLiteral("cu_number = ?");
        values << *filter.charter;
    }
    // When both since and from are set, the later bound wins: since 2026-03-01 (midnight UTC) and
    // from 2026-03-02T10:00Z keeps the latter.
    QDateTime from = filter.since.isValid() ? filter.since.startOfDay(Qt::UTC) : QDateTime();
    if (filter.from.isValid() && (!from.isValid() || filter.from > from))
        from = filter.from.toUTC();
    if (from.isValid()) {
        conditions << QStringLiteral("attempted_at >= ?");
        values << isoUtc(from);
    }
    return conditions.join(QStringLiteral(" and "));
}

// A row's credit union by its name as CU030 has it now: the log keeps the
// charter only, and a name read at listing time follows a renaming.
const QString CreditUnionName =
    QStringLiteral("(select c.CU_Name from CU030 c where c.CU_Number = qvx_filing_log.cu_number)");

QString where(const QStringList &conditions)
{
    // Empty conditions are removed, so the first batch of an unfiltered read has no where clause
    // at all.
    QStringList given = conditions;
    given.removeAll(QString());
    return given.isEmpty() ? QString() : QStringLiteral(" where ") + given.join(QStringLiteral(" and "));
}

} // namespace

// Calls each for every matching row, oldest first, batchSize rows at a time. On failure it returns
// false with error set, and the rows of earlier batches have already been passed to each.
bool forEachFilingLogRow(QSqlDatabase &db, const FilingLogFilter &filter,
                         const std::function<void(const FilingLogRow &)> &each, QString &error, int batchSize)
{
    QVariantList values;
    const QString conditions = filterConditions(filter, values);
    // A later batch starts after the last row of the one before, which is
    // past the day asked for: its own bound on the time is the only one, so
    // that the index on attempted_at starts there (given both, SQLite would
    // start at the day each time and read the log again and again).
    FilingLogFilter later = filter;
    // The charter condition stays for later batches, while the time bound comes from the after
    // condition instead.
    later.since = QDate();
    later.from = QDateTime();
    QVariantList laterValues;
    const QString laterConditions = filterConditions(later, laterValues);
    // The columns are named: the log may carry more of them than are shown.
    const QString select =
        QStringLiteral("select attempt_id, attempted_at, cu_number, report_date, outcome, reason, "
                       "client_address, body_size, attempts, coalesce(last_attempted_at, attempted_at), ") +
        CreditUnionName + QStringLiteral(" from qvx_filing_log");
    // attempt_id settles the order of attempts within one second. The
    // condition on the time alone lets the index on attempted_at find where
    // the next batch starts.
    const QString after = QStringLiteral("attempted_at >= ? and (attempted_at > ? or attempt_id > ?)");
    // Ordering by attempted_at and then attempt_id makes the last row of a batch a cursor that no
    // row can be skipped or repeated past.
    const QString order = QStringLiteral(" order by attempted_at, attempt_id limit ") + QString::number(batchSize);
    const QString first = select + where({conditions}) + order;
    // Example: after a batch ending at "…T10:00:05Z" with id 812, the next one takes rows of that
    // second with a larger id, then the rows of later seconds.
    const QString next = select + where({laterConditions, after}) + order;

    QList<FilingLogRow> batch;
    QString lastAt;
    qint64 lastId = 0;
    // The loop ends on a batch shorter than batchSize, so a log that fills its last batch exactly
    // costs one more query that returns nothing.
    for (bool firstBatch = true;; firstBatch = false) {
        batch.clear();
        {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!query.prepare(firstBatch ? first : next)) {
                error = query.lastError().text().trimmed();
                return false;
            }
            // The filter's values come first and the three cursor values after them, matching
            // where({laterConditions, after}).
            for (const QVariant &value : std::as_const(firstBatch ? values : laterValues))
                query.addBindValue(value);
            if (!firstBatch) {
                query.addBindValue(lastAt);
                query.addBindValue(lastAt);
                query.addBindValue(lastId);
            }
            if (!query.exec()) {
                error = query.lastError().text().trimmed();
                return false;
            }
            while (query.next()) {
                // lastId and lastAt are left at the last row read, which the next batch starts
                // after.
                lastId = query.value(0).toLongLong();
                FilingLogRow row;
                row.attemptedAt = query.value(1).toString();
                // A null cu_number leaves row.charter unset, and it prints as an empty cell.
                if (!query.value(2).isNull())
                    row.charter = query.value(2).toInt();
                row.reportDate = query.value(3).toString();
                row.outcome = query.value(4).toString();
                row.reason = query.value(5).toString();
                row.clientAddress = query.value(6).toString();
                row.bodySize = query.value(7).toLongLong();
                row.attempts = query.value(8).toInt();
                row.lastAttemptedAt = query.value(9).toString();
                row.creditUnionName = query.value(10).toString();
                lastAt = row.attemptedAt;
                batch << std::move(row);
            }
            // An error while stepping through rows is caught here, so a cut-off batch never
            // reaches each.
            if (query.lastError().isValid()) {
                error = query.lastError().text().trimmed();
                return false;
            }
        }
        // The statement is over before the rows go out, however slowly
        // they are taken.
        for (const FilingLogRow &row : std::as_const(batch))
            each(row);
        if (batch.size() < batchSize)
            return true;
    }
}

bool readFilingLog(QSqlDatabase &db, const FilingLogFilter &filter, QList<FilingLogRow> &rows, QString &error)
{
    rows.clear();
    // Holds the whole log in memory. rows is cleared first, and on failure it keeps the rows read
    // before the error.
    return forEachFilingLogRow(
        db, filter, [&rows](const FilingLogRow &row) { rows << row; }, error);
}

namespace {

// One fixed connection name for the log command, closed when the command ends.
const QString LogConnection = QStringLiteral("qvx5-agency-log");

QString charterText(const FilingLogRow &row)
{
    return row.charter ? QString::number(*row.charter) : QString();
}

// The CSV is for people, who open it in a spreadsheet: a reason repeats what
// a filing named and must never run there as a formula.
QString csvRow(const QStringList &cells)
{
    // Cells are joined with commas and each line ends in CRLF.
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i)
            line += QLatin1Char(',');
        line += spreadsheetCsvField(cells.at(i));
    }
    return line + QStringLiteral("\r\n");
}

QStringList csvCells(const FilingLogRow &row)
{
    // The order follows the --csv columns in logUsage, with the name last.
    return {row.attemptedAt,
            charterText(row),
            row.reportDate,
            row.outcome,
            row.reason,
            row.clientAddress,
            QString::number(row.bodySize),
            QString::number(row.attempts),
            row.lastAttemptedAt,
            row.creditUnionName};
}

// Eight heads: the reason is last and, unlike the others, gets no width.
const QStringList TableHead{QStringLiteral("Attempted at"), QStringLiteral("Charter"), QStringLiteral("Credit union"),
                            QStringLiteral("Report date"),  QStringLiteral("Outcome"), QStringLiteral("Client"),
                            QStringLiteral("Bytes"),        QStringLiteral("Reason")};

// The aligned table's column widths but the reason's (the one long column,
// last and unpadded), asked of the database beforehand, so that the rows can
// go out as they are read.
bool tableWidths(QSqlDatabase &db, const FilingLogFilter &filter, QList<qsizetype> &widths, QString &error)
{
    QVariantList values;
    const QString conditions = filterConditions(filter, values);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The same filter as the rows, so the widths fit exactly the rows listed. The outcome width
    // adds the " xN" suffix: attempts 37 add length("37") + 2 = 4, so "wrong_pin x37" is 13.
    if (!query.prepare(QStringLiteral("select max(length(attempted_at)), max(length(cast(cu_number as text))), "
                                      "max(length(") +
                       CreditUnionName +
                       QStringLiteral(")), max(length(report_date)), max(length(outcome) + case when attempts > 1 "
                                      "then length(cast(attempts as text)) + 2 else 0 end), "
                                      "max(length(client_address)), max(length(cast(body_size as text))) "
                                      "from qvx_filing_log") +
                       where({conditions}))) {
        error = query.lastError().text().trimmed();
        return false;
    }
    for (const QVariant &value : std::as_const(values))
        query.addBindValue(value);
    // An aggregate gives one row even on an empty log; its NULL maxima read as 0, and the head
    // widths win.
    if (!query.exec() || !query.next()) {
        error = query.lastError().text().trimmed();
        return false;
    }
    widths.clear();
    // Seven widths come back, one for each column but the reason.
    for (int c = 0; c + 1 < TableHead.size(); ++c)
        widths << std::max<qsizetype>(TableHead.at(c).size(), query.value(c).toLongLong());
    return true;
}

// widths has one entry fewer than cells, so the last cell is appended unpadded, and trimmed()
// removes trailing spaces when the reason is empty.
QString tableLine(const QStringList &cells, const QList<qsizetype> &widths)
{
    QString text;
    for (qsizetype c = 0; c < widths.size(); ++c) {
        // Numbers line up on the right, texts on the left.
        const bool number = c == 1 || c == 6;
        text += (number ? cells.at(c).rightJustified(widths[c]) : cells.at(c).leftJustified(widths[c])) +
                QStringLiteral("  ");
    }
    return QString(text + cells.last()).trimmed();
}

// What a filing named reaches the terminal only as plain text.
QStringList tableCells(const FilingLogRow &row)
{
    // Repeats show as a count: outcome "wrong_pin" with attempts 37 becomes "wrong_pin x37".
    const QString outcome = row.attempts > 1 ? row.outcome + QStringLiteral(" x%1").arg(row.attempts) : row.outcome;
    return {terminalText(row.attemptedAt), charterText(row),        terminalText(row.creditUnionName),
            terminalText(row.reportDate),  terminalText(outcome),   terminalText(row.clientAddress),
            QString::number(row.bodySize), terminalText(row.reason)};
}

} // namespace

QString logUsage()
{
    return QStringLiteral("  qvx5-agency log [--charter N] [--since YYYY-MM-DD | --all] [--csv]\n"
                          "                  --db ADDRESS\n"
                          "      Lists the filing attempts the upload server recorded, oldest first:\n"
                          "      those of charter N, those since the day (UTC), or both; --all every\n"
                          "      attempt kept. Without --charter, --since or --all, those of the last\n"
                          "      24 hours (the table says so above it). The outcome is\n"
                          "      accepted, findings, wrong_pin, locked_out, not_stored, unknown_charter or\n"
                          "      bad_request; the reason is the answer the credit union got. Repeats of\n"
                          "      a refusal before the PIN matched, from one client network within 60 s,\n"
                          "      are one row with their count (the table's outcome \"wrong_pin x37\").\n"
                          "      The credit union's name is its name in CU030 now, blank for a charter\n"
                          "      not there. --csv writes attempted_at,charter,report_date,outcome,\n"
                          "      reason,client_address,body_size,attempts,last_attempted_at,cu_name\n"
                          "      (the name last, so that columns read by position stay where they were);\n"
                          "      a cell that begins with =, +, -, @, a tab or a carriage return gets a '\n"
                          "      in front, so that no spreadsheet runs it. In the table, line ends show as\n"
                          "      \" / \" and control characters as \\xNN. The rows are read and written a\n"
                          "      thousand at a time. A staff login sees the attempts of the charters in its\n"
                          "      scope.\n");
}

// Returns 0 when the rows were written, and 2 for a usage error or a database that cannot be
// opened or read.
int logCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QStringList rest = args;
    // The bare flags are taken out first, so takeOptions sees only the options that carry a value.
    const bool csv = rest.removeAll(QStringLiteral("--csv")) > 0;
    const bool all = rest.removeAll(QStringLiteral("--all")) > 0;
    QHash<QString, QString> v;
    QStringList positional;
    QString error;
    const auto usage = [&](const QString &why) {
        if (!why.isEmpty())
            err << why << Qt::endl;
        err << "Usage:\n" << logUsage();
        return 2;
    };
    if (!takeOptions(rest, {QStringLiteral("db"), QStringLiteral("charter"), QStringLiteral("since")}, v, positional,
                     error))
        return usage(error);
    if (!positional.isEmpty())
        return usage(QStringLiteral("Unexpected argument ") + positional.first() + QLatin1Char('.'));
    const QString address = v.value(QStringLiteral("db"));
    if (address.isEmpty())
        return usage(QStringLiteral("--db ADDRESS is required."));

    FilingLogFilter filter;
    if (v.contains(QStringLiteral("charter"))) {
        // At most nine digits, so any accepted charter fits in an int.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
        const QString text = v.value(QStringLiteral("charter")).trimmed();
        if (!digits.match(text).hasMatch())
            return usage(QStringLiteral("--charter wants a charter number."));
        filter.charter = text.toInt();
    }
    if (v.contains(QStringLiteral("since"))) {
        static const QRegularExpression day(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
        const QString text = v.value(QStringLiteral("since")).trimmed();
        filter.since = QDate::fromString(text, Qt::ISODate);
        // The pattern rejects other ISO forms, and the validity check rejects days such as
        // 2026-02-30.
        if (!day.match(text).hasMatch() || !filter.since.isValid())
            return usage(QStringLiteral("--since wants a day as YYYY-MM-DD, such as 2026-03-01."));
    }
    // --all together with a narrowing filter is refused instead of one silently overriding the
    // other.
    if (all && (filter.charter || filter.since.isValid()))
        return usage(QStringLiteral("--all lists every attempt; give it without --charter and --since."));
    // What an administrator looking in most often wants: what came lately.
    const bool lastDay = !all && !filter.charter && !filter.since.isValid();
    if (lastDay)
        filter.from = QDateTime::currentDateTimeUtc().addSecs(-24 * 60 * 60);

    bool read = false;
    bool missing = false;
    qint64 written = 0;
    {
        // Reading makes nothing: a mistyped path is not taken for a new
        // database, and an older schema is left to init.
        QSqlDatabase db = openCentralDatabaseForUse(address, LogConnection, error);
        if (!db.isValid()) {
            err << error << Qt::endl;
            return 2;
        }
        // Each row goes out as it comes, so the log's length does not
        // decide the memory the command takes.
        // The header waits for the first batch, so that a log that cannot be
        // read leaves nothing on standard output.
        const QString csvHead = csvRow(FilingLogCsvHeader.split(QLatin1Char(',')));
        // Built once and reused for the first row or for an empty result.
        if (csv) {
            read = forEachFilingLogRow(
                db, filter,
                [&](const FilingLogRow &row) {
                    if (written++ == 0)
                        out << csvHead;
                    out << csvRow(csvCells(row));
                },
                error);
            // A readable but empty log still gets its header line.
            if (read && written == 0)
                out << csvHead;
        } else {
            // The 24-hour note appears only for the default window, ahead of the table or of the
            // no-match line.
            const auto intro = [&] {
                if (lastDay)
                    out << "Filing attempts of the last 24 hours, since " << isoUtc(filter.from)
                        << " (--all for every one kept):" << '\n';
            };
            QList<qsizetype> widths;
            // The widths query runs first, and if it fails no row is read or written.
            read = tableWidths(db, filter, widths, error) && forEachFilingLogRow(
                                                                 db, filter,
                                                                 [&](const FilingLogRow &row) {
                                                                     if (written++ == 0) {
                                                                         intro();
                                                                         out << tableLine(TableHead, widths) << '\n';
                                                                     }
                                                                     out << tableLine(tableCells(row), widths) << '\n';
                                                                 },
                                                                 error);
            if (read && written == 0) {
                intro();
                out << "No filing attempts match." << '\n';
            }
        }
        // Flushed before any message goes to err, so standard output is complete first.
        out.flush();
        if (!read) {
            // A database from before the filing log: say what brings it.
            QSqlQuery probe(db);
            const bool postgres = db.driverName() == QLatin1String("QPSQL");
            // Checked only after a failure, to tell a missing table from other errors. If the
            // probe itself fails, missing stays false and the read error is shown.
            missing = probe.exec(postgres ? QStringLiteral("select to_regclass('public.qvx_filing_log') is null")
                                          : QStringLiteral("select count(*) = 0 from sqlite_master where type = "
                                                           "'table' and name = 'qvx_filing_log'")) &&
                      probe.next() && probe.value(0).toBool();
        }
    }
    // Closed after the block has ended the db handle, on success and on failure alike.
    closeCentralDatabase(LogConnection);
    if (!read) {
        if (missing)
            err << "The central database at " << displayAddress(address)
                << " has no filing log yet. The database's owner brings it up to date with: qvx5-agency init --db "
                << displayAddress(address) << Qt::endl;
        else
            err << "The filing log of " << displayAddress(address) << " could not be read: " << error << Qt::endl;
        return 2;
    }
    return 0;
}

} // namespace qvx
