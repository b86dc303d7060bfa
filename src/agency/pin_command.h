#pragma once

#include <QStringList>

#include <functional>

class QTextStream;

namespace qvx {

// The shortest PIN pin set issues.
constexpr int MinPinLength = 6;

// qvx5-agency pin set CHARTER --db ADDRESS, the PIN read from in (one line;
// never from the command line, where other users could see it); pin set
// --generate, which prints the PIN it made on out; pin unlock of a charter or
// of an address, and pin status. args are the words after "pin". Exit 0 when
// done, 1 when refused (a short or guessable PIN, a charter not in CU030,
// nothing to unlock), 2 when misused, when the database cannot be reached or
// the login may not.
int pinCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);

// An 8-digit PIN made of one draw of uniform(bound), a number below bound:
// one that guessablePin refuses is drawn again.
QString drawPin(const std::function<quint32(quint32 bound)> &uniform);

// The usage lines of pin, for the tool's --help.
QString pinUsage();

} // namespace qvx
