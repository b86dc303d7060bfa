// A charter's history on both engines: the years the retrieval window offers
// and who uploaded what it retrieved, Compare with Previous Year in both
// modes, and qvx5 diff run as a process.

#include "app/application.h"
#include "app/mdi_main.h"
#include "central/report_store.h"
#include "central/sql_components.h"
#include "core/app_state.h"
#include "core/report_files.h"
#include "forms/qvxmain.h"
#include "platform/clock.h"
#include "platform/permissions.h"
#include "platform/scripted_dialogs.h"
#include "regional_windows/frm_compare.h"
#include "regional_windows/frm_search_by_number.h"
#include "regional_window_env.h"
#include "submission/connection_state.h"
#include "support/test_support.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QtTest>

using namespace qvx;

namespace {

// Fills only last name, first name, title and status; every other column keeps the
// value-initialised default from the braces. The diffs below key officials by "Last, First", so
// two rows with the same names are read as one official whose title or status changed.
Report::OfficialRow official(const char *last, const char *first, const char *title, const char *status)
{
    Report::OfficialRow row{};
    row[ocol::lastname] = QLatin1String(last);
    row[ocol::firstname] = QLatin1String(first);
    row[ocol::title] = QLatin1String(title);
    row[ocol::status] = QLatin1String(status);
    return row;
}

// Sets name, street and phone, and sets isforeign to "0" for every branch built here. Branches are
// keyed by "name, street", so a new phone on the same name and street shows as a changed branch,
// not as one closed and one opened.
Report::BranchRow branch(const char *name, const char *street, const char *phone)
{
    Report::BranchRow row{};
    row[bcol::name] = QLatin1String(name);
    row[bcol::street] = QLatin1String(street);
    row[bcol::phone] = QLatin1String(phone);
    row[bcol::isforeign] = QStringLiteral("0");
    return row;
}

// Charter 60000's reports of 2024 and 2025: a date, an official added, one
// gone, one with a new title, a branch closed and one with a new phone.
Report harbor(int year)
{
    // Any year other than 2024 takes the second set, so harbor(2023) would give the later
    // officials and branches with a 2023 report date. Only the report date in the header depends
    // on the year.
    Report r;
    r.setHeader(slot::cu_number, QStringLiteral("60000"));
    r.setHeader(slot::cu_name, QStringLiteral("Harbor State CU"));
    r.setHeader(slot::Report_Date, QStringLiteral("06/30/") + QString::number(year));
    r.setHeader(slot::state, QStringLiteral("MD"));
    // Between the two sets Brown's title goes from Secretary to Treasurer, Smith leaves, Green
    // arrives with status P, Old Town closes and Main Office's phone changes. Each compare
    // expectation below is built from these changes.
    if (year == 2024) {
        r.appendOfficial(official("Brown", "Tom", "Secretary", "F"));
        r.appendOfficial(official("Smith", "John", "President", "F"));
        r.appendBranch(branch("Main Office", "1 Main St", "3025550100"));
        r.appendBranch(branch("Old Town", "5 Elm St", "3025550101"));
    } else {
        r.appendOfficial(official("Brown", "Tom", "Treasurer", "F"));
        r.appendOfficial(official("Green", "Ann", "Director", "P"));
        r.appendBranch(branch("Main Office", "1 Main St", "3025550177"));
    }
    return r;
}

// Flattens a Report into the StoredReport columns and stores it with the given uploader and upload
// time. It returns StoreReport's text unchanged; callers treat a non-empty result as a failure
// message.
QString store(test::TestCentralDatabase &db, const Report &r, const char *by, const QDateTime &at)
{
    StoredReport s;
    // The bound is inclusive, so header slots 0 through slot::comments are copied. Officials copy
    // columns 0 through email and branches 0 through isforeign; columns past those bounds are not
    // stored.
    for (int i = 0; i <= slot::comments; ++i)
        s.header << r.header(i);
    for (int o = 0; o < r.officialCount(); ++o) {
        QStringList row;
        for (int c = 0; c <= ocol::email; ++c)
            row << r.official(o, c);
        s.officials << row;
    }
    for (int b = 0; b < r.branchCount(); ++b) {
        QStringList row;
        for (int c = 0; c <= bcol::isforeign; ++c)
            row << r.branch(b, c);
        s.branches << row;
    }
    s.uploadedBy = QLatin1String(by);
    s.uploadedAt = at;
    QSqlDatabase handle = db.db();
    return StoreReport(handle, s);
}

// Each test builds its own Env on the engine of the current global row, with a fixed clock and app
// type "2" by default. Charter 5000 (VA) has no report, 60000 (MD) has one 2024 and one 2025
// upload, and 4100 (MD) has one report.
struct Env : test::RegionalWindowEnv
{
    // compare_creditUnion_picksLastYearsFile passes "1". With that app type, Compare picks a file
    // from disk instead of querying the central database.
    explicit Env(const QString &engine, const QString &appType = QStringLiteral("2"))
        : RegionalWindowEnv(engine, QDateTime(QDate(2026, 3, 1), QTime(9, 0)), appType)
    {
        test::addCreditUnion(db, 5000, QStringLiteral("First Teachers FCU"), QStringLiteral("3"), QStringLiteral("S1"),
                             12, QStringLiteral("VA"), QStringLiteral("Active"), 123);
        test::addCreditUnion(db, 60000, QStringLiteral("Harbor State CU"), QStringLiteral("1"), QStringLiteral("S2"), 4,
                             QStringLiteral("MD"), QStringLiteral("Active"), 124);
        test::addCreditUnion(db, 4100, QStringLiteral("Granite FCU"), QStringLiteral("1"), QStringLiteral("S2"), 4,
                             QStringLiteral("MD"), QStringLiteral("Active"), 125);
        // Upload times are given in UTC. The uploader line and the version labels print them in
        // the form MM/dd/yyyy hh:mm UTC, for example "07/15/2024 10:00 UTC".
        const QString a = store(db, harbor(2024), "md12", QDateTime(QDate(2024, 7, 15), QTime(10, 0), Qt::UTC));
        const QString b = store(db, harbor(2025), "Courio", QDateTime(QDate(2025, 7, 20), QTime(8, 30), Qt::UTC));
        // Granite reuses the later Harbor contents with its own charter and a 12/31/2021 report
        // date. That makes 2021 its only year on file, which is what the retrieval window offers
        // for 4100.
        Report granite = harbor(2025);
        granite.setHeader(slot::cu_number, QStringLiteral("4100"));
        granite.setHeader(slot::Report_Date, QStringLiteral("12/31/2021"));
        const QString c = store(db, granite, "md12", QDateTime(QDate(2022, 2, 1), QTime(12, 0), Qt::UTC));
        // A failed store only logs a warning, so the constructor always finishes. The missing
        // report then shows up as a failed expectation in the test that uses it.
        if (!a.isEmpty() || !b.isEmpty() || !c.isEmpty())
            qWarning("store: %s %s %s", qPrintable(a), qPrintable(b), qPrintable(c));
    }

