/*
 * The charter search dialog lays out name and attribute filters, a column of buttons and a 100-row
 * result grid, then hands back the charter number of the chosen row. Find reads the fields, checks
 * the district and builds a where clause. When Check Old Names is ticked it uses MakeWhereClause2
 * instead. It then fills m_result through GetCharters and copies that into the grid. Clear empties
 * both the result and the text fields. OK, Enter on the grid, or a double-click takes column 0 of
 * the current row and accepts. showModal wraps construction, exec and that result.
 */
#include "regional_windows/frm_search.h"

#include "forms/display_grid_model.h"
#include "forms/form_support.h"
#include "platform/accessibility.h"
#include "platform/dialogs.h"
#include "platform/window_placement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace qvx {

frmSearch::frmSearch(Context ctx, ServerHooks hooks, QWidget *parent)
    : QDialog(parent), m_ctx(ctx), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("frmSearch"));
    setWindowTitle(QStringLiteral("Browse"));
    setModal(true);

    txtName = named<QLineEdit>(this, QStringLiteral("txtName"));
    cboOperator = named<QComboBox>(this, QStringLiteral("cboOperator"));
    // fields() reads currentText, so the leading spaces of "   =" are passed on as part of the
    // operator value.
    cboOperator->addItems({QStringLiteral("Like"), QStringLiteral("   =")});
    cboOperator->setCurrentIndex(0);
    // Only a choice from the list changes the operator; typed keys are dropped.
    cboOperator->installEventFilter(this);
    txtRegion = named<QLineEdit>(this, QStringLiteral("txtRegion"));
    txtSE = named<QLineEdit>(this, QStringLiteral("txtSE"));
    txtDistrict = named<QLineEdit>(this, QStringLiteral("txtDistrict"));
    txtState = named<QLineEdit>(this, QStringLiteral("txtState"));
    txtStatus = named<QLineEdit>(this, QStringLiteral("txtStatus"));
    ChkOldName = named<QCheckBox>(this, QStringLiteral("ChkOldName"));
    ChkOldName->setText(QStringLiteral("Check Old Names"));
    for (QLineEdit *w : {txtRegion, txtSE, txtDistrict, txtState, txtStatus})
        fitChars(w, 8);

    const auto button = [this](const char *name, const char *text, void (frmSearch::*slot)()) {
        auto *b = named<QPushButton>(this, QLatin1String(name));
        b->setText(QLatin1String(text));
        // With auto-default off, Enter in any field triggers only the default button, cmdFind, not
        // whichever button last had focus.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    cmdFind = button("cmdFind", "&Find", &frmSearch::cmdFind_Click);
    cmdClear = button("cmdClear", "&Clear", &frmSearch::cmdClear_Click);
    cmdOk = button("cmdOk", "&OK", &frmSearch::cmdOk_Click);
    // Cancel rejects the dialog, so showModal returns an empty string.
    cmdCancel = button("cmdCancel", "C&ancel", &frmSearch::reject);
    cmdFind->setDefault(true);

    Label3 = named<QLabel>(this, QStringLiteral("Label3"));
    DBGrid1 = named<QTableView>(this, QStringLiteral("DBGrid1"));
    m_grid = new DisplayGridModel(100, SearchResult::Columns,
                                  {QStringLiteral("CU Number"), QStringLiteral("Name"), QStringLiteral("Region"),
                                   QStringLiteral("SE"), QStringLiteral("District"), QStringLiteral("State"),
                                   QStringLiteral("Status")},
                                  this);
    setUpRowGrid(DBGrid1, m_grid);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Every one of the seven columns in sight without scrolling sideways.
    DBGrid1->setColumnWidth(0, 85);
    DBGrid1->setColumnWidth(1, 300);
    for (int c = 2; c < 7; ++c)
        DBGrid1->setColumnWidth(c, 70);
    // The column widths add up to 85 + 300 + 5 × 70 = 735, and one more 70 gives a minimum width
    // of 805.
    DBGrid1->setMinimumSize(85 + 300 + 5 * 70 + 70, 260);
    // The index of the double-click is ignored; cmdOk_Click reads the grid's current row instead.
    connect(DBGrid1, &QTableView::doubleClicked, this, &frmSearch::cmdOk_Click);
    // Enter on a row chooses it, as a double-click does.
    DBGrid1->installEventFilter(this);

    auto *fieldsLayout = new QFormLayout;
    Captions caption(this);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(cboOperator);
    nameRow->addWidget(txtName, 1);
    fieldsLayout->addRow(caption(QStringLiteral("Charter Name:"), txtName), nameRow);
    fieldsLayout->addRow(caption(QStringLiteral("Region:"), txtRegion), txtRegion);
    fieldsLayout->addRow(caption(QStringLiteral("SE:"), txtSE), txtSE);
    fieldsLayout->addRow(caption(QStringLiteral("District:"), txtDistrict), txtDistrict);
    fieldsLayout->addRow(caption(QStringLiteral("State:"), txtState), txtState);
    fieldsLayout->addRow(caption(QStringLiteral("Status:"), txtStatus), txtStatus);
    fieldsLayout->addRow(QString(), ChkOldName);

    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {cmdFind, cmdClear, cmdOk, cmdCancel})
        buttons->addWidget(b);
    buttons->addStretch();

    auto *top = new QHBoxLayout;
    top->addLayout(fieldsLayout, 1);
    top->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Label3);
    layout->addWidget(DBGrid1, 1);

    // The operator stands before the name on the screen but is read after it,
    // as the name's qualifier.
    describeField(cboOperator, QStringLiteral("Charter Name comparison"));
    txtName->setAccessibleDescription(QStringLiteral("* stands for any run of characters"));
    txtDistrict->setAccessibleDescription(QStringLiteral("A number"));
    describeGrid(DBGrid1, QStringLiteral("Credit unions found"));
    Label3->setBuddy(DBGrid1);
    // The name is entered before its operator even though the operator sits to its left. The grid
    // comes last, after all four buttons.
    setEntryOrder({txtName, cboOperator, txtRegion, txtSE, txtDistrict, txtState, txtStatus, ChkOldName, cmdFind,
                   cmdClear, cmdOk, cmdCancel, DBGrid1});
    // The dialog's position and size are kept under the key "search".
    keepWindowPlacement(this, QStringLiteral("search"));
}

