/*
 * Provides PostgreSQL and SQLite databases for the tests. Servers are started by running
 * scripts/start-postgres.sh through bash and reading back the shell variables it sets. Those
 * values are an address plus shell commands, which are later run with std::system to stop, halt,
 * restart, kill or promote a server. postgresAddress takes QVX_TEST_PG when it is set; otherwise
 * it starts one shared server on its first call and stops it when the static object is destroyed
 * at exit. TestCentralDatabase gives each instance its own connection name and, on PostgreSQL, its
 * own database, which is created on construction and dropped on destruction.
 */
#include "support/central_db_support.h"

#include "central/central_database.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <cstdlib>

namespace qvx::test {

namespace {

// Runs scripts/start-postgres.sh with its arguments and reads back the
// values of the named assignments, in order; empty when it failed.
QStringList runStartScript(const QStringList &scriptArgs, const QStringList &names)
{
    // Each name becomes a quoted "$NAME" argument to printf, so each value prints on its own line
    // in the order given. An unset variable prints as an empty line.
    QStringList printed;
    for (const QString &name : names)
        printed << QStringLiteral("\"$") + name + QLatin1Char('"');
    QProcess p;
    // The bash script evals the start script's output, which sets the variables in that shell, and
    // then prints them. "start" fills $0, the script path is $1, and scriptArgs follow from $2,
    // passed on through "${@:2}".
    p.start(QStringLiteral("bash"),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("eval \"$(bash \"$1\" \"${@:2}\")\" && printf '%s\\n' ") +
                            printed.join(QLatin1Char(' ')),
                        QStringLiteral("start"), QStringLiteral(QVX_SOURCE_DIR "/scripts/start-postgres.sh")} +
                scriptArgs);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("start-postgres.sh failed: %s", p.readAllStandardError().constData());
        return {};
    }
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // printf ends every value with a newline, so the split leaves one empty item at the end. For
    // example, four names give five items and the first four are kept. Fewer items means the
    // output was short, and the result is empty.
    return lines.size() > names.size() ? lines.mid(0, names.size()) : QStringList();
}

bool startServer(QString &address, QString &stop, QString *halt = nullptr, QString *restart = nullptr)
{
    const QStringList v = runStartScript({}, {"QVX_TEST_PG", "PG_STOP", "PG_HALT", "PG_START"});
    // Only the address and the stop command are required. Halt and restart may come back empty,
    // and PrivateServer's halt and restart then return false.
    if (v.isEmpty() || v.at(0).isEmpty() || v.at(1).isEmpty())
        return false;
    address = v.at(0);
    stop = v.at(1);
    if (halt)
        *halt = v.at(2);
    if (restart)
        *restart = v.at(3);
    return true;
}

struct SharedServer
{
    QString address;
    QString stop;
    // started is set before the attempt, so the start script runs at most once per process, and a
    // failed start ends the run through qFatal.
    bool started = false;
    // Runs at program exit, stopping the shared server only if one was started.
    ~SharedServer()
    {
        if (!stop.isEmpty())
            std::system(stop.toLocal8Bit().constData());
    }
};

SharedServer &sharedServer()
{
    static SharedServer server;
    return server;
}

// The address with another database name in place of the test server's.
QString withDatabase(const QString &address, const QString &dbName)
{
    QUrl url(address);
    // Only the path changes. Host, port, credentials and query from the server address are kept.
    url.setPath(QLatin1Char('/') + dbName);
    return url.toString();
}

// One counter serves both connection names and database names, so the constructor draws two
// different numbers.
int nextDatabaseNumber()
{
    static int n = 0;
    return ++n;
}

} // namespace

QString postgresAddress()
{
    const QByteArray env = qgetenv("QVX_TEST_PG");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    SharedServer &server = sharedServer();
    if (!server.started) {
        server.started = true;
        if (!startServer(server.address, server.stop))
            qFatal("No PostgreSQL server for the tests: scripts/start-postgres.sh failed");
    }
    return server.address;
}

bool PrivateServer::start()
{
    return startServer(address, stopCommand, &haltCommand, &restartCommand);
}

bool PrivateServer::halt() const
{
    return !haltCommand.isEmpty() && std::system(haltCommand.toLocal8Bit().constData()) == 0;
}

