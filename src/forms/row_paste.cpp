/*
 * Brings rows for the officials or branches list in from the clipboard or a text file, and shows
 * what would happen before anything changes. PasteRows plans the import after the current entries,
 * again in place of the list, and again with refused cells blanked. It shows all three in
 * frmPastePreview, together with the findings Check would give each taken row, worked out on a
 * copy of the report. The dialog's answer picks the plan that is applied through the list's
 * history, and a status tip tells the outcome. The answer is the row the first added entry landed
 * in, or -1.
 */
#include "forms/row_paste.h"

#include "core/app_state.h"
#include "forms/form_support.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "validation/validation.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusTipEvent>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qvx {

namespace {

QString capitalised(const QString &word)
{
    // Upper-cases only the first character, so "branches" becomes "Branches"; an empty word stays
    // empty.
    return word.left(1).toUpper() + word.mid(1);
}

QString countOf(int n, RowList list)
{
    // Singular only for exactly 1; 0 and every other count take the plural name.
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? rowEntryName(list) : rowEntriesName(list));
}

QString rowsText(int n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
}

// What the summary line says: how many rows, where they go, what is refused.
QString summaryOf(const ImportPlan &plan, const QString &source)
{
    // With 5 rows read from the clipboard and 3 taken from firstTarget 7, the text reads "5 rows
    // from the clipboard: 3 will be added as", then the plural entries name, then " 8 to 10; 2 are
    // refused and will not be."
    const int total = static_cast<int>(plan.rows.size());
    const int taken = plan.takenCount();
    QString text = rowsText(total) + QStringLiteral(" from ") + source;
    if (plan.headerRow)
        text += QStringLiteral(" (its first line names the columns)");
    text += QStringLiteral(": ");
    if (taken == 0)
        return text + QStringLiteral("none can be added.");
    QString where = QStringLiteral(" as ");
    // firstTarget counts from 0 and the user's numbers from 1, and the text numbers the taken rows
    // consecutively from it.
    if (taken == 1)
        where += rowEntryName(plan.list) + QLatin1Char(' ') + QString::number(plan.firstTarget + 1);
    else
        where += rowEntriesName(plan.list) + QLatin1Char(' ') + QString::number(plan.firstTarget + 1) +
                 QStringLiteral(" to ") + QString::number(plan.firstTarget + taken);
    if (taken == total)
        return text + (total == 1 ? QStringLiteral("it will be added") : QStringLiteral("all will be added")) + where +
               QLatin1Char('.');
    return text + QString::number(taken) + QStringLiteral(" will be added") + where + QStringLiteral("; ") +
           QString::number(total - taken) + (total - taken == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
           QStringLiteral(" refused and will not be.");
}

} // namespace

QList<QKeySequence> redoKeys()
{
    // Ctrl+Y comes first and stays even where the platform's Redo is another key; the platform's
    // own bindings follow, each only once.
    QList<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_Y)};
    for (const QKeySequence &k : QKeySequence::keyBindings(QKeySequence::Redo))
        if (!keys.contains(k))
            keys << k;
    return keys;
}

QString pasteTitle(RowList list)
{
    return QStringLiteral("Paste ") + capitalised(rowEntriesName(list));
}

QString importTitle(RowList list)
{
    return QStringLiteral("Import ") + capitalised(rowEntriesName(list));
}

QString replaceTitle(RowList list)
{
    return QStringLiteral("Replace All ") + capitalised(rowEntriesName(list));
}

