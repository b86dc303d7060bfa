#pragma once

#include "central/server_access.h"
#include "core/context.h"
#include "report/report_diff.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace qvx {

class Dialogs;
class PrintDialogSeam;

namespace compare_text {
inline const QString Caption = QStringLiteral("Compare with Previous Year");
inline const QString NoDifferences = QStringLiteral("No differences.");
inline const QString NeedsCharterAndDate =
    QStringLiteral("Compare with Previous Year needs the report's charter number and a valid report date.");
inline const QString PickTitle = QStringLiteral("Open Last Year's Report");
} // namespace compare_text

// What changed between two reports of one credit union, side by side: a
// column for the older report, one for the newer, the header's fields, the
// officials and the branches grouped under headings.
class frmCompare : public QDialog
{
    Q_OBJECT
public:
    // olderTitle and newerTitle head the two value columns ("2024 (central
    // database)"); heading says which reports these are.
    frmCompare(const ReportDiff &diff, const QString &heading, const QString &olderTitle, const QString &newerTitle,
               QWidget *parent = nullptr);

    // Shows another comparison in place of the one shown.
    void setComparison(const ReportDiff &diff, const QString &heading, const QString &olderTitle,
                       const QString &newerTitle);
    // Offers other reports to compare with in cboCompareWith, the first of
    // choices being the one shown. choose(i) shows the comparison with choice
    // i and says false when it could not (its message said), and the choice
    // shown before stays.
    void offerChoices(const QStringList &choices, std::function<bool(int)> choose);

    // The comparison shown, as the comparison's CSV (as qvx5 diff --csv
    // writes it), into a file the user names; and on paper, through the
    // print dialog.
    void cmdExport_Click();
    void cmdPrint_Click();

    // Asks for the export's file and says what went wrong; the command sets it.
    Dialogs *dialogs = nullptr;
    // The print dialog used by Print…; Qt's own when none is set.
    PrintDialogSeam *printDialog = nullptr;
    // The export's proposed file name, without ".csv"; "comparison" when empty.
    QString fileStem;
    // The printout's date line (MM/DD/YYYY); none when empty.
    QString printedOn;

    QLabel *lblCompareWith;
    QComboBox *cboCompareWith; // hidden unless there are choices
    QLabel *lblCompared;
    QTreeWidget *tvwChanges;
    QLabel *lblNoDifferences;
    QPushButton *cmdExport;
    QPushButton *cmdPrint;
    QPushButton *cmdClose;

private:
    ReportDiff m_diff;
    QString m_heading;
    QString m_olderTitle;
    QString m_newerTitle;
};

struct CompareHooks
{
    ServerHooks server;
    // The report window's fields over a copy of the report, so what is on the
    // screen is compared, saved or not.
    std::function<void(Report &)> gatherMainForm;
};

// Compare with Previous Year: the open report against the same credit union's
// report of the year before its report date's year. In Regional Office mode
// that report comes from the central database, loaded and checked as the
// retrieval loads it; in Credit Union mode the user picks last year's report
// file. Nothing of the open report, its file or its window changes.
// In Regional Office mode the window also offers, in place of last year's
// report on file, this year's earlier versions (all but the latest) and last
// year's versions, within the user's reading.
void CompareWithPreviousYearCommand(Context &ctx, QWidget *parent, const CompareHooks &hooks);

} // namespace qvx
