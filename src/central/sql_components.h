#pragma once

#include "central/server_components.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace qvx {

struct AppState;

// The statement GetQVXRecord runs for the report header (bound: charter
// number, report year); the benchmark's bare baseline runs the same text.
extern const QString QvxRecordSql;

// The data object's named queries of report versions, and their columns:
//   GetQVXVersions CHARTER, YEAR (0: every year), newest first;
//   GetQVXVersion CHARTER, YEAR, VERSION, one row or none;
// each row: version, stored_at, uploaded_by, channel, officials, branches,
// sha256, report_date, version_id, report_year, and for GetQVXVersion the
// document (bytes) last. The statements without their order (bound:
// charter, then year and version).
extern const QString QvxVersionsSql;
extern const QString QvxVersionSql;
namespace version_column {
enum : int {
    version = 0,
    storedAt,
    uploadedBy,
    channel,
    officials,
    branches,
    sha256,
    reportDate,
    versionId,
    reportYear,
    document
};
} // namespace version_column

// Connections that data objects have given back, kept open for the next data
// object over the same database: a new connection (a server process of its own
// on PostgreSQL, the schema read again on SQLite) costs more than the search or
// retrieval it is made for. A kept connection is handed out again only after
// it has answered, so a server that went away meanwhile still leaves the class
// instance at -1 and the caller retries.
//
// A connection carries the data object's prepared statements with it: they
// were made on that connection's server session, so they are kept, handed
// out and freed together with it, and never outlive it.
class ConnectionStatements;
class ConnectionShelf
{
public:
    ConnectionShelf() = default;
    ~ConnectionShelf();
    ConnectionShelf(const ConnectionShelf &) = delete;
    ConnectionShelf &operator=(const ConnectionShelf &) = delete;

    // The name of a kept connection that still answers, or "" when there is
    // none; statements, when given, receives the statements prepared on it.
    QString take(std::shared_ptr<ConnectionStatements> *statements = nullptr);
    // Keeps an open connection (with its prepared statements) for the next
    // data object, or closes it when enough are kept already.
    void giveBack(const QString &connectionName, std::shared_ptr<ConnectionStatements> statements = nullptr);

    int kept() const { return static_cast<int>(m_idle.size()); }

    static constexpr int MaxKept = 2;

private:
    struct Kept
    {
        QString name;
        std::shared_ptr<ConnectionStatements> statements;
    };
    QList<Kept> m_idle;
};

// How long one statement may wait for a lock or run before it is given up,
// unless the pool is told otherwise (ServerDBTimeout in qvx5.INI).
inline constexpr int StatementTimeoutMs = 10000;

// What a command says when the central database did not answer within its
// time-out: another session holds a lock the command needs, or the query
// takes too long.
QString didNotAnswerText(int timeoutMs);

// The data object over one open connection to the central database. Result
// queries run read-only, one statement at a time, under a statement time-out,
// so no text that reaches MyResultSet can change or lock the database; on
// PostgreSQL each in a transaction of its own that is rolled back, settings
// and all. Its own statements (GetQVXRecord, the versions, a retrieval's
// officials and branches) are prepared once per connection and run bare
// under the session's time-out: one round trip each.
// Every statement, AddReport's included, waits for a lock and runs no longer
// than the time-out, so a session that holds a lock (another upload, a
// member of staff in psql, an init) cannot keep the user waiting: the
// command ends with didNotAnswerText instead.
class SqlDataObject : public DataObject
{
public:
    // Takes over the open connection connectionName (see openCentralDatabase)
    // and, when destroyed, gives it back to shelf or closes it when there is none.
    // statements: those already prepared on that connection (from the shelf).
    explicit SqlDataObject(QString connectionName, std::shared_ptr<ConnectionShelf> shelf = nullptr,
                           std::shared_ptr<ConnectionStatements> statements = nullptr);
    ~SqlDataObject() override;
    SqlDataObject(const SqlDataObject &) = delete;
    SqlDataObject &operator=(const SqlDataObject &) = delete;

    void setComputerName(const QString &name) override { m_computerName = name; }
    void setUserName(const QString &name) override { m_userName = name; }
    void setSecurityFlag(const QString &flag) override { m_securityFlag = flag; }
    QString computerName() const { return m_computerName; }
    QString userName() const { return m_userName; }
    QString securityFlag() const { return m_securityFlag; }

    // Besides SQL select texts: "GetQVXRecord n, y", the QVXReport row of the
    // credit union with charter number n whose report date falls in year y
    // (join number, then the 26 header slots, then uploaded_by and uploaded_at).
    ResultArray MyResultSet(const QString &sql, int cursorType, int lockType, QString &errorText) override;

    long AddReport(QStringList &header, TextTable &officials, TextTable &branches, int arg4, int arg5, bool arg6,
                   QString &errorText) override;

    void CloseIt() override {}

    const QString &connectionName() const { return m_connection; }
    void setStatementTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

private:
    ResultArray readOnlyQuery(const QString &sql, QString &errorText);
    // One of the data object's own statements (key names it), prepared once
    // per connection and run with values bound.
    ResultArray preparedQuery(int key, const QString &sql, const QVariantList &values, QString &errorText);

    QString m_connection;
    std::shared_ptr<ConnectionShelf> m_shelf;
    std::shared_ptr<ConnectionStatements> m_statements;
    QString m_computerName;
    QString m_userName;
    QString m_securityFlag;
    int m_timeoutMs = StatementTimeoutMs;
};

// The object pool: each class instance it hands out is a data object over a
// connection of its own to serverDb, one kept on shelf when there is one that
// still answers, else a new one. A database that cannot be reached leaves the
// class instance number at -1 (lastError() says why).
class SqlObjectPool : public ObjectPool
{
public:
    // Each data object's statements wait and run at most sessionTimeoutMs.
    explicit SqlObjectPool(QString serverDb, int connectTimeoutSeconds = 3,
                           std::shared_ptr<ConnectionShelf> shelf = nullptr, int sessionTimeoutMs = StatementTimeoutMs)
        : m_serverDb(std::move(serverDb)), m_connectTimeout(connectTimeoutSeconds), m_shelf(std::move(shelf)),
          m_sessionTimeoutMs(sessionTimeoutMs)
    {
    }

    qint16 objGetProjInstance(const QString &projectName, qint16 &projectInstance) override;
    std::unique_ptr<DataObject> objGetClassInstance(const QString &className, qint16 &projectInstance,
                                                    qint16 &classInstance) override;
    qint16 ReturnProjInstance(qint16 &projectInstance, qint16 &classInstance) override;

    QString lastError() const { return m_lastError; }

private:
    QString m_serverDb;
    int m_connectTimeout;
    std::shared_ptr<ConnectionShelf> m_shelf;
    int m_sessionTimeoutMs;
    QString m_lastError;
    qint16 m_nextProject = 0;
};

// Whether sql holds more than one statement (a ";" outside quotes and
// comments with anything but blanks after it).
bool holdsSecondStatement(const QString &sql);

// Registers the pool and the data object under their class names, both over
// the central database named by state.serverDb, with state's time-out, and
// sharing one shelf of kept connections for as long as the registration
// lasts.
void registerServerComponents(AppState &state);

} // namespace qvx
