#include "agency/serve_command.h"

#include "agency/command_options.h"
#include "agency/sql_filing_store.h"
#include "agency/termination_watch.h"
#include "agency/upload_server.h"
#include "platform/clock.h"
#include "regional/central_database.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTextStream>
#include <QTimer>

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
    int readTimeoutSeconds = 10;
};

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
                      QStringLiteral("tls-cert"), QStringLiteral("tls-key"), QStringLiteral("read-timeout")},
                     v, positional, error))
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
    return true;
}

bool loadTls(const ServeOptions &o, QSslConfiguration &tls, QString &error)
{
    if (!QSslSocket::supportsSsl()) {
        error = QStringLiteral("This system has no TLS support for --tls-cert.");
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(o.certFile, QSsl::Pem);
    if (chain.isEmpty()) {
        error = QStringLiteral("No certificate could be read from ") + o.certFile + QLatin1Char('.');
        return false;
    }
    QFile keyFile(o.keyFile);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("The key file ") + o.keyFile + QStringLiteral(" cannot be read.");
        return false;
    }
    const QByteArray pem = keyFile.read(1024 * 1024);
    QSslKey key(pem, QSsl::Rsa);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec);
    if (key.isNull()) {
        error = QStringLiteral("No private key could be read from ") + o.keyFile + QLatin1Char('.');
        return false;
    }
    tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    return true;
}

} // namespace

QString serveUsage()
{
    return QStringLiteral("  qvx5-agency serve --db ADDRESS [--listen HOST:PORT] [--path PATH]\n"
                          "                    [--tls-cert FILE --tls-key FILE] [--read-timeout SECONDS]\n"
                          "      Runs the upload server for Courio filings (default 127.0.0.1:8080,\n"
                          "      path /QVXAPP/QVXPage.aspx, read time-out 10 s) until SIGTERM.\n");
}

int serveCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    ServeOptions o;
    QString error;
    if (!parseServe(args, o, error)) {
        err << error << Qt::endl << serveUsage();
        return 2;
    }
    QSslConfiguration tls;
    if (!o.certFile.isEmpty() && !loadTls(o, tls, error)) {
        err << error << Qt::endl;
        return 2;
    }

    QSqlDatabase db = openCentralDatabase(o.db, ServerConnection, error);
    if (!db.isValid()) {
        err << error << Qt::endl;
        return 2;
    }
    // An older database gains the PIN tables; a role that may not change the
    // schema serves with what is there.
    if (!createCentralSchema(db, error))
        err << "The schema of the central database was not brought up to date: " << error << Qt::endl;

    int status = 0;
    {
        SqlFilingStore store(ServerConnection);
        SystemClock clock;
        FilingService service(store, clock, o.path);
        ServerLimits limits;
        limits.readTimeoutMs = o.readTimeoutSeconds * 1000;
        UploadServer server(
            service, [&out](const QString &line) { out << line << Qt::endl; }, limits);
        const quint16 port = server.listenOn(o.host, o.port, o.certFile.isEmpty() ? nullptr : &tls, error);
        if (port == 0) {
            err << "Cannot listen on " << o.host.toString() << ':' << o.port << ": " << error << Qt::endl;
            status = 2;
        } else {
            const QString host =
                o.host.protocol() == QAbstractSocket::IPv6Protocol ? '[' + o.host.toString() + ']' : o.host.toString();
            out << "Serving " << (o.certFile.isEmpty() ? "http" : "https") << "://" << host << ':' << port << o.path
                << " on " << displayAddress(o.db) << Qt::endl;

            TerminationWatch watch;
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&watch, &TerminationWatch::terminationRequested, &server, [&] {
                out << "Stopping: finishing the requests under way" << Qt::endl;
                server.shutDown();
                // Requests under way end within the read time-out at the latest.
                deadline.start(limits.readTimeoutMs + 2000);
            });
            QObject::connect(&deadline, &QTimer::timeout, qApp, &QCoreApplication::quit);
            QObject::connect(&server, &UploadServer::drained, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
            out << "Stopped" << Qt::endl;
        }
    }
    db = QSqlDatabase();
    closeCentralDatabase(ServerConnection);
    return status;
}

} // namespace qvx
