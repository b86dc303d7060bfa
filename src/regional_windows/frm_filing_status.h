#pragma once

#include "core/context.h"
#include "regional/filing_status.h"
#include "regional/retrieval.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QWidget>

class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace qvx {

class PrintDialogSeam;

// The rows of a loaded year as the table shows them; Qt::UserRole gives the
// value a column sorts by.
class FilingStatusModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        Charter,
        Name,
        State,
        Region,
        SE,
        District,
        Status,
        ReportDate,
        FiledAt,
        FiledBy,
        Channel,
        Refused,
        LastRefusedAt,
        LastRefusal,
        // Shown after Channel; last here so the columns before keep their numbers.
        OnTime,
        // Shown after FiledAt: who filed early last year and has not yet.
        LastYearFiledAt,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;
    void setRows(QList<FilingStatusRow> rows, bool logAvailable);
    const QList<FilingStatusRow> &rows() const { return m_rows; }
    bool logAvailable() const { return m_logAvailable; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<FilingStatusRow> m_rows;
    bool m_logAvailable = false;
};

// The table's filter over the model.
class FilingStatusProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setFilter(const FilingStatusFilter &filter);
    const FilingStatusFilter &filter() const { return m_filter; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    FilingStatusFilter m_filter;
};

// The examiner's filing season at a glance (File > Filing Status…): for a
// report year, every credit union within the user's scope that is expected to
// file or has filed, with counts, filters, a sortable table, two charts, CSV
// export and printing. A double-click opens that charter's report for the
// year as File > Open > Charter Number does. Read-only; one at a time, made
// when shown and destroyed when closed.
class frmFilingStatus : public QWidget
{
    Q_OBJECT
public:
    frmFilingStatus(Context ctx, RetrievalHooks hooks, QWidget *parent = nullptr);
    ~frmFilingStatus() override;

    // Loads the year into the table, counts and charts. A server that cannot
    // be had or answers with an error is said in a box; the table keeps what
    // it showed.
    void loadYear(int year);
    int year() const { return m_result.year; }
    const FilingStatusResult &result() const { return m_result; }

    // The rows the table lists, in its order.
    QList<FilingStatusRow> shownRows() const;
    // The shown rows as the export writes them (header and CRLF line ends).
    QString shownCsv() const;

    void cmdExport_Click();
    void cmdPrint_Click();
    void cmdPdf_Click();
    // Opens the report of the row of the table (a proxy row) for the year.
    void openRow(int row);

    // The print dialog used by Print…; Qt's own when none is set.
    PrintDialogSeam *printDialog = nullptr;

    QComboBox *cboYear;
    QComboBox *cboShow;
    QComboBox *cboState;
    QComboBox *cboRegion;
    QComboBox *cboSE;
    QComboBox *cboChartBy;
    QPushButton *cmdRefresh;
    QPushButton *cmdExport;
    QPushButton *cmdPrint;
    QPushButton *cmdPdf;
    QPushButton *cmdClose;
    QLabel *lblCounts;
    QLabel *lblDeadline; // the year's deadline; hidden when it has none
    QTableView *grdFiling;
    QChartView *chtDays;
    QChartView *chtPlaces;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyFilter();
    // Name and Reason as wide as their longest text, as far as the window's
    // width allows; the rest of a text is in its tooltip.
    void fitTextColumns();
    void fillChoices();
    void fillCharts(const QList<const FilingStatusRow *> &place);
    FilingStatusFilter currentFilter() const;
    QString filterDescription() const;

    Context m_ctx;
    RetrievalHooks m_hooks;
    FilingStatusResult m_result;
    FilingStatusModel *m_model;
    FilingStatusProxy *m_proxy;
    bool m_chartChosen = false;
};

// File > Filing Status…: shows the window (raising the one already open) and
// loads the last year that has ended.
frmFilingStatus *FilingStatusCommand(Context &ctx, QWidget *parent, const RetrievalHooks &hooks);

} // namespace qvx
