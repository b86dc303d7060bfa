#include "agency/fake_filing_store.h"
#include "agency/upload_server.h"
#include "central/report_versions.h"
#include "platform/clock.h"
#include "report/report_file.h"
#include "support/test_support.h"
#include "validation/clean_report.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qvx;
using test::FakeFilingStore;

namespace {

const QString Pin = QStringLiteral("4711");
constexpr int ReadTimeoutMs = 400;

struct Answer
{
    int status = 0;
    QString reason;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool hasReceipt = false;
    QByteArray receipt; // the ReceiptHeader's value
};

// Sends one request with QtNetwork, as the desktop program does, and waits for
// the answer at most 10 s.
Answer send(const QUrl &url, const QByteArray &method, const QByteArray &contentType, const QByteArray &body)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setTransferTimeout(10000);
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    a.body = reply->readAll();
    a.error = reply->error();
    a.hasReceipt = reply->hasRawHeader(ReceiptHeader);
    a.receipt = reply->rawHeader(ReceiptHeader);
    delete reply;
    return a;
}

// Reads from a raw connection until it closes or timeoutMs pass. The server
// runs in this thread, so the wait runs the event loop.
QByteArray readUntilClosed(QTcpSocket &socket, int timeoutMs)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (socket.state() != QAbstractSocket::UnconnectedState && timer.elapsed() < timeoutMs) {
        QTest::qWait(20);
        got += socket.readAll();
    }
    got += socket.readAll();
    return got;
}

// Reads one answer (its head and the body its Content-Length gives) from a
// connection that stays open, at most timeoutMs.
QByteArray readAnswer(QTcpSocket &socket, int timeoutMs)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        got += socket.readAll();
        const qsizetype headEnd = got.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\r\nContent-Length: *(\\d+)"),
                                                                 QRegularExpression::CaseInsensitiveOption)
                                                  .match(QString::fromLatin1(got.left(headEnd)));
            if (got.size() >= headEnd + 4 + (m.hasMatch() ? m.captured(1).toLongLong() : 0))
                return got;
        }
        if (socket.state() != QAbstractSocket::ConnectedState)
            break;
        QTest::qWait(10);
    }
    return got + socket.readAll();
}

// Reads until the first line of an answer is in, at most timeoutMs.
QByteArray readStatusLine(QTcpSocket &socket, int timeoutMs)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (!got.contains("\r\n") && timer.elapsed() < timeoutMs && socket.state() == QAbstractSocket::ConnectedState) {
        QTest::qWait(10);
        got += socket.readAll();
    }
    got += socket.readAll();
    return got.left(got.indexOf("\r\n"));
}

// Connects from one of loopback's addresses (127.0.0.2 and up stand for
// clients elsewhere).
bool connectFrom(QTcpSocket &socket, const QString &source, quint16 port)
{
    if (!socket.bind(QHostAddress(source)))
        return false;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(5000);
}

// A filing padded with blanks to length bytes, which the reader takes.
QByteArray paddedFiling(qint64 length)
{
    const QByteArray body = reportDocument(test::cleanReport(), Pin);
    return body + QByteArray(length - body.size(), ' ');
}

QSslCertificate loopbackCertificate()
{
    const auto certs = QSslCertificate::fromPath(QStringLiteral(QVX_TEST_DATA "/submission/loopback.crt"));
    return certs.isEmpty() ? QSslCertificate() : certs.first();
}

} // namespace

class TestUploadServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void filing_acceptedAndLogged();
    void refusals_data();
    void refusals();
    void notFilings_data();
    void notFilings();
    void malformedBodies_data();
    void malformedBodies();
    void rawRequests_data();
    void rawRequests();
    void stalledRequest_droppedWithoutHoldingOthers();
    void https_filing();
    void shutDown_finishesRequestUnderWay();
    void foldedLength_cannotSmuggleARequest();
    void throwingHandler_answered500AndServingGoesOn();
    void slowRequest_doesNotHoldAnotherWorker();
    void connectionsOfOneThread_shareTheWorkers();
    void connectionLimits_data();
    void connectionLimits();
    void logLine_data();
    void logLine();
    void logLine_fromHandlerIsOneLine();
    void filingLogFails_answerStandsAndTextLogSays();
    void receipt_signedForAcceptedFilingsOnly();
    void receipt_signingFails_filingStandsWithoutIt();
    void oversizeBodies_onRecord_data();
    void oversizeBodies_onRecord();
    void slowHead_cutAtItsDeadline_data();
    void slowHead_cutAtItsDeadline();
    void slowHeads_twoAddressesCannotHoldTheServer();
    void connectionsPerNetwork_data();
    void connectionsPerNetwork();
    void announcedBodies_data();
    void announcedBodies();

private:
    QUrl url(const QString &path = DefaultFilingPath, const char *scheme = "http") const;
    Answer file(const QByteArray &body) { return send(url(), "POST", "text/xml", body); }
    // The limits but for the read time-out are the server's defaults unless
    // limits says otherwise.
    void startServer(const TlsCredentials *tls = nullptr, HandlerFactory handlers = {}, int workers = 0,
                     std::optional<ServerLimits> limits = std::nullopt);
    // Every limit as given, the read time-out and the workers too.
    void startServerWith(const ServerLimits &limits, bool listening = true);
    QStringList log()
    {
        const std::lock_guard lock(m_logMutex);
        return m_log;
    }

    std::unique_ptr<FakeFilingStore> m_store;
    std::unique_ptr<FixedClock> m_clock;
    std::unique_ptr<FilingService> m_service;
    std::unique_ptr<UploadServer> m_server;
    std::mutex m_logMutex;
    QStringList m_log;
    quint16 m_port = 0;
};

void TestUploadServer::init()
{
    m_store = std::make_unique<FakeFilingStore>();
    m_store->addCharter(12345, Pin);
    m_clock = std::make_unique<FixedClock>(test::checkDay());
    m_service = std::make_unique<FilingService>(*m_store, *m_clock);
    m_log.clear();
}

void TestUploadServer::cleanup()
{
    m_server.reset();
}