    // File > Open > Charter Number for charter and year, through the dialog.
    void retrieve(const QString &charter, const QString &year)
    {
        // The handler is registered before runCommand, because the search dialog runs modally
        // inside that call. A handler set afterwards would never see the dialog.
        test::onNextModal([&](QWidget *w) {
            auto *open = qobject_cast<frmSearchByNumber *>(w);
            QVERIFY(open);
            open->txtCuNumber->setText(charter);
            open->txtYear->setText(year);
            // Pressing OK starts the retrieval. A loaded report appears in env.state.report; a
            // refusal or "not found" appears in env.dialogs.prompts().
            QTest::mouseClick(open->cmdOk, Qt::LeftButton);
        });
        window.runCommand(QStringLiteral("mnuOpenCharter"));
    }

    // Runs Compare with Previous Year; the rows of the window it opened, one
    // "field | old | new" line each in order, with its heading first. Empty
    // when no window opened.
    QStringList compare(bool *noDifferences = nullptr)
    {
        // Stays empty unless a frmCompare opened. A refusal goes through the scripted dialogs
        // instead of a real window, so an empty result together with a prompt means the compare
        // was refused.
        QStringList rows;
        test::onNextModal(
            [&](QWidget *w) {
                auto *view = qobject_cast<frmCompare *>(w);
                // Any other modal window is closed at once, so runCommand can return and the
                // caller sees an empty list.
                if (!view) {
                    w->close();
                    return;
                }
                rows << view->lblCompared->text();
                // isVisibleTo(view) checks visibility relative to the dialog, not the screen. The
                // flag is true only when the no-differences label would show and the tree would
                // not.
                if (noDifferences)
                    *noDifferences = view->lblNoDifferences->isVisibleTo(view) && !view->tvwChanges->isVisibleTo(view);
                // The rows in sight: a folded row's details are not.
                for (QTreeWidgetItemIterator it(view->tvwChanges); *it; ++it) {
                    QString indent;
                    bool folded = false;
                    // Each ancestor adds two spaces, and any collapsed ancestor hides the row. For
                    // example, "Title | Secretary | Treasurer" under "Brown, Tom" under
                    // "Officials" gets four spaces, and it is listed only if both parents are
                    // expanded.
                    for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent()) {
                        indent += QStringLiteral("  ");
                        folded = folded || !p->isExpanded();
                    }
                    if (folded)
                        continue;
                    rows << indent + (*it)->text(0) + QStringLiteral(" | ") + (*it)->text(1) + QStringLiteral(" | ") +
                                (*it)->text(2);
                }
                // The column headings come last, for example "2024 (central database) | 2025 (open
                // report)". That is why callers check rows.first() for the heading and rows.last()
                // for the sources.
                rows << view->tvwChanges->headerItem()->text(1) + QStringLiteral(" | ") +
                            view->tvwChanges->headerItem()->text(2);
                // Closing through the dialog's own button ends the modal loop so runCommand
                // returns.
                QTest::mouseClick(view->cmdClose, Qt::LeftButton);
            },
            300);
        window.runCommand(QStringLiteral("mnuCompare"));
        // A timer that found no window must be gone before the next one is set.
        if (rows.isEmpty())
            QTest::qWait(400);
        return rows;
    }
};

} // namespace

// Each slot runs once per engine row added in initTestCase_data and reads the engine with
// QFETCH_GLOBAL. Every test builds a fresh Env, so the databases and the state do not carry over
// between rows.
class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    // Points XDG_RUNTIME_DIR at the temporary directory for the whole run, before any window is
    // created.
    void initTestCase() { qputenv("XDG_RUNTIME_DIR", QDir::tempPath().toLocal8Bit()); }
    void initTestCase_data() { test::addEngineRows(); }
    void retrievalWindow_offersTheCharterYears_data();
    void retrievalWindow_offersTheCharterYears();
    void retrievalWindow_yearFromList_statusBarSaysWhoUploaded();
    void compare_regionalOffice_openReportAgainstLastYear();
    void compare_refusals_data();
    void compare_refusals();
    void compare_creditUnion_picksLastYearsFile();
    void diffCommand_asProcess();
    void retrievalWindow_saysTheYearsVersions_data();
    void retrievalWindow_saysTheYearsVersions();
    void compare_offersVersionsToCompareWith();
};

