#include "agency/filing_service.h"
#include "agency/pin_command.h"
#include "agency/pin_hash.h"
#include "agency/serve_command.h"
#include "agency/server_log.h"
#include "agency/sql_filing_store.h"
#include "central/central_database.h"
#include "report/report_file.h"
#include "submission/receipt.h"
#include "support/central_db_support.h"
#include "validation/clean_report.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <csignal>
#include <cstdlib>

using namespace qvx;

namespace {

const QString Pin = QStringLiteral("471108");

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

// Posts one filing on a connection of its own and returns the whole answer
// (empty when none came within timeoutMs).
QByteArray post(quint16 port, const QByteArray &body, int timeoutMs = 30000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("POST " + DefaultFilingPath.toLatin1() +
                 " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: text/xml\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs)
        if (socket.waitForReadyRead(100))
            answer += socket.readAll();
    return answer + socket.readAll();
}

// A fresh central database at address with charter 12345 and its PIN;
// the error, or "".
QString seedRiverside(const QString &address)
{
    QString error;
    {
        QSqlDatabase db = openCentralDatabase(address, QStringLiteral("seed"), error);
        QSqlQuery q(db);
        const bool seeded = db.isValid() && createCentralSchema(db, error) &&
                            q.exec(QStringLiteral("insert into CU030 values (12345, 'Riverside Federal Credit Union', "
                                                  "'1', 'S1', 4, 'VA', 'Active', 7)")) &&
                            setCharterPin(db, 12345, Pin, error);
        if (!seeded && error.isEmpty())
            error = q.lastError().text();
    }
    closeCentralDatabase(QStringLiteral("seed"));
    return error;
}

// Starts qvx5-agency serve on a free loopback port; the port once it says
// it serves there, 0 when it did not within 30 s. What it printed is in out.
quint16 startServe(QProcess &server, const QString &address, const QStringList &extra, QByteArray &out)
{
    server.start(QStringLiteral(QVX_BUILD_DIR "/qvx5-agency"),
                 QStringList{"serve", "--db", address, "--listen", "127.0.0.1:0"} + extra);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000 && server.state() != QProcess::NotRunning) {
        server.waitForReadyRead(100);
        out += server.readAllStandardOutput();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("Serving http://127.0.0.1:(\\d+)/")).match(QString::fromUtf8(out));
        if (m.hasMatch())
            return m.captured(1).toUShort();
    }
    return 0;
}

} // namespace

class TestServeCommand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pinCommands_data();
    void pinCommands();
    void pinUnlock_liftsAndKeepsTheRecord();
    void pinGenerate_differsEachTime();
    void pinGenerate_drawsAgainRatherThanAGuessablePin();
    void serve_badArguments_data();
    void serve_badArguments();
    void serve_filesUntilSigtermFinishingRequestUnderWay();
    void serve_storeOptionsReachTheWorkers();
    void serve_signsWithTheStateFoldersKey();
    void serverLog_oneLineEachRepeatsFolded();
    void serve_databaseRestart_data();
    void serve_databaseRestart();
    void serve_failoverToThePromotedStandby();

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