void TestUploadServer::startServer(const TlsCredentials *tls, HandlerFactory handlers, int workers,
                                   std::optional<ServerLimits> given)
{
    ServerLimits limits = given.value_or(ServerLimits());
    limits.readTimeoutMs = ReadTimeoutMs;
    limits.workers = workers;
    const auto sink = [this](const QString &line) {
        const std::lock_guard lock(m_logMutex);
        m_log << line;
    };
    m_server = handlers ? std::make_unique<UploadServer>(std::move(handlers), sink, limits)
                        : std::make_unique<UploadServer>(*m_service, sink, limits);
    QString error;
    m_port = m_server->listenOn(QHostAddress::LocalHost, 0, tls, error);
    QVERIFY2(m_port != 0, qPrintable(error));
}

void TestUploadServer::startServerWith(const ServerLimits &limits, bool listening)
{
    const auto sink = [this](const QString &line) {
        const std::lock_guard lock(m_logMutex);
        m_log << line;
    };
    m_server = std::make_unique<UploadServer>(*m_service, sink, limits);
    QString error;
    if (listening) {
        m_port = m_server->listenOn(QHostAddress::LocalHost, 0, nullptr, error);
        QVERIFY2(m_port != 0, qPrintable(error));
    } else {
        QVERIFY2(m_server->startWithoutListening(error), qPrintable(error));
    }
}

QUrl TestUploadServer::url(const QString &path, const char *scheme) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(QLatin1String(scheme)).arg(m_port).arg(path));
}

void TestUploadServer::filing_acceptedAndLogged()
{
    startServer();
    const Answer a = file(reportDocument(test::cleanReport(), Pin));
    QCOMPARE(a.status, 200);
    QCOMPARE(a.body, QByteArray("Transmission Successful!"));
    QCOMPARE(m_store->stored.size(), 1);
    QCOMPARE(m_store->stored.first(), test::cleanReport());

    QCOMPARE(log().size(), 1);
    const QStringList fields = log().first().split(QLatin1Char(' '));
    QCOMPARE(fields.size(), 6);
    QVERIFY(QDateTime::fromString(fields[0], Qt::ISODateWithMs).isValid());
    QCOMPARE(fields[1], QStringLiteral("127.0.0.1"));
    QCOMPARE(fields[2], QStringLiteral("12345"));
    QCOMPARE(fields[3], QStringLiteral("accepted"));
    QCOMPARE(fields[4], QStringLiteral("200"));
    QVERIFY(fields[5].endsWith(QStringLiteral("ms")));
}

// Refused filings are answered 200 with the text the desktop shows as the
// status; the PIN is neither echoed nor logged.
void TestUploadServer::refusals_data()
{
    QTest::addColumn<QString>("charter");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("checkDigit");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("wrong PIN") << "12345"
                               << "98765"
                               << "8892" << QByteArray("Invalid PIN for charter 12345.");
    QTest::newRow("unknown charter") << "123"
                                     << "98765"
                                     << "4654" << QByteArray("Charter number 123 is not known to Vantor.");
    QTest::newRow("findings") << "12345" << Pin << "8893"
                              << QByteArray("Charter Number and Check Digit Do Not Correspond! ");
}

void TestUploadServer::refusals()
{
    QFETCH(QString, charter);
    QFETCH(QString, pin);
    QFETCH(QString, checkDigit);
    QFETCH(QByteArray, expected);

    startServer();
    Report report = test::cleanReport();
    report.setHeader(slot::cu_number, charter);
    report.setHeader(slot::checkdigit, checkDigit);
    const Answer a = file(reportDocument(report, pin));
    QCOMPARE(a.status, 200);
    QCOMPARE(a.body, expected);
    QVERIFY(m_store->stored.isEmpty());
    QCOMPARE(log().size(), 1);
    QVERIFY(log().first().contains(QLatin1Char(' ') + charter + QLatin1Char(' ')));
    QVERIFY(!log().first().contains(pin));
}

void TestUploadServer::notFilings_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    const QByteArray good = reportDocument(test::cleanReport(), Pin);
    const QString path = DefaultFilingPath;
    QTest::newRow("GET") << QByteArray("GET") << path << QByteArray() << QByteArray() << 405
                         << QStringLiteral("Method Not Allowed");
    QTest::newRow("DELETE") << QByteArray("DELETE") << path << QByteArray() << QByteArray() << 405
                            << QStringLiteral("Method Not Allowed");
    QTest::newRow("other path") << QByteArray("POST") << QStringLiteral("/upload") << QByteArray("text/xml") << good
                                << 404 << QStringLiteral("Not Found");
    QTest::newRow("application/json") << QByteArray("POST") << path << QByteArray("application/json") << good << 415
                                      << QStringLiteral("Unsupported Media Type");
    QTest::newRow("1 MiB + 1 byte") << QByteArray("POST") << path << QByteArray("text/xml")
                                    << good + QByteArray(MaxFilingBytes + 1 - good.size(), ' ') << 413
                                    << QStringLiteral("Content Too Large");
    QTest::newRow("exactly 1 MiB is read")
        << QByteArray("POST") << path << QByteArray("text/xml") << good + QByteArray(MaxFilingBytes - good.size(), ' ')
        << 200 << QStringLiteral("OK");
    QTest::newRow("not a report") << QByteArray("POST") << path << QByteArray("text/xml")
                                  << QByteArray("<?xml version=\"1.0\"?><Report><x/></Report>") << 400
                                  << QStringLiteral("Bad Request");
}

void TestUploadServer::notFilings()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, reason);

    startServer();
    const Answer a = send(url(path), method, contentType, body);
    QCOMPARE(a.status, status);
    QCOMPARE(a.reason, reason);
    QCOMPARE(m_store->stored.size(), status == 200 ? 1 : 0);
    QCOMPARE(log().size(), 1);
    QVERIFY(log().first().contains(QLatin1Char(' ') + QString::number(status) + QLatin1Char(' ')));
}

