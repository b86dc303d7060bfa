#pragma once

#include "agency/filing_service.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <functional>

class QSslConfiguration;

namespace qvx {

class ConnectionGuard;

struct ServerLimits
{
    // A request must arrive whole within this time of its first byte, and an
    // idle connection is closed after it.
    int readTimeoutMs = 10000;
    int maxHeadBytes = 16 * 1024;
};

// The agency's upload server: QHttpServer's request parsing, with a guard in
// front of every connection that refuses what is too large before it is read
// whole and drops requests that stall, and one access log line per request.
class UploadServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    using LogSink = std::function<void(const QString &line)>;

    UploadServer(FilingService &service, LogSink log, ServerLimits limits = {}, QObject *parent = nullptr);
    ~UploadServer() override;

    // Listens on address:port (0 picks a free port); with tls every connection
    // is HTTPS. The port listened on, or 0 with error set.
    quint16 listenOn(const QHostAddress &address, quint16 port, const QSslConfiguration *tls, QString &error);

    // Stops accepting, lets the requests under way finish, then emits drained().
    void shutDown();
    bool isDraining() const { return m_draining; }

    const ServerLimits &limits() const { return m_limits; }
    // One access log line: no secret goes into it.
    void logRequest(const QHostAddress &client, const QString &charter, const QString &outcome, int status, qint64 ms);

signals:
    void drained();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    friend class ConnectionGuard;
    void watch(QTcpSocket *socket);
    void forget(ConnectionGuard *guard);
    void checkDrained();

    FilingService &m_service;
    LogSink m_log;
    ServerLimits m_limits;
    QHash<QTcpSocket *, ConnectionGuard *> m_guards;
    bool m_draining = false;
};

} // namespace qvx