// Every pin command on a charter that may have a PIN (issued a day ago) and
// wrong PINs already: what it answers and what it leaves. In expected,
// ISSUED, UNTIL and T0..T5 stand for the PIN's issue, the lock's end and the
// wrong PINs' times (newest first).
void TestServeCommand::pinCommands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("withPin");
    QTest::addColumn<int>("wrongPins"); // from 192.0.2.7 in the last minutes, plus one two hours old
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected"); // a pattern for out when status is 0, else for err

    const QString tooShort = QStringLiteral("^The PIN must have at least 6 characters; pin set --generate makes one");
    const QString guessable = QStringLiteral("^The PIN is too easy to guess: one character repeated, or a "
                                             "straight run of digits or letters up or down, is among the first a "
                                             "guesser tries\\. Choose another, or let pin set --generate make one "
                                             "of 8 digits\\.\n$");
    QTest::newRow("set") << QStringList{"set", "12345"} << "471108\n"
                         << false << 3 << 0 << "^PIN set for charter 12345\\.\n$";
    QTest::newRow("set replaces") << QStringList{"set", "12345"} << " 471108 \n"
                                  << true << 0 << 0 << "^PIN set for charter 12345\\.\n$";
    QTest::newRow("unknown charter") << QStringList{"set", "54321"} << "471108\n"
                                     << false << 0 << 1 << "^Charter number 54321 is not in the central database\\.";
    QTest::newRow("empty PIN") << QStringList{"set", "12345"} << "  \n" << false << 0 << 1 << tooShort;
    QTest::newRow("5 characters") << QStringList{"set", "12345"} << "47110\n" << false << 0 << 1 << tooShort;
    QTest::newRow("5 characters and blanks") << QStringList{"set", "12345"} << "  4711 \n"
                                             << true << 0 << 1 << tooShort;
    for (const char *weak : {"000000", "aaaaaaaa", "123456", "654321", "abcdef", "0123456789"})
        QTest::addRow("guessable %s", weak) << QStringList{"set", "12345"} << QString::fromLatin1(weak) + "\n"
                                            << true << 0 << 1 << guessable;
    QTest::newRow("PIN on the command line") << QStringList{"set", "12345", "471108"} << "471108\n"
                                             << false << 0 << 2 << "^Usage:";
    QTest::newRow("charter not a number") << QStringList{"set", "12a"} << "471108\n" << false << 0 << 2 << "^Usage:";
    QTest::newRow("no database") << QStringList{"set", "12345", "--db", ""} << "471108\n"
                                 << false << 0 << 2 << "^Usage:";
    QTest::newRow("unknown action") << QStringList{"reset", "12345"} << "" << false << 0 << 2 << "^Usage:";
    QTest::newRow("generate") << QStringList{"set", "--generate", "12345"} << "" << false << 2 << 0 << "^\\d{8}\n$";
    QTest::newRow("generate ignores the input") << QStringList{"set", "12345", "--generate"} << "4711\n"
                                                << true << 0 << 0 << "^\\d{8}\n$";
    QTest::newRow("generate for an unknown charter") << QStringList{"set", "--generate", "54321"} << "" << false << 0
                                                     << 1 << "^Charter number 54321 is not in the central database\\.";
    QTest::newRow("generate with unlock")
        << QStringList{"unlock", "--generate", "12345"} << "" << true << 5 << 2 << "^Usage:";
    QTest::newRow("unlock") << QStringList{"unlock", "12345"} << "" << true << 5 << 0
                            << "^Unlocked charter 12345: its 6 wrong PINs on record no longer count toward a "
                               "lock-out\\.\n$";
    QTest::newRow("unlock with nothing to forget")
        << QStringList{"unlock", "12345"} << "" << true << 0 << 0
        << "^Unlocked charter 12345: its 0 wrong PINs on record no longer count toward a lock-out\\.\n$";
    QTest::newRow("unlock without a PIN") << QStringList{"unlock", "12345"} << "" << false << 5 << 1
                                          << "^Charter 12345 has no PIN issued, so there is nothing to unlock; pin "
                                             "set issues one, and its counts start afresh\\.\n$";
    QTest::newRow("unlock an unknown charter") << QStringList{"unlock", "54321"} << "" << false << 0 << 1
                                               << "^Charter number 54321 is not in the central database\\.";
    QTest::newRow("unlock an address") << QStringList{"unlock", "--address", "192.0.2.7"} << "" << true << 5 << 0
                                       << "^Unlocked 192\\.0\\.2\\.7: its 5 wrong PINs of the last 15 minutes no "
                                          "longer count toward its limit; the charters' own counts are "
                                          "unchanged\\.\n$";
    QTest::newRow("unlock an IPv6 address's /64") << QStringList{"unlock", "--address=2001:db8:0:1::42"} << "" << true
                                                  << 0 << 0 << "^Unlocked 2001:db8:0:1::/64: its 0 wrong PINs";
    QTest::newRow("unlock an IPv6 /64 as status shows it")
        << QStringList{"unlock", "--address", "2001:db8:0:1::/64"} << "" << true << 0 << 0
        << "^Unlocked 2001:db8:0:1::/64: its 0 wrong PINs";
    QTest::newRow("unlock no address") << QStringList{"unlock", "--address", "example.org"} << "" << true << 0 << 2
                                       << "^--address wants an IPv4 or IPv6 address, such as 192\\.0\\.2\\.7 or "
                                          "2001:db8::7\\.\n$";
    QTest::newRow("unlock an IPv4 /64") << QStringList{"unlock", "--address", "192.0.2.7/64"} << "" << true << 0 << 2
                                        << "^--address wants an IPv4 or IPv6 address";
    QTest::newRow("unlock a charter and an address")
        << QStringList{"unlock", "12345", "--address", "192.0.2.7"} << "" << true << 0 << 2 << "^Usage:";
    QTest::newRow("status with --address")
        << QStringList{"status", "--address", "192.0.2.7"} << "" << true << 0 << 2 << "^Usage:";
    QTest::newRow("unlock with a limit") << QStringList{"unlock", "12345", "--address-wrong-pins", "5"} << "" << true
                                         << 0 << 2 << "^Usage:";
    QTest::newRow("status, locked out")
        << QStringList{"status", "12345"} << "" << true << 5 << 0
        << "^Charter 12345: PIN issued ISSUED\\.\n"
           "Not locked out for every network: 6 of 100 wrong PINs since the PIN was issued \\(ISSUED\\)\\.\n"
           "Wrong PINs in the last 30 minutes, by network, newest first:\n"
           "  192\\.0\\.2\\.7: locked out of this charter until UNTIL; 5 of 20 wrong PINs for any charter in 15 "
           "minutes\n"
           "    T0  192\\.0\\.2\\.7\n    T1  192\\.0\\.2\\.7\n    T2  192\\.0\\.2\\.7\n    T3  192\\.0\\.2\\.7\n"
           "    T4  192\\.0\\.2\\.7\n$";
    QTest::newRow("status, four wrong PINs, address at its limit")
        << QStringList{"status", "12345", "--address-wrong-pins", "4"} << "" << true << 4 << 0
        << "^Charter 12345: PIN issued ISSUED\\.\n"
           "Not locked out for every network: 5 of 100 wrong PINs since the PIN was issued \\(ISSUED\\)\\.\n"
           "Wrong PINs in the last 30 minutes, by network, newest first:\n"
           "  192\\.0\\.2\\.7: not locked out of this charter; locked out of every charter until ADDRESS_UNTIL \\(4 "
           "of 4 wrong PINs for any charter in 15 minutes\\)\n"
           "    T0  192\\.0\\.2\\.7\n    T1  192\\.0\\.2\\.7\n    T2  192\\.0\\.2\\.7\n    T3  192\\.0\\.2\\.7\n$";
    QTest::newRow("status, no address limit")
        << QStringList{"status", "12345", "--address-wrong-pins=0"} << "" << true << 1 << 0
        << "\n  192\\.0\\.2\\.7: not locked out of this charter; 1 wrong PINs for any charter in 15 minutes\n";
    QTest::newRow("status, no PIN") << QStringList{"status", "12345"} << "" << false << 0 << 0
                                    << "^Charter 12345: no PIN issued\\.\n"
                                       "Not locked out for every network: 0 of 100 wrong PINs on record\\.\n"
                                       "No wrong PINs in the last 30 minutes\\.\n$";
    QTest::newRow("status, a bad limit") << QStringList{"status", "12345", "--address-wrong-pins", "-1"} << "" << true
                                         << 0 << 2 << "^--address-wrong-pins wants a number of 0 or more\\.\n$";
    QTest::newRow("status of an unknown charter") << QStringList{"status", "54321"} << "" << false << 0 << 1
                                                  << "^Charter number 54321 is not in the central database\\.";
}

