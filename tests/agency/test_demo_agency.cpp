// The demo agency on both engines: what it holds, that it is the same every
// time, and that its reports come back through retrieval and pass the checks.

#include "agency/demo_agency.h"
#include "agency/pin_hash.h"
#include "agency/sql_filing_store.h"
#include "platform/clock.h"
#include "central/central_database.h"
#include "regional/retrieval.h"
#include "report/report_file.h"
#include "support/central_db_support.h"
#include "support/retrieval_support.h"
#include "validation/validation.h"
#include "validation/zip_table.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace qvx;

namespace {

// Logs the SQL and the driver's error and returns -1 when the query fails or returns no row, so a
// broken query never equals a real count.
int count(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return -1;
    }
    return q.value(0).toInt();
}

// Every row of every table the demo fills, in key order, as one hash.
QByteArray contentHash(const QSqlDatabase &db)
{
    // Each value is fed as UTF-8 followed by 0x1f and each table ends with 0x1e, so values cannot
    // run together: "ab","c" and "a","bc" hash differently. The ORDER BY clauses make the hash
    // independent of the order in which an engine returns rows.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QStringList queries{
        QStringLiteral("select * from CU030 order by CU_Number"),
        QStringLiteral("select * from cu110 order by join_number, Old_Name"),
        QStringLiteral("select * from QVXReport order by join_number, Report_Date"),
        QStringLiteral("select * from officials order by JOIN_NUMBER, Report_Date, seq"),
        QStringLiteral("select * from Branches order by JOIN_NUMBER, Report_Date, seq"),
    };
    for (const QString &sql : queries) {
        QSqlQuery q(db);
        // An empty result marks a failed query; the test checks that it is not empty before
        // comparing.
        if (!q.exec(sql))
            return QByteArray();
        while (q.next())
            for (int c = 0; c < q.record().count(); ++c)
                hash.addData(QByteArray(q.value(c).toString().toUtf8() + '\x1f'));
        hash.addData("\x1e");
    }
    return hash.result();
}

// Only the size and the last report year are set; the seed and every other option keep their
// defaults.
DemoAgencyOptions smallAgency(int size)
{
    DemoAgencyOptions options;
    options.size = size;
    options.lastReportYear = 2025;
    return options;
}

} // namespace

class TestDemoAgency : public QObject
{
    Q_OBJECT

private slots:
    // Each test function runs once per engine row, read with QFETCH_GLOBAL(engine).
    void initTestCase_data() { test::addEngineRows(); }

    void countsAndCharterRanges();
    void sameOptionsGiveSameAgency_andAFilledDatabaseIsRefused();
    void reportsRetrieveAndPassTheChecks();
    void pins_letTheirChartersFileTheirReports();
    void placesComeFromTheZipTable();
};

