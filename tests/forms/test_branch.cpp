/*
 * Drives the branch window with real clicks and key presses, then checks three things against each
 * other: the report held in the application state, the cells of the window's grid model, and the
 * entry fields. Env owns the state, the scripted dialogs, the fixed clock and the context that
 * binds them. It shows the window modelessly and waits until it is active, so each test can act
 * and check step by step. The helper functions build and read Report values. One test opens the
 * window through mnuBranch_Click and uses test::onNextModal to act inside it while it runs
 * modally.
 */
#include "core/app_state.h"
#include "forms/display_grid_model.h"
#include "forms/frm_branch.h"
#include "forms/statement_commands.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/scripted_dialogs.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace qvx;

namespace {

// Builds a complete branch row in which only the name, phone and flag vary. The street is derived
// from the name, so "Main" gives "Main Street". The flag defaults to "0", which the phone tests
// show means domestic. Columns not set here stay empty from the value-initialised row. Tests
// compare stored rows against a fresh branch(...) call, so the window must write back exactly
// these texts.
Report::BranchRow branch(const QString &name, const QString &phone = QString(),
                         const QString &foreign = QStringLiteral("0"))
{
    Report::BranchRow row{};
    row[bcol::name] = name;
    row[bcol::street] = name + QStringLiteral(" Street");
    row[bcol::city] = QStringLiteral("Raleigh");
    row[bcol::state] = QStringLiteral("NC");
    row[bcol::zipcode] = QStringLiteral("27601");
    row[bcol::country] = QStringLiteral("USA");
    row[bcol::phone] = phone;
    row[bcol::isforeign] = foreign;
    return row;
}

// Appends the rows in the given order, so list entry i becomes branch i of the report.
Report withBranches(const QList<Report::BranchRow> &rows)
{
    Report r;
    for (const auto &row : rows)
        r.appendBranch(row);
    return r;
}

// Reads the name column of only the first branchCount() rows, so blank rows below the list never
// show up here.
QStringList names(const Report &r)
{
    QStringList out;
    for (int i = 0; i < r.branchCount(); ++i)
        out << r.branch(i, bcol::name);
    return out;
}

// The window shown modelessly, so a test can act and check step by step.
struct Env
{
    // ctx is built from references to state, dialogs and clock. Members are initialised in
    // declaration order, so these three must stay above ctx. Being declared last, w is destroyed
    // first, before the state it was given.
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
    std::unique_ptr<frmBranch> w;

    // The report is put into the state before the window is built; the opening test relies on this
    // to see the branches in the grid. The default false of ready is applied before the body runs,
    // so the assignment here is the value a test sees.
    explicit Env(const Report &r = Report())
    {
        state.report = r;
        w = std::make_unique<frmBranch>(ctx);
        w->show();
        w->activateWindow();
        ready = QTest::qWaitForWindowActive(w.get());
    }
    bool ready = false;