void TestServeCommand::pinCommands()
{
    QFETCH(QStringList, args);
    QFETCH(QString, input);
    QFETCH(bool, withPin);
    QFETCH(int, wrongPins);
    QFETCH(int, status);
    QFETCH(QString, expected);

    QSqlDatabase db = m_central->db();
    QString error;
    const QString oldPin = QStringLiteral("old-PIN");
    const QDateTime issued = QDateTime::currentDateTimeUtc().addDays(-1);
    if (withPin)
        QVERIFY2(setCharterPin(db, 12345, oldPin, error, issued), qPrintable(error));
    // The newest wrong PIN a minute ago, each earlier one a minute before; the
    // oldest, two hours ago, without an address, as before addresses were kept.
    const QDateTime newest = QDateTime::currentDateTimeUtc().addSecs(-60);
    const auto utc = [](const QDateTime &at) -> QString {
        return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
    };
    QStringList times;
    QSqlQuery q(db);
    for (int i = 0; i <= wrongPins && wrongPins > 0; ++i) {
        const QDateTime at = i < wrongPins ? newest.addSecs(-60 * i) : newest.addSecs(-2 * 3600);
        q.prepare(QStringLiteral("insert into cu_pin_failure (CU_Number, failed_at, client, network) "
                                 "values (12345, ?, ?, ?)"));
        q.addBindValue(at.toMSecsSinceEpoch());
        const QString client = i < wrongPins ? QStringLiteral("192.0.2.7") : QString(QLatin1String(""));
        q.addBindValue(client);
        q.addBindValue(client);
        QVERIFY(q.exec());
        times << utc(at);
    }
    expected.replace(QStringLiteral("ISSUED"), utc(issued));
    expected.replace(QStringLiteral("ADDRESS_UNTIL"), utc(newest.addSecs(-60 * (wrongPins - 1) + LockoutWindowSecs)));
    expected.replace(QStringLiteral("UNTIL"), utc(newest.addSecs(LockoutSecs)));
    for (qsizetype i = 0; i < times.size(); ++i)
        expected.replace(QStringLiteral("T%1").arg(i), times.at(i));

    if (!args.contains(QStringLiteral("--db")))
        args << QStringLiteral("--db") << m_central->address();
    const Run r = pin(args, input);
    QCOMPARE(r.status, status);
    const QString shown = status == 0 ? r.out : r.err;
    QVERIFY2(QRegularExpression(expected).match(shown).hasMatch(), qPrintable(shown + QStringLiteral("\n") + expected));
    // A PIN given is never shown again.
    QVERIFY(!QString(r.out + r.err).contains(input.trimmed()) || input.trimmed().isEmpty());

    // What the charter is left with: a new PIN or the old one, and every
    // wrong PIN on record whatever was done.
    QVERIFY(q.exec(QStringLiteral("select pin_hash from cu_pin where CU_Number = 12345")));
    const bool hasPin = q.next();
    const QByteArray hash = hasPin ? q.value(0).toString().toLatin1() : QByteArray();
    q.finish();
    const bool set = status == 0 && args.first() == QLatin1String("set");
    QCOMPARE(hasPin, withPin || set);
    if (set)
        QVERIFY(verifyPin(args.contains(QStringLiteral("--generate")) ? r.out.trimmed() : input.trimmed(), hash));
    else if (withPin)
        QVERIFY(verifyPin(oldPin, hash));
    QVERIFY(q.exec(QStringLiteral("select count(*) from cu_pin_failure")) && q.next());
    QCOMPARE(q.value(0).toInt(), wrongPins == 0 ? 0 : wrongPins + 1);
}

