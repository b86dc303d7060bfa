#include "agency/upload_server.h"

#include "agency/client_network.h"

#include <QDateTime>
#include <QMetaObject>
#include <QThread>

#include <microhttpd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace qvx {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How much of a refused body is read and thrown away, and for at least how
// long, before the connection is simply closed.
constexpr qint64 MaxDiscardBytes = 16 * 1024 * 1024;
constexpr int MinDiscardMs = 2000;

qint64 msSince(SteadyClock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

// Milliseconds of the steady clock, for times kept in atomics.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

// Whether bytes came in on fd within the last ms milliseconds. A connection
// silent that long is no head under way but an idle connection, which the
// daemon's own time-out closes, unlogged, as it always has; a socket that
// cannot say (not TCP) counts as under way, so that it is cut all the same.
bool receivedWithin(int fd, qint64 ms)
{
    tcp_info info = {};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return true;
    return qint64(info.tcpi_last_data_recv) < ms;
}

// Each worker thread's handler, made on its first request and destroyed when
// the thread ends (when the server stops), on that thread: a database
// connection is closed by the thread that opened it.
struct WorkerSlot
{
    const void *server = nullptr;
    RequestHandler handler;
};
thread_local WorkerSlot t_worker;

// A charter number as the filing service takes it; anything else is not
// written to the log.
bool isCharterNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// One log field: blanks, backslashes and anything not printable are written
// as \xNN (\u{N} beyond Latin-1), so no value can split a field or forge a
// line.
QString logField(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("-");
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (c > 0x20 && c < 0x7f && c != U'\\')
            out += QChar(char16_t(c));
        else if (c >= 0xa0 && c != 0xad && QChar::isPrint(c))
            out += QString::fromUcs4(&c, 1);
        else if (c < 0x100)
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u{%1}").arg(uint(c), 0, 16);
    }
    return out;
}

QString addressText(const sockaddr *address)
{
    if (!address)
        return QString();
    QHostAddress host(address);
    bool mapped = false;
    const quint32 v4 = host.toIPv4Address(&mapped);
    if (mapped && host.protocol() == QAbstractSocket::IPv6Protocol)
        host = QHostAddress(v4);
    return host.toString();
}

struct HeaderCount
{
    const char *name = nullptr;
    int count = 0;
    QByteArray first;
    bool differ = false;
};

MHD_Result countHeader(void *cls, MHD_ValueKind, const char *key, const char *value)
{
    auto *h = static_cast<HeaderCount *>(cls);
    if (key && qstricmp(key, h->name) == 0) {
        const QByteArray v = QByteArray(value ? value : "").trimmed();
        if (h->count++ == 0)
            h->first = v;
        else if (v != h->first)
            h->differ = true;
    }
    return MHD_YES;
}

// Whether the client waits for "100 Continue" before it sends its body.
bool expectsContinue(MHD_Connection *connection)
{
    const char *expect = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_EXPECT);
    return expect && qstricmp(QByteArray(expect).trimmed().constData(), "100-continue") == 0;
}

} // namespace

int ServerLimits::perNetworkLimit() const
{
    if (perAddressConnections >= 0)
        return perAddressConnections;
    return std::max(1, maxConnections / DefaultNetworkShare);
}

qint64 ServerLimits::perNetworkBodyMemory() const
{
    const int limit = perNetworkLimit();
    if (limit <= 0 || maxConnections <= 0)
        return maxBodyMemory;
    const qint64 share = maxBodyMemory * std::min(limit, maxConnections) / maxConnections;
    return std::min(maxBodyMemory, std::max(MaxFilingBytes, share));
}

// One connection: its socket, its peer, and where its request stands. fd,
// client and network are set before the connection is listed and never
// change after.
struct UploadServer::Link
{
    enum Phase : int {
        Head,    // a head may be coming; its deadline runs from headSince
        Request, // the head is in: its body is read, or it is being answered
        Cut,     // closed by the server: over a limit, past the deadline, draining
    };
    int fd = -1;
    QString client;
    QString network;
    bool counted = false;           // in m_networkLinks; under m_linksMutex
    std::atomic<bool> busy = false; // a request line came and is not yet answered
    std::atomic<int> phase = Head;
    std::atomic<qint64> headSince = steadyMs();
};

