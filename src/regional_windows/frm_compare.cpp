/*
 * Builds the modal window that shows a ReportDiff as a tree, and the Compare with Previous Year
 * command that produces one. The command copies the open report and gathers the form's fields into
 * that copy. It checks the charter and report date, then loads the older report from the central
 * database in Regional Office mode or from a file the user picks. It diffs the two with
 * CompareReports and shows the result in frmCompare. setComparison keeps each comparison in
 * members so Export and Print work on whatever is on screen. offerChoices lets the command swap in
 * other stored versions through a callback that calls setComparison again.
 */
#include "regional_windows/frm_compare.h"

#include "core/app_state.h"
#include "forms/form_support.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/dates.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "platform/save_file.h"
#include "platform/window_placement.h"
#include "printing/print_command.h"
#include "regional/compare_printout.h"
#include "regional/report_history.h"
#include "regional/retrieval.h"
#include "report/legacy_file.h"
#include "report/report_file.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace qvx {

// The widgets are obtained through named() under fixed object names and laid out with the version
// chooser hidden. The same setComparison that a later choice uses then fills them, so the first
// comparison and every swapped one are drawn by one path.
frmCompare::frmCompare(const ReportDiff &diff, const QString &heading, const QString &olderTitle,
                       const QString &newerTitle, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCompare"));
    setWindowTitle(compare_text::Caption);
    setModal(true);

    cboCompareWith = named<QComboBox>(this, QStringLiteral("cboCompareWith"));
    // Lets the chooser widen to its longest version caption, which carries the version's stored
    // text.
    cboCompareWith->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    lblCompareWith = named<QLabel>(this, QStringLiteral("lblCompareWith"));
    lblCompareWith->setText(QStringLiteral("Compare &with:"));
    lblCompareWith->setBuddy(cboCompareWith);
    lblCompared = named<QLabel>(this, QStringLiteral("lblCompared"));
    lblCompared->setWordWrap(true);
    lblNoDifferences = named<QLabel>(this, QStringLiteral("lblNoDifferences"));
    lblNoDifferences->setText(compare_text::NoDifferences);
    lblNoDifferences->setAlignment(Qt::AlignCenter);
    tvwChanges = named<QTreeWidget>(this, QStringLiteral("tvwChanges"));
    // Column 0 holds the field or entry line, and columns 1 and 2 hold the older and newer values,
    // as setComparison's header labels name them.
    tvwChanges->setColumnCount(3);
    // Every group starts open; one that is read can be folded away.
    tvwChanges->setIndentation(18);
    tvwChanges->setSelectionMode(QAbstractItemView::SingleSelection);
    tvwChanges->setWordWrap(true);
    tvwChanges->setUniformRowHeights(false);
    // With the last section not stretching on its own, the two value columns split the width left
    // after column 0 evenly.
    tvwChanges->header()->setStretchLastSection(false);
    tvwChanges->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    tvwChanges->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    tvwChanges->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    tvwChanges->setColumnWidth(0, 300);
    tvwChanges->setAccessibleName(compare_text::Caption);
    // Both say what the list holds; with no differences the second stands in its place.
    lblCompared->setBuddy(tvwChanges);
    lblNoDifferences->setBuddy(tvwChanges);

    cmdExport = named<QPushButton>(this, QStringLiteral("cmdExport"));
    cmdExport->setText(QStringLiteral("&Export CSV…"));
    // Only Close is the default button, so Enter closes the window instead of exporting or
    // printing from whichever button last had focus.
    cmdExport->setAutoDefault(false);
    connect(cmdExport, &QPushButton::clicked, this, &frmCompare::cmdExport_Click);
    cmdPrint = named<QPushButton>(this, QStringLiteral("cmdPrint"));
    cmdPrint->setText(QStringLiteral("&Print…"));
    cmdPrint->setAutoDefault(false);
    connect(cmdPrint, &QPushButton::clicked, this, &frmCompare::cmdPrint_Click);
    cmdClose = named<QPushButton>(this, QStringLiteral("cmdClose"));
    cmdClose->setText(QStringLiteral("&Close"));
    cmdClose->setDefault(true);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);

    auto *choice = new QHBoxLayout;
    choice->addWidget(lblCompareWith);
    choice->addWidget(cboCompareWith, 1);
    // The label and chooser stay hidden until offerChoices is given at least two choices.
    lblCompareWith->hide();
    cboCompareWith->hide();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdExport);
    buttons->addWidget(cmdPrint);
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(choice);
    layout->addWidget(lblCompared);
    layout->addWidget(tvwChanges, 1);
    // The tree and the no-differences label share one stretch slot, and setComparison shows
    // exactly one of them, so the visible one fills the space.
    layout->addWidget(lblNoDifferences, 1);
    layout->addLayout(buttons);
    resize(820, 560);
    setEntryOrder({cboCompareWith, tvwChanges, cmdExport, cmdPrint, cmdClose});
    keepWindowPlacement(this, QStringLiteral("compare"));

    // The constructor has no drawing code of its own and relies on setComparison for the first
    // comparison.
    setComparison(diff, heading, olderTitle, newerTitle);
}