// Hostile bodies are refused and the server goes on filing.
void TestUploadServer::malformedBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const QByteArray good = reportDocument(test::cleanReport(), Pin);
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE Report [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaa\">\n";
    for (char c = 'b'; c <= 'k'; ++c)
        bomb += "<!ENTITY " + QByteArray(1, c) + " \"" +
                QByteArray("&" + QByteArray(1, char(c - 1)) + ";").repeated(10) + "\">\n";
    bomb += "]>\n<Report><signature>this is a valid QVX file</signature><cu_name>&k;</cu_name></Report>\n";
    QByteArray deep = "<?xml version=\"1.0\"?>";
    deep += QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000);
    QByteArray badUtf8 = good;
    badUtf8.replace("Riverside", "River\xff\xfe side");

    QTest::newRow("not XML") << QByteArray("%PDF-1.4 \x01\x02 binary") << 400;
    QTest::newRow("entity bomb") << bomb << 400;
    QTest::newRow("nesting 100,000 deep") << deep << 400;
    QTest::newRow("invalid UTF-8") << badUtf8 << 400;
    QTest::newRow("10 MiB") << good + QByteArray(10 * 1024 * 1024, ' ') << 413;
    QTest::newRow("zero length") << QByteArray() << 400;
}

void TestUploadServer::malformedBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    startServer();
    QCOMPARE(file(body).status, status);
    QVERIFY(m_store->stored.isEmpty());
    const Answer after = file(reportDocument(test::cleanReport(), Pin));
    QCOMPARE(after.body, QByteArray("Transmission Successful!"));
}

// Requests written byte for byte: what a browser or QtNetwork would never send.
void TestUploadServer::rawRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");

    const QByteArray head = "POST " + DefaultFilingPath.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    QTest::newRow("chunked body")
        << head + "Content-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
        << QByteArray("HTTP/1.1 411 Length Required");
    QTest::newRow("two lengths") << head +
                                        "Content-Type: text/xml\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello"
                                 << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("length not a number") << head + "Content-Type: text/xml\r\nContent-Length: 5x\r\n\r\nhello"
                                         << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("huge length announced") << head + "Content-Type: text/xml\r\nContent-Length: 99999999999\r\n\r\n"
                                           << QByteArray("HTTP/1.1 413 Content Too Large");
    QTest::newRow("endless head") << head + "X-Filler: " + QByteArray(40 * 1024, 'x')
                                  << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
    QTest::newRow("head over 16 KiB in one write")
        << head + "Content-Type: text/xml\r\nX-Filler: " + QByteArray(17 * 1024, 'x') + "\r\nContent-Length: 0\r\n\r\n"
        << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
    QByteArray manyHeaders = head + "Content-Type: text/xml\r\n";
    for (int i = 0; i < 3000; ++i)
        manyHeaders += "X-" + QByteArray::number(i) + ": a\r\n";
    QTest::newRow("3000 header fields") << manyHeaders + "Content-Length: 0\r\n\r\n"
                                        << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
    QTest::newRow("junk request line") << QByteArray("\x16\x03\x01 hello there\r\n\r\n")
                                       << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("no Host") << QByteArray("POST " + DefaultFilingPath.toLatin1() +
                                           " HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: 0\r\n\r\n")
                             << QByteArray("HTTP/1.1 400 Bad Request");
}

void TestUploadServer::rawRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);

    startServer();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(socket.waitForConnected(5000));
    socket.write(request);
    const QByteArray got = readUntilClosed(socket, 5000);
    QVERIFY2(got.startsWith(statusLine), got.left(200).constData());
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(file(reportDocument(test::cleanReport(), Pin)).status, 200);
}

// A client that stops half-way through its body is dropped after the read
// time-out; a trickle of bytes does not extend it, and others are served
// meanwhile. No answer can be sent while a body is coming in, so the
// connection closes without one.
void TestUploadServer::stalledRequest_droppedWithoutHoldingOthers()
{
    startServer();
    QTcpSocket stalled;
    stalled.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(stalled.waitForConnected(5000));
    stalled.write("POST " + DefaultFilingPath.toLatin1() +
                  " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: 1000\r\n\r\n<?xml");
    QVERIFY(stalled.waitForBytesWritten(1000));

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(file(reportDocument(test::cleanReport(), Pin)).status, 200);
    QVERIFY(timer.elapsed() < ReadTimeoutMs);

    // Trickle a byte every 100 ms: the deadline counts from the first byte.
    QByteArray got;
    while (stalled.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 5000) {
        stalled.write(" ");
        QTest::qWait(100);
        got += stalled.readAll();
    }
    got += readUntilClosed(stalled, 3000);
    QCOMPARE(got, QByteArray());
    QCOMPARE(stalled.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(timer.elapsed() < 3000);
    QVERIFY(log().last().contains(QStringLiteral(" timed-out - ")));

    // An idle connection is closed after the same time.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(idle.waitForConnected(5000));
    QCOMPARE(readUntilClosed(idle, 3000), QByteArray());
    QCOMPARE(idle.state(), QAbstractSocket::UnconnectedState);
}

void TestUploadServer::https_filing()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    const QSslCertificate cert = loopbackCertificate();
    QVERIFY(!cert.isNull());
    const TlsCredentials tls{test::readAll(QStringLiteral(QVX_TEST_DATA "/submission/loopback.crt")),
                             test::readAll(QStringLiteral(QVX_TEST_DATA "/submission/loopback.key"))};
    startServer(&tls);

    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(cert);
    QSslConfiguration::setDefaultConfiguration(trusting);
    const Answer a =
        send(url(DefaultFilingPath, "https"), "POST", "text/xml", reportDocument(test::cleanReport(), Pin));
    const Answer tooBig =
        send(url(DefaultFilingPath, "https"), "POST", "text/xml", QByteArray(MaxFilingBytes + 1, ' '));
    QSslConfiguration::setDefaultConfiguration(saved);

    QCOMPARE(a.status, 200);
    QCOMPARE(a.body, QByteArray("Transmission Successful!"));
    QCOMPARE(m_store->stored.size(), 1);
    QCOMPARE(tooBig.status, 413);

    // Plain HTTP on the HTTPS port gets nothing.
    QCOMPARE(file(reportDocument(test::cleanReport(), Pin)).status, 0);
    QCOMPARE(m_store->stored.size(), 1);
}

