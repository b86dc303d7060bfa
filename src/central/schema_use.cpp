/*
 * Opens and checks the central database for the everyday commands. openCentralDatabaseForUse
 * refuses a missing SQLite file, then opens the connection. It requires the exact schema version
 * through checkCentralSchema and sets the lock wait, and on any failure it removes the connection.
 * checkCentralSchema turns a version mismatch into a message that says who must act.
 * advisoryLocksAdvice builds the text init shows when advisory locks are still open on PostgreSQL.
 */
#include "central/schema_use.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

namespace qvx {

bool checkCentralSchema(QSqlDatabase &db, const QString &serverDb, bool acceptNewer, QString &error)
{
    QString why;
    const int version = centralSchemaVersion(db, why);
    // A negative version means the version could not be read, and why carries
    // centralSchemaVersion's reason.
    if (version < 0) {
        error = QStringLiteral("The schema version of the central database at ") + displayAddress(serverDb) +
                QStringLiteral(" cannot be read: ") + why;
        return false;
    }
    // With CentralSchemaVersion at N, a database at N always passes, one at N+1 passes only with
    // acceptNewer, and one at N-1 never passes.
    if (version == CentralSchemaVersion || (acceptNewer && version > CentralSchemaVersion))
        return true;
    error = QStringLiteral("The central database at ") + displayAddress(serverDb) +
            QStringLiteral(" has schema version ") + QString::number(version) +
            QStringLiteral("; this program needs version ") + QString::number(CentralSchemaVersion) +
            (version > CentralSchemaVersion
                 ? QStringLiteral(". A newer qvx5-agency made it; use that one.")
                 : QStringLiteral(". The database's owner brings it up to date with: qvx5-agency init --db ") +
                       displayAddress(serverDb));
    return false;
}

QSqlDatabase openCentralDatabaseForUse(const QString &serverDb, const QString &connectionName, QString &error,
                                       int lockTimeoutSeconds)
{
    error.clear();
    // This check applies to SQLite paths only: a path that does not exist is refused before
    // opening, so opening cannot leave a new empty file at a mistyped path.
    if (!isPostgresAddress(serverDb) && !QFileInfo::exists(serverDb)) {
        error = QStringLiteral("There is no central database at ") + serverDb + QStringLiteral("; qvx5-agency init --db ") +
                serverDb + QStringLiteral(" makes one.");
        return QSqlDatabase();
    }
    {
        // db lives only in this block, so no handle to the connection is left when
        // closeCentralDatabase removes it below.
        QSqlDatabase db = openCentralDatabase(serverDb, connectionName, error);
        if (!db.isValid())
            return db;
        // acceptNewer is false because everyday commands need the exact version. The lock timeout
        // goes over in milliseconds, so the default 10 seconds becomes 10000.
        if (checkCentralSchema(db, serverDb, false, error) &&
            setSessionTimeouts(db, lockTimeoutSeconds * 1000, 0, error))
            return db;
    }
    closeCentralDatabase(connectionName);
    return QSqlDatabase();
}

QString advisoryLocksAdvice(QSqlDatabase &db)
{
    // The advice stays empty unless the engine is PostgreSQL and advisoryLocksOpen answers 1; any
    // other answer gives no advice.
    if (db.driverName() != QLatin1String("QPSQL") || advisoryLocksOpen(db) != 1)
        return QString();
    QSqlQuery q(db);
    // The advice names the current database, and falls back to a generic phrase when the query
    // fails.
    const QString database = q.exec(QStringLiteral("select current_database()")) && q.next()
                                 ? q.value(0).toString()
                                 : QStringLiteral("of the agency");
    return QStringLiteral("Every login of this database may still take advisory locks, with which any of them can "
                          "hold up every filing. A superuser closes them by running this init once (the tables "
                          "stay the owner's), or by running in the database ") +
           database + QStringLiteral(":\n") + closeAdvisoryLocksStatement();
}

} // namespace qvx
