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
#include "regional/frm_filing_status.h"
#include "regional_window_env.h"
#include "submission/connection_state.h"
#include "support/test_support.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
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
#include <QtTest>

using namespace qvx;

namespace {

struct Env : test::RegionalWindowEnv
{
    bool filled = false;

    explicit Env(bool withLog = true, const QString &addLevel = QStringLiteral("A"), const QString &scope = QString())
        : RegionalWindowEnv(QStringLiteral("sqlite"), QDateTime(QDate(2026, 3, 15), QTime(9, 0)), QStringLiteral("2"),
                            addLevel, scope)
    {
        filled = test::fillFilingSeason(db, withLog);
    }

    frmFilingStatus *open()
    {
        window.show();
        window.runCommand(QStringLiteral("mnuFilingStatus"));
        return window.findChild<frmFilingStatus *>();
    }
};

QStringList column(const QTableView *grid, int c)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->index(r, c).data().toString();
    return out;
}

void choose(QComboBox *box, const QString &text)
{
    const int i = box->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    box->setCurrentIndex(i);
}

QList<QPointF> points(const QChartView *view, const QString &series)
{
    for (QAbstractSeries *s : view->chart()->series())
        if (s->name() == series)
            return static_cast<QLineSeries *>(s)->points();
    return {};
}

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

QStringList categories(const QChartView *view)
{
    for (QAbstractAxis *a : view->chart()->axes(Qt::Horizontal))
        if (auto *c = qobject_cast<QBarCategoryAxis *>(a))
            return c->categories();
    return {};
}

} // namespace

class TestFilingStatusWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        qputenv("XDG_RUNTIME_DIR", QDir::tempPath().toLocal8Bit());
    }
    void menu_opensLastEndedYear_countsFiltersAndExport();
    void charts_holdTheSeasonAndThePlaces();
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
    QCOMPARE(item->text(), QStringLiteral("&Filing Status\u2026"));
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    QCOMPARE(w->cboYear->currentText(), QStringLiteral("2025"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Filing Status - 2025"));
    QCOMPARE(w->lblCounts->text(), QStringLiteral("4 of 6 filed, 2 not filed, 2 with refused attempts"));
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter),
             (QStringList{"1001", "1002", "1003", "1004", "1006", "60001"}));
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Channel),
             (QStringList{"Courio", "office", "", "office", "Courio", ""}));
    // A second File > Filing Status… brings the same window forward.
    env.window.runCommand(QStringLiteral("mnuFilingStatus"));
    QCOMPARE(env.window.findChildren<frmFilingStatus *>().size(), 1);

    // Not filed lists two; the counts still describe every row of the place.
    choose(w->cboShow, QStringLiteral("Not filed"));
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter), (QStringList{"1003", "60001"}));
    QCOMPARE(w->lblCounts->text(), QStringLiteral("4 of 6 filed, 2 not filed, 2 with refused attempts"));
    choose(w->cboState, QStringLiteral("VA"));
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter), QStringList{"1003"});
    QCOMPARE(w->lblCounts->text(), QStringLiteral("2 of 3 filed, 1 not filed, 2 with refused attempts"));
    choose(w->cboShow, QStringLiteral("Refused attempts"));
    choose(w->cboState, QStringLiteral("All"));
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter), (QStringList{"1001", "1003"}));
    choose(w->cboShow, QStringLiteral("Filed"));
    choose(w->cboSE, QStringLiteral("S3"));
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter), (QStringList{"1004", "1006"}));
    choose(w->cboSE, QStringLiteral("All"));

    // Sorted by the time of filing, latest first, and exported as shown.
    w->grdFiling->sortByColumn(FilingStatusModel::FiledAt, Qt::DescendingOrder);
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter), (QStringList{"1006", "1002", "1001", "1004"}));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("status.csv"));
    env.dialogs.answerFile(path);
    w->cmdExport->click();
    QCOMPARE(env.dialogs.shown().size(), 1);
    QCOMPARE(env.dialogs.shown().first().kind, QStringLiteral("save"));
    const QByteArray csv = test::readAll(path);
    QCOMPARE(csv, QByteArray("charter,name,state,region,se,district,status,report_date,filed_at,filed_by,"
                             "refused_attempts,last_refused_at,last_refusal\r\n"
                             "1006,Zeta CU,MD,2,S3,7,Active,12/31/2025,2026-03-01T12:00:00Z,Courio,0,,\r\n"
                             "1002,Beta FCU,VA,1,S2,4,Active,12/31/2025,2026-02-12T09:00:00Z,va123,0,,\r\n"
                             "1001,Alpha FCU,VA,1,S1,3,Active,12/31/2025,2026-02-10T15:30:00Z,Courio,1,"
                             "2026-02-10T15:29:00Z,Check digit\r\n"
                             "1004,Delta CU,MD,2,S3,6,Merged,12/31/2025,2026-01-30T11:00:00Z,md001,0,,\r\n"));
    // Each line is the row the table shows at its place.
    const QList<QByteArray> lines = csv.split('\n');
    for (int r = 0; r < w->grdFiling->model()->rowCount(); ++r) {
        const QList<QByteArray> cells = lines.at(r + 1).split(',');
        QCOMPARE(QString::fromUtf8(cells.at(0)), w->grdFiling->model()->index(r, FilingStatusModel::Charter).data());
        QCOMPARE(QString::fromUtf8(cells.at(1)), w->grdFiling->model()->index(r, FilingStatusModel::Name).data());
    }
    // Cancelling the file dialog writes nothing and says nothing.
    env.dialogs.cancelFile();
    w->cmdExport->click();
    QCOMPARE(env.dialogs.messages().size(), 0);

    // Another year loads its own rows.
    choose(w->cboShow, QStringLiteral("All"));
    w->loadYear(2024);
    QCOMPARE(w->cboYear->currentText(), QStringLiteral("2024"));
    QCOMPARE(w->lblCounts->text(), QStringLiteral("1 of 5 filed, 4 not filed, 1 with refused attempts"));
}