// A charter's and an address's lock-outs, as the credit union's call to the
// agency goes: status shows the lock, unlock lifts it and status says so,
// the wrong PINs still listed; the address unlock lifts the address limit
// and leaves the charter's counts alone.
void TestServeCommand::pinUnlock_liftsAndKeepsTheRecord()
{
    QSqlDatabase db = m_central->db();
    QString error;
    QVERIFY2(setCharterPin(db, 12345, Pin, error, QDateTime::currentDateTimeUtc().addDays(-1)), qPrintable(error));
    QSqlQuery q(db);
    const QDateTime newest = QDateTime::currentDateTimeUtc().addSecs(-30);
    for (int i = 0; i < LockoutWrongPins; ++i) {
        QVERIFY(q.prepare(QStringLiteral("insert into cu_pin_failure (CU_Number, failed_at, client, network) values "
                                         "(12345, ?, '192.0.2.7', '192.0.2.7')")));
        q.addBindValue(newest.addSecs(-10 * i).toMSecsSinceEpoch());
        QVERIFY(q.exec());
    }
    q.finish();
    const QStringList db4 = {QStringLiteral("--db"), m_central->address()};
    const auto lines = [](const QString &text) { return text.split(QLatin1Char('\n')); };
    const Run before = pin(QStringList{"status", "12345", "--address-wrong-pins", "5"} + db4, QString());
    QCOMPARE(before.status, 0);
    QVERIFY2(lines(before.out).value(3).startsWith(QStringLiteral("  192.0.2.7: locked out of this charter until ")) &&
                 lines(before.out).value(3).contains(QStringLiteral("; locked out of every charter until ")),
             qPrintable(before.out));

    QCOMPARE(pin(QStringList{"unlock", "--address", "192.0.2.7"} + db4, QString()).status, 0);
    const Run address = pin(QStringList{"status", "12345", "--address-wrong-pins", "5"} + db4, QString());
    QVERIFY2(lines(address.out).value(3).startsWith(QStringLiteral("  192.0.2.7: locked out of this charter until ")) &&
                 lines(address.out)
                     .value(3)
                     .contains(QStringLiteral("; 0 of 5 wrong PINs for any charter in 15 "
                                              "minutes; address unlocked ")),
             qPrintable(address.out));

    QCOMPARE(pin(QStringList{"unlock", "12345"} + db4, QString()).status, 0);
    const Run after = pin(QStringList{"status", "12345"} + db4, QString());
    QVERIFY2(lines(after.out).value(0).contains(QStringLiteral("; unlocked ")), qPrintable(after.out));
    QVERIFY2(lines(after.out).value(1).startsWith(QStringLiteral("Not locked out for every network: 0 of 100 wrong "
                                                                 "PINs since the last unlock (")),
             qPrintable(after.out));
    QVERIFY2(lines(after.out).value(3).startsWith(QStringLiteral("  192.0.2.7: not locked out of this charter; ")),
             qPrintable(after.out));
    QCOMPARE(lines(after.out).size(), 4 + LockoutWrongPins + 1); // every wrong PIN still listed
}

