/*
 * Links the file commands to the report readers and writer. The report-document pair passes
 * AppState's report and PIN straight through. The four legacy readers go through takeLegacyRead,
 * which reads into a fresh Report and moves it into state only when the read returns zero.
 */
#include "core/report_files.h"

#include "core/app_state.h"
#include "report/legacy_file.h"
#include "report/report_file.h"

#include <utility>

namespace qvx {

int ReadReportFile(AppState &state, Dialogs &dialogs, const QString &path)
{
    return ReadReportFile(path, state.report, dialogs);
}

int WriteReportFile(AppState &state, const QString &path)
{
    return WriteReportFile(path, state.report, state.PinNumber);
}

namespace {

// A legacy read counts as a fresh report: nothing of it is unsaved yet.
template <typename Read> int takeLegacyRead(AppState &state, Read read)
{
    // Reading into a separate Report means a refused or half-read file never touches state.report
    // or its flag.
    Report report;
    const int result = read(report);
    // Zero is the success result; any other value leaves the report, the changed flag and the file
    // name as they were.
    if (result == 0) {
        state.report = std::move(report);
        state.reportChanged = false;
    }
    return result;
}

} // namespace

int ReadLegacyFile(AppState &state, Dialogs &dialogs, const QString &path)
{
    return takeLegacyRead(state,
                          [&](Report &report) { return ReadLegacyFile(path, report, dialogs, state.legacySignature); });
}

int ReadFixedRecordFile(AppState &state, Dialogs &dialogs, const QString &path)
{
    return takeLegacyRead(
        state, [&](Report &report) { return ReadFixedRecordFile(path, report, dialogs, state.legacySignature); });
}

int readLegacyDocument(AppState &state, Dialogs &dialogs, const QByteArray &bytes)
{
    return takeLegacyRead(
        state, [&](Report &report) { return readLegacyDocument(bytes, report, dialogs, state.legacySignature); });
}

int readFixedRecordDocument(AppState &state, Dialogs &dialogs, const QByteArray &bytes)
{
    return takeLegacyRead(
        state, [&](Report &report) { return readFixedRecordDocument(bytes, report, dialogs, state.legacySignature); });
}

} // namespace qvx
