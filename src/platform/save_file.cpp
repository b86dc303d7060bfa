#include "platform/save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace qvx {

namespace {

// Qt puts a finished file in place in two steps: it links the unnamed file under
// the target's name plus "." and six letters or digits, then renames that over
// the target. A save killed between the two leaves the linked name behind; the
// next save of the same file removes it.
void removeStaleTemporaries(const QString &target)
{
    const QFileInfo info(target);
    const QString prefix = info.fileName() + QLatin1Char('.');
    QDir folder = info.absoluteDir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            continue;
        bool tail = true;
        for (qsizetype i = prefix.size(); i < name.size() && tail; ++i)
            tail = name[i].unicode() < 0x80 && name[i].isLetterOrNumber();
        if (tail)
            folder.remove(name);
    }
}

} // namespace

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
    const QString target = file.fileName();
    if (!file.commit())
        return fail(file.error(), file.errorString());
    removeStaleTemporaries(target);
    return true;
}

QString saveTargetRefusal(const QString &path)
{
    struct stat info;
    // lstat, not stat: the name itself is judged, not what a link leads to.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QString(); // nothing there (or nothing we may see; the save will say)
    if (S_ISREG(info.st_mode))
        return QString();
    const QString what = S_ISLNK(info.st_mode)   ? QStringLiteral("a symbolic link")
                         : S_ISDIR(info.st_mode) ? QStringLiteral("a folder")
                                                 : QStringLiteral("a device, pipe or socket");
    return path + QStringLiteral(" is ") + what + QStringLiteral(", not a regular file; it was left as it is.");
}

} // namespace qvx