// addLevel goes into permissionLevels[0] and scope into scopeCode. years lists what the dialog
// offers, newest first, and label is the text of lblYears.
void TestHistory::retrievalWindow_offersTheCharterYears_data()
{
    QTest::addColumn<QString>("addLevel");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("charter");
    QTest::addColumn<bool>("leaveField"); // a charter of fewer than five digits is complete once left
    QTest::addColumn<QStringList>("years");
    QTest::addColumn<QString>("label");
    // A five-digit charter is complete as typed, so its years appear without leaving the field. A
    // four-digit one such as 4100 shows nothing until focus moves on, as the next two rows
    // contrast.
    QTest::newRow("five digits typed") << "A"
                                       << ""
                                       << "60000" << false << QStringList{"2025", "2024"}
                                       << "Reports on file: 2025, 2024";
    QTest::newRow("shorter charter, field left") << "A"
                                                 << ""
                                                 << "4100" << true << QStringList{"2021"} << "Reports on file: 2021";
    QTest::newRow("shorter charter, still typing") << "A"
                                                   << ""
                                                   << "4100" << false << QStringList() << "";
    QTest::newRow("charter without reports")
        << "A"
        << ""
        << "5000" << true << QStringList() << "No reports on file for charter 5000.";
    // A state-level user is offered only what the retrieval would hand over.
    QTest::newRow("state user, other state's reports")
        << "S"
        << "VA"
        << "60000" << false << QStringList() << "No reports on file for charter 60000.";
    QTest::newRow("state user, own state")
        << "S"
        << "MD"
        << "60000" << false << QStringList{"2025", "2024"} << "Reports on file: 2025, 2024";
    // This row expects an empty label, unlike the "No reports on file" text for 5000. The state
    // user is offered no years for this charter and is also not told that none exist.
    QTest::newRow("state user, federal charter") << "S"
                                                 << "MD"
                                                 << "4100" << true << QStringList() << "";
}

void TestHistory::retrievalWindow_offersTheCharterYears()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(QString, addLevel);
    QFETCH(QString, scope);
    QFETCH(QString, charter);
    QFETCH(bool, leaveField);
    QFETCH(QStringList, years);
    QFETCH(QString, label);
    Env env(engine);
    QVERIFY2(env.db.isValid(), qPrintable(env.db.error()));
    // Permissions and scope are set before the dialog is built and the charter is typed, so the
    // year lookup runs under them.
    env.state.permissionLevels[0] = addLevel;
    env.state.scopeCode = scope;
    frmSearchByNumber open(env.ctx, {});
    open.show();
    QVERIFY(QTest::qWaitForWindowActive(&open));
    open.txtCuNumber->setFocus();
    QTest::keyClicks(open.txtCuNumber, charter);
    // Moving focus to the year field is what counts as leaving the charter field for charters
    // shorter than five digits.
    if (leaveField)
        open.txtYear->setFocus();
    QCOMPARE(open.offeredYears(), years);
    QCOMPARE(open.lblYears->text(), label);
    // The completer's model holds exactly the offered years, so the year popup offers the same
    // list that lblYears names.
    QCOMPARE(open.txtYear->completer()->model()->rowCount(), years.size());
    // A screen reader hears the years with the year field.
    QCOMPARE(open.txtYear->accessibleDescription(), label.isEmpty() ? QStringLiteral("YYYY") : "YYYY. " + label);
    // Nothing said on the way: the list is a help, not a check.
    QVERIFY(env.dialogs.shown().isEmpty());
}

void TestHistory::retrievalWindow_yearFromList_statusBarSaysWhoUploaded()
{
    QFETCH_GLOBAL(QString, engine);
    Env env(engine);
    QVERIFY2(env.db.isValid(), qPrintable(env.db.error()));
    env.window.show();
    bool reached = false;
    test::onNextModal([&](QWidget *w) {
        auto *open = qobject_cast<frmSearchByNumber *>(w);
        // A failed QVERIFY or QCOMPARE returns only from this lambda, leaving reached false. The
        // dialog is then closed instead of accepted, runCommand returns, and QVERIFY(reached)
        // reports the failure.
        const auto checks = [&] {
            QVERIFY(open);
            QVERIFY(QTest::qWaitForWindowActive(open));
            QCOMPARE(open->txtYear->text(), QStringLiteral("2025"));
            QTest::keyClicks(open->txtCuNumber, QStringLiteral("60000"));
            // Down in the year field opens the list with the field's year
            // marked; the next year down is chosen.
            open->txtYear->setFocus();
            // The popup opens with the field's current year selected. In the newest-first list
            // 2025, 2024, one further Down selects 2024 and Return copies it into the field.
            QTest::keyClick(open->txtYear, Qt::Key_Down);
            QAbstractItemView *popup = open->txtYear->completer()->popup();
            QTRY_VERIFY(popup->isVisible());
            QCOMPARE(popup->currentIndex().data().toString(), QStringLiteral("2025"));
            QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Return);
            QCOMPARE(open->txtYear->text(), QStringLiteral("2024"));
            reached = true;
        };
        checks();
        if (reached)
            QTest::mouseClick(open->cmdOk, Qt::LeftButton);
        else if (w)
            w->close();
    });
    env.window.runCommand(QStringLiteral("mnuOpenCharter"));
    QVERIFY(reached);
    // The uploader line comes from the 2024 upload stamp, not the report date, while the status
    // bar stays at "Ready".
    QCOMPARE(env.state.report.header(slot::Report_Date), QStringLiteral("06/30/2024"));
    QCOMPARE(env.window.statusText(), QStringLiteral("Ready"));
    QCOMPARE(env.window.uploaderText(), QStringLiteral("Uploaded by md12 on 07/15/2024 10:00 UTC"));

    // A year the list does not offer is still asked for, and answered.
    env.retrieve(QStringLiteral("60000"), QStringLiteral("2019"));
    QCOMPARE(env.dialogs.prompts(), QStringList{QStringLiteral("Report Not Found.")});
    QCOMPARE(env.state.report.header(slot::Report_Date), QStringLiteral("06/30/2024"));
    // A successful retrieval replaces the uploader line with the stamp of the report just loaded.
    env.retrieve(QStringLiteral("60000"), QStringLiteral("2025"));
    QCOMPARE(env.window.uploaderText(), QStringLiteral("Uploaded by Courio on 07/20/2025 08:30 UTC"));
}

