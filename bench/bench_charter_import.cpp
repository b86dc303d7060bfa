// Importing a charter list of 10,000 credit unions into an empty CU030 on both
// engines (the CSV read, the checks, the comparison with the table and the
// inserts, in one transaction), against a bare transaction of the same 10,000
// prepared inserts with the values already in hand, in the same run. Also the
// import of the same file once more, when every charter is unchanged.
#include "ratio_main.h"

#include "agency/charter_import.h"
#include "support/central_db_support.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <memory>

using namespace qvx;

namespace {

// Used three ways: the number of rows built, the count the import must report as added plus
// unchanged, and the "charters" counter each run reports.
constexpr int Charters = 10000;

// One charter, with its fields in CU030's column order, which is the order bareInserts binds them
// and csvFile writes them.
struct Row
{
    int number;
    QString name, region, se;
    int district;
    QString state, status;
    int join;
};

// The same 10,000 charters for both: every tenth name needs quotes.
const QList<Row> &rows()
{
    // Built on the first call only, so the import's CSV and the bare inserts carry exactly the
    // same values. For i = 13: number 1065, name "Lakeside Teachers FCU 13", region "4", SE "S5",
    // district 14, join 100013. Numbers rise by 5 and join numbers by 1, so neither repeats.
    static const QList<Row> made = [] {
        QList<Row> out;
        for (int i = 0; i < Charters; ++i)
            out << Row{1000 + i * 5,
                       (i % 10 ? QStringLiteral("Lakeside Teachers FCU ") : QStringLiteral("Harbor, \"Point\" CU ")) +
                           QString::number(i),
                       QString::number(1 + i % 5),
                       QStringLiteral("S") + QString::number(1 + i % 9),
                       1 + i % 40,
                       QStringLiteral("VA"),
                       QStringLiteral("Active"),
                       100000 + i};
        return out;
    }();
    return made;
}

// A header line, then one CRLF-ended line per row, with fields in the header's order.
QByteArray csvFile()
{
    QString out = QStringLiteral("CU_Number,CU_Name,Region,SE,District,state,status,Join_Number\r\n");
    for (const Row &r : rows()) {
        QString name = r.name;
        // Only names with a comma are quoted, and their inner quotes are doubled: for i = 0 the
        // field becomes "Harbor, ""Point"" CU 0" inside outer quotes. The replace works on the
        // local copy, not on the shared row.
        if (name.contains(QLatin1Char(',')))
            name = QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        out += QString::number(r.number) + QLatin1Char(',') + name + QLatin1Char(',') + r.region + QLatin1Char(',') +
               r.se + QLatin1Char(',') + QString::number(r.district) + QLatin1Char(',') + r.state + QLatin1Char(',') +
               r.status + QLatin1Char(',') + QString::number(r.join) + QStringLiteral("\r\n");
    }
    // importCharters takes bytes, so the text goes out as UTF-8.
    return out.toUtf8();
}

// Made on first use and reset in main before the QCoreApplication is destroyed.
std::unique_ptr<test::TestCentralDatabase> lite, pg;

test::TestCentralDatabase &central(const QString &engine)
{
    // Any engine name other than "postgresql" selects the SQLite slot.
    auto &slot = engine == QLatin1String("postgresql") ? pg : lite;
    if (!slot)
        slot = std::make_unique<test::TestCentralDatabase>(engine);
    return *slot;
}

// Removes every row, so each timed load starts from an empty CU030; a false return makes timeLoad
// skip the run.
bool emptyTable(QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("delete from CU030"));
}

