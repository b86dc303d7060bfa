// The checks a filing runs before the report leaves, on the largest report the
// windows allow: 50 officials and 200 branches.
#include "report/report.h"
#include "validation/validation.h"

#include <benchmark/benchmark.h>

using namespace qvx;

namespace {

// A fixed date is passed to ValidateReport, so every run checks against the same day and the
// findings do not change with the clock.
const QDate Today(2006, 1, 15);

// Every row filled as the windows store it. Clean passes every check; otherwise
// each official and branch row carries a finding, so every message is built.
Report maximalReport(bool clean)
{
    Report r;
    const auto set = [&r](int slot, const char *v) { r.setHeader(slot, QLatin1String(v)); };
    set(slot::cu_number, "12345");
    set(slot::checkdigit, "8892");
    set(slot::cu_name, "Riverside Federal Credit Union");
    set(slot::Report_Date, "12/31/2005");
    set(slot::am_date, "03/15/2005");
    set(slot::street, "PO Box 12");
    set(slot::city, "Alexandria");
    set(slot::state, "VA");
    set(slot::zip_code, "22314");
    set(slot::when_open, "Mon-Fri");
    set(slot::hours, "9-5");
    set(slot::actual_street, "2 Office Rd");
    set(slot::actual_city, "Alexandria");
    set(slot::actual_state, "VA");
    set(slot::actual_zip_code, "22315");
    set(slot::cc1, "True");
    set(slot::cc2, "False");
    set(slot::cc3, "False");
    set(slot::phone, "7035551234");
    set(slot::fax, "7035554321");
    set(slot::cuemail, "info@riverside.org");

    const char *const titles[] = {"Chairperson",
                                  "Vice-Chairperson",
                                  "Treasurer",
                                  "Manager/CEO",
                                  "Credit Com. Member",
                                  "Supervisory Com. Chairperson",
                                  "Credit Com. Chairperson"};
    for (int i = 0; i < Report::MaxOfficials; ++i) {
        const QString n = QString::number(i + 1);
        // Indexes 0 to 6 take the listed titles in order; every later official is a "Board
        // Member".
        const QString title = QLatin1String(i < 7 ? titles[i] : "Board Member");
        // When clean is false, each official has an empty street, a lowercase state "va" and a
        // three-digit "555" in one phone field, so every row yields findings.
        r.appendOfficial({QStringLiteral("Lastname") + n, QStringLiteral("First"), QStringLiteral("Q"), title,
                          QStringLiteral("F"), clean ? QStringLiteral("Street ") + n : QString(),
                          QStringLiteral("Fairfax"), clean ? QStringLiteral("VA") : QStringLiteral("va"),
                          QStringLiteral("22030"), QStringLiteral("7035550100"),
                          clean ? QStringLiteral("7035550199") : QStringLiteral("555"),
                          QStringLiteral("o") + n + QStringLiteral("@example.org"), QString(), QString()});
    }
    for (int b = 0; b < Report::MaxBranches; ++b) {
        const QString n = QString::number(b + 1);
        // Every seventh branch (b = 0, 7, 14, ...) is foreign: it has no state or zip, has a
        // country and the flag "1". Foreign branches always get a phone, but domestic ones get one
        // only when clean.
        const bool foreign = b % 7 == 0;
        r.appendBranch({QStringLiteral("Branch ") + n, QStringLiteral("Road ") + n, QStringLiteral("Town"),
                        foreign ? QString() : QStringLiteral("NC"), foreign ? QString() : QStringLiteral("27601"),
                        foreign ? QStringLiteral("Canada") : QString(),
                        foreign || clean ? QStringLiteral("9195550000") : QString(),
                        foreign ? QStringLiteral("1") : QStringLiteral("0"), QString()});
    }
    return r;
}

void run(benchmark::State &state, bool clean)
{
    // The report is built once, outside the timed loop, so only the checks are measured.
    const Report report = maximalReport(clean);
    int viceChairs = 0;
    // The character count of both message strings together, so zero means neither check found
    // anything.
    const qsizetype size = ValidateReport(report, Today).size() + CheckOfficialEntries(report).size();
    // A clean report must give zero findings and a faulty one some; otherwise the benchmark would
    // time the wrong case, so it is skipped with an error.
    if (clean != (size == 0)) {
        state.SkipWithError("the report does not have the intended findings");
        return;
    }
    for (auto _ : state) {
        QString errors = ValidateReport(report, Today, &viceChairs);
        QString entries = CheckOfficialEntries(report);
        // DoNotOptimize keeps the compiler from dropping calls whose results are not otherwise
        // used.
        benchmark::DoNotOptimize(errors);
        benchmark::DoNotOptimize(entries);
    }
    // The counter reports the same character count per benchmark: zero for the clean report.
    state.counters["findings_chars"] = double(size);
}

void BM_ValidateMaximalClean(benchmark::State &state)
{
    run(state, true);
}
void BM_ValidateMaximalEveryRowFaulty(benchmark::State &state)
{
    run(state, false);
}

} // namespace

// The benchmark runs 15 repetitions and reports only their aggregates, in microseconds.
BENCHMARK(BM_ValidateMaximalClean)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_ValidateMaximalEveryRowFaulty)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
