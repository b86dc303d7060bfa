#include "agency/filing_log.h"
#include "agency/filing_workers.h"
#include "agency/pin_hash.h"
#include "agency/sql_filing_store.h"
#include "agency/upload_server.h"
#include "central/central_database.h"
#include "central/report_store.h"
#include "central/staff.h"
#include "platform/clock.h"
#include "report/report_file.h"
#include "submission/server_upload.h"
#include "support/central_db_support.h"
#include "support/retrieval_support.h"
#include "validation/clean_report.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <barrier>
#include <thread>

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

// Two filings of the same report (charter and date) that differ everywhere a
// mix of them would show: the header, the officials and their number, the
// branches and their number.
Report firstVersion()
{
    Report r = test::cleanReport();
    r.setHeader(slot::comments, QStringLiteral("First version"));
    r.appendOfficial(test::officialRow(QStringLiteral("Garcia"), QStringLiteral("Board Member")));
    return r;
}

Report secondVersion()
{
    Report r = test::cleanReport();
    r.setHeader(slot::comments, QStringLiteral("Second version"));
    r.setHeader(slot::hours, QStringLiteral("8-4"));
    for (int row = 0; row < r.officialCount(); ++row)
        r.setOfficial(row, ocol::firstname, QStringLiteral("Lee"));
    r.setBranchCount(0);
    r.setBranchRow(0, {});
    r.setBranchRow(1, {});
    return r;
}

// "" when the central database holds one of the two versions whole under the
// clean report's key, as a regional office retrieves it; else what it holds.
QString oneWholeVersion(test::TestCentralDatabase &central)
{
    const int headers = scalar(central.db(), QStringLiteral("select count(*) from QVXReport")).toInt();
    const test::RetrievedReport got =
        test::retrieveReport(central.address(), QStringLiteral("12345"), QStringLiteral("2005"));
    if (headers == 1 && got.outcome == RetrievalOutcome::Loaded &&
        (got.report == firstVersion() || got.report == secondVersion()))
        return QString();
    return QStringLiteral("%1 headers; retrieved \"%2\" with %3 officials, %4 branches")
        .arg(headers)
        .arg(got.report.header(slot::comments))
        .arg(got.report.officialCount())
        .arg(got.report.branchCount());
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
    void checkPin_countsPerNetwork_keepsTheRecord();
    void ceiling_locksEveryNetwork_untilUnlockOrNewPin();
    void wrongPins_boundedPerCharter();
    void olderDatabase_gainsThePinColumns();
    void status_showsTheRecordByNetwork();
    void heldLocks_answerUnavailableThenFile();
    void wrongPinsAtOnce_overTwoConnections_lockAfterFive();
    void ceilingAtOnce_overTwoConnections_neverPassed();
    void filings_overRealServer();
    void sameReportStoredTwiceAtOnce_leavesOneWhole();
    void sameReportFiledTwiceAtOnce_overTwoServers();
    void filingLog_writtenAndRead();
    void filingLog_prunedNoShorterThanTheFloor_data();
    void filingLog_prunedNoShorterThanTheFloor();
    void flood_foldsIntoFewRows_data();
    void flood_foldsIntoFewRows();
    void oversizeBody_loggedAsAnnounced();
    void olderDatabase_gainsTheLogsColumns();
    void filingLogFails_acceptedNotStored();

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

    // A new PIN replaces the old one; the wrong PINs stay on record and
    // count from its issue on.
    QVERIFY(m_central->exec({QStringLiteral("insert into cu_pin_failure (CU_Number, failed_at) values (12345, 1)")}));
    const QDateTime issued(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    QVERIFY2(setCharterPin(db, 12345, QStringLiteral("9999"), error, issued), qPrintable(error));
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin")).toInt(), 1);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure")).toInt(), 1);
    QCOMPARE(scalar(db, QStringLiteral("select issued_at from cu_pin")).toLongLong(), issued.toMSecsSinceEpoch());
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

// A verifier that counts what it is asked and answers as verifyPin would.
struct CountingPin
{
    int verified = 0;
    PinVerifier operator()(const QString &given)
    {
        return [this, given](const QByteArray &hash) {
            ++verified;
            return verifyPin(given, hash);
        };
    }
};

QString wrongPinsOf(const QSqlDatabase &db, int charter)
{
    return scalar(db, QStringLiteral("select count(*) from cu_pin_failure where CU_Number = %1").arg(charter))
        .toString();
}