void TestHistory::compare_regionalOffice_openReportAgainstLastYear()
{
    QFETCH_GLOBAL(QString, engine);
    Env env(engine);
    QVERIFY2(env.db.isValid(), qPrintable(env.db.error()));
    env.window.show();
    env.retrieve(QStringLiteral("60000"), QStringLiteral("2025"));
    QCOMPARE(env.state.report.officialCount(), 2);
    // What is typed and not saved is compared too.
    env.window.report()
        ->findChild<QLineEdit *>(QStringLiteral("txtCuName"))
        ->setText(QStringLiteral("Harbor State Credit Union"));
    const Report before = env.state.report;
    const bool changedBefore = env.state.reportChanged;

    const QStringList rows = env.compare();
    // Added and removed officials show as "Last, First — Title", and a changed one shows its name
    // with one child row per changed field. Phones appear formatted here, while the diff command
    // below prints the stored digits.
    QCOMPARE(rows, (QStringList{
                       QStringLiteral("Charter 60000: the report of 06/30/2024 (central database; Uploaded by md12 on "
                                      "07/15/2024 10:00 UTC) \u2192 the open report of 06/30/2025"),
                       QStringLiteral("Header (2 fields) |  | "),
                       QStringLiteral("  Credit Union Name | Harbor State CU | Harbor State Credit Union"),
                       QStringLiteral("  Report Date | 06/30/2024 | 06/30/2025"),
                       QStringLiteral("Officials (1 added, 1 removed, 1 changed) |  | "),
                       QStringLiteral("  Green, Ann \u2014 Director | (not listed) | added"),
                       QStringLiteral("  Smith, John \u2014 President | listed | (removed)"),
                       QStringLiteral("  Brown, Tom |  | changed"),
                       QStringLiteral("    Title | Secretary | Treasurer"),
                       QStringLiteral("Branches (1 closed, 1 changed) |  | "),
                       QStringLiteral("  Old Town, 5 Elm St | listed | (closed)"),
                       QStringLiteral("  Main Office, 1 Main St |  | changed"),
                       QStringLiteral("    Phone | (302) 555-0100 | (302) 555-0177"),
                       QStringLiteral("2024 (central database) | 2025 (open report)"),
                   }));
    // The open report, its file, its window and the retrieval's panel stay as they were.
    QCOMPARE(env.state.report, before);
    QCOMPARE(env.state.reportChanged, changedBefore);
    QVERIFY(env.state.currentFileName.isEmpty());
    QCOMPARE(env.window.report()->windowTitle(), QStringLiteral("Quorix - Charter Number 60000"));
    QCOMPARE(env.window.uploaderText(), QStringLiteral("Uploaded by Courio on 07/20/2025 08:30 UTC"));
    QCOMPARE(env.window.statusText(), QStringLiteral("Ready"));
    QVERIFY(env.dialogs.shown().isEmpty());
}

// The compared year is the report date's year minus one. With a date of 06/30/2024 that is 2023,
// which was never stored, hence "Report Not Found.".
void TestHistory::compare_refusals_data()
{
    QTest::addColumn<QString>("addLevel");
    QTest::addColumn<QString>("charter");
    QTest::addColumn<QString>("reportDate");
    QTest::addColumn<QString>("message");
    QTest::newRow("no report date") << "A"
                                    << "60000"
                                    << "" << compare_text::NeedsCharterAndDate;
    QTest::newRow("no charter") << "A"
                                << ""
                                << "06/30/2025" << compare_text::NeedsCharterAndDate;
    QTest::newRow("last year not filed") << "A"
                                         << "60000"
                                         << "06/30/2024"
                                         << "Report Not Found.";
    // For 4100 with a 12/31/2022 date, last year is 2021, which is on file, so the refusal here
    // comes from the charter, not a missing report.
    QTest::newRow("state user, federal charter") << "S"
                                                 << "4100"
                                                 << "12/31/2022"
                                                 << "Federal Credit Union Access Denied.";
    QTest::newRow("state user, another state's report") << "S"
                                                        << "60000"
                                                        << "06/30/2025"
                                                        << "Report Belongs to Another State.";
}