void TestFilingStatusWindow::charts_holdTheSeasonAndThePlaces()
{
    Env env;
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    QCOMPARE(w->chtDays->chart()->series().size(), 2);
    const QList<QPointF> daily = points(w->chtDays, QStringLiteral("Filed that day"));
    const QList<QPointF> total = points(w->chtDays, QStringLiteral("Filed in all"));
    // January 30 to March 1: every day, those without filings at 0.
    QCOMPARE(daily.size(), 31);
    QCOMPARE(total.size(), 31);
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(qint64(daily.first().x()), Qt::UTC).date(), QDate(2026, 1, 30));
    QCOMPARE(daily.first().y(), 1.0);
    QCOMPARE(daily.at(1).y(), 0.0);
    QCOMPARE(total.last().y(), 4.0);
    QCOMPARE(categories(w->chtPlaces), (QStringList{"1", "2"}));
    QCOMPARE(bars(w->chtPlaces, QStringLiteral("Expected")), (QList<qreal>{3, 3}));
    QCOMPARE(bars(w->chtPlaces, QStringLiteral("Filed")), (QList<qreal>{2, 2}));

    choose(w->cboChartBy, QStringLiteral("By state"));
    QCOMPARE(categories(w->chtPlaces), (QStringList{"MD", "VA"}));
    choose(w->cboRegion, QStringLiteral("1"));
    QCOMPARE(categories(w->chtPlaces), QStringList{"VA"});
    QCOMPARE(bars(w->chtPlaces, QStringLiteral("Filed")), QList<qreal>{2});
    QCOMPARE(points(w->chtDays, QStringLiteral("Filed that day")).size(), 3);
    // Refresh keeps the filters and the chart chosen.
    w->cmdRefresh->click();
    QCOMPARE(w->cboChartBy->currentText(), QStringLiteral("By state"));
    QCOMPARE(w->cboRegion->currentText(), QStringLiteral("1"));
    QCOMPARE(categories(w->chtPlaces), QStringList{"VA"});
    QCOMPARE(points(w->chtDays, QStringLiteral("Filed in all")).last().y(), 2.0);

    // Drawn, the charts are more than an empty frame.
    QVERIFY(test::showSettled(w));
    const QImage image = w->chtPlaces->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    QVERIFY(colours.contains(QColor(0x2e, 0x7d, 0x32).rgb()));
}

void TestFilingStatusWindow::withoutLog_noRefusalColumns()
{
    Env env(false);
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    QCOMPARE(w->lblCounts->text(), QStringLiteral("4 of 6 filed, 2 not filed"));
    QVERIFY(w->grdFiling->isColumnHidden(FilingStatusModel::Refused));
    QVERIFY(!w->grdFiling->isColumnHidden(FilingStatusModel::FiledBy));
    QVERIFY(env.dialogs.shown().isEmpty());
}

