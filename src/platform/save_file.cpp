#include "platform/save_file.h"

#include <QSaveFile>

namespace qvx {

bool commitWhole(QSaveFile &file, QFileDevice::FileError *error, QString *text)
{
    const auto fail = [&](QFileDevice::FileError e, const QString &why) {
        if (error)
            *error = e == QFileDevice::NoError ? QFileDevice::WriteError : e;
        if (text)
            *text = why;
        return false;
    };
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        // Taken before cancelWriting() replaces it with its own. The system gives
        // no reason for a short write, and Qt none for a failed flush.
        const QFileDevice::FileError e = file.error();
        const QString why = QStringLiteral("The file could not be written in full; the disk may be full.");
        file.cancelWriting(); // the temporary file goes with the QSaveFile
        return fail(e, why);
    }
    if (!file.commit())
        return fail(file.error(), file.errorString());
    return true;
}

} // namespace qvx
