#pragma once

#include <QStringList>

class QTextStream;

namespace qvx {

struct AppState;
class Clock;

// qvx5 status [--year YYYY] [--state ST] [--region R] [--not-filed | --late] [--csv],
// for a state started in Regional Office mode: the filing status of every
// credit union within the user's scope for the report year (default the last
// year that has ended), by charter number. Plain output is an aligned table
// after a line of counts; --csv gives the header
// charter,name,state,region,se,district,status,report_date,filed_at,filed_by
// and one line per credit union. 0 when the query ran, 2 when the arguments
// are wrong or the database could not be used.
int runStatusCommand(AppState &state, const QStringList &args, QTextStream &out, QTextStream &err, Clock &clock);

// What "qvx5 --help" says about it.
QString statusCommandHelp();

// The table a person reads: a column as wide as its widest cell, two blanks
// between columns, no blanks after the last.
void writeAligned(QTextStream &out, const QList<QStringList> &lines);

} // namespace qvx
