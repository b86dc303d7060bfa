/*
 * A modal dialog that edits the report's list of branch offices in place: a fixed-size grid shows
 * six columns of each branch, and the entry fields above it hold one row. RowListEditor does the
 * list work (add, update, delete, refresh, compaction) through callbacks built here, which read
 * and write the report's branch rows and move values between the fields and a row. Paste, import,
 * undo and redo go through shared application state. Undo and redo act only when the next step in
 * the shared list history belongs to the branch list. The constructor fills the grid and picks a
 * row before it installs the change rules, so loading values does not mark the report changed.
 */
#include "forms/frm_branch.h"

#include "core/app_state.h"
#include "core/shell.h"
#include "forms/display_grid_model.h"
#include "forms/field_filters.h"
#include "forms/form_support.h"
#include "forms/qvxmain.h"
#include "forms/row_compaction.h"
#include "forms/row_list_editor.h"
#include "forms/row_paste.h"
#include "platform/accessibility.h"
#include "platform/dialogs.h"
#include "rules/field_rules.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace qvx {

namespace {

// A stored foreign flag is the number 0 or 1 as text; anything that is not a
// number counts as 0, so a damaged file cannot make the window fail.
bool isForeign(const QString &cell)
{
    bool ok = false;
    const double value = cell.trimmed().toDouble(&ok);
    // Only the value 1 counts: " 1" and "1.0" pass because the text is trimmed and read as a
    // double, while "2" or "yes" count as domestic.
    return ok && value == 1.0;
}

} // namespace

// The build steps run in this order because each later step uses widgets that buildControls
// creates; the size is set before centering so CenterForm works from the final size.
frmBranch::frmBranch(Context ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmBranch"));
    setWindowTitle(QStringLiteral("Branch Information"));
    setModal(true);
    buildControls();
    liftLengthLimits(this);
    buildLayout();
    buildCommands();
    setEntryOrder();
    resize(780, 560);
    CenterForm(m_ctx, this);

    // Fills the grid from the report before a row is selected, so the selection sees the real
    // rows.
    RefreshBranchGrid();
    // The window opens on the first empty row, so the empty fields and the
    // current row agree: an Update straight away cannot blank the first branch.
    selectFirstEmptyRow();
    // Rules go on last: opening the window is no edit of the report.
    installFieldRules();
}

frmBranch::~frmBranch() = default;

void frmBranch::showModal(Context ctx, QWidget *parent)
{
    // The window lives on the stack: exec blocks until it closes, and it is destroyed on return.
    frmBranch window(ctx, parent);
    window.exec();
}

void frmBranch::showModalAt(Context ctx, QWidget *parent, int row, int column)
{
    frmBranch window(ctx, parent);
    // A row outside 0..GridRows-1, such as -1, keeps the first empty row the constructor chose.
    if (row >= 0 && row < GridRows) {
        window.selectGridRow(row);
        window.DBGrid1->scrollTo(window.m_grid->index(row, 0), QAbstractItemView::PositionAtCenter);
    }
    // An unknown column gives nullptr, so no field is asked to take the focus.
    if (QWidget *field = window.fieldForColumn(column))
        window.setFocusProxyOnShow(field);
    window.exec();
}

// Maps a branch column number to the control that edits it; the foreign flag maps to the checkbox,
// and any other column gives nullptr.
QWidget *frmBranch::fieldForColumn(int column) const
{
    switch (column) {
    case bcol::name: return txtBName;
    case bcol::street: return txtBStreet;
    case bcol::city: return txtBCity;
    case bcol::state: return txtBState;
    case bcol::zipcode: return txtBZipcode;
    case bcol::country: return txtCountry;
    case bcol::phone: return txtBPhone;
    case bcol::isforeign: return Check1;
    default: return nullptr;
    }
}

void frmBranch::setFocusProxyOnShow(QWidget *field)
{
    m_firstFocus = field;
}

// Runs on every showing; m_firstFocus stays set, so each showing puts the cursor back in that
// field.
void frmBranch::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_firstFocus)
        m_firstFocus->setFocus(Qt::OtherFocusReason);
}

