// Storing a report in the central database on both engines: what is stored
// and under which key, replacing, the scope and array refusals, and that a
// failure part-way leaves nothing of the report written.

#include "central/central_database.h"
#include "central/report_store.h"
#include "central/report_versions.h"
#include "report/report.h"
#include "submission/server_upload.h"
#include "support/central_db_support.h"
#include "support/test_support.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

using namespace qvx;

// One store in a sequence: who stores (an employee number, or "Courio") and
// the report date the report carries.
struct Step
{
    QString by;
    QString date;
    // Text put in the header's comments slot, so that the report tables show which step was stored
    // last.
    QString comments;
};

// These declarations let StoredReport and Step travel through QTest data columns and come back out
// through QFETCH.
Q_DECLARE_METATYPE(qvx::StoredReport)
Q_DECLARE_METATYPE(Step)
using SamePairs = QList<QPair<int, int>>;

namespace {

// Credit unions: 12345 (join 7) in region 3, Virginia; 60001 (join 8) in
// region 5, Maryland; 70001 (join 9) imported with neither region nor state.
const QStringList Agency{
    QStringLiteral("insert into CU030 values (12345, 'Riverside FCU', '3', 'S1', 4, 'VA', 'Active', 7)"),
    QStringLiteral("insert into CU030 values (60001, 'Bayside CU', '5', 'S2', 2, 'MD', 'Active', 8)"),
    QStringLiteral("insert into CU030 values (70001, 'Blank CU', '', 'S3', 1, '', 'Active', 9)"),
};

// Builds a report of the given size for one charter. Its date is 2005-12-31, and the stored rows
// read back as 12/31/2005, the form rows() filters on. The fixed uploader and time are what
// store_thenReadBack expects to read back, and the last field is what the "kept, not replaced" row
// turns off as replace.
StoredReport storedReport(int officials, int branches, const QString &charter = QStringLiteral("12345"))
{
    Report r = test::fullReport(officials, branches);
    r.setHeader(slot::cu_number, charter);
    r.setHeader(slot::Report_Date, QStringLiteral("2005-12-31"));
    // Distinct account numbers A0, A1, … make each official row different, so the read-back
    // comparison also proves the rows keep their order.
    for (int i = 0; i < officials; ++i)
        r.setOfficial(i, ocol::acctnumber, QStringLiteral("A%1").arg(i));
    const ReportArrays a = ReportArrays::from(r);
    StoredReport s{a.header,
                   a.officials,
                   a.branches,
                   QString(),
                   QStringLiteral("E1234"),
                   QDateTime(QDate(2006, 1, 15), QTime(10, 30, 5)),
                   true};
    return s;
}

// Returns -1 when the query fails, so a QCOMPARE against any real count fails instead of passing
// by chance.
int count(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select count(*) from ") + table) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// Rows of a table for join number 7 in seq order, cells joined by "|".
QStringList rows(const QSqlDatabase &db, const QString &table, const QString &columns)
{
    QSqlQuery q(db);
    QStringList out;
    // The filter fixes join number 7 (charter 12345 in Agency) and the 2005 report date, so only
    // the report built by storedReport with its default charter is read.
    if (!q.exec(QStringLiteral("select ") + columns + QStringLiteral(" from ") + table +
                QStringLiteral(" where JOIN_NUMBER = 7 and Report_Date = '12/31/2005' order by seq")))
        return {q.lastError().text()};
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

class TestReportStore : public QObject
{
    Q_OBJECT

private slots:
    // Each test fetches the engine with QFETCH_GLOBAL, so every test runs once per engine row
    // added here.
    void initTestCase_data() { test::addEngineRows(); }

    void store_thenReadBack();
    void store_replacesTheSameKey();
    void refusals_writeNothing_data();
    void refusals_writeNothing();
    void failurePartWay_keepsTheOldReport();
    void init_whileStoresGoOn_neitherWaitsForEver();
    void versions_everyStoreIsKept_data();
    void versions_everyStoreIsKept();
    void versions_olderReportsBecomeVersionOne();
    void storedTime_readsAsTheParserDoes_data();
    void storedTime_readsAsTheParserDoes();
};

void TestReportStore::store_thenReadBack()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));
    QSqlDatabase db = central.db();