// Lays out one preview row per plan row: its line number, its result, then one cell per import
// column. replacing and blanking are the counts the Replace and blank-cell buttons would add. The
// dialog ends through done with ReplaceResult or BlankedResult, or through accept or reject.
frmPastePreview::frmPastePreview(const ImportPlan &plan, const QString &title, const QString &source, QWidget *parent,
                                 int replacing, const QList<QStringList> &warnings, int blanking)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPastePreview"));
    setWindowTitle(title);
    setModal(true);

    lblSummary = named<QLabel>(this, QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    lblSummary->setText(summaryOf(plan, source));

    const QList<ImportColumn> &columns = importColumns(plan.list);
    grdPreview = named<QTableWidget>(this, QStringLiteral("grdPreview"));
    grdPreview->setRowCount(static_cast<int>(plan.rows.size()));
    grdPreview->setColumnCount(FirstFieldColumn + static_cast<int>(columns.size()));
    QStringList captions{QStringLiteral("Line"), QStringLiteral("Result")};
    for (const ImportColumn &c : columns)
        captions << c.caption;
    grdPreview->setHorizontalHeaderLabels(captions);
    grdPreview->verticalHeader()->hide();
    grdPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdPreview->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdPreview->setSelectionMode(QAbstractItemView::SingleSelection);
    grdPreview->setWordWrap(false);
    grdPreview->verticalHeader()->setDefaultSectionSize(grdPreview->fontMetrics().height() + 6);
    grdPreview->setSortingEnabled(false);
    grdPreview->setUpdatesEnabled(false);

    // Refused cells stand out in the palette's own terms where it has them, in
    // a pale red that keeps dark text readable otherwise.
    const QBrush refusedBack(QColor(0xfb, 0xdc, 0xdc));
    const QBrush refusedText(QColor(0x8b, 0x00, 0x00));
    // Cells of a refused row that are fine in themselves take the palette's disabled text colour,
    // so the whole row reads as not taken.
    const QBrush notTakenText(palette().color(QPalette::Disabled, QPalette::Text));
    const QBrush warnedBack(QColor(0xff, 0xf4, 0xc2));
    QStringList refusals;
    QStringList warningLines;
    for (int r = 0; r < plan.rows.size(); ++r) {
        const ImportRow &row = plan.rows[r];
        auto *line = new QTableWidgetItem(QString::number(row.line));
        line->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grdPreview->setItem(r, LineColumn, line);
        // A row's reasons become the Result cell's tooltip and, prefixed with the line number, the
        // refusals text under the grid.
        const QStringList reasons = row.reasons(plan.list);
        auto *result = new QTableWidgetItem(row.taken() ? QStringLiteral("Added as ") + QString::number(row.target + 1)
                                                        : QStringLiteral("Not added"));
        if (!row.taken()) {
            result->setForeground(refusedText);
            result->setToolTip(reasons.join(QLatin1Char('\n')));
        }
        grdPreview->setItem(r, ResultColumn, result);
        for (int c = 0; c < row.cells.size(); ++c) {
            const ImportCell &cell = row.cells[c];
            // A refused cell shows the text as read, with the refusal as its tooltip; any other
            // cell shows the value as it would be stored.
            auto *item = new QTableWidgetItem(cell.refusal.isEmpty() ? cell.stored : cell.given);
            if (!cell.refusal.isEmpty()) {
                item->setBackground(refusedBack);
                item->setForeground(refusedText);
                item->setToolTip(cell.refusal);
            } else if (!row.taken()) {
                item->setForeground(notTakenText);
            }
            grdPreview->setItem(r, FirstFieldColumn + c, item);
        }
        for (const QString &reason : reasons)
            refusals << QStringLiteral("Line ") + QString::number(row.line) + QStringLiteral(": ") + reason;
        // Taken all the same: Check will ask for the mend, as for one typed.
        if (r < warnings.size() && !warnings[r].isEmpty()) {
            // warnings runs parallel to plan.rows; a warned row's Result turns pale yellow and its
            // tooltip lists the findings.
            result->setBackground(warnedBack);
            result->setToolTip(warnings[r].join(QLatin1Char('\n')));
            for (const QString &warning : warnings[r])
                warningLines << QStringLiteral("Line ") + QString::number(row.line) + QStringLiteral(": ") + warning;
        }
    }
    // Fitted to content first; the loop below then caps only the field columns at 28 average
    // character widths, while Line and Result keep their fitted width.
    grdPreview->resizeColumnsToContents();
    // A long value is cut rather than stretching the window off the screen.
    for (int c = FirstFieldColumn; c < grdPreview->columnCount(); ++c)
        grdPreview->setColumnWidth(c, std::min(grdPreview->columnWidth(c), fontMetrics().averageCharWidth() * 28));
    grdPreview->horizontalHeader()->setStretchLastSection(true);
    grdPreview->setUpdatesEnabled(true);
    describeGrid(grdPreview, QStringLiteral("Rows read"));
    // The summary speaks of the rows below it.
    lblSummary->setBuddy(grdPreview);

    auto *refusedCaption = named<QLabel>(this, QStringLiteral("lblRefusals"));
    // With nothing refused the caption says so and the box below is hidden.
    refusedCaption->setText(refusals.isEmpty() ? QStringLiteral("Nothing was refused.")
                                               : QStringLiteral("&Refused, and why:"));
    txtRefusals = named<QPlainTextEdit>(this, QStringLiteral("txtRefusals"));
    txtRefusals->setReadOnly(true);
    txtRefusals->setPlainText(refusals.join(QLatin1Char('\n')));
    txtRefusals->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtRefusals->setVisible(!refusals.isEmpty());
    refusedCaption->setBuddy(txtRefusals);
    txtRefusals->setAccessibleName(QStringLiteral("Refused, and why"));
    // The box is 2 to 6 lines tall: a single refusal still gets two lines, and ten refusals scroll
    // within six.
    const int refusalLines = std::clamp(static_cast<int>(refusals.size()), 2, 6);
    txtRefusals->setFixedHeight(txtRefusals->fontMetrics().lineSpacing() * refusalLines +
                                2 * txtRefusals->frameWidth() + 8);

    auto *warnedCaption = named<QLabel>(this, QStringLiteral("lblWarnings"));
    warnedCaption->setText(QStringLiteral("Added, but Check &will report:"));
    txtWarnings = named<QPlainTextEdit>(this, QStringLiteral("txtWarnings"));
    txtWarnings->setReadOnly(true);
    txtWarnings->setPlainText(warningLines.join(QLatin1Char('\n')));
    txtWarnings->setLineWrapMode(QPlainTextEdit::NoWrap);
    warnedCaption->setBuddy(txtWarnings);
    txtWarnings->setAccessibleName(QStringLiteral("Added, but Check will report"));
    // Sized the same way; caption and box show only when some taken row drew a finding.
    const int warningRows = std::clamp(static_cast<int>(warningLines.size()), 2, 6);
    txtWarnings->setFixedHeight(txtWarnings->fontMetrics().lineSpacing() * warningRows + 2 * txtWarnings->frameWidth() +
                                8);
    warnedCaption->setVisible(!warningLines.isEmpty());
    txtWarnings->setVisible(!warningLines.isEmpty());

    const int taken = plan.takenCount();
    auto *buttons = new QDialogButtonBox(this);
    cmdAddRows = named<QPushButton>(this, QStringLiteral("cmdAddRows"));
    // With 3 taken the button reads "&Add 3 " and the plural name; with none it is a plain Add
    // that cannot be pressed.
    cmdAddRows->setText(taken == 0 ? QStringLiteral("&Add") : QStringLiteral("&Add ") + countOf(taken, plan.list));
    cmdAddRows->setEnabled(taken > 0);
    // This year's list pasted over last year's: the rows in place of the
    // list's, numbered from the first.
    cmdReplaceRows = named<QPushButton>(this, QStringLiteral("cmdReplaceRows"));
    cmdReplaceRows->setText(QStringLiteral("Re&place all ") + rowEntriesName(plan.list));
    cmdReplaceRows->setToolTip(QStringLiteral("The ") + countOf(replacing, plan.list) +
                               QStringLiteral(" read take the place of every entry now on the list."));
    // The extra results leave exec through done, so PasteRows can tell them apart from Accepted
    // and Rejected.
    connect(cmdReplaceRows, &QPushButton::clicked, this, [this] { done(ReplaceResult); });
    // A refused cell refuses its row; this takes the row with the cell blank,
    // for the user to key the value later.
    cmdAddBlanked = named<QPushButton>(this, QStringLiteral("cmdAddBlanked"));
    cmdAddBlanked->setText(QStringLiteral("Add ") + countOf(blanking, plan.list) +
                           QStringLiteral(", refused cells &blank"));
    connect(cmdAddBlanked, &QPushButton::clicked, this, [this] { done(BlankedResult); });
    cmdCancel = named<QPushButton>(this, QStringLiteral("cmdCancel"));
    cmdCancel->setText(QStringLiteral("Cancel"));
    buttons->addButton(cmdAddRows, QDialogButtonBox::AcceptRole);
    buttons->addButton(cmdAddBlanked, QDialogButtonBox::ActionRole);
    buttons->addButton(cmdReplaceRows, QDialogButtonBox::ActionRole);
    buttons->addButton(cmdCancel, QDialogButtonBox::RejectRole);
    // After adding: the box shows every button it is given.
    cmdReplaceRows->setVisible(replacing > 0);
    // Shown only when blanking refused cells would take more rows than the plain Add: 3 taken
    // against 5 blanked shows it, and equal counts hide it.
    cmdAddBlanked->setVisible(blanking > taken);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter takes the rows only when there are rows to take.
    cmdAddRows->setDefault(taken > 0);
    cmdCancel->setDefault(taken == 0);

    auto *page = new QVBoxLayout(this);
    page->addWidget(lblSummary);
    page->addWidget(grdPreview, 1);
    page->addWidget(refusedCaption);
    page->addWidget(txtRefusals);
    page->addWidget(warnedCaption);
    page->addWidget(txtWarnings);
    page->addWidget(buttons);
    setEntryOrder({grdPreview, txtRefusals, txtWarnings, cmdAddRows, cmdAddBlanked, cmdReplaceRows, cmdCancel});

    // As wide as the columns want, within the screen.
    int width = 2 * grdPreview->frameWidth() + 24;
    for (int c = 0; c < grdPreview->columnCount(); ++c)
        width += grdPreview->columnWidth(c);
    // The parent's screen, or the primary one for a dialog without a parent.
    const QRect screen = (parent ? parent->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    // The grid asks for room for 4 to 14 rows: 2 rows read still get room for 4, and 30 ask for 14
    // and scroll; the height is further held to half the screen.
    const int rowsShown = std::clamp(static_cast<int>(plan.rows.size()), 4, 14);
    const int height = grdPreview->horizontalHeader()->sizeHint().height() +
                       rowsShown * grdPreview->verticalHeader()->defaultSectionSize() + 2 * grdPreview->frameWidth();
    grdPreview->setMinimumHeight(std::min(height, screen.height() / 2));
    // Width is the sum of the columns plus frame and margin, clamped to at least 560 pixels and at
    // most nine tenths of the screen; the height is what the layout asks for.
    resize(std::clamp(width, 560, screen.width() * 9 / 10), sizeHint().height());
}

namespace {

// What a paste did, for the status bar: a preview closed or refused leaves
// no trace in the lists, so the bar is where the user reads it.
QString pastedStatus(const QString &title, RowList list, int added, int refused)
{
    if (added == 0)
        return title + QStringLiteral(": nothing added.");
    // Added 3 and refused 2 gives the title, ": 3 ", the plural name and " added, 2 rows
    // refused."; with nothing added the refusals go untold.
    QString text = title + QStringLiteral(": ") + QString::number(added) + QLatin1Char(' ') +
                   (added == 1 ? rowEntryName(list) : rowEntriesName(list)) + QStringLiteral(" added");
    if (refused > 0)
        text += QStringLiteral(", ") + rowsText(refused) + QStringLiteral(" refused");
    return text + QLatin1Char('.');
}

} // namespace

QList<QStringList> checkWarnings(const ImportPlan &plan, const Report &report, const QDate &today)
{
    // One list per plan row, all empty to begin with; only taken rows can gain findings.
    QList<QStringList> warnings(plan.rows.size());
    if (plan.takenCount() == 0)
        return warnings;
    // The report as it would be, checked once: a row's findings are those
    // Check gives its place in the list.
    Report after = report;
    // If the rows cannot be applied to the copy, no row is warned.
    if (!applyRowImport(plan, after))
        return warnings;
    // Check's findings on the whole report, plus, for officials, those on each official's entry.
    QList<Finding> findings = ReportFindings(after, today);
    if (plan.list == RowList::Officials)
        findings += OfficialEntryFindings(after);
    const FindingTarget::Area area = plan.list == RowList::Officials ? FindingTarget::Official : FindingTarget::Branch;
    // Maps each taken row's target entry back to its plan index: a row at index 2 taken as entry 7
    // collects every finding aimed at entry 7, while findings on entries already in the list find
    // no key.
    QHash<int, qsizetype> rowOfTarget;
    for (qsizetype i = 0; i < plan.rows.size(); ++i)
        if (plan.rows[i].taken())
            rowOfTarget.insert(plan.rows[i].target, i);
    for (const Finding &f : findings)
        if (f.target.area == area && rowOfTarget.contains(f.target.row))
            warnings[rowOfTarget.value(f.target.row)] << f.text.trimmed();
    return warnings;
}

int PasteRows(Context &ctx, QWidget *parent, RowList list, const QString &text, const QString &title,
              const QString &source)
{
    Report &report = ctx.state.report;
    // Planning against the current count puts the new rows after the existing entries.
    const int count = list == RowList::Officials ? report.officialCount() : report.branchCount();
    const ImportPlan plan = planRowImport(text, list, count);
    // Qt's own way for a window to reach the frame's status bar: the tip goes
    // up the parents to the main window, which shows it.
    const auto say = [&](const QString &command, int added, int refused) {
        // Without a parent there is no frame to reach, and nothing is told.
        if (!parent)
            return;
        QStatusTipEvent tip(pastedStatus(command, list, added, refused));
        QCoreApplication::sendEvent(parent, &tip);
    };
    // A plan problem is shown as a message before any preview opens, and the status bar says
    // nothing was added.
    if (!plan.problem.isEmpty()) {
        say(title, 0, 0);
        ctx.dialogs.message(plan.problem, OKOnly | Exclamation, QStringLiteral("Quorix"));
        return -1;
    }
    // What the rows would do in place of the list, which has room for more of
    // them than after it.
    const ImportPlan replacing = count > 0 ? planRowImport(text, list, 0) : ImportPlan{};
    // Planned with the last argument true, which the preview offers as the rows with their refused
    // cells blank; planned only when something was refused.
    const ImportPlan blanked = plan.refusedCount() > 0 ? planRowImport(text, list, count, true) : ImportPlan{};
    int answer = QDialog::Rejected;
    {
        // The preview lives only in this block, so it is destroyed before the chosen plan changes
        // the report; its warnings use the context clock's today.
        frmPastePreview preview(plan, title, source, parent, replacing.takenCount(),
                                checkWarnings(plan, report, ctx.clock.today()), blanked.takenCount());
        answer = preview.exec();
    }
    // Replace applies the plan made from count 0, so its rows take the list's places from the
    // first, and the answer 0 makes the first of them current.
    if (answer == frmPastePreview::ReplaceResult) {
        const QString step = replaceTitle(list);
        bool replaced = false;
        ctx.state.listHistory.record(
            list, step, [&] { replaced = replaceWithRowImport(replacing, report); }, true);
        say(step, replaced ? replacing.takenCount() : 0, replacing.refusedCount());
        return replaced ? 0 : -1;
    }
    // Adds the blanked plan's rows, and its firstTarget becomes the current row.
    if (answer == frmPastePreview::BlankedResult) {
        bool added = false;
        ctx.state.listHistory.record(
            list, title, [&] { added = applyRowImport(blanked, report); }, true);
        say(title, added ? blanked.takenCount() : 0, blanked.refusedCount());
        return added ? blanked.firstTarget : -1;
    }
    // Rejected, or accepted with no row taken: nothing is added.
    if (answer != QDialog::Accepted || plan.takenCount() == 0) {
        say(title, 0, 0);
        return -1;
    }
    // The rows were never typed into a field, so nothing has marked the report
    // changed for them yet.
    bool applied = false;
    ctx.state.listHistory.record(
        list, title, [&] { applied = applyRowImport(plan, report); }, true);
    // The status keeps the plan's refused count even if applying failed, while the added count
    // drops to 0.
    say(title, applied ? plan.takenCount() : 0, plan.refusedCount());
    return applied ? plan.firstTarget : -1;
}

int PasteClipboardRows(Context &ctx, QWidget *parent, RowList list)
{
    // The clipboard's plain text goes through the same planning and preview as a file's contents.
    return PasteRows(ctx, parent, list, QGuiApplication::clipboard()->text(), pasteTitle(list),
                     QStringLiteral("the clipboard"));
}

int ImportRows(Context &ctx, QWidget *parent, RowList list)
{
    const QString title = importTitle(list);
    QString path;
    try {
        // The filter pairs a description with its patterns, separated by |, for CSV, text and
        // tab-separated files, then for all files.
        path = ctx.dialogs.openFile(
            {title, QStringLiteral("Text Files (*.csv *.txt *.tsv)|*.csv;*.txt;*.tsv|All Files (*)|*"), QString()});
    } catch (const RuntimeError &e) {
        // A cancelled file dialog arrives as a RuntimeError and ends the import quietly; any other
        // error goes on to the caller.
        if (e.number() == RuntimeError::DialogCancelled)
            return -1;
        throw;
    }
    QString problem;
    // readImportFile reports trouble through problem; a nonempty problem is shown and nothing is
    // planned.
    const QString text = readImportFile(path, problem);
    if (!problem.isEmpty()) {
        ctx.dialogs.message(problem, OKOnly | Exclamation, QStringLiteral("Quorix"));
        return -1;
    }
    return PasteRows(ctx, parent, list, text, title, fileTitle(path));
}

} // namespace qvx
