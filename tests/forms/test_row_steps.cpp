// Rows pasted or imported into the officials and branch lists through their
// windows, and the steps of both lists undone and redone: what the lists hold,
// what the grids and fields show, and the report-changed flag after each.
#include "app/mdi_main.h"
#include "core/app_state.h"
#include "forms/display_grid_model.h"
#include "forms/frm_branch.h"
#include "forms/qvxmain.h"
#include "forms/row_paste.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "report/report_file.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvx;

namespace {

// Builds an official row with only the last and first names set; every other column stays empty
// from the value-initialised row. Rows made with just a last name still get "Ann" as a first name.
Report::OfficialRow official(const QString &last, const QString &first = QStringLiteral("Ann"))
{
    Report::OfficialRow row{};
    row[ocol::lastname] = last;
    row[ocol::firstname] = first;
    return row;
}

// Builds a branch row with only its name and its foreign flag set; every other column is left
// empty.
Report::BranchRow branch(const QString &name)
{
    Report::BranchRow row{};
    row[bcol::name] = name;
    row[bcol::isforeign] = QStringLiteral("0");
    return row;
}

// Reads the last name of each official in list order, so a comparison against it checks the count,
// the order and the names at once.
QStringList lastNames(const Report &r)
{
    QStringList out;
    for (int i = 0; i < r.officialCount(); ++i)
        out << r.official(i, ocol::lastname);
    return out;
}

// Like lastNames, but it reads each branch's name in list order.
QStringList branchNames(const Report &r)
{
    QStringList out;
    for (int i = 0; i < r.branchCount(); ++i)
        out << r.branch(i, bcol::name);
    return out;
}

// What a preview showed before it was answered.
struct PreviewSeen
{
    // Set only when the next modal is a paste preview. Tests wait on it with QTRY_VERIFY, because
    // the preview answers from inside the event loop.
    bool shown = false;
    QString title;
    QString summary;
    QString refusals;
    QStringList results;
    QString addText;
    bool addEnabled = false;
    QStringList refusedTips; // the tool tips of the cells shown as refused
    QString warnings;        // what Check will report of the rows added
};

// Answers the next preview: notes what it shows, then takes the rows or not.
void answerPreview(PreviewSeen &seen, bool take)
{
    // The callback captures seen by reference, so seen must still exist when the modal opens. Each
    // test declares it before the paste. Any other modal is closed without notes, which leaves
    // shown false and makes the waiting test fail.
    test::onNextModal([&seen, take](QWidget *modal) {
        auto *preview = qobject_cast<frmPastePreview *>(modal);
        if (!preview) {
            modal->close();
            return;
        }
        seen.shown = true;
        seen.title = preview->windowTitle();
        seen.summary = preview->lblSummary->text();
        seen.refusals = preview->txtRefusals->toPlainText();
        // A hidden warnings box reads as an empty string, the same as a box with no findings.
        seen.warnings = preview->txtWarnings->isHidden() ? QString() : preview->txtWarnings->toPlainText();
        // Takes one result per preview row. Then it scans that row's field cells, and each cell
        // with a non-empty tool tip counts as refused. Tips are collected row by row, left to
        // right.
        for (int r = 0; r < preview->grdPreview->rowCount(); ++r) {
            seen.results << preview->grdPreview->item(r, frmPastePreview::ResultColumn)->text();
            for (int c = frmPastePreview::FirstFieldColumn; c < preview->grdPreview->columnCount(); ++c)
                if (const QString tip = preview->grdPreview->item(r, c)->toolTip(); !tip.isEmpty())
                    seen.refusedTips << tip;
        }
        seen.addText = preview->cmdAddRows->text();
        seen.addEnabled = preview->cmdAddRows->isEnabled();
        // A disabled Add takes no click; Cancel is then the way out.
        QTest::mouseClick(take && seen.addEnabled ? preview->cmdAddRows : preview->cmdCancel, Qt::LeftButton);
    });
}

// The frame with the report window, as the program shows it.
struct Env
{
    // Members are built in declaration order. ctx refers to state, dialogs and clock, window is
    // built from ctx, and w is taken from window. Reordering them would hand out references to
    // objects not yet built.
    AppState state;
    ScriptedDialogs dialogs;
    // A fixed time means anything dated from the clock, such as the Check findings worked out from
    // today(), does not depend on the day the test runs.
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
    MDImain window{ctx};
    Qvxmain &w = *window.report();
    // Tests verify this first: focus changes and key clicks need the frame to be the active
    // window.
    bool ready = false;