// Two PINs generated for one charter differ.
void TestServeCommand::pinGenerate_differsEachTime()
{
    const QStringList args{"set", "--generate", "12345", "--db", m_central->address()};
    const Run first = pin(args, QString());
    const Run second = pin(args, QString());
    QCOMPARE(first.status, 0);
    QCOMPARE(second.status, 0);
    QVERIFY(first.out != second.out);
}

// --generate never issues a PIN a guesser tries first: such a draw is made
// again.
void TestServeCommand::pinGenerate_drawsAgainRatherThanAGuessablePin()
{
    QList<quint32> draws{12345678u, 0u, 87654321u, 22222222u, 31415926u, 11111111u};
    const QString drawn = drawPin([&draws](quint32 bound) {
        [&] { QCOMPARE(bound, 100000000u); }();
        return draws.takeFirst();
    });
    QCOMPARE(drawn, QStringLiteral("31415926"));
    QCOMPARE(draws.size(), 1);
    QCOMPARE(drawPin([](quint32) { return 4711u; }), QStringLiteral("00004711"));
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
    QTest::newRow("missing receipt key") << QStringList{"--db", "x.sqlite", "--receipt-key", "/nonexistent.key"}
                                         << "No receipt key: /nonexistent.key cannot be read";
    QTest::newRow("receipt key not a key")
        << QStringList{"--db", "x.sqlite", "--receipt-key", QVX_TEST_DATA "/report/empty.xml"}
        << "No receipt key: " QVX_TEST_DATA "/report/empty.xml is no receipt signing key file.";
    QTest::newRow("zero time-out") << QStringList{"--db", "x.sqlite", "--read-timeout", "0"}
                                   << "--read-timeout wants whole seconds";
    QTest::newRow("zero database time-out")
        << QStringList{"--db", "x.sqlite", "--db-timeout", "0"} << "--db-timeout wants a whole number from 1 to 600.";
    QTest::newRow("address limit not a number") << QStringList{"--db", "x.sqlite", "--address-wrong-pins", "many"}
                                                << "--address-wrong-pins wants a whole number";
    QTest::newRow("no memory for bodies") << QStringList{"--db", "x.sqlite", "--max-body-memory", "0"}
                                          << "--max-body-memory wants a whole number from 1 to 65536.";
    QTest::newRow("no days of filing log") << QStringList{"--db", "x.sqlite", "--keep-log-days", "0"}
                                           << "--keep-log-days wants a whole number from 1 to 36500.";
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

// Without --receipt-key, serve signs with the key in the service's state
// folder when there is one, and says with which.
void TestServeCommand::serve_signsWithTheStateFoldersKey()
{
    QCOMPARE(pin({"set", "12345", "--db", m_central->address()}, Pin + QLatin1Char('\n')).status, 0);
    QTemporaryDir stateDir;
    QString why;
    QVERIFY2(makeReceiptKeys(stateDir.filePath("receipt.key"), stateDir.filePath("receipt.pub"), why), qPrintable(why));
    QByteArray publicKey;
    QVERIFY(readPublicKey(stateDir.filePath("receipt.pub"), publicKey, why));
    qputenv("STATE_DIRECTORY", stateDir.path().toLocal8Bit());
    const auto unset = qScopeGuard([] { qunsetenv("STATE_DIRECTORY"); });

    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    QByteArray answer;
    QTimer driver;
    driver.setInterval(20);
    int ticks = 0;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("Serving http://127.0.0.1:(\\d+)/")).match(out);
        if (!m.hasMatch() && ++ticks < 1000)
            return;
        driver.stop();
        if (m.hasMatch())
            answer = post(m.captured(1).toUShort(), reportDocument(test::cleanReport(), Pin));
        ::raise(SIGTERM);
    });
    driver.start();
    QCOMPARE(serveCommand({"--db", m_central->address(), "--listen", "127.0.0.1:0"}, outStream, errStream), 0);
    QVERIFY2(out.contains(QStringLiteral("Receipts signed with key ") + keyIdOf(publicKey) + QStringLiteral(" from ") +
                          stateDir.filePath("receipt.key")),
             qPrintable(out));
    QVERIFY2(answer.endsWith("\r\n\r\nTransmission Successful!"), answer.constData());
    const QRegularExpressionMatch header =
        QRegularExpression(QStringLiteral("\r\nQuorix-Receipt: ([A-Za-z0-9+/=]+)\r\n"),
                           QRegularExpression::CaseInsensitiveOption)
            .match(QString::fromLatin1(answer));
    QVERIFY2(header.hasMatch(), answer.constData());
    Receipt receipt;
    QVERIFY2(parseReceipt(QByteArray::fromBase64(header.captured(1).toLatin1()), receipt, why), qPrintable(why));
    QVERIFY2(verifyReceipt(receipt, publicKey, why), qPrintable(why));
    QCOMPARE(receipt.charter, 12345);
    QCOMPARE(receipt.version, 1);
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
        } else if (step == 1) {
            // The head must be on its way before the count starts: on a busy
            // machine the connection itself can take longer than the wait.
            if (client.state() == QAbstractSocket::ConnectedState && client.bytesToWrite() == 0)
                step = 2;
        } else if (step < 50) {
            ++step; // let the server take the connection and read the head
        } else if (step == 50) {
            signalled = true;
            ::raise(SIGTERM);
            step = 51;
        } else if (step < 60) {
            ++step;
        } else if (step == 60) {
            client.write(body.mid(200));
            step = 61;
        } else {
            answer += client.readAll();
        }
    });
    driver.start();
    // The service's state folder, as systemd names it: empty here.
    QTemporaryDir stateDir;
    qputenv("STATE_DIRECTORY", stateDir.path().toLocal8Bit());
    const auto unset = qScopeGuard([] { qunsetenv("STATE_DIRECTORY"); });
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
    // Without a key (none in the state folder, none named) it files as
    // before, and says so once.
    QCOMPARE(out.count(QStringLiteral("Filings get no receipt: no key at ") + stateDir.filePath("receipt.key")), 1);
    QVERIFY(out.contains(QStringLiteral("Stopping")));
    QVERIFY(out.trimmed().endsWith(QStringLiteral("Stopped")));
    QVERIFY(!out.contains(Pin));
    QSqlQuery q(m_central->db());
    QVERIFY(q.exec(QStringLiteral("select uploaded_by from QVXReport where join_number = 7")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Courio"));
}

// --address-wrong-pins reaches every worker's store: with a limit of 2, the
// third filing from one address is locked out although the charter has had
// only two wrong PINs and this one is right.
void TestServeCommand::serve_storeOptionsReachTheWorkers()
{
    QCOMPARE(pin({"set", "12345", "--db", m_central->address()}, Pin + QLatin1Char('\n')).status, 0);

    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    const QList<QByteArray> bodies{reportDocument(test::cleanReport(), QStringLiteral("999999")),
                                   reportDocument(test::cleanReport(), QStringLiteral("999998")),
                                   reportDocument(test::cleanReport(), Pin)};
    QList<QByteArray> answers;
    QTcpSocket client;
    QByteArray pending;
    quint16 port = 0;
    int ticks = 0;

    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (port == 0) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("Serving http://127.0.0.1:(\\d+)/")).match(out);
            if (!m.hasMatch())
                return;
            port = m.captured(1).toUShort();
        }
        // The server may close the connection with its answer: read what came
        // before looking at the state.
        if (client.isOpen())
            pending += client.readAll();
        if (pending.startsWith("HTTP/1.1 ") && pending.contains("\r\n\r\n")) {
            const qsizetype head = pending.indexOf("\r\n\r\n") + 4;
            const QRegularExpressionMatch length =
                QRegularExpression(QStringLiteral("Content-Length: (\\d+)"), QRegularExpression::CaseInsensitiveOption)
                    .match(QString::fromLatin1(pending.left(head)));
            if (length.hasMatch() && pending.size() >= head + length.captured(1).toInt()) {
                answers.append(pending.mid(head));
                pending.clear();
                client.abort();
            }
        }
        if (client.state() != QAbstractSocket::UnconnectedState)
            return;
        // All answered, or given up after 20 s so that the comparison fails.
        if (answers.size() == bodies.size() || ++ticks > 1000) {
            ::raise(SIGTERM);
            driver.stop();
            return;
        }
        const QByteArray &body = bodies.at(answers.size());
        pending.clear();
        client.connectToHost(QHostAddress::LocalHost, port);
        client.write("POST " + DefaultFilingPath.toLatin1() +
                     " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: text/xml\r\n"
                     "Content-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
    });
    driver.start();
    const int status = serveCommand(
        {"--db", m_central->address(), "--listen", "127.0.0.1:0", "--workers", "2", "--address-wrong-pins", "2"},
        outStream, errStream);
    QCOMPARE(status, 0);
    QCOMPARE(answers, QList<QByteArray>({filing_text::invalidPin(QStringLiteral("12345")).toUtf8(),
                                         filing_text::invalidPin(QStringLiteral("12345")).toUtf8(),
                                         filing_text::LockedOut.toUtf8()}));
    QVERIFY2(out.contains(QStringLiteral(" 12345 address-locked-out ")), qPrintable(out));
}