void TestHistory::compare_refusals()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(QString, addLevel);
    QFETCH(QString, charter);
    QFETCH(QString, reportDate);
    QFETCH(QString, message);
    Env env(engine);
    QVERIFY2(env.db.isValid(), qPrintable(env.db.error()));
    env.state.permissionLevels[0] = addLevel;
    // The scope is always VA here, so the MD charter 60000 belongs to another state for a
    // state-level user.
    env.state.scopeCode = QStringLiteral("VA");
    env.state.report = harbor(2025);
    env.state.report.setHeader(slot::cu_number, charter);
    env.state.report.setHeader(slot::Report_Date, reportDate);
    // The edited report is pushed into the window's fields, because compare reads what the window
    // shows, as the unsaved name in the previous test proved.
    env.window.report()->FillMainFormFromReport();
    const Report before = env.state.report;
    // An empty result means no compare window opened; the single prompt gives the reason.
    QVERIFY(env.compare().isEmpty());
    QCOMPARE(env.dialogs.prompts(), QStringList{message});
    QCOMPARE(env.state.report, before);
}

void TestHistory::compare_creditUnion_picksLastYearsFile()
{
    QFETCH_GLOBAL(QString, engine);
    // App type "1" makes Compare ask for a file to compare with, instead of looking up last year
    // in the central database.
    Env env(engine, QStringLiteral("1"));
    QTemporaryDir dir;
    AppState file;
    file.report = harbor(2024);
    const QString lastYear = dir.filePath(QStringLiteral("harbor-2024.xml"));
    // Each write is expected to return -1. The later openDataFile call loads the 2025 file as the
    // open report.
    QCOMPARE(WriteReportFile(file, lastYear), -1);
    file.report = harbor(2025);
    const QString thisYear = dir.filePath(QStringLiteral("harbor-2025.xml"));
    QCOMPARE(WriteReportFile(file, thisYear), -1);
    env.window.openDataFile(thisYear);
    QCOMPARE(env.state.report.header(slot::Report_Date), QStringLiteral("06/30/2025"));
    const Report before = env.state.report;

    // answerFile sets the path the scripted open-file dialog returns when Compare asks for a file.
    env.dialogs.answerFile(lastYear);
    QStringList rows = env.compare();
    // The file picker is the only dialog shown. Its kind and title show that Compare asked for a
    // file, not for charter and year.
    QCOMPARE(env.dialogs.shown().size(), 1);
    QCOMPARE(env.dialogs.shown().first().kind, QStringLiteral("open"));
    QCOMPARE(env.dialogs.shown().first().title, compare_text::PickTitle);
    QVERIFY(rows.size() > 3);
    // The heading and the column name the chosen file by its bare name, not its full temporary
    // path.
    QCOMPARE(rows.first(), QStringLiteral("Charter 60000: the report of 06/30/2024 (harbor-2024.xml) \u2192 the open "
                                          "report of 06/30/2025"));
    QCOMPARE(rows.last(), QStringLiteral("2024 (harbor-2024.xml) | 2025 (open report)"));
    QVERIFY(rows.contains(QStringLiteral("  Brown, Tom |  | changed")));

    // The same report on both sides.
    env.dialogs.answerFile(thisYear);
    bool noDifferences = false;
    rows = env.compare(&noDifferences);
    QVERIFY(noDifferences);
    QCOMPARE(rows.last(), QStringLiteral("2025 (harbor-2025.xml) | 2025 (open report)"));

    // Cancel, and a file that is no report: no window, the open report as it was.
    env.dialogs.clear();
    // Cancelling the picker opens no window. The picker itself still counts as a shown dialog.
    env.dialogs.cancelFile();
    QVERIFY(env.compare().isEmpty());
    QCOMPARE(env.dialogs.shown().size(), 1);
    const QString junk = dir.filePath(QStringLiteral("junk.xml"));
    QVERIFY(test::writeAll(junk, "not a report"));
    // A file that cannot be read as a report also opens no window. The open report and its file
    // name stay those of the 2025 file.
    env.dialogs.answerFile(junk);
    QVERIFY(env.compare().isEmpty());
    QCOMPARE(env.state.report, before);
    QCOMPARE(env.state.currentFileName, thisYear);
}