// The store's own PIN check: wrong PINs lock out their network (an IPv4
// address, an IPv6 /64) and no other; each keeps its address and network; a
// right PIN leaves them on record; a network over its own limit is not
// looked at; old rows go once they count for nothing.
void TestSqlFilingStore::checkPin_countsPerNetwork_keepsTheRecord()
{
    QSqlDatabase db = m_central->db();
    QString error;
    const QDateTime t0 = test::checkDay().toUTC();
    QVERIFY2(setCharterPin(db, 12345, Pin, error, t0.addDays(-30)), qPrintable(error));
    FilingStoreSettings settings;
    settings.addressWrongPins = 12;
    SqlFilingStore store(StoreConnection, settings);
    CountingPin pin;
    const QString attacker = QStringLiteral("192.0.2.7");

    QCOMPARE(store.checkPin(54321, attacker, t0, pin(Pin)), PinCheck::UnknownCharter);
    QCOMPARE(store.checkPin(500, attacker, t0, pin(Pin)), PinCheck::Wrong); // no PIN issued, yet verified
    QCOMPARE(pin.verified, 1);
    for (int i = 0; i < LockoutWrongPins; ++i)
        QCOMPARE(store.checkPin(12345, attacker, t0.addSecs(i * 10), pin(QStringLiteral("1234"))), PinCheck::Wrong);
    QCOMPARE(store.checkPin(12345, attacker, t0.addSecs(60), pin(Pin)), PinCheck::LockedOut);
    QCOMPARE(pin.verified, 1 + LockoutWrongPins);
    // A stranger's guesses never keep the right PIN out of another network.
    QCOMPARE(store.checkPin(12345, QStringLiteral("192.0.2.8"), t0.addSecs(61), pin(Pin)), PinCheck::Matched);
    // An IPv6 client is its /64, whichever addresses of it guess.
    for (int i = 0; i < LockoutWrongPins; ++i)
        QCOMPARE(store.checkPin(12345, QStringLiteral("2001:db8:0:1::%1").arg(i + 1), t0.addSecs(70 + i),
                                pin(QStringLiteral("1234"))),
                 PinCheck::Wrong);
    QCOMPARE(store.checkPin(12345, QStringLiteral("2001:db8:0:1:ffff::9"), t0.addSecs(80), pin(Pin)),
             PinCheck::LockedOut);
    QCOMPARE(store.checkPin(12345, QStringLiteral("2001:db8:0:2::9"), t0.addSecs(81), pin(Pin)), PinCheck::Matched);

    // The right PINs left every wrong PIN on record, with address and network,
    // and recorded when they came.
    QCOMPARE(wrongPinsOf(db, 12345), QStringLiteral("10"));
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure where client = '192.0.2.7' and network "
                                       "= '192.0.2.7'"))
                 .toInt(),
             1 + LockoutWrongPins);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure where client = '2001:db8:0:1::3' and "
                                       "network = '2001:db8:0:1::/64'"))
                 .toInt(),
             1);
    QCOMPARE(scalar(db, QStringLiteral("select matched_at from cu_pin where CU_Number = 12345")).toLongLong(),
             t0.addSecs(81).toMSecsSinceEpoch());
    // The locked network is still out of this charter after the right PINs.
    QCOMPARE(store.checkPin(12345, attacker, t0.addSecs(90), pin(Pin)), PinCheck::LockedOut);

    // The attacker's network has 6 wrong PINs; 6 more on other charters reach
    // its limit of 12, after which nothing it sends is looked at or counted.
    QVERIFY(m_central->exec({QStringLiteral("insert into CU030 values (600, 'Lakeside CU', '2', 'S2', 1, 'MD', "
                                            "'Active', 9)")}));
    for (int i = 0; i < 6; ++i)
        QCOMPARE(store.checkPin(i < 4 ? 500 : 600, attacker, t0.addSecs(100 + i), pin(Pin)), PinCheck::Wrong);
    const int verified = pin.verified;
    QCOMPARE(store.checkPin(600, attacker, t0.addSecs(110), pin(Pin)), PinCheck::AddressLockedOut);
    QCOMPARE(store.checkPin(12345, QStringLiteral("::ffff:192.0.2.7"), t0.addSecs(111), pin(Pin)), PinCheck::LockedOut);
    QCOMPARE(pin.verified, verified);
    QCOMPARE(wrongPinsOf(db, 600), QStringLiteral("2"));
    QCOMPARE(store.checkPin(600, QString(), t0.addSecs(112), pin(Pin)), PinCheck::Wrong); // address not known
    // The network's limit looks back one window.
    QCOMPARE(store.checkPin(12345, attacker, t0.addSecs(100 + LockoutWindowSecs), pin(Pin)), PinCheck::Matched);

    // A day later, what counts for nothing goes as new rows come: of 12345
    // every row from before its last right PIN; of 500, which never had a
    // PIN, none, since every one counts toward its ceiling.
    QCOMPARE(store.checkPin(12345, attacker, t0.addDays(1), pin(QStringLiteral("1234"))), PinCheck::Wrong);
    QCOMPARE(wrongPinsOf(db, 12345), QStringLiteral("1"));
    QCOMPARE(store.checkPin(500, attacker, t0.addDays(1), pin(Pin)), PinCheck::Wrong);
    QCOMPARE(wrongPinsOf(db, 500), QStringLiteral("6"));
}

