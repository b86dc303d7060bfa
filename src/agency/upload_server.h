#pragma once

#include "agency/filing_service.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace qvx {

struct ServerLimits
{
    // A head must be whole within this time of the connection's start (on a
    // kept-alive connection, of the previous answer), however slowly it comes;
    // a body within this time of its request line; and a connection that
    // sends nothing for this long is closed.
    int readTimeoutMs = 10000;
    // Room for one request's head (request line and header fields).
    int maxHeadBytes = 16 * 1024;
    // Threads that answer filings, each with its handler (its own database
    // connection), and as many that read requests and write answers; 0 for
    // one per core.
    int workers = 0;
    // Connections open at once, in all and from one client network
    // (clientNetwork(): an IPv4 address, an IPv6 /64). -1 for
    // DefaultNetworkShare of maxConnections, 0 for no limit per network (as
    // behind a proxy, where every client has the proxy's address).
    int maxConnections = 1024;
    int perAddressConnections = -1;
    // Bytes of bodies held at once, in all, each body counted at its announced
    // length from its head to its answer. One network may hold the share of
    // it that its connections are of maxConnections, but never less than one
    // whole filing.
    qint64 maxBodyMemory = 64 * 1024 * 1024;

    static constexpr int DefaultNetworkShare = 32; // a 32nd of the connections
    // The connections one network may hold (0: no limit).
    int perNetworkLimit() const;
    // The body bytes one network may hold at once.
    qint64 perNetworkBodyMemory() const;
};

// A certificate chain and its private key, both PEM text.
struct TlsCredentials
{
    QByteArray certificate;
    QByteArray key;
};

// Answers one filing request. Called on a worker thread.
using RequestHandler = std::function<FilingReply(const FilingRequest &)>;
// Makes the handler of one worker thread, on that thread, at its first request;
// the handler lives as long as the thread.
using HandlerFactory = std::function<RequestHandler()>;

// The agency's upload server: libmicrohttpd's thread pool parses HTTP and
// enforces the limits; every request it hands over waits, its connection
// suspended, for the next free worker, and ends with an answer from the
// handler (or 500 when the handler throws) and one access log line.
class UploadServer : public QObject
{
    Q_OBJECT

public:
    // Called from any worker thread, one line at a time.
    using LogSink = std::function<void(const QString &line)>;

    // Every worker thread files through service, which must then be safe to
    // call from several threads at once.
    UploadServer(FilingService &service, LogSink log, ServerLimits limits = {}, QObject *parent = nullptr);
    UploadServer(HandlerFactory handlers, LogSink log, ServerLimits limits = {}, QObject *parent = nullptr);
    // Stops the daemon: requests under way are cut off.
    ~UploadServer() override;

    // Listens on address:port (0 picks a free port); with tls every connection
    // is HTTPS. The port listened on, or 0 with error set.
    quint16 listenOn(const QHostAddress &address, quint16 port, const TlsCredentials *tls, QString &error);
    // Serves only the connections handed to addConnection.
    bool startWithoutListening(QString &error);
    // Serves a connected socket, which the server then owns; client is the
    // address the log shows and the limits count it by.
    bool addConnection(int fd, const QHostAddress &client);

    // Stops accepting and closes idle connections; emits drained() once the
    // requests under way are answered.
    void shutDown();
    bool isDraining() const { return m_draining; }

    const ServerLimits &limits() const { return m_limits; }

    // The access log line of one request: every field is one word of printable
    // text, the charter only when it is a charter number.
    static QString logLine(const QDateTime &utc, const QString &client, const QString &charter, const QString &outcome,
                           int status, qint64 ms);

signals:
    void drained();

private:
    struct Exchange;
    struct Link;
    friend struct Callbacks;

    bool start(unsigned int flags, int listenFd, const TlsCredentials *tls, QString &error);
    void log(const QString &client, const QString &charter, const QString &outcome, int status, qint64 ms);
    const RequestHandler &handler();
    void checkDrained();

    // What the callbacks do; the ints are the daemon's MHD_YES and MHD_NO.
    int onRequest(MHD_Connection *connection, Exchange &x, const char *url, const char *method, const char *data,
                  size_t *size);
    void onCompleted(MHD_Connection *connection, Exchange &x, int toe);
    Link *linkStarted(MHD_Connection *connection);
    void linkClosed(Link *link);
    // receipt, when given, goes out as the ReceiptHeader.
    int answer(MHD_Connection *connection, Exchange &x, int status, const QByteArray &body, bool close,
               const QByteArray &receipt = {});
    int refuse(MHD_Connection *connection, Exchange &x, int status, const QString &outcome);
    int refuseOversize(MHD_Connection *connection, Exchange &x, const char *url, const char *method, qint64 size);
    // The access log line of a handler's reply, and a second line when the
    // attempt could not be put in the filing log.
    void logReply(const QString &client, const FilingReply &reply, qint64 ms);
    int fail(MHD_Connection *connection, Exchange &x, const char *what);
    // Gives a request whole to the workers and suspends its connection until
    // one has answered it; the answer is queued when the daemon calls again.
    int hand(MHD_Connection *connection, Exchange &x, FilingRequest request, bool close);
    // One worker: answers handed requests until stopped and none is left.
    void work();
    // Counts a body's announced length against the memory for bodies; false
    // when there is no room for it in all or in its network's share.
    bool reserveBody(Exchange &x, qint64 length);
    void releaseBody(Exchange &x);
    // Cuts the connections whose head is past its deadline, until stopped.
    void housekeep();

    HandlerFactory m_factory;
    LogSink m_log;
    std::mutex m_logMutex;
    ServerLimits m_limits;
    MHD_Daemon *m_daemon = nullptr;
    int m_listenFd = -1;
    QByteArray m_certificate;
    QByteArray m_key;

    std::mutex m_linksMutex;
    std::unordered_set<Link *> m_links;
    QHash<QString, int> m_networkLinks; // connections counted per client network
    std::atomic<bool> m_draining = false;
    std::atomic<bool> m_drainedSent = false;

    std::mutex m_bodyMutex;
    qint64 m_bodyBytes = 0;
    QHash<QString, qint64> m_networkBodyBytes;

    // Requests waiting for a worker. A connection's thread of the daemon only
    // reads and writes; a filing takes a worker, whichever is free, so a
    // connection kept alive by a busy client never leaves one thread with all
    // the work while the other waits.
    struct Job
    {
        MHD_Connection *connection = nullptr;
        Exchange *exchange = nullptr;
        FilingRequest request;
    };
    std::mutex m_jobsMutex;
    std::condition_variable m_jobsWake;
    std::deque<Job> m_jobs;
    bool m_jobsStop = false;
    std::vector<std::thread> m_workers;
    void stopWorkers();

    std::mutex m_housekeeperMutex;
    std::condition_variable m_housekeeperWake;
    bool m_housekeeperStop = false;
    std::thread m_housekeeper;
};

} // namespace qvx
