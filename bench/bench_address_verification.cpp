// The address check before an upload, on the zip table the build makes from
// the real public data, against bare QSqlQuery look-ups of the same two zip
// codes in the same file.
#include "ratio_main.h"

#include "report/report.h"
#include "validation/address_verification.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

using namespace qvx;

namespace {

const QString Table = QStringLiteral(QVX_BUILD_DIR "/data/cl_data.sqlite");

Report addresses()
{
    Report r;
    r.setHeader(slot::zip_code, QStringLiteral("22151-1234"));
    r.setHeader(slot::state, QStringLiteral("va"));
    r.setHeader(slot::actual_zip_code, QStringLiteral("99501"));
    r.setHeader(slot::actual_state, QStringLiteral("WA")); // a finding, so its text is built
    return r;
}

void BM_VerifyAddresses(benchmark::State &state)
{
    const Report r = addresses();
    for (auto _ : state) {
        QString findings;
        if (!VerifyAddresses(r, Table, findings))
            state.SkipWithError("the zip table is not there: build the zip_table target");
        benchmark::DoNotOptimize(findings);
    }
}

// What the check must do at the least: open the file read-only, look the two
// zip codes up with a bound value, close it.
void BM_BareOpenAndTwoLookups(benchmark::State &state)
{
    for (auto _ : state) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
            db.setDatabaseName(Table);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            db.open();
            QSqlQuery q(db);
            q.prepare(QStringLiteral("select stateAbbrev, CountyName from zipcodes where zipcode = ?"));
            for (const char *zip : {"22151", "99501"}) {
                q.bindValue(0, QLatin1String(zip));
                q.exec();
                if (q.next())
                    benchmark::DoNotOptimize(q.value(0).toString());
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    }
}

// The two look-ups alone, on a connection opened once.
void BM_BareTwoLookupsOpenConnection(benchmark::State &state)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("open"));
        db.setDatabaseName(Table);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.open();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("select stateAbbrev, CountyName from zipcodes where zipcode = ?"));
        for (auto _ : state) {
            for (const char *zip : {"22151", "99501"}) {
                q.bindValue(0, QLatin1String(zip));
                q.exec();
                if (q.next())
                    benchmark::DoNotOptimize(q.value(0).toString());
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("open"));
}

BENCHMARK(BM_VerifyAddresses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareOpenAndTwoLookups)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareTwoLookupsOpenConnection)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return qvx::bench::runWithRatios(argc, argv,
                                     {{"BM_VerifyAddresses", "BM_BareOpenAndTwoLookups"},
                                      {"BM_VerifyAddresses", "BM_BareTwoLookupsOpenConnection"}});
}