void TestFilingStatusWindow::failedLoad_keepsTheTableAndSaysWhy()
{
    Env env;
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    QVERIFY(env.db.exec({QStringLiteral("alter table QVXReport rename to qvxreport_gone")}));
    // The year picked as a user picks it.
    choose(w->cboYear, QStringLiteral("2024"));
    emit w->cboYear->activated(w->cboYear->currentIndex());
    QCOMPARE(env.dialogs.messages().size(), 1);
    QVERIFY(!env.dialogs.prompts().first().isEmpty());
    QCOMPARE(w->cboYear->currentText(), QStringLiteral("2025"));
    QCOMPARE(w->year(), 2025);
    QCOMPARE(w->grdFiling->model()->rowCount(), 6);
    QCOMPARE(w->lblCounts->text(), QStringLiteral("4 of 6 filed, 2 not filed, 2 with refused attempts"));
}

void TestFilingStatusWindow::doubleClick_opensReportAsOpenCharterDoes_data()
{
    QTest::addColumn<QString>("addLevel");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<int>("charter");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("agency-wide, two reports in the year") << "A"
                                                          << "" << 1002 << "12/31/2025" << QStringList();
    QTest::newRow("not filed") << "A"
                               << "" << 60001 << "" << QStringList{QStringLiteral("Report Not Found.")};
    // A state-level user's list holds the state charters of its state, which
    // it may open as in the dialog.
    QTest::newRow("state user, state charter") << "S"
                                               << "MD" << 60001 << "" << QStringList{QStringLiteral("Report Not Found.")};
}

void TestFilingStatusWindow::doubleClick_opensReportAsOpenCharterDoes()
{
    QFETCH(QString, addLevel);
    QFETCH(QString, scope);
    QFETCH(int, charter);
    QFETCH(QString, loaded);
    QFETCH(QStringList, messages);
    Env env(true, addLevel, scope);
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    QVERIFY(test::showSettled(w));
    const int row = int(column(w->grdFiling, FilingStatusModel::Charter).indexOf(QString::number(charter)));
    QVERIFY(row >= 0);
    QTableView *grid = w->grdFiling;
    const QRect cell = grid->visualRect(grid->model()->index(row, FilingStatusModel::Name));
    // The first click of a double-click chooses the row, the second opens it.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(env.dialogs.prompts(), messages);
    QCOMPARE(env.state.report.header(slot::Report_Date), loaded);
    if (!loaded.isEmpty()) {
        QCOMPARE(env.state.report.header(slot::cu_number), QString::number(charter));
        QCOMPARE(env.window.report()->windowTitle(),
                 QStringLiteral("Quorix - Charter Number ") + QString::number(charter));
        QCOMPARE(env.window.uploaderText(), QStringLiteral("Uploaded by va123 on 02/12/2026 09:00 UTC"));
    }
}