    // 50 officials and 200 branches are the largest arrays the store accepts, as the "51
    // officials" and "201 branches" refusals show.
    const StoredReport r = storedReport(50, 200);
    QCOMPARE(StoreReport(db, r), QString());

    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("select join_number, cu_number, Report_Date, comments, uploaded_at, uploaded_by "
                                  "from QVXReport")));
    QVERIFY(q.next());
    // The join number is not in the report; the store looks it up in CU030 by the charter number,
    // 12345 → 7.
    QCOMPARE(q.value(0).toInt(), 7);
    QCOMPARE(q.value(1).toString(), QStringLiteral("12345"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("12/31/2005"));
    QCOMPARE(q.value(3).toString(), r.header.at(slot::comments));
    // The upload time written is the ISO form of storedReport's 2006-01-15 10:30:05, with no zone
    // suffix.
    QCOMPARE(q.value(4).toString(), QStringLiteral("2006-01-15T10:30:05"));
    QCOMPARE(q.value(5).toString(), QStringLiteral("E1234"));
    QVERIFY(!q.next());

    const QStringList officials = rows(db, QStringLiteral("officials"),
                                       QStringLiteral("LastName, FirstName, MidInit, Title, Status, STREET, CITY, "
                                                      "STATE, ZIP_CODE, HPhone, WPhone, email, AcctNumber"));
    QCOMPARE(officials.size(), 50);
    // Each stored row, cells joined by "|" in seq order, must equal the matching array row, so no
    // cell is dropped, moved or reordered.
    for (int i = 0; i < 50; ++i)
        QCOMPARE(officials.at(i), r.officials.at(i).join(QLatin1Char('|')));
    const QStringList branches = rows(db, QStringLiteral("Branches"),
                                      QStringLiteral("Name, STREET, CITY, STATE, ZIPCODE, Country, Phone, IsForeign"));
    QCOMPARE(branches.size(), 200);
    for (int i = 0; i < 200; ++i)
        QCOMPARE(branches.at(i), r.branches.at(i).join(QLatin1Char('|')));
}

void TestReportStore::store_replacesTheSameKey()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));
    QSqlDatabase db = central.db();

    // The first store has 10 officials and 20 branches; the second has 3 and 1 for the same key.
    QCOMPARE(StoreReport(db, storedReport(10, 20)), QString());
    // The same date in another form is the same report.
    StoredReport second = storedReport(3, 1);
    // "12/31/05" and the first store's "2005-12-31" name the same day, so the key (charter, date)
    // is the same and the second store replaces the first.
    second.header[slot::Report_Date] = QStringLiteral("12/31/05");
    second.header[slot::cu_name] = QStringLiteral("Renamed FCU");
    QCOMPARE(StoreReport(db, second), QString());
    QCOMPARE(count(db, QStringLiteral("QVXReport")), 1);
    // The counts are 3 and 1, not 13 and 21: replacing removes the old report's officials and
    // branches, it does not add to them.
    QCOMPARE(count(db, QStringLiteral("officials")), 3);
    QCOMPARE(count(db, QStringLiteral("Branches")), 1);
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("select cu_name from QVXReport")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Renamed FCU"));

    // Another year is another report.
    StoredReport other = storedReport(2, 0);
    other.header[slot::Report_Date] = QStringLiteral("12/31/2004");
    QCOMPARE(StoreReport(db, other), QString());
    QCOMPARE(count(db, QStringLiteral("QVXReport")), 2);
    // 3 officials of the 2005 report plus 2 of the 2004 one.
    QCOMPARE(count(db, QStringLiteral("officials")), 5);
}

