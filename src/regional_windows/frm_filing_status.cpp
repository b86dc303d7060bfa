/*
 * Shows a window listing every credit union's filing status for one report year as
 * LoadFilingStatus returns it, with filters, counts, two charts and CSV, print and PDF output.
 * FilingStatusModel holds the loaded rows and gives display text, plus a typed sort key under
 * Qt::UserRole. FilingStatusProxy filters those rows with a FilingStatusFilter and sorts by that
 * key. loadYear replaces m_result and the model's rows, shows or hides columns, refills the place
 * choices and then calls applyFilter, which sets the proxy filter, recounts and redraws both
 * charts. Export, print, PDF and double-click all read rows through the proxy, so they follow the
 * filter and the sort.
 */
#include "regional_windows/frm_filing_status.h"

#include "core/app_state.h"
#include "forms/form_support.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/dates.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "platform/save_file.h"
#include "platform/window_placement.h"
#include "printing/pdf_output.h"
#include "printing/print_command.h"
#include "regional/filing_status_printout.h"
#include "regional_windows/frm_search_by_number.h"
#include "rules/filing_deadline.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QMap>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <limits>

namespace qvx {

namespace {

// Indexed by the model's column enum; sized by ColumnCount, so the compiler rejects more captions
// than there are columns.
const char *const ColumnCaptions[FilingStatusModel::ColumnCount] = {
    "Charter",     "Name",        "State",    "Region",  "SE",       "District",           "Status",
    "Report Date", "Filed (UTC)", "Filed By", "Channel", "Refusals", "Last Refusal (UTC)", "Reason", "On Time",
    "Filed Last Year"};

// An invalid time gives an empty cell; a valid one is shown in UTC to the minute, such as
// "2026-02-27 14:05".
QString shownUtc(const QDateTime &utc)
{
    return utc.isValid() ? utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

// MM/DD/YYYY sorts as YYYYMMDD.
QString dateSortKey(const QString &mmddyyyy)
{
    // "02/27/2026" becomes "20260227", so comparing the keys as text orders by date; a string of
    // any other length is returned as it is.
    return mmddyyyy.size() == 10 ? mmddyyyy.mid(6, 4) + mmddyyyy.left(2) + mmddyyyy.mid(3, 2) : mmddyyyy;
}

// Only the text of the first item; currentFilter treats index 0 as no restriction, whatever it
// reads.
const QString AllChoice = QStringLiteral("All");

// As many bars of places as stay readable at the window's default size.
constexpr int MaxChartPlaces = 15;

} // namespace

// A model reset makes every attached view and the proxy drop their indexes and read the new rows
// from scratch.
void FilingStatusModel::setRows(QList<FilingStatusRow> rows, bool logAvailable)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_logAvailable = logAvailable;
    endResetModel();
}

// A flat table: a valid parent has no rows, and neither does any cell.
int FilingStatusModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int FilingStatusModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Answers two kinds of request: display text, and under Qt::UserRole a key the proxy sorts by (its
// sort role is set in the window's constructor). Charter, counts and times are given as numbers
// there, so 9 sorts before 10.
QVariant FilingStatusModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const FilingStatusRow &r = m_rows.at(index.row());
    const bool sortKey = role == Qt::UserRole;
    if (role == Qt::TextAlignmentRole) {
        switch (index.column()) {
        case Charter:
        case District:
        case Refused: return int(Qt::AlignRight | Qt::AlignVCenter);
        default: return QVariant();
        }
    }
    // Red marks an unfiled report date and a late filing.
    if (role == Qt::ForegroundRole && ((index.column() == ReportDate && !r.filed()) ||
                                       (index.column() == OnTime && r.timeliness == Timeliness::Late)))
        return QColor(0xb0, 0x30, 0x20);
    // A name or reason cut short in its column is there whole under the pointer.
    if (role == Qt::ToolTipRole && (index.column() == Name || index.column() == LastRefusal))
        role = Qt::DisplayRole;
    if (role != Qt::DisplayRole && !sortKey)
        return QVariant();
    switch (index.column()) {
    // An int key sorts charters numerically, while the shown text is the same number as a string.
    case Charter: return sortKey ? QVariant(r.charter) : QVariant(QString::number(r.charter));
    case Name: return r.name;
    case State: return r.state;
    case Region: return r.region;
    case SE: return r.se;
    case District: {
        bool ok = false;
        const int n = r.district.toInt(&ok);
        // A district that parses as a whole number sorts numerically; any other text sorts as
        // text.
        return sortKey && ok ? QVariant(n) : QVariant(r.district);
    }
    case Status: return r.status;
    case ReportDate:
        // Unfiled rows get an empty key, placing them before every date when sorted ascending, and
        // show "not filed".
        if (sortKey)
            return r.filed() ? dateSortKey(r.reportDate) : QString();
        return r.filed() ? r.reportDate : QStringLiteral("not filed");
    case FiledAt:
        // Epoch milliseconds sort in time order; an invalid time counts as 0 and comes first
        // ascending.
        return sortKey ? QVariant(r.filedAt.isValid() ? r.filedAt.toMSecsSinceEpoch() : 0) : shownUtc(r.filedAt);
    case FiledBy: return r.filedBy;
    case Channel: return channelText(r.channel);
    case Refused:
        if (sortKey)
            return r.refusedAttempts;
        return r.refusedAttempts > 0 ? QString::number(r.refusedAttempts) : QString();
    case LastRefusedAt:
        return sortKey ? QVariant(r.lastRefusedAt.isValid() ? r.lastRefusedAt.toMSecsSinceEpoch() : 0)
                       : shownUtc(r.lastRefusedAt);
    case LastRefusal: return r.lastRefusal;
    // An invalid time maps to the largest qint64 so those rows sort last ascending; left(10) keeps
    // "yyyy-MM-dd" from the shown "yyyy-MM-dd HH:mm".
    case LastYearFiledAt:
        // Up, the earliest filers of last year first and those without a
        // report last year at the end.
        return sortKey ? QVariant(r.lastYearFiledAt.isValid() ? r.lastYearFiledAt.toMSecsSinceEpoch()
                                                               : std::numeric_limits<qint64>::max())
                       : shownUtc(r.lastYearFiledAt).left(10); // the day is enough to compare
    case OnTime:
        // Late first when sorted down, then on time, then the rest.
        return sortKey ? QVariant(r.timeliness == Timeliness::Late     ? 2
                                  : r.timeliness == Timeliness::OnTime ? 1
                                                                       : 0)
                       : QVariant(timelinessText(r.timeliness));
    default: return QVariant();
    }
}

// Only horizontal display headers come from the captions; everything else, including the row
// numbers, comes from the base class.
QVariant FilingStatusModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QLatin1String(ColumnCaptions[section]);
}