// One request, from its request line to its answer.
struct UploadServer::Exchange
{
    SteadyClock::time_point started = SteadyClock::now();
    Link *link = nullptr;
    QByteArray body;
    bool headChecked = false;
    bool answered = false;
    bool oversize = false; // the body is thrown away and answered 413
    qint64 received = 0;   // the body's bytes so far, kept or thrown away
    qint64 reserved = 0;   // counted against the memory for bodies
    QString reservedBy;    // the network it is counted for
    // Handed to the workers: the connection waits, suspended, for reply.
    bool handed = false;
    bool closeAfter = false;
    FilingReply reply;
    std::atomic<bool> replied = false; // reply is written
};

// The C callbacks libmicrohttpd calls. No exception leaves them.
struct Callbacks
{
    static void *onRequestLine(void *cls, const char *, MHD_Connection *connection)
    {
        try {
            auto *x = new UploadServer::Exchange;
            if (const MHD_ConnectionInfo *info =
                    MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
                x->link = static_cast<UploadServer::Link *>(info->socket_context);
                if (x->link)
                    x->link->busy = true;
            }
            static_cast<void>(cls);
            return x;
        } catch (...) {
            return nullptr;
        }
    }

    static MHD_Result onRequest(void *cls, MHD_Connection *connection, const char *url, const char *method,
                                const char *, const char *data, size_t *size, void **context)
    {
        auto *server = static_cast<UploadServer *>(cls);
        auto *x = static_cast<UploadServer::Exchange *>(*context);
        if (!x)
            return MHD_NO; // no room to follow the request: drop the connection
        try {
            return MHD_Result(server->onRequest(connection, *x, url, method, data, size));
        } catch (const std::exception &e) {
            return MHD_Result(server->fail(connection, *x, e.what()));
        } catch (...) {
            return MHD_Result(server->fail(connection, *x, "unknown exception"));
        }
    }

    static void onCompleted(void *cls, MHD_Connection *connection, void **context, MHD_RequestTerminationCode toe)
    {
        auto *x = static_cast<UploadServer::Exchange *>(*context);
        *context = nullptr;
        if (!x)
            return;
        try {
            static_cast<UploadServer *>(cls)->onCompleted(connection, *x, toe);
        } catch (...) {
        }
        delete x;
    }

    static void onConnection(void *cls, MHD_Connection *connection, void **context, MHD_ConnectionNotificationCode code)
    {
        try {
            auto *server = static_cast<UploadServer *>(cls);
            if (code == MHD_CONNECTION_NOTIFY_STARTED)
                *context = server->linkStarted(connection);
            else
                server->linkClosed(static_cast<UploadServer::Link *>(*context));
        } catch (...) {
        }
    }
};

UploadServer::UploadServer(FilingService &service, LogSink log, ServerLimits limits, QObject *parent)
    : UploadServer(
          [&service]() -> RequestHandler { return [&service](const FilingRequest &r) { return service.handle(r); }; },
          std::move(log), limits, parent)
{
}

UploadServer::UploadServer(HandlerFactory handlers, LogSink log, ServerLimits limits, QObject *parent)
    : QObject(parent), m_factory(std::move(handlers)), m_log(std::move(log)), m_limits(limits)
{
}

UploadServer::~UploadServer()
{
    // Every suspended connection is answered and resumed before the daemon
    // stops, which it cannot do with one still waiting.
    stopWorkers();
    // The housekeeper looks at the links, which the daemon's stop deletes.
    {
        const std::lock_guard lock(m_housekeeperMutex);
        m_housekeeperStop = true;
    }
    m_housekeeperWake.notify_all();
    if (m_housekeeper.joinable())
        m_housekeeper.join();
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
    // Given back by the quiesce, which leaves it open for the daemon's threads.
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

quint16 UploadServer::listenOn(const QHostAddress &address, quint16 port, const TlsCredentials *tls, QString &error)
{
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    sockaddr_storage storage = {};
    socklen_t length = 0;
    if (v6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&a->sin6_addr, &bytes, sizeof bytes);
        length = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *a;
    }
    // The socket is made here rather than by the daemon, which would not say
    // why it cannot listen.
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return 0;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (v6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 || ::listen(fd, 511) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return 0;
    }
    sockaddr_storage bound = {};
    socklen_t boundLength = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &boundLength);
    const quint16 listening = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                       : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    if (!start(v6 ? MHD_USE_IPv6 : 0, fd, tls, error)) {
        ::close(fd);
        return 0;
    }
    return listening;
}