    // Loads the report into the fields and the grid, then clears reportChanged, so that filling
    // the form does not count as an edit. endProgram is replaced with a no-op.
    explicit Env(const Report &r = Report())
    {
        state.appType = QStringLiteral("1");
        window.endProgram = [] {};
        state.report = r;
        w.FillMainFormFromReport();
        w.RefreshOfficialsGrid();
        state.reportChanged = false;
        window.show();
        window.activateWindow();
        ready = QTest::qWaitForWindowActive(&window);
    }
    // Scrolls first so that the row's rectangle lies inside the viewport, then clicks the centre
    // of its first cell to make it current.
    void clickRow(int row)
    {
        const QModelIndex index = w.gridModel()->index(row, 0);
        w.DBGrid1->scrollTo(index);
        QTest::mouseClick(w.DBGrid1->viewport(), Qt::LeftButton, {}, w.DBGrid1->visualRect(index).center());
    }
    // The grid must hold the focus. The same Ctrl+V in an entry field pastes into that field
    // instead, as paste_inAField_staysTheField shows.
    void pasteOnGrid(const QString &text)
    {
        QApplication::clipboard()->setText(text);
        w.DBGrid1->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(w.DBGrid1, Qt::Key_V, Qt::ControlModifier);
    }
    // Menu items are looked up by object name; the text includes the '&' access-key marker and any
    // step name.
    QString menuText(const char *name) const { return window.menuItem(QLatin1String(name))->text(); }
    bool menuEnabled(const char *name) const { return window.menuItem(QLatin1String(name))->isEnabled(); }
};

// The message a refused phone cell carries, both in its tool tip and in the refusal list after its
// quoted value.
const QString PhoneRefusedText = QStringLiteral("Phone number must either be 10 digits or blank!");

} // namespace

// QtTest runs each private slot as a test, and it runs each data row of a _data slot separately.
// init runs before each of those runs.
class TestRowSteps : public QObject
{
    Q_OBJECT

private slots:
    // Clearing the clipboard keeps one test's pasted text from reaching the next.
    void init() { QApplication::clipboard()->clear(); }

    void paste_onTheGrid_previewsThenAddsTheGoodRows();
    void paste_cancelledOrNothingGood_changesNothing_data();
    void paste_cancelledOrNothingGood_changesNothing();
    void paste_unreadableText_isRefusedWithItsReason();
    void paste_inAField_staysTheField();
    void editMenu_pastesIntoTheFieldOrAsRows();
    void paste_replacingTheList_isOneStep();
    void paste_refusedCellsBlank_addsTheirRows();
    void delete_severalRows_isOneStep();
    void paste_checkFindings_warnButDoNotRefuse();
    void import_fromTheEditMenu_data();
    void import_fromTheEditMenu();

    void undoRedo_stepsOfTheReportWindow();
    void undo_afterTheListChangedElsewhere_forgetsTheSteps();
    void history_keepsTheLastHundredSteps();
    void anotherReport_forgetsTheSteps_data();
    void anotherReport_forgetsTheSteps();

    void branchWindow_reopened_undoesItsEarlierSteps();
    void branchWindow_undo_reloadsTheCurrentRow();
    void branchWindow_paste_addsAtTheEnd();
};

void TestRowSteps::paste_onTheGrid_previewsThenAddsTheGoodRows()
{
    // The rows are added straight to the report and the flag is reset afterwards, so that the
    // paste is the only change the test sees.
    Env env(Report{});
    env.state.report.appendOfficial(official(QStringLiteral("Old1")));
    env.state.report.appendOfficial(official(QStringLiteral("Old2")));
    env.w.RefreshOfficialsGrid();
    env.state.reportChanged = false;
    QVERIFY(env.ready);

    PreviewSeen seen;
    answerPreview(seen, true);
    // The first line is a header that names the columns. Lee's phone has spaces, Kim's has only
    // six digits, and Pak's is blank, so Kim's row is the one refused.
    env.pasteOnGrid(QStringLiteral("lastname\tfirstname\thpone\r\nLee\tAnn\t555 123 4567\r\nKim\tBo\t555-12\r\n"
                                   "Pak\tAl\t\r\n"));
    QTRY_VERIFY(seen.shown);

    QCOMPARE(seen.title, QStringLiteral("Paste Officials"));
    // Three data rows, two of them good. With two officials already in the list, the good rows
    // become officials 3 and 4.
    QCOMPARE(seen.summary, QStringLiteral("3 rows from the clipboard (its first line names the columns): 2 will be "
                                          "added as officials 3 to 4; 1 is refused and will not be."));
    // Results follow the order of the lines. Pak gets number 4 because the refused Kim row takes
    // no number.
    QCOMPARE(seen.results, (QStringList{"Added as 3", "Not added", "Added as 4"}));
    QCOMPARE(seen.refusedTips, QStringList{"\"555-12\": " + PhoneRefusedText});
    QCOMPARE(seen.refusals, "Line 3: Home Phone: \"555-12\": " + PhoneRefusedText);
    QCOMPARE(seen.addText, QStringLiteral("&Add 2 officials"));

    const Report &r = env.state.report;
    QCOMPARE(lastNames(r), (QStringList{"Old1", "Old2", "Lee", "Pak"}));
    // Only the digits are stored; the field shows the same value formatted, as the check on
    // txtHPhone below confirms.
    QCOMPARE(r.official(2, ocol::hpone), QStringLiteral("5551234567"));
    // Nothing was typed for them, so the paste itself marks the report.
    QVERIFY(env.state.reportChanged);
    QCOMPARE(env.w.gridModel()->cell(3, 0), QStringLiteral("Pak"));
    // The current row is the first pasted one (zero-based 2), and the fields show Lee.
    QCOMPARE(env.w.gridRow(), 2);
    QCOMPARE(env.w.txtLastName->text(), QStringLiteral("Lee"));
    QCOMPARE(env.w.txtHPhone->text(), QStringLiteral("(555) 123-4567"));
    QCOMPARE(env.menuText("mnuUndo"), QStringLiteral("&Undo Paste Officials"));
    // The status bar says what the paste did, after the preview has gone.
    QCOMPARE(env.window.statusText(), QStringLiteral("Paste Officials: 2 officials added, 1 row refused."));
}

