// Pasting the most branches a report takes (200) into the branches window, and
// undoing that paste: each against a bare baseline in the same run.
//
//   BM_PasteBranches     the text read and every cell judged, the preview
//                        built and shown, the rows added as one undoable
//                        step, the window's grid refilled and drawn
//   BM_PlainSplit        the same text split into lines and cells, nothing more
//   BM_UndoPaste         the step undone: the list put back, the grid refilled
//                        and drawn, the current row loaded again
//   BM_BareListRestore   the 201 rows of the branch list set from a copy and
//                        a bare grid model of 200 rows filled from them
#include "core/app_state.h"
#include "forms/display_grid_model.h"
#include "forms/frm_branch.h"
#include "forms/row_paste.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"

#include <QApplication>

#include "ratio_main.h"

using namespace qvx;

namespace {

// 200 branches as a spreadsheet copies them: tab-separated, one line each.
QString branchText()
{
    QString text;
    for (int i = 0; i < Report::MaxBranches; ++i) {
        const QString n = QString::number(i + 1);
        text += QStringLiteral("Branch ") + n + QLatin1Char('\t') + n + QStringLiteral(" Commerce Street\t") +
                QStringLiteral("Raleigh\tnc\t27601-") + n.rightJustified(4, QLatin1Char('0')) +
                QStringLiteral("\tUSA\t(919) 555-") + n.rightJustified(4, QLatin1Char('0')) + QStringLiteral("\t0\r\n");
    }
    return text;
}

struct Window
{
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
    frmBranch window{ctx};
    Window()
    {
        window.show();
        QApplication::processEvents();
    }
};

// What a paste does once the user has pressed Add in its preview.
void paste(Window &w, const QString &text)
{
    const ImportPlan plan = planRowImport(text, RowList::Branches, w.state.report.branchCount());
    frmPastePreview preview(plan, pasteTitle(RowList::Branches), QStringLiteral("the clipboard"), &w.window);
    preview.show();
    QApplication::processEvents();
    preview.hide();
    w.state.listHistory.record(
        RowList::Branches, pasteTitle(RowList::Branches), [&] { applyRowImport(plan, w.state.report); }, true);
    w.window.RefreshBranchGrid();
    QApplication::processEvents();
}

void BM_PasteBranches(benchmark::State &st)
{
    const QString text = branchText();
    Window w;
    for (auto _ : st) {
        paste(w, text);
        st.PauseTiming();
        if (w.state.report.branchCount() != Report::MaxBranches)
            st.SkipWithError("the paste did not add 200 branches");
        w.state.listHistory.clear();
        w.state.report = Report();
        st.ResumeTiming();
    }
}

void BM_PlainSplit(benchmark::State &st)
{
    const QString text = branchText();
    for (auto _ : st) {
        qsizetype cells = 0;
        for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            cells += line.split(QLatin1Char('\t')).size();
        benchmark::DoNotOptimize(cells);
    }
}

void BM_UndoPaste(benchmark::State &st)
{
    const QString text = branchText();
    Window w;
    for (auto _ : st) {
        st.PauseTiming();
        paste(w, text);
        st.ResumeTiming();
        w.state.listHistory.undo();
        QApplication::processEvents();
        st.PauseTiming();
        if (w.state.report.branchCount() != 0)
            st.SkipWithError("the undo left branches");
        w.state.listHistory.clear();
        st.ResumeTiming();
    }
}

void BM_BareListRestore(benchmark::State &st)
{
    Report full;
    for (int i = 0; i < Report::MaxBranches; ++i)
        full.appendBranch({QStringLiteral("Branch"), QStringLiteral("Street"), QStringLiteral("Raleigh")});
    std::vector<Report::BranchRow> kept;
    for (int r = 0; r < Report::BranchRows; ++r)
        kept.push_back(full.branchRow(r));
    Report report;
    DisplayGridModel grid(frmBranch::GridRows, frmBranch::GridCells, {QStringLiteral("Branch Name/ID")});
    for (auto _ : st) {
        for (int r = 0; r < Report::BranchRows; ++r)
            report.setBranchRow(r, kept[static_cast<size_t>(r)]);
        report.setBranchCount(Report::MaxBranches);
        grid.clearCells();
        for (int r = 0; r < frmBranch::GridRows; ++r) {
            for (int c = 0; c < frmBranch::GridCells - 1; ++c)
                grid.setCell(r, c, report.branch(r, c));
            grid.setCell(r, frmBranch::GridCells - 1, QString::number(r));
        }
        grid.redraw();
        benchmark::DoNotOptimize(report);
    }
}

BENCHMARK(BM_PasteBranches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoPaste)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareListRestore)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The windows need an application; no screen is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return qvx::bench::runWithRatios(argc, argv,
                                     {{"BM_PasteBranches", "BM_PlainSplit"}, {"BM_UndoPaste", "BM_BareListRestore"}});
}
