// Any bytes given to the XML report reader end in a result, never a crash or a hang.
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
        qvx::readReportDocument(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)), report,
                                dialogs);
    } catch (const qvx::RuntimeError &) {
        // Too many officials or branches: a reported error, not a fault.
    }
    return 0;
}
