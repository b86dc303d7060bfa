// The regional office's two reads of the central database, on a demo agency
// of 10,000 credit unions on both engines: the charter search for a name
// pattern against a bare QSqlQuery of the same SQL text, and the retrieval of
// the largest report (50 officials, 200 branches) against the three bare
// queries it needs. The baselines run on a connection opened once; the
// subjects go through the pool and the data object as the program does.
// The filing status of the report year for the 10,000 charters, against its
// two bare queries (the log's probe and the status query), and the history of
// a charter with 20 versions of its report: the data object's GetQVXVersions
// through the pool, and readReportVersions on an open connection, against the
// same statement bound the same way.
// On PostgreSQL also what the row-level security costs a member of staff:
// the filing status (over a season of 50,000 filing attempts) and the
// retrieval as staff logins, against the same through the owner, whom no
// policy holds.
#include "ratio_main.h"

#include "agency/demo_agency.h"
#include "central/staff.h"
#include "core/app_state.h"
#include "core/context.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "regional/charter_search.h"
#include "regional/filing_status.h"
#include "central/report_store.h"
#include "central/report_versions.h"
#include "central/season.h"
#include "central/server_access.h"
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

// The demo's number of charters. The bare and job status checks require at least half of this many
// rows.
constexpr int AgencySize = 10000;
// The demo agency's last filing year. The retrieval, the filing status and the season query all
// use it, and BigReportDate falls in it.
constexpr int ReportYear = 2025;
const QString BigReportDate = QStringLiteral("12/31/2025");
// Given to MakeWhereClause as the name field of the search. The subject and the bare query both
// get their filter from that one call.
const QString NamePattern = QStringLiteral("lakeside*");
// The versions of the largest report that its charter's history shows.
constexpr int HistoryVersions = 20;
// Staff logins of the PostgreSQL agency: agency-wide, and of Virginia's state
// charters (the largest report is one).
const StaffMember AgencyWideStaff{QStringLiteral("qvx_bench_chief"), QStringLiteral("HQ01"), QString(),
                                  QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("N")};
// Access level "S". Program turns this login's employee number "VA01" into the scope code "VA".
const StaffMember StateStaff{QStringLiteral("qvx_bench_va_state"), QStringLiteral("VA01"), QString(),
                             QStringLiteral("S"), QStringLiteral("S"), QStringLiteral("S"), QStringLiteral("N")};

// Usable only while error is empty. If the database can't be opened, central is still set but
// nothing else is.
struct Agency
{
    std::unique_ptr<test::TestCentralDatabase> central;
    QString error;
    QString bigCharter; // the credit union that has the largest report
};

// Built by the first benchmark on each engine and reset in main before the application object
// goes.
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
    // The steps below run in order and each one stops building at the first error, leaving that
    // error in the Agency.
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
    // One past the highest charter and join numbers, so the added credit union collides with no
    // demo row. If the largest CU_Number is N, the new charter is N + 1.
    const qlonglong charter = q.value(0).toLongLong() + 1;
    const qlonglong join = q.value(1).toLongLong() + 1;
    // Releases the result before the insert below.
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
    // Stores the same largest report HistoryVersions times for the same charter and date. Each
    // stored copy leaves a version row, giving the history its 20 versions. The loop stops at the
    // first error.
    for (int stored = 0; stored < HistoryVersions && a->error.isEmpty(); ++stored)
        a->error = StoreReport(db, {arrays.header, arrays.officials, arrays.branches, QString(),
                                    QStringLiteral("E1234"), QDateTime::currentDateTime(), true});
    // The filing log and the staff logins are made only on PostgreSQL. Only the PostgreSQL
    // benchmarks use them.
    if (a->error.isEmpty() && a->central->isPostgres()) {
        // A season of filing attempts, two in three refused, and the staff.
        if (!a->central->exec({QStringLiteral(
                "insert into qvx_filing_log (attempted_at, cu_number, report_date, outcome, reason, "
                "client_address, body_size) select '2026-02-' || lpad((1 + g % 28)::text, 2, '0') || 'T10:00:00Z', "
                "c.CU_Number, '12/31/2025', case when g % 3 = 0 then 'accepted' else 'wrong_pin' end, 'Wrong PIN', "
                "'192.0.2.1', 1200 from generate_series(1, 50000) g join CU030 c on c.Join_Number = "
                "(select min(Join_Number) from CU030) + g % 10000")}))
            a->error = a->central->error();
        // Adding stops after the first member that fails.
        for (const StaffMember &member : {AgencyWideStaff, StateStaff})
            if (a->error.isEmpty())
                addStaffMember(db, member, a->error);
    }
    if (a->error.isEmpty()) {
        // Statistics for the planner, as the agency's regular maintenance keeps them.
        q.exec(QStringLiteral("analyze"));
    }
    return a;
}