// Shutting down stops accepting, finishes the request under way, then reports
// that it is done.
void TestUploadServer::shutDown_finishesRequestUnderWay()
{
    startServer();
    const QByteArray body = reportDocument(test::cleanReport(), Pin);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(client.waitForConnected(5000));
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(idle.waitForConnected(5000));
    client.write("POST " + DefaultFilingPath.toLatin1() +
                 " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body.left(100));
    QVERIFY(client.waitForBytesWritten(1000));
    QTest::qWait(50);

    QSignalSpy drained(m_server.get(), &UploadServer::drained);
    m_server->shutDown();
    QTest::qWait(50);
    QVERIFY(drained.isEmpty());
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(!late.waitForConnected(1000));
    QCOMPARE(readUntilClosed(idle, 1000), QByteArray());

    client.write(body.mid(100));
    const QByteArray got = readUntilClosed(client, 3000);
    QVERIFY2(got.startsWith("HTTP/1.1 200 OK"), got.constData());
    QVERIFY(got.endsWith("Transmission Successful!"));
    QVERIFY(drained.wait(3000) || drained.size() == 1);
    QCOMPARE(m_store->stored.size(), 1);
}

// A folded line once made a length count disagree with the parser's: the
// guard counted a body of 200 bytes where the parser saw none and read a second
// request with a huge length instead. Here one parser reads every length: the
// folded line is part of X's value, and the second request is refused before
// its body is read, on a connection that then closes.
void TestUploadServer::foldedLength_cannotSmuggleARequest()
{
    startServer();
    const QByteArray head =
        "POST " + DefaultFilingPath.toLatin1() + " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(socket.waitForConnected(5000));
    socket.write(head + "X: a\r\n Content-Length: 200\r\n\r\n" + head + "Content-Length: 999999999\r\n\r\n");
    const QByteArray got = readUntilClosed(socket, 5000);
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QByteArrayList statusLines;
    for (qsizetype at = got.indexOf("HTTP/1.1 "); at >= 0; at = got.indexOf("HTTP/1.1 ", at + 1))
        statusLines << got.mid(at, got.indexOf("\r\n", at) - at);
    // The first request has an empty body, which is no report.
    QCOMPARE(statusLines, QByteArrayList({"HTTP/1.1 400 Bad Request", "HTTP/1.1 413 Content Too Large"}));
    QVERIFY(m_store->stored.isEmpty());
    QCOMPARE(file(reportDocument(test::cleanReport(), Pin)).status, 200);
}

// A handler that throws costs its request a 500 and one log line; the server
// goes on answering, on the same worker.
void TestUploadServer::throwingHandler_answered500AndServingGoesOn()
{
    FilingService *service = m_service.get();
    startServer(
        nullptr,
        [service]() -> RequestHandler {
            return [service](const FilingRequest &request) -> FilingReply {
                if (request.body == "std")
                    throw std::runtime_error("broken");
                if (request.body == "other")
                    throw 42;
                return service->handle(request);
            };
        },
        1);
    const Answer first = file("std");
    QCOMPARE(first.status, 500);
    QCOMPARE(first.reason, QStringLiteral("Internal Server Error"));
    QCOMPARE(file("other").status, 500);
    QCOMPARE(file(reportDocument(test::cleanReport(), Pin)).status, 200);
    const QStringList lines = log();
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].contains(QStringLiteral(" error:broken 500 ")), qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(QStringLiteral(" 500 ")), qPrintable(lines[1]));
    QVERIFY(lines[2].contains(QStringLiteral(" accepted 200 ")));
}

// With two workers a request that takes long to handle leaves the other
// worker free.
void TestUploadServer::slowRequest_doesNotHoldAnotherWorker()
{
    FilingService *service = m_service.get();
    startServer(
        nullptr,
        [service]() -> RequestHandler {
            return [service](const FilingRequest &request) -> FilingReply {
                if (request.body == "slow") {
                    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
                    return {200, QStringLiteral("slept"), QString(), QStringLiteral("slept")};
                }
                return service->handle(request);
            };
        },
        2);
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(slow.waitForConnected(5000));
    slow.write("POST " + DefaultFilingPath.toLatin1() +
               " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: 4\r\n\r\nslow");
    QVERIFY(slow.waitForBytesWritten(1000));
    QTest::qWait(200); // the slow request is in its handler

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(file(reportDocument(test::cleanReport(), Pin)).status, 200);
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    const QByteArray got = readUntilClosed(slow, 5000);
    QVERIFY2(got.startsWith("HTTP/1.1 200 OK") && got.endsWith("slept"), got.constData());
}

// Two connections that the daemon serves on one of its threads (it spreads
// added sockets over its threads by their number) still have their filings
// answered by both workers at once: a filing waits for a free worker, not for
// its connection's thread. Each handler waits, a few seconds at most, for the
// other to be under way too.
void TestUploadServer::connectionsOfOneThread_shareTheWorkers()
{
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most = 0;
    const HandlerFactory handlers = [&]() -> RequestHandler {
        return [&](const FilingRequest &) -> FilingReply {
            std::unique_lock lock(mutex);
            most = std::max(most, ++running);
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(4), [&] { return most >= 2; });
            --running;
            return {200, QStringLiteral("done"), QString(), QStringLiteral("done")};
        };
    };
    const auto sink = [this](const QString &line) {
        const std::lock_guard lock(m_logMutex);
        m_log << line;
    };
    ServerLimits limits;
    limits.workers = 2;
    m_server = std::make_unique<UploadServer>(handlers, sink, limits);
    QString error;
    QVERIFY2(m_server->startWithoutListening(error), qPrintable(error));

    // The server's ends get numbers of one parity, so one thread takes both.
    std::vector<int> clients;
    const auto closeAll = qScopeGuard([&] {
        for (const int fd : clients)
            ::close(fd);
    });
    int parity = -1;
    for (int added = 0; added < 2;) {
        int fds[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
        clients.push_back(fds[1]);
        if (parity >= 0 && fds[0] % 2 != parity) {
            clients.push_back(fds[0]); // kept open, so that the next pair numbers differ
            continue;
        }
        parity = fds[0] % 2;
        QVERIFY(m_server->addConnection(fds[0], QHostAddress(QStringLiteral("192.0.2.%1").arg(added + 1))));
        ++added;
    }
    std::vector<int> served;
    for (const int fd : {clients.front(), clients.back()}) {
        const QByteArray request = "POST " + DefaultFilingPath.toLatin1() +
                                   " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: 4\r\n\r\nbody";
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == ssize_t(request.size()))
            served.push_back(fd);
    }
    QCOMPARE(served.size(), size_t(2));
    for (const int fd : served) {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (!got.endsWith("done") && timer.elapsed() < 15000) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got.append(buffer, n);
        }
        QVERIFY2(got.startsWith("HTTP/1.1 200") && got.endsWith("done"), got.constData());
    }
    const std::lock_guard lock(mutex);
    QCOMPARE(most, 2);
}