QString frmSearch::showModal(Context ctx, const ServerHooks &hooks, QWidget *parent)
{
    frmSearch window(ctx, hooks, parent);
    // Any result other than Accepted, such as Cancel or closing the window, gives an empty string.
    // The window is destroyed when this returns.
    return window.exec() == QDialog::Accepted ? window.chosenCharter() : QString();
}

bool frmSearch::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on the grid is consumed here, so the view never sees it and the dialog's default
    // button, Find, is not triggered.
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cmdOk_Click();
            return true;
        }
    }
    // Returning true for any other key drops it, so typing cannot step the operator through its
    // items.
    if (watched == cboOperator && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Tab still moves on, and the list still opens with the keyboard.
        if (key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_F4 &&
            !(key == Qt::Key_Down && (static_cast<QKeyEvent *>(event)->modifiers() & Qt::AltModifier)))
            return true;
    }
    // Every event not handled above, on any watched object, goes to the base filter.
    return QDialog::eventFilter(watched, event);
}

SearchFields frmSearch::fields() const
{
    SearchFields f;
    f.name = txtName->text();
    f.op = cboOperator->currentText();
    f.region = txtRegion->text();
    f.se = txtSE->text();
    f.district = txtDistrict->text();
    f.state = txtState->text();
    f.status = txtStatus->text();
    f.oldNames = ChkOldName->isChecked();
    return f;
}

void frmSearch::cmdFind_Click()
{
    const SearchFields f = fields();
    // A rejected district shows the message and returns, leaving the earlier result, where clause
    // and grid unchanged.
    if (!districtAcceptable(f.district)) {
        m_ctx.dialogs.message(search_text::DistrictNotNumber, OKOnly, QStringLiteral("Quorix"));
        return;
    }
    m_where = f.oldNames ? MakeWhereClause2(f) : MakeWhereClause(f);
    // The label's current text goes in and GetCharters may replace it; the result is then
    // announced on Label3.
    QString label = Label3->text();
    GetCharters(m_ctx, m_hooks, f.oldNames, m_where, m_result, label);
    announceText(Label3, label);
    showResult();
}

void frmSearch::showResult()
{
    m_grid->clearCells();
    // All 100 rows are copied whatever the number found. Empty cells in m_result leave blank rows
    // after the clear above.
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < SearchResult::Columns; ++c)
            m_grid->setCell(r, c, m_result.cells[r][c]);
    m_grid->redraw();
    // Row 0 is made current only when rows were shown, so OK or Enter then picks the first charter
    // without a click.
    if (m_result.shownRows > 0)
        DBGrid1->setCurrentIndex(m_grid->index(0, 0));
}

void frmSearch::cmdClear_Click()
{
    // Only the result, the six text fields and the label are reset; the operator and Check Old
    // Names keep their settings.
    m_result.clear();
    showResult();
    for (QLineEdit *w : {txtName, txtRegion, txtSE, txtDistrict, txtState, txtStatus})
        w->clear();
    Label3->clear();
}

void frmSearch::cmdOk_Click()
{
    // An empty first cell means there is nothing to choose, so OK does nothing and the dialog
    // stays open.
    if (m_result.cells[0][0].isEmpty())
        return;
    // A negative value from currentGridRow is raised to 0, so the first row is taken.
    const int row = std::max(0, currentGridRow(DBGrid1));
    // Column 0 is the CU Number column, which is what showModal hands back.
    m_chosen = m_result.cells[row][0];
    accept();
}

} // namespace qvx