void TestReportStore::refusals_writeNothing_data()
{
    QTest::addColumn<StoredReport>("report");
    QTest::addColumn<QString>("error");

    // Each row starts from the same valid report, 4 officials and 2 branches of charter 12345, and
    // changes one thing, so the named change is the only reason it is refused.
    const auto with = [](auto change) {
        StoredReport r = storedReport(4, 2);
        change(r);
        return r;
    };
    const QString malformed = QStringLiteral("Malformed Report: ");
    QTest::newRow("charter not in CU030")
        << storedReport(4, 2, QStringLiteral("99999")) << QStringLiteral("Charter Number Not Found.");
    // Charter 12345 is in region 3 and Virginia. A G or R flag names a region and an S flag names
    // a state, and any other region or state is refused.
    QTest::newRow("region scope, other region") << with([](StoredReport &r) { r.securityFlag = QStringLiteral("G5"); })
                                                << QStringLiteral("Report Belongs to Another Region.");
    // R33 is not region 3: the region is compared whole, not by its first characters.
    QTest::newRow("R scope, other region") << with([](StoredReport &r) { r.securityFlag = QStringLiteral("R33"); })
                                           << QStringLiteral("Report Belongs to Another Region.");
    QTest::newRow("state scope, other state") << with([](StoredReport &r) { r.securityFlag = QStringLiteral("SMD"); })
                                              << QStringLiteral("Report Belongs to Another State.");
    // Only blanks are trimmed, as the database's own row-level security does.
    QTest::newRow("a tab is part of the region")
        << with([](StoredReport &r) { r.securityFlag = QStringLiteral("R3\t"); })
        << QStringLiteral("Report Belongs to Another Region.");
    // An S flag with nothing after it names no state, and it is refused rather than matching every
    // state.
    QTest::newRow("state scope, no state") << with([](StoredReport &r) { r.securityFlag = QStringLiteral("S"); })
                                           << QStringLiteral("Report Belongs to Another State.");
    // A blank scope matches nothing, a blank region or state included.
    const auto blank = [](const char *flag) {
        // Charter 70001 was imported with neither region nor state, so these rows check that an
        // empty scope does not match an empty value.
        StoredReport r = storedReport(4, 2, QStringLiteral("70001"));
        r.securityFlag = QLatin1String(flag);
        return r;
    };
    QTest::newRow("region scope, no region: blank Region")
        << blank("G") << QStringLiteral("Report Belongs to Another Region.");
    QTest::newRow("R scope of blanks: blank Region")
        << blank("R  ") << QStringLiteral("Report Belongs to Another Region.");
    QTest::newRow("state scope, no state: blank state")
        << blank("S") << QStringLiteral("Report Belongs to Another State.");
    // A scope letter other than G, R or S is refused outright, whatever follows it.
    QTest::newRow("unknown scope") << with([](StoredReport &r) { r.securityFlag = QStringLiteral("XVA"); })
                                   << QStringLiteral("Permission Not Granted; Access Denied!");
    // The test stores a report of the same key first, so with replace off the store must refuse
    // rather than overwrite.
    QTest::newRow("kept, not replaced") << with([](StoredReport &r) { r.replace = false; })
                                        << QStringLiteral("Report Already Exists.");
    QTest::newRow("short header") << with([](StoredReport &r) { r.header.removeLast(); })
                                  << malformed + QStringLiteral("the header has 25 fields, 26 expected.");
    QTest::newRow("official short of a cell")
        << with([](StoredReport &r) { r.officials[2].removeLast(), r.officials[2].removeLast(); })
        << malformed + QStringLiteral("official 3 has 11 fields, 12 expected.");
    QTest::newRow("branch with a cell too many") << with([](StoredReport &r) { r.branches[1] << QStringLiteral("x"); })
                                                 << malformed + QStringLiteral("branch 2 has 9 fields, 8 expected.");
    QTest::newRow("51 officials") << with([](StoredReport &r) {
        // Copies the first official until there are 51, one over the limit.
        while (r.officials.size() < 51)
            r.officials << r.officials.first();
    }) << malformed + QStringLiteral("51 officials, at most 50.");
    QTest::newRow("201 branches") << with([](StoredReport &r) {
        while (r.branches.size() < 201)
            r.branches << r.branches.first();
    }) << malformed + QStringLiteral("201 branches, at most 200.");
    // Text after the digits, as in this row, makes the charter not a number. So do a tab and a
    // sign in the next rows. Surrounding blanks do not, as the " 12345 " store at the end of
    // refusals_writeNothing shows.
    QTest::newRow("charter not a number") << storedReport(4, 2, QStringLiteral("12345 or 1=1"))
                                          << malformed + QStringLiteral("the charter number is not a number.");
    QTest::newRow("charter with a tab") << storedReport(4, 2, QStringLiteral("12345\t"))
                                        << malformed + QStringLiteral("the charter number is not a number.");
    QTest::newRow("charter with a sign") << storedReport(4, 2, QStringLiteral("+12345"))
                                         << malformed + QStringLiteral("the charter number is not a number.");
    QTest::newRow("impossible date") << with([](StoredReport &r) {
        // February 30 passes the shape of a date but is no day, and it is refused as not a date.
        r.header[slot::Report_Date] = QStringLiteral("02/30/2005");
    }) << malformed + QStringLiteral("the report date is not a date.");
}