// The server's own messages are lines of the access log's stream: a Qt
// message as one escaped line, the same message again within the window only
// counted, and the count written once the window has passed. Once the log is
// gone, messages go where they went before.
void TestServeCommand::serverLog_oneLineEachRepeatsFolded()
{
    QStringList lines;
    {
        ServerLog log([&](const QString &line) { lines << line; }, std::chrono::milliseconds(300));
        log.takeQtMessages();
        for (int i = 0; i < 3; ++i)
            qWarning("Unable to free statement: no connection to the server\n");
        qWarning("a\x1b[31m red\\ \t line\r\nend");
        QTRY_COMPARE(lines.size(), 3); // the count, once the window has passed
        qWarning("Unable to free statement: no connection to the server\n");
        log.databaseFailed(QStringLiteral("connection refused\n\tIs the server running?"));
        log.databaseFailed(QStringLiteral("still refused"));
        log.databaseAnswered();
        log.databaseAnswered();
    }
    QCOMPARE(lines, QStringList({
                        "Qt warning: Unable to free statement: no connection to the server",
                        "Qt warning: a\\x1b[31m red\\x5c line end",
                        "Qt warning: Unable to free statement: no connection to the server (2 more times)",
                        "Qt warning: Unable to free statement: no connection to the server",
                        "Central database unreachable: connection refused Is the server running?",
                        "Central database answering again",
                    }));
    QTest::ignoreMessage(QtWarningMsg, "after the log");
    qWarning("after the log");
    QCOMPARE(lines.size(), 6);
}