Agency &agency(const QString &engine)
{
    auto &slot = engine == QLatin1String("postgresql") ? pg : lite;
    // Built during the first benchmark's setup, before its timed loop, and reused by every later
    // benchmark on that engine.
    if (!slot)
        slot = makeAgency(engine);
    return *slot;
}

// On a failed build, the benchmark is skipped with the build's error instead of being run.
bool usable(benchmark::State &state, const Agency &a)
{
    if (a.error.isEmpty())
        return true;
    state.SkipWithError(qPrintable(a.error));
    return false;
}

// The program's state over the agency's database, as qvx5 prepares it: as
// the database's owner, or as a member of staff with its login and levels.
struct Program
{
    explicit Program(const Agency &a, const StaffMember *staff = nullptr)
    {
        state.serverDb = a.central->address();
        state.permissionLevels = {QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A")};
        state.employeeNumber = QStringLiteral("E1234");
        if (staff) {
            // A staff login connects as its own database user, with the login appended to the
            // address. Its levels, employee number and region replace the owner's.
            state.serverDb += QStringLiteral("&user=") + staff->login;
            state.permissionLevels = {staff->add, staff->update, staff->remove, staff->access};
            state.employeeNumber = staff->employeeNumber;
            state.employeeRegion = staff->employeeRegion;
            // Only state-level access gets a scope code: the first two characters of the employee
            // number, upper-cased.
            if (staff->access == QLatin1String("S"))
                state.scopeCode = staff->employeeNumber.left(2).toUpper();
        }
        // Runs last, after the address and levels are set.
        registerServerComponents(state);
    }
    AppState state;
    ScriptedDialogs dialogs;
    // A fixed clock, so every iteration sees the same current time.
    FixedClock clock{QDateTime(QDate(2026, 1, 15), QTime(10, 0))};
    // Declared last: members are constructed in declaration order, so state, dialogs and clock
    // exist before ctx takes them.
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
    // Built once outside the loop, so only the search itself is timed.
    const QString where = MakeWhereClause(nameSearch());
    for (auto _ : state) {
        SearchResult result;
        QString label;
        if (GetCharters(program.ctx, {}, false, where, result, label) != SearchOutcome::Found) {
            state.SkipWithError("the name search found nothing");
            break;
        }
        // Reading one cell keeps the result from being optimized away.
        benchmark::DoNotOptimize(result.cells[0][1]);
    }
}

void bareSearch(benchmark::State &state, const QString &engine)
{
    Agency &a = agency(engine);
    if (!usable(state, a))
        return;
    QSqlDatabase db = a.central->db();
    // The same SQL text GetCharters runs, from the same where clause, executed as plain text on
    // the connection opened once.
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
            // Every column of every row is read as a string, as the subject does when it fills its
            // cells.
            for (int c = 0; c < SearchResult::Columns; ++c)
                benchmark::DoNotOptimize(q.value(c).toString());
            ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
}

void retrieve(benchmark::State &state, const QString &engine, const StaffMember *staff = nullptr)
{
    Agency &a = agency(engine);
    if (!usable(state, a))
        return;
    // Without staff, the program connects as the owner. With staff, the same retrieval runs under
    // that login's row-level policies.
    Program program(a, staff);
    const QString year = QString::number(ReportYear);
    for (auto _ : state) {
        // Every iteration checks that all 50 officials and 200 branches came back, so a partly
        // filtered report stops the run instead of timing less work.
        if (RetrieveServerReport(program.ctx, {}, a.bigCharter, year) != RetrievalOutcome::Loaded ||
            program.state.report.officialCount() != 50 || program.state.report.branchCount() != 200) {
            state.SkipWithError("the largest report did not load whole");
            break;
        }
    }
}

void filingStatus(benchmark::State &state, const StaffMember *staff)
{
    // PostgreSQL only, because only that agency has the filing log and the staff logins.
    Agency &a = agency(QStringLiteral("postgresql"));
    if (!usable(state, a))
        return;
    Program program(a, staff);
    for (auto _ : state) {
        FilingStatusResult result;
        QString error;
        // The log must be available, because the PostgreSQL agency has one; a missing log would
        // time a different query.
        if (LoadFilingStatus(program.ctx, {}, ReportYear, result, error) != FilingStatusOutcome::Loaded ||
            result.rows.isEmpty() || !result.logAvailable) {
            state.SkipWithError(error.isEmpty() ? "the filing status came back empty" : qPrintable(error));
            break;
        }
        benchmark::DoNotOptimize(result.rows.constFirst().charter);
    }
}

// The probe of the filing log and the status query of the year, as
// LoadFilingStatus asks them, run as text on a connection opened once.
void bareFilingStatus(benchmark::State &state, const QString &engine)
{
    Agency &a = agency(engine);
    if (!usable(state, a))
        return;
    QSqlDatabase db = a.central->db();
    for (auto _ : state) {
        QSqlQuery probe(db);
        // Whether the probe succeeds decides the form of the status query below, as in the
        // subject.
        const bool withLog = probe.exec(filingLogProbeSql());
        probe.finish();
        // The year's deadline, which the job asks for as well (none is set
        // here, so both then run the same status query).
        QSqlQuery season(db);
        if (season.exec(seasonDeadlineSql(ReportYear)))
            while (season.next())
                benchmark::DoNotOptimize(season.value(0));
        season.finish();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(filingStatusSql(ReportYear, withLog))) {
            state.SkipWithError("the bare status query failed");
            break;
        }
        const int columns = q.record().count();
        int rows = 0;
        while (q.next()) {
            for (int c = 0; c < columns; ++c)
                benchmark::DoNotOptimize(q.value(c));
            ++rows;
        }
        // Fewer than half the charters means the query did not cover the agency, so the timing is
        // not comparable.
        if (rows < AgencySize / 2) {
            state.SkipWithError("the bare status query missed charters");
            break;
        }
    }
}