// invalidateFilter makes the proxy run filterAcceptsRow again for every row under the new filter.
void FilingStatusProxy::setFilter(const FilingStatusFilter &filter)
{
    m_filter = filter;
    invalidateFilter();
}

// The cast relies on the source being a FilingStatusModel, as the constructor sets it;
// out-of-range rows are rejected.
bool FilingStatusProxy::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const auto *model = static_cast<const FilingStatusModel *>(sourceModel());
    return model && sourceRow < model->rows().size() && m_filter.matches(model->rows().at(sourceRow));
}

// Builds the filters, table, charts and buttons but loads nothing; FilingStatusCommand calls
// loadYear once the window is shown. Qt::Window makes it a separate top-level window while it
// still has a parent. Delete-on-close means a closed window is destroyed, so the command creates a
// new one next time.
frmFilingStatus::frmFilingStatus(Context ctx, RetrievalHooks hooks, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("frmFilingStatus"));
    setWindowTitle(QStringLiteral("Filing Status"));
    setAttribute(Qt::WA_DeleteOnClose);

    const int thisYear = ctx.clock.today().year();
    cboYear = named<QComboBox>(this, QStringLiteral("cboYear"));
    // As in the retrieval dialog: this year and the ten before it, the last
    // year that has ended first.
    for (int y = thisYear; y >= thisYear - 10; --y)
        cboYear->addItem(QString::number(y), y);
    cboYear->setCurrentIndex(cboYear->findData(defaultFilingYear(ctx.clock.today())));

    cboShow = named<QComboBox>(this, QStringLiteral("cboShow"));
    // Each item carries its Show value as an int, which currentFilter converts back.
    cboShow->addItem(AllChoice, int(FilingStatusFilter::Show::All));
    cboShow->addItem(QStringLiteral("Not filed"), int(FilingStatusFilter::Show::NotFiled));
    cboShow->addItem(QStringLiteral("Filed"), int(FilingStatusFilter::Show::Filed));
    cboShow->addItem(QStringLiteral("Refused attempts"), int(FilingStatusFilter::Show::Refused));
    cboShow->addItem(QStringLiteral("Refused and not filed"), int(FilingStatusFilter::Show::RefusedNotFiled));
    cboShow->addItem(QStringLiteral("Late"), int(FilingStatusFilter::Show::Late));
    cboState = named<QComboBox>(this, QStringLiteral("cboState"));
    cboRegion = named<QComboBox>(this, QStringLiteral("cboRegion"));
    cboSE = named<QComboBox>(this, QStringLiteral("cboSE"));
    // Each place box starts with only "All"; fillChoices fills in the values once a year is
    // loaded.
    for (QComboBox *box : {cboState, cboRegion, cboSE}) {
        box->addItem(AllChoice);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    cboChartBy = named<QComboBox>(this, QStringLiteral("cboChartBy"));
    // Index 0 charts by region and index 1 by state, which is how fillCharts reads currentIndex().
    cboChartBy->addItem(QStringLiteral("By region"));
    cboChartBy->addItem(QStringLiteral("By state"));

    const auto button = [this](const char *name, const QString &text) {
        auto *b = named<QPushButton>(this, QLatin1String(name));
        b->setText(text);
        // No auto-default, so Enter in a filter box does not press a command button.
        b->setAutoDefault(false);
        return b;
    };
    cmdRefresh = button("cmdRefresh", QStringLiteral("&Refresh"));
    cmdExport = button("cmdExport", QStringLiteral("&Export CSV…"));
    cmdPrint = button("cmdPrint", QStringLiteral("&Print…"));
    cmdPdf = button("cmdPdf", QStringLiteral("P&DF…"));
    cmdClose = button("cmdClose", QStringLiteral("&Close"));

    lblCounts = named<QLabel>(this, QStringLiteral("lblCounts"));
    QFont countsFont = lblCounts->font();
    // The counts line is drawn a quarter larger and bold.
    countsFont.setPointSizeF(countsFont.pointSizeF() * 1.25);
    countsFont.setBold(true);
    lblCounts->setFont(countsFont);
    lblDeadline = named<QLabel>(this, QStringLiteral("lblDeadline"));
    // Hidden until a year with a deadline is loaded.
    lblDeadline->hide();

    m_model = new FilingStatusModel(this);
    m_proxy = new FilingStatusProxy(this);
    m_proxy->setSourceModel(m_model);
    // The proxy sorts by the model's Qt::UserRole keys rather than the shown text.
    m_proxy->setSortRole(Qt::UserRole);
    grdFiling = named<QTableView>(this, QStringLiteral("grdFiling"));
    grdFiling->setModel(m_proxy);
    grdFiling->setSortingEnabled(true);
    grdFiling->sortByColumn(FilingStatusModel::Charter, Qt::AscendingOrder);
    grdFiling->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdFiling->setSelectionMode(QAbstractItemView::SingleSelection);
    grdFiling->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdFiling->setAlternatingRowColors(true);
    grdFiling->setWordWrap(false);
    grdFiling->verticalHeader()->hide();
    // Row height is the font height plus 6 pixels.
    grdFiling->verticalHeader()->setDefaultSectionSize(grdFiling->fontMetrics().height() + 6);
    grdFiling->horizontalHeader()->setStretchLastSection(true);
    // Widths from samples, not from the rows: measuring ten thousand rows
    // would cost more than filling the table.
    const QFontMetrics fm = grdFiling->fontMetrics();
    // Each width is the larger of the sample's width and the caption's width plus 6, with 10 more
    // added. Name and Reason are refitted by fitTextColumns after every load and resize.
    const QString samples[FilingStatusModel::ColumnCount] = {QStringLiteral("99999"),
                                                             QStringLiteral("Lakeside Teachers Federal Credit Un"),
                                                             QStringLiteral("VA"),
                                                             QStringLiteral("1"),
                                                             QStringLiteral("S1"),
                                                             QStringLiteral("99"),
                                                             QStringLiteral("Liquidated"),
                                                             QStringLiteral("Report Date"),
                                                             QStringLiteral("2026-02-27 14:05"),
                                                             QStringLiteral("Filed By"),
                                                             QStringLiteral("Courio"),
                                                             QStringLiteral("9"),
                                                             QStringLiteral("2026-02-27 14:05"),
                                                             QStringLiteral("Wrong PIN"),
                                                             QStringLiteral("on time"),
                                                             QStringLiteral("2026-02-27")};
    const QFontMetrics header = grdFiling->horizontalHeader()->fontMetrics();
    for (int c = 0; c < FilingStatusModel::ColumnCount; ++c)
        grdFiling->setColumnWidth(c, std::max(fm.horizontalAdvance(samples[c]),
                                              header.horizontalAdvance(QLatin1String(ColumnCaptions[c])) + 6) +
                                         10);
    // On time or late belongs beside how the report came.
    grdFiling->horizontalHeader()->moveSection(FilingStatusModel::OnTime, FilingStatusModel::Channel + 1);
    grdFiling->setColumnHidden(FilingStatusModel::OnTime, true);
    grdFiling->horizontalHeader()->moveSection(
        grdFiling->horizontalHeader()->visualIndex(FilingStatusModel::LastYearFiledAt),
        grdFiling->horizontalHeader()->visualIndex(FilingStatusModel::FiledAt) + 1);
    describeGrid(grdFiling, QStringLiteral("Filing status"));
    // The viewport's resizes reach eventFilter, which refits the two text columns.
    grdFiling->viewport()->installEventFilter(this);

    chtDays = named<QChartView>(this, QStringLiteral("chtDays"));
    chtPlaces = named<QChartView>(this, QStringLiteral("chtPlaces"));
    for (QChartView *view : {chtDays, chtPlaces}) {
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumHeight(260);
    }

    // Layout: filters, counts, the table over the two charts, the commands.
    auto *filters = new QHBoxLayout;
    // Each label is made the buddy of its box, so its mnemonic moves focus to that box.
    const auto field = [this, filters](const QString &caption, QWidget *w) {
        auto *label = new QLabel(caption, this);
        label->setBuddy(w);
        filters->addWidget(label);
        filters->addWidget(w);
        filters->addSpacing(8);
    };
    field(QStringLiteral("Report &year:"), cboYear);
    field(QStringLiteral("S&how:"), cboShow);
    field(QStringLiteral("S&tate:"), cboState);
    field(QStringLiteral("Re&gion:"), cboRegion);
    field(QStringLiteral("S&E:"), cboSE);
    filters->addStretch();
    filters->addWidget(cmdRefresh);

    auto *charts = new QWidget(this);
    auto *chartRow = new QHBoxLayout(charts);
    chartRow->setContentsMargins(0, 0, 0, 0);
    chartRow->addWidget(chtDays, 1);
    chartRow->addWidget(chtPlaces, 1);
    // The table sits over the charts at equal stretch, and neither pane can be dragged shut.
    auto *split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("splFilingStatus"));
    split->addWidget(grdFiling);
    split->addWidget(charts);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);

    auto *commands = new QHBoxLayout;
    commands->addWidget(cmdExport);
    commands->addWidget(cmdPrint);
    commands->addWidget(cmdPdf);
    commands->addSpacing(16);
    auto *chartBy = new QLabel(QStringLiteral("Chart &per:"), this);
    chartBy->setBuddy(cboChartBy);
    commands->addWidget(chartBy);
    commands->addWidget(cboChartBy);
    commands->addStretch();
    commands->addWidget(cmdClose);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(lblCounts);
    layout->addWidget(lblDeadline);
    layout->addWidget(split, 1);
    layout->addLayout(commands);

    // Loading reacts to activated, which only the user raises, so loadYear setting the box itself
    // does not start another load.
    connect(cboYear, &QComboBox::activated, this, [this] { loadYear(cboYear->currentData().toInt()); });
    connect(cmdRefresh, &QPushButton::clicked, this, [this] { loadYear(cboYear->currentData().toInt()); });
    // These react to every index change, so code that sets these boxes blocks their signals and
    // calls applyFilter once itself.
    for (QComboBox *box : {cboShow, cboState, cboRegion, cboSE, cboChartBy})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    connect(cmdExport, &QPushButton::clicked, this, &frmFilingStatus::cmdExport_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &frmFilingStatus::cmdPrint_Click);
    connect(cmdPdf, &QPushButton::clicked, this, &frmFilingStatus::cmdPdf_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    // The view's row is a proxy row; openRow maps it to the model.
    connect(grdFiling, &QTableView::doubleClicked, this, [this](const QModelIndex &index) { openRow(index.row()); });

    // The counts say what the table holds.
    lblCounts->setBuddy(grdFiling);
    // The deadline speaks of the filings in the table, as the counts do.
    lblDeadline->setBuddy(grdFiling);
    lblCounts->setAccessibleDescription(QStringLiteral("Counts"));
    setEntryOrder({cboYear, cboShow, cboState, cboRegion, cboSE, cmdRefresh, grdFiling, cmdExport, cmdPrint, cmdPdf,
                   cboChartBy, cmdClose});
    resize(1280, 840);
    keepWindowPlacement(this, QStringLiteral("filingStatus"));
}

