#pragma once

#include <QString>
#include <QStringList>

namespace qvx {

// The Courio PINs and their lock-outs in the central database:
//   cu_pin                 one PIN hash per charter, with when it was issued,
//                          last unlocked and last matched (milliseconds since
//                          1970, UTC; null when never)
//   cu_pin_failure         one row per wrong PIN: charter, time, the client's
//                          address and its network (see clientNetwork)
//   cu_pin_address_unlock  when a network was last unlocked by hand
// and, on PostgreSQL, the functions through which staff of access level A see
// and lift lock-outs without any right on the tables themselves. The
// statements are idempotent: run on a database made earlier, they add what
// is missing (an older SQLite file gains its columns in
// central_database.cpp's list of added columns) and replace the functions.
QStringList pinSchemaStatements(bool postgres);

// PostgreSQL: grants EXECUTE on the PIN functions to the staff roles whose
// rows match condition (SQL over the staff row s) and whose access level is
// A, and takes it from the others, so the right follows the staff row. The
// connected role and superusers are left as they are.
QString pinPrivilegesBlock(const QString &condition);

// The functions pin status and pin unlock call on PostgreSQL, with their
// argument types, as GRANT and REVOKE name them.
QStringList pinFunctionSignatures();

} // namespace qvx