void TestRowSteps::paste_cancelledOrNothingGood_changesNothing_data()
{
    // Each data row gives the text to paste and the answer to give. addText is the label the Add
    // button is expected to show.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("take"); // the answer, when Add can be pressed at all
    QTest::addColumn<QString>("addText");
    QTest::newRow("cancelled") << "Lee,Ann\nKim,Bo\n" << false << "&Add 2 officials";
    // The single line is expected to have nothing good in it. Add then reads a bare "&Add" and is
    // disabled, so answerPreview presses Cancel even though take is true.
    QTest::newRow("no good row") << "Lee,,,Boss\n" << true << "&Add";
}

void TestRowSteps::paste_cancelledOrNothingGood_changesNothing()
{
    QFETCH(QString, text);
    QFETCH(bool, take);
    QFETCH(QString, addText);
    Env env;
    QVERIFY(env.ready);
    env.state.report.appendOfficial(official(QStringLiteral("Old")));
    env.w.RefreshOfficialsGrid();
    env.state.reportChanged = false;
    const Report before = env.state.report;

    PreviewSeen seen;
    answerPreview(seen, take);
    env.pasteOnGrid(text);
    QTRY_VERIFY(seen.shown);
    QCOMPARE(seen.addText, addText);
    // Add is expected to be enabled exactly when its label carries a count, that is, when it is
    // not the bare "&Add".
    QCOMPARE(seen.addEnabled, addText != QLatin1String("&Add"));
    // Lets the events that follow the preview's close run before the test checks that nothing
    // changed.
    QTest::qWait(20);
    QCOMPARE(env.state.report, before);
    QVERIFY(!env.state.reportChanged);
    QVERIFY(!env.menuEnabled("mnuUndo"));
    // A paste that adds nothing still leaves a status message.
    QCOMPARE(env.window.statusText(), QStringLiteral("Paste Officials: nothing added."));
}

void TestRowSteps::paste_unreadableText_isRefusedWithItsReason()
{
    Env env;
    QVERIFY(env.ready);
    const Report before = env.state.report;
    env.pasteOnGrid(QStringLiteral("Lee,Ann\n\"Kim,Bo\n"));
    QCOMPARE(env.dialogs.prompts(),
             QStringList{"Line 2: a quoted field is not closed before the end of the text. Nothing was added."});
    QCOMPARE(env.dialogs.messages().first().title, QStringLiteral("Quorix"));
    QCOMPARE(env.state.report, before);
}

void TestRowSteps::paste_inAField_staysTheField()
{
    // Ctrl+V in an entry field pastes into the field, as always.
    Env env;
    QVERIFY(env.ready);
    QApplication::clipboard()->setText(QStringLiteral("Lee\tAnn"));
    env.w.txtFirstName->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(env.w.txtFirstName, Qt::Key_V, Qt::ControlModifier);
    QTest::qWait(20);
    // The tab stays inside the field's text and is not split into columns, and no official is
    // added.
    QCOMPARE(env.w.txtFirstName->text(), QStringLiteral("Lee\tAnn"));
    QCOMPARE(env.state.report.officialCount(), 0);
}

