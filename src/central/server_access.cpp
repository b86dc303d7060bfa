/*
 * Drives one connection to the agency's server components and gives it back. connect() works in
 * three retrying stages: it creates the pool, asks the pool for a project instance, then asks for
 * a data object under that instance. Each retry is reported through the caller's status hook, with
 * WaitMs between tries. release() undoes the stages and also runs from the destructor. m_busy
 * makes sure the busy hook is switched on once per connect and off once per release.
 */
#include "central/server_access.h"

#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/runtime_error.h"

namespace qvx {

QString withSignBlank(qlonglong n)
{
    // Non-negative numbers get a leading blank: 3 gives " 3" and -3 gives "-3".
    return n < 0 ? QString::number(n) : QString(QLatin1Char(' ') + QString::number(n));
}

ServerSession::ServerSession(Context &ctx, const ServerCallerTexts &texts, const ServerHooks &hooks)
    : m_ctx(ctx), m_texts(texts), m_hooks(hooks)
{
}

ServerSession::~ServerSession()
{
    release();
}

void ServerSession::status(const QString &text)
{
    if (m_hooks.setStatus)
        m_hooks.setStatus(text);
}

bool ServerSession::connect()
{
    // The hourglass is switched on only if it is not already on, so a second connect without a
    // release does not call setBusy(true) twice.
    if (m_hooks.setBusy && !m_busy)
        m_hooks.setBusy(true);
    m_busy = true;
    status(m_texts.firstStatus);

    // A pool left from before is given back before a new one is made.
    m_data.reset();
    m_pool.reset();
    int first = 0;
    // Pool creation is retried up to Attempts (11) times, not the caller's attempts. With retry
    // text, eleven failures leave m_pool empty and connect returns false.
    while (!m_pool && first < Attempts) {
        try {
            m_pool = m_ctx.state.factory.createAs<ObjectPool>(ObjectPool::ClassName);
        } catch (const RuntimeError &) {
            // For callers without retry text, such as Search and Upload, the first RuntimeError
            // propagates out of connect.
            if (m_texts.poolRetryText.isEmpty())
                throw;
            ++first;
            status(m_texts.poolRetryText + withSignBlank(first));
            m_ctx.clock.wait(WaitMs);
        }
    }
    if (!m_pool)
        return false;

    m_project = -1;
    // second counts failures only; the loop ends as soon as the pool writes a non-negative
    // instance number into m_project.
    for (int second = 0; second < m_texts.attempts;) {
        m_pool->objGetProjInstance(ObjectPool::ProjectName, m_project);
        if (m_project >= 0)
            break;
        ++second;
        status(QStringLiteral("Requesting Project Instance. Please Wait For Retry ") + withSignBlank(second) +
               QStringLiteral("..."));
        m_ctx.clock.wait(WaitMs);
    }
    if (m_project < 0)
        return false;

    m_class = -1;
    first = 0;
    status(QStringLiteral("Requesting Object From Zembra. Please Wait..."));
    while (first < m_texts.attempts) {
        std::unique_ptr<DataObject> data = m_pool->objGetClassInstance(DataObject::ClassName, m_project, m_class);
        // Both a non-negative class instance and a returned object are required. A partial answer
        // is discarded, and m_class is reset to -1 before the next try.
        if (m_class >= 0 && data) {
            m_data = std::move(data);
            break;
        }
        m_class = -1;
        ++first;
        status(QStringLiteral("Requesting Object From Zembra. Please Wait For Retry ") + withSignBlank(first + 1) +
               QStringLiteral("..."));
        m_ctx.clock.wait(WaitMs);
    }
    if (!m_data)
        return false;

    if (m_texts.showObjectCreated)
        status(QStringLiteral("Object Created"));
    // The computer name is left empty, and the user name is the employee number from the
    // application state.
    m_data->setComputerName(QString());
    m_data->setUserName(m_ctx.state.employeeNumber);
    return true;
}

void ServerSession::release()
{
    // The data object is dropped before the instances are handed back to the pool.
    m_data.reset();
    if (m_pool) {
        try {
            // This also runs when connect stopped early, in which case m_project or m_class may
            // still be -1.
            m_pool->ReturnProjInstance(m_project, m_class);
        } catch (const RuntimeError &) {
            // What the pool answers is stored and never examined.
        }
        m_pool.reset();
    }
    // The hook is switched off only if connect switched it on, so a release without a connect, or
    // a second release, leaves the hourglass alone.
    if (m_busy && m_hooks.setBusy)
        m_hooks.setBusy(false);
    m_busy = false;
}

} // namespace qvx