bool UploadServer::startWithoutListening(QString &error)
{
    return start(MHD_USE_NO_LISTEN_SOCKET, -1, nullptr, error);
}

bool UploadServer::addConnection(int fd, const QHostAddress &client)
{
    if (!m_daemon) {
        ::close(fd);
        return false;
    }
    sockaddr_storage storage = {};
    socklen_t length = 0;
    if (client.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
        a->sin6_family = AF_INET6;
        const Q_IPV6ADDR bytes = client.toIPv6Address();
        std::memcpy(&a->sin6_addr, &bytes, sizeof bytes);
        length = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&storage);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(client.toIPv4Address());
        length = sizeof *a;
    }
    // The daemon closes fd when it cannot take it.
    return MHD_add_connection(m_daemon, fd, reinterpret_cast<sockaddr *>(&storage), length) == MHD_YES;
}

bool UploadServer::start(unsigned int flags, int listenFd, const TlsCredentials *tls, QString &error)
{
    if (m_daemon) {
        error = QStringLiteral("The server is already running.");
        return false;
    }
    flags |= MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC | MHD_ALLOW_SUSPEND_RESUME;
    flags |= MHD_is_feature_supported(MHD_FEATURE_EPOLL) == MHD_YES ? MHD_USE_EPOLL : MHD_USE_POLL;
    if (tls) {
        if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
            error = QStringLiteral("This build of libmicrohttpd has no TLS support; HTTPS cannot be served.");
            return false;
        }
        flags |= MHD_USE_TLS;
        m_certificate = tls->certificate;
        m_key = tls->key;
    }

    const unsigned int workers =
        unsigned(m_limits.workers > 0 ? m_limits.workers : std::max(1, QThread::idealThreadCount()));
    // The daemon shares the connection limit out among its threads.
    const unsigned int connections = std::max(unsigned(std::max(1, m_limits.maxConnections)), workers);
    const unsigned int timeoutSeconds = unsigned(std::max(1, (m_limits.readTimeoutMs + 999) / 1000));
    // The head is read into the connection's memory pool: one that does not
    // fit is refused (431), so a head is bounded by a little less than this.
    const size_t memory = size_t(std::max(4096, m_limits.maxHeadBytes));

    // The connections of one client are counted in linkStarted, per network
    // rather than per address: the daemon's own limit counts exact addresses,
    // of which one IPv6 host has as many as it likes.
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_THREAD_POOL_SIZE, intptr_t(workers), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, intptr_t(connections), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, intptr_t(timeoutSeconds), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, intptr_t(memory), nullptr},
        // Strict: every HTTP/1.1 request names its Host and no URL holds a
        // blank. The only client is the desktop program, which sends well-formed
        // requests; what a lenient parser would guess at is where a proxy in
        // front and this server could read a request differently.
        {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, intptr_t(&Callbacks::onRequestLine), this},
        {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&Callbacks::onCompleted), this},
        {MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&Callbacks::onConnection), this},
    };
    if (listenFd >= 0)
        options.push_back({MHD_OPTION_LISTEN_SOCKET, intptr_t(listenFd), nullptr});
    if (tls) {
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char *>(m_certificate.constData())});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char *>(m_key.constData())});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});

    m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Callbacks::onRequest, this, MHD_OPTION_ARRAY,
                                options.data(), MHD_OPTION_END);
    if (!m_daemon) {
        error = tls ? QStringLiteral("The HTTP server could not start; is the certificate or key unusable?")
                    : QStringLiteral("The HTTP server could not start.");
        return false;
    }
    try {
        m_housekeeper = std::thread([this] { housekeep(); });
        for (unsigned int i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { work(); });
    } catch (const std::system_error &e) {
        stopWorkers();
        {
            const std::lock_guard lock(m_housekeeperMutex);
            m_housekeeperStop = true;
        }
        m_housekeeperWake.notify_all();
        if (m_housekeeper.joinable())
            m_housekeeper.join();
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
        error = QStringLiteral("The HTTP server could not start: ") + QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

void UploadServer::housekeep()
{
    // The daemon's time-out counts only silence, and its callbacks see a head
    // only once it is whole: a head that trickles in a byte at a time would
    // hold its connection for ever. Its deadline is kept here instead, to a
    // tenth of the read time-out at most.
    const auto tick = std::chrono::milliseconds(std::clamp(m_limits.readTimeoutMs / 10, 20, 250));
    struct Cut
    {
        QString client;
        qint64 ms;
    };
    std::vector<Cut> cuts;
    std::unique_lock wait(m_housekeeperMutex);
    while (!m_housekeeperWake.wait_for(wait, tick, [this] { return m_housekeeperStop; })) {
        const qint64 now = steadyMs();
        {
            // A link's fd stays open while it is listed: the daemon calls
            // linkClosed before it closes the socket.
            const std::lock_guard lock(m_linksMutex);
            for (Link *link : m_links) {
                if (link->phase.load() != Link::Head)
                    continue;
                const qint64 waited = now - link->headSince.load();
                if (waited <= m_limits.readTimeoutMs || !receivedWithin(link->fd, waited))
                    continue;
                int expected = Link::Head;
                if (!link->phase.compare_exchange_strong(expected, Link::Cut))
                    continue; // its head came whole just now
                ::shutdown(link->fd, SHUT_RDWR);
                cuts.push_back({link->client, waited});
            }
        }
        for (const Cut &cut : cuts)
            log(cut.client, QString(), QStringLiteral("timed-out"), 0, cut.ms);
        cuts.clear();
    }
}

void UploadServer::shutDown()
{
    if (m_draining.exchange(true) || !m_daemon)
        return;
    const int fd = MHD_quiesce_daemon(m_daemon);
    if (fd >= 0) {
        // Stops listening, so a new connection is refused at once; the socket
        // itself is closed after the daemon's threads, which may still hold it.
        ::shutdown(fd, SHUT_RD);
        m_listenFd = fd;
    }
    {
        const std::lock_guard lock(m_linksMutex);
        for (Link *link : m_links)
            if (!link->busy) {
                link->phase = Link::Cut;
                ::shutdown(link->fd, SHUT_RDWR);
            }
    }
    checkDrained();
}

void UploadServer::checkDrained()
{
    if (!m_draining)
        return;
    {
        const std::lock_guard lock(m_linksMutex);
        if (!m_links.empty())
            return;
    }
    if (!m_drainedSent.exchange(true))
        QMetaObject::invokeMethod(this, &UploadServer::drained, Qt::QueuedConnection);
}

QString UploadServer::logLine(const QDateTime &utc, const QString &client, const QString &charter,
                              const QString &outcome, int status, qint64 ms)
{
    return utc.toString(Qt::ISODateWithMs) + QLatin1Char(' ') + logField(client) + QLatin1Char(' ') +
           (isCharterNumber(charter) ? charter : QStringLiteral("-")) + QLatin1Char(' ') + logField(outcome) +
           QLatin1Char(' ') + (status > 0 ? QString::number(status) : QStringLiteral("-")) + QLatin1Char(' ') +
           QString::number(ms) + QStringLiteral("ms");
}

void UploadServer::log(const QString &client, const QString &charter, const QString &outcome, int status, qint64 ms)
{
    if (!m_log)
        return;
    const QString line = logLine(QDateTime::currentDateTimeUtc(), client, charter, outcome, status, ms);
    const std::lock_guard lock(m_logMutex);
    m_log(line);
}

const RequestHandler &UploadServer::handler()
{
    if (t_worker.server != this || !t_worker.handler) {
        t_worker.handler = nullptr; // another server's, from a thread that outlived it
        t_worker.server = nullptr;
        t_worker.handler = m_factory();
        t_worker.server = this;
    }
    return t_worker.handler;
}

int UploadServer::answer(MHD_Connection *connection, Exchange &x, int status, const QByteArray &body, bool close,
                         const QByteArray &receipt)
{
    x.answered = true;
    MHD_Response *response = MHD_create_response_from_buffer(size_t(body.size()), const_cast<char *>(body.constData()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    // Beside the body, which stays the text Courio has always shown.
    if (!receipt.isEmpty())
        MHD_add_response_header(response, ReceiptHeader.constData(), receipt.constData());
    if (close || m_draining)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const int queued = MHD_queue_response(connection, unsigned(status), response);
    MHD_destroy_response(response);
    return queued;
}

int UploadServer::refuse(MHD_Connection *connection, Exchange &x, int status, const QString &outcome)
{
    // Answered before the request was read whole, so the rest of it cannot be
    // told from a next request: the connection closes after the answer.
    const int queued = answer(connection, x, status, MHD_get_reason_phrase_for(unsigned(status)), true);
    log(x.link ? x.link->client : QString(), QString(), outcome, status, msSince(x.started));
    return queued;
}

int UploadServer::fail(MHD_Connection *connection, Exchange &x, const char *what)
{
    try {
        const QString client = x.link ? x.link->client : QString();
        if (x.answered) {
            log(client, QString(), QStringLiteral("error:") + QString::fromUtf8(what), 0, msSince(x.started));
            return MHD_NO;
        }
        const int queued = answer(connection, x, 500, MHD_get_reason_phrase_for(500), true);
        log(client, QString(), QStringLiteral("error:") + QString::fromUtf8(what), 500, msSince(x.started));
        return queued;
    } catch (...) {
        return MHD_NO; // the connection is dropped
    }
}

int UploadServer::onRequest(MHD_Connection *connection, Exchange &x, const char *url, const char *method,
                            const char *data, size_t *size)
{
    if (x.answered) {
        *size = 0;
        return MHD_YES;
    }
    if (x.handed) {
        *size = 0;
        if (!x.replied.load(std::memory_order_acquire))
            return MHD_YES; // not resumed by its worker yet
        const int queued = answer(connection, x, x.reply.status, x.reply.body.toUtf8(), x.closeAfter, x.reply.receipt);
        logReply(x.link ? x.link->client : QString(), x.reply, msSince(x.started));
        return queued;
    }
    if (!x.headChecked) {
        x.headChecked = true;
        qint64 headMs = msSince(x.started);
        if (x.link) {
            int expected = Link::Head;
            if (!x.link->phase.compare_exchange_strong(expected, Link::Request))
                return MHD_NO; // cut as its head came in: past the deadline, or draining
            headMs = steadyMs() - x.link->headSince.load();
        }
        // Whole only after its deadline, before the housekeeper came by.
        if (headMs > m_limits.readTimeoutMs)
            return refuse(connection, x, 408, QStringLiteral("timed-out"));
        if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING))
            return refuse(connection, x, 411, QStringLiteral("refused"));
        HeaderCount lengths;
        lengths.name = MHD_HTTP_HEADER_CONTENT_LENGTH;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &countHeader, &lengths);
        if (lengths.differ)
            return refuse(connection, x, 400, QStringLiteral("refused"));
        if (lengths.count > 0) {
            bool ok = false;
            const qint64 length = lengths.first.toLongLong(&ok);
            if (!ok || length < 0)
                return refuse(connection, x, 400, QStringLiteral("refused"));
            // A body somewhat too large is read and thrown away, so that the
            // client, still sending, gets the answer rather than a reset;
            // beyond that the connection closes after the answer.
            if (length > MaxDiscardBytes)
                return refuseOversize(connection, x, url, method, length);
            if (length > MaxFilingBytes) {
                // A client that waits to be told to send its body is told no
                // at once: the daemon says "100 Continue" only to a request
                // left unanswered here.
                if (expectsContinue(connection))
                    return refuseOversize(connection, x, url, method, length);
                x.oversize = true;
            } else if (length > 0) {
                // Room for the whole body is taken before a byte of it is
                // read, so bodies held half sent cannot add up beyond the
                // limit; without room the request is turned away unread.
                if (!reserveBody(x, length))
                    return refuse(connection, x, 503, QStringLiteral("memory-full"));
                x.body.reserve(length);
            }
        }
        return MHD_YES;
    }
    if (*size > 0) {
        // The body's pace is watched here: the daemon's own time-out counts
        // only silence, which a trickle of bytes never lets happen. An answer
        // cannot be queued while a body comes in, so the connection is
        // dropped.
        const qint64 deadline = x.oversize ? std::max(m_limits.readTimeoutMs, MinDiscardMs) : m_limits.readTimeoutMs;
        if (msSince(x.started) > deadline) {
            x.answered = true;
            log(x.link ? x.link->client : QString(), QString(), QStringLiteral("timed-out"), 0, msSince(x.started));
            return MHD_NO;
        }
        x.received += qint64(*size);
        if (!x.oversize && x.received > MaxFilingBytes) {
            x.oversize = true;
            x.body.clear();
        }
        if (!x.oversize)
            x.body.append(data, qsizetype(*size));
        *size = 0;
        return MHD_YES;
    }
    if (x.oversize)
        return refuseOversize(connection, x, url, method, x.received);

    FilingRequest request;
    request.method = QByteArray(method);
    request.path = QString::fromUtf8(url);
    request.contentType =
        QByteArray(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE));
    request.body = std::move(x.body);
    request.client = x.link ? x.link->client : QString();
    return hand(connection, x, std::move(request), false);
}