void TestReportStore::refusals_writeNothing()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(StoredReport, report);
    QFETCH(QString, error);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));
    QSqlDatabase db = central.db();
    // What is there already stays: one report of the same credit union and date.
    QCOMPARE(StoreReport(db, storedReport(1, 1)), QString());

    // After each refusal the counts stay at the one report, one official and one branch stored
    // above. So a refusal deletes nothing and adds nothing, the replace-off case included.
    QCOMPARE(StoreReport(db, report), error);
    QCOMPARE(count(db, QStringLiteral("QVXReport")), 1);
    QCOMPARE(count(db, QStringLiteral("officials")), 1);
    QCOMPARE(count(db, QStringLiteral("Branches")), 1);

    // The scopes that do hold store it.
    StoredReport allowed = storedReport(2, 0);
    // Blanks around the charter are trimmed before it is checked as a number and looked up.
    allowed.header[slot::cu_number] = QStringLiteral(" 12345 ");
    // Each flag stores over the same key with replace on. "R3 " shows trailing blanks are trimmed,
    // and "Sva" shows the state is matched regardless of case.
    for (const char *flag : {"G3", "R3 ", "SVA", "Sva", ""}) {
        allowed.securityFlag = QLatin1String(flag);
        QCOMPARE(StoreReport(db, allowed), QString());
    }
}

void TestReportStore::failurePartWay_keepsTheOldReport()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));
    // The trigger refuses any branch named 'boom'. PostgreSQL needs a trigger function, while
    // SQLite puts the condition in a WHEN clause and aborts with raise().
    const QStringList trigger =
        central.isPostgres()
            ? QStringList{QStringLiteral("create function refuse_boom() returns trigger language plpgsql as $$ begin "
                                         "if new.Name = 'boom' then raise exception 'branch refused'; end if; "
                                         "return new; end $$"),
                          QStringLiteral("create trigger boom before insert on Branches for each row execute "
                                         "function refuse_boom()")}
            : QStringList{QStringLiteral("create trigger boom before insert on Branches when new.Name = 'boom' "
                                         "begin select raise(abort, 'branch refused'); end")};
    QVERIFY2(central.exec(trigger), qPrintable(central.error()));
    QSqlDatabase db = central.db();

    // The report stored first, with 5 officials and 5 branches, is the one that must survive.
    QCOMPARE(StoreReport(db, storedReport(5, 5)), QString());
    StoredReport failing = storedReport(50, 200);
    // Only the last of 200 branches is refused, so the header, all officials and 199 branches have
    // already been written when the store fails.
    failing.branches[199][bcol::name] = QStringLiteral("boom");
    const QString error = StoreReport(db, failing);
    // The error keeps the store's own prefix and carries the database's message.
    QVERIFY2(error.startsWith(QStringLiteral("Report Not Stored: ")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("branch refused")), qPrintable(error));
    // The counts are still those of the first report. The old report was not deleted and none of
    // the new one remains, so the whole store was undone.
    QCOMPARE(count(db, QStringLiteral("QVXReport")), 1);
    QCOMPARE(count(db, QStringLiteral("officials")), 5);
    QCOMPARE(count(db, QStringLiteral("Branches")), 5);
    // The connection is usable again afterwards.
    failing.branches[199][bcol::name] = QStringLiteral("Last Branch");
    // The same connection stores the full report once the branch is renamed, so the failure did
    // not leave it stuck in an aborted transaction.
    QCOMPARE(StoreReport(db, failing), QString());
    QCOMPARE(count(db, QStringLiteral("Branches")), 200);
}

