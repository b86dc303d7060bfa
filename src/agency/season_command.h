#pragma once

#include <QStringList>

class QTextStream;

namespace qvx {

// qvx5-agency season, on the central database:
//   set --year YYYY --deadline YYYY-MM-DD --db ADDRESS
//       sets (or changes) the filing deadline of a report year;
//   show [--year YYYY] --db ADDRESS
//       the deadlines on record, newest year first, each with the day it
//       takes effect when a weekend or holiday moves it.
// 0 when done, 1 when refused (a bad date, no deadline for the year, a login
// that may not set it), 2 when the arguments or the database could not be
// used. args are the words after "season".
int seasonCommand(const QStringList &args, QTextStream &out, QTextStream &err);

// What "qvx5-agency --help" says about it.
QString seasonUsage();

} // namespace qvx