void TestRowSteps::editMenu_pastesIntoTheFieldOrAsRows()
{
    Env env;
    QVERIFY(env.ready);
    // The items have access keys; Paste names the key that does it.
    QCOMPARE(env.menuText("mnuImportOfficials"), QStringLiteral("Import &Officials\u2026"));
    QCOMPARE(env.menuText("mnuImportBranches"), QStringLiteral("Import &Branches\u2026"));
    QVERIFY2(env.menuText("mnuPaste").startsWith(QLatin1String("&Paste\t")), qPrintable(env.menuText("mnuPaste")));
    // The text after the tab must match the platform's own paste shortcut, so it differs from one
    // system to another.
    QCOMPARE(env.menuText("mnuPaste").section(QLatin1Char('\t'), 1),
             QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText));

    // In a field it is the field's paste.
    QApplication::clipboard()->setText(QStringLiteral("Lee"));
    env.w.txtFirstName->setFocus(Qt::OtherFocusReason);
    // mnuPaste picks its target from the focused widget, so the test waits until the focus has
    // actually moved.
    QTRY_COMPARE(QApplication::focusWidget(), env.w.txtFirstName);
    env.window.runCommand(QStringLiteral("mnuPaste"));
    QCOMPARE(env.w.txtFirstName->text(), QStringLiteral("Lee"));
    QCOMPARE(env.state.report.officialCount(), 0);

    // Elsewhere the clipboard's rows go to the officials, through the preview.
    PreviewSeen seen;
    answerPreview(seen, true);
    // With the grid focused, the same command reads the clipboard as rows.
    env.w.DBGrid1->setFocus(Qt::OtherFocusReason);
    env.window.runCommand(QStringLiteral("mnuPaste"));
    QTRY_VERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("Paste Officials"));
    QCOMPARE(lastNames(env.state.report), QStringList{"Lee"});
    QCOMPARE(env.window.statusText(), QStringLiteral("Paste Officials: 1 official added."));
}

void TestRowSteps::paste_replacingTheList_isOneStep()
{
    Env env;
    QVERIFY(env.ready);
    for (const char *name : {"Old1", "Old2", "Old3"})
        env.state.report.appendOfficial(official(QLatin1String(name)));
    env.w.RefreshOfficialsGrid();
    env.state.reportChanged = false;
    const Report before = env.state.report;

    bool offered = false;
    test::onNextModal([&offered](QWidget *modal) {
        auto *preview = qobject_cast<frmPastePreview *>(modal);
        if (!preview) {
            modal->close();
            return;
        }
        // offered is true only when Replace is both visible and enabled; otherwise Cancel is
        // pressed and the wait below fails.
        offered = preview->cmdReplaceRows->isVisible() && preview->cmdReplaceRows->isEnabled();
        QTest::mouseClick(offered ? preview->cmdReplaceRows : preview->cmdCancel, Qt::LeftButton);
    });
    // The third row has something in its sixth field and is expected to be refused, so replacing
    // leaves only Lee and Kim in place of the three old rows.
    env.pasteOnGrid(QStringLiteral("Lee\tAnn\nKim\tBo\nPak\tAl\t\t\tNobody\n"));
    QTRY_VERIFY(offered);
    QCOMPARE(lastNames(env.state.report), (QStringList{"Lee", "Kim"}));
    QVERIFY(env.state.reportChanged);
    QCOMPARE(env.w.gridModel()->cell(0, 0), QStringLiteral("Lee"));
    QCOMPARE(env.window.statusText(), QStringLiteral("Replace All Officials: 2 officials added, 1 row refused."));

    // One step takes the whole old list back.
    QCOMPARE(env.menuText("mnuUndo"), QStringLiteral("&Undo Replace All Officials"));
    env.window.runCommand(QStringLiteral("mnuUndo"));
    // Undo must give back the report exactly as it was, with all three old officials in their
    // places.
    QCOMPARE(env.state.report, before);
    QCOMPARE(env.w.gridModel()->cell(2, 0), QStringLiteral("Old3"));

    // An empty list has nothing to replace.
    const frmPastePreview preview(planRowImport(QStringLiteral("Lee\n"), RowList::Officials, 0),
                                  QStringLiteral("Paste Officials"), QStringLiteral("the clipboard"));
    QVERIFY(preview.cmdReplaceRows->isHidden());
}

void TestRowSteps::paste_refusedCellsBlank_addsTheirRows()
{
    Env env;
    QVERIFY(env.ready);
    QString offer;
    test::onNextModal([&offer](QWidget *modal) {
        auto *preview = qobject_cast<frmPastePreview *>(modal);
        if (!preview) {
            modal->close();
            return;
        }
        // An empty offer means the blanking button was hidden, and Cancel is pressed instead.
        offer = preview->cmdAddBlanked->isHidden() ? QString() : preview->cmdAddBlanked->text();
        QTest::mouseClick(offer.isEmpty() ? preview->cmdCancel : preview->cmdAddBlanked, Qt::LeftButton);
    });
    // Lee's tenth field is a six-digit phone, which is refused. Choosing the blanking button keeps
    // Lee with that cell empty, and Kim goes in unchanged.
    env.pasteOnGrid(QStringLiteral("Lee\tAnn\t\t\t\t\t\t\t\t555-12\nKim\tBo\n"));
    QTRY_COMPARE(offer, QStringLiteral("Add 2 officials, refused cells &blank"));
    QCOMPARE(lastNames(env.state.report), (QStringList{"Lee", "Kim"}));
    QVERIFY(env.state.report.official(0, ocol::hpone).isEmpty());
    QCOMPARE(env.menuText("mnuUndo"), QStringLiteral("&Undo Paste Officials"));
    // No row was refused, only a cell blanked, so the status mentions no refusals.
    QCOMPARE(env.window.statusText(), QStringLiteral("Paste Officials: 2 officials added."));

    // Nothing refused: nothing to offer.
    const frmPastePreview clean(planRowImport(QStringLiteral("Pak\n"), RowList::Officials, 2),
                                QStringLiteral("Paste Officials"), QStringLiteral("the clipboard"));
    QVERIFY(clean.cmdAddBlanked->isHidden());
}

