/*
 * Tests the report posting functions against loopback servers: a QHttpServer-based UploadServer
 * that gives one fixed answer, raw QTcpServers that stay silent or write their own status line,
 * and a port with nothing behind it. init writes the full report to a temporary file before each
 * test. Each test then posts that file, or a file written by the test itself, through
 * PostReportFile or PostReport and checks the returned text, any receipt header, and what the
 * server received. postWith's status callback copies each status text into the server, so the
 * request handler can record which status was showing when the request arrived. Further tests
 * cover unreadable files, the offline state, URLs that are not http, and the mapping of network
 * reachability to a connected flag.
 */
#include "core/app_state.h"
#include "platform/scripted_dialogs.h"
#include "report/report_file.h"
#include "submission/connection_state.h"
#include "submission/post_report.h"
#include "submission/receipt.h"
#include "submission/submission_texts.h"
#include "support/test_support.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvx;
namespace txt = qvx::submission_text;

namespace {

// Written into every saved report and looked for again in the posted body.
const QString Pin = QStringLiteral("4711");
// The only route UploadServer serves; it is appended to every URL the tests build.
const QString UploadPath = QStringLiteral("/QVXAPP/QVXPage.aspx");

// What the upload server saw; the status text is the caller's status bar at
// the moment the request arrived.
struct Received
{
    // Counts every request that reached the route. The other fields keep only the values of the
    // last request.
    int requests = 0;
    bool isPost = false;
    // Holds every Content-Type header of the request, so comparing it with a one-item list also
    // proves that exactly one was sent.
    QList<QByteArray> contentTypes;
    QByteArray body;
    QString statusAtArrival;
};

// A real HTTP server on 127.0.0.1 answering every request with one fixed answer.
class UploadServer
{
public:
    UploadServer(QByteArray mimeType, QByteArray answer,
                 QHttpServerResponse::StatusCode code = QHttpServerResponse::StatusCode::Ok)
        : m_mimeType(std::move(mimeType)), m_answer(std::move(answer)), m_code(code)
    {
        // Every request to UploadPath updates received and gets the same fixed answer, with all
        // entries of headers added to it.
        m_server.route(UploadPath, [this](const QHttpServerRequest &request) {
            ++received.requests;
            received.isPost = request.method() == QHttpServerRequest::Method::Post;
            for (const auto &[name, value] : request.headers())
                if (name.compare("content-type", Qt::CaseInsensitive) == 0)
                    received.contentTypes << value;
            received.body = request.body();
            // Copies the text that postWith's callback last stored, as it stands when the request
            // is handled.
            received.statusAtArrival = statusText;
            QHttpServerResponse response(m_mimeType, m_answer, m_code);
            for (const auto &[name, value] : headers)
                response.addHeader(name, value);
            return response;
        });
    }

    // The result of QHttpServer::listen is taken as the port, with 0 meaning the bind failed.
    bool listen() { return (m_port = m_server.listen(QHostAddress::LocalHost)) != 0; }
    // The tests that use TLS call this before listen.
    void useTls(const QSslCertificate &cert, const QSslKey &key) { m_server.sslSetup(cert, key); }
    QString url(const char *scheme = "http") const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(QLatin1String(scheme)).arg(m_port).arg(UploadPath);
    }

    Received received;
    QString statusText;
    // Left empty unless a test adds entries; receiptHeader fills it from its data rows.
    QList<std::pair<QByteArray, QByteArray>> headers; // added to every answer

private:
    QHttpServer m_server;
    QByteArray m_mimeType;
    QByteArray m_answer;
    QHttpServerResponse::StatusCode m_code;
    quint16 m_port = 0;
};

// Returns a null certificate when the file yields none; callers check isNull.
QSslCertificate loopbackCertificate()
{
    const QList<QSslCertificate> certs =
        QSslCertificate::fromPath(QStringLiteral(QVX_TEST_DATA "/submission/loopback.crt"));
    return certs.isEmpty() ? QSslCertificate() : certs.first();
}

// The key file is read as an RSA key.
QSslKey loopbackKey()
{
    return QSslKey(test::readAll(QStringLiteral(QVX_TEST_DATA "/submission/loopback.key")), QSsl::Rsa);
}

