#pragma once

#include "core/context.h"
#include "report/report.h"

#include <QDialog>
#include <array>
#include <memory>
#include <utility>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace qvx {

class DisplayGridModel;
class RowListEditor;

// Branch Information: the report's branch offices, edited in place. The grid is
// a view of the report's list; every button works on the list at once and
// there is nothing to confirm or cancel on leaving.
class frmBranch : public QDialog
{
    Q_OBJECT
public:
    explicit frmBranch(Context ctx, QWidget *parent = nullptr);
    ~frmBranch() override;

    // Creates the window, shows it modally and destroys it once it is closed.
    static void showModal(Context ctx, QWidget *parent);
    // The same with the branch on row current and the focus in the field of
    // its column (the branch list's column numbers).
    static void showModalAt(Context ctx, QWidget *parent, int row, int column);
    QWidget *fieldForColumn(int column) const;

    static constexpr int GridRows = Report::MaxBranches;
    static constexpr int GridCells = 7; // six shown, the seventh is the row number

    void StoreFieldsAsBranch(int row);
    void LoadBranchIntoFields(int row);
    void RefreshBranchGrid();
    // Closes the gaps in the branch list; rows with a blank name go.
    void CompactBranches();

    void cmdAdd_Click();
    void cmdUpdate_Click();
    void cmdDelete_Click();
    void cmdClear_Click();
    void cmdExit_Click();

    // Branches from the clipboard (Ctrl+V on the grid) or from a CSV or
    // tab-separated file, added after the preview.
    void pasteBranches();
    void importBranches();
    // Ctrl+Z and Ctrl+Y here undo and redo the steps of the branch list; a
    // step of the officials, which this window does not show, is left to the
    // main window's Edit menu.
    void undoBranchStep();
    void redoBranchStep();

    // The grid's current row, -1 when there is none.
    int gridRow() const;
    DisplayGridModel *gridModel() const { return m_grid; }

    // Controls, in entry order.
    QLineEdit *txtBName;
    QLineEdit *txtBStreet;
    QLineEdit *txtBCity;
    QComboBox *txtBState;
    QLineEdit *txtBZipcode;
    QLineEdit *txtBPhone;
    QCheckBox *Check1;
    QLineEdit *txtCountry;
    QPushButton *cmdAdd;
    QPushButton *cmdUpdate;
    QPushButton *cmdDelete;
    QPushButton *cmdClear;
    QPushButton *cmdExit;
    QTableView *DBGrid1;
    // The grid's commands, on its context menu; undo and redo also on their keys.
    QAction *actPasteRows;
    QAction *actImportRows;
    QAction *actUndo;
    QAction *actRedo;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setFocusProxyOnShow(QWidget *field);
    void buildControls();
    void buildLayout();
    void setEntryOrder();
    void markChanged();
    void installFieldRules();
    // The fields that keep their column's text as typed, with their columns.
    std::array<std::pair<int, QLineEdit *>, 5> textFields() const;
    void loadValues(const Report::BranchRow &values);
    // Makes row current and loads it, also when it already was current.
    void selectGridRow(int row);
    // Moves to the first empty row, which empties the fields; a full list has
    // none, so the fields are emptied without a current row and the grid shows
    // its end.
    void selectFirstEmptyRow();
    void buildCommands();
    void showStepState();
    void showPasted(int firstRow);

    Context m_ctx;
    DisplayGridModel *m_grid;
    std::unique_ptr<RowListEditor> m_rows;
    QWidget *m_firstFocus = nullptr;
};

} // namespace qvx
