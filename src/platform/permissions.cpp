/*
 * Reads a user's permission levels and employee details from the INI store, using the login name
 * as the section. The store is checked once at construction, and each lookup reads the file again.
 * It also finds the effective account's name to use as that section.
 */
#include "platform/permissions.h"

#include "platform/profile.h"

#include <QFileInfo>
#include <pwd.h>
#include <unistd.h>

namespace qvx {

IniPermissions::IniPermissions(const QString &storePath, const QString &loginName)
    : m_storePath(storePath), m_loginName(loginName)
{
    const QFileInfo info(storePath);
    // A folder, an unreadable file or one over the profile size limit fails construction, just as
    // a missing component would.
    if (!info.isFile() || !info.isReadable() || info.size() > MaxProfileFileSize)
        throw RuntimeError::fromNumber(RuntimeError::CannotCreateObject, ClassName);
}

QString IniPermissions::value(const QString &key) const
{
    return readProfileString(m_storePath, m_loginName, key, QString());
}

QString IniPermissions::Permission(const QString &name) const
{
    const QString level = value(name).trimmed().toUpper();
    // A missing or blank key means "N". Otherwise only the first letter counts, upper-cased, so "
    // yes" gives "Y".
    return level.isEmpty() ? QStringLiteral("N") : level.left(1);
}

QString IniPermissions::EmployeeRegion() const { return value(QStringLiteral("EmployeeRegion")); }

QString IniPermissions::EmployeeNumber() const { return value(QStringLiteral("EmployeeNumber")); }

QString IniPermissions::currentLoginName()
{
    // The account running the program, never what the environment claims:
    // USER=someone would otherwise take someone's rights.
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    // When the account has no password entry, the section looked up is "user".
    return QStringLiteral("user");
}

} // namespace qvx