// A port nothing listens on: bound for a moment to learn a free one.
quint16 closedPort()
{
    // Binds to learn a free loopback port and closes at once. It returns 0 if the bind fails,
    // which the caller checks.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class TestPostReport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void answers_data();
    void answers();
    void receiptHeader_data();
    void receiptHeader();
    void latin1File_postedAsUtf8();
    void https_trustedServer_posts();
    void https_untrustedCertificate_problemSending();
    void closedPort_problemSending();
    void silentServer_givesUpAfterTimeout();
    void statusLineAsSent_data();
    void statusLineAsSent();
    void oversizedAnswer_problemSending();
    void unreadableFile_data();
    void unreadableFile();
    void offline_nothingSent();
    void urlNotHttp_data();
    void urlNotHttp();
    void reachability_data();
    void reachability();

private:
    // Posts m_file with the given URL and time-out. It passes a callback that stores each status
    // text in server.statusText.
    QString postWith(UploadServer &server, const QString &url, int timeoutSeconds = 10);

    // A single temporary directory for the whole test object, so m_file names the same path in
    // every test and init overwrites it.
    QTemporaryDir m_dir;
    QString m_file;
    Report m_report;
    // Always reports the machine as connected; offline_nothingSent uses its own instance.
    FixedConnectionState m_online{true};
};

// Runs before each test, so every test starts from a fresh copy of the full report saved to
// m_file. WriteReportFile gives -1 for a successful write.
void TestPostReport::init()
{
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("report.xml"));
    m_report = test::fullReport();
    QCOMPARE(WriteReportFile(m_file, m_report, Pin), -1);
}

QString TestPostReport::postWith(UploadServer &server, const QString &url, int timeoutSeconds)
{
    return PostReportFile(m_file, PostSettings{url, timeoutSeconds}, m_online,
                          [&server](const QString &text) { server.statusText = text; });
}

// Each row checks that the server got one POST with "Content-type: text/xml"
// whose body is a report holding the PIN and reading back to the saved report.
void TestPostReport::answers_data()
{
    QTest::addColumn<QByteArray>("mimeType");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");

    using Code = QHttpServerResponse::StatusCode;
    // A 200 answer comes back as its exact body text, with any spaces and line breaks left as
    // sent.
    QTest::newRow("accepted") << QByteArray("text/html") << QByteArray("Transmission Successful!") << int(Code::Ok)
                              << QStringLiteral("Transmission Successful!");
    QTest::newRow("200 other body unchanged")
        << QByteArray("text/html") << QByteArray("  Duplicate <b>filing</b>\r\nsee office  ") << int(Code::Ok)
        << QStringLiteral("  Duplicate <b>filing</b>\r\nsee office  ");
    // The byte 0xE7 decoded as ISO-8859-1 gives ç, so the charset named in the content type is
    // followed.
    QTest::newRow("200 body in named charset") << QByteArray("text/plain; charset=ISO-8859-1") << QByteArray("Re\xe7u")
                                               << int(Code::Ok) << QStringLiteral("Reçu");
    // With no charset named, the body is read as UTF-8.
    QTest::newRow("200 UTF-8 body") << QByteArray("text/plain") << QByteArray("Reçu ✓") << int(Code::Ok)
                                    << QStringLiteral("Reçu ✓");
    // An empty 200 body gives a null QString.
    QTest::newRow("200 empty body") << QByteArray("text/plain") << QByteArray() << int(Code::Ok) << QString();
    // A status other than 200 gives the fixed prefix followed by the server's reason phrase, not
    // the body.
    QTest::newRow("404") << QByteArray("text/html") << QByteArray("gone") << int(Code::NotFound)
                         << QStringLiteral("Error returned from Upload server: Not Found");
    QTest::newRow("500") << QByteArray("text/html") << QByteArray("boom") << int(Code::InternalServerError)
                         << QStringLiteral("Error returned from Upload server: Internal Server Error");
}

void TestPostReport::answers()
{
    QFETCH(QByteArray, mimeType);
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    QFETCH(QString, expected);

    // The int column is turned back into the status-code enum.
    UploadServer server(mimeType, answer, QHttpServerResponse::StatusCode(code));
    QVERIFY(server.listen());
    QCOMPARE(postWith(server, server.url()), expected);

    const Received &r = server.received;
    QCOMPARE(r.requests, 1);
    QVERIFY(r.isPost);
    QCOMPARE(r.contentTypes, QList<QByteArray>{"text/xml"});
    // The callback had already been given Submitting when the request reached the server, so that
    // status is set before sending.
    QCOMPARE(r.statusAtArrival, txt::Submitting);

    // postedReportMismatch gives an empty string when the body holds the PIN and reads back to the
    // saved report.
    QCOMPARE(test::postedReportMismatch(r.body, Pin, m_report), QString());
}

