// File > Filing Status… driven for real on a small agency: the counts, the
// filters, the export against the table, the charts, the printout, and a
// double-click that opens the report; then qvx5 status run as a process.

#include "app/application.h"
#include "app/mdi_main.h"
#include "central/sql_components.h"
#include "core/app_state.h"
#include "filing_status_fixture.h"
#include "forms/qvxmain.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "printing/recording_printer.h"
#include "regional/filing_status_printout.h"
#include "regional_windows/frm_filing_status.h"
#include "regional_window_env.h"
#include "submission/connection_state.h"
#include "support/test_support.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QValueAxis>
#include <QtTest>

using namespace qvx;

namespace {

// A filing-status window harness on a SQLite central database whose clock stands at 09:00 on
// 2026-03-15, so the last report year that has ended is 2025. The add level and scope are passed
// through as given, and the base environment receives the string "2" beside them.
struct Env : test::RegionalWindowEnv
{
    // A constructor cannot report a test result, so the outcome of filling the season is kept here
    // for each test to check before it relies on the rows.
    bool filled = false;

    // The defaults give an agency-wide user with an empty scope and a filing log present. Passing
    // false for withLog fills the season without the log, which is what the no-refusal-column
    // tests need.
    explicit Env(bool withLog = true, const QString &addLevel = QStringLiteral("A"), const QString &scope = QString())
        : RegionalWindowEnv(QStringLiteral("sqlite"), QDateTime(QDate(2026, 3, 15), QTime(9, 0)), QStringLiteral("2"),
                            addLevel, scope)
    {
        // fillFilingSeason writes the six charters and their reports, and the filing log only when
        // withLog is true; the season's dates and counts asserted below all come from this fill.
        filled = test::fillFilingSeason(db, withLog);
    }

    // Opens the window the way the menu does and returns it. The result is null when the command
    // created no filing-status child, so every caller QVERIFYs it before use.
    frmFilingStatus *open()
    {
        window.show();
        // The command is run by the same name the menu item carries, so this exercises the path
        // File > Filing Status… takes rather than constructing the form directly.
        window.runCommand(QStringLiteral("mnuFilingStatus"));
        // findChild returns the first match, which is why the menu test separately counts the
        // children to prove a second command does not add another window.
        return window.findChild<frmFilingStatus *>();
    }
};

// Reads column c row by row through the model attached to the view, so the result follows whatever
// sorting and filtering that model shows. Each cell is its display text, and an empty cell comes
// back as "".
QStringList column(const QTableView *grid, int c)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->index(r, c).data().toString();
    return out;
}

// Selects a combo entry by its visible text. A missing text is recorded as a failure, and the box
// is left as it was.
void choose(QComboBox *box, const QString &text)
{
    const int i = box->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    // setCurrentIndex emits currentIndexChanged but not activated, so handlers bound only to
    // activated do not run here; failedLoad emits activated itself for that reason.
    box->setCurrentIndex(i);
}

// Returns the points of the series with the given name, or an empty list when there is none. The
// cast assumes a line series, so callers pass only names of line series.
QList<QPointF> points(const QChartView *view, const QString &series)
{
    for (QAbstractSeries *s : view->chart()->series())
        if (s->name() == series)
            return static_cast<QLineSeries *>(s)->points();
    return {};
}

// Gathers the values of every bar set with this label across all bar series, in category order.
// With one bar series this is one value per category.
QList<qreal> bars(const QChartView *view, const QString &set)
{
    QList<qreal> out;
    for (QAbstractSeries *s : view->chart()->series())
        if (auto *b = qobject_cast<QBarSeries *>(s))
            for (QBarSet *bs : b->barSets())
                if (bs->label() == set)
                    for (int i = 0; i < bs->count(); ++i)
                        out << bs->at(i);
    return out;
}

// Returns the categories of the first horizontal category axis. The result is empty when the days
// chart uses a date-time axis, as it does for a month-long season.
QStringList categories(const QChartView *view)
{
    for (QAbstractAxis *a : view->chart()->axes(Qt::Horizontal))
        if (auto *c = qobject_cast<QBarCategoryAxis *>(a))
            return c->categories();
    return {};
}

} // namespace

// Each test builds its own Env and database, so no rows, filters or dialogs carry over from one
// test to the next.
class TestFilingStatusWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // With TZ set to UTC, local time equals UTC, so the fixture's "Z" times fall on the very
        // days and hours that the charts, labels and CSV expectations name.
        qputenv("TZ", "UTC");
        // Points Qt at an existing runtime directory, since the environment of the test run may
        // not provide one.
        qputenv("XDG_RUNTIME_DIR", QDir::tempPath().toLocal8Bit());
    }
    void menu_opensLastEndedYear_countsFiltersAndExport();
    void charts_holdTheSeasonAndThePlaces();
    void dayChart_daysReadAsDaysCountsWhole_data();
    void dayChart_daysReadAsDaysCountsWhole();
    void refusedNotFiled_isTheCallList();
    void lastYearAndSharesFiled();
    void longNameAndReason_fitTheirColumns();
    void withoutLog_noRefusalColumns();
    void failedLoad_keepsTheTableAndSaysWhy();
    void doubleClick_opensReportAsOpenCharterDoes_data();
    void doubleClick_opensReportAsOpenCharterDoes();
    void printout_landscapeCaptionsOnEveryPage();
    void pdf_holdsTheShownRows();
    void statusCommand_runsAsProcess();
    void deadline_windowMarksFiltersAndPrints();
    void deadline_statusCommandLateAndCsvColumn();
};

