#pragma once

#include "core/context.h"
#include "regional/charter_search.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace qvx {

class DisplayGridModel;

// The charter search ("Browse"): finds credit unions by name and attributes
// and hands the chosen charter number back.
class frmSearch : public QDialog
{
    Q_OBJECT
public:
    frmSearch(Context ctx, ServerHooks hooks, QWidget *parent = nullptr);

    // Shows the search modally; the chosen charter number, or "" when none.
    static QString showModal(Context ctx, const ServerHooks &hooks, QWidget *parent);

    void cmdFind_Click();
    void cmdClear_Click();
    void cmdOk_Click();

    QString chosenCharter() const { return m_chosen; }
    SearchFields fields() const;
    const SearchResult &searchResult() const { return m_result; }

    QLineEdit *txtName;
    QComboBox *cboOperator;
    QLineEdit *txtRegion;
    QLineEdit *txtSE;
    QLineEdit *txtDistrict;
    QLineEdit *txtState;
    QLineEdit *txtStatus;
    QCheckBox *ChkOldName;
    QPushButton *cmdFind;
    QPushButton *cmdClear;
    QPushButton *cmdOk;
    QPushButton *cmdCancel;
    QLabel *Label3;
    QTableView *DBGrid1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showResult();

    Context m_ctx;
    ServerHooks m_hooks;
    SearchResult m_result;
    QString m_where;
    QString m_chosen;
    DisplayGridModel *m_grid;
};

} // namespace qvx
