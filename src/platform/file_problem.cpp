/*
 * Checks a path in the order that gives the plainest reason: existence, then folder, then an
 * actual open. It returns the empty text only when the open succeeds.
 */
#include "platform/file_problem.h"

#include <QFile>
#include <QFileInfo>

namespace qvx {

QString fileReadProblem(const QString &path)
{
    const QFileInfo info(path);
    // exists follows links, so a link whose target is missing lands here and is told apart.
    if (!info.exists())
        return info.isSymLink() ? QStringLiteral("no such file (a link to nothing)") : QStringLiteral("no such file");
    if (info.isDir())
        return QStringLiteral("is a folder, not a file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read (") + file.errorString() + QLatin1Char(')');
    return QString();
}

} // namespace qvx