void TestDemoAgency::countsAndCharterRanges()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QSqlDatabase db = central.db();
    DemoAgencySummary made;
    QString error;
    QVERIFY2(CreateDemoAgency(db, smallAgency(150), made, error), qPrintable(error));

    QCOMPARE(count(db, QStringLiteral("select count(*) from CU030")), 150);
    // The summary's counts are checked against the tables, so the summary that the demo reports is
    // the one written.
    QCOMPARE(made.creditUnions, 150);
    QCOMPARE(count(db, QStringLiteral("select count(*) from cu110")), made.formerNames);
    QCOMPARE(count(db, QStringLiteral("select count(*) from QVXReport")), made.reports);
    // Each report is on file as its version 1.
    QCOMPARE(count(db, QStringLiteral("select count(*) from qvx_report_version where version = 1")), made.reports);
    QCOMPARE(count(db, QStringLiteral("select count(*) from officials")), made.officials);
    QCOMPARE(count(db, QStringLiteral("select count(*) from Branches")), made.branches);
    QVERIFY(made.formerNames > 0);
    QVERIFY(made.federal > 0 && made.federal < 150);
    // Most credit unions have reports, always for all three years.
    QCOMPARE(made.reports % 3, 0);
    // With 150 credit unions, between 76 and 149 of them must have reports.
    QVERIFY(made.reports / 3 > 150 / 2 && made.reports / 3 < 150);
    // Three distinct report dates across the table, matching the three years per credit union
    // checked above.
    QCOMPARE(count(db, QStringLiteral("select count(distinct Report_Date) from QVXReport")), 3);

    // Federal charters below 60000 and named so; state charters from 60000.
    QCOMPARE(count(db, QStringLiteral("select count(*) from CU030 where CU_Number < 60000")), made.federal);
    QCOMPARE(count(db, QStringLiteral("select count(*) from CU030 where CU_Number < 60000 and CU_Name not like "
                                      "'% Federal Credit Union'")),
             0);
    QCOMPARE(count(db, QStringLiteral("select count(*) from CU030 where CU_Number >= 60000 and CU_Name like "
                                      "'% Federal Credit Union'")),
             0);
    // Largest officials group per report is at most 50; the query orders groups by size and keeps
    // the first.
    QVERIFY(count(db, QStringLiteral("select count(*) from officials group by JOIN_NUMBER, Report_Date "
                                     "order by count(*) desc limit 1")) <= 50);
    // Ascending order gives the smallest group, which must hold at least one official; reports
    // with no officials form no group and are not counted.
    QVERIFY(count(db, QStringLiteral("select count(*) from officials group by JOIN_NUMBER, Report_Date "
                                     "order by count(*) limit 1")) >= 1);
    // No single report has more than 200 branches.
    QVERIFY(count(db, QStringLiteral("select count(*) from Branches group by JOIN_NUMBER, Report_Date "
                                     "order by count(*) desc limit 1")) <= 200);
}

void TestDemoAgency::sameOptionsGiveSameAgency_andAFilledDatabaseIsRefused()
{
    QFETCH_GLOBAL(QString, engine);
    // Two separate empty databases, filled with the same options, must come out identical.
    test::TestCentralDatabase first(engine), second(engine);
    QVERIFY2(first.isValid() && second.isValid(), qPrintable(first.error() + second.error()));
    QSqlDatabase a = first.db(), b = second.db();
    DemoAgencySummary madeA, madeB;
    QString error;
    QVERIFY2(CreateDemoAgency(a, smallAgency(80), madeA, error), qPrintable(error));
    QVERIFY2(CreateDemoAgency(b, smallAgency(80), madeB, error), qPrintable(error));
    const QByteArray hash = contentHash(a);
    QVERIFY(!hash.isEmpty());
    QCOMPARE(contentHash(b), hash);
    // The PINs too, though their hashes differ by their salts.
    QCOMPARE(madeA.pins.size(), DemoPinCount);
    QCOMPARE(madeB.pins, madeA.pins);

    DemoAgencyOptions otherSeed = smallAgency(80);
    // A different seed makes sure the refusal comes from the existing data, not from the content
    // being the same; the unchanged hash afterwards shows that nothing was written.
    otherSeed.seed += 1;
    DemoAgencySummary again;
    QVERIFY(!CreateDemoAgency(a, otherSeed, again, error));
    QVERIFY(error.contains(QStringLiteral("already holds credit unions")));
    QCOMPARE(contentHash(a), hash);
}

