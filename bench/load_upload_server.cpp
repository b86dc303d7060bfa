// A bounded load test of the upload server on loopback: 2,000 filings from 8
// concurrent clients against one server process, then against two server
// processes sharing one PostgreSQL database (the clients spread over them as a
// load balancer would). Prints the median and 99th-percentile latency, filings
// per second, each server's peak memory, and checks that every accepted filing
// was stored exactly once.
//
//   load_upload_server --db postgresql:///qvx?host=/socket/folder
//
// scripts/load-upload-server.sh starts a throw-away PostgreSQL and runs it.
// The program starts the servers as copies of itself (--serve ...).

#include "agency/serve_command.h"
#include "agency/sql_filing_store.h"
#include "regional/central_database.h"
#include "report/report_file.h"
#include "validation/check_digit.h"
#include "validation/clean_report.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTextStream>

#include <algorithm>
#include <csignal>

using namespace qvx;

namespace {

constexpr int Filings = 2000;
constexpr int Clients = 8;
constexpr int Charters = 40; // each files 50 distinct years
const QString Pin = QStringLiteral("4711");

QTextStream out(stdout);

int charterNumber(int i)
{
    return 10001 + i * 7;
}

// Filing k: charter k % Charters, report year 1956 + k / Charters; every one a
// distinct report, passing every check.
QByteArray filing(int k)
{
    Report r = test::cleanReport();
    const QString charter = QString::number(charterNumber(k % Charters));
    const int year = 1956 + k / Charters;
    r.setHeader(slot::cu_number, charter);
    r.setHeader(slot::checkdigit, ComputeCheckDigit(charter));
    r.setHeader(slot::Report_Date, QStringLiteral("12/31/") + QString::number(year));
    r.setHeader(slot::am_date, QStringLiteral("03/15/") + QString::number(year));
    return reportDocument(r, Pin);
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

struct Server
{
    QProcess process;
    quint16 port = 0;
    qint64 log = 0;
};

// The server's peak resident memory in KiB, from the kernel.
qint64 peakKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

bool prepareDatabase(const QString &address)
{
    QString error;
    closeCentralDatabase(QStringLiteral("load"));
    QSqlDatabase db = openCentralDatabase(address, QStringLiteral("load"), error);
    if (!db.isValid() || !createCentralSchema(db, error)) {
        out << "database: " << error << Qt::endl;
        return false;
    }
    QSqlQuery q(db);
    for (const char *t : {"officials", "Branches", "QVXReport", "cu_pin_failure", "cu_pin", "CU030"})
        q.exec(QStringLiteral("delete from ") + QLatin1String(t));
    for (int i = 0; i < Charters; ++i) {
        q.prepare(QStringLiteral("insert into CU030 values (?, ?, '1', 'S1', 1, 'VA', 'Active', ?)"));
        q.addBindValue(charterNumber(i));
        q.addBindValue(QStringLiteral("Load Test Credit Union %1").arg(i));
        q.addBindValue(i + 1);
        if (!q.exec() || !setCharterPin(db, charterNumber(i), Pin, error)) {
            out << "database: " << q.lastError().text() << error << Qt::endl;
            return false;
        }
    }
    return true;
}

int countRows(const QString &sql)
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("load")));
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