void TestFilingStatusWindow::menu_opensLastEndedYear_countsFiltersAndExport()
{
    Env env;
    QVERIFY(env.filled);
    QAction *item = env.window.menuItem(QStringLiteral("mnuFilingStatus"));
    QVERIFY(item);
    // The menu text ends in the single ellipsis character U+2026, not three full stops, and the
    // "&" marks F as the mnemonic.
    QCOMPARE(item->text(), QStringLiteral("&Filing Status\u2026"));
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    // The clock reads 2026-03-15, so the latest report year that has ended is 2025, and the window
    // opens on it.
    QCOMPARE(w->cboYear->currentText(), QStringLiteral("2025"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Filing Status - 2025"));
    // Four of the six charters filed for 2025; 4/6 is 66.7 %, shown rounded as 67 %. The two
    // charters with refused attempts are 1001 and 1003.
    QCOMPARE(w->lblCounts->text(), QStringLiteral("4 of 6 filed (67%), 2 not filed, 2 with refused attempts"));
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter),
             (QStringList{"1001", "1002", "1003", "1004", "1006", "60001"}));
    // The two filings made under user names (va123 and md001) show as Office. The not-filed
    // charters 1003 and 60001 have an empty channel.
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Channel),
             (QStringList{"Courio", "Office", "", "Office", "Courio", ""}));
    // A second File > Filing Status… brings the same window forward.
    env.window.runCommand(QStringLiteral("mnuFilingStatus"));
    // Running the command a second time must bring the existing window forward rather than open
    // another, so exactly one child exists.
    QCOMPARE(env.window.findChildren<frmFilingStatus *>().size(), 1);

    // Not filed lists two; the counts still describe every row of the place.
    choose(w->cboShow, QStringLiteral("Not filed"));
    // Not filed keeps only the charters without a 2025 report date: 1003 and 60001.
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter), (QStringList{"1003", "60001"}));
    // The Show filter narrows the table only; the counts line still describes all six rows of the
    // place.
    QCOMPARE(w->lblCounts->text(), QStringLiteral("4 of 6 filed (67%), 2 not filed, 2 with refused attempts"));
    choose(w->cboState, QStringLiteral("VA"));
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter), QStringList{"1003"});
    // The state filter does change the counts: VA holds 1001, 1002 and 1003, two of them filed (67
    // %), and both refused charters are among them.
    QCOMPARE(w->lblCounts->text(), QStringLiteral("2 of 3 filed (67%), 1 not filed, 2 with refused attempts"));
    choose(w->cboShow, QStringLiteral("Refused attempts"));
    choose(w->cboState, QStringLiteral("All"));
    // With the state reset to All, Refused attempts lists 1001, which filed after its refusal, and
    // 1003, which never filed.
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter), (QStringList{"1001", "1003"}));
    choose(w->cboShow, QStringLiteral("Filed"));
    choose(w->cboSE, QStringLiteral("S3"));
    // Filed combined with supervisory area S3 leaves 1004 and 1006; both sit in MD, region 2.
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter), (QStringList{"1004", "1006"}));
    choose(w->cboSE, QStringLiteral("All"));

    // Sorted by the time of filing, latest first, and exported as shown.
    w->grdFiling->sortByColumn(FilingStatusModel::FiledAt, Qt::DescendingOrder);
    // Show is still Filed, so only the four filed charters remain. Latest first they run 1006
    // (03-01), 1002 (02-12), 1001 (02-10), 1004 (01-30).
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter), (QStringList{"1006", "1002", "1001", "1004"}));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("status.csv"));
    // Scripts the next file dialog to answer with this path, so the export runs without a real
    // dialog.
    env.dialogs.answerFile(path);
    w->cmdExport->click();
    // A successful export shows only the save dialog and no message afterwards.
    QCOMPARE(env.dialogs.shown().size(), 1);
    QCOMPARE(env.dialogs.shown().first().kind, QStringLiteral("save"));
    const QByteArray csv = test::readAll(path);
    // The export writes the header, then the rows in the order the table shows them, with CR LF
    // line ends. The refusal columns come last because the log is present.
    QCOMPARE(csv, QByteArray("charter,name,state,region,se,district,status,report_date,filed_at,filed_by,"
                             "refused_attempts,last_refused_at,last_refusal\r\n"
                             "1006,Zeta CU,MD,2,S3,7,Active,12/31/2025,2026-03-01T12:00:00Z,Courio,0,,\r\n"
                             "1002,Beta FCU,VA,1,S2,4,Active,12/31/2025,2026-02-12T09:00:00Z,va123,0,,\r\n"
                             "1001,Alpha FCU,VA,1,S1,3,Active,12/31/2025,2026-02-10T15:30:00Z,Courio,1,"
                             "2026-02-10T15:29:00Z,Check digit\r\n"
                             "1004,Delta CU,MD,2,S3,6,Merged,12/31/2025,2026-01-30T11:00:00Z,md001,0,,\r\n"));
    // Each line is the row the table shows at its place.
    const QList<QByteArray> lines = csv.split('\n');
    // Each line is split on '\n' only, so a trailing '\r' stays on the last cell. Only cells 0 and
    // 1 are compared, so it does not matter; lines.at(r + 1) steps over the header.
    for (int r = 0; r < w->grdFiling->model()->rowCount(); ++r) {
        const QList<QByteArray> cells = lines.at(r + 1).split(',');
        QCOMPARE(QString::fromUtf8(cells.at(0)), w->grdFiling->model()->index(r, FilingStatusModel::Charter).data());
        QCOMPARE(QString::fromUtf8(cells.at(1)), w->grdFiling->model()->index(r, FilingStatusModel::Name).data());
    }
    // Cancelling the file dialog writes nothing and says nothing.
    env.dialogs.cancelFile();
    // With the dialog cancelled, the export must end quietly.
    w->cmdExport->click();
    // No message box is raised, neither an error nor a confirmation.
    QCOMPARE(env.dialogs.messages().size(), 0);

    // Another year loads its own rows.
    choose(w->cboShow, QStringLiteral("All"));
    // loadYear is called directly, and the year combo is expected to follow it.
    w->loadYear(2024);
    QCOMPARE(w->cboYear->currentText(), QStringLiteral("2024"));
    // For 2024, only 1003 filed, and 1004 has no 2024 report, so it drops out: that gives 1 of 5
    // (20 %), 4 not filed, and 1003's refusal.
    QCOMPARE(w->lblCounts->text(), QStringLiteral("1 of 5 filed (20%), 4 not filed, 1 with refused attempts"));
}

void TestFilingStatusWindow::charts_holdTheSeasonAndThePlaces()
{
    Env env;
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    // The days chart holds two series: the filings of each day and their running total.
    QCOMPARE(w->chtDays->chart()->series().size(), 2);
    const QList<QPointF> daily = points(w->chtDays, QStringLiteral("Filed that day"));
    const QList<QPointF> total = points(w->chtDays, QStringLiteral("Filed in all"));
    // January 30 to March 1: every day, those without filings at 0.
    QCOMPARE(daily.size(), 31);
    // January 30 to March 1 inclusive is 2 + 28 + 1 = 31 days, and each day has a point, including
    // days with no filing.
    QCOMPARE(total.size(), 31);
    // The x value is milliseconds since the epoch and is read back in UTC to get the first day.
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(qint64(daily.first().x()), Qt::UTC).date(), QDate(2026, 1, 30));
    // The first day holds 1004's filing on 01-30, and 01-31 has none.
    QCOMPARE(daily.first().y(), 1.0);
    QCOMPARE(daily.at(1).y(), 0.0);
    // The running total ends at the four charters that filed.
    QCOMPARE(total.last().y(), 4.0);
    // By default the places chart groups by region: region 1 holds 1001 to 1003, region 2 holds
    // 1004, 1006 and 60001.
    QCOMPARE(categories(w->chtPlaces), (QStringList{"1", "2"}));
    // Three charters are expected in each region, and two filed in each.
    QCOMPARE(bars(w->chtPlaces, QStringLiteral("Expected")), (QList<qreal>{3, 3}));
    QCOMPARE(bars(w->chtPlaces, QStringLiteral("Filed")), (QList<qreal>{2, 2}));

    choose(w->cboChartBy, QStringLiteral("By state"));
    // Grouped by state, the categories come out sorted, MD before VA.
    QCOMPARE(categories(w->chtPlaces), (QStringList{"MD", "VA"}));
    choose(w->cboRegion, QStringLiteral("1"));
    // A region filter also narrows the places chart: region 1 holds only VA charters.
    QCOMPARE(categories(w->chtPlaces), QStringList{"VA"});
    // VA has two filers, 1001 and 1002.
    QCOMPARE(bars(w->chtPlaces, QStringLiteral("Filed")), QList<qreal>{2});
    // The days chart follows the region filter. Region 1's filings fall on 02-10 and 02-12, a span
    // of three days (1, 0, 1), short enough to be drawn as bars.
    QCOMPARE(bars(w->chtDays, QStringLiteral("Filed that day")), (QList<qreal>{1, 0, 1}));
    // Refresh keeps the filters and the chart chosen.
    w->cmdRefresh->click();
    // Refresh reloads the data but keeps the chart grouping and the region filter.
    QCOMPARE(w->cboChartBy->currentText(), QStringLiteral("By state"));
    QCOMPARE(w->cboRegion->currentText(), QStringLiteral("1"));
    QCOMPARE(categories(w->chtPlaces), QStringList{"VA"});
    // Only 1001 and 1002 filed in region 1, so the running total now ends at 2.
    QCOMPARE(points(w->chtDays, QStringLiteral("Filed in all")).last().y(), 2.0);

    // Drawn, the charts are more than an empty frame.
    QVERIFY(test::showSettled(w));
    // The chart is grabbed only after showSettled, so the image holds the laid-out, drawn chart
    // rather than an empty widget.
    const QImage image = w->chtPlaces->grab().toImage();
    QSet<QRgb> colours;
    // Only every fourth pixel in each direction is sampled, so an area of the sought colour must
    // be roughly four pixels across to be found.
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    QVERIFY(colours.contains(QColor(0x2e, 0x7d, 0x32).rgb()));
}