void frmBranch::buildControls()
{
    makeNamedEdits(this, {{&txtBName, "txtBName"}, {&txtBStreet, "txtBStreet"}, {&txtBCity, "txtBCity"}});
    txtBState = named<QComboBox>(this, QStringLiteral("txtBState"));
    // loadValues later looks up a stored state in this same list to pick the combo's index.
    txtBState->addItems(StateListEntries());
    txtBState->setMaxVisibleItems(15);
    // Sized for two characters and fixed, so the city field takes the spare width on its line.
    txtBState->setMinimumContentsLength(2);
    txtBState->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    txtBState->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    makeNamedEdits(this, {{&txtBZipcode, "txtBZipcode"}, {&txtBPhone, "txtBPhone"}});
    Check1 = named<QCheckBox>(this, QStringLiteral("Check1"));
    Check1->setText(QStringLiteral("Check if in Foreign Country"));
    txtCountry = named<QLineEdit>(this, QStringLiteral("txtCountry"));

    fitChars(txtBZipcode, 10);
    fitChars(txtBPhone, 16);

    // The four list buttons come from RowListEditor; this window adds only Exit.
    const RowListEditor::Buttons buttons = RowListEditor::makeButtons(this);
    cmdAdd = buttons.add;
    cmdUpdate = buttons.update;
    cmdDelete = buttons.remove;
    cmdClear = buttons.clear;
    cmdExit = named<QPushButton>(this, QStringLiteral("cmdExit"));
    cmdExit->setText(QStringLiteral("E&xit"));
    // Enter in a field must not press Exit either.
    cmdExit->setAutoDefault(false);
    cmdExit->setDefault(false);
    cmdExit->setMinimumWidth(90);

    m_grid = new DisplayGridModel(GridRows, GridCells,
                                  {QStringLiteral("Branch Name/ID"), QStringLiteral("Street Address"),
                                   QStringLiteral("City"), QStringLiteral("State"), QStringLiteral("Zip code"),
                                   QStringLiteral("Country")},
                                  this);
    DBGrid1 = named<QTableView>(this, QStringLiteral("DBGrid1"));
    setUpRowGrid(DBGrid1, m_grid);
    // Columns 3 and 4 (State and Zip code) are fixed to the width of the "Zip code" caption.
    for (int narrow : {3, 4})
        fixGridColumn(DBGrid1, narrow, QStringLiteral("Zip code"));
    fitGridToCaptions(DBGrid1);
    // Each change of the grid's current row loads that branch into the fields.
    loadOnCurrentRow(DBGrid1, this, [this](int row) { LoadBranchIntoFields(row); });
    // RowListEditor reaches the report only through these callbacks, so it needs no knowledge of
    // branch columns.
    RowListEditor::List branches;
    branches.limit = GridRows;
    branches.limitMessage = QStringLiteral("Number of Branches are Limited to 200.");
    branches.count = [this] { return m_ctx.state.report.branchCount(); };
    branches.setCount = [this](int count) { m_ctx.state.report.setBranchCount(count); };
    branches.blank = [this](int row) { m_ctx.state.report.setBranchRow(row, Report::BranchRow{}); };
    branches.compact = [this] { CompactBranches(); };
    // The cells from name through country, in grid order, matching the six captions.
    branches.shownCells = [this](int row) {
        QStringList cells;
        for (int c = bcol::name; c <= bcol::country; ++c)
            cells << m_ctx.state.report.branch(row, c);
        return cells;
    };
    // Each list change is recorded in the shared history under RowList::Branches, which
    // showStepState and the undo and redo handlers check.
    branches.record = [this](const QString &text, const std::function<void()> &change) {
        m_ctx.state.listHistory.record(RowList::Branches, text, change);
    };
    branches.entryName = QStringLiteral("Branch");
    branches.entriesName = QStringLiteral("Branches");
    RowListEditor::Fields fields;
    fields.store = [this](int row) { StoreFieldsAsBranch(row); };
    fields.load = [this](int row) { LoadBranchIntoFields(row); };
    // Clear loads a default-constructed row, so the fields show what a blank branch holds.
    fields.clear = [this] { loadValues(Report::BranchRow{}); };
    // Created last, after the grid, its model and every callback it captures exist.
    m_rows = std::make_unique<RowListEditor>(m_ctx.dialogs, DBGrid1, m_grid, branches, fields);

    RowListEditor::connectButtons(this);
    connect(cmdExit, &QPushButton::clicked, this, &frmBranch::cmdExit_Click);
}

