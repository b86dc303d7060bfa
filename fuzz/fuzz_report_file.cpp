// Any bytes given to the XML report reader end in a result, never a crash or a
// hang; a report that reads is written again and reads back equal.
#include "fuzz_support.h"
#include "platform/runtime_error.h"
#include "platform/scripted_dialogs.h"
#include "report/report_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qvx::ScriptedDialogs dialogs;
    qvx::Report report;
    try {
        if (qvx::readReportDocument(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)),
                                    report, dialogs) != 0)
            return 0;
    } catch (const qvx::RuntimeError &) {
        return 0; // too many officials or branches: a reported error, not a fault
    }
    qvx::Report again;
    FUZZ_CHECK(qvx::readReportDocument(qvx::reportDocument(report, QStringLiteral("1234")), again, dialogs) == 0,
               "a report that was read does not read back once written");
    if (!qvx::fuzz::representable(report))
        return 0;
    FUZZ_CHECK(again == qvx::fuzz::asWritten(report), "a report written and read back differs");
    return 0;
}