// All 10,000 rows go through one prepared statement, rebound per row, inside one transaction. The
// loop stops at the first failed prepare or exec and keeps its error text. The same function also
// fills the table untimed before BM_ImportUnchanged.
bool bareInserts(QSqlDatabase &db, QString &error)
{
    if (!db.transaction()) {
        error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    bool ok = q.prepare(QStringLiteral("insert into CU030 (CU_Number, CU_Name, Region, SE, District, state, status, "
                                       "Join_Number) values (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const Row &r : rows()) {
        if (!ok)
            break;
        q.bindValue(0, r.number);
        q.bindValue(1, r.name);
        q.bindValue(2, r.region);
        q.bindValue(3, r.se);
        q.bindValue(4, r.district);
        q.bindValue(5, r.state);
        q.bindValue(6, r.status);
        q.bindValue(7, r.join);
        ok = q.exec();
    }
    if (!ok)
        error = q.lastError().text();
    // Ends the statement before the commit, so no query is still active on the connection.
    q.finish();
    // The commit runs even after a failure, so the connection never stays inside the transaction.
    // The result is true only if the commit and every insert succeeded.
    return db.commit() && ok;
}

bool importFile(QSqlDatabase &db, QString &error)
{
    // Made on the first call and reused by every later import on either engine.
    static const QByteArray csv = csvFile();
    ImportOutcome outcome;
    const ImportResult result = importCharters(db, csv, ImportOptions(), outcome, error);
    // A refused file gives its reasons as the error text, one per line.
    if (result == ImportResult::Refused)
        error = outcome.problems.join(QLatin1Char('\n'));
    // Only success if every charter was counted: 10,000 added into an empty table, or 10,000
    // unchanged into a full one.
    return result == ImportResult::Done && outcome.added + outcome.unchanged == Charters;
}

using Load = bool (*)(QSqlDatabase &db, QString &error);

// One load per iteration; the table is emptied outside the timing unless
// the load is to find it full.
void timeLoad(benchmark::State &state, const char *engine, Load load, bool intoFullTable)
{
    test::TestCentralDatabase &c = central(QLatin1String(engine));
    if (!c.isValid()) {
        state.SkipWithError(qPrintable(c.error()));
        return;
    }
    QSqlDatabase db = c.db();
    // Shared by the setup and the load, so a failed refill in bareInserts is reported by the skip
    // below.
    QString error;
    for (auto _ : state) {
        // Emptying, and refilling when the load must find the table full, are not counted in the
        // timing.
        state.PauseTiming();
        // Because of the short circuit, bareInserts runs only when intoFullTable is set.
        const bool ready = emptyTable(db) && (!intoFullTable || bareInserts(db, error));
        state.ResumeTiming();
        if (!ready || !load(db, error)) {
            // The load's own message comes first. Otherwise the connection's last error is used,
            // for example when the delete failed.
            state.SkipWithError(qPrintable(error.isEmpty() ? db.lastError().text() : error));
            break;
        }
    }
    state.counters["charters"] = Charters;
}

void BM_ImportCharters(benchmark::State &s, const char *engine)
{
    timeLoad(s, engine, importFile, false);
}
void BM_BareInserts(benchmark::State &s, const char *engine)
{
    timeLoad(s, engine, bareInserts, false);
}
void BM_ImportUnchanged(benchmark::State &s, const char *engine)
{
    timeLoad(s, engine, importFile, true);
}

// One load per run, timed by the wall clock. This also counts time spent waiting on the database,
// not just this process's CPU.
BENCHMARK_CAPTURE(BM_ImportCharters, SQLite, "sqlite")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_BareInserts, SQLite, "sqlite")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportUnchanged, SQLite, "sqlite")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportCharters, PostgreSQL, "postgresql")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_BareInserts, PostgreSQL, "postgresql")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportUnchanged, PostgreSQL, "postgresql")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each pair divides the first benchmark's result by the second's. The unchanged re-import is
    // measured against the bare inserts of the same engine.
    const int rc = qvx::bench::runWithRatios(argc, argv,
                                             {{"BM_ImportCharters/SQLite", "BM_BareInserts/SQLite"},
                                              {"BM_ImportUnchanged/SQLite", "BM_BareInserts/SQLite"},
                                              {"BM_ImportCharters/PostgreSQL", "BM_BareInserts/PostgreSQL"},
                                              {"BM_ImportUnchanged/PostgreSQL", "BM_BareInserts/PostgreSQL"}});
    std::fflush(stdout);
    // Both databases are dropped here, while the application object still exists.
    lite.reset();
    pg.reset();
    return rc;
}