// The receipt header of a 200 answer comes back as sent, whatever it holds,
// for the command to judge; an answer without one, or an error answer, gives
// none, so an older server's confirmation stays as it was.
void TestPostReport::receiptHeader_data()
{
    QTest::addColumn<int>("code");
    // Each value becomes one ReceiptHeader header on the answer; an empty list means the answer
    // has none.
    QTest::addColumn<QList<QByteArray>>("sent"); // values of ReceiptHeader in the answer
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("expected");

    using Code = QHttpServerResponse::StatusCode;
    QTest::newRow("accepted with receipt")
        << int(Code::Ok) << QList<QByteArray>{"UXVvcml4IGZpbGluZw=="} << true << QByteArray("UXVvcml4IGZpbGluZw==");
    QTest::newRow("accepted without") << int(Code::Ok) << QList<QByteArray>() << false << QByteArray();
    // The value comes back byte for byte, with no check of its form at this level.
    QTest::newRow("garbage kept as sent")
        << int(Code::Ok) << QList<QByteArray>{"%%% not base64"} << true << QByteArray("%%% not base64");
    // Even when the header is present, an error status gives no receipt.
    QTest::newRow("error answer with receipt")
        << int(Code::InternalServerError) << QList<QByteArray>{"UXVvcml4IGZpbGluZw=="} << false << QByteArray();
}

void TestPostReport::receiptHeader()
{
    QFETCH(int, code);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(bool, present);
    QFETCH(QByteArray, expected);

    UploadServer server("text/html", "Transmission Successful!", QHttpServerResponse::StatusCode(code));
    for (const QByteArray &value : sent)
        server.headers.append({ReceiptHeader, value});
    QVERIFY(server.listen());
    // PostReport gives the status text and, separately, the optional receipt header value.
    const PostOutcome outcome = PostReport(m_file, PostSettings{server.url(), 10}, m_online);
    QCOMPARE(server.received.requests, 1);
    // A 200 answer gives Accepted; the 500 row gives the error text with its reason phrase.
    QCOMPARE(outcome.status,
             code == 200 ? txt::Accepted : QStringLiteral("Error returned from Upload server: Internal Server Error"));
    QCOMPARE(outcome.receiptHeader.has_value(), present);
    if (present)
        QCOMPARE(*outcome.receiptHeader, expected);
}

// A report saved elsewhere in another encoding arrives with its characters
// intact: the body is UTF-8 and says so.
void TestPostReport::latin1File_postedAsUtf8()
{
    // Every character of the full report has a Latin-1 form.
    QString document = QString::fromUtf8(reportDocument(m_report, Pin));
    // The declaration is changed to match the bytes written below, each character as one Latin-1
    // byte.
    document.replace(QLatin1String("encoding=\"utf-8\""), QLatin1String("encoding=\"ISO-8859-1\""));
    QVERIFY(test::writeAll(m_file, document.toLatin1()));
    QVERIFY(test::readAll(m_file).contains("\xdc")); // Ü as one Latin-1 byte

    UploadServer server("text/html", "Transmission Successful!");
    QVERIFY(server.listen());
    QCOMPARE(postWith(server, server.url()), txt::Accepted);
    Report posted;
    ScriptedDialogs dialogs;
    // readReportDocument gives 0 for a successful read, as compared here. The posted body must
    // read back as the same report.
    QCOMPARE(readReportDocument(server.received.body, posted, dialogs), 0);
    // cu_name is compared first, so a difference there shows up before the whole-report check.
    QCOMPARE(posted.header(slot::cu_name), m_report.header(slot::cu_name));
    QVERIFY(posted == m_report);
}

void TestPostReport::https_trustedServer_posts()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    const QSslCertificate cert = loopbackCertificate();
    QVERIFY(!cert.isNull());
    // The default TLS configuration applies to the whole process, so it is saved and restored
    // right after the post, before any result is compared.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    // Adding the loopback certificate as a CA lets the client accept the server's chain.
    trusting.addCaCertificate(cert);
    QSslConfiguration::setDefaultConfiguration(trusting);

    UploadServer server("text/html", "Transmission Successful!");
    server.useTls(cert, loopbackKey());
    QVERIFY(server.listen());
    const QString result = postWith(server, server.url("https"));
    QSslConfiguration::setDefaultConfiguration(saved);

    QCOMPARE(result, txt::Accepted);
    QCOMPARE(server.received.requests, 1);
    QCOMPARE(server.received.contentTypes, QList<QByteArray>{"text/xml"});
}

