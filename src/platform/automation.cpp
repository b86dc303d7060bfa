/*
 * Keeps creator functions in a hash keyed by the lower-cased class name, so registering, testing
 * and creating all ignore case. create turns every failure into error 429, except a RuntimeError
 * that the creator raised itself.
 */
#include "platform/automation.h"

namespace qvx {

void ObjectFactory::registerClass(const QString &className, Creator creator)
{
    // A second registration under the same name, in any case, replaces the first.
    m_creators.insert(className.toLower(), std::move(creator));
}

bool ObjectFactory::has(const QString &className) const { return m_creators.contains(className.toLower()); }

std::unique_ptr<AutomationObject> ObjectFactory::create(const QString &className) const
{
    const auto it = m_creators.constFind(className.toLower());
    if (it == m_creators.constEnd())
        throw RuntimeError::fromNumber(RuntimeError::CannotCreateObject, className);
    std::unique_ptr<AutomationObject> obj;
    try {
        obj = (*it)();
    } catch (const RuntimeError &) {
        throw;
    } catch (const std::exception &) {
        throw RuntimeError::fromNumber(RuntimeError::CannotCreateObject, className);
    }
    // A creator that returns null counts as failing too.
    if (!obj)
        throw RuntimeError::fromNumber(RuntimeError::CannotCreateObject, className);
    return obj;
}

} // namespace qvx