// 100 wrong PINs for one charter from any networks lock it for every network,
// without a look at the PIN and without a row more, until pin unlock or a
// new PIN; an unlock dated ahead of the server's clock does not count yet.
void TestSqlFilingStore::ceiling_locksEveryNetwork_untilUnlockOrNewPin()
{
    QSqlDatabase db = m_central->db();
    QString error;
    const QDateTime t0 = test::checkDay().toUTC();
    QVERIFY2(setCharterPin(db, 12345, Pin, error, t0.addDays(-30)), qPrintable(error));
    SqlFilingStore store(StoreConnection);
    CountingPin pin;
    // 99 wrong PINs over the last days from 33 networks, three each: no
    // network and no address is over its own limit.
    QSqlQuery q(db);
    QVERIFY(q.prepare(QStringLiteral("insert into cu_pin_failure (CU_Number, failed_at, client, network) "
                                     "values (12345, ?, ?, ?)")));
    for (int i = 0; i < CharterWrongPinCeiling - 1; ++i) {
        const QString client = QStringLiteral("203.0.113.%1").arg(i / 3);
        q.addBindValue(t0.addSecs(-3 * 24 * 3600 + i * 1800).toMSecsSinceEpoch());
        q.addBindValue(client);
        q.addBindValue(client);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    q.finish();
    QCOMPARE(store.checkPin(12345, QStringLiteral("192.0.2.1"), t0, pin(QStringLiteral("1234"))), PinCheck::Wrong);
    const int verified = pin.verified;
    for (const QString &client : {QStringLiteral("198.51.100.7"), QStringLiteral("2001:db8::7"), QString()})
        QCOMPARE(store.checkPin(12345, client, t0.addSecs(10), pin(Pin)), PinCheck::CharterLockedOut);
    QCOMPARE(pin.verified, verified);
    QCOMPARE(wrongPinsOf(db, 12345), QString::number(CharterWrongPinCeiling));

    CharterPinStatus status;
    QVERIFY2(readCharterPinStatus(db, 12345, t0.addSecs(20), DefaultAddressWrongPins, status, error),
             qPrintable(error));
    QVERIFY(status.charterLockedOut());
    QCOMPARE(status.ceilingWrongPins, CharterWrongPinCeiling);
    QCOMPARE(status.ceilingCountStart, t0.addDays(-30));

    // Dated ahead of the server's clock, an unlock waits for it; then the
    // right PIN files, and the wrong PINs, which count for nothing any more,
    // are let go.
    QCOMPARE(unlockCharter(db, 12345, t0.addSecs(3600), error), CharterWrongPinCeiling);
    QCOMPARE(wrongPinsOf(db, 12345), QString::number(CharterWrongPinCeiling));
    QCOMPARE(store.checkPin(12345, QStringLiteral("198.51.100.7"), t0.addSecs(30), pin(Pin)),
             PinCheck::CharterLockedOut);
    QCOMPARE(store.checkPin(12345, QStringLiteral("198.51.100.7"), t0.addSecs(3600), pin(Pin)), PinCheck::Matched);
    QCOMPARE(wrongPinsOf(db, 12345), QStringLiteral("0"));
    QCOMPARE(unlockCharter(db, 500, t0, error), -2); // no PIN, nothing to unlock

    // Locked again by 100 more; a new PIN lifts it too.
    const QDateTime t1 = t0.addDays(2);
    for (int i = 0; i < CharterWrongPinCeiling; ++i)
        QCOMPARE(store.checkPin(12345, QStringLiteral("10.1.%1.%2").arg(i / 200).arg(i % 200), t1.addSecs(i),
                                pin(QStringLiteral("1234"))),
                 PinCheck::Wrong);
    QCOMPARE(store.checkPin(12345, QStringLiteral("198.51.100.7"), t1.addSecs(200), pin(Pin)),
             PinCheck::CharterLockedOut);
    QVERIFY2(setCharterPin(db, 12345, QStringLiteral("902175"), error, t1.addSecs(300)), qPrintable(error));
    QCOMPARE(store.checkPin(12345, QStringLiteral("198.51.100.7"), t1.addSecs(400), pin(QStringLiteral("902175"))),
             PinCheck::Matched);
}

// However an attack and the credit union's filings interleave, a charter keeps
// a bounded number of wrong PINs: those toward the ceiling (at most 100), and
// of those before, the newest 100.
void TestSqlFilingStore::wrongPins_boundedPerCharter()
{
    QSqlDatabase db = m_central->db();
    QString error;
    const QDateTime t0 = test::checkDay().toUTC();
    QVERIFY2(setCharterPin(db, 12345, Pin, error, t0.addDays(-1)), qPrintable(error));
    SqlFilingStore store(StoreConnection);
    const auto right = [](const QByteArray &hash) { return verifyPin(Pin, hash); };
    const auto wrong = [](const QByteArray &) { return false; };
    int most = 0;
    QDateTime at = t0;
    for (int round = 0; round < 4; ++round) {
        // Within minutes of each other, from fresh networks each time.
        for (int i = 0; i < CharterWrongPinCeiling + 20; ++i) {
            at = at.addMSecs(500);
            const PinCheck check = store.checkPin(12345, QStringLiteral("10.%1.%2.1").arg(round).arg(i), at, wrong);
            QCOMPARE(check, i < CharterWrongPinCeiling ? PinCheck::Wrong : PinCheck::CharterLockedOut);
            most = qMax(most, wrongPinsOf(db, 12345).toInt());
        }
        QCOMPARE(unlockCharter(db, 12345, at, error) >= CharterWrongPinCeiling, true);
        at = at.addSecs(1);
        QCOMPARE(store.checkPin(12345, QStringLiteral("198.51.100.7"), at, right), PinCheck::Matched);
        most = qMax(most, wrongPinsOf(db, 12345).toInt());
    }
    QCOMPARE(most, 2 * CharterWrongPinCeiling);
}

// A database made before wrong PINs kept their address and network, and
// before a PIN kept its times, gains the columns (PostgreSQL its functions
// too); the wrong PINs it held count on toward the charter's ceiling.
void TestSqlFilingStore::olderDatabase_gainsThePinColumns()
{
    QSqlDatabase db = m_central->db();
    QStringList older{QStringLiteral("drop table cu_pin_failure"),
                      QStringLiteral("drop table cu_pin"),
                      QStringLiteral("drop table cu_pin_address_unlock"),
                      QStringLiteral("create table cu_pin (CU_Number integer not null, pin_hash text not null, "
                                     "primary key (CU_Number))"),
                      QStringLiteral("create table cu_pin_failure (CU_Number integer not null, failed_at "
                                     "bigint not null)"),
                      QStringLiteral("insert into cu_pin_failure values (12345, 1)")};
    if (m_central->isPostgres())
        older.prepend(QStringLiteral("drop function public.qvx_pin_failures(integer)"));
    QVERIFY2(m_central->exec(older), qPrintable(m_central->error()));
    QString error;
    QVERIFY2(createCentralSchema(db, error), qPrintable(error));
    QVERIFY2(createCentralSchema(db, error), qPrintable(error)); // and again, with nothing to add
    const QDateTime t0 = test::checkDay().toUTC();
    QVERIFY2(setCharterPin(db, 500, Pin, error, t0.addDays(-1)), qPrintable(error));
    QVERIFY(m_central->exec({QStringLiteral("insert into cu_pin (CU_Number, pin_hash) values (12345, 'x')")}));
    SqlFilingStore store(StoreConnection);
    const auto wrong = [](const QByteArray &) { return false; };
    QCOMPARE(store.checkPin(500, QStringLiteral("192.0.2.7"), t0, wrong), PinCheck::Wrong);
    QCOMPARE(scalar(db, QStringLiteral("select network from cu_pin_failure where CU_Number = 500")).toString(),
             QStringLiteral("192.0.2.7"));
    CharterPinStatus status;
    QVERIFY2(readCharterPinStatus(db, 12345, t0, DefaultAddressWrongPins, status, error), qPrintable(error));
    QVERIFY(status.hasPin);
    QCOMPARE(status.ceilingWrongPins, 1);
    QVERIFY(!status.resets.issued.isValid());
}

// pin status's view of a charter after an attack and a successful filing:
// the wrong PINs of the last half hour by network with their addresses, the
// networks locked out of the charter and over their own limits, and the
// ceiling's count since the right PIN. Unlocking an address lifts its own
// limit only; the charter's counts stay.
void TestSqlFilingStore::status_showsTheRecordByNetwork()
{
    QSqlDatabase db = m_central->db();
    QString error;
    const QDateTime t0 = test::checkDay().toUTC();
    QVERIFY2(setCharterPin(db, 12345, Pin, error, t0.addDays(-1)), qPrintable(error));
    FilingStoreSettings settings;
    settings.addressWrongPins = 8;
    SqlFilingStore store(StoreConnection, settings);
    const auto wrong = [](const QByteArray &) { return false; };
    const auto right = [](const QByteArray &hash) { return verifyPin(Pin, hash); };
    const QString a = QStringLiteral("192.0.2.7");
    // An hour ago one guess that no longer shows; then a's five on 12345 and
    // three on 500 (its limit of 8 reached), two from an IPv6 /64, the right PIN.
    QCOMPARE(store.checkPin(12345, a, t0.addSecs(-3600), wrong), PinCheck::Wrong);
    for (int i = 0; i < LockoutWrongPins; ++i)
        QCOMPARE(store.checkPin(12345, a, t0.addSecs(i * 60), wrong), PinCheck::Wrong);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(store.checkPin(500, a, t0.addSecs(300 + i), wrong), PinCheck::Wrong);
    QCOMPARE(store.checkPin(12345, QStringLiteral("2001:db8::1"), t0.addSecs(400), wrong), PinCheck::Wrong);
    QCOMPARE(store.checkPin(12345, QStringLiteral("2001:db8::2"), t0.addSecs(410), wrong), PinCheck::Wrong);
    QCOMPARE(store.checkPin(12345, QStringLiteral("198.51.100.9"), t0.addSecs(500), right), PinCheck::Matched);

    const QDateTime now = t0.addSecs(600);
    const auto read = [&](CharterPinStatus &status, const QDateTime &at) {
        QString readError;
        QVERIFY2(readCharterPinStatus(db, 12345, at, settings.addressWrongPins, status, readError),
                 qPrintable(readError));
    };
    CharterPinStatus status;
    read(status, now);
    QVERIFY(status.known && status.hasPin);
    QCOMPARE(status.resets.matched, t0.addSecs(500));
    QCOMPARE(status.ceilingWrongPins, 0);
    QCOMPARE(status.ceilingCountStart, t0.addSecs(500));
    QCOMPARE(status.networks.size(), 2);
    const NetworkPinStatus &v6 = status.networks.at(0); // the newest first
    QCOMPARE(v6.network, QStringLiteral("2001:db8::/64"));
    QCOMPARE(v6.wrongPins.size(), 2);
    QCOMPARE(v6.wrongPins.first().client, QStringLiteral("2001:db8::2"));
    QCOMPARE(v6.wrongPins.first().at, t0.addSecs(410));
    QVERIFY(!v6.lockedUntil.isValid());
    QCOMPARE(v6.addressWrongPins, 2);
    QVERIFY(!v6.addressLockedUntil.isValid());
    const NetworkPinStatus &v4 = status.networks.at(1);
    QCOMPARE(v4.network, a);
    QCOMPARE(v4.wrongPins.size(), LockoutWrongPins); // of 12345, the last half hour only
    QCOMPARE(v4.lockedUntil, t0.addSecs(4 * 60 + LockoutSecs));
    QCOMPARE(v4.addressWrongPins, 8);
    QCOMPARE(v4.addressLockedUntil, t0.addSecs(LockoutWindowSecs)); // when its 8th newest leaves the window

    // The address unlocked: its limit lifted, its lock on 12345 and the
    // charter's counts as they were.
    QCOMPARE(unlockAddress(db, a, now, error), 8);
    CharterPinStatus after;
    read(after, now);
    QCOMPARE(after.networks.at(1).addressWrongPins, 0);
    QVERIFY(!after.networks.at(1).addressLockedUntil.isValid());
    QCOMPARE(after.networks.at(1).addressUnlocked, now);
    QCOMPARE(after.networks.at(1).lockedUntil, v4.lockedUntil);
    QCOMPARE(store.checkPin(500, a, now.addSecs(1), wrong), PinCheck::Wrong);
    QCOMPARE(store.checkPin(12345, a, now.addSecs(2), right), PinCheck::LockedOut);

    // Unlocking the charter lifts the network's lock on it; the record stays.
    QVERIFY(unlockCharter(db, 12345, now.addSecs(3), error) >= LockoutWrongPins);
    CharterPinStatus unlocked;
    read(unlocked, now.addSecs(5));
    QVERIFY(!unlocked.networks.at(1).lockedUntil.isValid());
    QCOMPARE(unlocked.networks.at(1).wrongPins.size(), LockoutWrongPins);
    QCOMPARE(store.checkPin(12345, a, now.addSecs(4), right), PinCheck::Matched);
}

// Another session holds what a filing needs (on PostgreSQL a staff member's
// lock on the charter, or the rows of the filed report it is clearing,
// within the member's scope; the file's write lock on SQLite): the filing is
// answered as unavailable within the store's time-out instead of waiting, and
// files once the lock is gone. The same holds for a connection the store opened again.
void TestSqlFilingStore::heldLocks_answerUnavailableThenFile()
{
    QSqlDatabase owner = m_central->db();
    QString error;
    QVERIFY2(setCharterPin(owner, 12345, Pin, error), qPrintable(error));
    const bool postgres = m_central->isPostgres();
    QString holderAddress = m_central->address();
    if (postgres) {
        // A staff member who may write Virginia's reports.
        const StaffMember clerk{QStringLiteral("qvx_test_va_clerk"),
                                QStringLiteral("VA01"),
                                QStringLiteral("1"),
                                QStringLiteral("S"),
                                QStringLiteral("S"),
                                QStringLiteral("S"),
                                QStringLiteral("N")};
        QVERIFY2(addStaffMember(owner, clerk, error), qPrintable(error));
        holderAddress += QStringLiteral("&user=") + clerk.login;
    }
    const QStringList holds = postgres ? QStringList{QStringLiteral("select public.qvx_store_lock(12345)"),
                                                     QStringLiteral("select public.qvx_clear_report(7, "
                                                                    "'12/31/2005')")}
                                       : QStringList{QStringLiteral("select 1")}; // begin immediate does it

    FilingStoreSettings settings;
    settings.dbTimeoutSeconds = 1;
    SqlFilingStore store(StoreConnection, settings);
    FixedClock clock(test::checkDay());
    FilingService service(store, clock);
    const FilingRequest filing{"POST", DefaultFilingPath, "text/xml", reportDocument(test::cleanReport(), Pin),
                               QStringLiteral("192.0.2.7")};
    const QString holderName = QStringLiteral("lock-holder");
    for (int round = 0; round < 2; ++round) {
        for (const QString &hold : holds) {
            {
                QSqlDatabase holder = openCentralDatabase(holderAddress, holderName, error);
                QVERIFY2(holder.isValid(), qPrintable(error));
                QSqlQuery q(holder);
                QVERIFY2(q.exec(postgres ? QStringLiteral("begin") : QStringLiteral("begin immediate")),
                         qPrintable(q.lastError().text()));
                QVERIFY2(q.exec(hold), qPrintable(hold + QStringLiteral(": ") + q.lastError().text()));
                const FilingReply held = service.handle(filing);
                QVERIFY2(held.status == 503, qPrintable(hold + QStringLiteral(": ") + held.body));
                QVERIFY(q.exec(QStringLiteral("rollback")));
            }
            closeCentralDatabase(holderName);
            const FilingReply released = service.handle(filing);
            QVERIFY2(released.status == 200 && released.body == filing_text::Accepted,
                     qPrintable(hold + QStringLiteral(": ") + released.body));
        }
        // The store's connection breaks; the one it opens again is held to
        // the same time-outs.
        QSqlDatabase storeDb = QSqlDatabase::database(StoreConnection, false);
        if (postgres) {
            const QVariant pid = scalar(storeDb, QStringLiteral("select pg_backend_pid()"));
            QVERIFY(scalar(owner, QStringLiteral("select pg_terminate_backend(") + pid.toString() + QStringLiteral(")"))
                        .toBool());
        } else {
            storeDb.close();
        }
    }
}

// Two servers take wrong PINs for one charter from one network at the same
// moment: exactly five are counted before that network's lock-out, never six.
void TestSqlFilingStore::wrongPinsAtOnce_overTwoConnections_lockAfterFive()
{
    QSqlDatabase owner = m_central->db();
    QString error;
    QVERIFY2(setCharterPin(owner, 12345, Pin, error), qPrintable(error));
    constexpr int Rounds = 4;
    constexpr int Guesses = 4; // each, per round
    const QString address = m_central->address();
    const QDateTime now = test::checkDay().toUTC();
    std::barrier sync(3);
    QList<PinCheck> results[2];
    const auto guess = [&](int which) {
        const QString name = QStringLiteral("guessing-server-%1").arg(which);
        {
            QString openError;
            QSqlDatabase db = openCentralDatabase(address, name, openError);
            SqlFilingStore store(name);
            // As slow as a real PIN hash, so that the two overlap.
            const auto slowWrong = [](const QByteArray &) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                return false;
            };
            for (int round = 0; round < Rounds; ++round) {
                sync.arrive_and_wait();
                for (int i = 0; i < Guesses; ++i) {
                    try {
                        // Two addresses of one IPv6 /64: one network.
                        results[which] << store.checkPin(12345, QStringLiteral("2001:db8::%1").arg(which + 1), now,
                                                         slowWrong);
                    } catch (const FilingStoreError &) {
                        results[which] << PinCheck::Matched; // never a right answer here: shows as a fault
                    }
                }
                sync.arrive_and_wait();
            }
        }
        closeCentralDatabase(name);
    };
    std::thread first(guess, 0), second(guess, 1);
    QStringList faults;
    for (int round = 0; round < Rounds; ++round) {
        sync.arrive_and_wait(); // both go
        sync.arrive_and_wait(); // both done
        int wrong = 0, locked = 0, other = 0;
        for (const QList<PinCheck> &r : results) {
            for (qsizetype i = qsizetype(round) * Guesses; i < qsizetype(round + 1) * Guesses; ++i) {
                const PinCheck check = r.value(i, PinCheck::Matched);
                ++(check == PinCheck::Wrong ? wrong : check == PinCheck::LockedOut ? locked : other);
            }
        }
        const int recorded = scalar(owner, QStringLiteral("select count(*) from cu_pin_failure")).toInt();
        if (wrong != LockoutWrongPins || other != 0 || recorded != LockoutWrongPins)
            faults << QStringLiteral("round %1: %2 wrong, %3 locked out, %4 else, %5 recorded")
                          .arg(round)
                          .arg(wrong)
                          .arg(locked)
                          .arg(other)
                          .arg(recorded);
        QSqlQuery q(owner);
        q.exec(QStringLiteral("delete from cu_pin_failure"));
    }
    first.join();
    second.join();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Two servers take wrong PINs for one charter from many networks at once:
// exactly 100 are counted before the charter-wide lock-out, never more.
void TestSqlFilingStore::ceilingAtOnce_overTwoConnections_neverPassed()
{
    QSqlDatabase owner = m_central->db();
    QString error;
    QVERIFY2(setCharterPin(owner, 12345, Pin, error, test::checkDay().addDays(-1)), qPrintable(error));
    constexpr int Guesses = 70; // each
    const QString address = m_central->address();
    const QDateTime now = test::checkDay().toUTC();
    std::barrier sync(2);
    QList<PinCheck> results[2];
    const auto guess = [&](int which) {
        const QString name = QStringLiteral("ceiling-server-%1").arg(which);
        {
            QString openError;
            QSqlDatabase db = openCentralDatabase(address, name, openError);
            SqlFilingStore store(name);
            const auto slowWrong = [](const QByteArray &) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return false;
            };
            sync.arrive_and_wait();
            for (int i = 0; i < Guesses; ++i) {
                try {
                    results[which] << store.checkPin(12345, QStringLiteral("10.%1.%2.1").arg(which).arg(i),
                                                     now.addMSecs(i), slowWrong);
                } catch (const FilingStoreError &) {
                    results[which] << PinCheck::Matched; // never a right answer here: shows as a fault
                }
            }
        }
        closeCentralDatabase(name);
    };
    std::thread first(guess, 0), second(guess, 1);
    first.join();
    second.join();
    int wrong = 0, locked = 0, other = 0;
    for (const QList<PinCheck> &r : results)
        for (const PinCheck check : r)
            ++(check == PinCheck::Wrong ? wrong : check == PinCheck::CharterLockedOut ? locked : other);
    QCOMPARE(other, 0);
    QCOMPARE(wrong, CharterWrongPinCeiling);
    QCOMPARE(locked, 2 * Guesses - CharterWrongPinCeiling);
    QCOMPARE(scalar(owner, QStringLiteral("select count(*) from cu_pin_failure")).toInt(), CharterWrongPinCeiling);
}

