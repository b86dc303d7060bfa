#include "agency/filing_log.h"

#include "agency/command_options.h"
#include "agency/csv_table.h"
#include "central/central_database.h"
#include "central/schema_use.h"
#include "central/report_store.h"
#include "platform/clock.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

namespace qvx {

int pruneFilingLog(QSqlDatabase &db, const QDateTime &now, int keepDays, QString &error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("delete from qvx_filing_log where attempted_at < ?"));
    query.addBindValue(isoUtc(now.addDays(-qint64(keepDays))));
    if (!query.exec()) {
        error = query.lastError().text().trimmed();
        return -1;
    }
    return query.numRowsAffected();
}

FilingLogPruner::FilingLogPruner(QString address, int keepDays, const Clock &clock, Say say,
                                 std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent), m_address(std::move(address)), m_keepDays(keepDays), m_clock(clock), m_say(std::move(say))
{
    static QAtomicInt serial;
    m_connection = QStringLiteral("qvx-filing-log-pruner-") + QString::number(serial.fetchAndAddRelaxed(1));
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &FilingLogPruner::pruneNow);
}

FilingLogPruner::~FilingLogPruner()
{
    closeCentralDatabase(m_connection);
}

bool FilingLogPruner::start()
{
    m_timer.start();
    return pruneNow();
}

bool FilingLogPruner::pruneNow()
{
    QString error;
    int removed = -1;
    {
        // Opened for each pruning: a day is long enough for any connection
        // to break in between.
        QSqlDatabase db = openCentralDatabase(m_address, m_connection, error);
        if (db.isValid())
            removed = pruneFilingLog(db, m_clock.now(), m_keepDays, error);
    }
    closeCentralDatabase(m_connection);
    if (removed < 0) {
        if (m_say)
            m_say(QStringLiteral("The filing log could not be pruned: ") + error);
        return false;
    }
    if (removed > 0 && m_say)
        m_say(QStringLiteral("Filing log: ") + QString::number(removed) + QStringLiteral(" attempts older than ") +
              QString::number(m_keepDays) + QStringLiteral(" days removed"));
    return true;
}