void TestPostReport::https_untrustedCertificate_problemSending()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    // The default configuration is left alone here, so the client rejects the certificate and the
    // handler never runs.
    UploadServer server("text/html", "Transmission Successful!");
    server.useTls(loopbackCertificate(), loopbackKey());
    QVERIFY(server.listen());
    QCOMPARE(postWith(server, server.url("https")), txt::ProblemSending);
    QCOMPARE(server.received.requests, 0);
}

void TestPostReport::closedPort_problemSending()
{
    // A port of 0 means no free port could be found, and the test stops there.
    const quint16 port = closedPort();
    QVERIFY(port != 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(UploadPath);
    QCOMPARE(PostReportFile(m_file, PostSettings{url, 10}, m_online), txt::ProblemSending);
}

void TestPostReport::silentServer_givesUpAfterTimeout()
{
    // Accepts the connection and never says a word.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // The accepted sockets are kept open and never written to, so the client can only give up
    // through its time-out.
    QList<QTcpSocket *> accepted;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *s = silent.nextPendingConnection())
            accepted << s;
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(silent.serverPort()).arg(UploadPath);
    // A 1-second time-out keeps the test short; exactly one connection must have been made.
    QCOMPARE(PostReportFile(m_file, PostSettings{url, 1}, m_online), txt::ProblemSending);
    QCOMPARE(accepted.size(), 1);
}

// A server that writes its own status line: the error shows its reason phrase
// as sent, an empty one as nothing.
void TestPostReport::statusLineAsSent_data()
{
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QString>("expected");
    // An empty reason phrase leaves the message ending in ": " with nothing after it.
    QTest::newRow("empty reason") << QByteArray("HTTP/1.1 503 ")
                                  << QStringLiteral("Error returned from Upload server: ");
    QTest::newRow("own reason") << QByteArray("HTTP/1.1 500 Filing Window Closed")
                                << QStringLiteral("Error returned from Upload server: Filing Window Closed");
}

