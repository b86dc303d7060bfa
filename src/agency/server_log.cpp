#include "agency/server_log.h"

#include <QSqlDriver>
#include <QVariant>

#include <cstring>
#include <dlfcn.h>

namespace qvx {

namespace {

// The log that takes Qt's messages, and the handler it took them from.
std::atomic<ServerLog *> g_qtMessages = nullptr;
QtMessageHandler g_previousHandler = nullptr;

QString levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("Qt debug: ");
    case QtInfoMsg: return QStringLiteral("Qt info: ");
    case QtWarningMsg: return QStringLiteral("Qt warning: ");
    case QtCriticalMsg: return QStringLiteral("Qt critical: ");
    case QtFatalMsg: return QStringLiteral("Qt fatal: ");
    }
    return QStringLiteral("Qt: ");
}

void takeQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    ServerLog *log = g_qtMessages.load();
    if (log)
        log->message(levelWord(type) + text);
    else if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// libpq's own type for a notice receiver, and PQsetNoticeProcessor. Qt's
// PostgreSQL driver leaves libpq's default in place, which prints each notice
// on standard error (with its line end); the function is looked up in the
// libpq the driver has loaded, so this program needs no libpq of its own to
// build against.
using NoticeProcessor = void (*)(void *arg, const char *message);
using SetNoticeProcessor = NoticeProcessor (*)(void *conn, NoticeProcessor proc, void *arg);

SetNoticeProcessor setNoticeProcessor()
{
    // Asked only once a driver holds a connection, so libpq is loaded by then.
    static const SetNoticeProcessor function = []() -> SetNoticeProcessor {
        void *library = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
        void *symbol = library ? ::dlsym(library, "PQsetNoticeProcessor") : nullptr;
        SetNoticeProcessor f = nullptr;
        static_assert(sizeof f == sizeof symbol);
        std::memcpy(&f, &symbol, sizeof f);
        return f;
    }();
    return function;
}

QString moreTimes(int more)
{
    return more == 1 ? QStringLiteral(" (once more)") : QStringLiteral(" (%1 more times)").arg(more);
}

void takeNotice(void *log, const char *message)
{
    static_cast<ServerLog *>(log)->message(QStringLiteral("PostgreSQL: ") + QString::fromUtf8(message));
}

} // namespace

ServerLog::ServerLog(Sink sink, std::chrono::milliseconds foldWindow)
    : m_sink(std::move(sink)), m_foldWindow(std::max(foldWindow, std::chrono::milliseconds(1)))
{
    QObject::connect(&m_flushTimer, &QTimer::timeout, [this] { flushRepeats(); });
    m_flushTimer.start(std::min(m_foldWindow, std::chrono::milliseconds(10000)));
}

ServerLog::~ServerLog()
{
    if (m_tookQtMessages) {
        g_qtMessages = nullptr;
        qInstallMessageHandler(g_previousHandler);
        g_previousHandler = nullptr;
    }
    flushRepeats(true);
}

void ServerLog::takeQtMessages()
{
    if (m_tookQtMessages)
        return;
    m_tookQtMessages = true;
    g_qtMessages = this;
    g_previousHandler = qInstallMessageHandler(&takeQtMessage);
}

void ServerLog::takeNotices(const QSqlDatabase &db)
{
    const QSqlDriver *driver = db.isValid() ? db.driver() : nullptr;
    if (!driver || !db.isOpen())
        return;
    // The handle is libpq's PGconn pointer, whose type Qt names after the
    // struct behind it (pg_conn*).
    const QVariant handle = driver->handle();
    if (driver->dbmsType() != QSqlDriver::PostgreSQL || !(handle.metaType().flags() & QMetaType::IsPointer))
        return;
    void *connection = *static_cast<void *const *>(handle.constData());
    if (!connection)
        return;
    if (const SetNoticeProcessor set = setNoticeProcessor())
        set(connection, &takeNotice, this);
}

void ServerLog::message(const QString &text)
{
    const QString line = oneLine(text);
    if (line.isEmpty())
        return;
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(m_mutex);
    const auto it = m_repeats.find(line);
    if (it != m_repeats.end() && now - it->first < m_foldWindow) {
        ++it->more;
        return;
    }
    if (it != m_repeats.end()) {
        if (it->more > 0)
            m_sink(line + moreTimes(it->more));
        m_repeats.erase(it);
    }
    // A flood of messages that all differ is written as it is; what is kept
    // to fold them stays small.
    if (m_repeats.size() >= 256) {
        for (auto r = m_repeats.cbegin(); r != m_repeats.cend(); ++r)
            if (r->more > 0)
                m_sink(r.key() + moreTimes(r->more));
        m_repeats.clear();
    }
    m_repeats.insert(line, {now, 0});
    m_sink(line);
}

void ServerLog::flushRepeats(bool everything)
{
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(m_mutex);
    for (auto it = m_repeats.begin(); it != m_repeats.end();) {
        if (!everything && now - it->first < m_foldWindow) {
            ++it;
            continue;
        }
        if (it->more > 0)
            m_sink(it.key() + moreTimes(it->more));
        it = m_repeats.erase(it);
    }
}

void ServerLog::databaseFailed(const QString &why)
{
    const std::lock_guard lock(m_mutex);
    if (m_databaseDown.exchange(true))
        return;
    m_sink(QStringLiteral("Central database unreachable: ") + oneLine(why));
}

void ServerLog::databaseAnswered()
{
    if (!m_databaseDown.load())
        return; // the everyday case, without the lock
    const std::lock_guard lock(m_mutex);
    if (!m_databaseDown.exchange(false))
        return;
    m_sink(QStringLiteral("Central database answering again"));
}

QString ServerLog::oneLine(const QString &text)
{
    QString out;
    const QString simple = text.simplified();
    out.reserve(simple.size());
    for (const char32_t c : simple.toUcs4()) {
        if (c == U'\\' || c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (QChar::isPrint(c))
            out += QString::fromUcs4(&c, 1);
        else
            out += QStringLiteral("\\u{%1}").arg(uint(c), 0, 16);
    }
    return out;
}

} // namespace qvx