void frmBranch::buildLayout()
{
    Captions caption(this);

    auto *entry = named<QGroupBox>(this, QStringLiteral("Frame1"));
    entry->setTitle(QStringLiteral("&Branch Office"));
    auto *grid = new QGridLayout(entry);
    addCaptionedLines(
        grid, caption,
        {{QStringLiteral("Branch Name:"), txtBName},
         {QStringLiteral("Street Address:"), txtBStreet},
         {QStringLiteral("City/State/Zipcode:"), txtBCity, fieldLine({{txtBCity, 1}, {txtBState}, {txtBZipcode}})},
         {QStringLiteral("Phone:"), txtBPhone,
          fieldLine({{txtBPhone}, LinePart::space(16), {Check1}, LinePart::rest()})},
         {QStringLiteral("Country:"), txtCountry}});
    grid->setColumnStretch(1, 1);
    // The city's caption names the city; state and zip share its line.
    describeField(txtBState, QStringLiteral("State"));
    describeField(txtBZipcode, QStringLiteral("Zipcode"));
    txtBPhone->setAccessibleDescription(QStringLiteral("10 digits; a foreign branch's number as it is written there"));
    describeGrid(DBGrid1, QStringLiteral("Branches"));

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {cmdAdd, cmdUpdate, cmdDelete, cmdClear})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(cmdExit);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(10, 10, 10, 10);
    page->addWidget(entry);
    page->addLayout(buttons);
    page->addWidget(DBGrid1, 1);
    // Tall enough for eight rows plus the header and 4 px; with 30 px rows and a 30 px header that
    // is 30*8+30+4 = 274 px.
    DBGrid1->setMinimumHeight(DBGrid1->verticalHeader()->defaultSectionSize() * 8 +
                              DBGrid1->horizontalHeader()->sizeHint().height() + 4);
}

void frmBranch::buildCommands()
{
    const auto action = [this](const char *name, const QString &text) {
        auto *a = named<QAction>(this, QLatin1String(name));
        a->setText(text);
        return a;
    };
    actPasteRows = action("actPasteRows", pasteTitle(RowList::Branches));
    actPasteRows->setShortcut(QKeySequence::Paste);
    // WidgetShortcut limits the paste key to the grid having the focus, so Ctrl+V in a text field
    // still pastes text.
    actPasteRows->setShortcutContext(Qt::WidgetShortcut);
    actImportRows = action("actImportRows", importTitle(RowList::Branches) + QStringLiteral("\u2026"));
    actUndo = action("actUndo", QStringLiteral("&Undo"));
    actUndo->setShortcut(QKeySequence::Undo);
    actRedo = action("actRedo", QStringLiteral("&Redo"));
    actRedo->setShortcuts(redoKeys());
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    DBGrid1->addActions({actPasteRows, actImportRows, separator, actUndo, actRedo});
    DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The keys of undo and redo work anywhere in the window; a text field
    // keeps them for its own typing while it has the focus.
    addActions({actUndo, actRedo});
    connect(actPasteRows, &QAction::triggered, this, &frmBranch::pasteBranches);
    connect(actImportRows, &QAction::triggered, this, &frmBranch::importBranches);
    connect(actUndo, &QAction::triggered, this, &frmBranch::undoBranchStep);
    connect(actRedo, &QAction::triggered, this, &frmBranch::redoBranchStep);

    ListHistory &history = m_ctx.state.listHistory;
    // A restore of another list is ignored; a restore of the branch list reloads the grid through
    // RowListEditor.
    connect(&history, &ListHistory::restored, this, [this](RowList list) {
        if (list == RowList::Branches)
            m_rows->reloadAfterRestore();
    });
    connect(&history, &ListHistory::stepsChanged, this, &frmBranch::showStepState);
    // Called once here so the actions start in the right state before the history signals any
    // change.
    showStepState();
}

// The next step in the shared history may belong to another list; then both actions are disabled
// and keep their bare captions.
void frmBranch::showStepState()
{
    const ListHistory &history = m_ctx.state.listHistory;
    const bool undo = history.nextUndo() == RowList::Branches;
    const bool redo = history.nextRedo() == RowList::Branches;
    actUndo->setEnabled(undo);
    actUndo->setText(undo ? QStringLiteral("&Undo ") + history.undoText() : QStringLiteral("&Undo"));
    actRedo->setEnabled(redo);
    actRedo->setText(redo ? QStringLiteral("&Redo ") + history.redoText() : QStringLiteral("&Redo"));
}

void frmBranch::undoBranchStep()
{
    // Checked again here so a step of another list is never undone from this window.
    if (m_ctx.state.listHistory.nextUndo() == RowList::Branches)
        m_ctx.state.listHistory.undo();
}

void frmBranch::redoBranchStep()
{
    if (m_ctx.state.listHistory.nextRedo() == RowList::Branches)
        m_ctx.state.listHistory.redo();
}

void frmBranch::showPasted(int firstRow)
{
    // A negative first row means no rows were added; then the grid and the fields are left as they
    // were.
    if (firstRow < 0)
        return;
    RefreshBranchGrid();
    // As after Add: the fields are ready for the next branch.
    selectFirstEmptyRow();
}

void frmBranch::pasteBranches()
{
    showPasted(PasteClipboardRows(m_ctx, this, RowList::Branches));
}

void frmBranch::importBranches()
{
    showPasted(ImportRows(m_ctx, this, RowList::Branches));
}

