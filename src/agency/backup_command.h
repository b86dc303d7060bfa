#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace qvx {

// qvx5-agency backup --db ADDRESS --out FILE: a copy of the central database
// taken while the upload servers go on storing (pg_dump's custom format, or
// SQLite's online backup), written to FILE only when whole, never over a file
// that is there. Exit 0 done, 1 refused, 2 bad usage, database or file.
int backupCommand(const QStringList &args, QTextStream &out, QTextStream &err);
QString backupUsage();

// qvx5-agency restore FILE --db ADDRESS: a backup put into an empty database;
// a database with tables, and a backup of a newer schema, are refused (1).
int restoreCommand(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace qvx