// init alters the tables that stores write, and stores keep coming from
// other connections while it runs (an upgrade of a live agency): they take
// their locks in one order, so none waits for the other for ever and the
// database never has to end one of them as a deadlock.
void TestReportStore::init_whileStoresGoOn_neitherWaitsForEver()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));

    // Shared between the main thread and the storers: stop ends their loops, and stored counts
    // successful stores so each init can wait for fresh ones.
    std::atomic<bool> stop{false};
    std::atomic<int> stored{0};
    // The storers append to failures from several threads, so every append goes through this
    // mutex.
    std::mutex failuresMutex;
    QStringList failures;
    const auto fail = [&](const QString &why) {
        const std::lock_guard lock(failuresMutex);
        failures << why;
    };
    std::vector<std::thread> storers;
    for (int i = 0; i < 4; ++i) {
        // Each thread opens its own named connection, since a Qt SQL connection is used only from
        // the thread that made it.
        storers.emplace_back([&, i] {
            const QString name = QStringLiteral("storer-") + QString::number(i);
            {
                QString error;
                QSqlDatabase db = openCentralDatabase(central.address(), name, error);
                // With no connection the error is recorded and the loop below never runs.
                if (!db.isValid())
                    fail(error);
                // Two of them store the same report, as two servers may.
                const StoredReport r = storedReport(10, 20, i % 2 ? QStringLiteral("60001") : QStringLiteral("12345"));
                while (db.isValid() && !stop) {
                    // The first failed store is recorded and ends that thread, and the final
                    // QCOMPARE on failures reports it.
                    if (const QString why = StoreReport(db, r); !why.isEmpty()) {
                        fail(why);
                        break;
                    }
                    ++stored;
                    // Filings arrive, they do not queue back to back: on
                    // SQLite a writer that never pauses would starve the
                    // others' busy waits.
                    QThread::msleep(10);
                }
            }
            // The inner block has already ended db's lifetime, so the named connection is closed
            // with no handle still open on it.
            closeCentralDatabase(name);
        });
    }
    QSqlDatabase db = central.db();
    QString error;
    bool initOk = true;
    // Eight inits run while stores continue, and the loop stops at the first init that fails so
    // its error is kept.
    for (int run = 0; run < 8 && initOk; ++run) {
        // Stores under way each time: some have gone through since the last init.
        const int before = stored;
        // Waits until at least four more stores have gone through since the last init. It gives up
        // after 1000 waits of 10 ms, or as soon as a failure is recorded.
        for (int waited = 0; stored < before + 4 && waited < 1000 && failures.isEmpty(); ++waited)
            QThread::msleep(10);
        initOk = createCentralSchema(db, error);
    }
    // Storers are stopped and joined before the checks, so the counts below are final.
    stop = true;
    for (std::thread &t : storers)
        t.join();
    QVERIFY2(initOk, qPrintable(error));
    QCOMPARE(failures, QStringList());
    QVERIFY(stored > 0);
    // The stores kept replacing two keys, so two reports remain with 20 branches each, 40 in all.
    QCOMPARE(count(db, QStringLiteral("QVXReport")), 2);
    QCOMPARE(count(db, QStringLiteral("Branches")), 40);
}

void TestReportStore::versions_everyStoreIsKept_data()
{
    QTest::addColumn<QList<Step>>("steps");
    // The history afterwards, newest first: "year v<version> <channel> <by>".
    QTest::addColumn<QStringList>("history");
    // Pairs of steps (by their index) that stored the same document.
    QTest::addColumn<SamePairs>("sameDocument");

    // Courio filings are stored with this uploader and read back under the Courio channel, while
    // any other uploader reads back as Office.
    const QString courio = CourioUploader;
    QTest::newRow("a Courio filing, then an office's correction")
        << QList<Step>{{courio, QStringLiteral("12/31/2024"), QStringLiteral("filed")},
                       {QStringLiteral("ct69"), QStringLiteral("12/31/2024"), QStringLiteral("corrected")}}
        << QStringList{QStringLiteral("2024 v2 Office ct69"), QStringLiteral("2024 v1 Courio Courio")} << SamePairs{};
    QTest::newRow("an office's upload, then a Courio filing")
        << QList<Step>{{QStringLiteral("ct69"), QStringLiteral("12/31/2024"), QStringLiteral("uploaded")},
                       {courio, QStringLiteral("2024-12-31"), QStringLiteral("filed")}}
        << QStringList{QStringLiteral("2024 v2 Courio Courio"), QStringLiteral("2024 v1 Office ct69")} << SamePairs{};
    QTest::newRow("a filing dated another year")
        << QList<Step>{{QStringLiteral("ct69"), QStringLiteral("12/31/2025"), QStringLiteral("this year")},
                       {courio, QStringLiteral("12/31/2024"), QStringLiteral("last year")}}
        << QStringList{QStringLiteral("2025 v1 Office ct69"), QStringLiteral("2024 v1 Courio Courio")} << SamePairs{};
    // The dates differ only in form and the comments match, so both stores make the same document
    // and the same hash, yet each is still kept as its own version.
    QTest::newRow("one report filed twice")
        << QList<Step>{{courio, QStringLiteral("12/31/2024"), QStringLiteral("same")},
                       {courio, QStringLiteral("12/31/24"), QStringLiteral("same")}}
        << QStringList{QStringLiteral("2024 v2 Courio Courio"), QStringLiteral("2024 v1 Courio Courio")}
        << SamePairs{{0, 1}};
}