void TestRowSteps::delete_severalRows_isOneStep()
{
    Env env;
    QVERIFY(env.ready);
    for (const char *name : {"Old1", "Old2", "Old3", "Old4"})
        env.state.report.appendOfficial(official(QLatin1String(name)));
    env.w.RefreshOfficialsGrid();
    const Report before = env.state.report;

    // Ctrl-click adds a row to the selection, as in any list.
    env.clickRow(0);
    const QModelIndex third = env.w.gridModel()->index(2, 0);
    // With Old1 current, a Ctrl-click on Old3 selects both.
    QTest::mouseClick(env.w.DBGrid1->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      env.w.DBGrid1->visualRect(third).center());
    QCOMPARE(env.w.DBGrid1->selectionModel()->selectedRows().size(), 2);
    // One press of Delete removes both selected rows, leaving Old2 and Old4.
    QTest::mouseClick(env.w.cmdDelete, Qt::LeftButton);
    QCOMPARE(lastNames(env.state.report), (QStringList{"Old2", "Old4"}));
    QCOMPARE(env.w.gridModel()->cell(1, 0), QStringLiteral("Old4"));
    // After the delete, the first row is current and the fields show it.
    QCOMPARE(env.w.gridRow(), 0);
    QCOMPARE(env.w.txtLastName->text(), QStringLiteral("Old2"));

    // The undo label counts the rows that a multi-row delete removed.
    QCOMPARE(env.menuText("mnuUndo"), QStringLiteral("&Undo Delete 2 Officials"));
    env.window.runCommand(QStringLiteral("mnuUndo"));
    QCOMPARE(env.state.report, before);

    // One row selected is the one step it always was.
    env.clickRow(1);
    // After the undo, row 1 is Old2 again, and deleting it alone gives the singular label.
    QTest::mouseClick(env.w.cmdDelete, Qt::LeftButton);
    QCOMPARE(lastNames(env.state.report), (QStringList{"Old1", "Old3", "Old4"}));
    QCOMPARE(env.menuText("mnuUndo"), QStringLiteral("&Undo Delete Official"));
}

void TestRowSteps::paste_checkFindings_warnButDoNotRefuse()
{
    // An e-mail address without "@" passes its field and is reported by
    // Check: the preview says so, and the row is added all the same.
    Env env;
    QVERIFY(env.ready);
    PreviewSeen seen;
    answerPreview(seen, true);
    // The header names the columns. Lee's address lacks "@", while Kim's has one.
    env.pasteOnGrid(QStringLiteral("lastname,firstname,email\nLee,Ann,lee.example.org\nKim,Bo,kim@example.org\n"));
    QTRY_VERIFY(seen.shown);
    // Every finding of the row is there (its title, its address...), under
    // its own line; the e-mail's only under the row that has it.
    QStringList emailLines;
    for (const QString &line : seen.warnings.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("Email is Invalid")))
            emailLines << line.section(QLatin1Char(':'), 0, 0);
    QCOMPARE(emailLines, QStringList{"Line 2"});
    // Findings from Check refuse nothing; both rows are added.
    QVERIFY(seen.refusals.isEmpty());
    QCOMPARE(lastNames(env.state.report), (QStringList{"Lee", "Kim"}));

    // A nine-digit branch phone, which the branch import takes, likewise;
    // each warning goes to its own row, and a row not taken has none.
    Report r;
    r.appendBranch(branch(QStringLiteral("Main")));
    // No header here. North's phone has nine digits, and South's row, with state "XX", is the one
    // that is not taken.
    const ImportPlan plan = planRowImport(QStringLiteral("North,1 Main St,Reno,NV,89501,,775555010\n"
                                                         "South,2 Main St,Reno,XX,89501,,7755550100\n"),
                                          RowList::Branches, r.branchCount());
    // One list of findings per planned row, in order. The report and the fixed clock's date are
    // passed to the check.
    const QList<QStringList> warnings = checkWarnings(plan, r, env.clock.today());
    QCOMPARE(warnings.size(), 2);
    QVERIFY2(warnings[0].join(QLatin1Char('|')).contains(QLatin1String("Branch Phone is Invalid")),
             qPrintable(warnings[0].join(QLatin1Char('|'))));
    QVERIFY(warnings[1].isEmpty());
}