// The server on 127.0.0.1 over the central database: each answer's exact body,
// the lock-out, and only the accepted report handed on to be stored.
void TestSqlFilingStore::filings_overRealServer()
{
    QSqlDatabase db = m_central->db();
    QString error;
    QVERIFY2(setCharterPin(db, 12345, Pin, error), qPrintable(error));
    FixedClock clock(test::checkDay());
    UploadServer server(sqlFilingHandlers(m_central->address(), clock), nullptr);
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
    const test::RetrievedReport stored =
        test::retrieveReport(m_central->address(), QStringLiteral("12345"), QStringLiteral("2005"));
    QCOMPARE(stored.outcome, RetrievalOutcome::Loaded);
    QCOMPARE(stored.report, test::cleanReport());
    QCOMPARE(scalar(db, QStringLiteral("select uploaded_by from QVXReport")).toString(), QStringLiteral("Courio"));

    for (int i = 0; i < LockoutWrongPins; ++i)
        QCOMPARE(file(test::cleanReport(), QStringLiteral("1234")), QByteArray("Invalid PIN for charter 12345."));
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure")).toInt(), LockoutWrongPins);
    QCOMPARE(file(test::cleanReport(), Pin), QByteArray("Too many wrong PINs; try again later."));
    clock.set(test::checkDay().addSecs(LockoutSecs));
    QCOMPARE(file(test::cleanReport(), Pin), QByteArray("Transmission Successful!"));
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure")).toInt(), LockoutWrongPins);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from QVXReport")).toInt(), 1);

    // Every attempt is on record, in order, with the answer it got; the
    // wrong PINs within the minute as one row of five.
    QList<FilingLogRow> rows;
    QVERIFY2(readFilingLog(db, {std::nullopt, QDate(2000, 1, 1)}, rows, error), qPrintable(error));
    QStringList outcomes;
    for (const FilingLogRow &row : std::as_const(rows))
        outcomes << row.outcome + QLatin1Char(' ') +
                        (row.charter ? QString::number(*row.charter) : QStringLiteral("-")) +
                        QStringLiteral(" x%1").arg(row.attempts);
    QCOMPARE(outcomes, QStringList({"unknown_charter 54321 x1", "findings 12345 x1", "accepted 12345 x1",
                                    "wrong_pin 12345 x5", "locked_out 12345 x1", "accepted 12345 x1"}));
    QCOMPARE(rows.at(1).reason, QStringLiteral("a Valid Phone is a required field "));
    QCOMPARE(rows.at(2).reportDate, QStringLiteral("12/31/2005"));
    QCOMPARE(rows.at(2).clientAddress, QStringLiteral("127.0.0.1"));
    QCOMPARE(rows.at(2).bodySize, reportDocument(test::cleanReport(), Pin).size());
    QCOMPARE(rows.last().attemptedAt, isoUtc(clock.now())); // the clock's time, in UTC
    QVERIFY(rows.last().attemptedAt.endsWith(QLatin1Char('Z')));
}

