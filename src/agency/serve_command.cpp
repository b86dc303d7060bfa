#include "agency/serve_command.h"

#include "agency/command_options.h"
#include "agency/filing_log.h"
#include "agency/filing_workers.h"
#include "agency/key_command.h"
#include "agency/pin_checkers.h"
#include "agency/receipt_mail.h"
#include "agency/server_log.h"
#include "agency/sql_filing_store.h"
#include "agency/termination_watch.h"
#include "agency/upload_server.h"
#include "central/central_database.h"
#include "central/schema_use.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace qvx {

namespace {

const QString ServerConnection = QStringLiteral("qvx-upload-server");

struct ServeOptions
{
    QString db;
    QHostAddress host = QHostAddress::LocalHost;
    quint16 port = 8080;
    QString path = DefaultFilingPath;
    QString certFile;
    QString keyFile;
    QString receiptKey; // the secret key that signs receipts; "" for the service's when it is there
    int readTimeoutSeconds = 10;
    int workers = 0;
    int maxConnections = ServerLimits().maxConnections;
    int perAddressConnections = ServerLimits().perAddressConnections; // -1: a share of maxConnections
    int maxBodyMemoryMiB = int(ServerLimits().maxBodyMemory / (1024 * 1024));
    int keepLogDays = DefaultKeepLogDays;
    FilingStoreSettings store;
    bool mail = false; // --smtp: receipts by e-mail
    ReceiptMailSettings receiptMail;
};

// A whole number from low to high, or false with error set.
bool parseCount(const QHash<QString, QString> &v, const QString &name, int low, int high, int &value, QString &error)
{
    if (!v.contains(name))
        return true;
    bool ok = false;
    const int n = v.value(name).toInt(&ok);
    if (!ok || n < low || n > high) {
        error = QStringLiteral("--") + name + QStringLiteral(" wants a whole number from ") + QString::number(low) +
                QStringLiteral(" to ") + QString::number(high) + QLatin1Char('.');
        return false;
    }
    value = n;
    return true;
}

bool parseListen(const QString &text, ServeOptions &o, QString &error)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const int port = colon < 0 ? -1 : text.mid(colon + 1).toInt(&ok);
    QString host = colon < 0 ? QString() : text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host == QLatin1String("localhost"))
        host = QStringLiteral("127.0.0.1");
    if (!ok || port < 0 || port > 65535 || !o.host.setAddress(host)) {
        error = QStringLiteral("--listen wants HOST:PORT with a numeric address, such as 127.0.0.1:8080.");
        return false;
    }
    o.port = quint16(port);
    return true;
}

