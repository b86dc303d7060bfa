#pragma once

#include <QStringList>

class QTextStream;

namespace qvx {

// The shortest PIN pin set issues.
constexpr int MinPinLength = 6;

// qvx5-agency pin set CHARTER --db ADDRESS, the PIN read from in (one line;
// never from the command line, where other users could see it); pin set
// --generate, which prints the PIN it made on out; pin unlock and pin status.
// args are the words after "pin". Exit 0 when done, 1 when refused (a short
// PIN, a charter not in CU030), 2 when misused or the database cannot be
// reached.
int pinCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);

// The usage lines of pin, for the tool's --help.
QString pinUsage();

} // namespace qvx
