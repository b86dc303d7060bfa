// A bounded load test of the upload server on loopback, and the attacks it
// must live through.
//
//   load_upload_server --db postgresql:///qvx?host=/socket/folder [--filings N] [--clients N] [--no-receipts]
//       2,000 filings from 8 concurrent clients, against one server process
//       with its default workers, then against two single-worker processes
//       sharing the database (the clients spread over them as a load balancer
//       would). For each: median and 99th-percentile latency, filings per
//       second, each server's peak memory, the CPU time per filing spent by the
//       servers and by PostgreSQL's backends, and the filings per second as a
//       ratio to what the machine's cores allow at that CPU time per filing.
//       Every accepted filing must be stored, and be in the filing log,
//       exactly once, and carry a receipt that verifies with the agency's key
//       (every server signs with a key made for the run, as the service does;
//       --no-receipts starts them without one, to compare).
//
//   load_upload_server --db ADDRESS --smtp URL [--smtp-pid PID] [--filings N] [--clients N]
//       one server process without receipts by e-mail, then one with
//       --smtp URL (a mail server on loopback that the script starts): every
//       accepted filing's receipt is queued and sent by the server's mail
//       thread. The round with mail waits for the queue to empty before it
//       reads the CPU times, so the CPU per filing includes the sending,
//       and, given the mail server's process, that server's own CPU.
//
//   load_upload_server --db ADDRESS --attack slow|folded|bomb|loris [--seconds S]
//       slow:   400 connections that send their head a byte at a time
//       folded: a length in a folded header line that hides a second request
//               with a huge body, sent over and over
//       bomb:   a body with 60,000 attributes on one tag, sent over and over
//       loris:  two addresses each holding as many connections as the server
//               lets them, a head a byte every 3 s on each, opening again
//               what the server closes
//       while a good filing arrives every 100 ms; prints how many good filings
//       were answered, their median and slowest answer, whether each accepted
//       one was stored and logged once, and the server's memory.
//
//   load_upload_server --db ADDRESS --season [--seconds S] [--clients N]
//       a filing season in small: 16 clients file distinct reports against
//       two servers sharing the database, filing again on the other server
//       after a failure, while one server is killed every 30 s and started
//       again, the database stops and starts once at the middle (PG_HALT and
//       PG_START of scripts/start-postgres.sh), and pin set, pin unlock and an
//       import of the unchanged charter list run every 10 s in turn. Prints
//       what happened when, the filings accepted and how fast, the longest
//       time without one, and checks each stored once and in the filing log.
//
//   load_upload_server --db ADDRESS --season --failover [--baseline-db ADDRESS] [--seconds S] [--clients N]
//       the season's clients and two servers on a primary with a synchronous
//       standby (ADDRESS names both, target_session_attrs=read-write): no
//       server is killed; at the middle the primary is killed with SIGKILL
//       (PG_KILL_PRIMARY) and a second later the standby promoted
//       (PG_PROMOTE). Prints when the promoted server took its first filing,
//       the longest time without an accepted filing, and the filings per
//       second before the loss and after, against a round of the same length
//       as the part before the loss on --baseline-db, a single server with the
//       pair's settings and no replication, run first. Every filing answered
//       "Transmission Successful!" must be on the promoted server once.
//
//   load_upload_server --db ADDRESS --attack lockout
//       wrong PINs for every charter from 75 loopback addresses, until each
//       address meets its network's lock on a charter and its own limit;
//       then every charter's right PIN from 127.0.0.1, 200 filings: all must
//       be accepted, stored once and logged once. Prints the answers, the
//       good filings' latency and the server's memory.
//
// scripts/load-upload-server.sh starts a throw-away PostgreSQL and runs it.
// The program starts the servers as copies of itself (--serve ...). Every
// loop is bounded in count and time, and every address is on loopback.

#include "agency/serve_command.h"
#include "agency/sql_filing_store.h"
#include "central/central_database.h"
#include "report/report_file.h"
#include "submission/receipt.h"
#include "validation/check_digit.h"
#include "validation/clean_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QUrlQuery>

#include <algorithm>
#include <limits>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qvx;

