/*
 * Writes the transmission file in three steps. The chosen drive becomes a configured folder, the
 * trimmed charter number becomes the file name in it, and the current report file is copied there.
 * writeTransmissionFile runs these steps in that order. Every failure leaves by a RuntimeError
 * built from a number and ErrorSource, so callers catch one exception type.
 */
#include "submission/transmission_file.h"

#include "core/app_state.h"
#include "platform/blanks.h"
#include "platform/runtime_error.h"
#include "platform/save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

namespace qvx {

namespace {

const QString ErrorSource = QStringLiteral("QVX5");

[[noreturn]] void raise(int number)
{
    throw RuntimeError::fromNumber(number, ErrorSource);
}

// False when the volume cannot be queried or reports a negative free count, so only a known
// shortage raises the disk-full error.
bool outOfSpace(const QString &folder, qint64 needed)
{
    const QStorageInfo storage(folder);
    return storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < needed;
}

} // namespace

TransmissionDrive driveFromAnswer(const QString &answer)
{
    qsizetype i = 0;
    // Only the blank is skipped, not tabs. For example, "  b" gives B, and an answer of blanks
    // alone gives Invalid.
    while (i < answer.size() && answer.at(i) == QLatin1Char(' '))
        ++i;
    if (i == answer.size())
        return TransmissionDrive::Invalid;
    const QChar c = answer.at(i).toUpper();
    if (c == QLatin1Char('A'))
        return TransmissionDrive::A;
    if (c == QLatin1Char('B'))
        return TransmissionDrive::B;
    return TransmissionDrive::Invalid;
}

QString driveFolder(const AppState &state, TransmissionDrive drive)
{
    switch (drive) {
    case TransmissionDrive::A: return state.driveA;
    case TransmissionDrive::B: return state.driveB;
    case TransmissionDrive::Invalid: break;
    }
    return QString();
}

QString transmissionFileDestination(const QString &folder, const QString &charterNumber)
{
    const QString name = trimBlanks(charterNumber);
    // The validation gate has passed the charter number before this step; a
    // name that could still reach outside the drive folder is refused anyway.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)))
        raise(52);
    if (folder.trimmed().isEmpty())
        raise(76);
    // For example, folder "/mnt/a" with charter number "123" gives "/mnt/a/123.xml".
    return QDir(folder).filePath(name + QLatin1String(".xml"));
}

void copyTransmissionFile(const QString &source, const QString &destination)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isFile())
        raise(RuntimeError::FileNotFound);
    QFile in(source);
    // The source is opened before the destination is examined, so a missing or unreadable report
    // is reported first and nothing is created at the destination.
    if (!in.open(QIODevice::ReadOnly))
        raise(in.error() == QFileDevice::PermissionsError ? 70 : 75);

    const QFileInfo destinationInfo(destination);
    const QString folder = destinationInfo.absolutePath();
    if (!QFileInfo(folder).isDir())
        raise(76);
    if (destinationInfo.isDir())
        raise(75);
    if (outOfSpace(folder, in.size()))
        raise(61);

    QSaveFile out(destination);
    // Without the direct-write fallback, QSaveFile refuses to write straight over the target,
    // which keeps the rule that a failure leaves no partial file.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        raise(70);

    qint64 copied = 0;
    QByteArray chunk;
    for (;;) {
        chunk = in.read(64 * 1024);
        if (in.error() != QFileDevice::NoError)
            raise(57); // QSaveFile discards the temporary file when it goes
        if (chunk.isEmpty())
            break;
        // A short write counts as disk-full only when free space is now below what remains to be
        // copied, counting the chunk that failed.
        if (out.write(chunk) != chunk.size())
            raise(outOfSpace(folder, in.size() - copied) ? 61 : 57);
        copied += chunk.size();
    }
    QFileDevice::FileError error = QFileDevice::NoError;
    // The error that commitWhole reports through the pointer chooses the number raised: a shortage
    // or a resource error gives 61, a write error gives 57, and anything else gives 75.
    if (!commitWhole(out, &error)) {
        if (outOfSpace(folder, in.size()) || error == QFileDevice::ResourceError)
            raise(61);
        raise(error == QFileDevice::WriteError ? 57 : 75);
    }
}

QString writeTransmissionFile(const AppState &state, TransmissionDrive drive)
{
    if (drive == TransmissionDrive::Invalid)
        raise(52);
    const QString destination =
        transmissionFileDestination(driveFolder(state, drive), state.report.header(slot::cu_number));
    copyTransmissionFile(state.currentFileName, destination);
    return destination;
}

} // namespace qvx