void TestFilingStatusWindow::printout_landscapeCaptionsOnEveryPage()
{
    QList<FilingStatusRow> rows;
    for (int i = 0; i < 150; ++i) {
        FilingStatusRow r;
        r.charter = 1000 + i;
        r.name = i == 0 ? QStringLiteral("A Credit Union With A Name Far Too Long For Its Column On The Page")
                        : QStringLiteral("CU %1").arg(i);
        r.state = QStringLiteral("VA");
        r.refusedAttempts = i == 1 ? 2 : 0;
        r.lastRefusal = i == 1 ? QStringLiteral("Wrong PIN") : QString();
        r.lastRefusedAt = i == 1 ? QDateTime(QDate(2026, 2, 1), QTime(10, 5), Qt::UTC) : QDateTime();
        if (i % 2) {
            r.reportDate = QStringLiteral("12/31/2025");
            r.filedAt = QDateTime(QDate(2026, 2, 1), QTime(9, 0), Qt::UTC);
            r.filedBy = QStringLiteral("Courio");
            r.channel = FilingChannel::Courio;
        }
        rows << r;
    }
    RecordingPrinter printer;
    PrintFilingStatus(printer,
                      {2025, QStringLiteral("75 of 150 filed, 75 not filed, 1 with refused attempts"),
                       QStringLiteral("Shown: state VA"), QStringLiteral("03/15/2026"), true},
                      rows);
    QVERIFY(printer.ended());
    QCOMPARE(printer.ops().first().kind, PrintOp::Orientation);
    QCOMPARE(printer.ops().first().value, int(PageOrientation::Landscape));
    const int pages = printer.page();
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    int captions = 0;
    QSet<int> charterLines;
    for (const PrintOp &op : printer.ops(PrintOp::Text)) {
        if (op.text == QLatin1String("Charter")) {
            QVERIFY(op.bold);
            ++captions;
        }
        bool number = false;
        const int n = op.text.toInt(&number);
        if (number && op.x == 0)
            charterLines.insert(n);
        QVERIFY2(op.y + RecordingPrinter::lineHeight(op.fontSize) <= printer.printableHeight, qPrintable(op.text));
    }
    QCOMPARE(captions, pages);
    QCOMPARE(charterLines.size(), 150);
    QVERIFY(printer.findText(QStringLiteral("Page %1").arg(pages)) || [&] {
        for (const PrintOp &op : printer.ops(PrintOp::Text))
            if (op.text.endsWith(QStringLiteral("Page %1").arg(pages)))
                return true;
        return false;
    }());
    QVERIFY(printer.findText(QStringLiteral("75 of 150 filed, 75 not filed, 1 with refused attempts")));
    QVERIFY(printer.findText(QStringLiteral("not filed")));
    QVERIFY(printer.findText(QStringLiteral("2026-02-01 Wrong PIN")));
    bool cut = false;
    for (const PrintOp &op : printer.ops(PrintOp::Text))
        cut = cut || (op.text.startsWith(QStringLiteral("A Credit Union")) && op.text.endsWith(QChar(0x2026)));
    QVERIFY(cut);
}

void TestFilingStatusWindow::pdf_holdsTheShownRows()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QFAIL("pdftotext (poppler-utils) is needed");
    Env env;
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    choose(w->cboShow, QStringLiteral("Not filed"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("status.pdf"));
    env.dialogs.answerFile(path);
    w->cmdPdf->click();
    QVERIFY(env.dialogs.messages().isEmpty());
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    QVERIFY2(text.contains(QStringLiteral("Filing Status, report year 2025")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("4 of 6 filed, 2 not filed, 2 with refused attempts")));
    QVERIFY(text.contains(QStringLiteral("Shown: not filed")));
    QVERIFY(text.contains(QStringLiteral("Gamma CU")));
    QVERIFY(text.contains(QStringLiteral("Harbor State CU")));
    QVERIFY(!text.contains(QStringLiteral("Alpha FCU")));
}