void TestDemoAgency::reportsRetrieveAndPassTheChecks()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QSqlDatabase db = central.db();
    DemoAgencySummary made;
    QString error;
    QVERIFY2(CreateDemoAgency(db, smallAgency(60), made, error), qPrintable(error));

    // The largest report of each kind of charter, and a few ordinary ones.
    QStringList charters;
    QSqlQuery q(db);
    // Charters are ranked by the number of officials in their 12/31/2024 report, largest first,
    // with ties broken by charter number.
    QVERIFY(q.exec(QStringLiteral("select r.cu_number from QVXReport r join officials o on o.JOIN_NUMBER = "
                                  "r.join_number and o.Report_Date = r.Report_Date where r.Report_Date = "
                                  "'12/31/2024' group by r.cu_number order by count(*) desc, r.cu_number")));
    while (q.next())
        charters << q.value(0).toString();
    q.finish();
    // More than 10 charters are required, so the eight kept are not the whole set.
    QVERIFY(charters.size() > 10);
    charters = charters.mid(0, 8);

    for (const QString &charter : charters) {
        // Year 2024 selects the 12/31/2024 report ranked above.
        const test::RetrievedReport got = test::retrieveReport(central.address(), charter, QStringLiteral("2024"));
        QVERIFY2(got.outcome == RetrievalOutcome::Loaded, qPrintable(got.messages.join(QLatin1Char('\n'))));
        QCOMPARE(got.report.header(slot::cu_number), charter);
        QVERIFY(got.report.officialCount() >= 4);
        // Both checks return an empty message when the report passes.
        QCOMPARE(ValidateReport(got.report, QDate(2026, 3, 1)), QString());
        QCOMPARE(CheckOfficialEntries(got.report), QString());
    }
}

// The demo's PINs are what a credit union types into Courio: each lets its own
// charter file (its demo report, changed) and no other, and only those
// charters have one.
void TestDemoAgency::pins_letTheirChartersFileTheirReports()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QSqlDatabase db = central.db();
    DemoAgencySummary made;
    QString error;
    QVERIFY2(CreateDemoAgency(db, smallAgency(60), made, error), qPrintable(error));
    QCOMPARE(made.pins.size(), DemoPinCount);
    // One cu_pin row per issued PIN, so no other charter has one.
    QCOMPARE(count(db, QStringLiteral("select count(*) from cu_pin")), DemoPinCount);
    // The description must list each PIN as "charter N, PIN P".
    const QString described = describeDemoAgency(made);
    for (const DemoPin &p : made.pins)
        QVERIFY2(described.contains(QStringLiteral("charter %1, PIN %2").arg(p.charter).arg(p.pin)),
                 qPrintable(described));

    // The developers' guide's walk-through types these PINs; a change to the
    // generator must not leave it naming a PIN that no longer opens anything.
    QFile walkThrough(QStringLiteral(QVX_SOURCE_DIR "/docs/developer.md"));
    QVERIFY2(walkThrough.open(QIODevice::ReadOnly), qPrintable(walkThrough.fileName()));
    const QString guide = QString::fromUtf8(walkThrough.readAll());
    const QRegularExpressionMatch named =
        QRegularExpression(QStringLiteral("charter (\\d+), PIN (\\d{6})")).match(guide);
    QVERIFY2(named.hasMatch(), "the developers' guide names no demo PIN");
    const DemoPin *issued = nullptr;
    for (const DemoPin &p : made.pins)
        if (p.charter == named.captured(1).toInt())
            issued = &p;
    // The named charter must be one that received a PIN, and the PIN must be the one issued to it.
    QVERIFY2(issued, qPrintable(named.captured(0)));
    QCOMPARE(named.captured(2), issued->pin);
    QRegularExpressionMatchIterator typed =
        QRegularExpression(QStringLiteral("(?:PIN |pin=\"?)(\\d{6})\\b")).globalMatch(guide);
    while (typed.hasNext())
        QCOMPARE(typed.next().captured(1), issued->pin);

    const QString connection = QStringLiteral("demo-filing-store");
    {
        QSqlDatabase storeDb = openCentralDatabase(central.address(), connection, error);
        QVERIFY2(storeDb.isValid(), qPrintable(error));
    }
    SqlFilingStore store(connection);
    FixedClock serverClock{QDateTime(QDate(2026, 3, 1), QTime(9, 0))};
    FilingService service(store, serverClock);
    for (qsizetype i = 0; i < made.pins.size(); ++i) {
        const DemoPin &p = made.pins.at(i);
        const QString charter = QString::number(p.charter);
        QSqlQuery q(db);
        // The stored hash for this charter must accept its issued PIN.
        QVERIFY(q.exec(QStringLiteral("select pin_hash from cu_pin where CU_Number = ") + charter) && q.next());
        QVERIFY(verifyPin(p.pin, q.value(0).toString().toLatin1()));
        q.finish();

        // The 2025 report comes from lastReportYear in smallAgency.
        const test::RetrievedReport before = test::retrieveReport(central.address(), charter, QStringLiteral("2025"));
        QCOMPARE(before.outcome, RetrievalOutcome::Loaded);
        Report filed = before.report;
        filed.setHeader(slot::comments, QStringLiteral("Filed with the demo PIN"));
        // Sends a POST of the changed report with the given PIN straight to the service and
        // returns only the response body.
        const auto post = [&](const QString &pin) {
            return service.handle({"POST", DefaultFilingPath, "text/xml", reportDocument(filed, pin), QString()}).body;
        };
        // The next charter's PIN, wrapping at the end; with three PINs, the last charter is tried
        // with the first charter's PIN.
        const QString otherPin = made.pins.at((i + 1) % made.pins.size()).pin;
        // The wrong PIN is tried first, so retrieval afterwards shows only what the accepted
        // filing stored.
        QCOMPARE(post(otherPin), filing_text::invalidPin(charter));
        QCOMPARE(post(p.pin), filing_text::Accepted);

        const test::RetrievedReport after = test::retrieveReport(central.address(), charter, QStringLiteral("2025"));
        QCOMPARE(after.outcome, RetrievalOutcome::Loaded);
        // Retrieval returns the changed report, so the accepted filing replaced the demo version.
        QCOMPARE(after.report, filed);
    }
    closeCentralDatabase(connection);
}

