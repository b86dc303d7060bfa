#pragma once

#include <QStringList>

class QTextStream;

namespace qvx {

// qvx5-agency pin set CHARTER --db ADDRESS, the PIN read from in (one line;
// never from the command line, where other users could see it). args are the
// words after "pin". Exit 0 when set, 1 when refused, 2 when the database
// cannot be reached.
int pinCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);

// The usage lines of pin, for the tool's --help.
QString pinUsage();

} // namespace qvx