void TestFilingStatusWindow::statusCommand_runsAsProcess()
{
    test::TestCentralDatabase db{QStringLiteral("sqlite")};
    QVERIFY(test::fillFilingSeason(db));
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("qvx5"));
    QVERIFY(QFile::copy(QStringLiteral(QVX_BUILD_DIR "/qvx5"), copy));
    QProcess whoami;
    whoami.start(QStringLiteral("id"), {QStringLiteral("-un")});
    QVERIFY(whoami.waitForFinished());
    const QByteArray user = whoami.readAllStandardOutput().trimmed();
    const auto configure = [&](const QByteArray &serverDb, const QByteArray &levels, const QByteArray &number) {
        QVERIFY(test::writeAll(dir.filePath(QStringLiteral("qvx5.INI")),
                               "[QVX5]\nApp_Type=2\nServerDB=" + serverDb + "\n"));
        QVERIFY(test::writeAll(dir.filePath(QStringLiteral("permissions.ini")),
                               "[" + user + "]\nEmployeeNumber=" + number + "\nEmployeeRegion=1\n" + levels));
    };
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
    configure(db.address().toUtf8(), "QVX=A\nQVXADD=A\nQVXUPDATE=A\nQVXDELETE=N\n", "hq01");
    QByteArray out;
    QByteArray err;
    const QByteArray header("charter,name,state,region,se,district,status,report_date,filed_at,filed_by\n");
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--csv")}, out, err), 0);
    QCOMPARE(out, header + "1001,Alpha FCU,VA,1,S1,3,Active,12/31/2025,2026-02-10T15:30:00Z,Courio\n"
                           "1002,Beta FCU,VA,1,S2,4,Active,12/31/2025,2026-02-12T09:00:00Z,va123\n"
                           "1003,Gamma CU,VA,1,S1,5,Active,,,\n"
                           "1004,Delta CU,MD,2,S3,6,Merged,12/31/2025,2026-01-30T11:00:00Z,md001\n"
                           "1006,Zeta CU,MD,2,S3,7,Active,12/31/2025,2026-03-01T12:00:00Z,Courio\n"
                           "60001,Harbor State CU,MD,2,S4,,\" active \",,,\n");
    QVERIFY(err.isEmpty());
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--not-filed"),
                  QStringLiteral("--csv"), QStringLiteral("--region"), QStringLiteral("1")},
                 out, err),
             0);
    QCOMPARE(out, header + "1003,Gamma CU,VA,1,S1,5,Active,,,\n");

    // Plain: the counts first, then a table whose columns line up.
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--state"), QStringLiteral("md")},
                 out, err),
             0);
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), QStringLiteral("2 of 3 filed, 1 not filed, 0 with refused attempts"));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("Charter  Name ")), qPrintable(lines.at(1)));
    const qsizetype statusColumn = lines.at(1).indexOf(QStringLiteral("Status"));
    QCOMPARE(lines.at(2).indexOf(QStringLiteral("Merged")), statusColumn);
    QVERIFY(lines.at(4).contains(QStringLiteral("not filed")));

    // A state-level user sees the state charters of its state only: those
    // whose reports it may retrieve.
    configure(db.address().toUtf8(), "QVX=S\nQVXADD=S\nQVXUPDATE=S\nQVXDELETE=N\n", "md12");
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--csv")}, out, err), 0);
    QCOMPARE(out, header + "60001,Harbor State CU,MD,2,S4,,\" active \",,,\n");

    // What a charter list or a filing put into a name or a refusal reaches a
    // spreadsheet as text and a terminal as plain text on its own line.
    configure(db.address().toUtf8(), "QVX=A\nQVXADD=A\nQVXUPDATE=A\nQVXDELETE=N\n", "hq01");
    QSqlQuery forge(db.db());
    QVERIFY(forge.exec(QStringLiteral("update CU030 set CU_Name = '=HYPERLINK(\"http://x.example/\",\"Gamma\")' "
                                      "where CU_Number = 1003")));
    QVERIFY(test::logAttempt(db, 99, QStringLiteral("2026-03-02T08:00:00Z"), 1003, QStringLiteral("12/31/2025"),
                             QStringLiteral("findings"),
                             QStringLiteral("Bad\r\n1004  Delta CU  MD  filed\x1b[2J\u009b31m")));
    forge.finish();
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--csv"), QStringLiteral("--state"),
                  QStringLiteral("VA"), QStringLiteral("--not-filed")},
                 out, err),
             0);
    QCOMPARE(out, header + "1003,\"'=HYPERLINK(\"\"http://x.example/\"\",\"\"Gamma\"\")\",VA,1,S1,5,Active,,,\n");
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--not-filed")}, out, err), 0);
    const QStringList forged = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(forged.size(), 4); // the counts, the heading, 1003 and 60001
    QVERIFY2(forged.at(2).endsWith(QStringLiteral("Bad / 1004  Delta CU  MD  filed\\x1b[2J\\x9b31m")),
             qPrintable(forged.at(2)));

    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("25")}, out, err), 2);
    QVERIFY2(err.contains("four digits"), err.constData());
    QCOMPARE(run({QStringLiteral("--states"), QStringLiteral("VA")}, out, err), 2);
    QVERIFY(err.startsWith("usage: qvx5 status"));

    // A central database that cannot be used: 2, and a reason.
    const QString junk = dir.filePath(QStringLiteral("junk.sqlite"));
    QVERIFY(test::writeAll(junk, QByteArray(4096, 'x')));
    configure(junk.toUtf8(), "QVX=A\nQVXADD=A\nQVXUPDATE=A\nQVXDELETE=N\n", "hq01");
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
    QVERIFY2(test::setFilingDeadline(env.db), qPrintable(env.db.db().lastError().text()));
    frmFilingStatus *w = env.open();
    QVERIFY(w);
    QCOMPARE(w->lblCounts->text(), QStringLiteral("4 of 6 filed, 1 late, 2 not filed, 2 with refused attempts"));
    QVERIFY(w->lblDeadline->isVisible());
    QCOMPARE(w->lblDeadline->text(),
             QStringLiteral("Deadline 03/02/2026 (moved from Saturday 02/28/2026), end of day US Eastern time"));
    QVERIFY(!w->grdFiling->isColumnHidden(FilingStatusModel::OnTime));
    QCOMPARE(w->grdFiling->horizontalHeader()->visualIndex(FilingStatusModel::OnTime), FilingStatusModel::Channel + 1);
    QCOMPARE(column(w->grdFiling, FilingStatusModel::OnTime),
             (QStringList{"on time", "on time", "", "late", "on time", ""}));
    QVERIFY(w->shownCsv().startsWith(QLatin1String("charter,name,state,region,se,district,status,report_date,"
                                                   "filed_at,filed_by,refused_attempts,last_refused_at,"
                                                   "last_refusal,on_time\r\n")));

    choose(w->cboShow, QStringLiteral("Late"));
    QCOMPARE(column(w->grdFiling, FilingStatusModel::Charter), QStringList{"1004"});
    // The counts describe the place, whatever is shown of it.
    QCOMPARE(w->lblCounts->text(), QStringLiteral("4 of 6 filed, 1 late, 2 not filed, 2 with refused attempts"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("late.pdf"));
    env.dialogs.answerFile(path);
    w->cmdPdf->click();
    QVERIFY(env.dialogs.messages().isEmpty());
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    QVERIFY2(text.contains(QStringLiteral("Deadline 03/02/2026 (moved from Saturday 02/28/2026)")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("4 of 6 filed, 1 late, 2 not filed")));
    QVERIFY(text.contains(QStringLiteral("Shown: late")));
    QVERIFY(text.contains(QStringLiteral("On time")));
    QVERIFY2(text.contains(QStringLiteral("Delta CU")) && text.contains(QStringLiteral("office late")),
             qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("Alpha FCU")));

    // 2024 has no deadline: no label, column or Late choice.
    w->loadYear(2024);
    QVERIFY(!w->lblDeadline->isVisible());
    QVERIFY(w->grdFiling->isColumnHidden(FilingStatusModel::OnTime));
    QCOMPARE(w->cboShow->currentText(), QStringLiteral("All"));
    auto *showModel = qobject_cast<QStandardItemModel *>(w->cboShow->model());
    QVERIFY(showModel);
    QVERIFY(!showModel->item(w->cboShow->findText(QStringLiteral("Late")))->isEnabled());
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
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--csv")}, out, err), 0);
    QCOMPARE(out, QByteArray("charter,name,state,region,se,district,status,report_date,filed_at,filed_by,on_time\n"
                             "1001,Alpha FCU,VA,1,S1,3,Active,12/31/2025,2026-03-05T10:00:00Z,Courio,yes\n"
                             "1002,Beta FCU,VA,1,S2,4,Active,12/31/2025,2026-02-12T09:00:00Z,va123,yes\n"
                             "1003,Gamma CU,VA,1,S1,5,Active,,,,\n"
                             "1004,Delta CU,MD,2,S3,6,Merged,12/31/2025,2026-01-30T11:00:00Z,md001,no\n"
                             "1006,Zeta CU,MD,2,S3,7,Active,12/31/2025,2026-03-01T12:00:00Z,Courio,yes\n"
                             "60001,Harbor State CU,MD,2,S4,,\" active \",,,,\n"));

    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2025"), QStringLiteral("--late")}, out, err), 0);
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("4 of 6 filed, 1 late, 2 not filed, 2 with refused attempts"));
    QCOMPARE(lines.at(1),
             QStringLiteral("Deadline 03/02/2026 (moved from Saturday 02/28/2026), end of day US Eastern time"));
    QVERIFY2(lines.at(2).simplified().startsWith(QLatin1String("Charter Name State Region SE District Status Report "
                                                               "date Filed at (UTC) Filed by Channel On time Refused")),
             qPrintable(lines.at(2)));
    QVERIFY2(lines.at(3).startsWith(QLatin1String("1004")) && lines.at(3).simplified().contains(QLatin1String("office late")),
             qPrintable(lines.at(3)));

    // Late needs a deadline: 2024 has none.
    QCOMPARE(run({QStringLiteral("--year"), QStringLiteral("2024"), QStringLiteral("--late")}, out, err), 2);
    QVERIFY2(err.contains("No filing deadline is set for report year 2024; --late needs one"), err.constData());
    QCOMPARE(run({QStringLiteral("--late"), QStringLiteral("--not-filed")}, out, err), 2);
    QVERIFY(err.startsWith("usage: qvx5 status"));
}

QTEST_MAIN(TestFilingStatusWindow)
#include "test_filing_status_window.moc"