void TestDemoAgency::placesComeFromTheZipTable()
{
    QFETCH_GLOBAL(QString, engine);
    QTemporaryDir dir;
    QFile csv(dir.filePath(QStringLiteral("zips.csv")));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    // The known set below lists only the first three rows, so an office placed from the ZZ row or
    // the row with no county would fail the first check.
    csv.write("zipcode,stateAbbrev,CountyName\n10001,NY,New York\n30301,GA,Fulton\n73301,TX,Travis\n"
              "99999,ZZ,Nowhere\n00544,NY,\n");
    csv.close();
    const QString zipDb = dir.filePath(QStringLiteral("zips.sqlite"));
    QString error;
    QVERIFY2(BuildZipTable(csv.fileName(), zipDb, error), qPrintable(error));

    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QSqlDatabase db = central.db();
    DemoAgencyOptions options = smallAgency(300);
    options.zipTablePath = zipDb;
    DemoAgencySummary made;
    QVERIFY2(CreateDemoAgency(db, options, made, error), qPrintable(error));
    QVERIFY(made.zipTableUsed);

    // Office addresses always agree with the table; a few mailing zips lie in
    // another state on purpose, and only those.
    const QString known = QStringLiteral("('10001NYNew York', '30301GAFulton', '73301TXTravis')");
    // Office zip, state and city are joined into one string; a zip of 30301 in GA, Fulton, gives
    // '30301GAFulton'.
    QCOMPARE(count(db, QStringLiteral("select count(*) from QVXReport where actual_zip_code || actual_state || "
                                      "actual_city not in ") +
                           known),
             0);
    QCOMPARE(count(db, QStringLiteral("select count(*) from CU030 where state not in ('NY', 'GA', 'TX')")), 0);
    QVERIFY(made.addressMismatches > 0);
    // Three times the mismatch count, one mailing-address row for each report year of each
    // mismatch counted.
    QCOMPARE(
        count(db, QStringLiteral("select count(*) from QVXReport where zip_code || state || city not in ") + known),
        3 * made.addressMismatches);
}

QTEST_MAIN(TestDemoAgency)
#include "test_demo_agency.moc"
