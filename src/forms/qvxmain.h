#pragma once

#include "core/context.h"
#include "report/report.h"

#include <QWidget>
#include <array>
#include <memory>
#include <utility>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace qvx {

class DisplayGridModel;
class RowListEditor;

// The report window: the header fields and the officials of the one report.
// It keeps no report data of its own; the officials buttons edit the report's
// list directly and the header moves only through Fill and Gather.
class Qvxmain : public QWidget
{
    Q_OBJECT
public:
    explicit Qvxmain(Context ctx, QWidget *parent = nullptr);
    ~Qvxmain() override;

    static constexpr int GridRows = 50;
    static constexpr int GridCells = 6; // five shown, the sixth is the row number

    // The header fields move between this window and the report only here.
    // Fill raises RuntimeError 13 for a stored credit committee text that is no
    // truth value, leaving the fields after it empty.
    void FillMainFormFromReport();
    void GatherMainFormIntoReport();
    // The same into another report, leaving the program's report alone.
    void GatherMainFormInto(Report &report) const;
    void RefreshOfficialsGrid();

    // The index of the first entry of list equal to text (case counts), or 0,
    // the blank entry.
    static int LookUpListIndex(const QString &text, const QComboBox *list);
    void LoadOfficialIntoFields(int row);
    void StoreFieldsAsOfficial(int row);
    // Closes the gaps in the officials list; rows with a blank last name go.
    void CompactOfficials();

    void cmdAdd_Click();
    void cmdUpdate_Click();
    void cmdDelete_Click();
    void cmdClear_Click();
    void Check1_Click();

    // Officials from the clipboard (Ctrl+V on the grid) or from a CSV or
    // tab-separated file, added after the preview; the first one added
    // becomes the current row.
    void pasteOfficials();
    void importOfficials();

    // Where a finding leads: the header field of a report slot, or an official's
    // row loaded into the fields with the focus in the field of its column.
    QWidget *fieldForSlot(int slot) const;
    QWidget *fieldForOfficialColumn(int column) const;
    void focusHeaderField(int slot);
    void focusOfficialField(int row, int column);

    // The grid's current row, -1 when there is none.
    int gridRow() const;
    DisplayGridModel *gridModel() const { return m_grid; }

    // Controls, in entry order.
    QLineEdit *txtCuNumber;
    QLineEdit *txtCheckDigit;
    QLineEdit *txtReportDate;
    QLineEdit *txtCuName;
    QLineEdit *txtAMDate;
    // Index 0 mailing address, 1 office location, 2 the official's address.
    std::array<QLineEdit *, 3> txtAddress;
    std::array<QLineEdit *, 3> txtCity;
    std::array<QComboBox *, 3> txtState;
    std::array<QLineEdit *, 3> txtZipCode;
    QLineEdit *txtDaysOpen;
    QLineEdit *txtAM;
    QLineEdit *txtCUPhone;
    QLineEdit *txtCuFax;
    QRadioButton *Option3; // None
    QRadioButton *Option4; // Elected
    QRadioButton *Option5; // Appointed
    QLineEdit *txtCUEmail;
    QLineEdit *txtLastName;
    QLineEdit *txtFirstName;
    QLineEdit *txtMidInit;
    QComboBox *cboTitle;
    QRadioButton *optPartTime;
    QRadioButton *optFullTime;
    QLineEdit *txtHPhone;
    QLineEdit *txtWPhone;
    QLineEdit *txtEmail;
    QPushButton *cmdAdd;
    QPushButton *cmdUpdate;
    QPushButton *cmdDelete;
    QPushButton *cmdClear;
    QCheckBox *Check1;
    QTableView *DBGrid1;
    // The grid's own commands, also on its context menu.
    QAction *actPasteRows;
    QAction *actImportRows;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void buildLayout();
    void describeFields();
    void setTabOrder();
    void installFieldRules();
    void markChanged();
    // The focused field's leaving check, run before Add and Update act: a
    // shortcut presses them without the focus leaving the field. False when
    // the field holds a value it may not be left with.
    bool leaveFocusedField();
    void loadValues(const Report::OfficialRow &values);
    void showPasted(int firstRow);
    // The official's fields that keep their column's text as typed, and the
    // phones, which are kept as digits and shown formatted.
    std::array<std::pair<int, QLineEdit *>, 7> officialTextFields() const;
    std::array<std::pair<int, QLineEdit *>, 2> officialPhoneFields() const;

    Context m_ctx;
    DisplayGridModel *m_grid;
    std::unique_ptr<RowListEditor> m_rows;
    QButtonGroup *m_committee;
    QButtonGroup *m_status;
};

} // namespace qvx