// The central database stops while a filing waits on it (for a lock a staff
// member holds), stays down for a filing, and starts again. The server, a
// process of its own here, says so in one line each way on its standard
// output, where the PostgreSQL driver's warnings and the server's notices go
// too, writes nothing on standard error, and files again afterwards.
void TestServeCommand::serve_databaseRestart_data()
{
    QTest::addColumn<QString>("shutdown"); // pg_ctl's mode

    QTest::newRow("fast: sessions ended") << "fast";
    QTest::newRow("immediate: sessions told with a warning") << "immediate";
}

void TestServeCommand::serve_databaseRestart()
{
    QFETCH(QString, shutdown);

    test::PrivateServer pg;
    QVERIFY(pg.start());
    const auto stopPg = qScopeGuard([&] { pg.stop(); });
    const QString seeded = seedRiverside(pg.address);
    QVERIFY2(seeded.isEmpty(), qPrintable(seeded));

    QProcess server;
    const auto stopServer = qScopeGuard([&] {
        server.kill();
        server.waitForFinished(5000);
    });
    QByteArray out;
    const quint16 port = startServe(server, pg.address, {"--workers", "1", "--db-timeout", "60"}, out);
    QVERIFY2(port != 0, out.constData());
    QElapsedTimer timer;

    const QByteArray body = reportDocument(test::cleanReport(), Pin);
    QVERIFY(post(port, body).endsWith("Transmission Successful!"));

    // A staff member's lock keeps the next filing waiting in its transaction.
    QByteArray held;
    {
        QString error;
        QSqlDatabase staff = openCentralDatabase(pg.address, QStringLiteral("restart-staff"), error);
        QVERIFY2(staff.isValid(), qPrintable(error));
        QSqlQuery q(staff);
        // What is committed so far outlives an immediate stop of this server,
        // which commits without waiting for the disk.
        QVERIFY(q.exec(QStringLiteral("checkpoint")));
        QVERIFY(staff.transaction() && q.exec(QStringLiteral("lock table CU030 in access exclusive mode")));
        QTcpSocket waiting;
        waiting.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(waiting.waitForConnected(5000));
        waiting.write("POST " + DefaultFilingPath.toLatin1() +
                      " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: text/xml\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QVERIFY(waiting.waitForBytesWritten(5000));
        bool blocked = false;
        for (int i = 0; i < 300 && !blocked; ++i) {
            blocked = q.exec(QStringLiteral("select count(*) from pg_stat_activity where wait_event_type = 'Lock'")) &&
                      q.next() && q.value(0).toInt() > 0;
            if (!blocked)
                QTest::qWait(100);
        }
        QVERIFY(blocked);

        const QString halt =
            QString(pg.haltCommand).replace(QStringLiteral("-m fast"), QStringLiteral("-m ") + shutdown);
        QCOMPARE(std::system(halt.toLocal8Bit().constData()), 0);
        timer.restart();
        while (waiting.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 30000)
            if (waiting.waitForReadyRead(100))
                held += waiting.readAll();
        held += waiting.readAll();
    }
    closeCentralDatabase(QStringLiteral("restart-staff"));
    QVERIFY2(held.startsWith("HTTP/1.1 503 "), held.constData());
    QVERIFY(post(port, body).startsWith("HTTP/1.1 503 "));
    QVERIFY(pg.restart());
    const QByteArray after = post(port, body);

    server.terminate();
    QVERIFY(server.waitForFinished(30000));
    out += server.readAllStandardOutput();
    QVERIFY2(after.endsWith("Transmission Successful!"), QByteArray(after + '\n' + out).constData());
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
    const QByteArray err = server.readAllStandardError();
    QVERIFY2(err.isEmpty(), err.constData());

    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList events = lines.filter(QRegularExpression(QStringLiteral("^Central database ")));
    QCOMPARE(events.size(), 2);
    QVERIFY2(events.at(0).startsWith(QStringLiteral("Central database unreachable: ")), qPrintable(events.at(0)));
    QCOMPARE(events.at(1), QStringLiteral("Central database answering again"));
    QCOMPARE(lines.filter(QStringLiteral(" 12345 accepted 200 ")).size(), 2);
    QVERIFY(lines.indexOf(events.at(1)) < lines.indexOf(lines.filter(QStringLiteral(" 12345 accepted 200 ")).last()));
    // Every line is one: no blank line, nothing left over from a message of
    // several lines.
    for (const QString &line : lines)
        QVERIFY2(!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('\t')), qPrintable(line));
}