void filingStatusJob(benchmark::State &state, const QString &engine)
{
    // Runs as the owner on either engine. Only the SQLite registration uses it, because the
    // PostgreSQL owner case goes through filingStatus.
    Agency &a = agency(engine);
    if (!usable(state, a))
        return;
    Program program(a);
    for (auto _ : state) {
        FilingStatusResult result;
        QString error;
        if (LoadFilingStatus(program.ctx, {}, ReportYear, result, error) != FilingStatusOutcome::Loaded ||
            result.rows.size() < AgencySize / 2) {
            state.SkipWithError(error.isEmpty() ? "the filing status missed charters" : qPrintable(error));
            break;
        }
        benchmark::DoNotOptimize(result.rows.constFirst().charter);
    }
}

// A charter's history as the agency's commands ask for it: a data object from
// the pool, GetQVXVersions of every year, the object given back.
void history(benchmark::State &state, const QString &engine)
{
    Agency &a = agency(engine);
    if (!usable(state, a))
        return;
    Program program(a);
    // The data object's call as text, with the largest report's charter and 0.
    const QString call = QStringLiteral("GetQVXVersions ") + a.bigCharter + QStringLiteral(", 0");
    for (auto _ : state) {
        // A new session from the pool in each iteration, so taking and giving back the data object
        // are timed.
        ServerSession session(program.ctx, server_caller::Search, {});
        // Stays -1 when the connection or the call fails, so the check below ends the run.
        int rows = -1;
        if (session.connect()) {
            QString error;
            const ResultArray versions = session.data().MyResultSet(call, 3, 1, error);
            rows = error.isEmpty() ? versions.rowUpperBound() : -1;
        }
        // Given back whether or not the connection succeeded.
        session.release();
        if (rows < HistoryVersions) {
            state.SkipWithError("the history missed versions");
            break;
        }
    }
}

