/*
 * Reads INI values in three layers. readProfileValue caps the file size and hands the bytes to
 * profileValueIn, which decodes them and scans line by line. readProfileString then applies the
 * default. The scan stops at the first matching key in any matching section, so a later duplicate
 * is never seen.
 */
#include "platform/profile.h"

#include <QFile>
#include <QStringDecoder>

namespace qvx {

ProfileValue readProfileValue(const QString &path, const QString &section, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxProfileFileSize)
        return {};
    // Reading one byte past the limit lets profileValueIn refuse a file that grew after the size
    // check.
    const QByteArray bytes = file.read(MaxProfileFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return {};
    return profileValueIn(bytes, section, key);
}

ProfileValue profileValueIn(const QByteArray &bytes, const QString &section, const QString &key)
{
    if (bytes.size() > MaxProfileFileSize)
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // A single invalid UTF-8 sequence makes the whole file be read as Latin-1 instead.
    if (utf8.hasError()) // profiles written by older tools are in the ANSI code page
        text = QString::fromLatin1(bytes);

    bool inSection = false;
    // Lines split on "\n" only; trimming then removes the "\r" that CRLF endings leave behind.
    const auto lines = QStringView(text).split(QLatin1Char('\n'));
    for (QStringView raw : lines) {
        QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // An unclosed "[name" takes the rest of the line as the section name.
            QStringView name = close < 0 ? line.mid(1) : line.mid(1, close - 1);
            inSection = name.trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(eq + 1).trimmed().toString();
        if (value.size() >= 2) {
            const QChar first = value.front();
            // Quotes are removed only when both ends match, so 'x' becomes x while "x' stays as it
            // is.
            if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
                value = value.mid(1, value.size() - 2);
        }
        // The value is cut to 254 characters after its quotes are removed.
        return {true, value.left(MaxProfileValueLength)};
    }
    return {};
}

QString readProfileString(const QString &path, const QString &section, const QString &key, const QString &defaultValue)
{
    const ProfileValue v = readProfileValue(path, section, key);
    // The default is cut to the same length, so a long default comes back shortened.
    return v.found ? v.value : defaultValue.left(MaxProfileValueLength);
}

} // namespace qvx
