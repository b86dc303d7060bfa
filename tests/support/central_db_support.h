#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

namespace qvx::test {

// The PostgreSQL server the tests use: QVX_TEST_PG when the test run started
// one (scripts/run-tests.sh), else one that this process starts with
// scripts/start-postgres.sh and stops when it ends. Fails the test run, rather
// than skipping anything, when no server can be started.
QString postgresAddress();

// A throw-away PostgreSQL server of the test's own, for tests that stop it.
// stop() ends it for good; halt() stops it as an administrator would, ending
// its sessions and keeping its data, and restart() starts it again.
struct PrivateServer
{
    QString address;
    QString stopCommand;
    QString haltCommand;
    QString restartCommand;
    bool start();
    void stop();
    bool halt() const;
    bool restart() const;
};

// A primary with a synchronous streaming standby, of the test's own
// (scripts/start-postgres.sh --standby): address names both hosts with
// target_session_attrs=read-write, standby the standby alone.
// killPrimary() ends the primary with SIGKILL, promote() makes the standby
// take writes and returns once it does; stop() ends both for good.
struct ReplicatedServers
{
    QString address;
    QString standby;
    QString stopCommand;
    QString killCommand;
    QString promoteCommand;
    ~ReplicatedServers() { stop(); }
    bool start();
    void stop();
    bool killPrimary() const;
    bool promote() const;
};

// Rows "sqlite" and "postgresql" for initTestCase_data(), so every test
// function of a test class runs on both engines.
void addEngineRows();

// A fresh, empty central database (schema made) on one engine: a file in a
// temporary folder, or a database of its own on the test server, dropped
// afterwards. db() is a connection the test may use to fill and inspect it.
class TestCentralDatabase
{
public:
    explicit TestCentralDatabase(const QString &engine);
    ~TestCentralDatabase();
    TestCentralDatabase(const TestCentralDatabase &) = delete;
    TestCentralDatabase &operator=(const TestCentralDatabase &) = delete;

    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }
    QString address() const { return m_address; }
    QSqlDatabase db() const;
    bool isPostgres() const { return m_postgres; }

    // Runs statements; false (with the failing statement in error()) on the first failure.
    bool exec(const QStringList &statements);

private:
    bool m_postgres = false;
    bool m_valid = false;
    QString m_error;
    QString m_address;
    QString m_connection;
    QString m_pgDatabase;
    QTemporaryDir m_dir;
};

} // namespace qvx::test