void TestRowSteps::import_fromTheEditMenu_data()
{
    QTest::addColumn<QString>("command");
    // Each row names the menu command, the file's bytes and the officials and branches expected
    // afterwards.
    QTest::addColumn<QByteArray>("file"); // empty: the file dialog is cancelled
    QTest::addColumn<QStringList>("officials");
    QTest::addColumn<QStringList>("branches");
    QTest::newRow("officials, CSV with a header")
        << "mnuImportOfficials" << QByteArray("LASTNAME,Title\r\nLee,Treasurer\r\n\"O'Neil, Jr.\",chairperson\r\n")
        << QStringList{"Lee", "O'Neil, Jr."} << QStringList();
    // No header, fields split by tabs; the first field is the branch name.
    QTest::newRow("branches, tab-separated")
        << "mnuImportBranches" << QByteArray("North\t1 Main\tRaleigh\tNC\n") << QStringList() << QStringList{"North"};
    QTest::newRow("file dialog cancelled") << "mnuImportOfficials" << QByteArray() << QStringList() << QStringList();
}

void TestRowSteps::import_fromTheEditMenu()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, officials);
    QFETCH(QStringList, branches);
    Env env;
    QVERIFY(env.ready);
    // The temporary directory and the file written into it are removed when the test ends.
    QTemporaryDir dir;
    PreviewSeen seen;
    if (file.isEmpty()) {
        env.dialogs.cancelFile();
    } else {
        const QString path = dir.filePath(QStringLiteral("rows.csv"));
        QVERIFY(test::writeAll(path, file));
        // Scripts the open dialog to return this path; the preview answer is scripted separately,
        // because the preview is not one of the scripted dialogs.
        env.dialogs.answerFile(path);
        answerPreview(seen, true);
    }
    env.window.runCommand(command);
    // A preview appears only when a file was chosen.
    QCOMPARE(seen.shown, !file.isEmpty());
    if (seen.shown)
        QVERIFY2(seen.summary.contains(QStringLiteral(" from rows.csv")), qPrintable(seen.summary));
    QCOMPARE(lastNames(env.state.report), officials);
    QCOMPARE(branchNames(env.state.report), branches);
    // Only the file dialog was shown; a cancelled one says nothing.
    QCOMPARE(env.dialogs.shown().size(), 1);
    QCOMPARE(env.dialogs.shown().first().kind, QStringLiteral("open"));
    if (!officials.isEmpty())
        QCOMPARE(env.state.report.official(0, ocol::title), QStringLiteral("Treasurer"));
}