// The filing log's rows as the store writes them, read back by charter and by
// day, oldest first.
void TestSqlFilingStore::filingLog_writtenAndRead()
{
    QSqlDatabase db = m_central->db();
    SqlFilingStore store(StoreConnection);
    const QDateTime t0(QDate(2026, 3, 1), QTime(14, 5, 9), Qt::UTC);
    const FilingAttempt full{t0,
                             12345,
                             QStringLiteral("12/31/2025"),
                             filing_outcome::Accepted,
                             QStringLiteral("Transmission Successful!"),
                             QStringLiteral("2001:db8::7"),
                             4711};
    const FilingAttempt bare{t0.addSecs(-1),
                             std::nullopt,
                             QString(),
                             filing_outcome::BadRequest,
                             QStringLiteral("Bad Request"),
                             QString(),
                             0};
    store.recordAttempt(full);
    store.recordAttempt(bare);
    store.recordAttempt({t0.addDays(-3), 500, QString(), filing_outcome::WrongPin,
                         QStringLiteral("Invalid PIN for charter 500."), QStringLiteral("192.0.2.1"), 100});
    store.recordAttempt({t0.addDays(-10), 12345, QString(), filing_outcome::LockedOut,
                         QStringLiteral("Too many wrong PINs; try again later."), QStringLiteral("192.0.2.1"), 100});
    QCOMPARE(scalar(db, QStringLiteral("select attempted_at from qvx_filing_log where cu_number is null")).toString(),
             QStringLiteral("2026-03-01T14:05:08Z"));
    QVERIFY(scalar(db, QStringLiteral("select report_date from qvx_filing_log where cu_number = 500")).isNull());

    const auto read = [&](std::optional<int> charter, QDate since) {
        QList<FilingLogRow> rows;
        QString error;
        if (!readFilingLog(db, {charter, since}, rows, error))
            return QStringList{error};
        QStringList out;
        for (const FilingLogRow &r : std::as_const(rows))
            out << r.attemptedAt + QLatin1Char(' ') + r.outcome;
        return out;
    };
    QCOMPARE(read(12345, QDate()), QStringList({"2026-02-19T14:05:09Z locked_out", "2026-03-01T14:05:09Z accepted"}));
    QCOMPARE(read(std::nullopt, QDate(2026, 2, 26)),
             QStringList({"2026-02-26T14:05:09Z wrong_pin", "2026-03-01T14:05:08Z bad_request",
                          "2026-03-01T14:05:09Z accepted"}));
    QCOMPARE(read(12345, QDate(2026, 2, 20)), QStringList({"2026-03-01T14:05:09Z accepted"}));
    QCOMPARE(read(777, QDate()), QStringList());
    QList<FilingLogRow> rows;
    QString error;
    QVERIFY(readFilingLog(db, {12345, QDate(2026, 3, 1)}, rows, error));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().charter, std::optional<int>(12345));
    QCOMPARE(rows.first().reportDate, QStringLiteral("12/31/2025"));
    QCOMPARE(rows.first().reason, QStringLiteral("Transmission Successful!"));
    QCOMPARE(rows.first().clientAddress, QStringLiteral("2001:db8::7"));
    QCOMPARE(rows.first().bodySize, 4711);
    QCOMPARE(rows.first().attempts, 1);
    QCOMPARE(rows.first().lastAttemptedAt, rows.first().attemptedAt);
}

