#pragma once

#include <QByteArray>
#include <QString>

namespace qvx {

struct AppState;
class Dialogs;

// The file commands' side of the report readers and writer: these move the
// report between a file and AppState, which keeps it; the readers themselves
// know only bytes, a Report and the Dialogs they are handed.

// Reads the report document at path into state.report (see the reader for its
// results); the file name and the report-changed flag stay as they are.
int ReadReportFile(AppState &state, Dialogs &dialogs, const QString &path);

// Writes state.report with the PIN of the session to path.
int WriteReportFile(AppState &state, const QString &path);

// The older record files under the configured signature: a read report
// replaces state.report and clears the report-changed flag; a refused one
// leaves the report, the flag and the current file name as they were.
int ReadLegacyFile(AppState &state, Dialogs &dialogs, const QString &path);
int ReadFixedRecordFile(AppState &state, Dialogs &dialogs, const QString &path);
int readLegacyDocument(AppState &state, Dialogs &dialogs, const QByteArray &bytes);
int readFixedRecordDocument(AppState &state, Dialogs &dialogs, const QByteArray &bytes);

} // namespace qvx
