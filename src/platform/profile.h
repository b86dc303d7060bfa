#pragma once

#include <QByteArray>
#include <QString>

namespace qvx {

// Reads one value from a Windows-style profile (INI) file the way the old
// platform call did: section and key matched without regard to case, the value
// trimmed, one pair of surrounding quotes removed, at most 254 characters.
// A missing file, section or key gives defaultValue; a key with an empty value
// gives the empty text (found is then true).
struct ProfileValue
{
    bool found = false;
    QString value;
};

ProfileValue readProfileValue(const QString &path, const QString &section, const QString &key);

// The same lookup in a profile's bytes already in memory.
ProfileValue profileValueIn(const QByteArray &bytes, const QString &section, const QString &key);

// The old call's shape: the default for a missing file or key, the value otherwise.
QString readProfileString(const QString &path, const QString &section, const QString &key, const QString &defaultValue);

// Profile files are small; anything beyond this is not a profile and is not read.
constexpr qint64 MaxProfileFileSize = 1024 * 1024;
constexpr int MaxProfileValueLength = 254;

} // namespace qvx
