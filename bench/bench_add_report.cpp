// Storing the largest report (50 officials, 200 branches) in the central
// database on both engines, replacing the one stored before, against a bare
// transaction of the same deletes and prepared inserts in the same run.
#include "ratio_main.h"

#include "regional/report_store.h"
#include "report/report.h"
#include "submission/server_upload.h"
#include "support/central_db_support.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QVariant>
#include <memory>

using namespace qvx;

namespace {

StoredReport largestReport()
{
    Report r = test::fullReport(50, 200);
    r.setHeader(slot::cu_number, QStringLiteral("12345"));
    r.setHeader(slot::Report_Date, QStringLiteral("12/31/2005"));
    const ReportArrays a = ReportArrays::from(r);
    return {a.header, a.officials, a.branches, QStringLiteral("SVA"), QStringLiteral("E1234"), QDateTime(), true};
}

// One central database per engine for the whole run, dropped before the
// application object goes.
std::unique_ptr<test::TestCentralDatabase> lite, pg;

test::TestCentralDatabase &central(const QString &engine)
{
    auto &slot = engine == QLatin1String("postgresql") ? pg : lite;
    if (!slot) {
        slot = std::make_unique<test::TestCentralDatabase>(engine);
        slot->exec(
            {QStringLiteral("insert into CU030 values (12345, 'Riverside FCU', '3', 'S1', 4, 'VA', 'Active', 7)")});
    }
    return *slot;
}

void storeReport(benchmark::State &state, const QString &engine)
{
    test::TestCentralDatabase &c = central(engine);
    if (!c.isValid()) {
        state.SkipWithError(qPrintable(c.error()));
        return;
    }
    QSqlDatabase db = c.db();
    const StoredReport report = largestReport();
    for (auto _ : state) {
        const QString error = StoreReport(db, report);
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
    }
}

// The same rows written with nothing around them: no checks, no look-up of
// the credit union, prepared statements bound straight from the arrays.
void bareTransaction(benchmark::State &state, const QString &engine)
{
    test::TestCentralDatabase &c = central(engine);
    if (!c.isValid()) {
        state.SkipWithError(qPrintable(c.error()));
        return;
    }
    QSqlDatabase db = c.db();
    const StoredReport report = largestReport();
    const QString date = QStringLiteral("12/31/2006");
    for (auto _ : state) {
        db.transaction();
        QSqlQuery q(db);
        for (const char *t : {"delete from Branches where JOIN_NUMBER = 7 and Report_Date = '12/31/2006'",
                              "delete from officials where JOIN_NUMBER = 7 and Report_Date = '12/31/2006'",
                              "delete from QVXReport where join_number = 7 and Report_Date = '12/31/2006'"})
            q.exec(QLatin1String(t));
        q.prepare(QStringLiteral("insert into QVXReport values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                 "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        q.addBindValue(7);
        for (int s = 0; s < report.header.size(); ++s)
            q.addBindValue(s == slot::Report_Date ? date : report.header.at(s));
        q.addBindValue(QStringLiteral("2006-01-15T10:30:05"));
        q.addBindValue(report.uploadedBy);
        q.exec();
        q.prepare(QStringLiteral("insert into officials values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int row = 0; row < report.officials.size(); ++row) {
            q.bindValue(0, 7);
            q.bindValue(1, date);
            q.bindValue(2, row);
            for (int i = 0; i < 13; ++i)
                q.bindValue(3 + i, report.officials.at(row).at(i));
            q.exec();
        }
        q.prepare(QStringLiteral("insert into Branches values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int row = 0; row < report.branches.size(); ++row) {
            q.bindValue(0, 7);
            q.bindValue(1, date);
            q.bindValue(2, row);
            for (int i = 0; i < 8; ++i)
                q.bindValue(3 + i, report.branches.at(row).at(i));
            q.exec();
        }
        q.finish();
        db.commit();
    }
}

void BM_StoreReport_SQLite(benchmark::State &s)
{
    storeReport(s, QStringLiteral("sqlite"));
}
void BM_BareTransaction_SQLite(benchmark::State &s)
{
    bareTransaction(s, QStringLiteral("sqlite"));
}
void BM_StoreReport_PostgreSQL(benchmark::State &s)
{
    storeReport(s, QStringLiteral("postgresql"));
}
void BM_BareTransaction_PostgreSQL(benchmark::State &s)
{
    bareTransaction(s, QStringLiteral("postgresql"));
}

BENCHMARK(BM_StoreReport_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTransaction_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreReport_PostgreSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTransaction_PostgreSQL)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rc = qvx::bench::runWithRatios(argc, argv,
                                             {{"BM_StoreReport_SQLite", "BM_BareTransaction_SQLite"},
                                              {"BM_StoreReport_PostgreSQL", "BM_BareTransaction_PostgreSQL"}});
    std::fflush(stdout);
    lite.reset();
    pg.reset();
    return rc;
}