frmFilingStatus::~frmFilingStatus() = default;

// Loads the year into a local result first, so a failed load leaves the table, charts and m_result
// as they were.
void frmFilingStatus::loadYear(int year)
{
    FilingStatusResult loaded;
    QString errorText;
    const FilingStatusOutcome outcome = LoadFilingStatus(m_ctx, m_hooks.server, year, loaded, errorText);
    if (outcome != FilingStatusOutcome::Loaded) {
        // The year chosen goes back to the one the table still shows.
        if (const int shown = cboYear->findData(m_result.year); shown >= 0)
            cboYear->setCurrentIndex(shown);
        // A server error shows its own text, and any other outcome that is not Loaded shows the
        // busy message.
        m_ctx.dialogs.message(outcome == FilingStatusOutcome::ServerError ? errorText : server_text::ServerBusy, OKOnly,
                              QString());
        return;
    }
    m_result = std::move(loaded);
    const int index = cboYear->findData(year);
    if (index >= 0)
        cboYear->setCurrentIndex(index);
    setWindowTitle(QStringLiteral("Filing Status - ") + QString::number(year));
    m_model->setRows(m_result.rows, m_result.logAvailable);
    // The three refusal columns appear only when the year's log is available.
    for (int c : {FilingStatusModel::Refused, FilingStatusModel::LastRefusedAt, FilingStatusModel::LastRefusal})
        grdFiling->setColumnHidden(c, !m_result.logAvailable);
    grdFiling->setColumnHidden(FilingStatusModel::OnTime, !m_result.hasDeadline());
    lblDeadline->setText(m_result.hasDeadline() ? deadlineText(m_result.deadline) : QString());
    lblDeadline->setVisible(m_result.hasDeadline());
    describeGrid(grdFiling, QStringLiteral("Filing status"));
    // Refitting follows the column changes above, since the room for Name and Reason depends on
    // which columns are visible.
    fitTextColumns();
    // Without a log there are no refused attempts to list, without a
    // deadline no late filings.
    if (auto *showModel = qobject_cast<QStandardItemModel *>(cboShow->model())) {
        const std::pair<FilingStatusFilter::Show, bool> choices[] = {
            {FilingStatusFilter::Show::Refused, m_result.logAvailable},
            {FilingStatusFilter::Show::RefusedNotFiled, m_result.logAvailable},
            {FilingStatusFilter::Show::Late, m_result.hasDeadline()}};
        for (const auto &[show, available] : choices) {
            const int item = cboShow->findData(int(show));
            showModel->item(item)->setEnabled(available);
            if (!available && cboShow->currentIndex() == item) {
                const QSignalBlocker quiet(cboShow);
                cboShow->setCurrentIndex(0);
            }
        }
    }
    // The place boxes are refilled before applyFilter reads them into the filter.
    fillChoices();
    applyFilter();
}