bool PrivateServer::restart() const
{
    return !restartCommand.isEmpty() && std::system(restartCommand.toLocal8Bit().constData()) == 0;
}

void PrivateServer::stop()
{
    if (!stopCommand.isEmpty())
        std::system(stopCommand.toLocal8Bit().constData());
    // Clearing the command makes a second stop do nothing.
    stopCommand.clear();
}

bool ReplicatedServers::start()
{
    const QStringList v = runStartScript({QStringLiteral("--standby")},
                                         {"QVX_TEST_PG", "PG_STANDBY", "PG_STOP", "PG_KILL_PRIMARY", "PG_PROMOTE"});
    // All five values must be non-empty.
    if (v.isEmpty() || v.contains(QString()))
        return false;
    address = v.at(0);
    standby = v.at(1);
    stopCommand = v.at(2);
    killCommand = v.at(3);
    promoteCommand = v.at(4);
    return true;
}

void ReplicatedServers::stop()
{
    if (!stopCommand.isEmpty())
        std::system(stopCommand.toLocal8Bit().constData());
    stopCommand.clear();
}

bool ReplicatedServers::killPrimary() const
{
    return !killCommand.isEmpty() && std::system(killCommand.toLocal8Bit().constData()) == 0;
}

bool ReplicatedServers::promote() const
{
    return !promoteCommand.isEmpty() && std::system(promoteCommand.toLocal8Bit().constData()) == 0;
}

void addEngineRows()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

TestCentralDatabase::TestCentralDatabase(const QString &engine)
    : m_postgres(engine == QLatin1String("postgresql")),
      m_connection(QStringLiteral("test-central-") + QString::number(nextDatabaseNumber()))
{
    if (m_postgres) {
        const QString server = postgresAddress();
        // For example, process id 4321 with counter 7 gives "qvx_t4321_7", unique for each
        // instance and each concurrent test process.
        m_pgDatabase = QStringLiteral("qvx_t%1_%2").arg(QCoreApplication::applicationPid()).arg(nextDatabaseNumber());
        {
            QString error;
            QSqlDatabase admin = openCentralDatabase(server, m_connection + QStringLiteral("-admin"), error);
            if (!admin.isValid()) {
                m_error = error;
                return;
            }
            QSqlQuery q(admin);
            if (!q.exec(QStringLiteral("create database ") + m_pgDatabase))
                m_error = q.lastError().text();
        }
        closeCentralDatabase(m_connection + QStringLiteral("-admin"));
        if (!m_error.isEmpty())
            return;
        m_address = withDatabase(server, m_pgDatabase);
    } else {
        m_address = m_dir.filePath(QStringLiteral("data/central.sqlite"));
    }
    // Opening a missing SQLite file makes the schema; PostgreSQL gets it here.
    QSqlDatabase db = openCentralDatabase(m_address, m_connection, m_error);
    if (!db.isValid())
        return;
    if (m_postgres && !createCentralSchema(db, m_error))
        return;
    // m_valid is set only after every step succeeds. Otherwise m_error tells why.
    m_valid = true;
}

TestCentralDatabase::~TestCentralDatabase()
{
    closeCentralDatabase(m_connection);
    // Only PostgreSQL instances have a database to drop.
    if (m_pgDatabase.isEmpty())
        return;
    QString error;
    {
        QSqlDatabase admin = openCentralDatabase(postgresAddress(), m_connection + QStringLiteral("-drop"), error);
        if (admin.isValid()) {
            QSqlQuery q(admin);
            // "with (force)" drops the database even if other sessions are still connected. Any
            // error here is ignored.
            q.exec(QStringLiteral("drop database if exists ") + m_pgDatabase + QStringLiteral(" with (force)"));
        }
    }
    closeCentralDatabase(m_connection + QStringLiteral("-drop"));
}

QSqlDatabase TestCentralDatabase::db() const
{
    // false returns the named connection without opening it again.
    return QSqlDatabase::database(m_connection, false);
}

bool TestCentralDatabase::exec(const QStringList &statements)
{
    QSqlDatabase d = db();
    QSqlQuery q(d);
    for (const QString &s : statements) {
        // Stops at the first failing statement and records that statement with the driver's error.
        // Earlier statements stay applied.
        if (!q.exec(s)) {
            m_error = s + QStringLiteral(": ") + q.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace qvx::test