bool parseServe(const QStringList &args, ServeOptions &o, QString &error)
{
    QHash<QString, QString> v;
    QStringList positional;
    if (!takeOptions(args,
                     {QStringLiteral("db"), QStringLiteral("listen"), QStringLiteral("path"),
                      QStringLiteral("tls-cert"), QStringLiteral("tls-key"), QStringLiteral("read-timeout"),
                      QStringLiteral("workers"), QStringLiteral("max-connections"),
                      QStringLiteral("per-address-connections"), QStringLiteral("max-body-memory"),
                      QStringLiteral("db-timeout"), QStringLiteral("address-wrong-pins"),
                      QStringLiteral("keep-log-days"), QStringLiteral("receipt-key"),
                      QStringLiteral("smtp"), QStringLiteral("from"), QStringLiteral("smtp-auth"),
                      QStringLiteral("smtp-timeout"), QStringLiteral("mail-retry")},
                     v, positional, error))
        return false;
    if (!smtpSettingsFromOptions(v, o.receiptMail.smtp, o.mail, error))
        return false;
    if (o.mail && o.receiptMail.smtp.url.isEmpty()) {
        error = QStringLiteral("--from goes with --smtp URL, the mail server receipts are sent through.");
        return false;
    }
    if (v.contains(QStringLiteral("mail-retry")) && !o.mail) {
        error = QStringLiteral("--mail-retry goes with --smtp URL --from ADDRESS.");
        return false;
    }
    if (!parseCount(v, QStringLiteral("mail-retry"), 1, MaxReceiptRetrySeconds, o.receiptMail.retrySeconds, error))
        return false;
    if (!positional.isEmpty()) {
        error = QStringLiteral("Unexpected argument ") + positional.first() + QLatin1Char('.');
        return false;
    }
    o.db = v.value(QStringLiteral("db"));
    if (o.db.isEmpty()) {
        error = QStringLiteral("--db ADDRESS is required.");
        return false;
    }
    if (v.contains(QStringLiteral("listen")) && !parseListen(v.value(QStringLiteral("listen")), o, error))
        return false;
    o.path = v.value(QStringLiteral("path"), o.path);
    if (!o.path.startsWith(QLatin1Char('/'))) {
        error = QStringLiteral("--path must start with /.");
        return false;
    }
    if (v.contains(QStringLiteral("receipt-key")) && v.value(QStringLiteral("receipt-key")).isEmpty()) {
        error = QStringLiteral("--receipt-key wants a key file (the receipt.key of key init).");
        return false;
    }
    o.receiptKey = v.value(QStringLiteral("receipt-key"));
    o.certFile = v.value(QStringLiteral("tls-cert"));
    o.keyFile = v.value(QStringLiteral("tls-key"));
    if (o.certFile.isEmpty() != o.keyFile.isEmpty()) {
        error = QStringLiteral("--tls-cert and --tls-key go together.");
        return false;
    }
    if (v.contains(QStringLiteral("read-timeout"))) {
        bool ok = false;
        o.readTimeoutSeconds = v.value(QStringLiteral("read-timeout")).toInt(&ok);
        if (!ok || o.readTimeoutSeconds < 1 || o.readTimeoutSeconds > 3600) {
            error = QStringLiteral("--read-timeout wants whole seconds from 1 to 3600.");
            return false;
        }
    }
    return parseCount(v, QStringLiteral("workers"), 0, 1024, o.workers, error) &&
           parseCount(v, QStringLiteral("max-connections"), 1, 1000000, o.maxConnections, error) &&
           parseCount(v, QStringLiteral("per-address-connections"), 0, 1000000, o.perAddressConnections, error) &&
           parseCount(v, QStringLiteral("max-body-memory"), 1, 65536, o.maxBodyMemoryMiB, error) &&
           parseCount(v, QStringLiteral("db-timeout"), 1, 600, o.store.dbTimeoutSeconds, error) &&
           parseCount(v, QStringLiteral("address-wrong-pins"), 0, 1000000, o.store.addressWrongPins, error) &&
           parseCount(v, QStringLiteral("keep-log-days"), 1, 36500, o.keepLogDays, error);
}

// The PEM texts as they are; the TLS library reads them when the server starts.
bool loadTls(const ServeOptions &o, TlsCredentials &tls, QString &error)
{
    QFile certFile(o.certFile);
    if (certFile.open(QIODevice::ReadOnly))
        tls.certificate = certFile.read(1024 * 1024);
    if (!tls.certificate.contains("-----BEGIN CERTIFICATE-----")) {
        error = QStringLiteral("No certificate could be read from ") + o.certFile + QLatin1Char('.');
        return false;
    }
    QFile keyFile(o.keyFile);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("The key file ") + o.keyFile + QStringLiteral(" cannot be read.");
        return false;
    }
    tls.key = keyFile.read(1024 * 1024);
    if (!tls.key.contains("PRIVATE KEY-----")) {
        error = QStringLiteral("No private key could be read from ") + o.keyFile + QLatin1Char('.');
        return false;
    }
    return true;
}

// A worker's store, watched: whether the central database answers goes to the
// server's log, once for each change rather than with every filing, and the
// notices of the connection go there too.
class WatchedStore : public FilingStore
{
public:
    WatchedStore(std::unique_ptr<FilingStore> store, QString connection, ServerLog &log)
        : m_store(std::move(store)), m_connection(std::move(connection)), m_log(log)
    {
    }

