// Storing the largest report (50 officials, 200 branches) in the central
// database on both engines, replacing the one stored before, against a bare
// transaction of the same deletes and inserts with nothing around them, in the
// same run: the version's insert and the read of what it recorded included. On PostgreSQL also against the bare transaction inserting row by
// row, which is what the grouped inserts save. server_cpu_ms is what the
// PostgreSQL server process spent per write.
#include "ratio_main.h"

#include "central/report_store.h"
#include "central/report_versions.h"
#include "report/report.h"
#include "submission/server_upload.h"
#include "support/central_db_support.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <unistd.h>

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

using Writer = bool (*)(QSqlDatabase &db, const StoredReport &report, QString &error);

// Times one write of the largest report per iteration on the engine's database.
void timeWrites(benchmark::State &state, const QString &engine, Writer write)
{
    test::TestCentralDatabase &c = central(engine);
    if (!c.isValid()) {
        state.SkipWithError(qPrintable(c.error()));
        return;
    }
    QSqlDatabase db = c.db();
    const StoredReport report = largestReport();
    QString error;
    qint64 backend = 0;
    if (engine == QLatin1String("postgresql")) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select pg_backend_pid()")) && q.next())
            backend = q.value(0).toLongLong();
    }
    // User and system time of the server process, in clock ticks.
    const auto serverTicks = [&]() -> double {
        if (!backend)
            return 0;
        QFile f(QStringLiteral("/proc/%1/stat").arg(backend));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = f.readAll().split(' ');
        return fields.value(13).toDouble() + fields.value(14).toDouble();
    };
    const double before = serverTicks();
    for (auto _ : state) {
        if (!write(db, report, error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
    }
    if (backend)
        state.counters["server_cpu_ms"] = benchmark::Counter(
            (serverTicks() - before) * 1000.0 / double(sysconf(_SC_CLK_TCK)), benchmark::Counter::kAvgIterations);
}

bool storeReport(QSqlDatabase &db, const StoredReport &report, QString &error)
{
    error = StoreReport(db, report);
    return error.isEmpty();
}

const QString BareDate = QStringLiteral("12/31/2006");

QString marks(int n)
{
    QString out = QStringLiteral("(?");
    for (int i = 1; i < n; ++i)
        out += QStringLiteral(", ?");
    return out + QLatin1Char(')');
}

// The rows of one table: key, place and cells, in statements of perStatement
// rows each.
bool insertTable(QSqlQuery &q, const char *table, const TextTable &rows, int cells, int perStatement)
{
    for (int first = 0; first < rows.size(); first += perStatement) {
        const int n = std::min<int>(perStatement, int(rows.size()) - first);
        QString sql = QStringLiteral("insert into ") + QLatin1String(table) + QStringLiteral(" values ");
        for (int i = 0; i < n; ++i)
            sql += (i ? QStringLiteral(", ") : QString()) + marks(3 + cells);
        if (first == 0 || n != perStatement)
            q.prepare(sql);
        int at = 0;
        for (int row = first; row < first + n; ++row) {
            q.bindValue(at++, 7);
            q.bindValue(at++, BareDate);
            q.bindValue(at++, row);
            for (int i = 0; i < cells; ++i)
                q.bindValue(at++, rows.at(row).at(i));
        }
        if (!q.exec())
            return false;
    }
    return true;
}

// The version's document and its hash, made once: the bare transaction has
// its values in hand.
struct BareVersion
{
    QByteArray document;
    QString sha256;
};

const BareVersion &bareVersion(const StoredReport &report)
{
    static const BareVersion v = [&report] {
        const QByteArray document = storedDocument(report, BareDate);
        return BareVersion{document, sha256Hex(document)};
    }();
    return v;
}

// The version row, numbered as StoreReport numbers it, and the row read back
// as recorded.
bool insertVersion(QSqlQuery &q, const StoredReport &report)
{
    const BareVersion &v = bareVersion(report);
    q.prepare(QStringLiteral(
        "insert into qvx_report_version (cu_number, join_number, report_year, report_date, version, stored_at, "
        "uploaded_by, channel, sha256, officials, branches, document) values (?, ?, ?, ?, (select "
        "coalesce(max(w.version), 0) + 1 from qvx_report_version w where w.join_number = ? and w.report_year = ?), "
        "?, ?, ?, ?, ?, ?, ?)"));
    for (const QVariant &value :
         QVariantList{12345, 7, 2006, BareDate, 7, 2006, QStringLiteral("2006-01-15T10:30:05Z"), report.uploadedBy,
                      OfficeChannel, v.sha256, int(report.officials.size()), int(report.branches.size()), v.document})
        q.addBindValue(value);
    if (!q.exec())
        return false;
    const QString read = QStringLiteral(
        "select v.version_id, v.cu_number, v.join_number, v.report_year, v.report_date, v.version, v.stored_at, "
        "v.uploaded_by, v.channel, v.sha256, v.officials, v.branches from qvx_report_version v where v.version_id = ");
    if (q.driver()->dbmsType() == QSqlDriver::PostgreSQL) {
        if (!q.exec(read + QStringLiteral("currval('public.qvx_report_version_version_id_seq')")))
            return false;
    } else {
        const QVariant id = q.lastInsertId();
        q.prepare(read + QStringLiteral("?"));
        q.addBindValue(id);
        if (!q.exec())
            return false;
    }
    const bool found = q.next();
    q.finish();
    return found;
}

// The same rows with nothing around them: no checks, no look-up of the credit
// union, values bound straight from the arrays; rowsPerInsert 0 groups the
// rows as StoreReport does on that engine.
template <int RowsPerInsert> bool bareTransaction(QSqlDatabase &db, const StoredReport &report, QString &error)
{
    const int rows = RowsPerInsert ? RowsPerInsert : rowsPerInsert(db);
    db.transaction();
    QSqlQuery q(db);
    for (const char *t : {"delete from Branches where JOIN_NUMBER = 7 and Report_Date = '12/31/2006'",
                          "delete from officials where JOIN_NUMBER = 7 and Report_Date = '12/31/2006'",
                          "delete from QVXReport where join_number = 7 and Report_Date = '12/31/2006'"})
        q.exec(QLatin1String(t));
    q.prepare(QStringLiteral("insert into QVXReport values ") + marks(29));
    q.addBindValue(7);
    for (int s = 0; s < report.header.size(); ++s)
        q.addBindValue(s == slot::Report_Date ? BareDate : report.header.at(s));
    q.addBindValue(QStringLiteral("2006-01-15T10:30:05"));
    q.addBindValue(report.uploadedBy);
    const bool ok = q.exec() && insertTable(q, "officials", report.officials, 13, rows) &&
                    insertTable(q, "Branches", report.branches, 8, rows) && insertVersion(q, report);
    if (!ok)
        error = q.lastError().text();
    q.finish();
    return db.commit() && ok;
}

void BM_StoreReport(benchmark::State &s, const char *engine)
{
    timeWrites(s, QLatin1String(engine), storeReport);
}
void BM_BareTransaction(benchmark::State &s, const char *engine)
{
    timeWrites(s, QLatin1String(engine), bareTransaction<0>);
}
void BM_BareRowByRow(benchmark::State &s, const char *engine)
{
    timeWrites(s, QLatin1String(engine), bareTransaction<1>);
}

BENCHMARK_CAPTURE(BM_StoreReport, SQLite, "sqlite")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareTransaction, SQLite, "sqlite")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreReport, PostgreSQL, "postgresql")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareTransaction, PostgreSQL, "postgresql")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareRowByRow, PostgreSQL, "postgresql")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rc = qvx::bench::runWithRatios(argc, argv,
                                             {{"BM_StoreReport/SQLite", "BM_BareTransaction/SQLite"},
                                              {"BM_StoreReport/PostgreSQL", "BM_BareTransaction/PostgreSQL"},
                                              {"BM_StoreReport/PostgreSQL", "BM_BareRowByRow/PostgreSQL"}});
    std::fflush(stdout);
    lite.reset();
    pg.reset();
    return rc;
}