// Stores the comparison for Export and Print, then rebuilds the tree from nothing. It adds a bold
// heading row for each run of entries with the same section. Under each heading goes a row per
// entry, except Header entries, whose fields hang directly under the heading. Under each entry
// goes a row per field with its old and new values. A section is checked only against the entry
// before it, so a section that comes back after another gets a second heading.
void frmCompare::setComparison(const ReportDiff &diff, const QString &heading, const QString &olderTitle,
                               const QString &newerTitle)
{
    m_diff = diff;
    m_heading = heading;
    m_olderTitle = olderTitle;
    m_newerTitle = newerTitle;
    lblCompared->setText(heading);
    // Without the clear, rows from the comparison shown before would stay above the new ones.
    tvwChanges->clear();
    tvwChanges->setHeaderLabels({QStringLiteral("Field"), olderTitle, newerTitle});
    tvwChanges->setAccessibleDescription(heading);

    QFont bold = font();
    bold.setBold(true);
    // The disabled-text colour greys the side of an added or removed row that only holds a
    // placeholder.
    const QBrush dim = palette().brush(QPalette::Disabled, QPalette::Text);
    QTreeWidgetItem *section = nullptr;
    QTreeWidgetItem *entryItem = nullptr;
    QList<QTreeWidgetItem *> open; // expanded once their rows are in
    // The first flag forces a heading for the first entry even when its section equals the
    // starting value Header.
    bool first = true;
    DiffSection current = DiffSection::Header;
    for (const DiffEntry &e : diff.entries) {
        if (first || e.section != current) {
            current = e.section;
            first = false;
            section = new QTreeWidgetItem(tvwChanges);
            section->setText(0, comparisonSectionHeading(diff, e.section));
            section->setFont(0, bold);
            section->setFirstColumnSpanned(true);
            // Enabled but not selectable, so headings can never become the current item and
            // selection lands only on entries and fields.
            section->setFlags(Qt::ItemIsEnabled);
            open << section;
        }
        QTreeWidgetItem *parentItem = section;
        // Header entries have no line of their own, so their fields use the section heading as
        // parent.
        if (e.section != DiffSection::Header) {
            entryItem = new QTreeWidgetItem(section);
            // diffChangeName is given the section as well, so the word for a change can differ
            // between officials and branches.
            const QString change = diffChangeName(e.section, e.change);
            entryItem->setText(0, comparisonEntryLine(e));
            // The tooltip lets a line cut at the column's width be read whole.
            entryItem->setToolTip(0, entryItem->text(0));
            entryItem->setFont(0, bold);
            // The side a row is missing from says so; a changed row's fields say how.
            if (e.change == DiffChange::Added) {
                entryItem->setText(1, QStringLiteral("(not listed)"));
                entryItem->setText(2, change);
                entryItem->setForeground(1, dim);
            } else if (e.change == DiffChange::Removed) {
                entryItem->setText(1, QStringLiteral("listed"));
                entryItem->setText(2, QStringLiteral("(") + change + QLatin1Char(')'));
                entryItem->setForeground(2, dim);
            } else {
                entryItem->setText(2, change);
            }
            // A changed row is its changes; an added or removed one is read
            // by its line, its details on asking.
            if (e.change == DiffChange::Changed)
                open << entryItem;
            parentItem = entryItem;
        }
        for (const DiffField &f : e.fields) {
            auto *item = new QTreeWidgetItem(parentItem);
            item->setText(0, f.label);
            item->setText(1, f.oldShown);
            item->setText(2, f.newShown);
            item->setToolTip(1, f.oldShown);
            item->setToolTip(2, f.newShown);
        }
    }
    // Expansion happens in one pass after every row is in place.
    for (QTreeWidgetItem *item : std::as_const(open))
        item->setExpanded(true);
    // No row starts highlighted, so nothing looks chosen when the window opens or a new comparison
    // replaces the old one.
    tvwChanges->setCurrentItem(nullptr);
    // Exactly one of the tree and the label is visible, decided by whether the diff has any
    // entries.
    tvwChanges->setVisible(!diff.isEmpty());
    lblNoDifferences->setVisible(diff.isEmpty());
}