    // Scrolling comes first because an off-screen row has a visual rect outside the viewport, and
    // a click at its centre would miss. Row 199 in the empty-row Delete test needs this.
    void clickRow(int row)
    {
        const QModelIndex index = w->gridModel()->index(row, 0);
        w->DBGrid1->scrollTo(index);
        QTest::mouseClick(w->DBGrid1->viewport(), Qt::LeftButton, {}, w->DBGrid1->visualRect(index).center());
    }
    // selectAll makes the typed text replace the old content instead of being inserted into it.
    // With an empty string no key is sent, so the old text stays in the field.
    void type(QLineEdit *field, const QString &text)
    {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // Fills each field in screen order. findText returns -1 for a state not in the list, which
    // leaves the combo without a selection. The check box is clicked only when it differs from the
    // wanted flag, because a click toggles it; the click lands near its left end at mid height.
    void enter(const QString &name, const QString &phone, bool foreign, const QString &state = QStringLiteral("VA"))
    {
        type(w->txtBName, name);
        type(w->txtBStreet, QStringLiteral("1 ") + name + QStringLiteral(" Rd"));
        type(w->txtBCity, QStringLiteral("Arlington"));
        w->txtBState->setCurrentIndex(w->txtBState->findText(state));
        type(w->txtBZipcode, QStringLiteral("22201"));
        type(w->txtBPhone, phone);
        if (w->Check1->isChecked() != foreign)
            QTest::mouseClick(w->Check1, Qt::LeftButton, {}, QPoint(8, w->Check1->height() / 2));
        type(w->txtCountry, foreign ? QStringLiteral("United Kingdom") : QStringLiteral("USA"));
    }
    // Returns eight entries in the order of the entry fields. The check box becomes "ticked" or an
    // empty string, so a blank form compares equal to emptyFields.
    QStringList fields() const
    {
        return {w->txtBName->text(),
                w->txtBStreet->text(),
                w->txtBCity->text(),
                w->txtBState->currentText(),
                w->txtBZipcode->text(),
                w->txtBPhone->text(),
                w->Check1->isChecked() ? QStringLiteral("ticked") : QString(),
                w->txtCountry->text()};
    }
    // Reads GridCells cells, which may be more than the visible columns: the opening test expects
    // seven cells for six captions.
    QStringList gridRow(int row) const
    {
        QStringList cells;
        for (int c = 0; c < frmBranch::GridCells; ++c)
            cells << w->gridModel()->cell(row, c);
        return cells;
    }
};

// What fields() returns for a blank form: eight empty texts with the box unticked.
const QStringList emptyFields = {QString(), QString(), QString(), QString(),
                                 QString(), QString(), QString(), QString()};

} // namespace

class TestBranch : public QObject
{
    Q_OBJECT

private slots:
    void opening_showsListAndEmptyFieldsOnTheFirstEmptyRow();
    void gridCaptionsWholeAtAnyFont_data();
    void gridCaptionsWholeAtAnyFont();
    void add_storesTheEntryAndEmptiesTheFields();
    void add_limitOf200Branches();
    void phone_storedAndShown_data();
    void phone_storedAndShown();
    void selectingRows_loadsThemAndMarksTheReportChanged();
    void update_overwritesTheCurrentRow();
    void update_onAnEmptyRow_addsTheEntry();
    void delete_compactsAndDropsBlankNames();
    void delete_onAnEmptyRow_changesNothing();
    void clear_movesToTheFirstEmptyRow();
    void foreignFlagFromAFile_isHonoured();
    void reopening_showsTheSameList();
    void tab_passesTheGridAsOneStop();
    void longText_isNotCut();
};

// Two branches fill rows 0 and 1, so the first empty row, where the window starts, is row 2.
void TestBranch::opening_showsListAndEmptyFieldsOnTheFirstEmptyRow()
{
    Env env(withBranches({branch(QStringLiteral("Main")), branch(QStringLiteral("North"))}));
    QVERIFY(env.ready);
    frmBranch &w = *env.w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Branch Information"));
    // The grid always has 200 rows, the branch limit, whatever the report holds.
    QCOMPARE(w.gridModel()->rowCount(), 200);
    QCOMPARE(w.gridModel()->columnCount(), 6);
    QStringList captions;
    for (int c = 0; c < 6; ++c)
        captions << w.gridModel()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(captions,
             (QStringList{QStringLiteral("Branch Name/ID"), QStringLiteral("Street Address"), QStringLiteral("City"),
                          QStringLiteral("State"), QStringLiteral("Zip code"), QStringLiteral("Country")}));
    QCOMPARE(env.gridRow(1),
             (QStringList{QStringLiteral("North"), QStringLiteral("North Street"), QStringLiteral("Raleigh"),
                          QStringLiteral("NC"), QStringLiteral("27601"), QStringLiteral("USA"), QStringLiteral("1")}));
    QCOMPARE(env.gridRow(2).mid(0, 6), QStringList(6, QString()));

    // The state list is the report window's: the blank entry and 56 codes.
    QCOMPARE(w.txtBState->count(), 57);
    QCOMPARE(w.txtBState->itemText(0), QString());
    QVERIFY(!w.txtBState->isEditable());

    QCOMPARE(env.fields(), emptyFields);
    QCOMPARE(w.gridRow(), 2);
    QVERIFY(!env.state.reportChanged);

    // Entry order as the screen is read.
    const QList<QWidget *> order = {w.txtBName,  w.txtBStreet, w.txtBCity,   w.txtBState, w.txtBZipcode,
                                    w.txtBPhone, w.Check1,     w.txtCountry, w.cmdAdd,    w.cmdUpdate,
                                    w.cmdDelete, w.cmdClear,   w.cmdExit};
    // Each widget's next focus must be the next one in the list; this fixes the Tab order from the
    // name field to Exit.
    for (qsizetype i = 1; i < order.size(); ++i)
        QCOMPARE(order[i - 1]->nextInFocusChain(), order[i]);
    // findChild returns the first child with that object name, so equality shows the name leads to
    // this very widget.
    for (QWidget *c : order)
        QCOMPARE(w.findChild<QWidget *>(c->objectName()), c);

    // The empty fields belong to the empty row: an Update at once cannot
    // write them over the first branch.
    QTest::mouseClick(w.cmdUpdate, Qt::LeftButton);
    // The click hits empty row 2, so rows 0 and 1 must come out untouched.
    QCOMPARE(env.state.report.branchRow(0), branch(QStringLiteral("Main")));
    QCOMPARE(env.state.report.branchRow(1), branch(QStringLiteral("North")));
}

void TestBranch::add_storesTheEntryAndEmptiesTheFields()
{
    Env env(withBranches({branch(QStringLiteral("Main"))}));
    QVERIFY(env.ready);
    env.enter(QStringLiteral("Downtown"), QStringLiteral("703 555 0100"), false, QStringLiteral("VA"));
    // Cleared after typing, so the check at the end shows that the Add itself sets the flag.
    env.state.reportChanged = false;
    QTest::mouseClick(env.w->cmdAdd, Qt::LeftButton);

    const Report &r = env.state.report;
    QCOMPARE(r.branchCount(), 2);
    // The stored column order is name, street, city, state, zip code, country, phone, flag and one
    // more, empty, column. The phone keeps only its digits, so "703 555 0100" becomes
    // "7035550100".
    QCOMPARE(r.branchRow(1),
             (Report::BranchRow{QStringLiteral("Downtown"), QStringLiteral("1 Downtown Rd"),
                                QStringLiteral("Arlington"), QStringLiteral("VA"), QStringLiteral("22201"),
                                QStringLiteral("USA"), QStringLiteral("7035550100"), QStringLiteral("0"), QString()}));
    QCOMPARE(env.gridRow(1).first(), QStringLiteral("Downtown"));
    // The fields are emptied for the next branch on the next empty row.
    QCOMPARE(env.fields(), emptyFields);
    QCOMPARE(env.w->gridRow(), 2);
    QCOMPARE(QApplication::focusWidget(), env.w->txtBName);
    // Emptying the fields is a change of their text.
    QVERIFY(env.state.reportChanged);
}

void TestBranch::add_limitOf200Branches()
{
    // The fixture's second argument is the branch count here: 199 branches, so one Add reaches
    // exactly 200.
    Env env(test::fullReport(0, 199));
    QVERIFY(env.ready);
    env.enter(QStringLiteral("Last one"), QStringLiteral("5555550100"), false);
    QTest::mouseClick(env.w->cmdAdd, Qt::LeftButton);
    QCOMPARE(env.state.report.branchCount(), 200);
    QCOMPARE(env.state.report.branch(199, bcol::name), QStringLiteral("Last one"));
    QVERIFY(env.dialogs.messages().isEmpty());
    // No empty row is left: the fields are emptied without a current row.
    QCOMPARE(env.fields(), emptyFields);
    // Row 199 was the last row, so no empty row is left and the window reports -1.
    QCOMPARE(env.w->gridRow(), -1);

    // The snapshot is compared whole with ==, so any change to any row fails the test.
    const Report before = env.state.report;
    env.enter(QStringLiteral("One too many"), QStringLiteral("5555550100"), false);
    QTest::mouseClick(env.w->cmdAdd, Qt::LeftButton);
    QCOMPARE(env.dialogs.messages().size(), 1);
    const ScriptedDialogs::Shown box = env.dialogs.messages().first();
    QCOMPARE(box.prompt, QStringLiteral("Number of Branches are Limited to 200."));
    // The style is the OR of the two flags, compared as an int.
    QCOMPARE(box.style, int(OKOnly | Information));
    QCOMPARE(box.title, QStringLiteral("Quorix"));
    QCOMPARE(env.state.report, before);
    // What was typed stays for the user.
    QCOMPARE(env.w->txtBName->text(), QStringLiteral("One too many"));

    // Update with no current row is an Add, so it meets the same limit.
    QTest::mouseClick(env.w->cmdUpdate, Qt::LeftButton);
    QCOMPARE(env.dialogs.messages().size(), 2);
    QCOMPARE(env.state.report, before);
}

// stored is the report's text and shown is the phone field after the row is loaded back. For
// example, "+44 20 7946 0000" has twelve digits and keeps the first ten, "4420794600". Ten
// domestic digits are shown as "(555) 555-0100" and seven as "555-1234". "555.555.0100" keeps its
// first ten characters, periods included ("555.555.01"). That leaves eight digits, which are shown
// unformatted.
void TestBranch::phone_storedAndShown_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("foreign");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    QTest::newRow("foreign: first ten digits, unformatted")
        << QStringLiteral("+44 20 7946 0000") << true << QStringLiteral("4420794600") << QStringLiteral("4420794600");
    QTest::newRow("domestic ten digits") << QStringLiteral("555 555 0100") << false << QStringLiteral("5555550100")
                                         << QStringLiteral("(555) 555-0100");
    QTest::newRow("domestic seven digits")
        << QStringLiteral("555-1234") << false << QStringLiteral("5551234") << QStringLiteral("555-1234");
    QTest::newRow("domestic too long: cut, then formatted")
        << QStringLiteral("(555) 555-0100 x12") << false << QStringLiteral("5555550100")
        << QStringLiteral("(555) 555-0100");
    QTest::newRow("periods count towards ten")
        << QStringLiteral("555.555.0100") << false << QStringLiteral("555.555.01") << QStringLiteral("55555501");
    QTest::newRow("foreign short number kept")
        << QStringLiteral("+33 1 23") << true << QStringLiteral("33123") << QStringLiteral("33123");
    QTest::newRow("blank") << QString() << false << QString() << QString();
}