int UploadServer::refuseOversize(MHD_Connection *connection, Exchange &x, const char *url, const char *method,
                                 qint64 size)
{
    // The handler answers it (413) and puts it on record; the connection
    // closes after the answer, since the rest of the body may still come.
    FilingRequest request;
    request.method = QByteArray(method);
    request.path = QString::fromUtf8(url);
    request.contentType =
        QByteArray(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE));
    request.client = x.link ? x.link->client : QString();
    request.oversizeBody = size;
    x.body.clear();
    return hand(connection, x, std::move(request), true);
}

int UploadServer::hand(MHD_Connection *connection, Exchange &x, FilingRequest request, bool close)
{
    {
        const std::lock_guard lock(m_jobsMutex);
        if (!m_jobsStop) {
            // Suspended before any worker can take it, so that its resume
            // always finds it suspended.
            x.handed = true;
            x.closeAfter = close;
            MHD_suspend_connection(connection);
            m_jobs.push_back({connection, &x, std::move(request)});
            m_jobsWake.notify_one();
            return MHD_YES;
        }
    }
    // The server is stopping and no worker is left to answer it.
    return refuse(connection, x, 503, QStringLiteral("shut-down"));
}

void UploadServer::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_jobsMutex);
            m_jobsWake.wait(lock, [this] { return m_jobsStop || !m_jobs.empty(); });
            if (m_jobs.empty())
                break; // stopped, and nothing left waiting
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        Exchange &x = *job.exchange;
        try {
            x.reply = handler()(job.request);
        } catch (const std::exception &e) {
            x.reply = {500, QString::fromLatin1(MHD_get_reason_phrase_for(500)), QString(),
                       QStringLiteral("error:") + QString::fromUtf8(e.what())};
            x.closeAfter = true;
        } catch (...) {
            x.reply = {500, QString::fromLatin1(MHD_get_reason_phrase_for(500)), QString(),
                       QStringLiteral("error:unknown exception")};
            x.closeAfter = true;
        }
        x.replied.store(true, std::memory_order_release);
        MHD_resume_connection(job.connection);
    }
    // The handler, and with it the worker's database connection, ends here on
    // the thread that made it.
    t_worker = WorkerSlot();
}