void TestRowSteps::undoRedo_stepsOfTheReportWindow()
{
    Env env;
    QVERIFY(env.ready);
    env.state.report.appendOfficial(official(QStringLiteral("A")));
    // An official with a first name but no last name; the later delete's compaction removes it.
    env.state.report.appendOfficial(official(QString(), QStringLiteral("no last name")));
    env.state.report.appendOfficial(official(QStringLiteral("C")));
    env.w.RefreshOfficialsGrid();

    // states[i] is the report before step i and states[i + 1] the report after it, so undo and
    // redo can be checked against them.
    QList<Report> states{env.state.report};
    QStringList steps;
    // Add, from typed fields.
    env.w.cmdClear_Click();
    QTest::keyClicks(env.w.txtLastName, QStringLiteral("D"));
    env.w.cmdAdd_Click();
    states << env.state.report;
    steps << QStringLiteral("Add Official");
    // An Update that stores what is there is no step.
    env.clickRow(0);
    env.w.cmdUpdate_Click();
    QCOMPARE(env.menuText("mnuUndo"), QStringLiteral("&Undo Add Official"));
    // Update.
    env.w.txtFirstName->setText(QStringLiteral("Anne"));
    env.w.cmdUpdate_Click();
    states << env.state.report;
    steps << QStringLiteral("Update Official");
    // Delete, whose compaction drops the row without a last name too.
    env.clickRow(2);
    env.w.cmdDelete_Click();
    QCOMPARE(lastNames(env.state.report), (QStringList{"A", "D"}));
    states << env.state.report;
    steps << QStringLiteral("Delete Official");
    // Paste.
    PreviewSeen seen;
    answerPreview(seen, true);
    // No header: each line is one official's last name.
    env.pasteOnGrid(QStringLiteral("E\nF\n"));
    QTRY_VERIFY(seen.shown);
    states << env.state.report;
    steps << QStringLiteral("Paste Officials");
    QCOMPARE(lastNames(env.state.report), (QStringList{"A", "D", "E", "F"}));

    // Back to the start, one step at a time, each marking the report changed.
    for (int i = steps.size() - 1; i >= 0; --i) {
        QCOMPARE(env.menuText("mnuUndo"), QStringLiteral("&Undo ") + steps[i]);
        env.state.reportChanged = false;
        env.window.runCommand(QStringLiteral("mnuUndo"));
        QCOMPARE(env.state.report, states[i]);
        QVERIFY(env.state.reportChanged);
        // Column 1 of the grid holds the first name, so this checks that the grid was refilled
        // after the undo.
        QCOMPARE(env.w.gridModel()->cell(0, 1), states[i].official(0, ocol::firstname));
        // The fields show what the current row now holds.
        if (const int row = env.w.gridRow(); row >= 0)
            QCOMPARE(env.w.txtLastName->text(), states[i].official(row, ocol::lastname));
    }
    QVERIFY(!env.menuEnabled("mnuUndo"));
    // With nothing left to undo, the item is disabled and its label is the bare "&Undo".
    QCOMPARE(env.menuText("mnuUndo"), QStringLiteral("&Undo"));
    // And forward again.
    for (int i = 0; i < steps.size(); ++i) {
        QCOMPARE(env.menuText("mnuRedo"), QStringLiteral("&Redo ") + steps[i]);
        env.state.reportChanged = false;
        env.window.runCommand(QStringLiteral("mnuRedo"));
        QCOMPARE(env.state.report, states[i + 1]);
        QVERIFY(env.state.reportChanged);
    }
    QVERIFY(!env.menuEnabled("mnuRedo"));
    // The keys work where no field keeps them for its own typing.
    env.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&env.window));
    env.w.DBGrid1->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(env.w.DBGrid1, Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Z undoes only the newest step, the paste, which gives back states[3].
    QCOMPARE(env.state.report, states[steps.size() - 1]);
    QTest::keyClick(env.w.DBGrid1, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(env.state.report, states.last());
    // A new step after an undo drops the steps that could be redone.
    env.window.runCommand(QStringLiteral("mnuUndo"));
    env.clickRow(0);
    env.w.cmdDelete_Click();
    QVERIFY(!env.menuEnabled("mnuRedo"));
    QCOMPARE(lastNames(env.state.report), (QStringList{"D"}));
}

void TestRowSteps::undo_afterTheListChangedElsewhere_forgetsTheSteps()
{
    Env env;
    QVERIFY(env.ready);
    // Adds one official through the form, which records one step.
    env.w.txtLastName->setText(QStringLiteral("O'Neil"));
    env.w.cmdAdd_Click();
    // An upload cleans the officials' names in the report itself.
    env.state.report.setOfficial(0, ocol::lastname, QStringLiteral("ONeil"));
    // The undo is refused with one prompt, the list stays as it is, and every step is dropped.
    env.window.runCommand(QStringLiteral("mnuUndo"));
    QCOMPARE(lastNames(env.state.report), QStringList{"ONeil"});
    QCOMPARE(env.dialogs.prompts().size(), 1);
    QVERIFY(env.dialogs.prompts().first().startsWith(QStringLiteral("The list was changed since its last step")));
    QVERIFY(!env.menuEnabled("mnuUndo"));
}

void TestRowSteps::history_keepsTheLastHundredSteps()
{
    AppState state;
    ListHistory &history = state.listHistory;
    // record runs the action and returns true when it changed the list, making it a step. Each
    // action here appends one branch.
    for (int i = 0; i < 150; ++i)
        QVERIFY(history.record(RowList::Branches, QStringLiteral("Add Branch"),
                               [&] { state.report.appendBranch(branch(QString::number(i))); }));
    // An action that changes nothing is not recorded, and record returns false.
    QVERIFY(!history.record(RowList::Branches, QStringLiteral("Nothing"), [] {}));
    int undone = 0;
    // undo returns false once no step is left, which ends the loop.
    while (history.undo())
        ++undone;
    QCOMPARE(undone, ListHistory::StepLimit);
    QVERIFY(undone >= 50);
    // Only the newest StepLimit steps can be undone. The last branch left being "49" means 50
    // remain, so the first 50 steps were dropped.
    QCOMPARE(state.report.branchCount(), 150 - ListHistory::StepLimit);
    QCOMPARE(state.report.branch(state.report.branchCount() - 1, bcol::name), QStringLiteral("49"));
    // Every undone step can be redone, which brings the list back to 150.
    while (history.redo())
        --undone;
    QCOMPARE(undone, 0);
    QCOMPARE(state.report.branchCount(), 150);
}

void TestRowSteps::anotherReport_forgetsTheSteps_data()
{
    // Each data row names one way to load a different report.
    QTest::addColumn<QString>("how");
    QTest::newRow("File > New") << "new";
    QTest::newRow("File > Open") << "open";
    QTest::newRow("New from This Report") << "next year";
}

void TestRowSteps::anotherReport_forgetsTheSteps()
{
    QFETCH(QString, how);
    Env env(test::fullReport(3, 2));
    QVERIFY(env.ready);
    env.clickRow(0);
    // Deleting a row records a step, which enables Undo.
    env.w.cmdDelete_Click();
    QVERIFY(env.menuEnabled("mnuUndo"));
    QTemporaryDir dir;
    if (how == QLatin1String("new")) {
        env.window.runCommand(QStringLiteral("mnuNew"));
    } else if (how == QLatin1String("open")) {
        const QString path = dir.filePath(QStringLiteral("other.xml"));
        QCOMPARE(WriteReportFile(path, test::fullReport(5, 0), QString()), -1);
        env.window.openDataFile(path);
    } else {
        env.dialogs.answerMessage(MsgResult::No); // no save of this year's first
        env.window.runCommand(QStringLiteral("mnuNewFromThis"));
    }
    // Loading another report clears the history, so Undo has nothing from the old one.
    QVERIFY(!env.menuEnabled("mnuUndo"));
    const Report shown = env.state.report;
    // Running Undo anyway must leave the new report as it is.
    env.window.runCommand(QStringLiteral("mnuUndo"));
    QCOMPARE(env.state.report, shown);
}

void TestRowSteps::branchWindow_reopened_undoesItsEarlierSteps()
{
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
    state.report.appendBranch(branch(QStringLiteral("Main")));
    {
        // The first window is destroyed at the closing brace. Its step lives in the shared
        // AppState history, which the second window reads.
        frmBranch first(ctx);
        first.show();
        QVERIFY(QTest::qWaitForWindowActive(&first));
        first.txtBName->setText(QStringLiteral("North"));
        first.cmdAdd_Click();
    }
    QCOMPARE(branchNames(state.report), (QStringList{"Main", "North"}));

    frmBranch second(ctx);
    second.show();
    QVERIFY(QTest::qWaitForWindowActive(&second));
    // The new window offers the step the earlier window made.
    QCOMPARE(second.actUndo->text(), QStringLiteral("&Undo Add Branch"));
    second.DBGrid1->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(second.DBGrid1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(branchNames(state.report), QStringList{"Main"});
    // After the undo, grid row 1 reads empty.
    QCOMPARE(second.gridModel()->cell(1, 0), QString());
    QTest::keyClick(second.DBGrid1, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(branchNames(state.report), (QStringList{"Main", "North"}));
    QCOMPARE(second.gridModel()->cell(1, 0), QStringLiteral("North"));

    // A step of the officials, which this window does not show, is the main
    // window's to undo.
    state.listHistory.record(RowList::Officials, QStringLiteral("Add Official"),
                             [&] { state.report.appendOfficial(official(QStringLiteral("Lee"))); });
    QVERIFY(!second.actUndo->isEnabled());
    // Ctrl+Z here leaves both lists as they were: Lee stays and so does North.
    QTest::keyClick(second.DBGrid1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(lastNames(state.report), QStringList{"Lee"});
    QCOMPARE(branchNames(state.report), (QStringList{"Main", "North"}));
}

void TestRowSteps::branchWindow_undo_reloadsTheCurrentRow()
{
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
    for (const char *name : {"A", "B", "C"})
        state.report.appendBranch(branch(QLatin1String(name)));
    frmBranch w(ctx);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const QModelIndex b = w.gridModel()->index(1, 0);
    // Makes B, row 1, the current row before deleting it.
    QTest::mouseClick(w.DBGrid1->viewport(), Qt::LeftButton, {}, w.DBGrid1->visualRect(b).center());
    w.cmdDelete_Click();
    // After the delete, C has moved up to row 1 and the fields show it.
    QCOMPARE(w.txtBName->text(), QStringLiteral("C"));
    w.undoBranchStep();
    // Row 1 holds B again; the fields must say so, or Update would write C over it.
    QCOMPARE(w.txtBName->text(), QStringLiteral("B"));
    // With the fields showing B again, the Update changes nothing.
    w.cmdUpdate_Click();
    QCOMPARE(branchNames(state.report), (QStringList{"A", "B", "C"}));
}

void TestRowSteps::branchWindow_paste_addsAtTheEnd()
{
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
    // 198 branches, two short of the 200 the report takes.
    for (int i = 0; i < 198; ++i)
        state.report.appendBranch(branch(QString::number(i)));
    frmBranch w(ctx);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    PreviewSeen seen;
    answerPreview(seen, true);
    QApplication::clipboard()->setText(QStringLiteral("X\tx st\nY\nZ\n"));
    w.DBGrid1->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(w.DBGrid1, Qt::Key_V, Qt::ControlModifier);
    QTRY_VERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("Paste Branches"));
    QCOMPARE(seen.refusals, QStringLiteral("Line 3: the list is full: the report takes at most 200 branches"));
    QCOMPARE(state.report.branchCount(), 200);
    // The pasted rows go after the existing ones, so X is at index 198 and Y at 199.
    QCOMPARE(state.report.branch(198, bcol::street), QStringLiteral("x st"));
    QCOMPARE(w.gridModel()->cell(199, 0), QStringLiteral("Y"));
    QVERIFY(state.reportChanged);
    QCOMPARE(w.actUndo->text(), QStringLiteral("&Undo Paste Branches"));
    // One undo removes both pasted rows.
    w.undoBranchStep();
    QCOMPARE(state.report.branchCount(), 198);
    QCOMPARE(w.gridModel()->cell(199, 0), QString());
}

// Creates the application object and runs every test slot of the class.
QTEST_MAIN(TestRowSteps)
#include "test_row_steps.moc"
