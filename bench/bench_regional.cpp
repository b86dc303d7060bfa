// The regional office's two reads of the central database, on a demo agency
// of 10,000 credit unions on both engines: the charter search for a name
// pattern against a bare QSqlQuery of the same SQL text, and the retrieval of
// the largest report (50 officials, 200 branches) against the three bare
// queries it needs. The baselines run on a connection opened once; the
// subjects go through the pool and the data object as the program does.
#include "ratio_main.h"

#include "agency/demo_agency.h"
#include "core/app_state.h"
#include "core/context.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "regional/charter_search.h"
#include "central/report_store.h"
#include "regional/retrieval.h"
#include "central/sql_components.h"
#include "submission/server_upload.h"
#include "support/central_db_support.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace qvx;

namespace {

constexpr int AgencySize = 10000;
constexpr int ReportYear = 2025;
const QString BigReportDate = QStringLiteral("12/31/2025");
const QString NamePattern = QStringLiteral("lakeside*");

struct Agency
{
    std::unique_ptr<test::TestCentralDatabase> central;
    QString error;
    QString bigCharter; // the credit union that has the largest report
};

std::unique_ptr<Agency> lite, pg;

// The demo agency, plus one credit union whose report has the most officials
// and branches a report may have.
std::unique_ptr<Agency> makeAgency(const QString &engine)
{
    auto a = std::make_unique<Agency>();
    a->central = std::make_unique<test::TestCentralDatabase>(engine);
    if (!a->central->isValid()) {
        a->error = a->central->error();
        return a;
    }
    QSqlDatabase db = a->central->db();
    DemoAgencyOptions options;
    options.size = AgencySize;
    options.zipTablePath = QStringLiteral(QVX_BUILD_DIR "/data/cl_data.sqlite");
    options.lastReportYear = ReportYear;
    DemoAgencySummary made;
    if (!CreateDemoAgency(db, options, made, a->error))
        return a;

    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select max(CU_Number), max(Join_Number) from CU030")) || !q.next()) {
        a->error = QStringLiteral("the demo agency has no credit unions");
        return a;
    }
    const qlonglong charter = q.value(0).toLongLong() + 1;
    const qlonglong join = q.value(1).toLongLong() + 1;
    q.finish();
    a->bigCharter = QString::number(charter);
    if (!a->central->exec({QStringLiteral("insert into CU030 values (%1, 'Lakeside Harbor Federal Credit Union', "
                                          "'3', 'S1', 4, 'VA', 'Active', %2)")
                               .arg(charter)
                               .arg(join)})) {
        a->error = a->central->error();
        return a;
    }
    Report r = test::fullReport(50, 200);
    r.setHeader(slot::cu_number, a->bigCharter);
    r.setHeader(slot::Report_Date, BigReportDate);
    const ReportArrays arrays = ReportArrays::from(r);
    a->error = StoreReport(db, {arrays.header, arrays.officials, arrays.branches, QString(), QStringLiteral("E1234"),
                                QDateTime::currentDateTime(), true});
    if (a->error.isEmpty()) {
        // Statistics for the planner, as the agency's regular maintenance keeps them.
        q.exec(QStringLiteral("analyze"));
    }
    return a;
}

Agency &agency(const QString &engine)
{
    auto &slot = engine == QLatin1String("postgresql") ? pg : lite;
    if (!slot)
        slot = makeAgency(engine);
    return *slot;
}

bool usable(benchmark::State &state, const Agency &a)
{
    if (a.error.isEmpty())
        return true;
    state.SkipWithError(qPrintable(a.error));
    return false;
}

