#pragma once

#include "platform/automation.h"

#include <QString>

namespace qvx {

// What the program asks of the agency's permission component.
class Permissions : public AutomationObject
{
public:
    virtual void setApplicationName(const QString &name) = 0;
    virtual QString applicationName() const = 0;
    // A one-letter level for "QVX", "QVXADD", "QVXUPDATE", "QVXDELETE".
    virtual QString Permission(const QString &name) const = 0;
    virtual QString EmployeeRegion() const = 0;
    virtual QString EmployeeNumber() const = 0;
};

// The permission store is an INI file with one section per operating-system
// login name: EmployeeNumber, EmployeeRegion, QVX, QVXADD, QVXUPDATE, QVXDELETE.
// A user without a section has level "N" everywhere.
class IniPermissions : public Permissions
{
public:
    // Throws RuntimeError 429 when the store is missing or unreadable.
    IniPermissions(const QString &storePath, const QString &loginName);

    void setApplicationName(const QString &name) override { m_applicationName = name; }
    QString applicationName() const override { return m_applicationName; }
    QString Permission(const QString &name) const override;
    QString EmployeeRegion() const override;
    QString EmployeeNumber() const override;

    static QString currentLoginName();
    static inline const QString ClassName = QStringLiteral("Gantry.Permissions");

private:
    QString value(const QString &key) const;

    QString m_storePath;
    QString m_loginName;
    QString m_applicationName;
};

} // namespace qvx