// Whatever stores a report, and in whatever order, every version stays as it
// was stored: its document, its hash of that document, who and when; the
// report tables hold the latest, as every window reads them.
void TestReportStore::versions_everyStoreIsKept()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, history);
    QFETCH(SamePairs, sameDocument);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));
    QSqlDatabase db = central.db();

    QList<ReportVersion> added;
    QList<QByteArray> documents;
    for (const Step &step : steps) {
        StoredReport r = storedReport(3, 2);
        r.header[slot::Report_Date] = step.date;
        r.header[slot::comments] = step.comments;
        // The step's uploader decides the channel the version is read back under.
        r.uploadedBy = step.by;
        r.uploadedAt = QDateTime::currentDateTimeUtc();
        ReportVersion v;
        // The extra out-parameter receives the version just created, with its id, charter, report
        // date, year, version and hash.
        QCOMPARE(StoreReport(db, r, {}, &v), QString());
        QVERIFY(v.id > 0);
        QCOMPARE(v.charter, 12345);
        // The hash recorded is the hex SHA-256 of the document built from this report and the date
        // as stored.
        QCOMPARE(v.sha256, sha256Hex(storedDocument(r, v.reportDate)));
        added << v;
        documents << storedDocument(r, v.reportDate);
    }

    QList<ReportVersion> versions;
    QString error;
    // Year 0 here reads versions of every year, as the "another year" row expects both 2025 and
    // 2024.
    QVERIFY2(readReportVersions(db, 12345, 0, versions, error), qPrintable(error));
    QStringList seen;
    for (const ReportVersion &v : std::as_const(versions))
        seen << QStringLiteral("%1 v%2 %3 %4").arg(v.year).arg(v.version).arg(v.channel, v.uploadedBy);
    QCOMPARE(seen, history);

    // Each version's document is the one stored then, and hashes to its SHA-256.
    for (qsizetype i = 0; i < added.size(); ++i) {
        QByteArray document;
        ReportVersion found;
        QVERIFY2(readVersionDocument(db, 12345, added.at(i).year, added.at(i).version, document, found, error),
                 qPrintable(error));
        QCOMPARE(document, documents.at(i));
        QCOMPARE(found.sha256, sha256Hex(document));
        QCOMPARE(found.id, added.at(i).id);
        ReportVersion byReceipt;
        // Turning the version id into a receipt number and back must find the same version.
        QVERIFY(readVersionById(db, versionIdOfReceipt(receiptNumber(found.id)), byReceipt, error));
        QCOMPARE(byReceipt.version, found.version);
    }
    for (const auto &[a, b] : sameDocument)
        QCOMPARE(added.at(a).sha256, added.at(b).sha256);
    if (sameDocument.isEmpty())
        QVERIFY(added.first().sha256 != added.last().sha256);

    // The report tables hold the latest store of each report date, as before.
    QSqlQuery q(db);
    // Selects the report tables' row for the last step's date, which must hold the last step's
    // comments.
    QVERIFY(q.exec(QStringLiteral("select comments from QVXReport where Report_Date = '") + added.last().reportDate +
                   QLatin1Char('\'')));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), steps.last().comments);
}

