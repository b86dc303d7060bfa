#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace qvx {

class Clock;
struct AppState;

// Reads path into state as File > Open does (report file, then the older
// record layouts); the readers' boxes go nowhere. False when no reader takes it.
bool readReportAsOpenWould(AppState &state, const QString &path);

// Exit status of the check.
enum CheckExit : int { CheckClean = 0, CheckFindings = 1, CheckUnreadable = 2 };

// Checks report files without showing any window: each file is read as
// File > Open reads it (report file first, then the older record layouts), and
// every finding of the report checks goes to out as "FILE: " and its text.
// A file no reader takes is named on err. 2 when some file could not be read,
// else 1 when some file has a finding, else 0. A warning alone is no finding.
int runCheckCommand(const QStringList &files, QTextStream &out, QTextStream &err, const Clock &clock);

// What "qvx5 --help" says about the check.
QString checkCommandHelp();

} // namespace qvx