void readVersions(benchmark::State &state, const QString &engine)
{
    Agency &a = agency(engine);
    if (!usable(state, a))
        return;
    QSqlDatabase db = a.central->db();
    // The charter as a number, converted once outside the loop.
    const int charter = a.bigCharter.toInt();
    for (auto _ : state) {
        QList<ReportVersion> versions;
        QString error;
        if (!readReportVersions(db, charter, 0, versions, error) || versions.size() < HistoryVersions) {
            state.SkipWithError(error.isEmpty() ? "the history missed versions" : qPrintable(error));
            break;
        }
        benchmark::DoNotOptimize(versions.constFirst().sha256);
    }
}

// GetQVXVersions' statement, or readReportVersions' (its columns), bound the
// same way, with nothing around it.
void bareHistory(benchmark::State &state, const QString &engine, bool versionColumns = false)
{
    Agency &a = agency(engine);
    if (!usable(state, a))
        return;
    QSqlDatabase db = a.central->db();
    const QString sql =
        (versionColumns ? QStringLiteral("select v.version_id, v.cu_number, v.join_number, v.report_year, "
                                         "v.report_date, v.version, v.stored_at, v.uploaded_by, v.channel, v.sha256, "
                                         "v.officials, v.branches from qvx_report_version v where v.cu_number = ?")
                        : QvxVersionsSql) +
        QStringLiteral(" order by v.report_year desc, v.version desc");
    for (auto _ : state) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Prepared again in each iteration, as the subject prepares its statement in each call.
        q.prepare(sql);
        // Bound as an integer, the same way as the charter in the subjects.
        q.addBindValue(a.bigCharter.toInt());
        if (!q.exec()) {
            state.SkipWithError("the bare history query failed");
            break;
        }
        const int columns = q.record().count();
        int rows = 0;
        while (q.next()) {
            for (int c = 0; c < columns; ++c)
                benchmark::DoNotOptimize(q.value(c));
            ++rows;
        }
        if (rows < HistoryVersions) {
            state.SkipWithError("the bare history query missed versions");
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
        // The first 27 columns as strings. Column 0 is the join number and column 4 is the report
        // date that the two list queries filter on.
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
            // The values are put into the text, as in the statements above, not bound.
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
        // 250 is the report's 50 officials plus its 200 branches, summed over both list queries.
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

void BM_FilingStatus_SQLite(benchmark::State &s)
{
    filingStatusJob(s, QStringLiteral("sqlite"));
}
void BM_BareFilingStatus_SQLite(benchmark::State &s)
{
    bareFilingStatus(s, QStringLiteral("sqlite"));
}
void BM_BareFilingStatus_PostgreSQL(benchmark::State &s)
{
    bareFilingStatus(s, QStringLiteral("postgresql"));
}
void BM_History_SQLite(benchmark::State &s)
{
    history(s, QStringLiteral("sqlite"));
}
void BM_ReadReportVersions_SQLite(benchmark::State &s)
{
    readVersions(s, QStringLiteral("sqlite"));
}
void BM_BareHistory_SQLite(benchmark::State &s)
{
    bareHistory(s, QStringLiteral("sqlite"));
}
void BM_BareReadVersions_SQLite(benchmark::State &s)
{
    bareHistory(s, QStringLiteral("sqlite"), true);
}
void BM_BareReadVersions_PostgreSQL(benchmark::State &s)
{
    bareHistory(s, QStringLiteral("postgresql"), true);
}
void BM_History_PostgreSQL(benchmark::State &s)
{
    history(s, QStringLiteral("postgresql"));
}
void BM_ReadReportVersions_PostgreSQL(benchmark::State &s)
{
    readVersions(s, QStringLiteral("postgresql"));
}
void BM_BareHistory_PostgreSQL(benchmark::State &s)
{
    bareHistory(s, QStringLiteral("postgresql"));
}

// Without staff, the filing status runs as the owner, whom no row-level policy holds.
void BM_FilingStatus_PostgreSQL_Owner(benchmark::State &s)
{
    filingStatus(s, nullptr);
}
void BM_FilingStatus_PostgreSQL_AgencyWideStaff(benchmark::State &s)
{
    filingStatus(s, &AgencyWideStaff);
}
void BM_FilingStatus_PostgreSQL_StateStaff(benchmark::State &s)
{
    filingStatus(s, &StateStaff);
}
void BM_RetrieveServerReport_PostgreSQL_AgencyWideStaff(benchmark::State &s)
{
    retrieve(s, QStringLiteral("postgresql"), &AgencyWideStaff);
}
void BM_RetrieveServerReport_PostgreSQL_StateStaff(benchmark::State &s)
{
    retrieve(s, QStringLiteral("postgresql"), &StateStaff);
}


// No iteration count is fixed, so the library chooses how many to run.
BENCHMARK(BM_GetCharters_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSearch_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveServerReport_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRetrieve_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetCharters_PostgreSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSearch_PostgreSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveServerReport_PostgreSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRetrieve_PostgreSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilingStatus_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFilingStatus_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFilingStatus_PostgreSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_History_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadReportVersions_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareHistory_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareReadVersions_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareReadVersions_PostgreSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_History_PostgreSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadReportVersions_PostgreSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareHistory_PostgreSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilingStatus_PostgreSQL_Owner)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilingStatus_PostgreSQL_AgencyWideStaff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilingStatus_PostgreSQL_StateStaff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveServerReport_PostgreSQL_AgencyWideStaff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveServerReport_PostgreSQL_StateStaff)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The machine's load drifts over the minutes these take; repetitions of
    // subject and baseline taken in turn see the same load.
    std::vector<char *> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    // Skips the program name at args[0]. The option is added only if the command line does not
    // already set it.
    if (std::none_of(args.begin() + 1, args.end(), [](const char *a) {
            return std::string(a).rfind("--benchmark_enable_random_interleaving", 0) == 0;
        }))
        args.push_back(interleave.data());
    // Each pair divides the first benchmark's result by the second's. The last four pairs compare
    // a staff login against the owner on the same work.
    const int rc = qvx::bench::runWithRatios(static_cast<int>(args.size()), args.data(),
                                             {{"BM_GetCharters_SQLite", "BM_BareSearch_SQLite"},
                                              {"BM_RetrieveServerReport_SQLite", "BM_BareRetrieve_SQLite"},
                                              {"BM_GetCharters_PostgreSQL", "BM_BareSearch_PostgreSQL"},
                                              {"BM_RetrieveServerReport_PostgreSQL", "BM_BareRetrieve_PostgreSQL"},
                                              {"BM_FilingStatus_SQLite", "BM_BareFilingStatus_SQLite"},
                                              {"BM_FilingStatus_PostgreSQL_Owner", "BM_BareFilingStatus_PostgreSQL"},
                                              {"BM_History_SQLite", "BM_BareHistory_SQLite"},
                                              {"BM_ReadReportVersions_SQLite", "BM_BareReadVersions_SQLite"},
                                              {"BM_History_PostgreSQL", "BM_BareHistory_PostgreSQL"},
                                              {"BM_ReadReportVersions_PostgreSQL", "BM_BareReadVersions_PostgreSQL"},
                                              {"BM_FilingStatus_PostgreSQL_AgencyWideStaff",
                                               "BM_FilingStatus_PostgreSQL_Owner"},
                                              {"BM_FilingStatus_PostgreSQL_StateStaff",
                                               "BM_FilingStatus_PostgreSQL_Owner"},
                                              {"BM_RetrieveServerReport_PostgreSQL_AgencyWideStaff",
                                               "BM_RetrieveServerReport_PostgreSQL"},
                                              {"BM_RetrieveServerReport_PostgreSQL_StateStaff",
                                               "BM_RetrieveServerReport_PostgreSQL"}});
    std::fflush(stdout);
    // Both agencies are dropped here, while the application object still exists.
    lite.reset();
    pg.reset();
    return rc;
}