void TestBranch::phone_storedAndShown()
{
    QFETCH(QString, typed);
    QFETCH(bool, foreign);
    QFETCH(QString, stored);
    QFETCH(QString, shown);

    Env env;
    QVERIFY(env.ready);
    env.enter(QStringLiteral("Office"), typed, foreign);
    // The row is added and then clicked again, so the phone is checked after it has been loaded
    // from the report, not as typed.
    QTest::mouseClick(env.w->cmdAdd, Qt::LeftButton);
    QCOMPARE(env.state.report.branch(0, bcol::phone), stored);
    QCOMPARE(env.state.report.branch(0, bcol::isforeign), foreign ? QStringLiteral("1") : QStringLiteral("0"));

    env.clickRow(0);
    QCOMPARE(env.w->gridRow(), 0);
    QCOMPARE(env.w->txtBPhone->text(), shown);
    QCOMPARE(env.w->Check1->isChecked(), foreign);
}

void TestBranch::selectingRows_loadsThemAndMarksTheReportChanged()
{
    Report::BranchRow odd = branch(QStringLiteral("Odd"), QStringLiteral("5551234"));
    // A state the list lacks must load as index 0, the blank entry.
    odd[bcol::state] = QStringLiteral("ZZ"); // not in the list
    Env env(withBranches({branch(QStringLiteral("Main"), QStringLiteral("7035550100")), odd}));
    QVERIFY(env.ready);

    // Choosing a state is no change of the report.
    env.w->txtBState->setCurrentIndex(3);
    QVERIFY(!env.state.reportChanged);

    env.clickRow(0);
    QCOMPARE(env.fields(), (QStringList{QStringLiteral("Main"), QStringLiteral("Main Street"),
                                        QStringLiteral("Raleigh"), QStringLiteral("NC"), QStringLiteral("27601"),
                                        QStringLiteral("(703) 555-0100"), QString(), QStringLiteral("USA")}));
    // Loading a row changes the fields' texts, which counts as an edit.
    QVERIFY(env.state.reportChanged);

    env.clickRow(1);
    QCOMPARE(env.w->txtBState->currentIndex(), 0);
    QCOMPARE(env.w->txtBPhone->text(), QStringLiteral("555-1234"));

    env.state.reportChanged = false;
    QTest::mouseClick(env.w->Check1, Qt::LeftButton, {}, QPoint(8, env.w->Check1->height() / 2));
    QVERIFY(env.state.reportChanged);

    // Every key typed into the city counts, even one that changes nothing.
    env.state.reportChanged = false;
    env.w->txtBCity->setFocus(Qt::OtherFocusReason);
    env.w->txtBCity->setCursorPosition(0);
    // Backspace with the cursor at position 0 deletes nothing, yet the keypress alone must mark
    // the report changed.
    QTest::keyClick(env.w->txtBCity, Qt::Key_Backspace);
    QCOMPARE(env.w->txtBCity->text(), QStringLiteral("Raleigh"));
    QVERIFY(env.state.reportChanged);
}