// Pruning removes what is older than the days asked for or the floor the
// database's owner set, whichever is longer, by the database's clock; a
// folded row goes as a whole and counts each of its attempts.
void TestSqlFilingStore::filingLog_prunedNoShorterThanTheFloor_data()
{
    QTest::addColumn<int>("floor"); // 0: as the schema left it
    QTest::addColumn<int>("keepDays");
    QTest::addColumn<int>("keptDays");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QList<int>>("left"); // the ages in days of the rows left
    QTest::newRow("the default floor outlasts a short keep") << 0 << 2 << 400 << 1 << QList<int>{0, 3, 5, 10};
    QTest::newRow("a lower floor lets the keep count") << 4 << 2 << 4 << 9 << QList<int>{0, 3};
    QTest::newRow("a keep longer than the floor") << 4 << 6 << 6 << 8 << QList<int>{0, 3, 5};
    QTest::newRow("the shortest floor") << 1 << 1 << 1 << 10 << QList<int>{0};
}

void TestSqlFilingStore::filingLog_prunedNoShorterThanTheFloor()
{
    QFETCH(int, floor);
    QFETCH(int, keepDays);
    QFETCH(int, keptDays);
    QFETCH(int, removed);
    QFETCH(QList<int>, left);

    QSqlDatabase db = m_central->db();
    SqlFilingStore store(StoreConnection);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const int age : {0, 3, 5, 401})
        store.recordAttempt({now.addDays(-age), 12345, QString(), filing_outcome::Findings,
                             QStringLiteral("Invalid Fax!"), QStringLiteral("192.0.2.1"), age});
    // Seven bad requests within a minute, ten days ago: one row.
    for (int i = 0; i < 7; ++i)
        store.recordAttempt({now.addDays(-10).addSecs(i), std::nullopt, QString(), filing_outcome::BadRequest,
                             QStringLiteral("Bad Request"), QStringLiteral("192.0.2.9"), 10});
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from qvx_filing_log")).toInt(), 5);
    QString error;
    if (floor > 0)
        QVERIFY2(setFilingLogFloor(db, floor, error), qPrintable(error));
    int kept = 0;
    QCOMPARE(pruneFilingLog(db, keepDays, error, &kept), removed);
    QCOMPARE(kept, keptDays);
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("select body_size from qvx_filing_log order by body_size")));
    QList<int> ages;
    while (q.next())
        ages << q.value(0).toInt();
    QCOMPARE(ages, left);
}

// A flood of requests that get no further than the PIN check adds a row per
// client network, outcome and charter and minute, however many come; what
// got further is a row each. Every attempt is counted, from the first to the
// last.
void TestSqlFilingStore::flood_foldsIntoFewRows_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<int>("rows");
    QTest::newRow("bad requests from one address, half a minute") << "bad" << 300 << 100 << 1;
    QTest::newRow("bad requests from one address, five minutes") << "bad" << 150 << 2000 << 5;
    QTest::newRow("hosts of one IPv6 /64") << "ipv6 host" << 40 << 100 << 1;
    QTest::newRow("two IPv6 /64s") << "ipv6 net" << 40 << 100 << 2;
    QTest::newRow("a new unknown charter each time") << "unknown" << 100 << 10 << FilingLogFoldRows + 1;
    QTest::newRow("wrong PINs of two charters, then their lock-outs") << "wrong pin" << 20 << 100 << 4;
    QTest::newRow("accepted filings") << "accepted" << 3 << 1000 << 3;
    QTest::newRow("findings") << "findings" << 3 << 1000 << 3;
}

