#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QTextStream;

namespace qvx {

// The filing log (table qvx_filing_log): every filing attempt the upload
// server answered, kept for a number of days, listed by `qvx5-agency log`.

// How many days the upload server keeps filing attempts unless told otherwise.
constexpr int DefaultKeepLogDays = 400;

// Deletes the rows of attempts older than keepDays days, or than the floor
// the database's owner set (qvx_settings, DefaultFilingLogFloorDays unless
// changed) when that is longer, by the database's clock. On PostgreSQL
// through the owner's function, the only way the upload server's login has.
// The number of attempts deleted (a folded row counts each of its attempts),
// keptDays set to the days kept; -1 with error set when it failed.
int pruneFilingLog(QSqlDatabase &db, int keepDays, QString &error, int *keptDays = nullptr);

// The fewest days the filing log keeps an attempt, whatever an upload server
// asks: set by the database's owner (on PostgreSQL no one else may). False
// with error set.
bool setFilingLogFloor(QSqlDatabase &db, int days, QString &error);

// Prunes the filing log of the database at address when asked and then every
// interval (a day for the server), on the thread that made it, over a
// connection of its own. What it removed, and any failure, it says through
// say; a failure never stops the server.
class FilingLogPruner : public QObject
{
    Q_OBJECT

public:
    using Say = std::function<void(const QString &line)>;
    FilingLogPruner(QString address, int keepDays, Say say, std::chrono::milliseconds interval = std::chrono::hours(24),
                    QObject *parent = nullptr);
    ~FilingLogPruner() override;

    // Prunes at once and starts the schedule. False when this pruning failed.
    bool start();
    bool pruneNow();

private:
    QString m_address;
    QString m_connection;
    int m_keepDays;
    Say m_say;
    QTimer m_timer;
};

// One row of the filing log as it is read back.
struct FilingLogRow
{
    QString attemptedAt;
    std::optional<int> charter;
    QString reportDate;
    QString outcome;
    QString reason;
    QString clientAddress;
    qint64 bodySize = 0;
    // How many attempts the row stands for (repeats within the fold window
    // count here), and when the last of them came; attemptedAt is the first.
    int attempts = 1;
    QString lastAttemptedAt;
    // The credit union's name in CU030 as it stands now; empty when the
    // charter is unknown there or the attempt named none.
    QString creditUnionName;
};

// What `qvx5-agency log` asks for: a charter's attempts, those since a day
// (UTC) or since a moment, or a charter's since then.
struct FilingLogFilter
{
    FilingLogFilter() = default;
    FilingLogFilter(std::optional<int> charter, QDate since, QDateTime from = QDateTime())
        : charter(charter), since(since), from(std::move(from))
    {
    }

    std::optional<int> charter;
    QDate since;
    QDateTime from; // UTC; with since as well, the later of the two counts
};

// Hands each row that matches to each, oldest first, reading batchSize rows
// at a time, each batch a statement of its own that starts after the last
// row of the one before (by attempted_at, then attempt_id). A log of any
// length is read in the memory of one batch, and no reading holds the
// database for longer than a batch takes: on SQLite a reader that stays in
// one long statement would keep the upload server from writing. False with
// error set when the log cannot be read; rows handed over before a failure
// stay handed over. On PostgreSQL a staff login sees only the rows of its scope.
bool forEachFilingLogRow(QSqlDatabase &db, const FilingLogFilter &filter,
                         const std::function<void(const FilingLogRow &)> &each, QString &error, int batchSize = 1000);

// The rows that match, oldest first, all at once (for a few).
bool readFilingLog(QSqlDatabase &db, const FilingLogFilter &filter, QList<FilingLogRow> &rows, QString &error);

// The header of `qvx5-agency log --csv`.
inline const QString FilingLogCsvHeader = QStringLiteral(
    "attempted_at,charter,report_date,outcome,reason,client_address,body_size,attempts,last_attempted_at,cu_name");

// qvx5-agency log [--charter N] [--since YYYY-MM-DD | --all] [--csv] --db
// ADDRESS; without --charter, --since or --all the last 24 hours. args are the
// words after "log". Exit 0 when the query ran, 2 when the arguments or the
// database could not be used.
int logCommand(const QStringList &args, QTextStream &out, QTextStream &err);

// The usage lines of log, for the tool's --help.
QString logUsage();

} // namespace qvx