void TestHistory::diffCommand_asProcess()
{
    QFETCH_GLOBAL(QString, engine);
    Env env(engine);
    QVERIFY2(env.db.isValid(), qPrintable(env.db.error()));
    QTemporaryDir dir;
    // The built binary is copied into the temporary directory, where the INI and permission files
    // for this run are written.
    const QString copy = dir.filePath(QStringLiteral("qvx5"));
    QVERIFY(QFile::copy(QStringLiteral(QVX_BUILD_DIR "/qvx5"), copy));
    QVERIFY(test::writeAll(dir.filePath(QStringLiteral("qvx5.INI")),
                           "[QVX5]\nApp_Type=2\nServerDB=" + env.db.address().toUtf8() + "\n"));
    // Rewrites permissions.ini for the current login with the same level in QVX, QVXADD and
    // QVXUPDATE, delete set to N, and region 1. Each call replaces the previous levels before the
    // next runs.
    const auto permissions = [&](const QByteArray &levels) {
        return test::writeAll(dir.filePath(QStringLiteral("permissions.ini")),
                              "[" + IniPermissions::currentLoginName().toUtf8() +
                                  "]\nEmployeeNumber=va77\nEmployeeRegion=1\nQVX=" + levels + "\nQVXADD=" + levels +
                                  "\nQVXUPDATE=" + levels + "\nQVXDELETE=N\n");
    };
    QVERIFY(permissions("A"));
    QByteArray out;
    QByteArray err;
    // DISPLAY is removed and the minimal platform plugin is chosen, so the child needs no display.
    // The result is -1 if it has not finished within 60 s, otherwise its exit code, and out and
    // err hold its output for the checks that follow.
    const auto run = [&](const QStringList &args) {
        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
        p.setProcessEnvironment(environment);
        p.start(copy, QStringList{QStringLiteral("diff")} + args);
        if (!p.waitForFinished(60000))
            return -1;
        out = p.readAllStandardOutput();
        err = p.readAllStandardError();
        return p.exitCode();
    };

    // The exit code is 1 when the reports differ, 0 when they match, and 2 for a missing report, a
    // refusal or bad arguments. Given only a year, the command compares that year with the one
    // before it.
    QCOMPARE(run({QStringLiteral("60000"), QStringLiteral("2025")}), 1);
    // Added and removed entries list every filled field; changed entries list only the fields that
    // differ, as "old -> new". Phones are the stored digits. Both stored reports carry the same
    // name, so the header shows only the report date.
    QCOMPARE(out, QByteArray("--- charter 60000, 2024 (report date 06/30/2024; Uploaded by md12 on 07/15/2024 10:00 "
                             "UTC)\n"
                             "+++ charter 60000, 2025 (report date 06/30/2025; Uploaded by Courio on 07/20/2025 08:30 "
                             "UTC)\n"
                             "Header\n"
                             "  Report Date: 06/30/2024 -> 06/30/2025\n"
                             "Officials\n"
                             "  added: Green, Ann\n"
                             "      Title: Director\n"
                             "      Status: P\n"
                             "  removed: Smith, John\n"
                             "      Title: President\n"
                             "      Status: F\n"
                             "  changed: Brown, Tom\n"
                             "      Title: Secretary -> Treasurer\n"
                             "Branches\n"
                             "  closed: Old Town, 5 Elm St\n"
                             "      Phone: 3025550101\n"
                             "  changed: Main Office, 1 Main St\n"
                             "      Phone: 3025550100 -> 3025550177\n"));
    QVERIFY2(err.isEmpty(), err.constData());

    // Backwards with --with, as CSV.
    QCOMPARE(run({QStringLiteral("60000"), QStringLiteral("2024"), QStringLiteral("--with"), QStringLiteral("2025"),
                  QStringLiteral("--csv")}),
             1);
    QCOMPARE(out, QByteArray("section,change,key,field,old,new\n"
                             "header,changed,,Report_Date,06/30/2025,06/30/2024\n"
                             "officials,added,\"Smith, John\",title,,President\n"
                             "officials,added,\"Smith, John\",status,,F\n"
                             "officials,removed,\"Green, Ann\",title,Director,\n"
                             "officials,removed,\"Green, Ann\",status,P,\n"
                             "officials,changed,\"Brown, Tom\",title,Treasurer,Secretary\n"
                             "branches,added,\"Old Town, 5 Elm St\",phone,,3025550101\n"
                             "branches,changed,\"Main Office, 1 Main St\",phone,3025550177,3025550100\n"));

    // Comparing a year with itself exits 0. The text output ends with "No differences." and the
    // CSV output is only its header line.
    QCOMPARE(run({QStringLiteral("60000"), QStringLiteral("2025"), QStringLiteral("--with"), QStringLiteral("2025")}),
             0);
    QVERIFY2(out.endsWith("\nNo differences.\n"), out.constData());
    QCOMPARE(run({QStringLiteral("60000"), QStringLiteral("2025"), QStringLiteral("--with"), QStringLiteral("2025"),
                  QStringLiteral("--csv")}),
             0);
    QCOMPARE(out, QByteArray("section,change,key,field,old,new\n"));

    // A report not there names its year, the one asked for first, and why.
    QCOMPARE(run({QStringLiteral("60000"), QStringLiteral("2024")}), 2);
    QCOMPARE(err, QByteArray("charter 60000, 2023: Report Not Found.\ncharter 60000, 2023: not filed for 2023.\n"));
    QVERIFY(out.isEmpty());
    // 5000 exists but has no stored report, while 99999 is no credit union at all. Each gives its
    // own second line.
    QCOMPARE(run({QStringLiteral("5000"), QStringLiteral("2025")}), 2);
    QCOMPARE(err, QByteArray("charter 5000, 2025: Report Not Found.\ncharter 5000, 2025: not filed for 2025.\n"));
    QCOMPARE(run({QStringLiteral("99999"), QStringLiteral("2025")}), 2);
    QCOMPARE(err, QByteArray("charter 99999, 2025: Report Not Found.\n"
                             "charter 99999, 2025: no credit union has that charter number.\n"));
    // These are a missing year, a non-digit charter, a two-digit year, --with without its year and
    // a misspelt --csv. Each exits 2 with the usage text on stderr and nothing on stdout.
    for (const QStringList &bad :
         {QStringList{QStringLiteral("60000")}, QStringList{QStringLiteral("6000x"), QStringLiteral("2025")},
          QStringList{QStringLiteral("60000"), QStringLiteral("25")},
          QStringList{QStringLiteral("60000"), QStringLiteral("2025"), QStringLiteral("--with")},
          QStringList{QStringLiteral("60000"), QStringLiteral("2025"), QStringLiteral("--cvs")}}) {
        QCOMPARE(run(bad), 2);
        QVERIFY2(err.startsWith("usage: qvx5 diff CHARTER YEAR"), err.constData());
        QVERIFY(out.isEmpty());
    }

    // A state-level user (scope VA) gets what the retrieval would give.
    QVERIFY(permissions("S"));
    // With level S the process follows the same rules as the window: the MD charter is refused as
    // another state's, and the federal charter is refused with no charter-and-year prefix.
    QCOMPARE(run({QStringLiteral("60000"), QStringLiteral("2025")}), 2);
    QCOMPARE(err, QByteArray("charter 60000, 2025: Report Belongs to Another State.\n"));
    QCOMPARE(run({QStringLiteral("4100"), QStringLiteral("2022")}), 2);
    QCOMPARE(err, QByteArray("Federal Credit Union Access Denied.\n"));
    // A region user (region 1) asking for a region-3 credit union.
    QVERIFY(permissions("R"));
    // With level R and region 1, charter 5000 is outside scope. That gives "Report Not Found."
    // followed by the scope reason.
    QCOMPARE(run({QStringLiteral("5000"), QStringLiteral("2025")}), 2);
    QCOMPARE(err, QByteArray("charter 5000, 2025: Report Not Found.\n"
                             "charter 5000, 2025: the credit union is outside your scope.\n"));
}

