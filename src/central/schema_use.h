#pragma once

#include "central/central_database.h"

#include <QSqlDatabase>
#include <QString>

namespace qvx {

// The central database as the commands of qvx5-agency use it, which leave
// its schema to init, and what they say of it. The desktop never says these.

// For a program that uses the schema but never changes it: true when the
// database records CentralSchemaVersion, or a newer one when acceptNewer;
// otherwise false with the message that says who brings it up to date (the
// database's owner, with init) or that a newer program made it.
bool checkCentralSchema(QSqlDatabase &db, const QString &serverDb, bool acceptNewer, QString &error);

// How long an everyday command of qvx5-agency waits for a lock that another
// session holds (a store under way, an init) before it gives up.
inline constexpr int EverydayLockTimeoutSeconds = 10;

// Opens the central database for an everyday command of qvx5-agency (pin,
// import, export, log), which works on the schema as init left it and never
// changes it: a missing SQLite file is not made (a mistyped path is no new
// agency), a schema of another version is refused with checkCentralSchema's
// message, and a statement waits at most lockTimeoutSeconds for a lock. On
// failure the connection is removed and the returned database is invalid.
QSqlDatabase openCentralDatabaseForUse(const QString &serverDb, const QString &connectionName, QString &error,
                                       int lockTimeoutSeconds = EverydayLockTimeoutSeconds);

// What init says when the advisory locks of the database are still open to
// every login and its own login may not close them: who must run what. ""
// when they are closed, and on SQLite.
QString advisoryLocksAdvice(QSqlDatabase &db);

} // namespace qvx