void UploadServer::stopWorkers()
{
    {
        const std::lock_guard lock(m_jobsMutex);
        m_jobsStop = true;
    }
    m_jobsWake.notify_all();
    for (std::thread &worker : m_workers)
        if (worker.joinable())
            worker.join();
    m_workers.clear();
}

void UploadServer::logReply(const QString &client, const FilingReply &reply, qint64 ms)
{
    log(client, reply.charter, reply.outcome, reply.status, ms);
    if (!reply.logFailure.isEmpty())
        log(client, reply.charter, QStringLiteral("filing-log-failed:") + reply.logFailure, 0, ms);
    if (!reply.receiptFailure.isEmpty())
        log(client, reply.charter, QStringLiteral("receipt-failed:") + reply.receiptFailure, 0, ms);
    if (!reply.mailNote.isEmpty())
        log(client, reply.charter, reply.mailNote, 0, ms);
}

bool UploadServer::reserveBody(Exchange &x, qint64 length)
{
    const QString network = x.link ? x.link->network : QString();
    const std::lock_guard lock(m_bodyMutex);
    const auto it = m_networkBodyBytes.constFind(network);
    const qint64 held = it == m_networkBodyBytes.cend() ? 0 : it.value();
    if (m_bodyBytes + length > m_limits.maxBodyMemory || held + length > m_limits.perNetworkBodyMemory())
        return false;
    m_networkBodyBytes.insert(network, held + length);
    m_bodyBytes += length;
    x.reserved = length;
    x.reservedBy = network;
    return true;
}