// Beyond the limit in all a new connection waits in the listening queue until
// a place frees; beyond the limit per address it is closed without an answer.
void TestUploadServer::connectionLimits_data()
{
    QTest::addColumn<int>("maxConnections");
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<bool>("waits");

    QTest::newRow("in all") << 2 << 0 << true;
    QTest::newRow("per address") << 100 << 2 << false;
}

void TestUploadServer::connectionLimits()
{
    QFETCH(int, maxConnections);
    QFETCH(int, perAddress);
    QFETCH(bool, waits);

    ServerLimits limits;
    limits.maxConnections = maxConnections;
    limits.perAddressConnections = perAddress;
    startServer(nullptr, {}, 1, limits);
    QTcpSocket held[2];
    for (QTcpSocket &socket : held) {
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(socket.waitForConnected(5000));
    }
    QTest::qWait(100); // both taken in by the daemon
    QTcpSocket beyond;
    beyond.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(beyond.waitForConnected(5000)); // the kernel's queue takes it in
    beyond.write("POST " + DefaultFilingPath.toLatin1() + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    if (waits) {
        // Well within the idle time-out (1 s) of the connections held.
        QTest::qWait(200);
        QCOMPARE(beyond.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(beyond.bytesAvailable(), 0);
        held[0].abort();
        QVERIFY(beyond.waitForReadyRead(3000));
        QVERIFY2(beyond.readAll().startsWith("HTTP/1.1 415 "), "no answer once a place was free");
    } else {
        QCOMPARE(readUntilClosed(beyond, 3000), QByteArray());
        QCOMPARE(beyond.state(), QAbstractSocket::UnconnectedState);
        held[0].abort();
        QTest::qWait(100);
        QCOMPARE(file(reportDocument(test::cleanReport(), Pin)).status, 200);
    }
}

// Each field of a log line is one printable word; the charter only when it is
// a charter number.
void TestUploadServer::logLine_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("charter");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "127.0.0.1"
                           << "12345"
                           << "accepted" << 200 << "127.0.0.1 12345 accepted 200 7ms";
    QTest::newRow("charter of letters") << "::1"
                                        << "12a45"
                                        << "unknown-charter" << 200 << "::1 - unknown-charter 200 7ms";
    QTest::newRow("charter of ten digits") << "::1"
                                           << "1234567890"
                                           << "unknown-charter" << 200 << "::1 - unknown-charter 200 7ms";
    QTest::newRow("charter with a line end") << "::1"
                                             << "123\n2006-01-01T00:00:00.000Z 1.2.3.4 12345 accepted"
                                             << "x" << 200 << "::1 - x 200 7ms";
    QTest::newRow("control characters and blanks") << "a b" << QString() << QStringLiteral("bad\r\nline\x1b[0m\\")
                                                   << 400 << "a\\x20b - bad\\x0d\\x0aline\\x1b[0m\\x5c 400 7ms";
    QTest::newRow("not printable beyond ASCII")
        << "x" << QString() << QStringLiteral("a\u200bb\u00e9") << 0 << "x - a\\u{200b}b\u00e9 - 7ms";
    QTest::newRow("empty fields") << QString() << QString() << QString() << 500 << "- - - 500 7ms";
}

void TestUploadServer::logLine()
{
    QFETCH(QString, client);
    QFETCH(QString, charter);
    QFETCH(QString, outcome);
    QFETCH(int, status);
    QFETCH(QString, expected);

    const QDateTime at(QDate(2006, 1, 15), QTime(10, 30, 5, 250), Qt::UTC);
    QCOMPARE(UploadServer::logLine(at, client, charter, outcome, status, 7),
             QStringLiteral("2006-01-15T10:30:05.250Z ") + expected);
}

void TestUploadServer::logLine_fromHandlerIsOneLine()
{
    startServer(nullptr, []() -> RequestHandler {
        return [](const FilingRequest &) -> FilingReply {
            return {200, QStringLiteral("ok"), QStringLiteral("1\n2"), QStringLiteral("forged\n2006 ::1 1 accepted")};
        };
    });
    QCOMPARE(file("x").status, 200);
    const QStringList lines = log();
    QCOMPARE(lines.size(), 1);
    const QStringList fields = lines.first().split(QLatin1Char(' '));
    QCOMPARE(fields.size(), 6);
    QCOMPARE(fields[2], QStringLiteral("-"));
    QCOMPARE(fields[3], QStringLiteral("forged\\x0a2006\\x20::1\\x201\\x20accepted"));
}

void TestUploadServer::filingLogFails_answerStandsAndTextLogSays()
{
    m_store->logFailing = true;
    startServer();
    const Answer a = file(reportDocument(test::cleanReport(), QStringLiteral("0000")));
    QCOMPARE(a.status, 200);
    QCOMPARE(a.body, QByteArray("Invalid PIN for charter 12345."));
    const QStringList lines = log();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).contains(QStringLiteral(" 12345 wrong-pin 200 ")), qPrintable(lines.at(0)));
    const QStringList fields = lines.at(1).split(QLatin1Char(' '));
    QCOMPARE(fields.size(), 6);
    QCOMPARE(fields.mid(1, 4),
             QStringList({QStringLiteral("127.0.0.1"), QStringLiteral("12345"),
                          QStringLiteral("filing-log-failed:filing\\x20log:\\x20disk\\x20full"), QStringLiteral("-")}));
}