// The per-day chart over a season of one day, of a few days and of a month:
// each day once on its axis, every count axis in whole steps, the bars of a
// short season drawn.
void TestFilingStatusWindow::dayChart_daysReadAsDaysCountsWhole_data()
{
    // Times are given in the order of charters 1001, 1002, 1004 and 1006. An empty list leaves the
    // fixture's own filing times in place.
    QTest::addColumn<QStringList>("filedAt"); // 1001, 1002, 1004, 1006; empty keeps the fixture's
    QTest::addColumn<QList<qreal>>("perDay");
    QTest::addColumn<bool>("bars");
    // All four filings fall on 02-10, so the season is one day long and holds one count of 4.
    QTest::newRow("one day") << QStringList{"2026-02-10T09:00:00Z", "2026-02-10T11:00:00Z", "2026-02-10T14:00:00Z",
                                            "2026-02-10T16:00:00Z"}
                             << QList<qreal>{4} << true;
    // Two filings fall on 02-10 and two on 02-12, giving three days with counts 2, 0 and 2.
    QTest::newRow("three days") << QStringList{"2026-02-10T09:00:00Z", "2026-02-12T11:00:00Z", "2026-02-12T14:00:00Z",
                                               "2026-02-10T16:00:00Z"}
                                << QList<qreal>{2, 0, 2} << true;
    QList<qreal> month(31, 0);
    // Counting from January 30, index 11 is Feb 10 (1001), index 13 is Feb 12 (1002) and index 30
    // is Mar 1 (1006). Index 0 is 1004 on Jan 30.
    month[0] = month[11] = month[13] = month[30] = 1;
    // A month-long season is drawn as a line over a date-time axis, so no bar set is expected.
    QTest::newRow("a month") << QStringList{} << month << false;
}

void TestFilingStatusWindow::dayChart_daysReadAsDaysCountsWhole()
{
    QFETCH(QStringList, filedAt);
    QFETCH(QList<qreal>, perDay);
    QFETCH(bool, bars);
    Env env;
    QVERIFY(env.filled);
    // These are the numbers setUploader takes for the reports of 1001, 1002, 1004 and 1006,
    // matched by position to the filedAt column.
    const int joins[] = {1, 2, 4, 6};
    // Index 1 (1002) keeps the va123 uploader, and the others get the fixture's other channel, so
    // only the times change.
    for (int i = 0; i < filedAt.size(); ++i)
        QVERIFY(test::setUploader(env.db, joins[i], QStringLiteral("12/31/2025"),
                                  i == 1 ? QStringLiteral("va123") : QStringLiteral("Courio"),
                                  filedAt.at(i)));
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    // Waiting for the window to settle lets the charts lay out their axes and ticks before they
    // are read and grabbed.
    QVERIFY(test::showSettled(w));
    QChart *chart = w->chtDays->chart();
    QList<qreal> counts;
    QBarSet *dailyBars = nullptr;
    // The daily counts may come from a bar set or from a line series, and both feed one list, so a
    // single comparison covers either shape.
    for (QAbstractSeries *series : chart->series()) {
        if (auto *b = qobject_cast<QBarSeries *>(series))
            for (QBarSet *set : b->barSets())
                if (set->label() == QLatin1String("Filed that day")) {
                    dailyBars = set;
                    for (int i = 0; i < set->count(); ++i)
                        counts << set->at(i);
                }
        if (series->name() == QLatin1String("Filed that day"))
            for (const QPointF &p : static_cast<QLineSeries *>(series)->points())
                counts << p.y();
    }
    QCOMPARE(counts, perDay);
    // Bars are expected exactly when the row says so: the one-day and three-day seasons have them,
    // the month does not.
    QCOMPARE(dailyBars != nullptr, bars);
    const QList<QPointF> total = points(w->chtDays, QStringLiteral("Filed in all"));
    // The running total has one point per day whatever the shape, and it ends at the four filers.
    QCOMPARE(total.size(), perDay.size());
    QCOMPARE(total.last().y(), 4.0);

    // No label of the day axis twice.
    QStringList labels;
    // Day labels come either from a category axis or, on a date-time axis, from recomputing each
    // tick's label.
    for (QAbstractAxis *axis : chart->axes(Qt::Horizontal)) {
        if (auto *days = qobject_cast<QBarCategoryAxis *>(axis))
            labels = days->categories();
        if (auto *time = qobject_cast<QDateTimeAxis *>(axis)) {
            const qint64 from = time->min().toMSecsSinceEpoch();
            const qint64 to = time->max().toMSecsSinceEpoch();
            // Tick t sits at from + (to − from)·t/(ticks − 1) and is formatted in the C locale
            // with the axis format. With 5 ticks, tick 2 lands halfway across the range.
            for (int t = 0; t < time->tickCount(); ++t)
                labels << QLocale::c().toString(
                    QDateTime::fromMSecsSinceEpoch(from + (to - from) * t / (time->tickCount() - 1), Qt::UTC),
                    time->format());
        }
    }
    // There must be either a label for each day or at least two labels for the whole range.
    QVERIFY(labels.size() >= perDay.size() || labels.size() >= 2);
    // The labels, turned into a set, keep their count, so no day is labelled twice.
    QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
    if (bars) {
        // Short seasons label each day in turn, starting with Feb 10.
        QCOMPARE(labels.first(), QStringLiteral("Feb 10"));
        QCOMPARE(labels.size(), perDay.size());
    }

    // Counts in whole steps on both charts: 0, 1, 2, ... never 0, 0, 1, 1.
    for (QChartView *view : {w->chtDays, w->chtPlaces})
        for (QAbstractAxis *axis : view->chart()->axes(Qt::Vertical)) {
            // Every vertical axis on both charts must be a value axis, so the step check below
            // applies to all of them.
            auto *count = qobject_cast<QValueAxis *>(axis);
            QVERIFY(count);
            // The step is (max − min)/(ticks − 1). For example, 0 to 4 over 5 ticks gives a step
            // of 1, while 0 to 1 over 3 ticks gives 0.5 and would fail the check.
            const double step = (count->max() - count->min()) / (count->tickCount() - 1);
            QVERIFY2(step >= 1 && step == std::floor(step),
                     qPrintable(QStringLiteral("%1 to %2 in %3 ticks")
                                    .arg(count->min())
                                    .arg(count->max())
                                    .arg(count->tickCount())));
        }

    // A short season's bars are drawn.
    if (bars) {
        // Here every second pixel is sampled, finer than the places check, because bars of a short
        // season may be narrow.
        const QImage image = w->chtDays->grab().toImage();
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; y += 2)
            for (int x = 0; x < image.width() && !drawn; x += 2)
                drawn = image.pixel(x, y) == QColor(0x2e, 0x7d, 0x32).rgb();
        QVERIFY(drawn);
    }
}

