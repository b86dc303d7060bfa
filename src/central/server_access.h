#pragma once

#include "core/context.h"
#include "central/server_components.h"

#include <QString>
#include <functional>
#include <memory>

namespace qvx {

// What differs between the callers of the connect sequence.
struct ServerCallerTexts
{
    QString firstStatus;
    QString poolRetryText; // empty: a pool that cannot be created is not retried, it raises
    bool showObjectCreated = false;
    // Attempts at the project instance and at the data object.
    int attempts = 11;
};

namespace server_caller {
inline const ServerCallerTexts Retrieval{QStringLiteral("Connecting to Zembra..."),
                                         QStringLiteral("Seeking Zembra...Retry "), true};
inline const ServerCallerTexts Search{QStringLiteral("Connecting to Korvel server..."), QString(), false};
inline const ServerCallerTexts Upload{QStringLiteral("Connecting to Korvel server..."), QString(), true};
} // namespace server_caller

namespace server_text {
inline const QString Ready = QStringLiteral("Ready");
inline const QString ServerBusy = QStringLiteral("Server Busy! Retry Again.");
} // namespace server_text

// What the sequence shows of itself: the status bar's first panel and the
// hourglass.
struct ServerHooks
{
    std::function<void(const QString &)> setStatus;
    std::function<void(bool)> setBusy;
};

// One use of the agency's server components: the pool, a project instance and
// a data object, connected by connect() and given back by release() (also on
// destruction, so no way out keeps them).
class ServerSession
{
public:
    ServerSession(Context &ctx, const ServerCallerTexts &texts, const ServerHooks &hooks);
    ~ServerSession();
    ServerSession(const ServerSession &) = delete;
    ServerSession &operator=(const ServerSession &) = delete;

    // The connect sequence: hourglass and first status, the pool (retried
    // only where the caller's texts say so), then up to the caller's attempts
    // (11 unless it says otherwise) each for the project instance and the
    // data object, one second's wait between
    // attempts. False when an attempt stage gave up. A pool that cannot be
    // created, for a caller that does not retry it, raises RuntimeError 429.
    bool connect();

    DataObject &data() { return *m_data; }
    bool connected() const { return m_data != nullptr; }

    // The release sequence: the data object, the project instance, the pool,
    // then the normal pointer. Leaves the status text to the caller.
    void release();

    static constexpr int Attempts = 11;
    static constexpr int WaitMs = 1000;

private:
    void status(const QString &text);

    Context &m_ctx;
    ServerCallerTexts m_texts;
    ServerHooks m_hooks;
    std::unique_ptr<ObjectPool> m_pool;
    std::unique_ptr<DataObject> m_data;
    qint16 m_project = -1;
    qint16 m_class = -1;
    bool m_busy = false;
};

// A number written as the old conversion writes it: a blank where the minus
// sign of a negative number would stand.
QString withSignBlank(qlonglong n);

} // namespace qvx
