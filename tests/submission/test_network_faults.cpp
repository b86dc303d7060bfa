// Courio's post against loopback servers that misbehave: each ends with its
// message within the post time-out, the main window keeps painting meanwhile,
// and the saved report file is left as it was.
#include "app/mdi_main.h"
#include "core/app_state.h"
#include "core/context.h"
#include "core/report_files.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "report/report_file.h"
#include "submission/connection_state.h"
#include "submission/post_report.h"
#include "submission/submission_texts.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/socket.h>

using namespace qvx;

namespace {

// Each value picks one way FaultyServer misbehaves; the data rows pair it with whether the server
// should have counted a request.
enum class Fault {
    Refused,            // nothing listens on the port
    ResetAfterHeaders,  // the answer's headers, then a TCP reset
    HalfBodyThenStall,  // half the announced body, then silence
    HugeAnswer,         // a 10 MiB body for status 200
    TlsHandshakeFailure // plain HTTP bytes where the TLS handshake should be
};

// 10 × 1024 × 1024 = 10,485,760 bytes, sent as the announced Content-Length and then counted down
// as chunks go out.
constexpr qint64 HugeAnswerSize = 10 * 1024 * 1024;

// A loopback server that reads the whole request, then misbehaves as told.
class FaultyServer : public QObject
{
public:
    // Each accepted socket is parented to this object, so it lives exactly as long as the server,
    // and each of its readyRead signals is routed to onData with that socket.
    explicit FaultyServer(Fault fault) : m_fault(fault)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
            }
        });
    }

    // Returns false only when binding to a loopback port fails.
    bool listen()
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            return false;
        // For Refused, a real bind picks a free port and the server is then closed, so the URL
        // names a port where nothing accepts connections.
        if (m_fault == Fault::Refused) {
            m_port = m_server.serverPort();
            m_server.close();
        } else {
            m_port = m_server.serverPort();
        }
        return true;
    }

    QString url() const
    {
        // Only the TLS case uses https, so the client starts a handshake while this server answers
        // in plain HTTP.
        const char *scheme = m_fault == Fault::TlsHandshakeFailure ? "https" : "http";
        return QStringLiteral("%1://127.0.0.1:%2/QVXAPP/QVXPage.aspx").arg(QLatin1String(scheme)).arg(m_port);
    }

    // Read by the test only as zero or above zero. In the TLS case it goes up on every chunk of
    // data, so it is not a count of requests there.
    int requests = 0;

private:
    // Data is gathered per socket, because one request can arrive over several readyRead signals.
    void onData(QTcpSocket *s)
    {
        QByteArray &seen = m_received[s];
        seen += s->readAll();
        // A TLS client's first bytes are not an HTTP request, so nothing waits for headers; the
        // first chunk gets a plain 400 answer, which the client cannot read as a handshake reply.
        if (m_fault == Fault::TlsHandshakeFailure) {
            ++requests;
            s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        // Until the blank line that ends the headers has arrived, there is nothing to parse and
        // the call waits for more data.
        const qsizetype headerEnd = seen.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        qsizetype length = 0;
        // Splitting on '\n' leaves a trailing '\r'. mid(15) skips the 15 characters of
        // "content-length:", and trimmed() drops the spaces and the '\r', so "Content-Length:
        // 1234\r" gives 1234. With no such header the length stays 0.
        for (const QByteArray &line : seen.left(headerEnd).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // Answers only once the whole body is in: headers ending at offset 200 with length 1234
        // need 200 + 4 + 1234 = 1438 bytes. m_answered stops data arriving after that from
        // producing a second answer.
        if (seen.size() < headerEnd + 4 + length || m_answered.contains(s))
            return;
        m_answered.insert(s);
        ++requests;
        switch (m_fault) {
        case Fault::ResetAfterHeaders: {
            // Announces a 1000-byte body but sends none of it.
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\n");
            // The headers are flushed first so that they reach the client before the reset.
            s->flush();
            // SO_LINGER switched on with a zero time makes closing the socket send a TCP reset
            // instead of an orderly FIN.
            const linger hard{1, 0};
            ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            s->abort();
            break;
        }
        case Fault::HalfBodyThenStall:
            // Only 500 of the announced 1000 bytes are sent, and the socket stays open and silent,
            // so the client can only end through its own time-out.
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\n");
            s->write(QByteArray(500, 'T'));
            break;
        case Fault::HugeAnswer: {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                     QByteArray::number(HugeAnswerSize) + "\r\n\r\n");
            // Written as the client takes it, so the server never holds 10 MiB at once.
            auto left = std::make_shared<qint64>(HugeAnswerSize);
            // Tops up the send buffer in 64 KiB chunks while less than 256 KiB is waiting. From an
            // empty buffer it writes four chunks and stops. The shared counter survives between
            // calls because each copy of the lambda holds it.
            const auto more = [s, left] {
                while (*left > 0 && s->bytesToWrite() < 256 * 1024) {
                    const qint64 n = std::min<qint64>(*left, 64 * 1024);
                    s->write(QByteArray(n, 'x'));
                    *left -= n;
                }
            };
            // Every bytesWritten refills the buffer. Using the socket as context ends the
            // connection when the socket is destroyed.
            connect(s, &QTcpSocket::bytesWritten, s, more);
            more();
            break;
        }
        // Refused never accepts a connection, and TLS returned earlier, so neither reaches this
        // switch.
        default: break;
        }
    }

    Fault m_fault;
    QTcpServer m_server;
    quint16 m_port = 0;
    // Entries are keyed by socket and are never removed; they go away with the server.
    QHash<QTcpSocket *, QByteArray> m_received;
    QSet<QTcpSocket *> m_answered;
};

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    // Counts every Paint event the filter sees, for as long as it is installed.
    int paints = 0;

