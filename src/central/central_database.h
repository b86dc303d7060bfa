#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace qvx {

// The agency's central database: an SQLite file (the built-in default, for one
// office or a demo) or a PostgreSQL server named by a libpq address
// (postgresql://[user@]host[:port]/dbname or postgresql:///dbname?host=/socket).

bool isPostgresAddress(const QString &serverDb);

// The address as it may appear in a message: any password and user
// information are left out.
QString displayAddress(const QString &serverDb);

// The statements that create every table and index of the central database
// that is not there yet, for one engine. Name columns compare without regard
// to letter case on both engines. New tables go here.
QStringList centralSchemaStatements(bool postgres);

// Runs centralSchemaStatements in one transaction. False with error set when
// a statement fails; nothing is left half-made then.
bool createCentralSchema(QSqlDatabase &db, QString &error);

// Opens the central database under connectionName (which must be unused). A
// missing SQLite file is created with the empty schema. On failure the
// connection is removed again, error says why (never with a password in it)
// and the returned database is invalid.
QSqlDatabase openCentralDatabase(const QString &serverDb, const QString &connectionName, QString &error,
                                 int connectTimeoutSeconds = 5);

// Closes and removes a connection opened by openCentralDatabase.
void closeCentralDatabase(const QString &connectionName);

} // namespace qvx
