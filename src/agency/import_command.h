#pragma once

#include <QStringList>

class QTextStream;

namespace qvx {

// qvx5-agency import charters|former-names FILE --db ADDRESS [--dry-run]
// [--remove-missing] and export charters|former-names --db ADDRESS (CSV on
// out). args are the words after "import" or "export". Exit 0 when done, 1
// when the file is refused, 2 when misused or the database cannot be used.
int importCommand(const QStringList &args, QTextStream &out, QTextStream &err);
int exportCommand(const QStringList &args, QTextStream &out, QTextStream &err);

// The usage lines of import and export, for the tool's --help.
QString importExportUsage();

} // namespace qvx