// Only the name and phone are retyped. The state stays "NC" because every other field still holds
// what was loaded from row 1.
void TestBranch::update_overwritesTheCurrentRow()
{
    Env env(withBranches({branch(QStringLiteral("A")), branch(QStringLiteral("B")), branch(QStringLiteral("C"))}));
    QVERIFY(env.ready);
    env.clickRow(1);
    env.type(env.w->txtBName, QStringLiteral("B renamed"));
    // Typed with punctuation, the phone is stored as ten digits and shown formatted again after
    // the update.
    env.type(env.w->txtBPhone, QStringLiteral("(919) 555-0000"));
    QTest::mouseClick(env.w->cmdUpdate, Qt::LeftButton);

    QCOMPARE(names(env.state.report),
             (QStringList{QStringLiteral("A"), QStringLiteral("B renamed"), QStringLiteral("C")}));
    QCOMPARE(env.state.report.branch(1, bcol::phone), QStringLiteral("9195550000"));
    QCOMPARE(env.state.report.branch(1, bcol::state), QStringLiteral("NC"));
    QCOMPARE(env.gridRow(1).first(), QStringLiteral("B renamed"));
    // The same row stays current and shows what was stored.
    QCOMPARE(env.w->gridRow(), 1);
    QCOMPARE(env.w->txtBPhone->text(), QStringLiteral("(919) 555-0000"));
}