protected:
    // Returning the base result lets each Paint event through, so counting never stops the window
    // from drawing.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Registers Fault with the meta-type system, so that QTest::addColumn<Fault> and QFETCH can carry
// it.
Q_DECLARE_METATYPE(Fault)

class TestNetworkFaults : public QObject
{
    Q_OBJECT

private slots:
    void post_data();
    void post();
};

void TestNetworkFaults::post_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("reachesServer");

    // Only the refused connection may leave the server without a request.
    QTest::newRow("refused connection") << Fault::Refused << false;
    QTest::newRow("reset after the headers") << Fault::ResetAfterHeaders << true;
    QTest::newRow("half a body, then a stall") << Fault::HalfBodyThenStall << true;
    QTest::newRow("10 MiB answer") << Fault::HugeAnswer << true;
    QTest::newRow("TLS handshake failure") << Fault::TlsHandshakeFailure << true;
}

void TestNetworkFaults::post()
{
    QFETCH(Fault, fault);
    QFETCH(bool, reachesServer);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    MDImain window{Context{state, dialogs, clock}};
    // Replaced with an empty lambda, so any call to it during the test does nothing.
    window.endProgram = [] {};
    state.report = test::fullReport();
    state.PinNumber = QStringLiteral("4711");
    state.currentFileName = dir.filePath(QStringLiteral("report.xml"));
    // WriteReportFile gives -1 for a successful write, as compared here. The saved bytes are kept
    // so they can be compared after the post.
    QCOMPARE(WriteReportFile(state, state.currentFileName), -1);
    const QByteArray saved = test::readAll(state.currentFileName);

    FaultyServer server(fault);
    QVERIFY(server.listen());
    state.submissionUrl = server.url();
    // With a 2-second time-out, the duration check below allows up to 2000 + 1000 = 3000 ms.
    state.postTimeoutSeconds = 2;

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintCounter counter;
    window.installEventFilter(&counter);
    QTimer repaint;
    // Asks the window to repaint every 50 ms. The paints can only happen if the event loop keeps
    // running inside PostReportFile, which the paint check below relies on.
    QObject::connect(&repaint, &QTimer::timeout, &window, [&window] { window.update(); });
    repaint.start(50);

    FixedConnectionState online{true};
    QElapsedTimer elapsed;
    elapsed.start();
    const QString outcome = PostReportFile(state, online, state.currentFileName);
    const qint64 ms = elapsed.elapsed();
    repaint.stop();

    QCOMPARE(outcome, submission_text::ProblemSending);
    // Example: a post taking 2600 ms passes here and then needs at least 2600 / 250 = 10 paints in
    // the next check, while the 50 ms timer could give about 52.
    QVERIFY2(ms < state.postTimeoutSeconds * 1000 + 1000, qPrintable(QStringLiteral("took %1 ms").arg(ms)));
    // One paint for every quarter second the post took, at the least.
    QVERIFY2(counter.paints >= ms / 250, qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.paints).arg(ms)));
    // The server must have counted a request in every row except the refused connection.
    QCOMPARE(server.requests > 0, reachesServer);
    // Neither the file on disk nor the report in memory may change when a post fails.
    QCOMPARE(test::readAll(state.currentFileName), saved);
    QVERIFY(state.report == test::fullReport());
}

// QTEST_MAIN builds a full application object here because the test shows a window.
QTEST_MAIN(TestNetworkFaults)
#include "test_network_faults.moc"
