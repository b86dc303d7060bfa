// Any text given to the date parser ends in a date or a refusal, never a crash
// or a hang; a date it accepts is shown as MM/DD/YYYY and that text reads back
// as the same date.
#include "fuzz_support.h"
#include "platform/dates.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const int referenceYear : {2026, 1930}) {
        const QDate date = qvx::parseDate(text, referenceYear);
        if (!date.isValid())
            continue;
        const QString shown = qvx::formatShortDate(date);
        FUZZ_CHECK(shown.size() == 10, "a date shown in other than MM/DD/YYYY");
        FUZZ_CHECK(qvx::parseDate(shown, referenceYear) == date, "a shown date reads back as another date");
        FUZZ_CHECK(!qvx::formatGeneralDateTime(QDateTime(date, QTime(23, 59, 59))).isEmpty(),
                   "no general date-and-time form");
    }
    return 0;
}