// The program's state over the agency's database, as qvx5 prepares it.
struct Program
{
    explicit Program(const Agency &a)
    {
        state.serverDb = a.central->address();
        state.permissionLevels = {QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A")};
        state.employeeNumber = QStringLiteral("E1234");
        registerServerComponents(state);
    }
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
};

SearchFields nameSearch()
{
    SearchFields f;
    f.name = NamePattern;
    return f;
}

void getCharters(benchmark::State &state, const QString &engine)
{
    Agency &a = agency(engine);
    if (!usable(state, a))
        return;
    Program program(a);
    const QString where = MakeWhereClause(nameSearch());
    for (auto _ : state) {
        SearchResult result;
        QString label;
        if (GetCharters(program.ctx, {}, false, where, result, label) != SearchOutcome::Found) {
            state.SkipWithError("the name search found nothing");
            break;
        }
        benchmark::DoNotOptimize(result.cells[0][1]);
    }
}

void bareSearch(benchmark::State &state, const QString &engine)
{
    Agency &a = agency(engine);
    if (!usable(state, a))
        return;
    QSqlDatabase db = a.central->db();
    const QString sql = searchSql(false, MakeWhereClause(nameSearch()));
    for (auto _ : state) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(sql)) {
            state.SkipWithError("the bare search failed");
            break;
        }
        int rows = 0;
        while (q.next()) {
            for (int c = 0; c < SearchResult::Columns; ++c)
                benchmark::DoNotOptimize(q.value(c).toString());
            ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
}

void retrieve(benchmark::State &state, const QString &engine)
{
    Agency &a = agency(engine);
    if (!usable(state, a))
        return;
    Program program(a);
    const QString year = QString::number(ReportYear);
    for (auto _ : state) {
        if (RetrieveServerReport(program.ctx, {}, a.bigCharter, year) != RetrievalOutcome::Loaded ||
            program.state.report.officialCount() != 50 || program.state.report.branchCount() != 200) {
            state.SkipWithError("the largest report did not load whole");
            break;
        }
    }
}

// The header row by charter and year (the data object's own GetQVXRecord
// statement, bound the same way), then the officials and the branches by join
// number and report date, in report order: the three queries of a retrieval
// with nothing around them.
void bareRetrieve(benchmark::State &state, const QString &engine)
{
    Agency &a = agency(engine);
    if (!usable(state, a))
        return;
    QSqlDatabase db = a.central->db();
    const QString year = QString::number(ReportYear);
    for (auto _ : state) {
        QSqlQuery head(db);
        head.setForwardOnly(true);
        head.prepare(QvxRecordSql);
        head.addBindValue(a.bigCharter.toInt());
        head.addBindValue(year);
        if (!head.exec() || !head.next()) {
            state.SkipWithError("the bare header query found nothing");
            break;
        }
        QStringList header;
        for (int c = 0; c < 27; ++c)
            header << head.value(c).toString();
        const QString join = header.at(0);
        const QString date = header.at(4);
        int rows = 0;
        for (const QString &sql :
             {QStringLiteral("select LastName, FirstName, MidInit, Title, Status, STREET, CITY, STATE, ZIP_CODE, "
                             "HPhone, WPhone, email, AcctNumber from officials where JOIN_NUMBER = %1 and "
                             "Report_Date = '%2' order by seq"),
              QStringLiteral("select Name, STREET, CITY, STATE, ZIPCODE, Country, Phone, IsForeign from Branches "
                             "where JOIN_NUMBER = %1 and Report_Date = '%2' order by seq")}) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(sql.arg(join, date))) {
                state.SkipWithError("a bare list query failed");
                break;
            }
            const int columns = q.record().count();
            while (q.next()) {
                for (int c = 0; c < columns; ++c)
                    benchmark::DoNotOptimize(q.value(c).toString());
                ++rows;
            }
        }
        if (rows != 250) {
            state.SkipWithError("the bare queries did not find the whole report");
            break;
        }
    }
}

void BM_GetCharters_SQLite(benchmark::State &s)
{
    getCharters(s, QStringLiteral("sqlite"));
}
void BM_BareSearch_SQLite(benchmark::State &s)
{
    bareSearch(s, QStringLiteral("sqlite"));
}
void BM_RetrieveServerReport_SQLite(benchmark::State &s)
{
    retrieve(s, QStringLiteral("sqlite"));
}
void BM_BareRetrieve_SQLite(benchmark::State &s)
{
    bareRetrieve(s, QStringLiteral("sqlite"));
}
void BM_GetCharters_PostgreSQL(benchmark::State &s)
{
    getCharters(s, QStringLiteral("postgresql"));
}
void BM_BareSearch_PostgreSQL(benchmark::State &s)
{
    bareSearch(s, QStringLiteral("postgresql"));
}
void BM_RetrieveServerReport_PostgreSQL(benchmark::State &s)
{
    retrieve(s, QStringLiteral("postgresql"));
}
void BM_BareRetrieve_PostgreSQL(benchmark::State &s)
{
    bareRetrieve(s, QStringLiteral("postgresql"));
}

BENCHMARK(BM_GetCharters_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSearch_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveServerReport_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRetrieve_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetCharters_PostgreSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSearch_PostgreSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveServerReport_PostgreSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRetrieve_PostgreSQL)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The machine's load drifts over the minutes these take; repetitions of
    // subject and baseline taken in turn see the same load.
    std::vector<char *> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(args.begin() + 1, args.end(), [](const char *a) {
            return std::string(a).rfind("--benchmark_enable_random_interleaving", 0) == 0;
        }))
        args.push_back(interleave.data());
    const int rc = qvx::bench::runWithRatios(static_cast<int>(args.size()), args.data(),
                                             {{"BM_GetCharters_SQLite", "BM_BareSearch_SQLite"},
                                              {"BM_RetrieveServerReport_SQLite", "BM_BareRetrieve_SQLite"},
                                              {"BM_GetCharters_PostgreSQL", "BM_BareSearch_PostgreSQL"},
                                              {"BM_RetrieveServerReport_PostgreSQL", "BM_BareRetrieve_PostgreSQL"}});
    std::fflush(stdout);
    lite.reset();
    pg.reset();
    return rc;
}
