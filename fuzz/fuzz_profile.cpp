// Any bytes given to the profile reader end in a value or a miss, never a crash
// or a hang; a value found is one trimmed line of at most 254 characters.
#include "fuzz_support.h"
#include "platform/profile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    static const QString keys[] = {QStringLiteral("App_Type"), QStringLiteral("ASP_URL"),     QStringLiteral("DBFile"),
                                   QStringLiteral("DriveA"),   QStringLiteral("PostTimeout"), QStringLiteral("")};
    for (const QString &key : keys) {
        const qvx::ProfileValue v = qvx::profileValueIn(bytes, QStringLiteral("QVX5"), key);
        if (!v.found) {
            FUZZ_CHECK(v.value.isEmpty(), "a missing key gave a value");
            continue;
        }
        FUZZ_CHECK(v.value.size() <= qvx::MaxProfileValueLength, "a profile value longer than 254 characters");
        FUZZ_CHECK(!v.value.contains(QLatin1Char('\n')), "a profile value spans lines");
        // The same section and key in other letter cases find the same value.
        const qvx::ProfileValue upper = qvx::profileValueIn(bytes, QStringLiteral("qvx5"), key.toUpper());
        FUZZ_CHECK(upper.found && upper.value == v.value, "section or key matched with regard to case");
    }
    return 0;
}