// Refills the chooser with signals blocked, selects choice 0 (the comparison already on screen)
// and shows the chooser only when there is more than one choice.
void frmCompare::offerChoices(const QStringList &choices, std::function<bool(int)> choose)
{
    const QSignalBlocker quiet(cboCompareWith);
    cboCompareWith->clear();
    cboCompareWith->addItems(choices);
    cboCompareWith->setCurrentIndex(0);
    const bool offered = choices.size() > 1;
    lblCompareWith->setVisible(offered);
    cboCompareWith->setVisible(offered);
    // The index shown before a choice, to go back to when it cannot be shown.
    auto shown = std::make_shared<int>(0);
    connect(cboCompareWith, &QComboBox::activated, this, [this, choose = std::move(choose), shown](int index) {
        // Choosing the entry already shown again fetches nothing.
        if (index == *shown)
            return;
        // For example, with 0 shown, the user picks 2. If choose(2) succeeds, 2 is remembered. If
        // it fails, the chooser goes back to 0 with its signals blocked so no second activation
        // follows.
        if (choose(index)) {
            *shown = index;
            return;
        }
        const QSignalBlocker back(cboCompareWith);
        cboCompareWith->setCurrentIndex(*shown);
    });
}

// Does nothing until the command has set dialogs. The save dialog's cancel arrives as a
// DialogCancelled error, caught below. The CSV is written through QSaveFile, so an existing file
// at the path is replaced only when the commit succeeds, and cancelWriting discards the partial
// output on any failure.
void frmCompare::cmdExport_Click()
{
    if (!dialogs)
        return;
    try {
        const QString path = dialogs->saveFile(
            {QStringLiteral("Export CSV"), QStringLiteral("CSV Files (*.csv)|*.csv"), (fileStem.isEmpty() ? QStringLiteral("comparison") : fileStem) + QStringLiteral(".csv")});
        // A non-empty refusal means the chosen path is not to be written: the refusal is shown and
        // nothing is opened.
        if (const QString refusal = saveTargetRefusal(path); !refusal.isEmpty()) {
            dialogs->message(refusal, OKOnly | Critical, QStringLiteral("Quorix"));
            return;
        }
        QSaveFile file(path);
        QString why;
        if (!file.open(QIODevice::WriteOnly))
            why = file.errorString();
        else if (file.write(diffCsv(m_diff).toUtf8()) < 0)
            why = file.errorString();
        // commitWhole fills why when it can say what failed; when it fails without saying, the
        // file's own error string is used.
        if (why.isEmpty() && !commitWhole(file, nullptr, &why) && why.isEmpty())
            why = file.errorString();
        if (!why.isEmpty()) {
            file.cancelWriting();
            dialogs->message(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + why, OKOnly | Critical,
                             QStringLiteral("Quorix"));
        }
    } catch (const RuntimeError &e) {
        // Cancelling the file dialog ends the export silently; any other runtime error is shown as
        // its number and description.
        if (e.number() != RuntimeError::DialogCancelled)
            dialogs->message(e.numberText() + QStringLiteral(" - ") + e.description(), OKOnly);
    }
}