// "Refused attempts" lists who tried, filed since or not; "Refused and not
// filed" only those still to call, and the counts line answers for each.
void TestFilingStatusWindow::refusedNotFiled_isTheCallList()
{
    Env env;
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    choose(w->cboShow, QStringLiteral("Refused attempts"));
    // Refused attempts lists both charters that were refused, whether or not they filed since.
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter), (QStringList{"1001", "1003"}));
    // 1001 was refused at 15:29 and filed at 15:30, so one of the two refused charters filed
    // afterwards; this suffix appears only under this filter.
    QCOMPARE(w->lblCounts->text(), QStringLiteral("4 of 6 filed (67%), 2 not filed, 2 with refused attempts; "
                                                  "1 of 2 with refused attempts filed after"));
    choose(w->cboShow, QStringLiteral("Refused and not filed"));
    // Refused and not filed leaves 1003, the one still without a report.
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter), QStringList{"1003"});
    // The suffix now counts from the not-filed side: of 1003 and 60001, only 1003 had refused
    // attempts.
    QCOMPARE(w->lblCounts->text(), QStringLiteral("4 of 6 filed (67%), 2 not filed, 2 with refused attempts; "
                                                  "1 of 2 not filed had refused attempts"));
    choose(w->cboState, QStringLiteral("MD"));
    // MD has no refused charter, so the table is empty.
    QVERIFY(column(w->grdFiling, FilingStatusModel::Charter).isEmpty());
    // The counts and suffix follow the MD filter: 0 of its 1 not-filed charter had refused
    // attempts.
    QCOMPARE(w->lblCounts->text(), QStringLiteral("2 of 3 filed (67%), 1 not filed, 0 with refused attempts; "
                                                  "0 of 1 not filed had refused attempts"));
    // With no rows shown, the CSV text ends straight after its header line.
    QVERIFY(w->shownCsv().endsWith(QLatin1String("last_refusal\r\n")));

    // Without a log neither refusal filter can be chosen.
    Env without(false);
    // A second environment, built without the filing log.
    frmFilingStatus *plain = without.open();
    QVERIFY(plain);
    // The combo's default model is a QStandardItemModel, whose items can be disabled one by one.
    auto *showModel = qobject_cast<QStandardItemModel *>(plain->cboShow->model());
    QVERIFY(showModel);
    // Without a log, the refusal filters stay in the list but cannot be chosen.
    QVERIFY(!showModel->item(plain->cboShow->findText(QStringLiteral("Refused and not filed")))->isEnabled());
}

// The share filed per place under the pointer, and last year's filing
// beside this year's.
void TestFilingStatusWindow::lastYearAndSharesFiled()
{
    Env env;
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    // Takes the first bar series of the places chart.
    QBarSeries *places = nullptr;
    for (QAbstractSeries *series : w->chtPlaces->chart()->series())
        places = places ? places : qobject_cast<QBarSeries *>(series);
    QVERIFY(places);
    QCOMPARE(categories(w->chtPlaces), (QStringList{"1", "2"}));
    // Hovering category 1 (region 2) shows its share: 2 of 3 filed, 67 %.
    emit places->hovered(true, 1, places->barSets().first());
    QCOMPARE(w->chtPlaces->toolTip(), QStringLiteral("Region 2: 2 of 3 filed (67%)"));
    emit places->hovered(false, 1, places->barSets().first());
    // Leaving the bar clears the tooltip.
    QVERIFY(w->chtPlaces->toolTip().isEmpty());
    choose(w->cboChartBy, QStringLiteral("By state"));
    choose(w->cboSE, QStringLiteral("S1"));
    // After the regrouping, the bar series is looked up again before use.
    for (QAbstractSeries *series : w->chtPlaces->chart()->series())
        if (auto *b = qobject_cast<QBarSeries *>(series))
            places = b;
    emit places->hovered(true, 0, places->barSets().last());
    // In S1, VA holds 1001 (filed) and 1003 (not filed): 1 of 2, 50 %. The hovered set is the last
    // one, so the tooltip answers for the category whichever set is hovered.
    QCOMPARE(w->chtPlaces->toolTip(), QStringLiteral("State VA: 1 of 2 filed (50%)"));

    // Gamma filed its 2024 report on 02/01/2025 and nothing yet for 2025.
    choose(w->cboSE, QStringLiteral("All"));
    const QHeaderView *header = w->grdFiling->horizontalHeader();
    // Last year's filing time sits directly right of this year's, so the two can be read side by
    // side.
    QCOMPARE(header->visualIndex(FilingStatusModel::LastYearFiledAt),
             header->visualIndex(FilingStatusModel::FiledAt) + 1);
    QVERIFY(!w->grdFiling->isColumnHidden(FilingStatusModel::LastYearFiledAt));
    // Only 1003 had a 2024 report, and its time shows as a date only.
    QCOMPARE(column(w->grdFiling, FilingStatusModel::LastYearFiledAt),
             (QStringList{"", "", "2025-02-01", "", "", ""}));
    // Sorted up by it, the early filers of last year come first, those
    // without a report last year last.
    w->grdFiling->sortByColumn(FilingStatusModel::LastYearFiledAt, Qt::AscendingOrder);
    // Sorted ascending, the one earlier filing comes first and the empty cells after it.
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter).first(), QStringLiteral("1003"));
}

// A name or reason longer than a column's sample is shown whole when the
// window has the room, the table not wider than the window, and whole in
// its tooltip when it does not.
void TestFilingStatusWindow::longNameAndReason_fitTheirColumns()
{
    Env env;
    const QString name = QStringLiteral("Postal Employees Federal Credit Union of the Capital Region");
    const QString reason = QStringLiteral("Too many wrong PINs; try again later.");
    // Attempt 5 is the refusal whose reason row 0 (1001) shows, as the tooltip check below
    // confirms.
    QVERIFY(env.db.exec({QStringLiteral("update CU030 set CU_Name = '") + name +
                             QStringLiteral("' where CU_Number = 1002"),
                         QStringLiteral("update qvx_filing_log set reason = '") + reason +
                             QStringLiteral("' where attempt_id = 5")}));
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    // At 1700 pixels the window is wide enough for both long texts in full.
    w->resize(1700, w->height());
    QVERIFY(test::showSettled(w));
    QTableView *grid = w->grdFiling;
    const QFontMetrics fm = grid->fontMetrics();
    // The name column must be wider than the text itself, so nothing is elided.
    QVERIFY2(grid->columnWidth(FilingStatusModel::Name) > fm.horizontalAdvance(name),
             qPrintable(QString::number(grid->columnWidth(FilingStatusModel::Name))));
    QVERIFY(grid->columnWidth(FilingStatusModel::LastRefusal) > fm.horizontalAdvance(reason));
    // The header is no longer than the viewport, so the table needs no horizontal scrolling.
    QVERIFY2(grid->horizontalHeader()->length() <= grid->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2")
                            .arg(grid->horizontalHeader()->length())
                            .arg(grid->viewport()->width())));
    // The tooltip carries the full text whether or not the cell is wide enough.
    QCOMPARE(grid->model()->index(1, FilingStatusModel::Name).data(Qt::ToolTipRole).toString(), name);
    QCOMPARE(grid->model()->index(0, FilingStatusModel::LastRefusal).data(Qt::ToolTipRole).toString(), reason);

    // Narrower, the two share what room there is: the table still no wider
    // than the window, the name not below a short name's width.
    w->resize(1280, w->height());
    QVERIFY(test::showSettled(w));
    // At 1280 pixels the long name no longer fits.
    QVERIFY(grid->columnWidth(FilingStatusModel::Name) < fm.horizontalAdvance(name));
    const int shortName = fm.horizontalAdvance(QStringLiteral("Lakeside Teachers FCU"));
    // The name column still keeps the width of a typical short name.
    QVERIFY(grid->columnWidth(FilingStatusModel::Name) >= shortName);
    // The reason column is kept at least as wide as the word "Reason".
    QVERIFY(grid->columnWidth(FilingStatusModel::LastRefusal) >= fm.horizontalAdvance(QStringLiteral("Reason")));
    QVERIFY(grid->horizontalHeader()->length() <= grid->viewport()->width());
}