void UploadServer::releaseBody(Exchange &x)
{
    if (x.reserved <= 0)
        return;
    const std::lock_guard lock(m_bodyMutex);
    m_bodyBytes -= x.reserved;
    const auto it = m_networkBodyBytes.find(x.reservedBy);
    if (it != m_networkBodyBytes.end() && (it.value() -= x.reserved) <= 0)
        m_networkBodyBytes.erase(it);
    x.reserved = 0;
}

void UploadServer::onCompleted(MHD_Connection *connection, Exchange &x, int toe)
{
    releaseBody(x);
    if (x.link) {
        x.link->busy = false;
        // The next head's deadline runs from the end of this answer.
        x.link->headSince = steadyMs();
        int expected = Link::Request;
        x.link->phase.compare_exchange_strong(expected, Link::Head);
        if (m_draining) {
            x.link->phase = Link::Cut;
            ::shutdown(x.link->fd, SHUT_RDWR);
        } else if (!x.answered && x.link->phase == Link::Cut) {
            return; // its line was written when it was cut
        }
    }
    if (x.answered)
        return;
    // Ended without the handler's answer: refused by the daemon itself, timed
    // out in silence, or given up by the client.
    int status = 0;
    if (const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS))
        status = int(info->http_status);
    QString outcome;
    switch (toe) {
    case MHD_REQUEST_TERMINATED_TIMEOUT_REACHED: outcome = QStringLiteral("timed-out"); break;
    case MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN: outcome = QStringLiteral("shut-down"); break;
    case MHD_REQUEST_TERMINATED_CLIENT_ABORT:
    case MHD_REQUEST_TERMINATED_READ_ERROR: outcome = QStringLiteral("aborted"); break;
    default: outcome = status > 0 ? QStringLiteral("refused") : QStringLiteral("dropped"); break;
    }
    log(x.link ? x.link->client : QString(), QString(), outcome, status, msSince(x.started));
}