namespace {

std::shared_ptr<ReceiptKeys> receiptKeys(const QTemporaryDir &dir)
{
    auto keys = std::make_shared<ReceiptKeys>();
    QString why;
    if (!makeReceiptKeys(dir.filePath(QStringLiteral("receipt.key")), dir.filePath(QStringLiteral("receipt.pub")),
                         why) ||
        !readSecretKey(dir.filePath(QStringLiteral("receipt.key")), *keys, why))
        qFatal("no receipt keys: %s", qPrintable(why));
    return keys;
}

} // namespace

// The accepted filing's answer carries a receipt of the version stored, with
// the body as it always was; no refusal carries one.
void TestUploadServer::receipt_signedForAcceptedFilingsOnly()
{
    QTemporaryDir dir;
    const std::shared_ptr<ReceiptKeys> keys = receiptKeys(dir);
    m_service->setReceiptKeys(keys);
    startServer();

    Report findings = test::cleanReport();
    findings.setHeader(slot::checkdigit, QStringLiteral("8893"));
    const QList<Answer> refused{file(reportDocument(test::cleanReport(), QStringLiteral("98765"))),
                                file(reportDocument(findings, Pin)),
                                send(url(), "POST", "text/plain", reportDocument(test::cleanReport(), Pin)),
                                send(url(), "POST", "text/xml", "not a report")};
    for (const Answer &a : refused) {
        QVERIFY(a.body != "Transmission Successful!");
        QVERIFY2(!a.hasReceipt, a.body.constData());
    }
    QVERIFY(m_store->stored.isEmpty());

    for (int filing = 1; filing <= 2; ++filing) {
        const Answer a = file(reportDocument(test::cleanReport(), Pin));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body, QByteArray("Transmission Successful!"));
        QVERIFY(a.hasReceipt);
        Receipt receipt;
        QString why;
        QVERIFY2(parseReceipt(QByteArray::fromBase64(a.receipt, QByteArray::AbortOnBase64DecodingErrors), receipt, why),
                 qPrintable(why));
        QVERIFY2(verifyReceipt(receipt, keys->publicKey, why), qPrintable(why));
        const ReportVersion &stored = m_store->versions.last();
        QCOMPARE(receipt.number, receiptNumber(stored.id));
        QCOMPARE(receipt.version, filing);
        QCOMPARE(receipt.charter, 12345);
        QCOMPARE(receipt.reportDate, stored.reportDate);
        QCOMPARE(receipt.storedAt, stored.storedAt);
        QCOMPARE(receipt.sha256, stored.sha256);
    }
}

// The report is stored and answered as accepted although no receipt could be
// signed; the access log says why.
void TestUploadServer::receipt_signingFails_filingStandsWithoutIt()
{
    auto broken = std::make_shared<ReceiptKeys>();
    broken->secretKey = QByteArray(10, 'x');
    m_service->setReceiptKeys(broken);
    startServer();
    const Answer a = file(reportDocument(test::cleanReport(), Pin));
    QCOMPARE(a.status, 200);
    QCOMPARE(a.body, QByteArray("Transmission Successful!"));
    QVERIFY(!a.hasReceipt);
    QCOMPARE(m_store->stored.size(), 1);
    const QStringList lines = log();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).contains(QStringLiteral(" 12345 accepted 200 ")), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).contains(QStringLiteral(" 12345 receipt-failed:no\\x20secret\\x20key")),
             qPrintable(lines.at(1)));
}

// A body over 1 MiB is thrown away by the server, not read: still a filing
// attempt on record, with the size it had.
void TestUploadServer::oversizeBodies_onRecord_data()
{
    QTest::addColumn<QByteArray>("rawHead"); // empty: the body below, sent by QtNetwork
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("size");

    const QByteArray tenMiB = reportDocument(test::cleanReport(), Pin) + QByteArray(10 * 1024 * 1024, ' ');
    QTest::newRow("10 MiB read and thrown away") << QByteArray() << tenMiB << qint64(tenMiB.size());
    QTest::newRow("100 GB announced") << QByteArray("POST " + DefaultFilingPath.toLatin1() +
                                                    " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n"
                                                    "Content-Length: 99999999999\r\n\r\n")
                                      << QByteArray() << qint64(99999999999);
}

void TestUploadServer::oversizeBodies_onRecord()
{
    QFETCH(QByteArray, rawHead);
    QFETCH(QByteArray, body);
    QFETCH(qint64, size);

    startServer();
    if (rawHead.isEmpty()) {
        QCOMPARE(file(body).status, 413);
    } else {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(socket.waitForConnected(5000));
        socket.write(rawHead);
        const QByteArray got = readUntilClosed(socket, 5000);
        QVERIFY2(got.startsWith("HTTP/1.1 413 Content Too Large"), got.left(200).constData());
    }
    QCOMPARE(m_store->attempts.size(), 1);
    QCOMPARE(m_store->attempts.first().outcome, QStringLiteral("bad_request"));
    QCOMPARE(m_store->attempts.first().reason, QStringLiteral("Content Too Large"));
    QCOMPARE(m_store->attempts.first().bodySize, size);
    QCOMPARE(m_store->attempts.first().client, QStringLiteral("127.0.0.1"));
    QCOMPARE(log().size(), 1);
    QVERIFY2(log().first().contains(QStringLiteral(" 413 ")), qPrintable(log().first()));
}

// A head that trickles in is cut at the read time-out, counted from the
// connection's start or, on a kept-alive connection, from the answer before;
// nothing is sent back, and the access log has one line for it.
void TestUploadServer::slowHead_cutAtItsDeadline_data()
{
    QTest::addColumn<int>("readTimeoutMs");
    QTest::addColumn<int>("answeredAfterMs"); // -1: no request before the slow head

    QTest::newRow("from the connection's start") << ReadTimeoutMs << -1;
    // Counted from the start instead, the cut would come 500 ms after the
    // answer.
    QTest::newRow("from the answer before") << 1500 << 1000;
}