void TestFilingStatusWindow::withoutLog_noRefusalColumns()
{
    Env env(false);
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    // Without a log the counts line drops its refusal part.
    QCOMPARE(w->lblCounts->text(), QStringLiteral("4 of 6 filed (67%), 2 not filed"));
    // The refusal columns are hidden, while Filed by, which comes from the reports, stays visible.
    QVERIFY(w->grdFiling->isColumnHidden(FilingStatusModel::Refused));
    QVERIFY(!w->grdFiling->isColumnHidden(FilingStatusModel::FiledBy));
    QVERIFY(env.dialogs.shown().isEmpty());
}

void TestFilingStatusWindow::failedLoad_keepsTheTableAndSaysWhy()
{
    Env env;
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    // Renaming the report table makes the next load fail.
    QVERIFY(env.db.exec({QStringLiteral("alter table QVXReport rename to qvxreport_gone")}));
    // The year picked as a user picks it.
    choose(w->cboYear, QStringLiteral("2024"));
    // choose() alone does not emit activated, so the signal is emitted by hand to run the user's
    // path.
    emit w->cboYear->activated(w->cboYear->currentIndex());
    // One message is shown, and its text is not empty.
    QCOMPARE(env.dialogs.messages().size(), 1);
    QVERIFY(!env.dialogs.prompts().first().isEmpty());
    // After the failure, the combo and year go back to 2025.
    QCOMPARE(w->cboYear->currentText(), QStringLiteral("2025"));
    QCOMPARE(w->year(), 2025);
    // The old table and counts are kept rather than cleared.
    QCOMPARE(w->grdFiling->model()->rowCount(), 6);
    QCOMPARE(w->lblCounts->text(), QStringLiteral("4 of 6 filed (67%), 2 not filed, 2 with refused attempts"));
}

void TestFilingStatusWindow::doubleClick_opensReportAsOpenCharterDoes_data()
{
    QTest::addColumn<QString>("addLevel");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<int>("charter");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QStringList>("messages");
    // 1002 has two reports in 2025. The double-click loads the one dated 12/31/2025 and raises no
    // message.
    QTest::newRow("agency-wide, two reports in the year") << "A"
                                                          << "" << 1002 << "12/31/2025" << QStringList();
    // A charter that has not filed loads nothing and says "Report Not Found.".
    QTest::newRow("not filed") << "A"
                               << "" << 60001 << "" << QStringList{QStringLiteral("Report Not Found.")};
    // A state-level user's list holds the state charters of its state, which
    // it may open as in the dialog.
    QTest::newRow("state user, state charter") << "S"
                                               << "MD" << 60001 << "" << QStringList{QStringLiteral("Report Not Found.")};
}

// A double-click on a row should act like opening that charter by number: the report loads, or a
// message says why not.
void TestFilingStatusWindow::doubleClick_opensReportAsOpenCharterDoes()
{
    QFETCH(QString, addLevel);
    QFETCH(QString, scope);
    QFETCH(int, charter);
    QFETCH(QString, loaded);
    QFETCH(QStringList, messages);
    // Each row sets the user's add level and scope, so the same path is tried as agency and as
    // state user.
    Env env(true, addLevel, scope);
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    QVERIFY(test::showSettled(w));
    // The row is found by charter in the table's current order, not assumed to be a fixed index.
    const int row = int(column(w->grdFiling, FilingStatusModel::Charter).indexOf(QString::number(charter)));
    QVERIFY(row >= 0);
    QTableView *grid = w->grdFiling;
    // The click lands on the centre of the Name cell of that row.
    const QRect cell = grid->visualRect(grid->model()->index(row, FilingStatusModel::Name));
    // The first click of a double-click chooses the row, the second opens it.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // The prompts are exactly the expected messages: none on success.
    QCOMPARE(env.dialogs.prompts(), messages);
    // The loaded report date is empty when nothing was loaded.
    QCOMPARE(env.state.report.header(slot::Report_Date), loaded);
    if (!loaded.isEmpty()) {
        QCOMPARE(env.state.report.header(slot::cu_number), QString::number(charter));
        QCOMPARE(env.window.report()->windowTitle(),
                 QStringLiteral("Quorix - Charter Number ") + QString::number(charter));
        // The uploader line gives va123 and the time of 1002's later report, 02/12/2026 09:00 UTC.
        QCOMPARE(env.window.uploaderText(), QStringLiteral("Uploaded by va123 on 02/12/2026 09:00 UTC"));
    }
}

void TestFilingStatusWindow::printout_landscapeCaptionsOnEveryPage()
{
    QList<FilingStatusRow> rows;
    // There are 150 rows, enough for several pages. Row 0's name is far wider than its column.
    for (int i = 0; i < 150; ++i) {
        FilingStatusRow r;
        r.charter = 1000 + i;
        r.name = i == 0 ? QStringLiteral("A Credit Union With A Name Far Too Long For Its Column On The Page")
                        : QStringLiteral("CU %1").arg(i);
        r.state = QStringLiteral("VA");
        // Row 1 has 2 refusals, and row 2 gets 5 just below, with a long reason.
        r.refusedAttempts = i == 1 ? 2 : 0;
        r.lastRefusal = i == 1 ? QStringLiteral("Wrong PIN")
                        : i == 2 ? QStringLiteral("Too many wrong PINs; try again later. The charter stays locked for "
                                                  "fifteen minutes after the fifth wrong PIN in a row.")
                                 : QString();
        if (i == 2) {
            r.refusedAttempts = 5;
            r.lastRefusedAt = QDateTime(QDate(2026, 2, 2), QTime(8, 0), Qt::UTC);
        }
        // Rows other than 1 keep the time already set, so row 2 keeps 02-02 08:00 and the rest
        // stay empty.
        r.lastRefusedAt = i == 1 ? QDateTime(QDate(2026, 2, 1), QTime(10, 5), Qt::UTC) : r.lastRefusedAt;
        // Odd rows are filed, giving 75 of 150.
        if (i % 2) {
            r.reportDate = QStringLiteral("12/31/2025");
            r.filedAt = QDateTime(QDate(2026, 2, 1), QTime(9, 0), Qt::UTC);
            r.filedBy = QStringLiteral("Courio");
            r.channel = FilingChannel::Courio;
        }
        rows << r;
    }
    // The recording printer keeps each drawing operation, with its page and coordinates, for
    // inspection.
    RecordingPrinter printer;
    QImage days(500, 280, QImage::Format_RGB32);
    QImage places(400, 280, QImage::Format_RGB32);
    // The counts text, the "Shown" text, the date and both chart images are passed in, and the
    // rows are printed as given.
    PrintFilingStatus(printer,
                      {2025, QStringLiteral("75 of 150 filed (50%), 75 not filed, 1 with refused attempts"),
                       QStringLiteral("Shown: state VA"), QStringLiteral("03/15/2026"), true, QString(), days, places},
                      rows);
    // The counts and both charts on the first page, above the table.
    const QList<PrintOp> images = printer.ops(PrintOp::Image);
    // Exactly two images are drawn: the days chart and the places chart.
    QCOMPARE(images.size(), 2);
    // The recorded values 500 and 400 match the two images' widths, so days comes first and places
    // second.
    QCOMPARE(images.at(0).value, 500);
    QCOMPARE(images.at(1).value, 400);
    const PrintOp *counts =
        printer.findText(QStringLiteral("75 of 150 filed (50%), 75 not filed, 1 with refused attempts"));
    QVERIFY(counts);
    const PrintOp *firstCaption = printer.findText(QStringLiteral("Charter"));
    QVERIFY(firstCaption);
    for (const PrintOp &image : images) {
        // Both images are on page 1, below the counts and above the first Charter caption.
        QCOMPARE(image.page, 1);
        QVERIFY(image.y > counts->y);
        QVERIFY(image.y2 <= firstCaption->y);
        // Each image spans more than 4000 units across the page.
        QVERIFY(image.x2 - image.x > 4000);
    }
    // The days chart ends before the places chart starts, so they sit side by side.
    QVERIFY(images.at(0).x2 <= images.at(1).x);
    QVERIFY(printer.ended());
    // The first operation sets landscape, before anything is drawn.
    QCOMPARE(printer.ops().first().kind, PrintOp::Orientation);
    QCOMPARE(printer.ops().first().value, int(PageOrientation::Landscape));
    const int pages = printer.page();
    // 150 rows need at least two pages.
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    int captions = 0;
    QSet<int> charterLines;
    for (const PrintOp &op : printer.ops(PrintOp::Text)) {
        // Each page repeats the bold Charter caption, counted to compare with the page count.
        if (op.text == QLatin1String("Charter")) {
            QVERIFY(op.bold);
            ++captions;
        }
        bool number = false;
        const int n = op.text.toInt(&number);
        // A number at x 0 is a charter in the first column, and all 150 must appear.
        if (number && op.x == 0)
            charterLines.insert(n);
        // No text runs past the printable height.
        QVERIFY2(op.y + RecordingPrinter::lineHeight(op.fontSize) <= printer.printableHeight, qPrintable(op.text));
    }
    QCOMPARE(captions, pages);
    QCOMPARE(charterLines.size(), 150);
    // The last page number appears on its own or at the end of a footer line.
    QVERIFY(printer.findText(QStringLiteral("Page %1").arg(pages)) || [&] {
        for (const PrintOp &op : printer.ops(PrintOp::Text))
            if (op.text.endsWith(QStringLiteral("Page %1").arg(pages)))
                return true;
        return false;
    }());
    QVERIFY(printer.findText(QStringLiteral("75 of 150 filed (50%), 75 not filed, 1 with refused attempts")));
    // Unfiled rows print "not filed".
    QVERIFY(printer.findText(QStringLiteral("not filed")));
    // The refusal cell joins the date and the reason, as in row 1's "2026-02-01 Wrong PIN".
    QVERIFY(printer.findText(QStringLiteral("2026-02-01 Wrong PIN")));
    // A name or reason too long for its column is printed whole, wrapped
    // over the lines of its row in its column.
    const auto wrapped = [&printer](const QString &start) {
        // Collects the pieces of a wrapped cell: every text at the x of its first piece, up to the
        // next row.
        QStringList pieces;
        int x = -1;
        for (const PrintOp &op : printer.ops(PrintOp::Text)) {
            if (x < 0 && op.text.startsWith(start))
                x = op.x;
            else if (x >= 0 && op.x == 0)
                break; // the next row
            if (x >= 0 && op.x == x)
                pieces << op.text;
        }
        return pieces;
    };
    const QStringList name = wrapped(QStringLiteral("A Credit Union"));
    QVERIFY2(name.size() >= 2, qPrintable(name.join(QLatin1Char('|'))));
    // Joined with spaces, the pieces give back the whole name.
    QCOMPARE(name.join(QLatin1Char(' ')),
             QStringLiteral("A Credit Union With A Name Far Too Long For Its Column On The Page"));
    // Row 2's reason wraps the same way, starting with its date.
    const QStringList reason = wrapped(QStringLiteral("2026-02-02 Too many"));
    QVERIFY2(reason.size() >= 2, qPrintable(reason.join(QLatin1Char('|'))));
    QCOMPARE(reason.join(QLatin1Char(' ')),
             QStringLiteral("2026-02-02 Too many wrong PINs; try again later. The charter stays locked for fifteen "
                            "minutes after the fifth wrong PIN in a row."));
}

