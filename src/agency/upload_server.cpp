#include "agency/upload_server.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace qvx {

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    using M = QHttpServerRequest::Method;
    switch (method) {
    case M::Get: return "GET";
    case M::Put: return "PUT";
    case M::Delete: return "DELETE";
    case M::Post: return "POST";
    case M::Head: return "HEAD";
    case M::Options: return "OPTIONS";
    case M::Patch: return "PATCH";
    case M::Connect: return "CONNECT";
    case M::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

// A refused request's body is read and thrown away for a moment before the
// connection closes, so the client gets the answer instead of a reset; more
// than this, or for longer, and the connection is simply dropped.
constexpr qint64 MaxDiscardBytes = 16 * 1024 * 1024;
constexpr int DiscardMs = 2000;

} // namespace

// Sits in front of QHttpServer on one connection: it sees every byte first,
// follows where each request ends, and refuses or drops a request before the
// parser would hold it whole.
class ConnectionGuard : public QObject
{
public:
    ConnectionGuard(QTcpSocket *socket, UploadServer &server) : QObject(socket), m_socket(socket), m_server(server)
    {
        // Connected before the server's own handler, so this runs first.
        connect(socket, &QIODevice::readyRead, this, &ConnectionGuard::onReadyRead);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &ConnectionGuard::onTimeout);
        m_timer.start(server.limits().readTimeoutMs);
    }
    ~ConnectionGuard() override
    {
        if (!m_detached)
            m_server.forget(this);
    }
    // The server is going away before its connections.
    void detach() { m_detached = true; }

    QTcpSocket *socket() const { return m_socket; }
    bool busy() const { return m_inRequest && !m_refusing; }
    qint64 elapsedMs() const { return m_started.isValid() ? m_started.elapsed() : 0; }

    // Called after a response: the connection closes once it is written when
    // the server is shutting down.
    void afterResponse()
    {
        if (m_server.isDraining() && !m_inRequest)
            m_socket->disconnectFromHost();
    }
    void closeIfIdle()
    {
        if (!m_inRequest)
            m_socket->disconnectFromHost();
    }

private:
    void onReadyRead()
    {
        if (m_refusing) {
            discard();
            return;
        }
        const QByteArray fresh = m_socket->peek(m_socket->bytesAvailable());
        qsizetype pos = 0;
        while (pos < fresh.size() && !m_refusing) {
            if (!m_inRequest)
                beginRequest();
            if (!m_inBody) {
                const qsizetype before = m_head.size();
                m_head.append(fresh.constData() + pos, fresh.size() - pos);
                const qsizetype end = m_head.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
                if (end < 0) {
                    if (m_head.size() > m_server.limits().maxHeadBytes)
                        refuse(431);
                    return;
                }
                m_head.truncate(end + 4);
                pos += m_head.size() - before;
                if (!readHead())
                    return;
            }
            const qint64 take = std::min<qint64>(m_bodyLeft, fresh.size() - pos);
            pos += take;
            m_bodyLeft -= take;
            if (m_bodyLeft == 0)
                endRequest();
        }
    }

    void beginRequest()
    {
        m_inRequest = true;
        m_inBody = false;
        m_head.clear();
        m_started.start();
        m_timer.start(m_server.limits().readTimeoutMs);
    }

    void endRequest()
    {
        m_inRequest = false;
        m_inBody = false;
        m_timer.start(m_server.limits().readTimeoutMs); // now an idle connection
    }

    // The body length the head announces; a request whose end cannot be told
    // from its head, or whose body is too large, is refused here.
    bool readHead()
    {
        qint64 length = -1;
        const QList<QByteArray> lines = m_head.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "transfer-encoding") {
                refuse(411);
                return false;
            }
            if (name == "content-length") {
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                if (!ok || n < 0 || (length >= 0 && n != length)) {
                    refuse(400);
                    return false;
                }
                length = n;
            }
        }
        if (length > MaxFilingBytes) {
            m_discardLeft = std::min(length, MaxDiscardBytes);
            refuse(413);
            return false;
        }
        m_bodyLeft = std::max<qint64>(length, 0);
        m_inBody = true;
        return true;
    }

    // Answers at once on the parser's behalf and takes the connection out of
    // its hands.
    void refuse(int status)
    {
        m_refusing = true;
        QObject::disconnect(m_socket, &QIODevice::readyRead, &m_server, nullptr);
        const QByteArray body = reasonPhrase(status);
        m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + body +
                        "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body);
        m_server.logRequest(m_socket->peerAddress(), QString(),
                            status == 408 ? QStringLiteral("timed-out") : QStringLiteral("refused"), status,
                            elapsedMs());
        m_inRequest = false;
        m_timer.start(DiscardMs);
        discard();
    }

    void discard()
    {
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        m_discardLeft -= m_socket->skip(m_socket->bytesAvailable());
        if (m_discardLeft <= 0)
            m_socket->disconnectFromHost();
    }

    void onTimeout()
    {
        if (m_refusing) {
            m_socket->abort();
        } else if (m_inRequest) {
            refuse(408);
        } else {
            m_socket->disconnectFromHost();
        }
    }

    QTcpSocket *m_socket;
    UploadServer &m_server;
    QTimer m_timer;
    QElapsedTimer m_started;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    qint64 m_discardLeft = 0;
    bool m_inRequest = false;
    bool m_inBody = false;
    bool m_refusing = false;
    bool m_detached = false;
};