void TestUploadServer::slowHead_cutAtItsDeadline()
{
    QFETCH(int, readTimeoutMs);
    QFETCH(int, answeredAfterMs);

    ServerLimits limits;
    limits.readTimeoutMs = readTimeoutMs;
    limits.workers = 1;
    startServerWith(limits);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(socket.waitForConnected(5000));
    QElapsedTimer since;
    since.start();
    if (answeredAfterMs >= 0) {
        // Silent until then: an idle connection, not a head under way.
        QTest::qWait(answeredAfterMs);
        socket.write("GET " + DefaultFilingPath.toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        const QByteArray first = readAnswer(socket, 5000);
        QVERIFY2(first.startsWith("HTTP/1.1 405 "), first.constData());
        since.restart();
    }

    // A byte every 50 ms: the whole head would take 10 s.
    const QByteArray head =
        "POST " + DefaultFilingPath.toLatin1() + " HTTP/1.1\r\nHost: x\r\nX-Slow: " + QByteArray(200, 'a') + "\r\n\r\n";
    qsizetype sent = 0;
    QByteArray got;
    qint64 cutAfter = -1;
    while (sent < head.size() && since.elapsed() < 5000) {
        socket.write(head.mid(sent++, 1));
        QTest::qWait(50);
        got += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState) {
            cutAfter = since.elapsed();
            break;
        }
    }
    QVERIFY2(cutAfter >= 0, "the head was not cut");
    QVERIFY(sent < head.size());
    QCOMPARE(got, QByteArray());
    QVERIFY2(cutAfter >= readTimeoutMs * 3 / 4, qPrintable(QString::number(cutAfter)));
    QTRY_COMPARE(log().filter(QStringLiteral(" timed-out ")).size(), 1);
    QVERIFY2(log().last().contains(QStringLiteral(" 127.0.0.1 - timed-out - ")), qPrintable(log().last()));
    QCOMPARE(log().size(), answeredAfterMs >= 0 ? 2 : 1);
}

// Two addresses open as many connections as they can and trickle a head on
// each, opening again what the server closes: each holds only its share of
// the connections (a 32nd of them by default), so a filing from a third
// address is answered at once, not when a slow head reaches its deadline.
void TestUploadServer::slowHeads_twoAddressesCannotHoldTheServer()
{
    ServerLimits limits;
    limits.maxConnections = 64;
    limits.readTimeoutMs = 2000;
    limits.workers = 1;
    startServerWith(limits);

    const QByteArray head = "POST " + DefaultFilingPath.toLatin1() +
                            " HTTP/1.1\r\nHost: x\r\nX-Slow: " + QByteArray(1000, 'a') + "\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    std::vector<qsizetype> sent;
    for (int i = 0; i < 80; ++i) {
        slow.push_back(std::make_unique<QTcpSocket>());
        sent.push_back(0);
    }
    int opened = 0;
    const auto trickle = [&] {
        for (size_t i = 0; i < slow.size(); ++i) {
            QTcpSocket &s = *slow[i];
            if (s.state() == QAbstractSocket::UnconnectedState) {
                s.abort();
                s.bind(QHostAddress(i % 2 ? QStringLiteral("127.0.0.3") : QStringLiteral("127.0.0.2")));
                s.connectToHost(QHostAddress::LocalHost, m_port);
                sent[i] = 0;
                ++opened;
            } else if (s.state() == QAbstractSocket::ConnectedState) {
                s.write(head.mid(sent[i]++ % head.size(), 1));
            }
        }
    };
    QTimer attack;
    QObject::connect(&attack, &QTimer::timeout, trickle);
    trickle();
    attack.start(200);
    QTest::qWait(500);

    // Before the slow heads' deadline, and after it, when the server has cut
    // them and the attackers have opened new ones.
    for (const int wait : {0, 2000}) {
        QTest::qWait(wait);
        QElapsedTimer timer;
        timer.start();
        const Answer a = file(reportDocument(test::cleanReport(), Pin));
        QCOMPARE(a.status, 200);
        QVERIFY2(timer.elapsed() < limits.readTimeoutMs / 2, qPrintable(QString::number(timer.elapsed())));
    }
    attack.stop();
    slow.clear();

    const QStringList lines = log();
    QCOMPARE(lines.filter(QStringLiteral(" 127.0.0.1 12345 accepted 200 ")).size(), 2);
    for (const QString &attacker : {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}) {
        QVERIFY2(!lines.filter(QLatin1Char(' ') + attacker + QStringLiteral(" - too-many-connections - ")).isEmpty(),
                 qPrintable(attacker));
        QVERIFY2(!lines.filter(QLatin1Char(' ') + attacker + QStringLiteral(" - timed-out - ")).isEmpty(),
                 qPrintable(attacker));
    }
    QVERIFY(opened > 80);
}