void TestFilingStatusWindow::pdf_holdsTheShownRows()
{
    // The test fails outright when pdftotext is missing, instead of being skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QFAIL("pdftotext (poppler-utils) is needed");
    Env env;
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    choose(w->cboShow, QStringLiteral("Not filed"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("status.pdf"));
    env.dialogs.answerFile(path);
    // The PDF is written with the Not filed filter active, so it holds only those rows.
    w->cmdPdf->click();
    QVERIFY(env.dialogs.messages().isEmpty());
    QProcess p;
    // -layout keeps the columns, and "-" sends the text to standard output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(60000));
    // simplified() collapses runs of spaces, so phrases can be matched across the layout's
    // spacing.
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    QVERIFY2(text.contains(QStringLiteral("Filing Status, report year 2025")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("4 of 6 filed (67%), 2 not filed, 2 with refused attempts")));
    // The "Shown" line names the active filter.
    QVERIFY(text.contains(QStringLiteral("Shown: not filed")));
    QVERIFY(text.contains(QStringLiteral("Gamma CU")));
    QVERIFY(text.contains(QStringLiteral("Harbor State CU")));
    // Alpha FCU filed, so it is absent under this filter.
    QVERIFY(!text.contains(QStringLiteral("Alpha FCU")));
    // The window's two charts are on the first page.
    QProcess list;
    // pdfimages -list prints one line per image, with its page number first.
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    QVERIFY(list.waitForFinished(60000));
    int onFirstPage = 0;
    // Lines starting with "1 " that contain "image" count the images on page 1.
    for (const QString &line : QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.simplified().startsWith(QLatin1String("1 ")) && line.contains(QLatin1String("image")))
            ++onFirstPage;
    // Both charts are on page 1.
    QCOMPARE(onFirstPage, 2);
}

void TestFilingStatusWindow::statusCommand_runsAsProcess()
{
    // This database is separate from any Env, and only the command reads it.
    test::TestCentralDatabase db{QStringLiteral("sqlite")};
    QVERIFY(test::fillFilingSeason(db));
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("qvx5"));
    // The built qvx5 is copied into the temporary directory, and the configuration files below are
    // written into that same directory.
    QVERIFY(QFile::copy(QStringLiteral(QVX_BUILD_DIR "/qvx5"), copy));
    QProcess whoami;
    whoami.start(QStringLiteral("id"), {QStringLiteral("-un")});
    QVERIFY(whoami.waitForFinished());
    // The login name from `id -un` is the section name of permissions.ini.
    const QByteArray user = whoami.readAllStandardOutput().trimmed();
    // Writes the server database and a permissions section for the current user. The levels lines
    // set the scope of each run.
    const auto configure = [&](const QByteArray &serverDb, const QByteArray &levels, const QByteArray &number) {
        QVERIFY(test::writeAll(dir.filePath(QStringLiteral("qvx5.INI")),
                               "[QVX5]\nApp_Type=2\nServerDB=" + serverDb + "\n"));
        QVERIFY(test::writeAll(dir.filePath(QStringLiteral("permissions.ini")),
                               "[" + user + "]\nEmployeeNumber=" + number + "\nEmployeeRegion=1\n" + levels));
    };
    // Runs "status" with the given arguments under TZ=UTC and returns its exit code. Output and
    // errors land in out and err.
    const auto run = [&](const QStringList &args, QByteArray &out, QByteArray &err) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        p.setProcessEnvironment(env);
        p.start(copy, QStringList{QStringLiteral("status")} + args);
        p.waitForFinished(60000);
        out = p.readAllStandardOutput();
        err = p.readAllStandardError();
        return p.exitCode();
    };
    // An agency-wide user, with add, update and access at A.
    configure(db.address().toUtf8(), "QVX=A\nQVXADD=A\nQVXUPDATE=A\nQVXDELETE=N\n", "hq01");
    QByteArray out;
    QByteArray err;
    // The ten columns first and in their order, then the refusals as the
    // window's export has them.
    const QByteArray header("charter,name,state,region,se,district,status,report_date,filed_at,filed_by,"
                            "refused_attempts,last_refused_at,last_refusal\n");
    // The command writes the same columns as the window's export, but with "\n" line ends instead
    // of CR LF.
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--csv")}, out, err), 0);
    QCOMPARE(out, header + "1001,Alpha FCU,VA,1,S1,3,Active,12/31/2025,2026-02-10T15:30:00Z,Courio,1,"
                           "2026-02-10T15:29:00Z,Check digit\n"
                           "1002,Beta FCU,VA,1,S2,4,Active,12/31/2025,2026-02-12T09:00:00Z,va123,0,,\n"
                           "1003,Gamma CU,VA,1,S1,5,Active,,,,3,2026-02-01T10:05:00Z,locked_out\n"
                           "1004,Delta CU,MD,2,S3,6,Merged,12/31/2025,2026-01-30T11:00:00Z,md001,0,,\n"
                           "1006,Zeta CU,MD,2,S3,7,Active,12/31/2025,2026-03-01T12:00:00Z,Courio,0,,\n"
                           "60001,Harbor State CU,MD,2,S4,,\" active \",,,,0,,\n");
    // A successful run writes nothing to standard error.
    QVERIFY(err.isEmpty());
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--not-filed"),
                  QStringLiteral("--csv"), QStringLiteral("--region"), QStringLiteral("1")},
                 out, err),
             0);
    // --not-filed in region 1 leaves only 1003.
    QCOMPARE(out, header + "1003,Gamma CU,VA,1,S1,5,Active,,,,3,2026-02-01T10:05:00Z,locked_out\n");

    // Plain: the counts first, then a table whose columns line up.
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--state"), QStringLiteral("md")},
                 out, err),
             0);
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The plain output is five lines: the counts, the heading and the three MD rows. The state is
    // given in lowercase and still matched.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), QStringLiteral("2 of 3 filed (67%), 1 not filed, 0 with refused attempts"));
    // The heading starts with Charter, padded to the column width.
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("Charter  Name ")), qPrintable(lines.at(1)));
    const qsizetype statusColumn = lines.at(1).indexOf(QStringLiteral("Status"));
    // Merged (1004) starts under the Status heading, so the columns line up.
    QCOMPARE(lines.at(2).indexOf(QStringLiteral("Merged")), statusColumn);
    // The last line is 60001, which has not filed.
    QVERIFY(lines.at(4).contains(QStringLiteral("not filed")));

    // A state-level user sees the state charters of its state only: those
    // whose reports it may retrieve.
    configure(db.address().toUtf8(), "QVX=S\nQVXADD=S\nQVXUPDATE=S\nQVXDELETE=N\n", "md12");
    // The state user gets only 60001, the state charter in MD.
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--csv")}, out, err), 0);
    // The row is the same as in the agency-wide run.
    QCOMPARE(out, header + "60001,Harbor State CU,MD,2,S4,,\" active \",,,,0,,\n");

    // A place outside the scope is said to be so, not counted as "0 of 0".
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--state"), QStringLiteral("va")},
                 out, err),
             2);
    // A place outside the user's scope exits with 2, writes nothing to stdout and gives its reason
    // on stderr.
    QVERIFY(out.isEmpty());
    // The message names both the requested place and the user's own.
    QCOMPARE(err, QByteArray("qvx5 status: State VA is outside your scope (state MD).\n"));
    configure(db.address().toUtf8(), "QVX=R\nQVXADD=R\nQVXUPDATE=R\nQVXDELETE=N\n", "va07");
    // No --year is given here, and the scope check still stops the run with exit code 2.
    QCOMPARE(run({QStringLiteral("--region"), QStringLiteral("2")}, out, err), 2);
    QVERIFY(out.isEmpty());
    QCOMPARE(err, QByteArray("qvx5 status: Region 2 is outside your scope (region 1).\n"));
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--region"), QStringLiteral("1")},
                 out, err),
             0);
    // Region 1 is in scope, and its counts are those of the window's region 1.
    QVERIFY2(out.startsWith("2 of 3 filed (67%), 1 not filed"), out.constData());

    // What a charter list or a filing put into a name or a refusal reaches a
    // spreadsheet as text and a terminal as plain text on its own line.
    configure(db.address().toUtf8(), "QVX=A\nQVXADD=A\nQVXUPDATE=A\nQVXDELETE=N\n", "hq01");
    // This query writes straight into the test database.
    QSqlQuery forge(db.db());
    // The name now begins with "=".
    QVERIFY(forge.exec(QStringLiteral("update CU030 set CU_Name = '=HYPERLINK(\"http://x.example/\",\"Gamma\")' "
                                      "where CU_Number = 1003")));
    // Logs attempt 99 for 1003, whose reason holds a CR LF and control characters.
    QVERIFY(test::logAttempt(db, 99, QStringLiteral("2026-03-02T08:00:00Z"), 1003, QStringLiteral("12/31/2025"),
                             QStringLiteral("findings"),
                             QStringLiteral("Bad\r\n1004  Delta CU  MD  filed\x1b[2J\u009b31m")));
    // finish() ends the statement's active state before the child process runs.
    forge.finish();
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--csv"), QStringLiteral("--state"),
                  QStringLiteral("VA"), QStringLiteral("--not-filed")},
                 out, err),
             0);
    // The name gets a leading apostrophe and is quoted, with inner quotes doubled. The reason is
    // quoted and kept raw, with U+009B written as its UTF-8 bytes. Refusals rise from 3 to 4, and
    // the last refusal time becomes 03-02 08:00.
    QCOMPARE(out, header + "1003,\"'=HYPERLINK(\"\"http://x.example/\"\",\"\"Gamma\"\")\",VA,1,S1,5,Active,,,,4,"
                           "2026-03-02T08:00:00Z,\"Bad\r\n1004  Delta CU  MD  filed\x1b[2J\xc2\x9b"
                           "31m\"\n");
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--not-filed")}, out, err), 0);
    const QStringList forged = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Four lines: the reason's line break does not add one.
    QCOMPARE(forged.size(), 4); // the counts, the heading, 1003 and 60001
    // In the plain output, CR LF becomes " / " and the control characters are written as \x
    // escapes.
    QVERIFY2(forged.at(2).endsWith(QStringLiteral("Bad / 1004  Delta CU  MD  filed\\x1b[2J\\x9b31m")),
             qPrintable(forged.at(2)));

    // A two-digit year is refused with exit code 2.
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("25")}, out, err), 2);
    QVERIFY2(err.contains("four digits"), err.constData());
    // An unknown option gives the usage text and exit code 2.
    QCOMPARE(run({QStringLiteral("--states"), QStringLiteral("VA")}, out, err), 2);
    QVERIFY(err.startsWith("usage: qvx5 status"));

    // A central database that cannot be used: 2, and a reason.
    const QString junk = dir.filePath(QStringLiteral("junk.sqlite"));
    // 4096 bytes of 'x' are not a database.
    QVERIFY(test::writeAll(junk, QByteArray(4096, 'x')));
    configure(junk.toUtf8(), "QVX=A\nQVXADD=A\nQVXUPDATE=A\nQVXDELETE=N\n", "hq01");
    // The run exits with 2, stdout stays empty and stderr gives a reason.
    QCOMPARE(run({QStringLiteral("--csv")}, out, err), 2);
    QVERIFY(out.isEmpty());
    QVERIFY(!err.isEmpty());
}