    PinCheck checkPin(int number, const QString &client, const QDateTime &now, const PinVerifier &verify) override
    {
        return watch([&] { return m_store->checkPin(number, client, now, verify); });
    }
    QString storeReport(const Report &report, const FilingAttempt &accepted, ReportVersion &version) override
    {
        return watch([&] { return m_store->storeReport(report, accepted, version); });
    }
    void recordAttempt(const FilingAttempt &attempt) override
    {
        watch([&] {
            m_store->recordAttempt(attempt);
            return true;
        });
    }
    void queueReceiptMail(const ReportVersion &version, const QString &address) override
    {
        watch([&] {
            m_store->queueReceiptMail(version, address);
            return true;
        });
    }

private:
    template <typename Call> auto watch(const Call &call) -> decltype(call())
    {
        // Before the call for the connection there is, after it for one the
        // store may have opened in between.
        m_log.takeNotices(QSqlDatabase::database(m_connection, false));
        try {
            auto result = call();
            m_log.takeNotices(QSqlDatabase::database(m_connection, false));
            m_log.databaseAnswered();
            return result;
        } catch (const FilingStoreError &e) {
            judge(QString::fromUtf8(e.what()));
            throw;
        }
    }

    // A store that could not open its connection finds the database
    // unreachable. One whose statement failed on an open connection asks
    // again: an answer means the statement failed (a lock waited for too
    // long), none that the connection broke, which is closed so that the next
    // filing opens a new one and finds out whether the database is there.
    void judge(const QString &why)
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (!db.isValid() || !db.isOpen()) {
            m_log.databaseFailed(why);
            return;
        }
        m_log.takeNotices(db);
        bool answers = false;
        {
            QSqlQuery probe(db);
            answers = probe.exec(QStringLiteral("select 1"));
        }
        if (answers)
            m_log.databaseAnswered();
        else
            db.close();
    }

    std::unique_ptr<FilingStore> m_store;
    QString m_connection;
    ServerLog &m_log;
};

// The secret key named, or the service's when it is there. False with note
// saying why when a key that is meant cannot be used; else note says whether
// receipts are signed, and with which key.
bool loadReceiptKey(const QString &named, std::shared_ptr<const ReceiptKeys> &keys, QString &note)
{
    const QString path = named.isEmpty() ? QDir(defaultReceiptKeyFolder()).filePath(ReceiptSecretKeyName) : named;
    if (named.isEmpty() && !QFileInfo::exists(path)) {
        note = QStringLiteral("Filings get no receipt: no key at ") + path +
               QStringLiteral(" (qvx5-agency key init makes one; --receipt-key names another)");
        return true;
    }
    auto read = std::make_shared<ReceiptKeys>();
    QString why;
    if (!readSecretKey(path, *read, why)) {
        note = QStringLiteral("No receipt key: ") + why + QLatin1Char('.');
        return false;
    }
    keys = read;
    note = QStringLiteral("Receipts signed with key ") + keyIdOf(read->publicKey) + QStringLiteral(" from ") + path;
    return true;
}

} // namespace