// An Update on empty row 5 stores the entry at index 1, right after the list. Row 5 stays blank
// and the fields are emptied, as after an Add.
void TestBranch::update_onAnEmptyRow_addsTheEntry()
{
    Env env(withBranches({branch(QStringLiteral("A"))}));
    QVERIFY(env.ready);
    // The user picks an empty row well below the list and stores an entry there.
    env.clickRow(5);
    env.enter(QStringLiteral("Far down"), QStringLiteral("5555550100"), false);
    QTest::mouseClick(env.w->cmdUpdate, Qt::LeftButton);

    // It becomes part of the report, right after the list, as Add stores it.
    QCOMPARE(names(env.state.report), (QStringList{QStringLiteral("A"), QStringLiteral("Far down")}));
    QCOMPARE(env.gridRow(1).first(), QStringLiteral("Far down"));
    QCOMPARE(env.gridRow(5).first(), QString());
    QCOMPARE(env.fields(), emptyFields);
}

void TestBranch::delete_compactsAndDropsBlankNames()
{
    Env env(withBranches({branch(QStringLiteral("A")), branch(QStringLiteral("B")), branch(QStringLiteral("C"))}));
    QVERIFY(env.ready);
    // A branch without a name is stored as entered ...
    env.type(env.w->txtBStreet, QStringLiteral("Nameless Road"));
    QTest::mouseClick(env.w->cmdAdd, Qt::LeftButton);
    QCOMPARE(env.state.report.branchCount(), 4);

    // ... and goes with the next Delete of any branch; the count follows.
    env.clickRow(1);
    QTest::mouseClick(env.w->cmdDelete, Qt::LeftButton);
    const Report &r = env.state.report;
    QCOMPARE(names(r), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    QCOMPARE(r.branchCount(), 2);
    QCOMPARE(r.branchRow(1), branch(QStringLiteral("C")));
    for (int row = 2; row < Report::BranchRows; ++row)
        QCOMPARE(r.branchRow(row), Report::BranchRow{});
    QCOMPARE(env.gridRow(1).first(), QStringLiteral("C"));
    QCOMPARE(env.gridRow(2).first(), QString());
    // The row now at the same place is loaded.
    QCOMPARE(env.w->gridRow(), 1);
    QCOMPARE(env.w->txtBName->text(), QStringLiteral("C"));

    // Deleting the last branch leaves the fields on an empty row.
    env.clickRow(1);
    QTest::mouseClick(env.w->cmdDelete, Qt::LeftButton);
    QCOMPARE(names(r), QStringList{QStringLiteral("A")});
    QCOMPARE(env.fields(), emptyFields);
}

void TestBranch::delete_onAnEmptyRow_changesNothing()
{
    Env env(withBranches({branch(QStringLiteral("A")), branch(QStringLiteral("B"))}));
    QVERIFY(env.ready);
    const Report before = env.state.report;
    // Rows 2, 7 and 199 are all empty, 199 being the last of the 200. A Delete on any of them must
    // leave the report equal to the snapshot.
    for (int row : {2, 7, 199}) {
        env.clickRow(row);
        QTest::mouseClick(env.w->cmdDelete, Qt::LeftButton);
        QCOMPARE(env.state.report, before);
    }
}

void TestBranch::clear_movesToTheFirstEmptyRow()
{
    // Thirty branches fill rows 0 to 29, so Clear must land on row 30.
    Env env(test::fullReport(0, 30));
    QVERIFY(env.ready);
    env.clickRow(3);
    QVERIFY(!env.w->txtBName->text().isEmpty());
    QTest::mouseClick(env.w->cmdClear, Qt::LeftButton);
    QCOMPARE(env.w->gridRow(), 30);
    QCOMPARE(env.fields(), emptyFields);
    QCOMPARE(QApplication::focusWidget(), env.w->txtBName);
    // The last branches stay in sight above the empty row.
    QTableView *grid = env.w->DBGrid1;
    // Row 26 at the top keeps rows 26 to 29 in view above the empty row 30.
    QCOMPARE(grid->rowAt(0), 26);
    // Clear changes only the form, never the report.
    QCOMPARE(env.state.report, test::fullReport(0, 30));
}

// Tab and Shift+Tab pass the grid as one stop; only the arrows move its rows.
void TestBranch::tab_passesTheGridAsOneStop()
{
    Env env(withBranches({branch(QStringLiteral("Main")), branch(QStringLiteral("North"))}));
    QVERIFY(env.ready);
    env.type(env.w->txtBName, QStringLiteral("Newman"));
    env.w->cmdExit->setFocus(Qt::OtherFocusReason);
    // Tab from Exit, the last widget in the focus order, must go on to the grid.
    QTest::keyClick(env.w->cmdExit, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), env.w->DBGrid1);
    // Six round trips show that Tab always leaves the grid and Backtab always comes back to it.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != env.w->DBGrid1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), env.w->DBGrid1);
    }
    QTest::keyClick(env.w->DBGrid1, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), env.w->cmdExit);
    // The grid row and the typed name survive all the Tab presses; only a row move loads another
    // branch.
    QCOMPARE(env.w->gridRow(), 2);
    QCOMPARE(env.w->txtBName->text(), QStringLiteral("Newman"));

    env.w->DBGrid1->setFocus(Qt::OtherFocusReason);
    // An arrow key moves to row 1 and loads North over the typed name.
    QTest::keyClick(env.w->DBGrid1, Qt::Key_Up);
    QCOMPARE(env.w->gridRow(), 1);
    QCOMPARE(env.w->txtBName->text(), QStringLiteral("North"));
}

