#pragma once

#include "core/context.h"
#include "regional/retrieval.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qvx {

// The retrieval dialog ("Open"): a charter number and a report year, or a
// charter looked up with Browse.
class frmSearchByNumber : public QDialog
{
    Q_OBJECT
public:
    frmSearchByNumber(Context ctx, ServerHooks hooks, QWidget *parent = nullptr);

    void CmdBrowse_Click();
    void cmdOk_Click();

    QString charter() const { return m_charter; }
    QString year() const { return m_year; }

    QLineEdit *txtCuNumber;
    QLineEdit *txtYear;
    QSpinBox *UpDown1;
    QPushButton *CmdBrowse;
    QPushButton *cmdOk;
    QPushButton *cmdCancel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Context m_ctx;
    ServerHooks m_hooks;
    QString m_charter;
    QString m_year;
};

// File > Open > Charter Number: the dialog, then the retrieval of what it
// was given.
void OpenCharterCommand(Context &ctx, QWidget *parent, const RetrievalHooks &hooks);

// What File > Open > Charter Number does once it has a charter number and a
// year, for a charter chosen elsewhere (the filing status window): the
// dialog's refusal of a federal charter to a state-level user, else the
// retrieval. False when refused.
bool OpenCharterReport(Context &ctx, const RetrievalHooks &hooks, const QString &charter, const QString &year);

} // namespace qvx