// Copies the heading and diff before the print dialog opens. The seam in printDialog is used when
// set, otherwise a Qt print dialog owned by this call. Only a Failed outcome is reported, and only
// when dialogs is set.
void frmCompare::cmdPrint_Click()
{
    const ComparisonPrintHeading heading{m_heading, m_olderTitle, m_newerTitle, printedOn};
    const ReportDiff diff = m_diff;
    QtPrintDialogSeam qtDialog(this);
    QString why;
    if (PrintWithDialog(
            printDialog ? *printDialog : qtDialog, [&](Printer &printer) { PrintComparison(printer, heading, diff); },
            &why) == PrintOutcome::Failed &&
        dialogs)
        dialogs->message(QStringLiteral("Cannot print: ") + why, OKOnly | Critical, QStringLiteral("Quorix"));
}

void CompareWithPreviousYearCommand(Context &ctx, QWidget *parent, const CompareHooks &hooks)
{
    AppState &state = ctx.state;
    // A copy, so gathering the screen's fields into it and comparing leave the open report itself
    // unchanged.
    Report current = state.report;
    if (hooks.gatherMainForm)
        hooks.gatherMainForm(current);

    // The charter must be one to five digits after trimming: "12345" passes, while "" or "A123"
    // ends the command with the needs-charter message.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const QString charter = current.header(slot::cu_number).trimmed();
    const QDate reportDate = parseDate(current.header(slot::Report_Date).trimmed(), ctx.clock.today().year());
    if (!digits.match(charter).hasMatch() || !reportDate.isValid()) {
        ctx.dialogs.message(compare_text::NeedsCharterAndDate, OKOnly | Exclamation, QStringLiteral("Quorix"));
        return;
    }
    // A report date in 2025 gives year "2025" and previousYear "2024".
    const QString year = QString::number(reportDate.year());
    const QString previousYear = QString::number(reportDate.year() - 1);

    Report older;
    QString olderSource;
    QString olderDetail; // who put it there and when, for the heading
    if (state.isRegionalOfficeMode()) {
        // A denied federal charter is refused before any server request is made.
        if (federalAccessDenied(state, charter)) {
            ctx.dialogs.message(retrieval_text::FederalDenied, OKOnly | Critical, QStringLiteral("Quorix"));
            return;
        }
        // Any outcome other than Loaded ends the command here; olderDetail, when filled, goes into
        // the heading.
        if (FetchServerReport(ctx, hooks.server, charter, previousYear, older, &olderDetail) !=
            RetrievalOutcome::Loaded)
            return;
        olderSource = QStringLiteral("central database");
    } else {
        // Cancel ends the command quietly, as every file dialog does.
        const QString path = ctx.dialogs.openFile(
            {compare_text::PickTitle,
             QStringLiteral("XML Files(*.xml)|*.xml|Text (*.txt)|*.txt|QVX Files (*.qvx)|*.qvx"), QString()});
        // The current file format is tried first and the legacy format second; only when both
        // return non-zero does the command end.
        if (ReadReportFile(path, older, ctx.dialogs) != 0 &&
            ReadLegacyFile(path, older, ctx.dialogs, state.legacySignature) != 0)
            return;
        olderSource = fileTitle(path);
    }

    const ReportDiff diff = CompareReports(older, current);
    // A file picked by hand may hold another year than the one asked for.
    const QString olderDate = older.header(slot::Report_Date).trimmed();
    const QDate olderParsed = parseDate(olderDate, ctx.clock.today().year());
    const QString olderYear = olderParsed.isValid() ? QString::number(olderParsed.year()) : previousYear;
    // For example: "Charter 12345: the report of 12/31/2024 (central database; detail) → the open
    // report of 12/31/2025".
    QString heading = QStringLiteral("Charter ") + charter + QStringLiteral(": the report of ") +
                      (olderDate.isEmpty() ? olderYear : olderDate) + QStringLiteral(" (") + olderSource;
    if (!olderDetail.isEmpty())
        heading += QStringLiteral("; ") + olderDetail;
    heading += QStringLiteral(") \u2192 the open report of ") + current.header(slot::Report_Date).trimmed();
    const QString newerTitle = year + QStringLiteral(" (open report)");
    const QString openDate = current.header(slot::Report_Date).trimmed();
    // The older column reads like "2024 (central database)" or "2024 (" plus the file's title plus
    // ")".
    frmCompare window(diff, heading, olderYear + QStringLiteral(" (") + olderSource + QLatin1Char(')'), newerTitle,
                      parent);
    if (state.isRegionalOfficeMode()) {
        // The choices only help: when the versions cannot be read, the
        // comparison with last year's report stands alone and nothing is said.
        QList<ReportVersion> versions;
        QString ignored;
        // The history is read only to build choices; its result and error text are ignored, and an
        // empty list simply leaves one choice.
        ReadReportHistory(ctx, hooks.server, charter, 0, versions, ignored, 1);
        QList<ReportVersion> offered;
        // The first version of the open report's year in the list is skipped and every later one
        // is offered. For example, from 2025 v3, 2025 v2, 2025 v1 and 2024 v2, the 2025 choices
        // are v2 and v1.
        bool newestOfYear = true;
        for (const ReportVersion &v : std::as_const(versions)) {
            if (QString::number(v.year) != year)
                continue;
            // The newest of this year is the report the open one was retrieved as.
            if (!newestOfYear)
                offered << v;
            newestOfYear = false;
        }
        // Last year's versions follow this year's, so the chooser lists this year first.
        for (const ReportVersion &v : std::as_const(versions))
            if (QString::number(v.year) == previousYear)
                offered << v;
        // Choice 0 is the comparison already shown, so choice i maps to offered[i - 1].
        QStringList choices{previousYear + QStringLiteral(", the report on file")};
        for (const ReportVersion &v : std::as_const(offered))
            choices << QString::number(v.year) + QStringLiteral(", version ") + QString::number(v.version) +
                           QStringLiteral(": ") + versionStoredText(v);
        // Kept by value so choosing 0 again restores the first heading and column title exactly.
        const QString lastHeading = heading;
        const QString lastTitle = olderYear + QStringLiteral(" (") + olderSource + QLatin1Char(')');
        // The lambda holds references to this function's locals and the window. It runs only
        // during window.exec() and is destroyed with window at the end of this scope.
        window.offerChoices(choices, [&, offered, lastHeading, lastTitle, diff](int index) {
            if (index <= 0) {
                window.setComparison(diff, lastHeading, lastTitle, newerTitle);
                return true;
            }
            const ReportVersion &wanted = offered.at(index - 1);
            Report version;
            ReportVersion found;
            // A failed fetch returns false, and offerChoices then puts the chooser back on the
            // choice still shown.
            if (FetchReportVersion(ctx, hooks.server, charter, wanted.year, wanted.version, version, found) !=
                RetrievalOutcome::Loaded)
                return false;
            // The heading and title use found, the version actually loaded, rather than the one
            // asked for.
            const QString number = QString::number(found.version);
            window.setComparison(CompareReports(version, current),
                                 QStringLiteral("Charter ") + charter + QStringLiteral(": version ") + number +
                                     QStringLiteral(" of the report of ") + found.reportDate +
                                     QStringLiteral(" (central database; ") + versionStoredText(found) +
                                     QStringLiteral(") \u2192 the open report of ") + openDate,
                                 QString::number(found.year) + QStringLiteral(" version ") + number +
                                     QStringLiteral(" (central database)"),
                                 newerTitle);
            return true;
        });
    }
    // The export and print buttons read these three fields, so they are set before exec. fileStem
    // becomes, for example, "compare-12345-2024-2025".
    window.dialogs = &ctx.dialogs;
    window.fileStem = QStringLiteral("compare-") + charter + QLatin1Char('-') + olderYear + QLatin1Char('-') + year;
    window.printedOn = formatShortDate(ctx.clock.today());
    window.exec();
}

} // namespace qvx
