#include "agency/pin_hash.h"
#include "agency/sql_filing_store.h"
#include "agency/upload_server.h"
#include "platform/clock.h"
#include "regional/central_database.h"
#include "report/report_file.h"
#include "support/central_db_support.h"
#include "validation/clean_report.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace qvx;

namespace {

const QString Pin = QStringLiteral("4711");
const QString StoreConnection = QStringLiteral("filing-store");

QVariant scalar(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return QVariant();
    return q.value(0);
}

// The report stored under a join number and date, read back column by column.
Report storedReport(const QSqlDatabase &db, int join, const QString &date)
{
    Report r;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select * from QVXReport where join_number = ? and Report_Date = ?"));
    q.addBindValue(join);
    q.addBindValue(date);
    if (!q.exec() || !q.next())
        return r;
    for (int s = 0; s <= slot::comments; ++s)
        r.setHeader(s, q.value(s + 1).toString());
    q.prepare(QStringLiteral("select * from officials where JOIN_NUMBER = ? and Report_Date = ? order by seq"));
    q.addBindValue(join);
    q.addBindValue(date);
    q.exec();
    while (q.next()) {
        Report::OfficialRow row{};
        for (int c = 0; c <= ocol::acctnumber; ++c)
            row[c] = q.value(c + 3).toString();
        r.appendOfficial(row);
    }
    q.prepare(QStringLiteral("select * from Branches where JOIN_NUMBER = ? and Report_Date = ? order by seq"));
    q.addBindValue(join);
    q.addBindValue(date);
    q.exec();
    while (q.next()) {
        Report::BranchRow row{};
        for (int c = 0; c <= bcol::isforeign; ++c)
            row[c] = q.value(c + 3).toString();
        r.appendBranch(row);
    }
    return r;
}

} // namespace

// Runs every test on SQLite and on PostgreSQL.
class TestSqlFilingStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data() { test::addEngineRows(); }
    void init();
    void cleanup();
    void setPin_keepsOnlyAHash();
    void charter_knownWithRecentWrongPins();
    void filings_overRealServer();

private:
    std::unique_ptr<test::TestCentralDatabase> m_central;
};

void TestSqlFilingStore::init()
{
    QFETCH_GLOBAL(QString, engine);
    m_central = std::make_unique<test::TestCentralDatabase>(engine);
    QVERIFY2(m_central->isValid(), qPrintable(m_central->error()));
    QVERIFY2(m_central->exec({QStringLiteral("insert into CU030 values (12345, 'Riverside Federal Credit Union', '1', "
                                             "'S1', 4, 'VA', 'Active', 7)"),
                              QStringLiteral("insert into CU030 values (500, 'Hilltop Credit Union', '2', 'S2', 1, "
                                             "'MD', 'Active', 8)")}),
             qPrintable(m_central->error()));
    QString error;
    QSqlDatabase store = openCentralDatabase(m_central->address(), StoreConnection, error);
    QVERIFY2(store.isValid(), qPrintable(error));
}

void TestSqlFilingStore::cleanup()
{
    closeCentralDatabase(StoreConnection);
    m_central.reset();
}

void TestSqlFilingStore::setPin_keepsOnlyAHash()
{
    QSqlDatabase db = m_central->db();
    QString error;
    QVERIFY2(setCharterPin(db, 12345, Pin, error), qPrintable(error));
    const QByteArray first =
        scalar(db, QStringLiteral("select pin_hash from cu_pin where CU_Number = 12345")).toString().toLatin1();
    QVERIFY(first.startsWith("$argon2id$"));
    QVERIFY(!first.contains(Pin.toLatin1()));
    QVERIFY(verifyPin(Pin, first));

    // A new PIN replaces the old one and forgets the wrong PINs.
    QVERIFY(m_central->exec({QStringLiteral("insert into cu_pin_failure values (12345, 1)")}));
    QVERIFY2(setCharterPin(db, 12345, QStringLiteral("9999"), error), qPrintable(error));
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin")).toInt(), 1);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure")).toInt(), 0);
    const QByteArray second = scalar(db, QStringLiteral("select pin_hash from cu_pin")).toString().toLatin1();
    QVERIFY(verifyPin(QStringLiteral("9999"), second));
    QVERIFY(!verifyPin(Pin, second));

    // Only charters the agency knows get a PIN; the PIN is never in a message.
    QVERIFY(!setCharterPin(db, 54321, Pin, error));
    QCOMPARE(error, QStringLiteral("Charter number 54321 is not in the central database."));
    QVERIFY(!setCharterPin(db, 500, QStringLiteral("  "), error));
    QCOMPARE(error, QStringLiteral("The PIN is empty."));
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin")).toInt(), 1);
}