// Connections are counted per client network: an IPv4 address is its own, an
// IPv6 address counts with the rest of its /64. A connection beyond the
// limit is closed at once, unanswered, with a line in the access log.
void TestUploadServer::connectionsPerNetwork_data()
{
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QString>("newcomer");
    QTest::addColumn<QString>("closedAs"); // the address its log line shows; empty: served

    const QStringList v6{QStringLiteral("2001:db8::1"), QStringLiteral("2001:db8::2")};
    const QStringList v4{QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.1")};
    QTest::newRow("another address of the same /64") << v6 << "2001:db8::ffff:7"
                                                     << "2001:db8::ffff:7";
    QTest::newRow("the next /64") << v6 << "2001:db8:0:1::1" << QString();
    QTest::newRow("the same IPv4 address") << v4 << "192.0.2.1"
                                           << "192.0.2.1";
    QTest::newRow("the same, mapped into IPv6") << v4 << "::ffff:192.0.2.1"
                                                << "192.0.2.1";
    QTest::newRow("the next IPv4 address") << v4 << "192.0.2.2" << QString();
}

void TestUploadServer::connectionsPerNetwork()
{
    QFETCH(QStringList, held);
    QFETCH(QString, newcomer);
    QFETCH(QString, closedAs);

    ServerLimits limits;
    limits.perAddressConnections = 2;
    limits.workers = 1; // connections are taken in the order they come
    startServerWith(limits, false);
    std::vector<int> clients;
    const auto closeAll = qScopeGuard([&] {
        for (const int fd : clients)
            ::close(fd);
    });
    const auto add = [&](const QString &address) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return -1;
        clients.push_back(fds[1]);
        return m_server->addConnection(fds[0], QHostAddress(address)) ? fds[1] : -1;
    };
    for (const QString &address : held)
        QVERIFY(add(address) >= 0);
    QTest::qWait(100);
    const int fd = add(newcomer);
    QVERIFY(fd >= 0);

    const QByteArray request = "GET " + DefaultFilingPath.toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n";
    // Refused, the connection may be closed before the request goes.
    const ssize_t written = ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    QByteArray got;
    bool ended = written != ssize_t(request.size());
    QElapsedTimer timer;
    timer.start();
    while (!ended && !got.contains("\r\n\r\n") && timer.elapsed() < 5000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ended = n <= 0;
        if (n > 0)
            got.append(buffer, n);
    }
    if (!closedAs.isEmpty()) {
        QVERIFY(ended);
        QCOMPARE(got, QByteArray());
        QTRY_COMPARE(log().size(), 1);
        const QStringList fields = log().first().split(QLatin1Char(' '));
        QCOMPARE(fields.mid(1, 4), QStringList({closedAs, QStringLiteral("-"), QStringLiteral("too-many-connections"),
                                                QStringLiteral("-")}));
    } else {
        QVERIFY2(got.startsWith("HTTP/1.1 405 Method Not Allowed"), got.constData());
        QVERIFY(log().filter(QStringLiteral("too-many-connections")).isEmpty());
    }
}

// What a head announces is answered before its body is read: a body over
// 1 MiB that the client would send only when told to continue gets 413 at
// once, and one for which the memory for bodies, in all or in its network's
// share, has no room gets 503 and the connection closes. The room comes back
// when the body that held it is answered.
void TestUploadServer::announcedBodies_data()
{
    QTest::addColumn<qint64>("bodyMemory");
    QTest::addColumn<int>("maxConnections");
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<bool>("held"); // 600,000 bytes announced from 127.0.0.2, half sent
    QTest::addColumn<QString>("from");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("statusLine");

    const qint64 all = 64 * 1024 * 1024;
    const QByteArray goOn = "HTTP/1.1 100 Continue";
    QTest::newRow("over 1 MiB") << all << 1024 << -1 << false << "127.0.0.3" << MaxFilingBytes + 1
                                << QByteArray("HTTP/1.1 413 Content Too Large");
    QTest::newRow("1 MiB") << all << 1024 << -1 << false << "127.0.0.3" << MaxFilingBytes << goOn;
    QTest::newRow("no room in all") << MaxFilingBytes << 1024 << 0 << true << "127.0.0.3" << qint64(600000)
                                    << QByteArray("HTTP/1.1 503 Service Unavailable");
    // Two of 256 connections: a share of 0.5 MiB, raised to one whole filing.
    QTest::newRow("no room in the network's share")
        << all << 256 << 2 << true << "127.0.0.2" << qint64(600000) << QByteArray("HTTP/1.1 503 Service Unavailable");
    QTest::newRow("another network's share") << all << 256 << 2 << true << "127.0.0.3" << qint64(600000) << goOn;
}

void TestUploadServer::announcedBodies()
{
    QFETCH(qint64, bodyMemory);
    QFETCH(int, maxConnections);
    QFETCH(int, perAddress);
    QFETCH(bool, held);
    QFETCH(QString, from);
    QFETCH(qint64, length);
    QFETCH(QByteArray, statusLine);

    ServerLimits limits;
    limits.maxBodyMemory = bodyMemory;
    limits.maxConnections = maxConnections;
    limits.perAddressConnections = perAddress;
    limits.readTimeoutMs = 10000;
    limits.workers = 1;
    startServerWith(limits);
    const auto headFor = [](qint64 size) -> QByteArray {
        return "POST " + DefaultFilingPath.toLatin1() +
               " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nExpect: 100-continue\r\nContent-Length: " +
               QByteArray::number(size) + "\r\n\r\n";
    };

    QTcpSocket holder;
    const QByteArray held600k = paddedFiling(600000);
    if (held) {
        QVERIFY(connectFrom(holder, QStringLiteral("127.0.0.2"), m_port));
        holder.write(headFor(held600k.size()));
        QCOMPARE(readStatusLine(holder, 5000), QByteArray("HTTP/1.1 100 Continue"));
        holder.write(held600k.left(300000));
        QVERIFY(holder.waitForBytesWritten(5000));
    }

    // Only the head: what comes back is the server's word on the body.
    QTcpSocket socket;
    QVERIFY(connectFrom(socket, from, m_port));
    socket.write(headFor(length));
    QCOMPARE(readStatusLine(socket, 5000), statusLine);
    if (statusLine == "HTTP/1.1 100 Continue") {
        socket.write(paddedFiling(length));
        const QByteArray got = readAnswer(socket, 10000);
        QVERIFY2(got.contains("HTTP/1.1 200 OK") && got.endsWith("Transmission Successful!"),
                 got.right(300).constData());
    } else {
        readUntilClosed(socket, 5000);
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }

    if (held) {
        holder.write(held600k.mid(300000));
        const QByteArray got = readAnswer(holder, 10000);
        QVERIFY2(got.endsWith("Transmission Successful!"), got.right(300).constData());
    }
    if (statusLine.startsWith("HTTP/1.1 503")) {
        QCOMPARE(log().filter(QStringLiteral(" memory-full 503 ")).size(), 1);
        // Answered, the held body gave its room back.
        QTcpSocket again;
        QVERIFY(connectFrom(again, from, m_port));
        again.write(headFor(length));
        QCOMPARE(readStatusLine(again, 5000), QByteArray("HTTP/1.1 100 Continue"));
    }
}

QTEST_GUILESS_MAIN(TestUploadServer)
#include "test_upload_server.moc"
