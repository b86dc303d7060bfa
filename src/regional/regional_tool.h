#pragma once

#include <QStringList>

class QTextStream;

namespace qvx {

struct AppState;
class Clock;

enum RegionalExit : int { RegionalFound = 0, RegionalNone = 1, RegionalFailed = 2 };

// qvx5 search [--name PATTERN] [--op like|=] [--region R] [--se SE]
// [--district N] [--state ST] [--status S] [--old-names], for a state started
// in Regional Office mode: the charter search's rows on out (the seven shown
// columns joined by a tab), its messages on err. 0 with rows, 1 without, 2 on
// a failure.
int runSearchCommand(AppState &state, const QStringList &args, QTextStream &out, QTextStream &err, Clock &clock);

// qvx5 retrieve CHARTER YEAR [--version N] --out FILE: the retrieval dialog's
// checks and the retrieval (of version N of the year's report, when given),
// then the report written to FILE. 0 written, 1 refused or not
// found, 2 on a failure.
int runRetrieveCommand(AppState &state, const QStringList &args, QTextStream &out, QTextStream &err, Clock &clock);

// What "qvx5 --help" says about both.
QString regionalCommandHelp();

} // namespace qvx
