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
    void checkPin_recordsWithAddressAndForgets();
    void olderDatabase_gainsTheAddressColumn();
    void heldLocks_answerUnavailableThenFile();
    void wrongPinsAtOnce_overTwoConnections_lockAfterFive();
    void filings_overRealServer();
    void sameReportStoredTwiceAtOnce_leavesOneWhole();
    void sameReportFiledTwiceAtOnce_overTwoServers();
    void filingLog_writtenReadAndPruned();
    void filingLogFails_filingsGoOn();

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
    QVERIFY(m_central->exec({QStringLiteral("insert into cu_pin_failure (CU_Number, failed_at) values (12345, 1)")}));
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

// The store's own PIN check: what it answers, what it records with the
// address, and what it forgets; the PIN is not looked at once locked out.
void TestSqlFilingStore::checkPin_recordsWithAddressAndForgets()
{
    QSqlDatabase db = m_central->db();
    QString error;
    QVERIFY2(setCharterPin(db, 12345, Pin, error), qPrintable(error));
    FilingStoreSettings settings;
    settings.addressWrongPins = 7;
    SqlFilingStore store(StoreConnection, settings);
    int verified = 0;
    const auto pin = [&verified](const QString &given) {
        return [&verified, given](const QByteArray &hash) {
            ++verified;
            return verifyPin(given, hash);
        };
    };
    const QString client = QStringLiteral("192.0.2.7");
    const QDateTime t0 = test::checkDay().toUTC();

    QCOMPARE(store.checkPin(54321, client, t0, pin(Pin)), PinCheck::UnknownCharter);
    QCOMPARE(store.checkPin(500, client, t0, pin(Pin)), PinCheck::Wrong); // no PIN issued
    for (int i = 0; i < LockoutWrongPins; ++i)
        QCOMPARE(store.checkPin(12345, client, t0.addSecs(i * 10), pin(QStringLiteral("1234"))), PinCheck::Wrong);
    QCOMPARE(verified, 1 + LockoutWrongPins);
    QCOMPARE(store.checkPin(12345, QStringLiteral("198.51.100.2"), t0.addSecs(60), pin(Pin)), PinCheck::LockedOut);
    QCOMPARE(verified, 1 + LockoutWrongPins);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure where client = '192.0.2.7'")).toInt(),
             1 + LockoutWrongPins);

    // One more wrong PIN from that address anywhere, then it is over its limit:
    // not checked, not counted.
    QCOMPARE(store.checkPin(500, client, t0.addSecs(70), pin(Pin)), PinCheck::Wrong);
    QCOMPARE(store.checkPin(500, client, t0.addSecs(80), pin(Pin)), PinCheck::AddressLockedOut);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure where CU_Number = 500")).toInt(), 2);
    QCOMPARE(store.checkPin(500, QString(), t0.addSecs(80), pin(Pin)), PinCheck::Wrong); // address not known

    // After the lock, the right PIN matches and forgets that charter's wrong PINs only.
    const QDateTime later = t0.addSecs(40 + LockoutSecs);
    QCOMPARE(store.checkPin(12345, client, later, pin(Pin)), PinCheck::Matched);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure where CU_Number = 12345")).toInt(), 0);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure where CU_Number = 500")).toInt(), 3);

    // Wrong PINs long past are pruned as new ones come.
    QCOMPARE(store.checkPin(500, client, t0.addDays(1), pin(Pin)), PinCheck::Wrong);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure where CU_Number = 500")).toInt(), 1);
}

