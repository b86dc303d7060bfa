// Comparing two maximal reports (50 officials, 200 branches), as Compare with
// Previous Year and qvx5 diff do, against a bare comparison of the same cells
// position by position in the same run.
#include "report/report_diff.h"
#include "support/test_support.h"

#include "ratio_main.h"

using namespace qvx;

namespace {

// Last year's report, and this year's with every official's title and every
// branch's phone changed and both lists in the opposite order, so that no row
// is found where it was.
std::pair<Report, Report> maximalPair(bool sameNames)
{
    Report older = test::fullReport(Report::MaxOfficials, Report::MaxBranches);
    if (sameNames)
        for (int i = 0; i < older.officialCount(); ++i) {
            older.setOfficial(i, ocol::lastname, QStringLiteral("Smith"));
            older.setOfficial(i, ocol::firstname, QStringLiteral("John"));
        }
    Report newer = older;
    newer.setHeader(slot::Report_Date, QStringLiteral("12/31/2006"));
    for (int i = 0; i < older.officialCount(); ++i) {
        Report::OfficialRow row = older.officialRow(older.officialCount() - 1 - i);
        row[ocol::title] = QStringLiteral("Treasurer");
        newer.setOfficialRow(i, row);
    }
    for (int i = 0; i < older.branchCount(); ++i) {
        Report::BranchRow row = older.branchRow(older.branchCount() - 1 - i);
        row[bcol::phone] = QStringLiteral("9195550199");
        newer.setBranchRow(i, row);
    }
    return {older, newer};
}

void BM_BarePositionalCompare(benchmark::State &state)
{
    const auto [older, newer] = maximalPair(false);
    for (auto _ : state) {
        int differences = 0;
        for (int s = 0; s <= slot::comments; ++s)
            differences += older.header(s).trimmed() != newer.header(s).trimmed();
        for (int r = 0; r < older.officialCount(); ++r)
            for (int c = 0; c <= ocol::email; ++c)
                differences += older.official(r, c).trimmed() != newer.official(r, c).trimmed();
        for (int r = 0; r < older.branchCount(); ++r)
            for (int c = 0; c <= bcol::isforeign; ++c)
                differences += older.branch(r, c).trimmed() != newer.branch(r, c).trimmed();
        benchmark::DoNotOptimize(differences);
    }
}

void compare(benchmark::State &state, bool sameNames)
{
    const auto [older, newer] = maximalPair(sameNames);
    const ReportDiff diff = CompareReports(older, newer);
    if (diff.entries.size() != 1 + Report::MaxOfficials + Report::MaxBranches) {
        state.SkipWithError("the reports do not differ as intended");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(CompareReports(older, newer));
}

void BM_CompareReports(benchmark::State &state)
{
    compare(state, false);
}

// Fifty officials of one name: matched in their order.
void BM_CompareReportsSameNames(benchmark::State &state)
{
    compare(state, true);
}

} // namespace

BENCHMARK(BM_BarePositionalCompare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompareReports)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompareReportsSameNames)->Unit(benchmark::kMicrosecond);

QVX_BENCHMARK_RATIO_MAIN({{"BM_CompareReports", "BM_BarePositionalCompare"},
                          {"BM_CompareReportsSameNames", "BM_BarePositionalCompare"}})