QString serveUsage()
{
    return QStringLiteral("  qvx5-agency serve --db ADDRESS [--listen HOST:PORT] [--path PATH]\n"
                          "                    [--tls-cert FILE --tls-key FILE] [--read-timeout SECONDS]\n"
                          "                    [--workers N] [--max-connections N] [--per-address-connections N]\n"
                          "                    [--max-body-memory MIB] [--db-timeout SECONDS]\n"
                          "                    [--address-wrong-pins N] [--keep-log-days N]\n"
                          "                    [--receipt-key FILE]\n"
                          "      Runs the upload server for Courio filings until SIGTERM (default\n"
                          "      127.0.0.1:8080, path /QVXAPP/QVXPage.aspx). A request's head must be whole\n"
                          "      within the read time-out (default 10 s) of the connection's start or of\n"
                          "      the answer before, however slowly it comes, and its body within the read\n"
                          "      time-out of its first line; a silent connection is closed after it.\n"
                          "      --workers threads serve requests, each with its own database connection\n"
                          "      (default, or 0: one per core). At most --max-connections are open at once\n"
                          "      (default 1024; more wait to be taken in), and --per-address-connections\n"
                          "      from one client network, an IPv4 address or an IPv6 /64 (default a 32nd of\n"
                          "      --max-connections; more are closed at once; 0 for no limit, as behind a\n"
                          "      proxy where every client has the proxy's address). The bodies being read\n"
                          "      take at most --max-body-memory MiB (default 64), each counted at its\n"
                          "      announced length; one network may take the share its connections are of\n"
                          "      --max-connections (at least 1 MiB; no share without a limit per network).\n"
                          "      A body beyond that is answered 503 without being read. The open file limit\n"
                          "      must allow the connections, the database connections and a few more. A\n"
                          "      statement that runs, or waits for a lock, longer than --db-timeout\n"
                          "      (default 5 s) is given up and the filing answered 503.\n"
                          "      --address-wrong-pins wrong PINs from one network (an IPv4 address, an IPv6\n"
                          "      /64) within 15 minutes, for any charters, lock that network out of every\n"
                          "      charter (default 20; 0 for no limit; pin unlock --address lifts it); five\n"
                          "      for one charter lock that network out of the charter; 100 for one charter,\n"
                          "      from all networks, lock the charter until pin unlock (see pin status).\n"
                          "      Every filing attempt goes into the filing log (see log), which keeps\n"
                          "      --keep-log-days days (default 400), or the more days the database's\n"
                          "      owner set with init --keep-log-days: older attempts are removed at the\n"
                          "      start and once a day. The access log and the server's own messages (the\n"
                          "      central database failing and answering again, warnings of its drivers) go\n"
                          "      to standard output, one line each. An accepted filing's answer carries\n"
                          "      a receipt signed with --receipt-key, the receipt.key of key init\n"
                          "      (default the service's, /var/lib/qvx5-agency/receipt.key, when it is\n"
                          "      there), in the header Quorix-Receipt; without a key there is none.\n"
                          "      --smtp URL --from ADDRESS [--smtp-auth FILE] [--smtp-timeout SECONDS]\n"
                          "      [--mail-retry SECONDS] also e-mail the receipt (without a key: the charter,\n"
                          "      report date, time and answer) to the organisational address of the filed\n"
                          "      report, from a queue in the central database that a thread of the server\n"
                          "      sends outside the request (the mail server as for remind). A mail server\n"
                          "      that is down or refuses never fails a filing: the receipt is tried again\n"
                          "      after --mail-retry seconds (default 60), doubling up to an hour, 20 times\n"
                          "      in all; log --mail lists those not sent.\n");
}

int serveCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    ServeOptions o;
    QString error;
    if (!parseServe(args, o, error)) {
        err << error << Qt::endl << serveUsage();
        return 2;
    }
    TlsCredentials tls;
    if (!o.certFile.isEmpty() && !loadTls(o, tls, error)) {
        err << error << Qt::endl;
        return 2;
    }
    std::shared_ptr<const ReceiptKeys> receiptKeys;
    QString receiptNote;
    if (!loadReceiptKey(o.receiptKey, receiptKeys, receiptNote)) {
        err << receiptNote << Qt::endl;
        return 2;
    }

    QSqlDatabase db = openCentralDatabase(o.db, ServerConnection, error);
    if (!db.isValid()) {
        err << error << Qt::endl;
        return 2;
    }
    // On PostgreSQL the server's login may not change the schema, and should
    // not: init, run by the database's owner, upgrades it. An SQLite file is
    // the server's own (the packaged service's state folder), so an older one
    // is brought up to date here, as init would.
    // A newer schema keeps what this server relies on: servers of two
    // versions may share one database while they are upgraded in turn.
    bool schemaOk = checkCentralSchema(db, o.db, true, error);
    if (!schemaOk && !isPostgresAddress(o.db)) {
        QString why;
        schemaOk = createCentralSchema(db, why);
        if (!schemaOk)
            error += QStringLiteral(" (") + why + QLatin1Char(')');
    }
    // The workers open their own connections; this one only checked the way.
    db = QSqlDatabase();
    closeCentralDatabase(ServerConnection);
    if (!schemaOk) {
        err << error << Qt::endl;
        return 2;
    }

    const int workers = o.workers > 0 ? o.workers : std::max(1, QThread::idealThreadCount());
    // The PIN checks run in processes of their own, one a worker, made here
    // while this process has no other thread (see PinCheckers). Without them
    // the workers check PINs themselves, more slowly when several do at once.
    std::shared_ptr<PinCheckers> checkers = PinCheckers::start(workers, error);
    if (!checkers)
        out << "PIN checks run in the workers: no checker process could be made (" << error << ')' << Qt::endl;
    PinMatcher match;
    if (checkers)
        match = [checkers](const QString &pin, const QByteArray &hash) { return checkers->verify(pin, hash); };

    int status = 0;
    {
        SystemClock clock;
        ServerLimits limits;
        limits.readTimeoutMs = o.readTimeoutSeconds * 1000;
        limits.workers = workers;
        limits.maxConnections = o.maxConnections;
        limits.perAddressConnections = o.perAddressConnections;
        limits.maxBodyMemory = qint64(o.maxBodyMemoryMiB) * 1024 * 1024;
        // Log lines come from the worker threads, the rest from this one.
        std::mutex outMutex;
        const auto say = [&](const QString &line) {
            const std::lock_guard lock(outMutex);
            out << line << Qt::endl;
        };
        // What the drivers say (QPSQL's warnings while the database restarts,
        // each with a blank line after it) joins the access log as lines of
        // its own, rather than standard error.
        ServerLog serverLog(say);
        serverLog.takeQtMessages();
        const FilingStoreSettings settings = o.store;
        const StoreMaker makeStore = [settings, &serverLog](const QString &connection) {
            return std::make_unique<WatchedStore>(std::make_unique<SqlFilingStore>(connection, settings), connection,
                                                  serverLog);
        };
        // Pruned before the first filing, then once a day while serving.
        FilingLogPruner pruner(o.db, o.keepLogDays, say);
        pruner.start();
        // Receipts by e-mail leave the request at the queue's row; this
        // thread sends them.
        std::unique_ptr<ReceiptMailer> mailer;
        std::function<void()> mailQueued;
        if (o.mail) {
            mailer = std::make_unique<ReceiptMailer>(o.db, o.receiptMail, receiptKeys, say);
            mailer->start();
            mailQueued = [m = mailer.get()] { m->wake(); };
        }
        UploadServer server(sqlFilingHandlers(o.db, clock, o.path, makeStore, match, receiptKeys, mailQueued), say,
                            limits);
        const quint16 port = server.listenOn(o.host, o.port, o.certFile.isEmpty() ? nullptr : &tls, error);
        if (port == 0) {
            err << "Cannot listen on " << o.host.toString() << ':' << o.port << ": " << error << Qt::endl;
            status = 2;
        } else {
            const QString host =
                o.host.protocol() == QAbstractSocket::IPv6Protocol ? '[' + o.host.toString() + ']' : o.host.toString();
            say(QStringLiteral("Serving ") + (o.certFile.isEmpty() ? "http" : "https") + "://" + host + ':' +
                QString::number(port) + o.path + " on " + displayAddress(o.db) + " with " +
                QString::number(limits.workers) + " workers");
            say(receiptNote);
            if (o.mail)
                say(QStringLiteral("Receipts are e-mailed through ") + o.receiptMail.smtp.url.section('@', -1) +
                    QStringLiteral(" from ") + o.receiptMail.smtp.from);

            TerminationWatch watch;
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&watch, &TerminationWatch::terminationRequested, &server, [&] {
                say(QStringLiteral("Stopping: finishing the requests under way"));
                server.shutDown();
                // A request under way ends within the read time-out, or its
                // connection is cut when the server stops.
                deadline.start(limits.readTimeoutMs + 2000);
            });
            QObject::connect(&deadline, &QTimer::timeout, qApp, &QCoreApplication::quit);
            QObject::connect(&server, &UploadServer::drained, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
        }
    }
    if (status == 0)
        out << "Stopped" << Qt::endl;
    return status;
}

} // namespace qvx