// A primary lost in the middle of a season: what was accepted before is on
// the standby (synchronous replication), a filing while no host takes writes
// is answered 503, and the first filing after the promotion is stored on the
// new primary by the same server process, which connects there by itself.
void TestServeCommand::serve_failoverToThePromotedStandby()
{
    test::ReplicatedServers pg;
    QVERIFY(pg.start());
    const QString seeded = seedRiverside(pg.address);
    QVERIFY2(seeded.isEmpty(), qPrintable(seeded));

    QProcess server;
    const auto stopServer = qScopeGuard([&] {
        server.kill();
        server.waitForFinished(5000);
    });
    QByteArray out;
    const quint16 port = startServe(server, pg.address, {"--workers", "1"}, out);
    QVERIFY2(port != 0, out.constData());

    const QByteArray body = reportDocument(test::cleanReport(), Pin);
    QVERIFY(post(port, body).endsWith("Transmission Successful!"));
    QVERIFY(pg.killPrimary());
    const QByteArray inTheGap = post(port, body);
    QVERIFY2(inTheGap.startsWith("HTTP/1.1 503 "), inTheGap.constData());
    QVERIFY(pg.promote());
    const QByteArray after = post(port, body);
    QVERIFY2(after.endsWith("Transmission Successful!"), QByteArray(after + '\n' + out).constData());

    // On the promoted server alone: both accepted filings, each once, as
    // versions 1 and 2 and in the filing log.
    QString error;
    {
        QSqlDatabase db = openCentralDatabase(pg.standby, QStringLiteral("failover-check"), error);
        QVERIFY2(db.isValid(), qPrintable(error));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("select count(*), max(version) from qvx_report_version where cu_number = 12345")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 2);
        QCOMPARE(q.value(1).toInt(), 2);
        QVERIFY(q.exec(QStringLiteral("select count(*) from qvx_filing_log where outcome = 'accepted'")) && q.next());
        QCOMPARE(q.value(0).toInt(), 2);
    }
    closeCentralDatabase(QStringLiteral("failover-check"));
    server.terminate();
    QVERIFY(server.waitForFinished(30000));
    out += server.readAllStandardOutput();
    QVERIFY2(out.contains("Central database answering again"), out.constData());
}

QTEST_GUILESS_MAIN(TestServeCommand)
#include "test_serve_command.moc"