// A database made before wrong PINs kept their address gains the column,
// and the wrong PINs it held count on.
void TestSqlFilingStore::olderDatabase_gainsTheAddressColumn()
{
    QSqlDatabase db = m_central->db();
    QVERIFY2(m_central->exec({QStringLiteral("drop table cu_pin_failure"),
                              QStringLiteral("create table cu_pin_failure (CU_Number integer not null, failed_at "
                                             "bigint not null)"),
                              QStringLiteral("insert into cu_pin_failure values (12345, 1)")}),
             qPrintable(m_central->error()));
    QString error;
    QVERIFY2(createCentralSchema(db, error), qPrintable(error));
    QVERIFY2(createCentralSchema(db, error), qPrintable(error)); // and again, with nothing to add
    QVERIFY2(setCharterPin(db, 500, Pin, error), qPrintable(error));
    SqlFilingStore store(StoreConnection);
    const auto wrong = [](const QByteArray &) { return false; };
    QCOMPARE(store.checkPin(500, QStringLiteral("192.0.2.7"), test::checkDay(), wrong), PinCheck::Wrong);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure where client = ''")).toInt(), 1);
    QCOMPARE(scalar(db, QStringLiteral("select client from cu_pin_failure where CU_Number = 500")).toString(),
             QStringLiteral("192.0.2.7"));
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

// Two servers take wrong PINs for one charter at the same moment: exactly
// five are counted before the lock-out, never six.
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
                        results[which] << store.checkPin(12345, QStringLiteral("192.0.2.%1").arg(which + 1), now,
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
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from cu_pin_failure")).toInt(), 0);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from QVXReport")).toInt(), 1);

    // Every attempt is on record, in order, with the answer it got.
    QList<FilingLogRow> rows;
    QVERIFY2(readFilingLog(db, {std::nullopt, QDate(2000, 1, 1)}, rows, error), qPrintable(error));
    QStringList outcomes;
    for (const FilingLogRow &row : std::as_const(rows))
        outcomes << row.outcome + QLatin1Char(' ') +
                        (row.charter ? QString::number(*row.charter) : QStringLiteral("-"));
    QCOMPARE(outcomes, QStringList({"unknown_charter 54321", "findings 12345", "accepted 12345", "wrong_pin 12345",
                                    "wrong_pin 12345", "wrong_pin 12345", "wrong_pin 12345", "wrong_pin 12345",
                                    "locked_out 12345", "accepted 12345"}));
    QCOMPARE(rows.at(1).reason, QStringLiteral("a Valid Phone is a required field "));
    QCOMPARE(rows.at(2).reportDate, QStringLiteral("12/31/2005"));
    QCOMPARE(rows.at(2).clientAddress, QStringLiteral("127.0.0.1"));
    QCOMPARE(rows.at(2).bodySize, reportDocument(test::cleanReport(), Pin).size());
    QCOMPARE(rows.last().attemptedAt, isoUtc(clock.now())); // the clock's time, in UTC
    QVERIFY(rows.last().attemptedAt.endsWith(QLatin1Char('Z')));
}

// The filing log's rows as the store writes them, read back by charter and by
// day, oldest first; pruning keeps exactly the days it is told to.
void TestSqlFilingStore::filingLog_writtenReadAndPruned()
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

    // Kept: exactly the last 3 days; the attempt 3 days old to the second stays.
    QCOMPARE(pruneFilingLog(db, t0, 10, error), 0);
    QCOMPARE(pruneFilingLog(db, t0.addSecs(1), 10, error), 1);
    QCOMPARE(pruneFilingLog(db, t0, 3, error), 0);
    QCOMPARE(read(std::nullopt, QDate(2000, 1, 1)).size(), 3);
    QCOMPARE(pruneFilingLog(db, t0.addDays(400), 400, error), 2);
    QCOMPARE(read(std::nullopt, QDate(2000, 1, 1)), QStringList({"2026-03-01T14:05:09Z accepted"}));
}

// The filing log cannot be written: the filing is answered and stored as
// ever, the reply says why for the text log, and the next filing (on the same
// connection) goes on as well.
void TestSqlFilingStore::filingLogFails_filingsGoOn()
{
    QSqlDatabase db = m_central->db();
    QString error;
    QVERIFY2(setCharterPin(db, 12345, Pin, error), qPrintable(error));
    QVERIFY2(m_central->exec({QStringLiteral("drop table qvx_filing_log")}), qPrintable(m_central->error()));
    SqlFilingStore store(StoreConnection);
    FixedClock clock(test::checkDay());
    FilingService service(store, clock);
    const FilingRequest filing{"POST", DefaultFilingPath, "text/xml", reportDocument(test::cleanReport(), Pin),
                               QStringLiteral("192.0.2.7")};
    for (int i = 0; i < 2; ++i) {
        const FilingReply reply = service.handle(filing);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, filing_text::Accepted);
        QVERIFY2(reply.logFailure.contains(QStringLiteral("qvx_filing_log"), Qt::CaseInsensitive),
                 qPrintable(reply.logFailure));
    }
    const FilingReply wrong =
        service.handle({"POST", DefaultFilingPath, "text/xml", reportDocument(test::cleanReport(), QStringLiteral("1")),
                        QStringLiteral("192.0.2.7")});
    QCOMPARE(wrong.body, QStringLiteral("Invalid PIN for charter 12345."));
    QVERIFY(!wrong.logFailure.isEmpty());
    QCOMPARE(scalar(db, QStringLiteral("select uploaded_by from QVXReport")).toString(), QStringLiteral("Courio"));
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