namespace {

// The listening socket hands each new connection to a guard before the HTTP
// server sees it.
template <class Base> class GuardedServer : public Base
{
public:
    GuardedServer(std::function<void(QTcpSocket *)> watch, QObject *parent) : Base(parent), m_watch(std::move(watch)) {}
    QTcpSocket *nextPendingConnection() override
    {
        QTcpSocket *socket = Base::nextPendingConnection();
        if (socket)
            m_watch(socket);
        return socket;
    }

private:
    std::function<void(QTcpSocket *)> m_watch;
};

} // namespace

UploadServer::UploadServer(FilingService &service, LogSink log, ServerLimits limits, QObject *parent)
    : QAbstractHttpServer(parent), m_service(service), m_log(std::move(log)), m_limits(limits)
{
}

UploadServer::~UploadServer()
{
    // Guards die with their sockets, after this object's own members.
    for (ConnectionGuard *guard : std::as_const(m_guards))
        guard->detach();
}

quint16 UploadServer::listenOn(const QHostAddress &address, quint16 port, const QSslConfiguration *tls, QString &error)
{
    auto watch = [this](QTcpSocket *socket) { this->watch(socket); };
    QTcpServer *server = nullptr;
    if (tls) {
        auto *ssl = new GuardedServer<QSslServer>(watch, this);
        ssl->setSslConfiguration(*tls);
        ssl->setHandshakeTimeout(m_limits.readTimeoutMs);
        server = ssl;
    } else {
        server = new GuardedServer<QTcpServer>(watch, this);
    }
    if (!server->listen(address, port)) {
        error = server->errorString();
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

void UploadServer::watch(QTcpSocket *socket)
{
    m_guards.insert(socket, new ConnectionGuard(socket, *this));
}

void UploadServer::forget(ConnectionGuard *guard)
{
    m_guards.remove(guard->socket());
    if (m_draining)
        QTimer::singleShot(0, this, &UploadServer::checkDrained);
}

void UploadServer::shutDown()
{
    if (m_draining)
        return;
    m_draining = true;
    for (QTcpServer *server : servers())
        server->close();
    for (ConnectionGuard *guard : std::as_const(m_guards))
        guard->closeIfIdle();
    QTimer::singleShot(0, this, &UploadServer::checkDrained);
}

void UploadServer::checkDrained()
{
    for (ConnectionGuard *guard : std::as_const(m_guards))
        if (guard->busy())
            return;
    if (!m_draining)
        return;
    m_draining = false; // once
    emit drained();
}

void UploadServer::logRequest(const QHostAddress &client, const QString &charter, const QString &outcome, int status,
                              qint64 ms)
{
    if (!m_log)
        return;
    m_log(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + client.toString() +
          QLatin1Char(' ') + (charter.isEmpty() ? QStringLiteral("-") : charter) + QLatin1Char(' ') + outcome +
          QLatin1Char(' ') + QString::number(status) + QLatin1Char(' ') + QString::number(ms) + QStringLiteral("ms"));
}

bool UploadServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QElapsedTimer timer;
    timer.start();
    ConnectionGuard *guard = m_guards.value(socket);

    QByteArray contentType;
    for (const auto &[name, value] : request.headers())
        if (name.compare("content-type", Qt::CaseInsensitive) == 0)
            contentType = value;
    const FilingRequest filing{methodName(request.method()), request.url().path(), contentType, request.body(),
                               request.remoteAddress().toString()};
    const FilingReply reply = m_service.handle(filing);

    QHttpServerResponder responder = makeResponder(request, socket);
    responder.write(reply.body.toUtf8(), {{"Content-Type", "text/plain; charset=utf-8"}},
                    QHttpServerResponder::StatusCode(reply.status));
    logRequest(request.remoteAddress(), reply.charter, reply.outcome, reply.status,
               guard ? guard->elapsedMs() : timer.elapsed());
    if (guard)
        guard->afterResponse();
    return true;
}

void UploadServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace qvx
