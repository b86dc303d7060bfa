/*
 * Runs the registered benchmarks through a console reporter that also records each function's
 * median real time and unit, then prints each subject's median divided by its baseline's. Unless
 * the command line sets repetitions, nine repetitions with aggregates only are added so that a
 * median exists. A pair with a missing or zero side prints nothing.
 */
#pragma once

// A main for benchmarks that compare a subject with a bare baseline measured in
// the same run: after the usual table it prints the subject's median as a
// ratio to the baseline's median.
//
//   QVX_BENCHMARK_RATIO_MAIN({{"BM_ReadReportFile", "BM_BareDomParse"}})

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qvx::bench {

class MedianCollector : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            units[run.run_name.function_name] = benchmark::GetTimeUnitString(run.time_unit);
            // Only the "median" aggregate is kept. Other aggregates are ignored, and an
            // iteration's time is stored only while no median is known for that name.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && !medians.count(run.run_name.function_name))
                singles[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double median(const std::string &name) const
    {
        if (auto it = medians.find(name); it != medians.end())
            return it->second;
        if (auto it = singles.find(name); it != singles.end())
            return it->second;
        // Zero marks an unknown name, and the caller skips any pair with a zero side.
        return 0;
    }

    std::map<std::string, double> medians;
    std::map<std::string, double> singles;
    std::map<std::string, std::string> units;
};

inline int runWithRatios(int argc, char **argv, const std::vector<std::pair<std::string, std::string>> &pairs)
{
    std::vector<char *> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=9";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    bool hasReps = false;
    // This is a prefix match, so any repetitions flag the user gives suppresses both added flags.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0)
            hasReps = true;
    if (!hasReps) {
        args.push_back(reps.data());
        args.push_back(aggregates.data());
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    for (const auto &[subject, baseline] : pairs) {
        const double s = collector.median(subject);
        const double b = collector.median(baseline);
        // For example, medians of 12.0 and 4.0 print 3.000. The ratio divides the raw numbers, and
        // each side's unit is only printed, not converted.
        if (s > 0 && b > 0)
            std::printf("ratio %s / %s = %.3f (medians %.1f %s / %.1f %s)\n", subject.c_str(), baseline.c_str(), s / b,
                        s, collector.units[subject].c_str(), b, collector.units[baseline].c_str());
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace qvx::bench

#define QVX_BENCHMARK_RATIO_MAIN(...)                                                                                  \
    int main(int argc, char **argv) { return qvx::bench::runWithRatios(argc, argv, __VA_ARGS__); }