void frmBranch::setEntryOrder()
{
    const QList<QWidget *> order = {txtBName,   txtBStreet, txtBCity,  txtBState, txtBZipcode, txtBPhone, Check1,
                                    txtCountry, cmdAdd,     cmdUpdate, cmdDelete, cmdClear,    cmdExit,   DBGrid1};
    qvx::setEntryOrder(order);
}

// Sets the shared flag that records an unsaved edit of the report.
void frmBranch::markChanged()
{
    m_ctx.state.reportChanged = true;
}

void frmBranch::installFieldRules()
{
    const auto flag = [this] { markChanged(); };
    // Every change of these texts counts, also one made by loading a row.
    for (QLineEdit *f : {txtBName, txtBStreet, txtBCity, txtBZipcode, txtBPhone, txtCountry})
        connect(f, &QLineEdit::textChanged, this, flag);
    // The city counts every key besides, even one that changes nothing.
    installKeyFilter(txtBCity, KeyRule::Any, FlagRule::OnEveryKey, flag);
    // Both signals are connected: a user's click flags through both, and setChecked during a load
    // flags through stateChanged.
    connect(Check1, &QCheckBox::clicked, this, flag);
    connect(Check1, &QCheckBox::stateChanged, this, flag);
    // Choosing a state and the buttons leave the flag alone.
    installXmlCharacterGuard(this);
}

// The state combo, the phone and the foreign flag are missing because each is stored or shown in
// its own way.
std::array<std::pair<int, QLineEdit *>, 5> frmBranch::textFields() const
{
    return {{{bcol::name, txtBName},
             {bcol::street, txtBStreet},
             {bcol::city, txtBCity},
             {bcol::zipcode, txtBZipcode},
             {bcol::country, txtCountry}}};
}

void frmBranch::StoreFieldsAsBranch(int row)
{
    Report &r = m_ctx.state.report;
    for (const auto &[column, field] : textFields())
        r.setBranch(row, column, field->text());
    r.setBranch(row, bcol::state, txtBState->currentText());
    // The phone is stored through StripBranchPhone, and the flag as "1" or "0", the form isForeign
    // reads back.
    r.setBranch(row, bcol::phone, StripBranchPhone(txtBPhone->text()));
    r.setBranch(row, bcol::isforeign, Check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmBranch::loadValues(const Report::BranchRow &v)
{
    for (const auto &[column, field] : textFields())
        field->setText(v[column]);
    // The combo's index comes from looking up the stored state text in its own list.
    txtBState->setCurrentIndex(Qvxmain::LookUpListIndex(v[bcol::state], txtBState));
    // A foreign number keeps its own grouping; only a domestic one is formatted.
    txtBPhone->setText(isForeign(v[bcol::isforeign]) ? v[bcol::phone] : FormatPhone(v[bcol::phone]));
    Check1->setChecked(isForeign(v[bcol::isforeign]));
}

void frmBranch::LoadBranchIntoFields(int row)
{
    loadValues(m_ctx.state.report.branchRow(row));
}

void frmBranch::RefreshBranchGrid()
{
    m_rows->refresh();
}

void frmBranch::CompactBranches()
{
    compactRows<Report::BranchRows>(m_ctx.state.report, &Report::branchRow, &Report::setBranchRow,
                                    &Report::setBranchCount, bcol::name, bcol::isforeign);
}

int frmBranch::gridRow() const
{
    return m_rows->currentRow();
}

void frmBranch::selectGridRow(int row)
{
    m_rows->select(row);
}

// When the list is full there is no empty row, so the grid is scrolled to its last row instead.
void frmBranch::selectFirstEmptyRow()
{
    if (!m_rows->selectFirstEmptyRow())
        DBGrid1->scrollToBottom();
}

void frmBranch::cmdAdd_Click()
{
    // A negative result means Add was refused; then the selection and the focus stay where they
    // were.
    if (m_rows->add() < 0)
        return;
    selectFirstEmptyRow();
    txtBName->setFocus(Qt::OtherFocusReason);
}

void frmBranch::cmdUpdate_Click()
{
    // When update reports false, the fields are added as a new branch instead.
    if (!m_rows->update())
        cmdAdd_Click();
}

void frmBranch::cmdDelete_Click()
{
    m_rows->remove();
}

// Clear blanks no row; it moves to the first empty row, which empties the fields.
void frmBranch::cmdClear_Click()
{
    selectFirstEmptyRow();
    txtBName->setFocus(Qt::OtherFocusReason);
}

void frmBranch::cmdExit_Click()
{
    // Nothing is saved here, because each button has already written to the report.
    accept();
}

} // namespace qvx