void TestSqlFilingStore::flood_foldsIntoFewRows()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(int, stepMs);
    QFETCH(int, rows);

    QSqlDatabase db = m_central->db();
    QString error;
    QVERIFY2(setCharterPin(db, 12345, Pin, error), qPrintable(error));
    FilingStoreSettings settings;
    settings.addressWrongPins = 0;
    SqlFilingStore store(StoreConnection, settings);
    FixedClock clock(test::checkDay());
    FilingService service(store, clock);
    const QDateTime first = clock.now().toUTC();
    for (int i = 0; i < count; ++i) {
        FilingRequest request{"POST", DefaultFilingPath, "text/xml", reportDocument(test::cleanReport(), Pin),
                              QStringLiteral("192.0.2.66")};
        if (kind == QLatin1String("bad")) {
            request.body = "hello";
        } else if (kind.startsWith(QLatin1String("ipv6"))) {
            request.body = "hello";
            request.client = kind == QLatin1String("ipv6 host") ? QStringLiteral("2001:db8:1:2::%1").arg(i + 1)
                                                                : QStringLiteral("2001:db8:1:%1::1").arg(2 + i % 2);
        } else if (kind == QLatin1String("unknown")) {
            Report unknown = test::cleanReport();
            unknown.setHeader(slot::cu_number, QString::number(90000 + i));
            request.body = reportDocument(unknown, Pin);
        } else if (kind == QLatin1String("wrong pin")) {
            Report report = test::cleanReport();
            report.setHeader(slot::cu_number, i % 2 ? QStringLiteral("500") : QStringLiteral("12345"));
            request.body = reportDocument(report, QStringLiteral("000000"));
        } else if (kind == QLatin1String("findings")) {
            Report faulty = test::cleanReport();
            faulty.setHeader(slot::fax, QStringLiteral("5551234"));
            request.body = reportDocument(faulty, Pin);
        }
        const FilingReply reply = service.handle(request);
        QVERIFY2(reply.logFailure.isEmpty(), qPrintable(reply.logFailure));
        if (kind == QLatin1String("accepted"))
            QCOMPARE(reply.body, filing_text::Accepted);
        if (i + 1 < count)
            clock.wait(stepMs);
    }
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from qvx_filing_log")).toInt(), rows);
    QCOMPARE(scalar(db, QStringLiteral("select sum(attempts) from qvx_filing_log")).toInt(), count);
    QCOMPARE(scalar(db, QStringLiteral("select min(attempted_at) from qvx_filing_log")).toString(), isoUtc(first));
    QCOMPARE(scalar(db, QStringLiteral("select max(last_attempted_at) from qvx_filing_log")).toString(),
             isoUtc(clock.now()));
    if (kind == QLatin1String("unknown")) // past the limit, one row for the network's other charters
        QCOMPARE(scalar(db, QStringLiteral("select attempts from qvx_filing_log where cu_number is null")).toInt(),
                 count - FilingLogFoldRows);
}

// A body announced as 3 GiB is thrown away unread and logged with the size
// it announced.
void TestSqlFilingStore::oversizeBody_loggedAsAnnounced()
{
    SqlFilingStore store(StoreConnection);
    FixedClock clock(test::checkDay());
    FilingService service(store, clock);
    FilingRequest request{"POST", DefaultFilingPath, "text/xml", QByteArray(), QStringLiteral("192.0.2.7")};
    request.oversizeBody = qint64(3) << 30;
    const FilingReply reply = service.handle(request);
    QCOMPARE(reply.status, 413);
    QCOMPARE(reply.logFailure, QString());
    QSqlDatabase db = m_central->db();
    QList<FilingLogRow> rows;
    QString error;
    QVERIFY2(readFilingLog(db, {std::nullopt, QDate(2000, 1, 1)}, rows, error), qPrintable(error));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().bodySize, qint64(3) << 30);
}

// A filing log of the schema before counts and the owner's floor: the
// schema routine adds what is missing, keeps its rows, and again changes
// nothing; the store then folds and logs any size.
void TestSqlFilingStore::olderDatabase_gainsTheLogsColumns()
{
    QSqlDatabase db = m_central->db();
    const QString oldRow = QStringLiteral(
        "insert into qvx_filing_log (attempted_at, cu_number, outcome, reason, client_address, body_size) values "
        "('2026-03-01T10:00:00Z', 12345, 'wrong_pin', 'Invalid PIN for charter 12345.', '192.0.2.7', 300)");
    const QStringList older =
        m_central->isPostgres()
            ? QStringList{QStringLiteral("drop function public.qvx_record_attempt(text, integer, text, text, text, "
                                         "text, text, bigint)"),
                          QStringLiteral("drop function public.qvx_prune_filing_log(integer)"),
                          QStringLiteral("drop table qvx_settings"),
                          QStringLiteral("alter table qvx_filing_log drop column client_network, drop column "
                                         "attempts, drop column last_attempted_at, alter column body_size type "
                                         "integer"),
                          oldRow}
            : QStringList{QStringLiteral("drop table qvx_settings"), QStringLiteral("drop table qvx_filing_log"),
                          QStringLiteral("create table qvx_filing_log (attempt_id integer primary key, attempted_at "
                                         "text not null, cu_number integer, report_date text, outcome text not null, "
                                         "reason text, client_address text not null, body_size integer not null)"),
                          oldRow};
    QVERIFY2(m_central->exec(older), qPrintable(m_central->error()));
    QString error;
    QVERIFY2(createCentralSchema(db, error), qPrintable(error));
    QVERIFY2(createCentralSchema(db, error), qPrintable(error)); // and again, with nothing to add

    SqlFilingStore store(StoreConnection);
    const QDateTime at(QDate(2026, 3, 1), QTime(10, 0, 30), Qt::UTC);
    for (int i = 0; i < 3; ++i)
        store.recordAttempt({at.addSecs(i), 12345, QString(), filing_outcome::WrongPin,
                             QStringLiteral("Invalid PIN for charter 12345."), QStringLiteral("192.0.2.7"), 300});
    store.recordAttempt({at.addSecs(5), std::nullopt, QString(), filing_outcome::BadRequest,
                         QStringLiteral("Content Too Large"), QStringLiteral("192.0.2.7"), qint64(3) << 30});
    QList<FilingLogRow> rows;
    QVERIFY2(readFilingLog(db, {12345, QDate()}, rows, error), qPrintable(error));
    QCOMPARE(rows.size(), 2); // the old row has no network to fold into
    QCOMPARE(rows.at(0).attempts, 1);
    QCOMPARE(rows.at(0).lastAttemptedAt, QStringLiteral("2026-03-01T10:00:00Z"));
    QCOMPARE(rows.at(1).attempts, 3);
    QCOMPARE(rows.at(1).lastAttemptedAt, QStringLiteral("2026-03-01T10:00:32Z"));
    QCOMPARE(scalar(db, QStringLiteral("select body_size from qvx_filing_log where cu_number is null")).toLongLong(),
             qint64(3) << 30);
    QCOMPARE(scalar(db, QStringLiteral("select keep_log_days from qvx_settings")).toInt(), DefaultFilingLogFloorDays);
    int kept = 0;
    QVERIFY2(pruneFilingLog(db, 1, error, &kept) >= 0, qPrintable(error));
    QCOMPARE(kept, DefaultFilingLogFloorDays);
}

