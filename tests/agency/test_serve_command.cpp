#include "agency/filing_service.h"
#include "agency/pin_command.h"
#include "agency/serve_command.h"
#include "regional/central_database.h"
#include "report/report_file.h"
#include "support/central_db_support.h"
#include "validation/clean_report.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QtTest>

#include <csignal>

using namespace qvx;

namespace {

const QString Pin = QStringLiteral("4711");

struct Run
{
    int status = -1;
    QString out;
    QString err;
};

Run pin(const QStringList &args, const QString &input)
{
    Run r;
    QString in = input;
    QTextStream inStream(&in);
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.status = pinCommand(args, inStream, out, err);
    return r;
}

} // namespace

class TestServeCommand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pinSet_data();
    void pinSet();
    void serve_badArguments_data();
    void serve_badArguments();
    void serve_filesUntilSigtermFinishingRequestUnderWay();

private:
    std::unique_ptr<test::TestCentralDatabase> m_central;
};

void TestServeCommand::init()
{
    m_central = std::make_unique<test::TestCentralDatabase>(QStringLiteral("sqlite"));
    QVERIFY2(m_central->isValid(), qPrintable(m_central->error()));
    QVERIFY(m_central->exec({QStringLiteral("insert into CU030 values (12345, 'Riverside Federal Credit Union', "
                                            "'1', 'S1', 4, 'VA', 'Active', 7)")}));
}

void TestServeCommand::cleanup()
{
    m_central.reset();
}

void TestServeCommand::pinSet_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("set") << QStringList{"set", "12345"} << "4711\n" << 0 << "PIN set for charter 12345.";
    QTest::newRow("unknown charter") << QStringList{"set", "54321"} << "4711\n"
                                     << 1 << "Charter number 54321 is not in the central database.";
    QTest::newRow("empty PIN") << QStringList{"set", "12345"} << "  \n" << 1 << "The PIN is empty.";
    QTest::newRow("PIN on the command line") << QStringList{"set", "12345", "4711"} << "4711\n" << 2 << "Usage:";
    QTest::newRow("charter not a number") << QStringList{"set", "12a"} << "4711\n" << 2 << "Usage:";
    QTest::newRow("no database") << QStringList{"set", "12345", "--db", ""} << "4711\n" << 2 << "Usage:";
}

void TestServeCommand::pinSet()
{
    QFETCH(QStringList, args);
    QFETCH(QString, input);
    QFETCH(int, status);
    QFETCH(QString, message);

    if (!args.contains(QStringLiteral("--db")))
        args << QStringLiteral("--db") << m_central->address();
    const Run r = pin(args, input);
    QCOMPARE(r.status, status);
    QVERIFY2((status == 0 ? r.out : r.err).startsWith(message), qPrintable(QString(r.out + r.err)));
    QVERIFY(!QString(r.out + r.err).contains(Pin));
    QSqlQuery q(m_central->db());
    QVERIFY(q.exec(QStringLiteral("select count(*) from cu_pin")) && q.next());
    QCOMPARE(q.value(0).toInt(), status == 0 ? 1 : 0);
}

void TestServeCommand::serve_badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTcpServer busy; // keeps its port taken for the row below
    QVERIFY(busy.listen(QHostAddress::LocalHost));
    QTest::newRow("no database") << QStringList{} << "--db ADDRESS is required.";
    QTest::newRow("listen without port") << QStringList{"--db", "x.sqlite", "--listen", "127.0.0.1"}
                                         << "--listen wants HOST:PORT";
    QTest::newRow("listen on a name") << QStringList{"--db", "x.sqlite", "--listen", "example.org:80"}
                                      << "--listen wants HOST:PORT";
    QTest::newRow("certificate without key")
        << QStringList{"--db", "x.sqlite", "--tls-cert", "a.crt"} << "--tls-cert and --tls-key go together.";
    QTest::newRow("missing certificate") << QStringList{"--db",       "x.sqlite",
                                                        "--tls-cert", "/nonexistent.crt",
                                                        "--tls-key",  "/nonexistent.key"}
                                         << "No certificate could be read from /nonexistent.crt.";
    QTest::newRow("unknown option") << QStringList{"--db", "x.sqlite", "--port", "1"} << "Unknown option --port.";
    QTest::newRow("zero time-out") << QStringList{"--db", "x.sqlite", "--read-timeout", "0"}
                                   << "--read-timeout wants whole seconds";
    QTest::newRow("database unreachable")
        << QStringList{"--db", "postgresql://nobody:secret@127.0.0.1:1/qvx"} << "Cannot open the central database";
}

void TestServeCommand::serve_badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    QCOMPARE(serveCommand(args, outStream, errStream), 2);
    QVERIFY2(err.startsWith(message), qPrintable(err));
    QVERIFY(!err.contains(QStringLiteral("secret")));
}

// The server runs its own event loop until SIGTERM; a filing that is half sent
// when the signal comes is still answered before it stops.
void TestServeCommand::serve_filesUntilSigtermFinishingRequestUnderWay()
{
    QCOMPARE(pin({"set", "12345", "--db", m_central->address()}, Pin + QLatin1Char('\n')).status, 0);

    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    const QByteArray body = reportDocument(test::cleanReport(), Pin);
    QTcpSocket client;
    QByteArray answer;
    bool signalled = false;

    QTimer driver;
    driver.setInterval(20);
    int step = 0;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (step == 0) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("Serving http://127.0.0.1:(\\d+)/")).match(out);
            if (!m.hasMatch())
                return;
            client.connectToHost(QHostAddress::LocalHost, m.captured(1).toUShort());
            client.write("POST " + DefaultFilingPath.toLatin1() +
                         " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body.left(200));
            step = 1;
        } else if (step < 10) {
            ++step; // let the head arrive
        } else if (step == 10) {
            signalled = true;
            ::raise(SIGTERM);
            step = 11;
        } else if (step < 20) {
            ++step;
        } else if (step == 20) {
            client.write(body.mid(200));
            step = 21;
        } else {
            answer += client.readAll();
        }
    });
    driver.start();
    const int status = serveCommand({"--db", m_central->address(), "--listen", "127.0.0.1:0", "--read-timeout", "5"},
                                    outStream, errStream);
    driver.stop();
    answer += client.readAll();

    QCOMPARE(status, 0);
    QVERIFY(signalled);
    QVERIFY2(answer.startsWith("HTTP/1.1 200 OK"), answer.constData());
    QVERIFY(answer.endsWith("Transmission Successful!"));
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QVERIFY2(out.contains(QStringLiteral(" 127.0.0.1 12345 accepted 200 ")), qPrintable(out));
    QVERIFY(out.contains(QStringLiteral("Stopping")));
    QVERIFY(out.trimmed().endsWith(QStringLiteral("Stopped")));
    QVERIFY(!out.contains(Pin));
    QSqlQuery q(m_central->db());
    QVERIFY(q.exec(QStringLiteral("select uploaded_by from QVXReport where join_number = 7")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Courio"));
}

QTEST_GUILESS_MAIN(TestServeCommand)
#include "test_serve_command.moc"
