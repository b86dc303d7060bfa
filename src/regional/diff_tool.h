#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace qvx {

struct AppState;
class Clock;

enum DiffExit : int { DiffSame = 0, DiffDiffers = 1, DiffFailed = 2 };

// qvx5 diff CHARTER YEAR [--with YEAR2 | --version N [--with-version M]]
// [--csv], for a state started in Regional Office mode: the charter's report
// of YEAR2 (YEAR - 1 unless given) compared with that of YEAR, or version M
// (N - 1 unless given) of YEAR's report with its version N, both from the
// central database under the retrieval's checks. The comparison goes to out as text or CSV, the
// retrieval's messages to err. 0 no differences, 1 differences, 2 a report
// not found or refused, or a failure.
int runDiffCommand(AppState &state, const QStringList &args, QTextStream &out, QTextStream &err, Clock &clock);

// What "qvx5 --help" says about it.
QString diffCommandHelp();

} // namespace qvx