void TestPostReport::statusLineAsSent()
{
    QFETCH(QByteArray, statusLine);
    QFETCH(QString, expected);

    QTcpServer raw;
    QVERIFY(raw.listen(QHostAddress::LocalHost));
    QByteArray request;
    // For each connection, the request is gathered until the whole body is in, and then the given
    // status line is written once.
    connect(&raw, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *s = raw.nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, s, [&request, s, statusLine] {
                request += s->readAll();
                const qsizetype headerEnd = request.indexOf("\r\n\r\n");
                // The "answered" property stops data arriving after the answer from producing a
                // second one.
                if (headerEnd < 0 || s->property("answered").toBool())
                    return;
                // The answer comes once the whole body is in.
                static const QRegularExpression length(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
                const auto m = length.match(QString::fromLatin1(request.left(headerEnd)));
                // No answer is written until a Content-Length header has been seen and the body is
                // complete: headers ending at offset 180 with length 900 need 180 + 4 + 900 = 1084
                // bytes.
                if (!m.hasMatch() || request.size() < headerEnd + 4 + m.captured(1).toLongLong())
                    return;
                s->setProperty("answered", true);
                // Content-Length 0 and Connection: close make the answer complete, and the socket
                // is then closed from this side.
                s->write(statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
            });
        }
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(raw.serverPort()).arg(UploadPath);
    QCOMPARE(PostReportFile(m_file, PostSettings{url, 10}, m_online), expected);
    // Shows that the request the client sent was a POST.
    QVERIFY(request.startsWith("POST "));
}

void TestPostReport::oversizedAnswer_problemSending()
{
    // The answer is 4096 bytes longer than MaxUploadAnswerSize.
    UploadServer server("text/plain", QByteArray(MaxUploadAnswerSize + 4096, 'x'));
    QVERIFY(server.listen());
    QCOMPARE(postWith(server, server.url()), txt::ProblemSending);
}

void TestPostReport::unreadableFile_data()
{
    QTest::addColumn<QString>("name");
    // A null array means no file is written, while QByteArray("") is not null and so writes an
    // empty file.
    QTest::addColumn<QByteArray>("content"); // a null array: write nothing
    QTest::newRow("missing file") << "missing.xml" << QByteArray();
    QTest::newRow("a folder") << "folder" << QByteArray();
    QTest::newRow("empty file") << "empty.xml" << QByteArray("");
    QTest::newRow("not well-formed") << "broken.xml" << QByteArray("<Report><signature>x</Report>");
    // The first 300 bytes of a valid report, cut off in the middle.
    QTest::newRow("truncated report") << "cut.xml" << reportDocument(test::fullReport(), Pin).left(300);
    // 200,000 nested elements, every one of them closed.
    QTest::newRow("deep nesting") << "deep.xml"
                                  << QByteArray("<a>").repeated(200000) + QByteArray("</a>").repeated(200000);
    // The reader's look at the markup stands before the parsers here as well.
    QByteArray manyAttributes = reportDocument(test::fullReport(), Pin);
    QByteArray attributes;
    for (int i = 0; i < 65; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"\"";
    // Adds 65 empty attributes to the cu_name tag of an otherwise valid report.
    manyAttributes.replace("<cu_name>", QByteArray("<cu_name" + attributes + ">"));
    QTest::newRow("65 attributes on a tag") << "attributes.xml" << manyAttributes;
    QByteArray attributeList = reportDocument(test::fullReport(), Pin);
    // A valid report with a DOCTYPE holding an attribute-list declaration placed in front of its
    // root tag.
    attributeList.replace("<Report ", "<!DOCTYPE Report [<!ATTLIST cu_name a CDATA \"v\">]>\r\n<Report ");
    QTest::newRow("attribute-list declaration") << "attlist.xml" << attributeList;
    // Four entities, each built from several references to the one defined before it, so expanding
    // the document multiplies its size at every level.
    QTest::newRow("entity expansion") << "bomb.xml"
                                      << QByteArray("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                                                    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                                    "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                                                    "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                                                    "<r>&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</r>");
}

void TestPostReport::unreadableFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = m_dir.filePath(name);
    // The folder row creates a directory at the path, and rows with a null content create nothing
    // there.
    if (name == QLatin1String("folder"))
        QVERIFY(QDir(m_dir.path()).mkdir(name));
    else if (!content.isNull())
        QVERIFY(test::writeAll(path, content));

    UploadServer server("text/html", "Transmission Successful!");
    QVERIFY(server.listen());
    // Every row gives ProblemReading and the server sees no request, so the file is read and
    // checked before anything is sent.
    QCOMPARE(PostReportFile(path, PostSettings{server.url(), 10}, m_online), txt::ProblemReading);
    QCOMPARE(server.received.requests, 0);
}

void TestPostReport::offline_nothingSent()
{
    UploadServer server("text/html", "Transmission Successful!");
    QVERIFY(server.listen());
    // The machine is reported as not connected, while the server is still listening.
    FixedConnectionState offline(false);
    QString status;
    const QString result =
        PostReportFile(m_file, PostSettings{server.url(), 10}, offline, [&](const QString &text) { status = text; });
    QCOMPARE(result, txt::NoConnection);
    // The last text given to the callback is Submitting: it was set before the connection check
    // and not changed after it.
    QCOMPARE(status, txt::Submitting);
    QCOMPARE(server.received.requests, 0);
}

void TestPostReport::urlNotHttp_data()
{
    QTest::addColumn<QString>("url");
    // Every row gives ProblemSending: an empty URL, one without a scheme, and file or ftp URLs.
    QTest::newRow("empty") << QString();
    QTest::newRow("no scheme") << QStringLiteral("QVXAPP/QVXPage.aspx");
    QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/QVXPage.aspx");
}

void TestPostReport::urlNotHttp()
{
    QFETCH(QString, url);
    QCOMPARE(PostReportFile(m_file, PostSettings{url, 10}, m_online), txt::ProblemSending);
}

void TestPostReport::reachability_data()
{
    using R = QNetworkInformation::Reachability;
    QTest::addColumn<R>("reachability");
    QTest::addColumn<bool>("connected");
    // Only Disconnected counts as not connected; even Unknown and Local count as connected.
    QTest::newRow("cannot tell") << R::Unknown << true;
    QTest::newRow("disconnected") << R::Disconnected << false;
    QTest::newRow("local network only") << R::Local << true;
    QTest::newRow("site") << R::Site << true;
    QTest::newRow("online") << R::Online << true;
}

void TestPostReport::reachability()
{
    QFETCH(QNetworkInformation::Reachability, reachability);
    QFETCH(bool, connected);
    QCOMPARE(connectedFromReachability(reachability), connected);
}

// Runs without a GUI application object; these tests need only the event loop.
QTEST_GUILESS_MAIN(TestPostReport)
#include "test_post_report.moc"