// year is typed after the charter, replacing the field's 2025. secondVersion stores 2025 again
// later, with a changed name, so that year has two versions.
void TestHistory::retrievalWindow_saysTheYearsVersions_data()
{
    QTest::addColumn<QString>("addLevel");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("charter");
    QTest::addColumn<QString>("year"); // typed after the charter; "" leaves the field's 2025
    QTest::addColumn<bool>("secondVersion"); // 2025's report stored again
    QTest::addColumn<QString>("label");
    QTest::newRow("one version") << "A"
                                 << ""
                                 << "60000"
                                 << "" << false << "1 version on file; stored 07/20/2025 08:30 UTC by Courio";
    QTest::newRow("two versions") << "A"
                                  << ""
                                  << "60000"
                                  << "" << true << "2 versions on file; latest stored 08/01/2025 09:15 UTC by md12";
    QTest::newRow("another year typed") << "A"
                                        << ""
                                        << "60000"
                                        << "2024" << true << "1 version on file; stored 07/15/2024 10:00 UTC by md12";
    QTest::newRow("a year without a report") << "A"
                                             << ""
                                             << "60000"
                                             << "2023" << true << "No report on file for 2023.";
    // A three-digit year or the charter 05000 gives an empty line, as does a state user outside
    // their state. The versions line appears only for a complete year the user could retrieve and
    // that has reports, unlike "a year without a report", which says so.
    QTest::newRow("half a year typed") << "A"
                                       << ""
                                       << "60000"
                                       << "202" << true << "";
    QTest::newRow("charter without reports") << "A"
                                             << ""
                                             << "05000"
                                             << "" << true << "";
    QTest::newRow("state user, other state's reports") << "S"
                                                       << "VA"
                                                       << "60000"
                                                       << "" << true << "";
    QTest::newRow("state user, own state") << "S"
                                           << "MD"
                                           << "60000"
                                           << "" << true
                                           << "2 versions on file; latest stored 08/01/2025 09:15 UTC by md12";
}

void TestHistory::retrievalWindow_saysTheYearsVersions()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(QString, addLevel);
    QFETCH(QString, scope);
    QFETCH(QString, charter);
    QFETCH(QString, year);
    QFETCH(bool, secondVersion);
    QFETCH(QString, label);
    Env env(engine);
    QVERIFY2(env.db.isValid(), qPrintable(env.db.error()));
    if (secondVersion) {
        Report again = harbor(2025);
        again.setHeader(slot::cu_name, QStringLiteral("Harbor State Credit Union"));
        QVERIFY(store(env.db, again, "md12", QDateTime(QDate(2025, 8, 1), QTime(9, 15), Qt::UTC)).isEmpty());
    }
    env.state.permissionLevels[0] = addLevel;
    env.state.scopeCode = scope;
    frmSearchByNumber open(env.ctx, {});
    open.show();
    QVERIFY(QTest::qWaitForWindowActive(&open));
    open.txtCuNumber->setFocus();
    QTest::keyClicks(open.txtCuNumber, charter);
    if (!year.isEmpty()) {
        open.txtYear->setFocus();
        // Selecting all first makes the typed year replace the default instead of adding to it.
        open.txtYear->selectAll();
        QTest::keyClicks(open.txtYear, year);
    }
    QCOMPARE(open.lblVersions->text(), label);
    QVERIFY(env.dialogs.shown().isEmpty());
    // Another charter typed: the line goes until its own versions are known.
    if (!label.isEmpty()) {
        open.txtCuNumber->setFocus();
        QTest::keyClick(open.txtCuNumber, Qt::Key_Backspace);
        QCOMPARE(open.lblVersions->text(), QString());
    }
}