namespace {

constexpr int Charters = 40; // each files many distinct years
const QString Pin = QStringLiteral("471147");
const QByteArray FilingPath = "/QVXAPP/QVXPage.aspx";

QTextStream out(stdout);

// The servers sign a receipt for every accepted filing with this key, as the
// service does; the clients verify each with its public key.
struct ReceiptKey
{
    QTemporaryDir dir;
    QString secretPath; // empty with --no-receipts: servers without a key, for comparison
    QByteArray publicKey;
};

ReceiptKey &receiptKey()
{
    static ReceiptKey key;
    return key;
}

bool makeReceiptKey()
{
    ReceiptKey &key = receiptKey();
    key.secretPath = key.dir.filePath(QStringLiteral("receipt.key"));
    QString why;
    if (!makeReceiptKeys(key.secretPath, key.dir.filePath(QStringLiteral("receipt.pub")), why) ||
        !readPublicKey(key.dir.filePath(QStringLiteral("receipt.pub")), key.publicKey, why)) {
        out << "receipt key: " << why << Qt::endl;
        return false;
    }
    return true;
}

// Whether an accepted filing's receipt header holds a receipt of the charter
// that verifies with the agency's key.
bool receiptHolds(const QByteArray &header, int charter)
{
    Receipt receipt;
    QString why;
    return parseReceipt(QByteArray::fromBase64(header, QByteArray::AbortOnBase64DecodingErrors), receipt, why) &&
           receipt.charter == charter && verifyReceipt(receipt, receiptKey().publicKey, why);
}

int charterNumber(int i)
{
    return 10001 + i * 7;
}

// Filing k: charter k % Charters, report year 1000 + k / Charters; every one a
// distinct report, passing every check.
QByteArray filing(int k)
{
    Report r = test::cleanReport();
    const QString charter = QString::number(charterNumber(k % Charters));
    const int year = 1000 + k / Charters;
    r.setHeader(slot::cu_number, charter);
    r.setHeader(slot::checkdigit, ComputeCheckDigit(charter));
    r.setHeader(slot::Report_Date, QStringLiteral("12/31/") + QString::number(year));
    r.setHeader(slot::am_date, QStringLiteral("03/15/") + QString::number(year));
    return reportDocument(r, Pin);
}

QByteArray postRequest(const QByteArray &body)
{
    return "POST " + FilingPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// ---------------------------------------------------------------- /proc

QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The command name may hold blanks; the fields after it do not.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>{} : text.mid(close + 2).split(' ');
}

// CPU seconds a process has used; with children, also those of its children
// that ended and were waited for.
double cpuSeconds(qint64 pid, bool children = false)
{
    const QList<QByteArray> f = statFields(pid); // f[0] is field 3, the state
    if (f.size() < 15)
        return 0;
    double ticks = f.at(11).toDouble() + f.at(12).toDouble(); // utime, stime
    if (children)
        ticks += f.at(13).toDouble() + f.at(14).toDouble(); // cutime, cstime
    return ticks / double(sysconf(_SC_CLK_TCK));
}

qint64 statusKiB(qint64 pid, const char *key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The postmasters of the throw-away servers of scripts/start-postgres.sh
// (QVX_PG_DATA names their data folders: one, or a primary and its standby,
// whose CPU counts as well); without it, the one whose socket folder sits
// beside its data folder.
QList<qint64> postmasterPids(const QString &address)
{
    QStringList folders = QString::fromLocal8Bit(qgetenv("QVX_PG_DATA")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (folders.isEmpty()) {
        const QString host = QUrlQuery(QUrl(address).query()).queryItemValue(QStringLiteral("host"));
        if (!host.isEmpty())
            folders << QDir(host).filePath(QStringLiteral("../data"));
    }
    QList<qint64> pids;
    for (const QString &folder : std::as_const(folders)) {
        QFile pidFile(QDir(folder).filePath(QStringLiteral("postmaster.pid")));
        if (pidFile.open(QIODevice::ReadOnly))
            pids << pidFile.readLine().trimmed().toLongLong();
    }
    return pids;
}

// The live child processes of parent.
QList<qint64> childPids(qint64 parent)
{
    QList<qint64> children;
    const QStringList procs = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &p : procs) {
        bool ok = false;
        const qint64 pid = p.toLongLong(&ok);
        if (!ok || pid == parent)
            continue;
        const QList<QByteArray> f = statFields(pid);
        if (f.size() > 1 && f.at(1).toLongLong() == parent)
            children << pid;
    }
    return children;
}

// CPU seconds of a process with its children, live and waited for: the
// PostgreSQL server (the postmaster and its backends), or an upload server
// with its PIN checkers.
double treeCpuSeconds(qint64 pid)
{
    if (pid <= 0)
        return 0;
    double total = cpuSeconds(pid, true);
    for (const qint64 child : childPids(pid))
        total += cpuSeconds(child);
    return total;
}

// Resident memory of a process and its live children, in KiB, now
// ("VmRSS:") or at each one's peak ("VmHWM:").
qint64 treeKiB(qint64 pid, const char *key)
{
    qint64 total = statusKiB(pid, key);
    if (total < 0)
        return total;
    for (const qint64 child : childPids(pid))
        total += std::max<qint64>(0, statusKiB(child, key));
    return total;
}

// ---------------------------------------------------------------- clients

// A blocking HTTP/1.1 client on one keep-alive connection, from an optional
// loopback source address.
class Client
{
public:
    explicit Client(quint16 port, const char *source = nullptr) : m_port(port), m_source(source) {}
    ~Client() { close(); }

    // The status of the answer (0 when none came) and its body.
    int post(const QByteArray &request, QByteArray *body = nullptr, int timeoutMs = 30000)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_fd < 0 && !open())
                return 0;
            if (!sendAll(request)) {
                close();
                continue;
            }
            const int status = readAnswer(body, timeoutMs);
            if (status > 0 || attempt > 0)
                return status;
            close(); // the server closed a kept-alive connection: once more
        }
        return 0;
    }

    bool open()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        if (m_source) {
            ::inet_pton(AF_INET, m_source, &addr.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
                close();
                return false;
            }
        }
        addr.sin_port = htons(m_port);
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close();
            return false;
        }
        m_buffer.clear();
        return true;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int fd() const { return m_fd; }
    // The receipt header's value in the last answer; empty when it had none.
    const QByteArray &receipt() const { return m_receipt; }

    bool sendAll(const QByteArray &data)
    {
        qsizetype sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(m_fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

private:
    bool fill(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char chunk[16384];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        m_buffer.append(chunk, n);
        return true;
    }

    int readAnswer(QByteArray *body, int timeoutMs)
    {
        qsizetype headEnd;
        while ((headEnd = m_buffer.indexOf("\r\n\r\n")) < 0)
            if (!fill(timeoutMs)) {
                close();
                return 0;
            }
        const QByteArray head = m_buffer.left(headEnd).toLower();
        const int status = head.mid(9, 3).toInt();
        m_receipt.clear();
        const QByteArray receiptName = "\r\n" + ReceiptHeader.toLower() + ':';
        if (const qsizetype r = head.indexOf(receiptName); r >= 0) {
            const qsizetype from = r + receiptName.size();
            const qsizetype end = head.indexOf('\r', from);
            // base64 is case-sensitive: the value from the head as it came.
            m_receipt = m_buffer.mid(from, (end < 0 ? headEnd : end) - from).trimmed();
        }
        qsizetype length = 0;
        const qsizetype at = head.indexOf("\r\ncontent-length:");
        if (at >= 0)
            length = head.mid(at + 17, head.indexOf('\r', at + 2) - at - 17).trimmed().toLongLong();
        while (m_buffer.size() < headEnd + 4 + length)
            if (!fill(timeoutMs)) {
                close();
                return status;
            }
        if (body)
            *body = m_buffer.mid(headEnd + 4, length);
        m_buffer.remove(0, headEnd + 4 + length);
        if (head.contains("\r\nconnection: close"))
            close();
        return status;
    }

    quint16 m_port;
    const char *m_source;
    int m_fd = -1;
    QByteArray m_buffer;
    QByteArray m_receipt;
};

// ---------------------------------------------------------------- servers

struct Server
{
    QProcess process;
    quint16 port = 0;
    qint64 pid() const { return process.processId(); }
};

std::vector<std::unique_ptr<Server>> startServers(const QString &address, int count, const QStringList &extra)
{
    std::vector<std::unique_ptr<Server>> procs;
    for (int s = 0; s < count; ++s) {
        auto server = std::make_unique<Server>();
        server->port = freePort();
        // The access log is not read here; it would only cost a pipe.
        server->process.setStandardOutputFile(QProcess::nullDevice());
        server->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->process.start(QCoreApplication::applicationFilePath(),
                              QStringList{QStringLiteral("--serve"), QStringLiteral("--db"), address,
                                          QStringLiteral("--listen"),
                                          QStringLiteral("127.0.0.1:%1").arg(server->port)} +
                                  (receiptKey().secretPath.isEmpty()
                                       ? QStringList()
                                       : QStringList{QStringLiteral("--receipt-key"), receiptKey().secretPath}) +
                                  extra);
        if (!server->process.waitForStarted(10000))
            return {};
        // Ready once it answers.
        bool up = false;
        for (int i = 0; i < 300 && !up; ++i) {
            Client probe(server->port);
            up = probe.open();
            if (!up)
                QThread::msleep(100);
        }
        if (!up)
            return {};
        procs.push_back(std::move(server));
    }
    return procs;
}

void stopServers(std::vector<std::unique_ptr<Server>> &procs)
{
    for (auto &server : procs) {
        server->process.terminate(); // SIGTERM: finish and stop
        if (!server->process.waitForFinished(30000))
            server->process.kill();
    }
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
    for (const char *t : {"qvx_report_version", "officials", "Branches", "QVXReport", "cu_pin_failure", "cu_pin",
                          "CU030", "qvx_filing_log", "qvx_receipt_mail"})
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
    // Vacuumed and analysed, so each round starts from the same state.
    q.exec(QStringLiteral("vacuum analyze"));
    return true;
}

int countRows(const QString &sql)
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("load")));
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

double percentile(QList<double> sorted, double p)
{
    if (sorted.isEmpty())
        return 0;
    std::sort(sorted.begin(), sorted.end());
    return sorted.at(qMin(sorted.size() - 1, qsizetype(p * sorted.size())));
}

// ---------------------------------------------------------------- load

// The loopback mail server's process (--smtp-pid), whose CPU a round with
// receipts by e-mail counts with the servers' and PostgreSQL's: on this
// machine it takes the cores the filings would otherwise have, where an
// agency's relay runs elsewhere.
qint64 mailServerPid = 0;

struct Round
{
    QString name;
    int servers = 1;
    QStringList extra;
    bool mail = false; // wait for the receipts by e-mail to go out
};