// A branch a file brought with a text past QLineEdit's default 32,767
// characters is shown and updated whole.
void TestBranch::longText_isNotCut()
{
    // 40,003 characters, over the default limit. The trailing "end" makes any cut show up in the
    // compare.
    const QString longText = QString(40000, QLatin1Char('x')) + QStringLiteral("end");
    Report::BranchRow row = branch(longText);
    row[bcol::street] = longText;
    Env env(withBranches({row}));
    QVERIFY(env.ready);
    env.clickRow(0);
    QCOMPARE(env.w->txtBName->text(), longText);
    QTest::mouseClick(env.w->cmdUpdate, Qt::LeftButton);
    QCOMPARE(env.state.report.branchRow(0), row);
}

// Only "1" makes a branch foreign, so its phone is shown as stored. "yes" and an empty flag load
// as domestic and get the ten-digit format.
void TestBranch::foreignFlagFromAFile_isHonoured()
{
    // A file gives the flag as text; an unreadable one counts as domestic.
    Env env(withBranches({branch(QStringLiteral("Paris"), QStringLiteral("3312345678"), QStringLiteral("1")),
                          branch(QStringLiteral("Odd"), QStringLiteral("3312345678"), QStringLiteral("yes")),
                          branch(QStringLiteral("Empty"), QStringLiteral("3312345678"), QString())}));
    QVERIFY(env.ready);
    env.clickRow(0);
    QCOMPARE(env.w->txtBPhone->text(), QStringLiteral("3312345678"));
    QVERIFY(env.w->Check1->isChecked());
    for (int row : {1, 2}) {
        env.clickRow(row);
        QCOMPARE(env.w->txtBPhone->text(), QStringLiteral("(331) 234-5678"));
        QVERIFY(!env.w->Check1->isChecked());
    }
}