// With a deadline for the year the window says it, marks each filing, counts
// the late ones and lists them alone under Late; the PDF carries the same.
// A year without one shows none of it.
void TestFilingStatusWindow::deadline_windowMarksFiltersAndPrints()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QFAIL("pdftotext (poppler-utils) is needed");
    Env env;
    QVERIFY(env.filled);
    // The deadline is set before the window opens, so the first load reads it.
    QVERIFY2(test::setFilingDeadline(env.db), qPrintable(env.db.db().lastError().text()));
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    // The counts add "1 late" after the filed share.
    QCOMPARE(w->lblCounts->text(), QStringLiteral("4 of 6 filed (67%), 1 late, 2 not filed, 2 with refused attempts"));
    QVERIFY(w->lblDeadline->isVisible());
    // The label gives the date the deadline moved to, Monday 03/02, and names the Saturday it
    // moved from; result.deadline itself holds 02/28.
    QCOMPARE(w->lblDeadline->text(),
             QStringLiteral("Deadline 03/02/2026 (moved from Saturday 02/28/2026), end of day US Eastern time"));
    QVERIFY(!w->grdFiling->isColumnHidden(FilingStatusModel::OnTime));
    // On time sits directly right of Channel.
    QCOMPARE(w->grdFiling->horizontalHeader()->visualIndex(FilingStatusModel::OnTime),
             w->grdFiling->horizontalHeader()->visualIndex(FilingStatusModel::Channel) + 1);
    // Unfiled rows have no mark.
    QCOMPARE(column(w->grdFiling, FilingStatusModel::OnTime),
             (QStringList{"on time", "on time", "", "late", "on time", ""}));
    // on_time comes after the log's columns, as the last column.
    QVERIFY(w->shownCsv().startsWith(QLatin1String("charter,name,state,region,se,district,status,report_date,"
                                                   "filed_at,filed_by,refused_attempts,last_refused_at,"
                                                   "last_refusal,on_time\r\n")));

    choose(w->cboShow, QStringLiteral("Late"));
    // Late lists only 1004.
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter), QStringList{"1004"});
    // The counts describe the place, whatever is shown of it.
    QCOMPARE(w->lblCounts->text(), QStringLiteral("4 of 6 filed (67%), 1 late, 2 not filed, 2 with refused attempts"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("late.pdf"));
    env.dialogs.answerFile(path);
    // The PDF is printed with the Late filter active.
    w->cmdPdf->click();
    QVERIFY(env.dialogs.messages().isEmpty());
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    QVERIFY2(text.contains(QStringLiteral("Deadline 03/02/2026 (moved from Saturday 02/28/2026)")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("4 of 6 filed (67%), 1 late, 2 not filed")));
    QVERIFY(text.contains(QStringLiteral("Shown: late")));
    QVERIFY(text.contains(QStringLiteral("On time")));
    // "Office late" shows the channel and the mark next to each other.
    QVERIFY2(text.contains(QStringLiteral("Delta CU")) && text.contains(QStringLiteral("Office late")),
             qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("Alpha FCU")));

    // 2024 has no deadline: no label, column or Late choice.
    w->loadYear(2024);
    // For 2024 the label is hidden.
    QVERIFY(!w->lblDeadline->isVisible());
    // The On time column is hidden.
    QVERIFY(w->grdFiling->isColumnHidden(FilingStatusModel::OnTime));
    // Show falls back to All once Late cannot be chosen.
    QCOMPARE(w->cboShow->currentText(), QStringLiteral("All"));
    auto *showModel = qobject_cast<QStandardItemModel *>(w->cboShow->model());
    QVERIFY(showModel);
    // Late stays in the list but is disabled.
    QVERIFY(!showModel->item(w->cboShow->findText(QStringLiteral("Late")))->isEnabled());
    // The counts make no mention of late filings.
    QVERIFY(!w->lblCounts->text().contains(QLatin1String("late")));
}