bool runRound(const QString &address, const Round &round, const QList<QByteArray> &requests, int clients,
              QStringList &summaries)
{
    if (!prepareDatabase(address))
        return false;
    auto procs = startServers(address, round.servers, round.extra);
    if (int(procs.size()) != round.servers) {
        out << "the server did not start" << Qt::endl;
        return false;
    }
    const QList<qint64> postmasters = postmasterPids(address);
    const auto postgresCpu = [&] {
        double total = 0;
        for (const qint64 pid : postmasters)
            total += treeCpuSeconds(pid);
        return total;
    };
    const int cores = QThread::idealThreadCount();

    std::atomic<int> next{0};
    std::atomic<int> accepted{0};
    std::atomic<int> refused{0};
    std::atomic<int> receipts{0}; // accepted filings whose receipt verifies
    std::mutex latencyLock;
    QList<double> latencies;

    double serverCpu0 = 0;
    for (auto &s : procs)
        serverCpu0 += treeCpuSeconds(s->pid());
    const double pgCpu0 = postgresCpu();
    const qint64 mailPid = round.mail ? mailServerPid : 0;
    const double mailCpu0 = mailPid > 0 ? treeCpuSeconds(mailPid) : 0;
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Client client(procs[size_t(c % round.servers)]->port);
            QList<double> mine;
            for (int k = next++; k < requests.size(); k = next++) {
                QByteArray body;
                const auto t0 = std::chrono::steady_clock::now();
                const int status = client.post(requests.at(k), &body, 60000);
                mine << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                if (status == 200 && body == "Transmission Successful!") {
                    ++accepted;
                    if (receiptKey().secretPath.isEmpty() ||
                        receiptHolds(client.receipt(), charterNumber(k % Charters)))
                        ++receipts;
                } else
                    ++refused;
            }
            std::lock_guard lock(latencyLock);
            latencies += mine;
        });
    }
    for (auto &t : threads)
        t.join();
    const double seconds = wall.nsecsElapsed() / 1e9;
    int mailed = -1;
    double mailSeconds = 0;
    if (round.mail) {
        // Bounded: at most two minutes for the queue to empty.
        QElapsedTimer drain;
        drain.start();
        while (countRows(QStringLiteral("select count(*) from qvx_receipt_mail where sent_at is null")) > 0 &&
               drain.elapsed() < 120000)
            QThread::msleep(50);
        mailSeconds = drain.nsecsElapsed() / 1e9;
        mailed = countRows(QStringLiteral("select count(*) from qvx_receipt_mail where sent_at is not null"));
    }
    double serverCpu = -serverCpu0;
    for (auto &s : procs)
        serverCpu += treeCpuSeconds(s->pid());
    const double pgCpu = postgresCpu() - pgCpu0;
    const double mailCpu = mailPid > 0 ? treeCpuSeconds(mailPid) - mailCpu0 : 0;

    QList<qint64> peaks;
    for (auto &s : procs)
        peaks << treeKiB(s->pid(), "VmHWM:");
    stopServers(procs);

    const int n = int(requests.size());
    const int reports = countRows(QStringLiteral("select count(*) from QVXReport where uploaded_by = 'Courio'"));
    const int officials = countRows(QStringLiteral("select count(*) from officials"));
    const int branches = countRows(QStringLiteral("select count(*) from Branches"));
    const int onRecord = countRows(QStringLiteral("select count(*) from qvx_filing_log where outcome = 'accepted'"));
    const double perFiling = (serverCpu + pgCpu + mailCpu) / n;
    const double bound = perFiling > 0 ? cores / perFiling : 0;
    const double rate = n / seconds;
    out << round.name << ": " << n << " filings, " << clients << " clients, " << accepted << " accepted, " << refused
        << " refused; stored " << reports << " reports, " << officials << " officials, " << branches << " branches; "
        << onRecord << " accepted in the filing log, "
        << (receiptKey().secretPath.isEmpty()
                ? QStringLiteral("no receipts (--no-receipts)")
                : QString::number(receipts) + QStringLiteral(" with a receipt that verifies"))
        << Qt::endl;
    out << QStringLiteral("  latency median %1 ms, p99 %2 ms; %3 filings/s; wall %4 s")
               .arg(percentile(latencies, 0.5), 0, 'f', 1)
               .arg(percentile(latencies, 0.99), 0, 'f', 1)
               .arg(rate, 0, 'f', 1)
               .arg(seconds, 0, 'f', 1)
        << Qt::endl;
    out << QStringLiteral("  CPU per filing: servers %1 ms, PostgreSQL %2 ms; bound %3 cores / %4 ms = %5 filings/s")
               .arg(serverCpu / n * 1000, 0, 'f', 2)
               .arg(!postmasters.isEmpty() ? QString::number(pgCpu / n * 1000, 'f', 2) : QStringLiteral("(not measured)"))
               .arg(cores)
               .arg(perFiling * 1000, 0, 'f', 2)
               .arg(bound, 0, 'f', 1)
        << Qt::endl;
    if (postmasters.size() > 1)
        out << "  (PostgreSQL: the primary and its synchronous standby, each with all its processes)" << Qt::endl;
    if (mailPid > 0)
        out << QStringLiteral("  of which the loopback mail server %1 ms per filing").arg(mailCpu / n * 1000, 0, 'f', 2)
            << Qt::endl;
    if (mailed >= 0)
        out << "  receipts e-mailed: " << mailed << " (the queue empty " << QString::number(mailSeconds, 'f', 1)
            << " s after the last answer)" << Qt::endl;
    for (int s = 0; s < peaks.size(); ++s)
        out << "  server " << s + 1 << " peak memory " << peaks[s] / 1024 << " MiB (with its PIN checkers)" << Qt::endl;

    const bool exact =
        accepted == n && reports == n && officials == n * 6 && branches == n * 2 && onRecord == n && receipts == n &&
        (mailed < 0 || mailed == n);
    if (!exact)
        out << "  FAILED: not every filing was accepted, stored, put on record exactly once and given a receipt"
            << Qt::endl;
    summaries << QStringLiteral("%1: %2 filings/s, median %3 ms, p99 %4 ms, ratio to bound %5")
                     .arg(round.name)
                     .arg(rate, 0, 'f', 1)
                     .arg(percentile(latencies, 0.5), 0, 'f', 1)
                     .arg(percentile(latencies, 0.99), 0, 'f', 1)
                     .arg(bound > 0 ? rate / bound : 0, 0, 'f', 2);
    return exact;
}

// ---------------------------------------------------------------- attacks

// Good filings, one every 100 ms on a new connection each (a credit union
// each), until stop; counts those answered and their slowest answer.
struct GoodTrickle
{
    std::atomic<bool> stop{false};
    int sent = 0;
    int answered = 0;
    int accepted = 0;
    QList<double> latencies;

    void run(quint16 port)
    {
        for (int k = 0; !stop && k < 100000; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            Client client(port);
            QByteArray body;
            ++sent;
            const int status = client.post(postRequest(filing(k)), &body, 30000);
            latencies << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (status > 0)
                ++answered;
            if (body == "Transmission Successful!")
                ++accepted;
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(100));
        }
    }
};

