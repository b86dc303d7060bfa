#pragma once

#include "platform/runtime_error.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

namespace qvx {

// Components that the old program created by class name. Each concrete
// component derives from this and from its own interface.
class AutomationObject
{
public:
    virtual ~AutomationObject() = default;
};

// Creates components by class name. A name nobody registered, or a creator that
// fails, is error 429, as it was when a component was not installed.
class ObjectFactory
{
public:
    using Creator = std::function<std::unique_ptr<AutomationObject>()>;

    void registerClass(const QString &className, Creator creator);
    bool has(const QString &className) const;

    std::unique_ptr<AutomationObject> create(const QString &className) const;

    template<typename T>
    std::unique_ptr<T> createAs(const QString &className) const
    {
        std::unique_ptr<AutomationObject> obj = create(className);
        if (auto *typed = dynamic_cast<T *>(obj.get())) {
            obj.release();
            return std::unique_ptr<T>(typed);
        }
        throw RuntimeError::fromNumber(RuntimeError::CannotCreateObject, className);
    }

private:
    QHash<QString, Creator> m_creators;
};

} // namespace qvx