void TestHistory::compare_offersVersionsToCompareWith()
{
    QFETCH_GLOBAL(QString, engine);
    Env env(engine);
    QVERIFY2(env.db.isValid(), qPrintable(env.db.error()));
    // After this second store, 2025 has two versions. The retrieval below opens the latest, which
    // is why the open report carries the new name.
    Report again = harbor(2025);
    again.setHeader(slot::cu_name, QStringLiteral("Harbor State Credit Union"));
    QVERIFY(store(env.db, again, "md12", QDateTime(QDate(2025, 8, 1), QTime(9, 15), Qt::UTC)).isEmpty());
    env.window.show();
    env.retrieve(QStringLiteral("60000"), QStringLiteral("2025"));
    QCOMPARE(env.state.report.header(slot::cu_name), QStringLiteral("Harbor State Credit Union"));
    const Report before = env.state.report;

    // The comparison shown: its heading, its columns and its rows, in order.
    const auto shown = [](frmCompare *view) {
        QStringList rows{view->lblCompared->text(), view->tvwChanges->headerItem()->text(1)};
        for (QTreeWidgetItemIterator it(view->tvwChanges); *it; ++it)
            rows << (*it)->text(0) + QStringLiteral(" | ") + (*it)->text(1) + QStringLiteral(" | ") + (*it)->text(2);
        if (view->lblNoDifferences->isVisibleTo(view))
            rows << view->lblNoDifferences->text();
        return rows;
    };
    bool reached = false;
    test::onNextModal([&](QWidget *w) {
        auto *view = qobject_cast<frmCompare *>(w);
        // As in the retrieval test, a failed check returns only from this lambda. The view is
        // still closed below, so runCommand returns and QVERIFY(reached) fails.
        const auto checks = [&] {
            QVERIFY(view);
            QComboBox *choice = view->cboCompareWith;
            QVERIFY(choice->isVisibleTo(view));
            QStringList items;
            for (int i = 0; i < choice->count(); ++i)
                items << choice->itemText(i);
            // Last year's report on file first; then this year's earlier
            // versions (not the latest, which is open); then last year's.
            QCOMPARE(items, (QStringList{"2024, the report on file",
                                         "2025, version 1: stored 07/20/2025 08:30 UTC by Courio",
                                         "2024, version 1: stored 07/15/2024 10:00 UTC by md12"}));
            const QStringList lastYear = shown(view);
            QCOMPARE(lastYear.first(), QStringLiteral("Charter 60000: the report of 06/30/2024 (central database; "
                                                      "Uploaded by md12 on 07/15/2024 10:00 UTC) \u2192 the open "
                                                      "report of 06/30/2025"));
            QVERIFY(lastYear.contains(QStringLiteral("Brown, Tom |  | changed")));

            choice->setFocus();
            // Down selects the earlier 2025 version. Only the name differs from the open report,
            // so the tree holds a single header group with one row.
            QTest::keyClick(choice, Qt::Key_Down);
            QCOMPARE(shown(view), (QStringList{"Charter 60000: version 1 of the report of 06/30/2025 (central "
                                               "database; stored 07/20/2025 08:30 UTC by Courio) \u2192 the open "
                                               "report of 06/30/2025",
                                               "2025 version 1 (central database)", "Header (1 field) |  | ",
                                               "Credit Union Name | Harbor State CU | Harbor State Credit Union"}));
            // 2024's only version has the same contents as "the report on file". Apart from the
            // heading and the column, its rows equal the first comparison's.
            QTest::keyClick(choice, Qt::Key_Down);
            QStringList lastYearsVersion = shown(view);
            QCOMPARE(lastYearsVersion.takeFirst(),
                     QStringLiteral("Charter 60000: version 1 of the report of 06/30/2024 (central database; stored "
                                    "07/15/2024 10:00 UTC by md12) \u2192 the open report of 06/30/2025"));
            QCOMPARE(lastYearsVersion.takeFirst(), QStringLiteral("2024 version 1 (central database)"));
            QCOMPARE(lastYearsVersion, lastYear.mid(2));
            QVERIFY(env.dialogs.shown().isEmpty());

            // A version gone since the list was made: said, and the comparison shown stays.
            QSqlQuery gone(env.db.db());
            QVERIFY2(gone.exec(QStringLiteral("delete from qvx_report_version where cu_number = 60000 and "
                                              "report_year = 2025 and version = 1")),
                     qPrintable(gone.lastError().text()));
            // Up selects the deleted version. The prompt reports it missing along with the count
            // left, and the choice snaps back to index 2 with its comparison still shown.
            QTest::keyClick(choice, Qt::Key_Up);
            QCOMPARE(env.dialogs.prompts(),
                     QStringList{"Version 1 of charter 60000's 2025 report was not found; it has 1 version."});
            QCOMPARE(choice->currentIndex(), 2);
            QCOMPARE(shown(view).at(1), QStringLiteral("2024 version 1 (central database)"));

            // Home returns to the first item and rebuilds exactly the first comparison, heading
            // included.
            QTest::keyClick(choice, Qt::Key_Home);
            QCOMPARE(shown(view), lastYear);
            reached = true;
        };
        checks();
        // The view is closed whether or not the checks passed, so the command always returns.
        if (view)
            QTest::mouseClick(view->cmdClose, Qt::LeftButton);
        else if (w)
            w->close();
    });
    env.window.runCommand(QStringLiteral("mnuCompare"));
    QVERIFY(reached);
    // Switching among versions never changes the open report or the status line.
    QCOMPARE(env.state.report, before);
    QCOMPARE(env.window.statusText(), QStringLiteral("Ready"));
}

// QTEST_MAIN creates the application and runs every private slot in turn. Including the moc output
// is needed because TestHistory declares Q_OBJECT in this source file.
QTEST_MAIN(TestHistory)
#include "test_history.moc"