void TestFilingStatusWindow::deadline_statusCommandLateAndCsvColumn()
{
    test::TestCentralDatabase db{QStringLiteral("sqlite")};
    QVERIFY(test::fillFilingSeason(db));
    QVERIFY2(test::setFilingDeadline(db), qPrintable(db.db().lastError().text()));
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("qvx5"));
    QVERIFY(QFile::copy(QStringLiteral(QVX_BUILD_DIR "/qvx5"), copy));
    QProcess whoami;
    whoami.start(QStringLiteral("id"), {QStringLiteral("-un")});
    QVERIFY(whoami.waitForFinished());
    const QByteArray user = whoami.readAllStandardOutput().trimmed();
    QVERIFY(test::writeAll(dir.filePath(QStringLiteral("qvx5.INI")),
                           "[QVX5]\nApp_Type=2\nServerDB=" + db.address().toUtf8() + "\n"));
    QVERIFY(test::writeAll(dir.filePath(QStringLiteral("permissions.ini")),
                           "[" + user + "]\nEmployeeNumber=hq01\nEmployeeRegion=1\nQVX=A\nQVXADD=A\nQVXUPDATE=A\n"
                                        "QVXDELETE=N\n"));
    const auto run = [&](const QStringList &args, QByteArray &out, QByteArray &err) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        p.setProcessEnvironment(env);
        p.start(copy, QStringList{QStringLiteral("status")} + args);
        p.waitForFinished(60000);
        out = p.readAllStandardOutput();
        err = p.readAllStandardError();
        return p.exitCode();
    };
    QByteArray out;
    QByteArray err;
    // With a deadline, the CSV gains on_time.
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--csv")}, out, err), 0);
    // 1001's filed_at shows a later version on 03-05, after the deadline, yet reads "yes": only
    // the first version counts. Unfiled rows end with an empty on_time.
    QCOMPARE(out, QByteArray("charter,name,state,region,se,district,status,report_date,filed_at,filed_by,"
                             "refused_attempts,last_refused_at,last_refusal,on_time\n"
                             "1001,Alpha FCU,VA,1,S1,3,Active,12/31/2025,2026-03-05T10:00:00Z,Courio,1,"
                             "2026-02-10T15:29:00Z,Check digit,yes\n"
                             "1002,Beta FCU,VA,1,S2,4,Active,12/31/2025,2026-02-12T09:00:00Z,va123,0,,,yes\n"
                             "1003,Gamma CU,VA,1,S1,5,Active,,,,3,2026-02-01T10:05:00Z,locked_out,\n"
                             "1004,Delta CU,MD,2,S3,6,Merged,12/31/2025,2026-01-30T11:00:00Z,md001,0,,,no\n"
                             "1006,Zeta CU,MD,2,S3,7,Active,12/31/2025,2026-03-01T12:00:00Z,Courio,0,,,yes\n"
                             "60001,Harbor State CU,MD,2,S4,,\" active \",,,,0,,,\n"));

    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--late")}, out, err), 0);
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Four lines: counts, deadline, heading, and 1004.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("4 of 6 filed (67%), 1 late, 2 not filed, 2 with refused attempts"));
    QCOMPARE(lines.at(1),
             QStringLiteral("Deadline 03/02/2026 (moved from Saturday 02/28/2026), end of day US Eastern time"));
    // The heading includes "Filed at (UTC)", Channel and On time.
    QVERIFY2(lines.at(2).simplified().startsWith(QLatin1String("Charter Name State Region SE District Status Report "
                                                               "date Filed at (UTC) Filed by Channel On time Refused")),
             qPrintable(lines.at(2)));
    // The 1004 row shows Office next to late.
    QVERIFY2(lines.at(3).startsWith(QLatin1String("1004")) &&
                 lines.at(3).simplified().contains(QLatin1String("Office late")),
             qPrintable(lines.at(3)));

    // Late needs a deadline: 2024 has none.
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2024"), QStringLiteral("--late")}, out, err), 2);
    // --late needs a deadline, and 2024 has none, so the run exits with 2.
    QVERIFY2(err.contains("No filing deadline is set for report year 2024; --late needs one"), err.constData());
    QCOMPARE(run({QStringLiteral("--late"), QStringLiteral("--not-filed")}, out, err), 2);
    // --late and --not-filed together are a usage error.
    QVERIFY(err.startsWith("usage: qvx5 status"));
}

QTEST_MAIN(TestFilingStatusWindow)
#include "test_filing_status_window.moc"