// Refills the State, Region and SE boxes from the loaded rows, keeping each box's current choice
// when that value still occurs.
void frmFilingStatus::fillChoices()
{
    // Values are sorted numerically when both parse as numbers, otherwise as text ignoring case:
    // "10", "2" and "3" become 2, 3, 10. A choice that no longer occurs falls back to All.
    const auto refill = [](QComboBox *box, QStringList values) {
        const QString kept = box->currentText();
        values.removeDuplicates();
        std::sort(values.begin(), values.end(), [](const QString &a, const QString &b) {
            bool aNumber = false;
            bool bNumber = false;
            const int an = a.toInt(&aNumber);
            const int bn = b.toInt(&bNumber);
            if (aNumber && bNumber)
                return an < bn;
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        // Blocked so refilling three boxes does not run applyFilter three times; loadYear runs it
        // once afterwards.
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItem(AllChoice);
        box->addItems(values);
        const int index = box->findText(kept);
        box->setCurrentIndex(index >= 0 ? index : 0);
    };
    QStringList states, regions, ses;
    for (const FilingStatusRow &r : std::as_const(m_result.rows)) {
        // Values are trimmed, and blank ones never become choices.
        if (!r.state.trimmed().isEmpty())
            states << r.state.trimmed();
        if (!r.region.trimmed().isEmpty())
            regions << r.region.trimmed();
        if (!r.se.trimmed().isEmpty())
            ses << r.se.trimmed();
    }
    refill(cboState, states);
    refill(cboRegion, regions);
    refill(cboSE, ses);
    // Charts per region say little to a user of one region. Once loaded,
    // the choice is the user's.
    if (m_chartChosen)
        return;
    m_chartChosen = true;
    regions.removeDuplicates();
    const QSignalBlocker quiet(cboChartBy);
    // Signals are blocked here because loadYear's applyFilter draws the charts right after.
    cboChartBy->setCurrentIndex(regions.size() > 1 ? 0 : 1);
}

// Index 0 ("All") or no selection gives an empty string, which the filter treats as no
// restriction.
FilingStatusFilter frmFilingStatus::currentFilter() const
{
    FilingStatusFilter f;
    f.show = FilingStatusFilter::Show(cboShow->currentData().toInt());
    const auto chosen = [](const QComboBox *box) { return box->currentIndex() <= 0 ? QString() : box->currentText(); };
    f.state = chosen(cboState);
    f.region = chosen(cboRegion);
    f.se = chosen(cboSE);
    return f;
}

// Show "Not filed" with state VA gives "Shown: not filed; state VA"; with nothing chosen, the text
// is empty and printouts carry no filter line.
QString frmFilingStatus::filterDescription() const
{
    const FilingStatusFilter f = currentFilter();
    QStringList parts;
    if (f.show != FilingStatusFilter::Show::All)
        parts << cboShow->currentText().toLower();
    if (!f.state.isEmpty())
        parts << QStringLiteral("state ") + f.state;
    if (!f.region.isEmpty())
        parts << QStringLiteral("region ") + f.region;
    if (!f.se.isEmpty())
        parts << QStringLiteral("SE ") + f.se;
    return parts.isEmpty() ? QString() : QStringLiteral("Shown: ") + parts.join(QStringLiteral("; "));
}

// The counts and charts use only the place part of the filter (matchesPlace), while the table also
// applies the Show choice. The counts therefore stay the same when only Show changes.
void frmFilingStatus::applyFilter()
{
    const FilingStatusFilter f = currentFilter();
    m_proxy->setFilter(f);
    QList<const FilingStatusRow *> place;
    QList<FilingStatusRow> placeRows;
    for (const FilingStatusRow &r : m_model->rows())
        if (f.matchesPlace(r)) {
            place << &r;
            placeRows << r;
        }
    const FilingStatusCounts counts = countFilings(placeRows);
    QString text = countsText(counts, m_result.logAvailable, m_result.hasDeadline());
    // The refusal filters answer a question of their own: of those not
    // filed, how many tried; of those who tried, how many got through.
    if (m_result.logAvailable && f.show == FilingStatusFilter::Show::RefusedNotFiled)
        text += QStringLiteral("; %1 of %2 not filed had refused attempts")
                    .arg(counts.refusedNotFiled)
                    .arg(counts.notFiled());
    else if (m_result.logAvailable && f.show == FilingStatusFilter::Show::Refused)
        text += QStringLiteral("; %1 of %2 with refused attempts filed after")
                    .arg(counts.refusedFiled)
                    .arg(counts.withRefusals);
    announceText(lblCounts, text);
    fillCharts(place);
}

namespace {

// A count axis from 0 whose ticks fall on whole numbers: a step of 1, 2, 5,
// 10, 20, ... with at most six intervals.
void wholeCountAxis(QValueAxis *axis, int highest)
{
    // Picks the smallest step of 1, 2 or 5 times a power of ten that covers highest in six
    // intervals. For 37: 1, 2 and 5 are too small (5 × 6 = 30), then 10 fits. That gives 4
    // intervals, a range of 0 to 40 and 5 ticks. A highest of 0 is treated as 1, giving 0 to 1.
    highest = std::max(1, highest);
    int step = 1;
    for (int magnitude = 1; step * 6 < highest; magnitude *= 10)
        for (int factor : {1, 2, 5}) {
            step = factor * magnitude;
            if (step * 6 >= highest)
                break;
        }
    const int intervals = (highest + step - 1) / step;
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setRange(0, double(intervals) * step);
    axis->setTickCount(intervals + 1);
}

// Up to two weeks the days are drawn as bars, one labelled category a day:
// a time axis over so few days repeats its labels, and a line of one point
// draws nothing.
constexpr int MaxBarDays = 14;

} // namespace

// Builds two new charts on every call and swaps them into the views. The first shows filings per
// UTC day with a running total on a second axis. The second shows, per region or state, how many
// rows are listed against how many have filed.
void frmFilingStatus::fillCharts(const QList<const FilingStatusRow *> &place)
{
    const QString yearText = QString::number(m_result.year);

    // Filings per day over the season, and how many in all by each day.
    auto *days = new QChart;
    days->setTitle(QStringLiteral("Filings per day, report year ") + yearText);
    days->legend()->setAlignment(Qt::AlignBottom);
    QMap<QDate, int> perDay;
    // Only filed rows with a valid time count. The QMap keeps the days in order, so firstKey and
    // lastKey are the earliest and latest.
    for (const FilingStatusRow *r : place)
        if (r->filed() && r->filedAt.isValid())
            ++perDay[r->filedAt.toUTC().date()];
    const QString dailyName = QStringLiteral("Filed that day");
    auto *total = new QLineSeries;
    total->setName(QStringLiteral("Filed in all"));
    int highest = 0;
    int running = 0;
    const QDate first = perDay.isEmpty() ? QDate() : perDay.firstKey();
    const QDate last = perDay.isEmpty() ? QDate() : perDay.lastKey();
    // From Feb 20 to Feb 27 is 7 days, under 14, so the chart draws 8 bars; empty seasons go to
    // the line branch.
    const bool asBars = !perDay.isEmpty() && first.daysTo(last) < MaxBarDays;
    auto *perDayAxis = new QValueAxis;
    perDayAxis->setTitleText(QStringLiteral("per day"));
    auto *allAxis = new QValueAxis;
    allAxis->setTitleText(QStringLiteral("in all"));
    if (asBars) {
        auto *dailySet = new QBarSet(dailyName);
        dailySet->setColor(QColor(0x2e, 0x7d, 0x32));
        QStringList labels;
        int index = 0;
        // Every day from first to last gets a bar, zeros included. The total uses the same
        // category index as its x, so its points sit over the bars.
        for (QDate d = first; d <= last; d = d.addDays(1), ++index) {
            const int n = perDay.value(d);
            running += n;
            highest = std::max(highest, n);
            *dailySet << n;
            total->append(index, running);
            // The C locale keeps the month abbreviations the same whatever the system language.
            labels << QLocale::c().toString(d, QStringLiteral("MMM d"));
        }
        // A day alone is one point of the running total: marked, or it is not seen.
        total->setPointsVisible(true);
        auto *dailyBars = new QBarSeries;
        dailyBars->append(dailySet);
        days->addSeries(dailyBars);
        days->addSeries(total);
        auto *dayAxis = new QBarCategoryAxis;
        dayAxis->append(labels);
        days->addAxis(dayAxis, Qt::AlignBottom);
        days->addAxis(perDayAxis, Qt::AlignLeft);
        days->addAxis(allAxis, Qt::AlignRight);
        dailyBars->attachAxis(dayAxis);
        dailyBars->attachAxis(perDayAxis);
        total->attachAxis(dayAxis);
        total->attachAxis(allAxis);
    } else {
        auto *daily = new QLineSeries;
        daily->setName(dailyName);
        if (!perDay.isEmpty()) {
            // Days without filings count as 0 so the line does not bridge them,
            // unless the stored times spread over years (a stray date).
            const bool everyDay = first.daysTo(last) <= 800;
            const auto at = [](const QDate &d) {
                // Points are placed at noon UTC of their day, as epoch milliseconds, which the
                // date-time axis uses as x.
                return double(QDateTime(d, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
            };
            const auto add = [&](const QDate &d, int n) {
                running += n;
                highest = std::max(highest, n);
                daily->append(at(d), n);
                total->append(at(d), running);
            };
            if (everyDay)
                for (QDate d = first; d <= last; d = d.addDays(1))
                    add(d, perDay.value(d));
            else
                for (auto it = perDay.cbegin(); it != perDay.cend(); ++it)
                    add(it.key(), it.value());
        }
        days->addSeries(daily);
        days->addSeries(total);
        auto *time = new QDateTimeAxis;
        // Over two weeks and more, seven ticks fall at least two days apart:
        // no two read the same day.
        time->setFormat(first.isValid() && first.year() != last.year() ? QStringLiteral("MMM d yyyy")
                                                                        : QStringLiteral("MMM d"));
        time->setTickCount(7);
        days->addAxis(time, Qt::AlignBottom);
        days->addAxis(perDayAxis, Qt::AlignLeft);
        days->addAxis(allAxis, Qt::AlignRight);
        daily->attachAxis(time);
        daily->attachAxis(perDayAxis);
        total->attachAxis(time);
        total->attachAxis(allAxis);
        if (perDay.isEmpty()) {
            days->setTitle(QStringLiteral("No filings for report year ") + yearText);
            // An empty season has no days to tell apart.
            time->setTickCount(2);
        }
    }
    // The axes are sized after the series are filled: daily counts of 3, 0 and 5 give a per-day
    // top of 5 and a total of 8.
    wholeCountAxis(perDayAxis, highest);
    wholeCountAxis(allAxis, running);
    // The view gives up the old chart without deleting it, so it is deleted here after the new one
    // is in place.
    QChart *oldDays = chtDays->chart();
    chtDays->setChart(days);
    delete oldDays;

    // Filed against expected, per region or per state.
    const bool byState = cboChartBy->currentIndex() == 1;
    // first counts every listed row in the place and second counts its filed rows; a blank place
    // is grouped as "(none)".
    QMap<QString, QPair<int, int>> groups; // expected (every row listed), filed
    for (const FilingStatusRow *r : place) {
        QString key = (byState ? r->state : r->region).trimmed();
        if (key.isEmpty())
            key = QStringLiteral("(none)");
        auto &g = groups[key];
        ++g.first;
        if (r->filed())
            ++g.second;
    }
    QStringList keys = groups.keys();
    // Numeric names sort numerically when both sides parse; otherwise they are compared as plain,
    // case-sensitive text.
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        bool aNumber = false;
        bool bNumber = false;
        const int an = a.toInt(&aNumber);
        const int bn = b.toInt(&bNumber);
        return aNumber && bNumber ? an < bn : a < b;
    });
    // More bars than the chart has room for would be too thin to read, and
    // their names would not fit under them: the places with the most
    // credit unions still to file are the ones to look at.
    const bool cut = keys.size() > MaxChartPlaces;
    if (cut) {
        // The stable sort orders places by unfiled count, largest first, and keeps the name order
        // among ties. With 20 states, the 15 with the most unfiled remain.
        std::stable_sort(keys.begin(), keys.end(), [&groups](const QString &a, const QString &b) {
            const auto &ga = groups[a];
            const auto &gb = groups[b];
            return ga.first - ga.second > gb.first - gb.second;
        });
        keys = keys.mid(0, MaxChartPlaces);
    }
    auto *expectedSet = new QBarSet(QStringLiteral("Expected"));
    auto *filedSet = new QBarSet(QStringLiteral("Filed"));
    expectedSet->setColor(QColor(0xb8, 0xc4, 0xd6));
    filedSet->setColor(QColor(0x2e, 0x7d, 0x32));
    int most = 0;
    for (const QString &k : std::as_const(keys)) {
        *expectedSet << groups.value(k).first;
        *filedSet << groups.value(k).second;
        // The filed count never exceeds its place's listed count, so the largest expected value
        // also bounds the filed bars.
        most = std::max(most, groups.value(k).first);
    }
    auto *bars = new QBarSeries;
    bars->append(expectedSet);
    bars->append(filedSet);
    // Under the pointer, a place's bars say its share filed.
    QStringList shares;
    for (const QString &k : std::as_const(keys)) {
        const auto &g = groups[k];
        const QString place = byState ? QStringLiteral("State") : QStringLiteral("Region");
        // Each text reads like "Region 3: 18 of 24 filed" followed by the filed share in
        // parentheses.
        shares << QStringLiteral("%1 %2: %3 of %4 filed (%5)")
                      .arg(place, k)
                      .arg(g.second)
                      .arg(g.first)
                      .arg(filedPercentText(g.second, g.first));
    }
    // shares is captured by value; the connection goes away when the series is deleted with the
    // old chart.
    connect(bars, &QBarSeries::hovered, chtPlaces, [view = chtPlaces, shares](bool status, int index, QBarSet *) {
        // Leaving a bar (status false) or an index outside shares clears the tip.
        const QString tip = status && index >= 0 && index < shares.size() ? shares.at(index) : QString();
        view->setToolTip(tip);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(QCursor::pos(), tip, view);
    });
    auto *placesChart = new QChart;
    const QString places = byState ? QStringLiteral("state") : QStringLiteral("region");
    placesChart->setTitle(cut ? QStringLiteral("Filed against expected: the %1 %2s with the most not filed")
                                    .arg(MaxChartPlaces)
                                    .arg(places)
                              : QStringLiteral("Filed against expected per ") + places);
    placesChart->legend()->setAlignment(Qt::AlignBottom);
    placesChart->addSeries(bars);
    auto *categories = new QBarCategoryAxis;
    categories->append(keys);
    placesChart->addAxis(categories, Qt::AlignBottom);
    auto *countAxis = new QValueAxis;
    wholeCountAxis(countAxis, most);
    placesChart->addAxis(countAxis, Qt::AlignLeft);
    bars->attachAxis(categories);
    bars->attachAxis(countAxis);
    QChart *oldPlaces = chtPlaces->chart();
    chtPlaces->setChart(placesChart);
    delete oldPlaces;
}

// Gives Name and Reason the width their longest text needs when it fits beside the other visible
// columns; otherwise it shares the remaining room in proportion. For example, with room 500, name
// needing 400 (at least 180) and reason needing 300 (at least 80), the spare is 240, split
// 220:220. That gives name 300 and reason 200.
void frmFilingStatus::fitTextColumns()
{
    const QFontMetrics fm = grdFiling->fontMetrics();
    const QHeaderView *header = grdFiling->horizontalHeader();
    const int padding = 16;
    const auto captionWidth = [&](int c) {
        return header->fontMetrics().horizontalAdvance(QLatin1String(ColumnCaptions[c])) + padding;
    };
    // The longest text of each column: one pass over the rows, two columns.
    int nameNeed = captionWidth(FilingStatusModel::Name);
    int reasonNeed = captionWidth(FilingStatusModel::LastRefusal);
    // A full pass over the rows, which is why this runs only on loads and viewport resizes.
    for (const FilingStatusRow &r : m_model->rows()) {
        nameNeed = std::max(nameNeed, fm.horizontalAdvance(r.name) + padding);
        if (!r.lastRefusal.isEmpty())
            reasonNeed = std::max(reasonNeed, fm.horizontalAdvance(r.lastRefusal) + padding);
    }
    const bool reasonShown = !grdFiling->isColumnHidden(FilingStatusModel::LastRefusal);
    // A hidden Reason column claims no room.
    if (!reasonShown)
        reasonNeed = 0;
    int others = 0;
    for (int c = 0; c < FilingStatusModel::ColumnCount; ++c)
        if (c != FilingStatusModel::Name && c != FilingStatusModel::LastRefusal && !grdFiling->isColumnHidden(c))
            others += grdFiling->columnWidth(c);
    const int room = grdFiling->viewport()->width() - others;
    int name = nameNeed;
    int reason = reasonNeed;
    if (name + reason > room) {
        // Not both whole: each gets its share of the room, neither less than
        // its caption, the name at least a short name's width.
        const int shortName = fm.horizontalAdvance(QStringLiteral("Lakeside Teachers FCU"));
        // A name's floor is the larger of its caption and a short sample name, but never more than
        // the name actually needs.
        const int nameLeast = std::min(nameNeed, std::max(captionWidth(FilingStatusModel::Name), shortName));
        const int reasonLeast = reasonShown ? std::min(reasonNeed, captionWidth(FilingStatusModel::LastRefusal)) : 0;
        const int spare = std::max(0, room - nameLeast - reasonLeast);
        const int wanted = (nameNeed - nameLeast) + (reasonNeed - reasonLeast);
        // The product goes through qint64 so a wide spare times a long need cannot overflow int.
        name = nameLeast + (wanted > 0 ? int(qint64(spare) * (nameNeed - nameLeast) / wanted) : 0);
        reason = reasonLeast + (wanted > 0 ? int(qint64(spare) * (reasonNeed - reasonLeast) / wanted) : 0);
    }
    grdFiling->setColumnWidth(FilingStatusModel::Name, name);
    if (reasonShown)
        grdFiling->setColumnWidth(FilingStatusModel::LastRefusal, reason);
}

bool frmFilingStatus::eventFilter(QObject *watched, QEvent *event)
{
    // The table's own width, once the layout has settled on it.
    if (watched == grdFiling->viewport() && event->type() == QEvent::Resize)
        fitTextColumns();
    // The event is still passed to the base class, so the viewport handles its resize as usual.
    return QWidget::eventFilter(watched, event);
}

// Walks the proxy in its order, so the rows come out filtered and sorted as the table shows them.
QList<FilingStatusRow> frmFilingStatus::shownRows() const
{
    QList<FilingStatusRow> rows;
    const int n = m_proxy->rowCount();
    rows.reserve(n);
    for (int i = 0; i < n; ++i)
        rows << m_model->rows().at(m_proxy->mapToSource(m_proxy->index(i, 0)).row());
    return rows;
}

QString frmFilingStatus::shownCsv() const
{
    const bool deadline = m_result.hasDeadline();
    // The log columns are always in the header and the lines; the deadline column appears only
    // when the year has a deadline. Lines end in CR LF.
    QString csv = filing_status_columns::CsvHeader + QLatin1Char(',') + filing_status_columns::CsvLogColumns +
                  (deadline ? QLatin1Char(',') + filing_status_columns::CsvDeadlineColumn : QString()) +
                  QStringLiteral("\r\n");
    for (const FilingStatusRow &r : shownRows())
        csv += filingStatusCsvLine(r, true, deadline) + QStringLiteral("\r\n");
    return csv;
}

// Works like the comparison export: cancel is silent, a refused path is reported, and QSaveFile
// replaces an existing file only on a successful commit.
void frmFilingStatus::cmdExport_Click()
{
    try {
        const QString path = m_ctx.dialogs.saveFile(
            {QStringLiteral("Export CSV"), QStringLiteral("CSV Files (*.csv)|*.csv"),
             QStringLiteral("filing-status-") + QString::number(m_result.year) + QStringLiteral(".csv")});
        if (const QString refusal = saveTargetRefusal(path); !refusal.isEmpty()) {
            m_ctx.dialogs.message(refusal, OKOnly | Critical, QStringLiteral("Quorix"));
            return;
        }
        QSaveFile file(path);
        QString why;
        if (!file.open(QIODevice::WriteOnly))
            why = file.errorString();
        else if (file.write(shownCsv().toUtf8()) < 0)
            why = file.errorString();
        if (why.isEmpty() && !commitWhole(file, nullptr, &why) && why.isEmpty())
            why = file.errorString();
        if (!why.isEmpty()) {
            file.cancelWriting();
            m_ctx.dialogs.message(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + why,
                                  OKOnly | Critical, QStringLiteral("Quorix"));
        }
    } catch (const RuntimeError &e) {
        if (e.number() != RuntimeError::DialogCancelled)
            m_ctx.dialogs.message(e.numberText() + QStringLiteral(" - ") + e.description(), OKOnly);
    }
}

namespace {

// A chart as the window draws it.
QImage chartPicture(QChartView *view)
{
    // grab() renders the view at its current size, as on screen; before the first load there is no
    // chart and the image is empty.
    return view->chart() ? view->grab().toImage() : QImage();
}

FilingStatusPrintHeading headingOf(const FilingStatusResult &result, const QString &counts, const QString &filter,
                                   const QDate &today, QChartView *days, QChartView *places)
{
    return FilingStatusPrintHeading{result.year,
                                    counts,
                                    filter,
                                    formatShortDate(today),
                                    result.logAvailable,
                                    result.hasDeadline() ? deadlineText(result.deadline) : QString(),
                                    chartPicture(days),
                                    chartPicture(places)};
}

} // namespace

// The printout uses the counts text as shown, the current filter description and the rows in table
// order.
void frmFilingStatus::cmdPrint_Click()
{
    const FilingStatusPrintHeading heading =
        headingOf(m_result, lblCounts->text(), filterDescription(), m_ctx.clock.today(), chtDays, chtPlaces);
    const QList<FilingStatusRow> rows = shownRows();
    QtPrintDialogSeam qtDialog(this);
    QString why;
    if (PrintWithDialog(
            printDialog ? *printDialog : qtDialog, [&](Printer &printer) { PrintFilingStatus(printer, heading, rows); },
            &why) == PrintOutcome::Failed)
        m_ctx.dialogs.message(QStringLiteral("Cannot print: ") + why, OKOnly | Critical, QStringLiteral("Quorix"));
}

void frmFilingStatus::cmdPdf_Click()
{
    try {
        // A cancelled dialog throws before anything is drawn or written.
        const QString path = m_ctx.dialogs.saveFile(
            {QStringLiteral("Save as PDF"), QStringLiteral("PDF Files (*.pdf)|*.pdf"),
             QStringLiteral("filing-status-") + QString::number(m_result.year) + QStringLiteral(".pdf")});
        const FilingStatusPrintHeading heading =
            headingOf(m_result, lblCounts->text(), filterDescription(), m_ctx.clock.today(), chtDays, chtPlaces);
        const QList<FilingStatusRow> rows = shownRows();
        QString why;
        if (!printToPdf(
                path, [&](Printer &printer) { PrintFilingStatus(printer, heading, rows); }, &why))
            m_ctx.dialogs.message(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + why,
                                  OKOnly | Critical, QStringLiteral("Quorix"));
    } catch (const RuntimeError &e) {
        if (e.number() != RuntimeError::DialogCancelled)
            m_ctx.dialogs.message(e.numberText() + QStringLiteral(" - ") + e.description(), OKOnly);
    }
}

// The row is a proxy row, mapped to the model before its charter is read; rows out of range are
// ignored.
void frmFilingStatus::openRow(int row)
{
    if (row < 0 || row >= m_proxy->rowCount())
        return;
    const FilingStatusRow &r = m_model->rows().at(m_proxy->mapToSource(m_proxy->index(row, 0)).row());
    // The report comes up in the main window, in front of this one.
    if (OpenCharterReport(m_ctx, m_hooks, QString::number(r.charter), QString::number(m_result.year)))
        if (QWidget *main = parentWidget()) {
            main->raise();
            main->activateWindow();
        }
}

// Keeps one window per parent: an open one, found among the parent's direct children, is brought
// forward. Delete-on-close ensures a closed window is no longer found.
frmFilingStatus *FilingStatusCommand(Context &ctx, QWidget *parent, const RetrievalHooks &hooks)
{
    // One at a time: the one already open comes to the front.
    if (parent)
        if (auto *open = parent->findChild<frmFilingStatus *>(QString(), Qt::FindDirectChildrenOnly)) {
            open->show();
            open->raise();
            open->activateWindow();
            return open;
        }
    auto *window = new frmFilingStatus(ctx, hooks, parent);
    window->show();
    // Lets the new window paint before the load, which may take a while; user input is held back
    // meanwhile.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    window->loadYear(defaultFilingYear(ctx.clock.today()));
    return window;
}

} // namespace qvx
