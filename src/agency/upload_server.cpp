#include "agency/upload_server.h"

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
#include <sys/socket.h>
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

// Each worker thread's handler, made on its first request and destroyed when
// the thread ends (when the daemon stops), on that thread: a database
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

} // namespace

// One connection: its socket, its peer, and whether a request is under way.
struct UploadServer::Link
{
    int fd = -1;
    QString client;
    std::atomic<bool> busy = false;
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
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(client.toIPv4Address());
    // The daemon closes fd when it cannot take it.
    return MHD_add_connection(m_daemon, fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == MHD_YES;
}

bool UploadServer::start(unsigned int flags, int listenFd, const TlsCredentials *tls, QString &error)
{
    if (m_daemon) {
        error = QStringLiteral("The server is already running.");
        return false;
    }
    flags |= MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC;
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

    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_THREAD_POOL_SIZE, intptr_t(workers), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, intptr_t(connections), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, intptr_t(std::max(0, m_limits.perAddressConnections)), nullptr},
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
    return true;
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
            if (!link->busy)
                ::shutdown(link->fd, SHUT_RDWR);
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

int UploadServer::answer(MHD_Connection *connection, Exchange &x, int status, const QByteArray &body, bool close)
{
    x.answered = true;
    MHD_Response *response = MHD_create_response_from_buffer(size_t(body.size()), const_cast<char *>(body.constData()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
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
    if (!x.headChecked) {
        x.headChecked = true;
        if (msSince(x.started) > m_limits.readTimeoutMs)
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
            if (length > MaxFilingBytes)
                x.oversize = true;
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
    const FilingReply reply = handler()(request);
    const int queued = answer(connection, x, reply.status, reply.body.toUtf8(), false);
    logReply(request.client, reply, msSince(x.started));
    return queued;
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
    const FilingReply reply = handler()(request);
    const int queued = answer(connection, x, reply.status, reply.body.toUtf8(), true);
    logReply(request.client, reply, msSince(x.started));
    return queued;
}

void UploadServer::logReply(const QString &client, const FilingReply &reply, qint64 ms)
{
    log(client, reply.charter, reply.outcome, reply.status, ms);
    if (!reply.logFailure.isEmpty())
        log(client, reply.charter, QStringLiteral("filing-log-failed:") + reply.logFailure, 0, ms);
}

void UploadServer::onCompleted(MHD_Connection *connection, Exchange &x, int toe)
{
    if (x.link) {
        x.link->busy = false;
        if (m_draining)
            ::shutdown(x.link->fd, SHUT_RDWR);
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
    const std::lock_guard lock(m_linksMutex);
    m_links.insert(link);
    if (m_draining)
        ::shutdown(link->fd, SHUT_RDWR); // came in as the listening stopped
    return link;
}

void UploadServer::linkClosed(Link *link)
{
    if (!link)
        return;
    {
        const std::lock_guard lock(m_linksMutex);
        m_links.erase(link);
    }
    delete link;
    checkDrained();
}

} // namespace qvx