void TestSqlFilingStore::charter_knownWithRecentWrongPins()
{
    QSqlDatabase db = m_central->db();
    QString error;
    QVERIFY2(setCharterPin(db, 12345, Pin, error), qPrintable(error));
    SqlFilingStore store(StoreConnection);

    const CharterRecord unknown = store.charter(54321);
    QVERIFY(!unknown.known);
    const CharterRecord noPin = store.charter(500);
    QVERIFY(noPin.known);
    QVERIFY(noPin.pinHash.isEmpty());

    const QDateTime t0 = test::checkDay().toUTC();
    for (int i = 0; i < 7; ++i)
        store.recordWrongPin(12345, t0.addSecs(i * 10));
    store.recordWrongPin(500, t0.addSecs(100));
    CharterRecord r = store.charter(12345);
    QVERIFY(r.known);
    QVERIFY(verifyPin(Pin, r.pinHash));
    QCOMPARE(r.recentWrongPins.size(), LockoutWrongPins);
    QCOMPARE(r.recentWrongPins.first(), t0.addSecs(60));
    QCOMPARE(r.recentWrongPins.last(), t0.addSecs(20));

    store.clearWrongPins(12345);
    QVERIFY(store.charter(12345).recentWrongPins.isEmpty());
    QCOMPARE(store.charter(500).recentWrongPins.size(), 1);

    // Wrong PINs long past are pruned as new ones come.
    store.recordWrongPin(500, t0.addDays(1));
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure where CU_Number = 500")).toInt(), 1);
}

// The server on 127.0.0.1 over the central database: each answer's exact body,
// the lock-out, and only the accepted report handed on to be stored.
void TestSqlFilingStore::filings_overRealServer()
{
    QSqlDatabase db = m_central->db();
    QString error;
    QVERIFY2(setCharterPin(db, 12345, Pin, error), qPrintable(error));
    SqlFilingStore store(StoreConnection);
    FixedClock clock(test::checkDay());
    FilingService service(store, clock);
    UploadServer server(service, nullptr);
    const quint16 port = server.listenOn(QHostAddress::LocalHost, 0, nullptr, error);
    QVERIFY2(port != 0, qPrintable(error));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(DefaultFilingPath));

    QNetworkAccessManager manager;
    const auto file = [&](const Report &report, const QString &pin) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml"));
        QNetworkReply *reply = manager.post(request, reportDocument(report, pin));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->readAll();
        delete reply;
        return body;
    };

    Report unknown = test::cleanReport();
    unknown.setHeader(slot::cu_number, QStringLiteral("54321"));
    QCOMPARE(file(unknown, Pin), QByteArray("Charter number 54321 is not known to Vantor."));
    Report faulty = test::cleanReport();
    faulty.setHeader(slot::phone, QStringLiteral("5551234"));
    QCOMPARE(file(faulty, Pin), QByteArray("a Valid Phone is a required field "));
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from QVXReport")).toInt(), 0);
    QCOMPARE(file(test::cleanReport(), Pin), QByteArray("Transmission Successful!"));
    QCOMPARE(storedReport(db, 7, QStringLiteral("12/31/2005")), test::cleanReport());
    QCOMPARE(scalar(db, QStringLiteral("select uploaded_by from QVXReport")).toString(), QStringLiteral("Courio"));

    for (int i = 0; i < LockoutWrongPins; ++i)
        QCOMPARE(file(test::cleanReport(), QStringLiteral("1234")), QByteArray("Invalid PIN for charter 12345."));
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure")).toInt(), LockoutWrongPins);
    QCOMPARE(file(test::cleanReport(), Pin), QByteArray("Too many wrong PINs; try again later."));
    clock.set(test::checkDay().addSecs(LockoutSecs));
    QCOMPARE(file(test::cleanReport(), Pin), QByteArray("Transmission Successful!"));
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure")).toInt(), 0);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from QVXReport")).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestSqlFilingStore)
#include "test_sql_filing_store.moc"
