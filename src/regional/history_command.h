#pragma once

#include <QStringList>

class QTextStream;

namespace qvx {

struct AppState;
class Clock;

// qvx5 history CHARTER [YEAR] [--csv], for a state started in Regional Office
// mode: the versions of the charter's reports (of YEAR, or of every year),
// newest first, as far as the retrieval would hand them to the user. Plain
// output is a line of counts, then an aligned table; --csv gives the header
// year,version,report_date,stored_at,uploaded_by,channel,officials,branches,sha256
// and one line per version. 0 versions listed, 1 none or refused, 2 when the
// arguments are wrong or the database could not be used.
int runHistoryCommand(AppState &state, const QStringList &args, QTextStream &out, QTextStream &err, Clock &clock);

// What "qvx5 --help" says about it.
QString historyCommandHelp();

} // namespace qvx
