#pragma once

#include "central/report_versions.h"
#include "core/context.h"
#include "regional/retrieval.h"

#include <QDialog>

class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStringListModel;

namespace qvx {

// The retrieval dialog ("Open"): a charter number and a report year, or a
// charter looked up with Browse.
class frmSearchByNumber : public QDialog
{
    Q_OBJECT
public:
    frmSearchByNumber(Context ctx, ServerHooks hooks, QWidget *parent = nullptr);
    ~frmSearchByNumber() override;

    void CmdBrowse_Click();
    void cmdOk_Click();

    QString charter() const { return m_charter; }
    QString year() const { return m_year; }

    // The years for which the central database holds a report of the charter
    // in txtCuNumber, newest first, as the year field offers them; looked up
    // once the charter is complete (five digits typed, the field left, or a
    // charter chosen with Browse).
    QStringList offeredYears() const;
    // Opens the year field's list of those years.
    void showYears();

    QLineEdit *txtCuNumber;
    QLineEdit *txtYear;
    QSpinBox *UpDown1;
    QPushButton *CmdBrowse;
    QPushButton *cmdOk;
    QPushButton *cmdCancel;
    QLabel *lblYears; // "Reports on file: 2025, 2024" under the year
    // Under it, the versions of the year in txtYear: "3 versions on file;
    // latest stored 03/01/2026 14:05 UTC by Courio".
    QLabel *lblVersions;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Context m_ctx;
    ServerHooks m_hooks;
    QString m_charter;
    QString m_year;
    QStringListModel *m_years;
    QCompleter *m_yearCompleter;
    QString m_yearsCharter; // the charter whose years are offered
    QList<ReportVersion> m_versions; // that charter's, newest first
    bool m_yearsFound = false;

    void lookUpYears();
    void showVersions();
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