// A database whose reports were stored before versions were kept: the
// upgrade makes each its version 1 with who stored it and when, and the
// version's document is the report as the tables hold it.
void TestReportStore::versions_olderReportsBecomeVersionOne()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid() && central.exec(Agency), qPrintable(central.error()));
    QSqlDatabase db = central.db();
    StoredReport r = storedReport(4, 3);
    r.uploadedBy = QStringLiteral("ct69");
    // The time is given in UTC so that the version's storedAt can be compared as exact text ending
    // in Z.
    r.uploadedAt = QDateTime(QDate(2006, 1, 15), QTime(10, 30, 5), Qt::UTC);
    QCOMPARE(StoreReport(db, r), QString());
    // This report has no officials or branches and comes from Courio, so the upgrade must also
    // handle empty arrays and give the Courio channel.
    StoredReport other = storedReport(0, 0, QStringLiteral("60001"));
    other.uploadedBy = CourioUploader;
    QCOMPARE(StoreReport(db, other), QString());
    // As the older schema had it: no version at all.
    QVERIFY2(central.exec({QStringLiteral("delete from qvx_report_version"),
                           QStringLiteral("update qvx_schema set version = 4")}),
             qPrintable(central.error()));

    QString error;
    // Run on schema version 4, init makes the missing versions from what the report tables hold.
    QVERIFY2(createCentralSchema(db, error), qPrintable(error));
    QList<ReportVersion> versions;
    QVERIFY2(readReportVersions(db, 12345, 2005, versions, error), qPrintable(error));
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.first().version, 1);
    QCOMPARE(versions.first().uploadedBy, QStringLiteral("ct69"));
    QCOMPARE(versions.first().channel, OfficeChannel);
    QCOMPARE(versions.first().storedAt, QStringLiteral("2006-01-15T10:30:05Z"));
    QCOMPARE(versions.first().officials, 4);
    QByteArray document;
    ReportVersion found;
    QVERIFY(readVersionDocument(db, 12345, 2005, 1, document, found, error));
    // The document made by the upgrade must be byte for byte the one a store of the same report
    // would have recorded.
    QCOMPARE(document, storedDocument(r, QStringLiteral("12/31/2005")));
    QVERIFY(readReportVersions(db, 60001, 0, versions, error));
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.first().channel, CourioChannel);
    // Once made, the upgrade makes no second version 1.
    QVERIFY2(createCentralSchema(db, error), qPrintable(error));
    // A second init finds the versions already there and leaves the count at two, one per report.
    QCOMPARE(count(db, QStringLiteral("qvx_report_version")), 2);
}

// Builds main() with no GUI application; the slots defined below are already declared in the
// class.
QTEST_GUILESS_MAIN(TestReportStore)
// The stored times are read by a short path for the form the store writes;
// every text must read as the general ISO parser reads it, that form or not.
void TestReportStore::storedTime_readsAsTheParserDoes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("stored form") << QStringLiteral("2026-03-01T14:05:09Z") << true;
    QTest::newRow("leap day") << QStringLiteral("2024-02-29T23:59:59Z") << true;
    QTest::newRow("blanks around") << QStringLiteral(" 2026-03-01T14:05:09Z ") << true;
    // An offset is turned into UTC, so 14:05:09+02:00 must read as 12:05:09 UTC on both paths.
    QTest::newRow("offset") << QStringLiteral("2026-03-01T14:05:09+02:00") << true;
    // The row expects both readers to accept an hour of 24 at 00:00:00.
    QTest::newRow("midnight as 24") << QStringLiteral("2026-03-01T24:00:00Z") << true;
    QTest::newRow("no such day") << QStringLiteral("2026-02-30T10:00:00Z") << false;
    QTest::newRow("letter in the hour") << QStringLiteral("2026-03-01T1a:05:09Z") << false;
    QTest::newRow("minute 60") << QStringLiteral("2026-03-01T14:60:09Z") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestReportStore::storedTime_readsAsTheParserDoes()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // Trimming first matches the "blanks around" row, which both readers must accept.
    const QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    const QDateTime read = storedTimeUtc(text);
    QCOMPARE(read.isValid(), valid);
    if (valid) {
        // A valid text must give the same instant as the general parser and must be marked as UTC,
        // not only equal to it.
        QCOMPARE(read, parsed.toUTC());
        QCOMPARE(read.timeSpec(), Qt::UTC);
    }
}

#include "test_report_store.moc"