UploadServer::Link *UploadServer::linkStarted(MHD_Connection *connection)
{
    auto *link = new Link;
    if (const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
        link->fd = info->connect_fd;
    if (const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
        link->client = addressText(info->client_addr);
    link->network = clientNetwork(link->client);
    const int limit = m_limits.perNetworkLimit();
    bool over = false;
    {
        const std::lock_guard lock(m_linksMutex);
        m_links.insert(link);
        if (m_draining) {
            link->phase = Link::Cut; // came in as the listening stopped
            ::shutdown(link->fd, SHUT_RDWR);
        } else if (limit > 0) {
            int &count = m_networkLinks[link->network];
            over = count >= limit;
            if (over) {
                link->phase = Link::Cut;
                ::shutdown(link->fd, SHUT_RDWR);
            } else {
                ++count;
                link->counted = true;
            }
        }
    }
    if (over)
        log(link->client, QString(), QStringLiteral("too-many-connections"), 0, 0);
    return link;
}

void UploadServer::linkClosed(Link *link)
{
    if (!link)
        return;
    {
        const std::lock_guard lock(m_linksMutex);
        m_links.erase(link);
        if (link->counted) {
            const auto it = m_networkLinks.find(link->network);
            if (it != m_networkLinks.end() && --it.value() <= 0)
                m_networkLinks.erase(it);
        }
    }
    delete link;
    checkDrained();
}

} // namespace qvx