// The filing log cannot take an accepted filing's row: the filing is
// answered as unavailable and nothing of the report is stored; once it can,
// the filing is stored with exactly one row. Without the log at all, refusals
// are answered as ever and the reply says why for the text log.
void TestSqlFilingStore::filingLogFails_acceptedNotStored()
{
    QSqlDatabase db = m_central->db();
    QString error;
    QVERIFY2(setCharterPin(db, 12345, Pin, error), qPrintable(error));
    const bool postgres = m_central->isPostgres();
    QVERIFY2(m_central->exec({postgres ? QStringLiteral("alter table qvx_filing_log add constraint refuses_accepted "
                                                        "check (outcome <> 'accepted')")
                                       : QStringLiteral("create trigger refuses_accepted before insert on "
                                                        "qvx_filing_log when new.outcome = 'accepted' begin select "
                                                        "raise(abort, 'refuses accepted'); end")}),
             qPrintable(m_central->error()));
    SqlFilingStore store(StoreConnection);
    FixedClock clock(test::checkDay());
    FilingService service(store, clock);
    const FilingRequest filing{"POST", DefaultFilingPath, "text/xml", reportDocument(test::cleanReport(), Pin),
                               QStringLiteral("192.0.2.7")};
    const auto stored = [&db] {
        return QStringList{scalar(db, QStringLiteral("select count(*) from QVXReport")).toString(),
                           scalar(db, QStringLiteral("select count(*) from officials")).toString(),
                           scalar(db, QStringLiteral("select count(*) from Branches")).toString()};
    };
    const auto outcomes = [&db] {
        QSqlQuery q(db);
        q.exec(QStringLiteral("select outcome from qvx_filing_log order by attempt_id"));
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    };

    const FilingReply refused = service.handle(filing);
    QCOMPARE(refused.status, 503);
    QCOMPARE(refused.body, QStringLiteral("Service Unavailable"));
    QCOMPARE(refused.logFailure, QString());
    QCOMPARE(stored(), QStringList({"0", "0", "0"}));
    QCOMPARE(outcomes(), QStringList{filing_outcome::NotStored});

    QVERIFY2(m_central->exec({postgres ? QStringLiteral("alter table qvx_filing_log drop constraint refuses_accepted")
                                       : QStringLiteral("drop trigger refuses_accepted")}),
             qPrintable(m_central->error()));
    const FilingReply accepted = service.handle(filing);
    QCOMPARE(accepted.body, filing_text::Accepted);
    QCOMPARE(accepted.logFailure, QString());
    QCOMPARE(stored(), QStringList({"1", QString::number(test::cleanReport().officialCount()),
                                    QString::number(test::cleanReport().branchCount())}));
    QCOMPARE(outcomes(), QStringList({filing_outcome::NotStored, filing_outcome::Accepted}));

    QVERIFY2(m_central->exec({QStringLiteral("drop table qvx_filing_log")}), qPrintable(m_central->error()));
    const QVariant uploadedAt = scalar(db, QStringLiteral("select uploaded_at from QVXReport"));
    QTest::qWait(1100); // a store would show in uploaded_at
    const FilingReply unlogged = service.handle(filing);
    QCOMPARE(unlogged.status, 503);
    QCOMPARE(scalar(db, QStringLiteral("select uploaded_at from QVXReport")), uploadedAt);
    const FilingReply wrong =
        service.handle({"POST", DefaultFilingPath, "text/xml", reportDocument(test::cleanReport(), QStringLiteral("1")),
                        QStringLiteral("192.0.2.7")});
    QCOMPARE(wrong.body, QStringLiteral("Invalid PIN for charter 12345."));
    QVERIFY2(wrong.logFailure.contains(QStringLiteral("qvx_filing_log"), Qt::CaseInsensitive),
             qPrintable(wrong.logFailure));
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure")).toInt(), 1);
}

// Two connections store the two versions at the same moment, round after
// round: each store succeeds, and what is left is one version whole.
void TestSqlFilingStore::sameReportStoredTwiceAtOnce_leavesOneWhole()
{
    constexpr int Rounds = 15;
    const QString address = m_central->address();
    std::barrier sync(3);
    QStringList results[2];
    const auto store = [&](int which) {
        const QString name = QStringLiteral("concurrent-store-%1").arg(which);
        {
            QString error;
            QSqlDatabase db = openCentralDatabase(address, name, error);
            const ReportArrays arrays = ReportArrays::from(which == 0 ? firstVersion() : secondVersion());
            StoredReport report{arrays.header, arrays.officials, arrays.branches,
                                QString(),     CourioUploader,   QDateTime::currentDateTimeUtc()};
            for (int round = 0; round < Rounds; ++round) {
                sync.arrive_and_wait();
                results[which] << (db.isValid() ? StoreReport(db, report) : error);
                sync.arrive_and_wait();
            }
        }
        closeCentralDatabase(name);
    };
    std::thread first(store, 0), second(store, 1);
    QStringList faults;
    for (int round = 0; round < Rounds; ++round) {
        sync.arrive_and_wait(); // both go
        sync.arrive_and_wait(); // both done
        const QString held = oneWholeVersion(*m_central);
        if (!results[0].value(round).isEmpty() || !results[1].value(round).isEmpty() || !held.isEmpty())
            faults << QStringLiteral("round %1: \"%2\", \"%3\"; %4")
                          .arg(round)
                          .arg(results[0].value(round), results[1].value(round), held);
    }
    first.join();
    second.join();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Two upload servers over the one database, as behind a load balancer: the
// two versions filed at once, one to each, are both accepted, and one of them
// is stored whole.
void TestSqlFilingStore::sameReportFiledTwiceAtOnce_overTwoServers()
{
    QSqlDatabase db = m_central->db();
    QString error;
    QVERIFY2(setCharterPin(db, 12345, Pin, error), qPrintable(error));

    struct Server
    {
        QProcess process;
        QUrl url;
    };
    Server servers[2];
    for (Server &server : servers) {
        server.process.start(QStringLiteral(QVX_BUILD_DIR "/qvx5-agency"),
                             {QStringLiteral("serve"), QStringLiteral("--db"), m_central->address(),
                              QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        QVERIFY(server.process.waitForStarted());
    }
    const QRegularExpression serving(QStringLiteral("Serving (http://127.0.0.1:\\d+)/"));
    QByteArray logs[2];
    for (int i = 0; i < 2; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(
            serving.match(QString::fromUtf8(logs[i] += servers[i].process.readAllStandardOutput())).hasMatch(), 20000);
        servers[i].url = QUrl(serving.match(QString::fromUtf8(logs[i])).captured(1) + DefaultFilingPath);
    }

    QNetworkAccessManager manager;
    const QByteArray bodies[2] = {reportDocument(firstVersion(), Pin), reportDocument(secondVersion(), Pin)};
    for (int round = 0; round < 12; ++round) {
        QNetworkReply *replies[2];
        for (int i = 0; i < 2; ++i) {
            QNetworkRequest request(servers[i].url);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml"));
            request.setTransferTimeout(30000);
            replies[i] = manager.post(request, bodies[i]);
        }
        QTRY_VERIFY_WITH_TIMEOUT(replies[0]->isFinished() && replies[1]->isFinished(), 40000);
        for (QNetworkReply *reply : replies) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), QByteArray("Transmission Successful!"));
            delete reply;
        }
        const QString held = oneWholeVersion(*m_central);
        QVERIFY2(held.isEmpty(), qPrintable(QStringLiteral("round %1: ").arg(round) + held));
    }
    for (Server &server : servers) {
        server.process.terminate();
        QVERIFY(server.process.waitForFinished(10000));
        QCOMPARE(server.process.exitCode(), 0);
    }
}

QTEST_GUILESS_MAIN(TestSqlFilingStore)
#include "test_sql_filing_store.moc"
