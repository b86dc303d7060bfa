// Any bytes given to the legacy record readers (both layouts) end in a result,
// never a crash or a hang, and a refused file leaves the report as it was. Built
// a second time as fuzz_legacy_round_trip, which also runs the layout B reader on
// its own and saves a report that reads as XML, which must read back equal; those
// checks cost more than the read, so they run apart from the fast harness.
#include "core/app_state.h"
#include "core/report_files.h"
#include "fuzz_support.h"
#include "platform/runtime_error.h"
#include "platform/scripted_dialogs.h"
#include "report/legacy_file.h"
#include "report/report_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    qvx::ScriptedDialogs dialogs;
    qvx::AppState state;
    state.legacySignature = qvx::AppState::LegacySignature;
    state.reportChanged = true;
    const qvx::Report before = state.report;

    const int result = qvx::readLegacyDocument(state, dialogs, bytes);
    FUZZ_CHECK(result == 0 || result == 2, "the legacy reader gave an unknown result");
    if (result == 2) {
        FUZZ_CHECK(state.report == before && state.reportChanged, "a refused legacy file changed the report");
        return 0;
    }
    FUZZ_CHECK(!state.reportChanged, "a legacy read left the report-changed flag set");

#ifdef QVX_FUZZ_ROUND_TRIP
    // The layout B reader on its own must hold to the same contract.
    qvx::AppState fixed;
    fixed.legacySignature = state.legacySignature;
    const int fixedResult = qvx::readFixedRecordDocument(fixed, dialogs, bytes);
    FUZZ_CHECK(fixedResult == 0 || fixedResult == 2, "the layout B reader gave an unknown result");

    // Whatever a legacy file held (control characters included), the XML
    // file it is saved as opens again.
    qvx::Report again;
    try {
        FUZZ_CHECK(qvx::readReportDocument(qvx::reportDocument(state.report, QString()), again, dialogs) == 0,
                   "a legacy report saved as XML does not read back");
    } catch (const qvx::RuntimeError &) {
        FUZZ_CHECK(false, "a legacy report saved as XML holds more rows than the tables");
    }
    if (!qvx::fuzz::representable(state.report))
        return 0;
    const qvx::Report expected = qvx::fuzz::asWritten(state.report);
    if (again != expected)
        qvx::fuzz::printFirstDifference(again, expected);
    FUZZ_CHECK(again == expected, "a legacy report saved as XML reads back different");
#endif
    return 0;
}