void TestBranch::reopening_showsTheSameList()
{
    AppState state;
    state.report = withBranches({branch(QStringLiteral("Main"))});
    ScriptedDialogs dialogs;
    FixedClock clock(QDateTime(QDate(2006, 1, 15), QTime(10, 0)));
    Context ctx{state, dialogs, clock};

    QStringList firstGrid;
    bool firstSeen = false;
    // The callback ignores any modal that is not a branch window, so firstSeen proves the window
    // was really reached.
    test::onNextModal([&](QWidget *modal) {
        auto *w = qobject_cast<frmBranch *>(modal);
        if (!w)
            return;
        firstSeen = true;
        for (const QString &name : {QStringLiteral("Second"), QStringLiteral("Third")}) {
            // Focus is set on the name field before each entry. keyClicks sends its keys straight
            // to the widget it is given, so the street is typed without a focus change.
            w->txtBName->setFocus(Qt::OtherFocusReason);
            QTest::keyClicks(w->txtBName, name);
            QTest::keyClicks(w->txtBStreet, name + QStringLiteral(" St"));
            QTest::mouseClick(w->cmdAdd, Qt::LeftButton);
        }
        // The four rows captured are the three branches and the first empty row, shown as "|".
        for (int row = 0; row < 4; ++row)
            firstGrid << w->gridModel()->cell(row, 0) + QLatin1Char('|') + w->gridModel()->cell(row, 1);
        QTest::mouseClick(w->cmdExit, Qt::LeftButton);
    });
    // The menu handler returns once the window has closed, so the checks below see the final
    // report.
    mnuBranch_Click(ctx, nullptr);
    QVERIFY(firstSeen);
    QCOMPARE(firstGrid, (QStringList{QStringLiteral("Main|Main Street"), QStringLiteral("Second|Second St"),
                                     QStringLiteral("Third|Third St"), QStringLiteral("|")}));
    QCOMPARE(names(state.report),
             (QStringList{QStringLiteral("Main"), QStringLiteral("Second"), QStringLiteral("Third")}));
    // The window is gone once closed.
    QVERIFY(!qApp->findChild<frmBranch *>());
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<frmBranch *>(top));

    QStringList secondGrid;
    QStringList secondFields;
    test::onNextModal([&](QWidget *modal) {
        auto *w = qobject_cast<frmBranch *>(modal);
        if (!w)
            return;
        for (int row = 0; row < 4; ++row)
            secondGrid << w->gridModel()->cell(row, 0) + QLatin1Char('|') + w->gridModel()->cell(row, 1);
        secondFields << w->txtBName->text() << w->txtBStreet->text();
        // Closing by the window frame does what Exit does.
        w->close();
    });
    // The second opening must show the grid as the first one left it, with empty fields; closing
    // by the frame must not add a row.
    mnuBranch_Click(ctx, nullptr);
    QCOMPARE(secondGrid, firstGrid);
    QCOMPARE(secondFields, (QStringList{QString(), QString()}));
    QCOMPARE(state.report.branchCount(), 3);
}

void TestBranch::gridCaptionsWholeAtAnyFont_data()
{
    // Each row names a point size, here 9 and 20, for the application font.
    test::addFontSizeRows({9, 20});
}

// At the window's opening size every column caption of the list shows whole.
void TestBranch::gridCaptionsWholeAtAnyFont()
{
    QFETCH(int, points);
    // The font is changed only while the window is built and shown, and is restored once it has
    // settled; the header sizes are read after that.
    test::ApplicationFontSize font(points);
    Env env;
    QVERIFY(test::showSettled(env.w.get()));
    font.restore();
    const QHeaderView *columns = env.w->DBGrid1->horizontalHeader();
    for (int c = 0; c < columns->count(); ++c)
        QVERIFY2(columns->sectionSize(c) >= columns->sectionSizeHint(c),
                 qPrintable(env.w->DBGrid1->model()->headerData(c, Qt::Horizontal).toString()));
}

QTEST_MAIN(TestBranch)
#include "test_branch.moc"
