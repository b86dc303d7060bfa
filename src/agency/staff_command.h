#pragma once

#include <QStringList>

class QTextStream;

namespace qvx {

// qvx5-agency staff, on the central database at serverDb:
//   add LOGIN --number N [--region R] --levels ACCESS,ADD,UPDATE,DELETE
//       creates the login role (PostgreSQL) and its staff row, or changes it;
//   remove LOGIN
//       removes its staff row and (PostgreSQL) its login role;
//   list
//       one line per member: login, employee number, region and the four
//       levels, separated by tabs.
// 0 when done, 1 when the arguments or the login are refused (or a removed
// member's role had to stay), 2 when the database could not be used. args are the words after "staff".
int runStaffCommand(const QString &serverDb, const QStringList &args, QTextStream &out, QTextStream &err);

// What "qvx5-agency --help" says about it.
QString staffCommandHelp();

} // namespace qvx
