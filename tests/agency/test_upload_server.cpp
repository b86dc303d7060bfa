#include "agency/fake_filing_store.h"
#include "agency/upload_server.h"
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
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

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

private:
    QUrl url(const QString &path = DefaultFilingPath, const char *scheme = "http") const;
    Answer file(const QByteArray &body) { return send(url(), "POST", "text/xml", body); }
    void startServer(const QSslConfiguration *tls = nullptr);

    std::unique_ptr<FakeFilingStore> m_store;
    std::unique_ptr<FixedClock> m_clock;
    std::unique_ptr<FilingService> m_service;
    std::unique_ptr<UploadServer> m_server;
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

void TestUploadServer::startServer(const QSslConfiguration *tls)
{
    ServerLimits limits;
    limits.readTimeoutMs = ReadTimeoutMs;
    m_server = std::make_unique<UploadServer>(
        *m_service, [this](const QString &line) { m_log << line; }, limits);
    QString error;
    m_port = m_server->listenOn(QHostAddress::LocalHost, 0, tls, error);
    QVERIFY2(m_port != 0, qPrintable(error));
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

    QCOMPARE(m_log.size(), 1);
    const QStringList fields = m_log.first().split(QLatin1Char(' '));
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
    QCOMPARE(m_log.size(), 1);
    QVERIFY(m_log.first().contains(QLatin1Char(' ') + charter + QLatin1Char(' ')));
    QVERIFY(!m_log.first().contains(pin));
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
                                    << QStringLiteral("Payload Too Large");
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
    QCOMPARE(m_log.size(), 1);
    QVERIFY(m_log.first().contains(QLatin1Char(' ') + QString::number(status) + QLatin1Char(' ')));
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
                                           << QByteArray("HTTP/1.1 413 Payload Too Large");
    QTest::newRow("endless head") << head + "X-Filler: " + QByteArray(40 * 1024, 'x')
                                  << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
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
// meanwhile.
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
    QVERIFY2(got.startsWith("HTTP/1.1 408 Request Timeout"), got.constData());
    QCOMPARE(stalled.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(timer.elapsed() < 3000);
    QVERIFY(m_log.last().contains(QStringLiteral(" timed-out 408 ")));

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
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(cert);
    tls.setPrivateKey(QSslKey(test::readAll(QStringLiteral(QVX_TEST_DATA "/submission/loopback.key")), QSsl::Rsa));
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

QTEST_GUILESS_MAIN(TestUploadServer)
#include "test_upload_server.moc"
