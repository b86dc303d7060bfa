// Any bytes given to the legacy record readers end in a result, never a crash or a hang.
#include "core/app_state.h"
#include "platform/scripted_dialogs.h"
#include "report/legacy_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.qvx"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    qvx::AppState state;
    state.legacySignature = qvx::AppState::LegacySignature;
    qvx::ScriptedDialogs dialogs;
    qvx::ReadLegacyFile(state, dialogs, path);
    return 0;
}