bool runRound(const QString &address, int servers, const QList<QByteArray> &bodies)
{
    if (!prepareDatabase(address))
        return false;
    std::vector<std::unique_ptr<Server>> procs;
    for (int s = 0; s < servers; ++s) {
        auto server = std::make_unique<Server>();
        server->port = freePort();
        server->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->process.start(QCoreApplication::applicationFilePath(),
                              {QStringLiteral("--serve"), QStringLiteral("--db"), address, QStringLiteral("--listen"),
                               QStringLiteral("127.0.0.1:%1").arg(server->port)});
        if (!server->process.waitForReadyRead(30000)) {
            out << "server did not start" << Qt::endl;
            return false;
        }
        procs.push_back(std::move(server));
    }

    // QtNetwork gives each host at most six connections per manager, so each
    // client has a manager of its own and keeps one filing under way.
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    for (int c = 0; c < Clients; ++c)
        managers.push_back(std::make_unique<QNetworkAccessManager>());
    QList<qint64> latencies;
    int accepted = 0;
    int refused = 0;
    int next = 0;
    int running = 0;
    QEventLoop loop;
    QElapsedTimer wall;
    wall.start();
    std::function<void(int)> send = [&](int client) {
        if (next >= bodies.size()) {
            if (--running == 0)
                loop.quit();
            return;
        }
        const int k = next++;
        const quint16 port = procs[client % servers]->port;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/QVXAPP/QVXPage.aspx").arg(port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml"));
        request.setTransferTimeout(60000);
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        QNetworkReply *reply = managers[client]->post(request, bodies.at(k));
        QObject::connect(reply, &QNetworkReply::finished, [&, reply, timer, client] {
            latencies << timer->nsecsElapsed() / 1000;
            if (reply->readAll() == "Transmission Successful!")
                ++accepted;
            else
                ++refused;
            reply->deleteLater();
            send(client);
        });
    };
    running = Clients;
    for (int c = 0; c < Clients; ++c)
        send(c);
    loop.exec();
    const double seconds = wall.nsecsElapsed() / 1e9;

    QList<qint64> peaks;
    for (auto &server : procs) {
        peaks << peakKiB(server->process.processId());
        server->process.terminate(); // SIGTERM: finish and stop
        server->process.waitForFinished(30000);
    }

    std::sort(latencies.begin(), latencies.end());
    const auto pct = [&](double p) {
        return latencies.isEmpty() ? 0.0 : latencies.at(qMin(latencies.size() - 1, int(p * latencies.size()))) / 1000.0;
    };
    const int reports = countRows(QStringLiteral("select count(*) from QVXReport where uploaded_by = 'Courio'"));
    const int officials = countRows(QStringLiteral("select count(*) from officials"));
    const int branches = countRows(QStringLiteral("select count(*) from Branches"));
    out << servers << (servers == 1 ? " server:  " : " servers: ") << bodies.size() << " filings, " << Clients
        << " clients, " << accepted << " accepted, " << refused << " refused; stored " << reports << " reports, "
        << officials << " officials, " << branches << " branches" << Qt::endl;
    out << QStringLiteral("  latency median %1 ms, p99 %2 ms; %3 filings/s; wall %4 s")
               .arg(pct(0.5), 0, 'f', 1)
               .arg(pct(0.99), 0, 'f', 1)
               .arg(bodies.size() / seconds, 0, 'f', 1)
               .arg(seconds, 0, 'f', 1)
        << Qt::endl;
    for (int s = 0; s < peaks.size(); ++s)
        out << "  server " << s + 1 << " peak memory " << peaks[s] / 1024 << " MiB" << Qt::endl;

    const bool exact =
        accepted == bodies.size() && reports == accepted && officials == accepted * 6 && branches == accepted * 2;
    if (!exact)
        out << "  FAILED: not every filing was accepted and stored exactly once" << Qt::endl;
    return exact;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--serve")) {
        // Its first line says it listens; the access log follows.
        QTextStream serverOut(stdout);
        QTextStream serverErr(stderr);
        return serveCommand(args.mid(1), serverOut, serverErr);
    }
    const qsizetype dbAt = args.indexOf(QStringLiteral("--db"));
    if (dbAt < 0 || dbAt + 1 >= args.size() || !isPostgresAddress(args.at(dbAt + 1))) {
        out << "usage: load_upload_server --db postgresql://..." << Qt::endl;
        return 2;
    }
    const QString address = args.at(dbAt + 1);
    QList<QByteArray> bodies;
    for (int k = 0; k < Filings; ++k)
        bodies << filing(k);
    const bool one = runRound(address, 1, bodies);
    const bool two = runRound(address, 2, bodies);
    closeCentralDatabase(QStringLiteral("load"));
    return one && two ? 0 : 1;
}
