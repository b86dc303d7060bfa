// Writing and reading the largest report the program allows (50 officials,
// 200 branches), against a bare DOM parse of the same file.
#include "platform/scripted_dialogs.h"
#include "report/report_file.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include "ratio_main.h"

using namespace qvx;

namespace {

// Every header slot first gets text with markup; the slots listed next are then overwritten with
// plain digits, so that order must stay.
Report maximalReport()
{
    // Escaped fields carry markup and letters beyond ASCII; the fields written
    // as they are hold what the entry rules let through.
    const QString markup = QStringLiteral(" & <x> 'q' Ünïcødé");
    Report r;
    for (int s = 0; s <= slot::comments; ++s)
        r.setHeader(s, QStringLiteral("Value %1").arg(s) + markup);
    for (int s : {slot::cu_number, slot::checkdigit, slot::Report_Date, slot::am_date, slot::state, slot::zip_code,
                  slot::actual_state, slot::actual_zip_code, slot::cc1, slot::cc2, slot::cc3, slot::phone, slot::fax,
                  slot::cert_date, slot::official_changed})
        r.setHeader(s, QStringLiteral("12345"));
    for (int i = 0; i < Report::MaxOfficials; ++i) {
        Report::OfficialRow row;
        // Columns 0 to 11 get markup text, then the listed columns are overwritten with digits, as
        // with the header.
        for (int c = 0; c < 12; ++c)
            row[c] = QStringLiteral("Official %1 field %2").arg(i).arg(c) + markup;
        for (int c : {ocol::midinit, ocol::title, ocol::status, ocol::state, ocol::zip_code, ocol::hpone, ocol::wphone})
            row[c] = QStringLiteral("7035550100");
        r.appendOfficial(row);
    }
    for (int i = 0; i < Report::MaxBranches; ++i) {
        Report::BranchRow row;
        for (int c = 0; c < 8; ++c)
            row[c] = QStringLiteral("Branch %1 field %2").arg(i).arg(c) + markup;
        for (int c : {bcol::state, bcol::zipcode, bcol::phone, bcol::isforeign})
            row[c] = QStringLiteral("1");
        r.appendBranch(row);
    }
    return r;
}

// Members initialise in declaration order: dir must come before path, which names a file inside
// it. The constructor then writes the report there with the key "1234".
struct Fixture
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("max.xml"));
    Report report = maximalReport();
    Fixture() { WriteReportFile(path, report, QStringLiteral("1234")); }
};

Fixture &fixture()
{
    // The fixture is built, and its file written, once on first use and shared by every benchmark
    // below; its temporary directory stays until the program exits.
    static Fixture f;
    return f;
}

void BM_BareDomParse(benchmark::State &st)
{
    const QString path = fixture().path;
    for (auto _ : st) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // The false argument turns namespace processing off, so the baseline is only the DOM
        // parse.
        QDomDocument doc;
        benchmark::DoNotOptimize(doc.setContent(file.readAll(), false));
    }
}

void BM_ReadReportFile(benchmark::State &st)
{
    const QString path = fixture().path;
    ScriptedDialogs dialogs;
    Report report;
    for (auto _ : st)
        benchmark::DoNotOptimize(ReadReportFile(path, report, dialogs));
    // Only the report from the last iteration is compared with the one written. A mismatch marks
    // the run as failed rather than reporting a time.
    if (!(report == fixture().report))
        st.SkipWithError("read back a different report");
}

void BM_WriteReportFile(benchmark::State &st)
{
    Fixture &f = fixture();
    // Writing goes to a separate file, so max.xml, which the read benchmarks use, is never
    // changed.
    const QString out = f.dir.filePath(QStringLiteral("out.xml"));
    for (auto _ : st)
        benchmark::DoNotOptimize(WriteReportFile(out, f.report, QStringLiteral("1234")));
}

} // namespace

BENCHMARK(BM_BareDomParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadReportFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteReportFile)->Unit(benchmark::kMicrosecond);

// BM_ReadReportFile is paired with BM_BareDomParse as its baseline.
QVX_BENCHMARK_RATIO_MAIN({{"BM_ReadReportFile", "BM_BareDomParse"}})
