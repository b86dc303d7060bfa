// Issuing the PINs of 5,000 charters at once (pin issue --all on SQLite: the
// draws, the Argon2id hashes on every core, the batches of 200 in their
// transactions and the CSV lines), against the bound the hashes alone set:
// 5,000 times one hash measured in the same run, divided by the cores.
// QVX_PIN_ISSUE_COUNT sets another number of charters.
#include "ratio_main.h"

#include "agency/pin_hash.h"
#include "agency/pin_issue.h"
#include "support/central_db_support.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <cstdio>
#include <memory>
#include <thread>

using namespace qvx;

namespace {

std::unique_ptr<test::TestCentralDatabase> lite;

int charterCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QVX_PIN_ISSUE_COUNT", &ok);
    return ok && n > 0 ? n : 5000;
}

test::TestCentralDatabase &central()
{
    if (!lite) {
        lite = std::make_unique<test::TestCentralDatabase>(QStringLiteral("sqlite"));
        QSqlDatabase db = lite->db();
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert into CU030 values (?, ?, '1', 'S1', 4, 'VA', 'Active', ?)"));
        for (int i = 0; i < charterCount(); ++i) {
            q.addBindValue(1000 + i);
            q.addBindValue(QString(QStringLiteral("Lakeside Teachers FCU ") + QString::number(i)));
            q.addBindValue(i + 1);
            q.exec();
        }
        db.commit();
    }
    return *lite;
}

void BM_OneHash(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(hashPin(QStringLiteral("31415926")));
}

unsigned cores()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

void BM_IssuePins(benchmark::State &state)
{
    test::TestCentralDatabase &c = central();
    QSqlDatabase db = c.db();
    for (auto _ : state) {
        state.PauseTiming();
        QSqlQuery(db).exec(QStringLiteral("delete from cu_pin"));
        QList<IssuedPin> charters;
        QList<int> unknown;
        QString error;
        chartersToIssue(db, PinIssueScope::All, {}, charters, unknown, error);
        QByteArray csv;
        PinIssueSink sink;
        sink.write = [&csv](const QList<IssuedPin> &batch, QString &) {
            for (const IssuedPin &p : batch)
                csv += QByteArray::number(p.charter) + ',' + p.name.toUtf8() + ',' + p.pin.toLatin1() + '\n';
            return true;
        };
        state.ResumeTiming();
        const PinIssueOutcome outcome = issuePins(db, charters, PinIssueSettings{}, sink);
        if (!outcome.error.isEmpty() || outcome.issued.size() != charters.size()) {
            state.SkipWithError(qPrintable(outcome.error));
            break;
        }
    }
}

BENCHMARK(BM_OneHash)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IssuePins)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char *> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=3";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    // A shared machine's load drifts: the repetitions of subject and
    // baselines are taken in random turn, so it falls on all of them.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool hasReps = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0)
            hasReps = true;
    // Each repetition hashes every PIN: three are enough for a median.
    if (!hasReps) {
        args.push_back(reps.data());
        args.push_back(aggregates.data());
    }
    args.push_back(interleave.data());
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    qvx::bench::MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const double hash = collector.median("BM_OneHash");
    const double issue = collector.median("BM_IssuePins");
    const double bound = charterCount() * hash / cores();
    if (hash > 0 && issue > 0)
        std::printf("ratio BM_IssuePins / (%d x BM_OneHash / %u cores) = %.3f (medians %.1f ms / %.1f ms; one hash "
                    "%.2f ms)\n",
                    charterCount(), cores(), issue / bound, issue, bound, hash);
    std::fflush(stdout);
    benchmark::Shutdown();
    lite.reset();
    return 0;
}