// Samples the server's resident memory until stop; the largest seen.
struct MemoryWatch
{
    std::atomic<bool> stop{false};
    qint64 peakKiB = 0;
    qint64 startKiB = 0;
    void run(qint64 pid)
    {
        startKiB = treeKiB(pid, "VmRSS:");
        while (!stop) {
            peakKiB = std::max(peakKiB, treeKiB(pid, "VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
};

QByteArray attributeBomb()
{
    QByteArray tag = "<QVX5 ";
    for (int i = 0; i < 60000; ++i)
        tag += 'a' + QByteArray::number(i) + "=\"\" ";
    return "<?xml version=\"1.0\"?>" + tag + "></QVX5>";
}

// Each attack runs for the given seconds from its own loopback addresses
// (127.0.0.2 and up), while the good filings come from 127.0.0.1.
void attack(const QString &kind, quint16 port, int seconds, std::atomic<bool> &stop, int &attempts, QString &answers)
{
    QMap<int, int> statuses;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    if (kind == QLatin1String("slow")) {
        // 400 connections, 20 from each of 20 addresses, each sending its head
        // one byte every 2 s; one the server closes is opened again.
        const QByteArray head = "POST " + FilingPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        static const char *sources[20] = {"127.0.0.2",  "127.0.0.3",  "127.0.0.4",  "127.0.0.5",  "127.0.0.6",
                                          "127.0.0.7",  "127.0.0.8",  "127.0.0.9",  "127.0.0.10", "127.0.0.11",
                                          "127.0.0.12", "127.0.0.13", "127.0.0.14", "127.0.0.15", "127.0.0.16",
                                          "127.0.0.17", "127.0.0.18", "127.0.0.19", "127.0.0.20", "127.0.0.21"};
        std::vector<std::unique_ptr<Client>> conns;
        for (int i = 0; i < 400; ++i)
            conns.push_back(std::make_unique<Client>(port, sources[i % 20]));
        std::vector<qsizetype> sentBytes(conns.size(), 0);
        while (!stop && std::chrono::steady_clock::now() < until) {
            for (size_t i = 0; i < conns.size(); ++i) {
                Client &c = *conns[i];
                if (c.fd() < 0) {
                    ++attempts;
                    if (!c.open())
                        continue;
                    sentBytes[i] = 0;
                }
                const char byte = sentBytes[i] < head.size() ? head.at(sentBytes[i]) : 'x';
                if (::send(c.fd(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
                    c.close();
                else
                    ++sentBytes[i];
                char sink[512];
                if (::recv(c.fd(), sink, sizeof sink, MSG_DONTWAIT) == 0)
                    c.close();
            }
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
    } else if (kind == QLatin1String("loris")) {
        // 600 tried from each address: more than two addresses could hold of
        // the server's 1024 connections before it counted them per network.
        const QByteArray head = "POST " + FilingPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        const char *sources[2] = {"127.0.0.2", "127.0.0.3"};
        const auto byteEvery = std::chrono::seconds(3);
        std::vector<std::unique_ptr<Client>> conns;
        std::vector<qsizetype> sentBytes;
        std::vector<std::chrono::steady_clock::time_point> lastByte;
        for (int i = 0; i < 1200; ++i) {
            conns.push_back(std::make_unique<Client>(port, sources[i % 2]));
            sentBytes.push_back(0);
            lastByte.push_back({});
        }
        int mostHeld[2] = {0, 0};
        while (!stop && std::chrono::steady_clock::now() < until) {
            // What the server closed since the last round, then what is held.
            int held[2] = {0, 0};
            for (size_t i = 0; i < conns.size(); ++i) {
                Client &c = *conns[i];
                if (c.fd() < 0)
                    continue;
                char sink[512];
                const ssize_t n = ::recv(c.fd(), sink, sizeof sink, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                    c.close();
                else
                    ++held[i % 2];
            }
            for (int a = 0; a < 2; ++a)
                mostHeld[a] = std::max(mostHeld[a], held[a]);
            const auto now = std::chrono::steady_clock::now();
            for (size_t i = 0; i < conns.size(); ++i) {
                Client &c = *conns[i];
                if (c.fd() < 0) {
                    ++attempts;
                    if (!c.open())
                        continue;
                    sentBytes[i] = 0;
                    lastByte[i] = now - byteEvery;
                }
                if (now - lastByte[i] < byteEvery)
                    continue;
                const char byte = sentBytes[i] < head.size() ? head.at(sentBytes[i]) : 'x';
                if (::send(c.fd(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
                    c.close();
                ++sentBytes[i];
                lastByte[i] = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        answers = QStringLiteral(", held at most %1 from %2 and %3 from %4 at once")
                      .arg(mostHeld[0])
                      .arg(QLatin1String(sources[0]))
                      .arg(mostHeld[1])
                      .arg(QLatin1String(sources[1]));
        return;
    } else if (kind == QLatin1String("folded")) {
        // A length the folded line pretends to give, and behind it a second
        // request announcing a body of a gigabyte, streamed as fast as the
        // server takes it.
        const QByteArray second =
            "POST " + FilingPath +
            " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: 1000000000\r\n\r\n";
        const QByteArray first = "POST " + FilingPath +
                                 " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nX: a\r\n Content-Length: " +
                                 QByteArray::number(second.size()) + "\r\n\r\n" + second;
        const QByteArray junk(64 * 1024, 'A');
        std::vector<std::thread> threads;
        std::mutex lock;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                const QByteArray source = "127.0.0." + QByteArray::number(2 + t);
                while (!stop && std::chrono::steady_clock::now() < until) {
                    Client c(port, source.constData());
                    if (!c.open())
                        continue;
                    bool open = c.sendAll(first);
                    for (int i = 0; open && i < 16 * 1024 && std::chrono::steady_clock::now() < until; ++i) {
                        open = ::send(c.fd(), junk.constData(), size_t(junk.size()), MSG_NOSIGNAL) > 0;
                    }
                    char head[64] = {};
                    pollfd p{c.fd(), POLLIN, 0};
                    const bool answered = ::poll(&p, 1, 1000) > 0 && ::recv(c.fd(), head, sizeof head - 1, 0) > 12;
                    std::lock_guard guard(lock);
                    ++attempts;
                    ++statuses[answered && qstrncmp(head, "HTTP/1.", 7) == 0 ? QByteArray(head + 9, 3).toInt() : 0];
                }
            });
        for (auto &t : threads)
            t.join();
    } else {
        const QByteArray request = postRequest(attributeBomb());
        std::vector<std::thread> threads;
        std::mutex lock;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                const QByteArray source = "127.0.0." + QByteArray::number(2 + t);
                Client c(port, source.constData());
                while (!stop && std::chrono::steady_clock::now() < until) {
                    const int status = c.post(request, nullptr, 5000);
                    std::lock_guard guard(lock);
                    ++attempts;
                    ++statuses[status];
                }
            });
        for (auto &t : threads)
            t.join();
    }
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
        answers +=
            QStringLiteral(" %1x%2").arg(it.value()).arg(it.key() ? QString::number(it.key()) : QStringLiteral("none"));
}

int runAttack(const QString &address, const QString &kind, int seconds)
{
    if (!prepareDatabase(address))
        return 1;
    auto procs = startServers(address, 1, {});
    if (procs.size() != 1) {
        out << "the server did not start" << Qt::endl;
        return 1;
    }
    const quint16 port = procs.front()->port;
    MemoryWatch memory;
    GoodTrickle good;
    std::atomic<bool> stop{false};
    int attempts = 0;
    QString answers;
    std::thread watch([&] { memory.run(procs.front()->pid()); });
    std::thread goodThread([&] { good.run(port); });
    std::thread attacker([&] { attack(kind, port, seconds, stop, attempts, answers); });
    attacker.join();
    good.stop = true;
    goodThread.join();
    memory.stop = true;
    watch.join();
    const qint64 hwm = treeKiB(procs.front()->pid(), "VmHWM:");
    stopServers(procs);

    out << "attack " << kind << " for " << seconds << " s: " << attempts << " attacking connections or requests"
        << (answers.isEmpty() || answers.startsWith(QLatin1Char(',')) ? answers
                                                                      : QStringLiteral(", answered") + answers)
        << Qt::endl;
    out << QStringLiteral("  good filings: %1 sent, %2 answered, %3 accepted; median %4 ms, slowest %5 ms")
               .arg(good.sent)
               .arg(good.answered)
               .arg(good.accepted)
               .arg(percentile(good.latencies, 0.5), 0, 'f', 1)
               .arg(percentile(good.latencies, 1.0), 0, 'f', 1)
        << Qt::endl;
    const int reports = countRows(QStringLiteral("select count(*) from QVXReport where uploaded_by = 'Courio'"));
    const int officials = countRows(QStringLiteral("select count(*) from officials"));
    const int onRecord = countRows(QStringLiteral("select count(*) from qvx_filing_log where outcome = 'accepted'"));
    const bool exact = reports == good.accepted && officials == good.accepted * 6 && onRecord == good.accepted;
    out << QStringLiteral("  stored %1 reports (%2 officials), %3 accepted in the filing log%4")
               .arg(reports)
               .arg(officials)
               .arg(onRecord)
               .arg(exact ? QStringLiteral(": each accepted filing once")
                          : QStringLiteral("; FAILED: not each accepted filing stored and logged once"))
        << Qt::endl;
    out << QStringLiteral("  server memory: %1 MiB at the start, %2 MiB at most while attacked (peak RSS %3 MiB)")
               .arg(memory.startKiB / 1024.0, 0, 'f', 1)
               .arg(memory.peakKiB / 1024.0, 0, 'f', 1)
               .arg(hwm / 1024.0, 0, 'f', 1)
        << Qt::endl;
    return good.answered == good.sent && exact ? 0 : 1;
}

// Wrong PINs for every charter from many loopback addresses (127.0.0.2 and
// up), then every charter's right PIN from 127.0.0.1: the guesses lock out
// only the networks they came from, so every good filing must be accepted,
// stored once and logged once.
int runLockoutAttack(const QString &address)
{
    if (!prepareDatabase(address))
        return 1;
    auto procs = startServers(address, 1, {});
    if (procs.size() != 1) {
        out << "the server did not start" << Qt::endl;
        return 1;
    }
    const quint16 port = procs.front()->port;
    MemoryWatch memory;
    std::thread watch([&] { memory.run(procs.front()->pid()); });

    // Each attacking address guesses six times at each of four charters (the
    // sixth meets its network's lock on the charter), then once at a fifth
    // (its own limit of 20 reached): 75 addresses, so each charter takes
    // about 37 wrong PINs from 7 or 8 networks, below its ceiling of 100.
    constexpr int Attackers = 75;
    constexpr int ChartersEach = 4;
    constexpr int GuessesEach = 6;
    std::atomic<int> next{0}, invalid{0}, locked{0}, other{0};
    QElapsedTimer attackTime;
    attackTime.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int a = next++; a < Attackers; a = next++) {
                const QByteArray source = "127.0.0." + QByteArray::number(2 + a);
                Client client(port, source.constData());
                QList<int> targets;
                for (int j = 0; j <= ChartersEach; ++j)
                    targets << (a * ChartersEach + j) % Charters;
                for (int j = 0; j <= ChartersEach; ++j) {
                    for (int g = 0; g < (j < ChartersEach ? GuessesEach : 1); ++g) {
                        Report r = test::cleanReport();
                        const QString charter = QString::number(charterNumber(targets.at(j)));
                        r.setHeader(slot::cu_number, charter);
                        r.setHeader(slot::checkdigit, ComputeCheckDigit(charter));
                        QByteArray body;
                        client.post(postRequest(reportDocument(r, QStringLiteral("%1").arg(100000 + a * 10 + g))),
                                    &body, 60000);
                        ++(body.startsWith("Invalid PIN")                    ? invalid
                           : body == "Too many wrong PINs; try again later." ? locked
                                                                             : other);
                    }
                }
            }
        });
    for (auto &t : threads)
        t.join();
    const double attackSeconds = attackTime.nsecsElapsed() / 1e9;

    // Then the credit unions: five years each, from 127.0.0.1, four at a time.
    constexpr int Good = 5 * Charters;
    std::atomic<int> nextGood{0}, accepted{0};
    std::mutex latencyLock;
    QList<double> latencies;
    QElapsedTimer goodTime;
    goodTime.start();
    threads.clear();
    for (int c = 0; c < 4; ++c)
        threads.emplace_back([&] {
            Client client(port);
            QList<double> mine;
            for (int k = nextGood++; k < Good; k = nextGood++) {
                QByteArray body;
                const auto t0 = std::chrono::steady_clock::now();
                client.post(postRequest(filing(k)), &body, 60000);
                mine << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                if (body == "Transmission Successful!")
                    ++accepted;
            }
            std::lock_guard lock(latencyLock);
            latencies += mine;
        });
    for (auto &t : threads)
        t.join();
    const double goodSeconds = goodTime.nsecsElapsed() / 1e9;
    memory.stop = true;
    watch.join();
    const qint64 hwm = treeKiB(procs.front()->pid(), "VmHWM:");
    stopServers(procs);

    const int reports = countRows(QStringLiteral("select count(*) from QVXReport where uploaded_by = 'Courio'"));
    const int officials = countRows(QStringLiteral("select count(*) from officials"));
    const int branches = countRows(QStringLiteral("select count(*) from Branches"));
    const int logged = countRows(QStringLiteral("select count(*) from qvx_filing_log where outcome = 'accepted'"));
    const int loggedWrong =
        countRows(QStringLiteral("select count(*) from qvx_filing_log where outcome = 'wrong_pin'"));
    const int loggedLocked =
        countRows(QStringLiteral("select count(*) from qvx_filing_log where outcome = 'locked_out'"));
    const int onRecord = countRows(QStringLiteral("select count(*) from cu_pin_failure"));
    out << QStringLiteral(
               "attack lockout: %1 addresses, %2 wrong PINs sent for all %3 charters in %4 s: %5 answered "
               "\"Invalid PIN\", %6 \"Too many wrong PINs\", %7 else; filing log %8 wrong_pin, %9 locked_out")
               .arg(Attackers)
               .arg(invalid + locked + other)
               .arg(Charters)
               .arg(attackSeconds, 0, 'f', 1)
               .arg(invalid.load())
               .arg(locked.load())
               .arg(other.load())
               .arg(loggedWrong)
               .arg(loggedLocked)
        << Qt::endl;
    out << QStringLiteral("  then good filings from 127.0.0.1: %1 sent, %2 accepted in %3 s (%4 filings/s); median %5 "
                          "ms, p99 %6 ms, slowest %7 ms")
               .arg(Good)
               .arg(accepted.load())
               .arg(goodSeconds, 0, 'f', 1)
               .arg(Good / goodSeconds, 0, 'f', 1)
               .arg(percentile(latencies, 0.5), 0, 'f', 1)
               .arg(percentile(latencies, 0.99), 0, 'f', 1)
               .arg(percentile(latencies, 1.0), 0, 'f', 1)
        << Qt::endl;
    out << QStringLiteral("  stored %1 reports, %2 officials, %3 branches; %4 accepted in the filing log; %5 wrong "
                          "PINs on record")
               .arg(reports)
               .arg(officials)
               .arg(branches)
               .arg(logged)
               .arg(onRecord)
        << Qt::endl;
    out << QStringLiteral("  server memory: %1 MiB at the start, %2 MiB at most (peak RSS %3 MiB)")
               .arg(memory.startKiB / 1024.0, 0, 'f', 1)
               .arg(memory.peakKiB / 1024.0, 0, 'f', 1)
               .arg(hwm / 1024.0, 0, 'f', 1)
        << Qt::endl;
    const bool exact = accepted == Good && reports == Good && officials == Good * 6 && branches == Good * 2 &&
                       logged == Good && other == 0;
    if (!exact)
        out << "  FAILED: not every good filing was accepted, stored and put on record exactly once" << Qt::endl;
    return exact ? 0 : 1;
}

// ---------------------------------------------------------------- season

// One upload server of the season's two, on a port of its own that it keeps
// when it is killed and started again.
struct SeasonServer
{
    quint16 port = 0;
    std::unique_ptr<Server> proc;
    qint64 peakKiB = 0; // the largest resident size any of its processes reached

    bool start(const QString &address)
    {
        proc = std::make_unique<Server>();
        proc->port = port;
        proc->process.setStandardOutputFile(QProcess::nullDevice());
        proc->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc->process.start(QCoreApplication::applicationFilePath(),
                            QStringList{QStringLiteral("--serve"), QStringLiteral("--db"), address,
                                        QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
        if (!proc->process.waitForStarted(10000))
            return false;
        for (int i = 0; i < 300; ++i) {
            Client probe(port);
            if (probe.open())
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    void sample()
    {
        if (proc)
            peakKiB = std::max(peakKiB, treeKiB(proc->pid(), "VmRSS:"));
    }
    // SIGKILL: whatever it was doing is cut off where it stood.
    void kill()
    {
        sample();
        if (proc) {
            peakKiB = std::max(peakKiB, treeKiB(proc->pid(), "VmHWM:"));
            proc->process.kill();
            proc->process.waitForFinished(10000);
        }
    }
};

// One administrator's command, run as the agency's tool while filings arrive.
struct AdminRun
{
    QString what;
    int status = -1;
    qint64 ms = 0;
    QString said; // the last line it wrote, for the record
};

AdminRun runAgencyTool(const QString &what, const QStringList &args, const QByteArray &input = {})
{
    AdminRun run;
    run.what = what;
    QProcess tool;
    QElapsedTimer timer;
    timer.start();
    tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../qvx5-agency"), args);
    if (tool.waitForStarted(10000)) {
        if (!input.isEmpty())
            tool.write(input);
        tool.closeWriteChannel();
        if (!tool.waitForFinished(120000))
            tool.kill();
        run.status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }
    run.ms = timer.elapsed();
    const QString text = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()).trimmed();
    run.said = text.section(QLatin1Char('\n'), -1);
    return run;
}

bool runShell(const QByteArray &command)
{
    if (command.isEmpty())
        return false;
    QProcess shell;
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QString::fromLocal8Bit(command)});
    return shell.waitForFinished(120000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

// A filing season in small: clients file distinct reports against two upload
// servers sharing the database, as behind a load balancer, each filing again
// after a failure (the Courio client's "Error returned from Upload server",
// then the credit union's second try) on the other server. Meanwhile one
// server is killed every 30 s and started again, the database is stopped and
// started once at the middle, and an administrator runs pin set, pin unlock
// and an import of the unchanged charter list in turn. Every filing must end
// accepted, stored once and in the filing log.
//
// --failover instead loses the database server: with a primary and its
// synchronous standby, no upload server is killed; at the middle the primary
// is killed with SIGKILL (every process of it) and, a second later, as a
// watchdog or an administrator would, the standby is promoted. A plain round
// (no kills, no administrator, no replication) is the baseline that the
// throughput before and after is compared with.
enum class SeasonMode { Season, Failover, Plain };

struct SeasonFigures
{
    double filingsPerSecond = 0; // over the whole round
    double before = 0, after = 0; // Failover: before the kill, after the first filing on the promoted server
};

int runSeason(const QString &address, int seconds, int clients, SeasonMode mode = SeasonMode::Season,
              SeasonFigures *figures = nullptr)
{
    const QByteArray halt = qgetenv(mode == SeasonMode::Failover ? "PG_KILL_PRIMARY" : "PG_HALT");
    const QByteArray restart = qgetenv(mode == SeasonMode::Failover ? "PG_PROMOTE" : "PG_START");
    if (mode != SeasonMode::Plain && (halt.isEmpty() || restart.isEmpty())) {
        out << (mode == SeasonMode::Failover
                    ? "--failover kills the primary and promotes its standby: run it through "
                      "scripts/load-upload-server.sh, which sets PG_KILL_PRIMARY and PG_PROMOTE"
                    : "--season stops and starts the database: run it through scripts/load-upload-server.sh, which "
                      "sets PG_HALT and PG_START")
            << Qt::endl;
        return 2;
    }
    if (!prepareDatabase(address))
        return 1;
    closeCentralDatabase(QStringLiteral("load")); // the database restarts under it
    QTemporaryDir folder;
    const QString charterList = folder.filePath(QStringLiteral("charters.csv"));
    {
        const AdminRun exported =
            runAgencyTool(QStringLiteral("export"),
                          {QStringLiteral("export"), QStringLiteral("charters"), QStringLiteral("--db"), address});
        QProcess tool; // the CSV itself, into the file the imports read
        tool.setStandardOutputFile(charterList);
        tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../qvx5-agency"),
                   {QStringLiteral("export"), QStringLiteral("charters"), QStringLiteral("--db"), address});
        if (exported.status != 0 || !tool.waitForFinished(60000) || tool.exitCode() != 0) {
            out << "the charter list could not be exported: " << exported.said << Qt::endl;
            return 1;
        }
    }

    std::array<SeasonServer, 2> servers;
    for (SeasonServer &s : servers) {
        s.port = freePort();
        if (!s.start(address)) {
            out << "the server did not start" << Qt::endl;
            return 1;
        }
    }
    const std::array<quint16, 2> ports{servers[0].port, servers[1].port};

    // The clients. A filing is tried until it is accepted; the season's end
    // stops new filings, and those under way finish.
    std::atomic<bool> stop{false};
    std::atomic<int> next{0};
    std::atomic<int> accepted{0}, unavailable{0}, unanswered{0}, otherAnswers{0}, gaveUp{0};
    std::mutex lock;
    QList<double> latencies;     // of every attempt answered
    QList<double> acceptedTimes; // seconds into the season
    QList<int> acceptedFilings;
    QElapsedTimer season;
    season.start();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Client links[2] = {Client(ports[0]), Client(ports[1])};
            QList<double> mine, times;
            QList<int> filed;
            for (int k = next++; !stop; k = next++) {
                const QByteArray request = postRequest(filing(k));
                bool done = false;
                for (int attempt = 0; !done && attempt < 200; ++attempt) {
                    Client &link = links[(c + k + attempt) % 2];
                    QByteArray body;
                    const auto t0 = std::chrono::steady_clock::now();
                    const int status = link.post(request, &body, 30000);
                    const double ms =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                    if (status == 200 && body == "Transmission Successful!") {
                        mine << ms;
                        times << season.nsecsElapsed() / 1e9;
                        filed << k;
                        ++accepted;
                        done = true;
                    } else if (status == 503) {
                        mine << ms;
                        ++unavailable;
                    } else if (status == 0) {
                        ++unanswered;
                    } else {
                        ++otherAnswers;
                        out << "  unexpected answer " << status << ": " << body.left(200) << Qt::endl;
                    }
                    if (!done)
                        std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
                if (!done)
                    ++gaveUp;
            }
            std::lock_guard guard(lock);
            latencies += mine;
            acceptedTimes += times;
            acceptedFilings += filed;
        });
    }

    // The administrator and the failures, on a schedule.
    QList<AdminRun> admin;
    QStringList events;
    const auto stamp = [&] { return QStringLiteral("%1 s").arg(season.elapsed() / 1000.0, 0, 'f', 1); };
    int killed = 0;
    int nextKill = mode == SeasonMode::Season ? 30 : std::numeric_limits<int>::max();
    int nextAdmin = mode == SeasonMode::Plain ? std::numeric_limits<int>::max() : 5;
    int adminTurn = 0;
    bool restarted = mode == SeasonMode::Plain;
    // Seconds into the season: the primary killed, the promotion asked for,
    // the promotion done (pg_ctl promote -w returned).
    double killedAt = -1, promotingAt = -1, promotedAt = -1;
    for (int second = 1; second <= seconds; ++second) {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                      std::chrono::milliseconds(qMax<qint64>(0, second * 1000 - season.elapsed())));
        for (SeasonServer &s : servers)
            s.sample();
        if (second >= nextKill) {
            SeasonServer &victim = servers[size_t(killed % 2)];
            victim.kill();
            const QString at = stamp();
            const bool up = victim.start(address);
            events << QStringLiteral("%1: server %2 killed (SIGKILL), %3")
                          .arg(at)
                          .arg(killed % 2 + 1)
                          .arg(up ? QStringLiteral("serving again at ") + stamp()
                                  : QStringLiteral("did not start again"));
            ++killed;
            nextKill += 30;
        }
        if (!restarted && second >= seconds / 2 && mode == SeasonMode::Failover) {
            restarted = true;
            const QString at = stamp();
            killedAt = season.nsecsElapsed() / 1e9;
            const bool down = runShell(halt);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const QString promoting = stamp();
            promotingAt = season.nsecsElapsed() / 1e9;
            const bool up = runShell(restart);
            promotedAt = season.nsecsElapsed() / 1e9;
            events << QStringLiteral("%1: the primary killed (%2); %3: the standby promoted, %4 at %5")
                          .arg(at, down ? QStringLiteral("SIGKILL") : QStringLiteral("kill FAILED"), promoting,
                               up ? QStringLiteral("taking writes") : QStringLiteral("promotion FAILED"), stamp());
        }
        if (!restarted && second >= seconds / 2) {
            restarted = true;
            const QString at = stamp();
            const bool down = runShell(halt);
            const QString downAt = stamp();
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const bool up = runShell(restart);
            events << QStringLiteral("%1: the database stopped (%2, down at %3), started again %4 (%5)")
                          .arg(at, down ? QStringLiteral("fast shutdown") : QStringLiteral("stop FAILED"), downAt,
                               stamp(), up ? QStringLiteral("answering") : QStringLiteral("start FAILED"));
        }
        if (second >= nextAdmin) {
            const QString charter = QString::number(charterNumber(adminTurn % Charters));
            switch (adminTurn % 3) {
            case 0:
                admin << runAgencyTool(
                    QStringLiteral("pin set ") + charter,
                    {QStringLiteral("pin"), QStringLiteral("set"), charter, QStringLiteral("--db"), address},
                    Pin.toUtf8() + '\n');
                break;
            case 1:
                admin << runAgencyTool(
                    QStringLiteral("pin unlock ") + charter,
                    {QStringLiteral("pin"), QStringLiteral("unlock"), charter, QStringLiteral("--db"), address});
                break;
            default:
                admin << runAgencyTool(QStringLiteral("import charters (unchanged)"),
                                       {QStringLiteral("import"), QStringLiteral("charters"), charterList,
                                        QStringLiteral("--db"), address});
                break;
            }
            admin.last().what = stamp() + QStringLiteral(": ") + admin.last().what;
            ++adminTurn;
            nextAdmin += 10;
        }
    }
    stop = true;
    for (auto &t : threads)
        t.join();
    const double wall = season.nsecsElapsed() / 1e9;
    for (SeasonServer &s : servers) {
        s.sample();
        if (s.proc)
            s.peakKiB = std::max(s.peakKiB, treeKiB(s.proc->pid(), "VmHWM:"));
    }
    std::vector<std::unique_ptr<Server>> last;
    for (SeasonServer &s : servers)
        last.push_back(std::move(s.proc));
    stopServers(last);

    QString error;
    QSqlDatabase db = openCentralDatabase(address, QStringLiteral("load"), error);
    if (!db.isValid()) {
        out << "database: " << error << Qt::endl;
        return 1;
    }
    const int filings = int(acceptedFilings.size());
    const int reports = countRows(QStringLiteral("select count(*) from QVXReport where uploaded_by = 'Courio'"));
    const int officials = countRows(QStringLiteral("select count(*) from officials"));
    const int branches = countRows(QStringLiteral("select count(*) from Branches"));
    const int loggedRows = countRows(QStringLiteral("select count(*) from qvx_filing_log where outcome = 'accepted'"));
    const int loggedFilings = countRows(QStringLiteral(
        "select count(*) from (select distinct cu_number, report_date from qvx_filing_log where outcome = 'accepted') "
        "f"));
    // Versions beyond a filing's first: a filing stored again after its
    // answer was lost (a killed server) is one; anything else is a fault.
    const int extraVersions = countRows(QStringLiteral(
        "select count(*) - (select count(*) from (select distinct cu_number, report_date from qvx_report_version "
        "where channel = 'Courio') v) from qvx_report_version where channel = 'Courio'"));
    // Every filing a client saw accepted is stored under its own charter and
    // date, with its whole lists.
    int missing = 0;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        QSet<QString> stored;
        if (q.exec(QStringLiteral("select cu_number, Report_Date from QVXReport where uploaded_by = 'Courio'")))
            while (q.next())
                stored.insert(q.value(0).toString().trimmed() + QLatin1Char(' ') + q.value(1).toString());
        for (int k : std::as_const(acceptedFilings))
            if (!stored.contains(QString::number(charterNumber(k % Charters)) + QStringLiteral(" 12/31/") +
                                 QString::number(1000 + k / Charters)))
                ++missing;
    }

    std::sort(acceptedTimes.begin(), acceptedTimes.end());
    double longestGap = acceptedTimes.isEmpty() ? 0 : acceptedTimes.first();
    double gapAt = 0;
    for (qsizetype i = 1; i < acceptedTimes.size(); ++i)
        if (acceptedTimes.at(i) - acceptedTimes.at(i - 1) > longestGap) {
            longestGap = acceptedTimes.at(i) - acceptedTimes.at(i - 1);
            gapAt = acceptedTimes.at(i - 1);
        }

    // The first filing accepted by the promoted server: none can be while no
    // host takes writes, from the loss until the promotion is asked for
    // (answers under way at the loss may still arrive just after it).
    double firstAfter = -1;
    if (promotingAt >= 0)
        for (const double t : std::as_const(acceptedTimes))
            if (t >= promotingAt) {
                firstAfter = t;
                break;
            }
    const auto countBetween = [&](double from, double to) {
        return std::count_if(acceptedTimes.begin(), acceptedTimes.end(),
                             [&](double t) { return t >= from && t < to; });
    };
    if (figures) {
        figures->filingsPerSecond = filings / wall;
        if (killedAt > 0)
            figures->before = countBetween(0, killedAt) / killedAt;
        if (firstAfter >= 0 && wall > firstAfter)
            figures->after = countBetween(firstAfter, wall + 1) / (wall - firstAfter);
    }

    out << (mode == SeasonMode::Plain       ? "without replication: "
            : mode == SeasonMode::Failover ? "fail-over: "
                                           : "season: ")
        << seconds << " s, " << clients << " clients over two servers" << Qt::endl;
    for (const QString &e : std::as_const(events))
        out << "  " << e << Qt::endl;
    for (const AdminRun &a : std::as_const(admin))
        out << QStringLiteral("  %1: exit %2 in %3 ms (%4)").arg(a.what).arg(a.status).arg(a.ms).arg(a.said)
            << Qt::endl;
    out << QStringLiteral("  filings: %1 accepted (%2 filings/s over %3 s), %4 given up; on the way %5 answers 503, "
                          "%6 connections cut or refused, %7 other answers")
               .arg(filings)
               .arg(filings / wall, 0, 'f', 1)
               .arg(wall, 0, 'f', 1)
               .arg(gaveUp.load())
               .arg(unavailable.load())
               .arg(unanswered.load())
               .arg(otherAnswers.load())
        << Qt::endl;
    out << QStringLiteral("  answered attempts: median %1 ms, p99 %2 ms, slowest %3 ms; longest time without an "
                          "accepted filing %4 s (from %5 s)")
               .arg(percentile(latencies, 0.5), 0, 'f', 1)
               .arg(percentile(latencies, 0.99), 0, 'f', 1)
               .arg(percentile(latencies, 1.0), 0, 'f', 1)
               .arg(longestGap, 0, 'f', 1)
               .arg(gapAt, 0, 'f', 1)
        << Qt::endl;
    out << QStringLiteral("  stored %1 reports, %2 officials, %3 branches; %4 accepted filings missing; filing log: "
                          "%5 filings accepted, in %6 rows (%7 filed again after a killed server lost the answer)")
               .arg(reports)
               .arg(officials)
               .arg(branches)
               .arg(missing)
               .arg(loggedFilings)
               .arg(loggedRows)
               .arg(loggedRows - loggedFilings)
        << Qt::endl;
    out << QStringLiteral("  answered \"Transmission Successful!\": %1; on the %2 server: %3; lost: %4; stored "
                          "more than once: %5 (filed again after a lost answer, by the filing log: %6)")
               .arg(filings)
               .arg(mode == SeasonMode::Failover ? QStringLiteral("promoted") : QStringLiteral("database"))
               .arg(filings - missing)
               .arg(missing)
               .arg(extraVersions)
               .arg(loggedRows - loggedFilings)
        << Qt::endl;
    if (mode == SeasonMode::Failover && figures) {
        out << QStringLiteral("  the primary lost at %1 s; the promotion asked at %2 s, done at %3 s; the first "
                              "filing accepted on the promoted server at %4 s: %5 s after the promotion was asked, "
                              "%6 s after the loss")
                   .arg(killedAt, 0, 'f', 2)
                   .arg(promotingAt, 0, 'f', 2)
                   .arg(promotedAt, 0, 'f', 2)
                   .arg(firstAfter, 0, 'f', 2)
                   .arg(firstAfter - promotingAt, 0, 'f', 2)
                   .arg(firstAfter - killedAt, 0, 'f', 2)
            << Qt::endl;
        out << QStringLiteral("  filings/s: %1 before the loss (synchronous replication), %2 after (the promoted "
                              "server alone)")
                   .arg(figures->before, 0, 'f', 1)
                   .arg(figures->after, 0, 'f', 1)
            << Qt::endl;
    }
    out << QStringLiteral("  server memory at most: %1 MiB and %2 MiB")
               .arg(servers[0].peakKiB / 1024.0, 0, 'f', 1)
               .arg(servers[1].peakKiB / 1024.0, 0, 'f', 1)
        << Qt::endl;
    bool adminOk = true;
    for (const AdminRun &a : std::as_const(admin))
        adminOk = adminOk && a.status == 0;
    const bool exact = gaveUp == 0 && otherAnswers == 0 && missing == 0 && reports == filings &&
                       extraVersions == loggedRows - loggedFilings &&
                       officials == filings * 6 && branches == filings * 2 && loggedFilings == filings;
    if (!exact)
        out << "  FAILED: not every filing was accepted, stored once and put on record" << Qt::endl;
    if (!adminOk)
        out << "  FAILED: an administrator's command did not succeed (see its line)" << Qt::endl;
    return exact && adminOk ? 0 : 1;
}

QString option(const QStringList &args, const QString &name, const QString &fallback = QString())
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--serve")) {
        QTextStream serverOut(stdout);
        QTextStream serverErr(stderr);
        return serveCommand(args.mid(1), serverOut, serverErr);
    }
    const QString address = option(args, QStringLiteral("--db"));
    if (!args.contains(QStringLiteral("--no-receipts")) && !makeReceiptKey())
        return 2;
    if (!isPostgresAddress(address)) {
        out << "usage: load_upload_server --db postgresql://... [--filings N] [--clients N] [--no-receipts]\n"
               "       load_upload_server --db postgresql://... --smtp URL [--smtp-pid PID] [--filings N] [--clients N]\n"
               "       load_upload_server --db postgresql://... --attack slow|folded|bomb|loris [--seconds S]\n"
               "       load_upload_server --db postgresql://... --attack lockout\n"
               "       load_upload_server --db postgresql://... --season [--seconds S] [--clients N]\n"
               "       load_upload_server --db postgresql://... --season --failover [--baseline-db ADDRESS] "
               "[--seconds S] [--clients N]"
            << Qt::endl;
        return 2;
    }
    if (args.contains(QStringLiteral("--season")) && args.contains(QStringLiteral("--failover"))) {
        // The same clients and servers without replication first, on the
        // baseline database (settings as the replicated pair's), for as long
        // as the fail-over round runs before the loss.
        const QString baseline = option(args, QStringLiteral("--baseline-db"));
        const int seconds = option(args, QStringLiteral("--seconds"), QStringLiteral("120")).toInt();
        const int clients = option(args, QStringLiteral("--clients"), QStringLiteral("16")).toInt();
        SeasonFigures plain, failover;
        int result = 0;
        if (!baseline.isEmpty()) {
            result = runSeason(baseline, seconds / 2, clients, SeasonMode::Plain, &plain);
            closeCentralDatabase(QStringLiteral("load"));
        }
        const int lost = runSeason(address, seconds, clients, SeasonMode::Failover, &failover);
        closeCentralDatabase(QStringLiteral("load"));
        if (plain.filingsPerSecond > 0)
            out << QStringLiteral("throughput against the round without replication (%1 filings/s): %2 before the "
                                  "loss (synchronous replication), %3 after it (the promoted server alone)")
                       .arg(plain.filingsPerSecond, 0, 'f', 1)
                       .arg(failover.before / plain.filingsPerSecond, 0, 'f', 2)
                       .arg(failover.after / plain.filingsPerSecond, 0, 'f', 2)
                << Qt::endl;
        return result != 0 ? result : lost;
    }
    if (args.contains(QStringLiteral("--season"))) {
        const int result = runSeason(address, option(args, QStringLiteral("--seconds"), QStringLiteral("150")).toInt(),
                                     option(args, QStringLiteral("--clients"), QStringLiteral("16")).toInt());
        closeCentralDatabase(QStringLiteral("load"));
        return result;
    }
    const QString kind = option(args, QStringLiteral("--attack"));
    if (kind == QLatin1String("lockout")) {
        const int result = runLockoutAttack(address);
        closeCentralDatabase(QStringLiteral("load"));
        return result;
    }
    if (!kind.isEmpty()) {
        const int result =
            runAttack(address, kind, option(args, QStringLiteral("--seconds"), QStringLiteral("20")).toInt());
        closeCentralDatabase(QStringLiteral("load"));
        return result;
    }

    const int filings = option(args, QStringLiteral("--filings"), QStringLiteral("2000")).toInt();
    const int clients = option(args, QStringLiteral("--clients"), QStringLiteral("8")).toInt();
    QList<QByteArray> requests;
    for (int k = 0; k < filings; ++k)
        requests << postRequest(filing(k));
    const int cores = QThread::idealThreadCount();
    const QString smtp = option(args, QStringLiteral("--smtp"));
    mailServerPid = option(args, QStringLiteral("--smtp-pid"), QStringLiteral("0")).toLongLong();
    const QList<Round> rounds =
        smtp.isEmpty()
            ? QList<Round>{{QStringLiteral("1 process, %1 workers").arg(cores), 1, {}},
                           {QStringLiteral("2 processes, 1 worker each"), 2,
                            {QStringLiteral("--workers"), QStringLiteral("1")}}}
            : QList<Round>{{QStringLiteral("1 process, %1 workers").arg(cores), 1, {}},
                           {QStringLiteral("1 process, %1 workers, --smtp").arg(cores),
                            1,
                            {QStringLiteral("--smtp"), smtp, QStringLiteral("--from"),
                             QStringLiteral("reports@vantor.example")},
                            true}};
    bool ok = true;
    QStringList summaries;
    for (const Round &round : rounds)
        ok = runRound(address, round, requests, clients, summaries) && ok;
    out << Qt::endl;
    for (const QString &line : summaries)
        out << line << Qt::endl;
    closeCentralDatabase(QStringLiteral("load"));
    return ok ? 0 : 1;
}