bool readFilingLog(QSqlDatabase &db, const FilingLogFilter &filter, QList<FilingLogRow> &rows, QString &error)
{
    rows.clear();
    QStringList conditions;
    QVariantList values;
    if (filter.charter) {
        conditions << QStringLiteral("cu_number = ?");
        values << *filter.charter;
    }
    if (filter.since.isValid()) {
        conditions << QStringLiteral("attempted_at >= ?");
        values << isoUtc(filter.since.startOfDay(Qt::UTC));
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // attempt_id settles the order of attempts within one second.
    if (!query.prepare(
            QStringLiteral("select attempted_at, cu_number, report_date, outcome, reason, client_address, "
                           "body_size from qvx_filing_log") +
            (conditions.isEmpty() ? QString() : QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "))) +
            QStringLiteral(" order by attempted_at, attempt_id"))) {
        error = query.lastError().text().trimmed();
        return false;
    }
    for (const QVariant &value : std::as_const(values))
        query.addBindValue(value);
    if (!query.exec()) {
        error = query.lastError().text().trimmed();
        return false;
    }
    while (query.next()) {
        FilingLogRow row;
        row.attemptedAt = query.value(0).toString();
        if (!query.value(1).isNull())
            row.charter = query.value(1).toInt();
        row.reportDate = query.value(2).toString();
        row.outcome = query.value(3).toString();
        row.reason = query.value(4).toString();
        row.clientAddress = query.value(5).toString();
        row.bodySize = query.value(6).toLongLong();
        rows << row;
    }
    return true;
}

namespace {

const QString LogConnection = QStringLiteral("qvx5-agency-log");

// A text for one line of a terminal: line ends become " / " and other
// control characters \xNN, so that no reason (which may repeat what a filing
// named) can move the cursor or change the terminal.
QString terminalText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QStringLiteral(" / ");
        } else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            out += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

QString charterText(const FilingLogRow &row)
{
    return row.charter ? QString::number(*row.charter) : QString();
}

void writeCsv(const QList<FilingLogRow> &rows, QTextStream &out)
{
    out << csvLine(FilingLogCsvHeader.split(QLatin1Char(',')));
    for (const FilingLogRow &row : rows)
        out << csvLine({row.attemptedAt, charterText(row), row.reportDate, row.outcome, row.reason, row.clientAddress,
                        QString::number(row.bodySize)});
}

void writeTable(const QList<FilingLogRow> &rows, QTextStream &out)
{
    // The reason goes last and unpadded: it is the one long column.
    QList<QStringList> lines{{QStringLiteral("Attempted at"), QStringLiteral("Charter"), QStringLiteral("Report date"),
                              QStringLiteral("Outcome"), QStringLiteral("Client"), QStringLiteral("Bytes"),
                              QStringLiteral("Reason")}};
    for (const FilingLogRow &row : rows)
        lines << QStringList{row.attemptedAt,
                             charterText(row),
                             row.reportDate,
                             row.outcome,
                             terminalText(row.clientAddress),
                             QString::number(row.bodySize),
                             terminalText(row.reason)};
    QList<qsizetype> widths(lines.first().size() - 1, 0);
    for (const QStringList &line : std::as_const(lines))
        for (qsizetype c = 0; c < widths.size(); ++c)
            widths[c] = std::max(widths[c], line.at(c).size());
    for (const QStringList &line : std::as_const(lines)) {
        QString text;
        for (qsizetype c = 0; c < widths.size(); ++c) {
            // Numbers line up on the right, texts on the left.
            const bool number = c == 1 || c == 5;
            text += (number ? line.at(c).rightJustified(widths[c]) : line.at(c).leftJustified(widths[c])) +
                    QStringLiteral("  ");
        }
        out << QString(text + line.last()).trimmed() << '\n';
    }
}

} // namespace

QString logUsage()
{
    return QStringLiteral("  qvx5-agency log --charter N [--since YYYY-MM-DD] [--csv] --db ADDRESS\n"
                          "  qvx5-agency log --since YYYY-MM-DD [--csv] --db ADDRESS\n"
                          "      Lists the filing attempts the upload server recorded, oldest first:\n"
                          "      those of charter N, those since the day (UTC), or both. The outcome is\n"
                          "      accepted, findings, wrong_pin, locked_out, not_stored, unknown_charter or\n"
                          "      bad_request; the reason is the answer the credit union got. --csv writes\n"
                          "      attempted_at,charter,report_date,outcome,reason,client_address,body_size.\n"
                          "      A staff login sees the attempts of the charters in its scope.\n");
}

int logCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QStringList rest = args;
    const bool csv = rest.removeAll(QStringLiteral("--csv")) > 0;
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
        if (!day.match(text).hasMatch() || !filter.since.isValid())
            return usage(QStringLiteral("--since wants a day as YYYY-MM-DD, such as 2026-03-01."));
    }
    if (!filter.charter && !filter.since.isValid())
        return usage(QStringLiteral("Give --charter N, --since YYYY-MM-DD or both."));

    QList<FilingLogRow> rows;
    bool read = false;
    bool missing = false;
    {
        // Reading makes nothing: a mistyped path is not taken for a new
        // database, and an older schema is left to init.
        QSqlDatabase db = openCentralDatabaseForUse(address, LogConnection, error);
        if (!db.isValid()) {
            err << error << Qt::endl;
            return 2;
        }
        read = readFilingLog(db, filter, rows, error);
        if (!read) {
            // A database from before the filing log: say what brings it.
            QSqlQuery probe(db);
            const bool postgres = db.driverName() == QLatin1String("QPSQL");
            missing = probe.exec(postgres ? QStringLiteral("select to_regclass('public.qvx_filing_log') is null")
                                          : QStringLiteral("select count(*) = 0 from sqlite_master where type = "
                                                           "'table' and name = 'qvx_filing_log'")) &&
                      probe.next() && probe.value(0).toBool();
        }
    }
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
    if (csv) {
        writeCsv(rows, out);
    } else if (rows.isEmpty()) {
        out << "No filing attempts match." << '\n';
    } else {
        writeTable(rows, out);
    }
    out.flush();
    return 0;
}

} // namespace qvx
