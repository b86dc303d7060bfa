/*
 * Drives the Qvxmain report form through Qt Test by simulating typing, clicks, tabbing and pastes,
 * then checks field text, the reportChanged flag, the stored official rows and the message boxes
 * the scripted dialogs recorded. Each test builds a fresh Env: app state, dialogs, a fixed clock
 * and a shown, active form sharing one Context. Report data enters the form through
 * FillMainFormFromReport and RefreshOfficialsGrid and leaves through GatherMainFormIntoReport or
 * the Add, Update, Delete and Clear buttons. Table-driven tests pair a _data slot that fills rows
 * with a test slot that fetches the columns; four typing tests share typeAndCheck.
 */
#include "app/mdi_main.h"
#include "core/app_state.h"
#include "forms/display_grid_model.h"
#include "forms/qvxmain.h"
#include "platform/clock.h"
#include "platform/runtime_error.h"
#include "platform/scripted_dialogs.h"
#include "rules/field_rules.h"
#include "support/test_support.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QtTest>

using namespace qvx;

namespace {

// Scripted boxes that, like a real message box, take the activation from the
// report window while they are up.
class FocusStealingDialogs : public ScriptedDialogs
{
public:
    // When false, message() only records through the base class; when true it first shows and
    // closes a real top-level window, so the form loses and regains activation as it would around
    // a modal box.
    bool stealFocus = false;
    MsgResult message(const QString &prompt, int style, const QString &title) override
    {
        if (stealFocus) {
            // Read before the box appears, because once the box is active activeWindow() would
            // return the box itself.
            QWidget *owner = QApplication::activeWindow();
            QWidget box;
            box.setWindowTitle(title);
            box.resize(200, 80);
            box.show();
            box.activateWindow();
            // The wait result is deliberately not checked; the box is closed whether or not it
            // ever became active.
            [[maybe_unused]] bool active = QTest::qWaitForWindowActive(&box);
            box.close();
            // Closing a box gives the activation back to the window it came from.
            if (owner) {
                owner->activateWindow();
                active = QTest::qWaitForWindowActive(owner);
            }
        }
        // Delegating at the end keeps the base class's recording and return value in both modes,
        // so shown() and prompts() list this box whatever stealFocus is.
        return ScriptedDialogs::message(prompt, style, title);
    }
};

// Member order matters: state, dialogs and clock exist before ctx, which refers to them, and ctx
// before the form w, which takes it; destruction runs in reverse, so the form goes first.
struct Env
{
    AppState state;
    FocusStealingDialogs dialogs;
    // The form's notion of today is this fixed instant, which is why dateLeaving expects a typed
    // 7/4 to gain the year 2006.
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
    Qvxmain w{ctx};

    Env()
    {
        w.resize(1000, 700);
        w.show();
        w.activateWindow();
        // Every test starts with QVERIFY(env.ready): key clicks and focus checks are only
        // meaningful once the form's window is the active one.
        ready = QTest::qWaitForWindowActive(&w);
    }
    bool ready = false;

    // Looks a control up by object name and type; a missing name or a control of another type
    // yields null plus a warning, and callers QVERIFY the pointer before use.
    template <typename T = QWidget> T *field(const QString &name) const
    {
        T *f = w.findChild<T *>(name);
        if (!f)
            qWarning("no control %s", qPrintable(name));
        return f;
    }
    // Returns true as soon as the application's focus widget is f, or false after one second;
    // focus moves through the window system, so it is polled rather than assumed.
    bool focus(QWidget *f)
    {
        f->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([f] { return QApplication::focusWidget() == f; }, 1000);
    }
    // Replaces the whole report, then refreshes both the header fields and the grid; assigning
    // state.report alone, as fillAndGather does, leaves the form showing the old values.
    void load(const Report &r)
    {
        state.report = r;
        w.FillMainFormFromReport();
        w.RefreshOfficialsGrid();
    }
    // Scrolls first because visualRect is empty for a row outside the viewport, and a click at its
    // centre would miss; row 49 in add_atFiftyOfficials_isRefused needs this.
    void clickRow(int row)
    {
        const QModelIndex index = w.gridModel()->index(row, 0);
        w.DBGrid1->scrollTo(index);
        QTest::mouseClick(w.DBGrid1->viewport(), Qt::LeftButton, {}, w.DBGrid1->visualRect(index).center());
    }
    // Leaves the focused field with Tab and lets a pending leaving message run.
    void tabAway()
    {
        // The key goes to whatever widget holds focus, so the tab order decides where focus lands.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Twenty milliseconds lets events posted during the focus change be delivered; callers
        // that wait on a returning focus still use QTRY_COMPARE.
        QTest::qWait(20);
    }
    // Collects columns 0 through ocol::acctnumber inclusive, so the expected list in
    // add_twice_storesTwoCopies has thirteen entries.
    QStringList officialRow(int row) const
    {
        QStringList cells;
        for (int c = 0; c <= ocol::acctnumber; ++c)
            cells << state.report.official(row, c);
        return cells;
    }
};

// Clicks near the left edge, where a check box or option button has its
// indicator and caption whatever width the layout gives it.
void click(QWidget *w)
{
    // Eight pixels in from the left edge lands on the indicator; a centre click could fall in
    // empty space when the layout stretches the widget.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
}

// Turns one of three widget kinds into a comparable string: a checked button gives "checked", an
// unchecked one an empty string, and any other type "?" so an unexpected control fails the
// comparison.
QString shown(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->isChecked() ? QStringLiteral("checked") : QString();
    return QStringLiteral("?");
}

// Every row gets title Treasurer, status P and the home phone 7035550100, which is why
// update_overwritesCurrentRow expects the reloaded phone to read (703) 555-0100.
Report::OfficialRow official(const QString &last, const QString &first = QStringLiteral("F"),
                             const QString &acct = QString())
{
    // Value-initialisation leaves every column not set below as an empty string.
    Report::OfficialRow row{};
    row[ocol::lastname] = last;
    row[ocol::firstname] = first;
    row[ocol::title] = QStringLiteral("Treasurer");
    row[ocol::status] = QStringLiteral("P");
    row[ocol::hpone] = QStringLiteral("7035550100");
    row[ocol::acctnumber] = acct;
    return row;
}

// Rows are appended in list order, so a row's index in the list is its grid row.
Report withOfficials(const QList<Report::OfficialRow> &rows)
{
    Report r;
    for (const auto &row : rows)
        r.appendOfficial(row);
    return r;
}

// One row of a data table: its name, then its cells in column order.
template <typename... Cells> void addRow(const char *name, const Cells &...cells)
{
    (QTest::newRow(name) << ... << cells);
}

// Key scripts: "\b" is Backspace, every other character is typed as it is.
void addTypingColumns()
{
    // Columns: object name of the field, its text before typing, the key script, the expected text
    // afterwards and whether reportChanged is expected to be set.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("changed");
}

} // namespace

// Qt Test runs each private slot as a test; a slot named X_data fills the table that X reads with
// QFETCH, and X runs once per row.
class TestQvxmain : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so paste tests never see text a previous
    // test left on the clipboard.
    void init() { QApplication::clipboard()->clear(); }

    void digitFields_data();
    // The four typing tests differ only in their tables; all share typeAndCheck.
    void digitFields() { typeAndCheck(); }
    void zipFields_data();
    void zipFields() { typeAndCheck(); }
    void dateFields_data();
    void dateFields() { typeAndCheck(); }
    void freeFields_data();
    void freeFields() { typeAndCheck(); }
    void titleList_discardsEveryKey();
    void filteredFields_takeNoClipboardText_data();
    void filteredFields_takeNoClipboardText();
    void freeFields_dropWhatNoReportFileHolds_data();
    void freeFields_dropWhatNoReportFileHolds();

    void phoneLeaving_data();
    void phoneLeaving();
    void phoneLeaving_twoWrongFields_noLoop_data();
    void phoneLeaving_twoWrongFields_noLoop();
    void phoneLeaving_beforeListActions_data();
    void phoneLeaving_beforeListActions();
    void dateLeaving_data();
    void dateLeaving();

    void reportChangedTriggers_data();
    void reportChangedTriggers();

    void fillAndGather_data();
    void fillAndGather();
    void committeeOptions_data();
    void committeeOptions();
    void fill_conversionError_stopsAtTheField();
    void newReport_showsEmptyForm();
    void tabOrder();
    void tab_passesTheGridAsOneStop();
    void longText_isNotCut();

    void grid_showsFiveColumnsOfFiftyRows();
    void selectingRow_loadsOfficial();
    void add_twice_storesTwoCopies();
    void update_overwritesCurrentRow();
    void update_onEmptyRow_storesAsAdd();
    void delete_compactsAndDropsBlankLastName();
    void delete_lastOfficial_loadsEmptyFields();
    void delete_onEmptyRow_changesNothing();
    void clear_emptiesFieldsAndScrollsBack_data();
    void clear_emptiesFieldsAndScrollsBack();
    void add_atFiftyOfficials_isRefused();
    void check1_copiesAndReleasesOfficeAddress();

    void closingOnItsOwn_isRefusedInsideFrame();

private:
    void typeAndCheck();
};

// Seeds the field, focuses it, clears the flag and types, so only the typed keys can set
// reportChanged.
void TestQvxmain::typeAndCheck()
{
    QFETCH(QString, control);
    QFETCH(QString, before);
    QFETCH(QString, keys);
    QFETCH(QString, after);
    QFETCH(bool, changed);
    Env env;
    QVERIFY(env.ready);
    auto *f = env.field<QLineEdit>(control);
    QVERIFY(f);
    // Text is set before focusing so that whatever the form does on a programmatic change or on
    // entering the field happens before the flag is cleared.
    f->setText(before);
    QVERIFY(env.focus(f));
    // Puts the cursor at the end without selecting, so keys append instead of replacing a
    // selection that gaining focus may create.
    f->end(false);
    env.state.reportChanged = false;
    // keyClicks sends the character "\b" as a Backspace press, so "backspace" rows delete the last
    // character.
    QTest::keyClicks(f, keys);
    QCOMPARE(f->text(), after);
    QCOMPARE(env.state.reportChanged, changed);
}

void TestQvxmain::digitFields_data()
{
    addTypingColumns();
    // "12a3" becomes "123": the letter is dropped and the digits around it are kept in order.
    addRow("letter dropped", "txtCuNumber", "", "12a3", "123", true);
    addRow("sixth digit refused", "txtCuNumber", "", "123456", "12345", true);
    // None of these four keys enters the charter number field, and a refused non-digit leaves the
    // flag unset.
    addRow("letter alone leaves flag", "txtCuNumber", "", "a-/ ", "", false);
    addRow("backspace leaves flag", "txtCheckDigit", "0123", "\b", "012", false);
    addRow("fifth check digit refused", "txtCheckDigit", "", "01234", "0123", true);
    // The field holds seven digits set by the program; the typed 8 is refused by the length cap
    // yet the flag is set, unlike the refused letters in the row above the previous one.
    addRow("over a long program text", "txtCuNumber", "1234567", "8", "1234567", true);
}

void TestQvxmain::zipFields_data()
{
    addTypingColumns();
    // ZIP fields take digits and a hyphen up to ten characters, so "22314-12345" loses its final
    // 5.
    addRow("ZIP+4 whole", "txtZipCode0", "", "22314-1234", "22314-1234", true);
    addRow("eleventh refused", "txtZipCode1", "", "22314-12345", "22314-1234", true);
    addRow("space dropped", "txtZipCode2", "", "22314 1234", "223141234", true);
    // A hyphen or a Backspace changes the text but, in these fields, leaves reportChanged unset;
    // only the digit rows expect it set.
    addRow("hyphen alone leaves flag", "txtZipCode0", "22314", "-", "22314-", false);
    addRow("backspace leaves flag", "txtZipCode1", "22314", "\b", "2231", false);
}

void TestQvxmain::dateFields_data()
{
    addTypingColumns();
    // Periods are dropped while slashes and hyphens stay; unlike the digit fields, any key here
    // sets the flag, even "x", which types nothing, and Backspace.
    addRow("periods dropped", "txtReportDate", "", "2.3.2005", "232005", true);
    addRow("slashes kept", "txtAMDate", "", "2/3/2005", "2/3/2005", true);
    addRow("hyphens kept", "txtReportDate", "", "12-31-05", "12-31-05", true);
    addRow("discarded key flags", "txtAMDate", "", "x", "", true);
    addRow("backspace flags", "txtReportDate", "1/2", "\b", "1/", true);
}

void TestQvxmain::freeFields_data()
{
    addTypingColumns();
    // Letters of both cases, a space, a digit and punctuation; every listed free-text field takes
    // the whole string unchanged.
    const QString mixed = QStringLiteral("Aa 1-/.@#");
    for (const char *name :
         {"txtCuName", "txtDaysOpen", "txtAM", "txtAddress0", "txtAddress1", "txtAddress2", "txtCity0", "txtCity1",
          "txtCity2", "txtLastName", "txtFirstName", "txtMidInit", "txtHPhone", "txtWPhone", "txtEmail"})
        addRow(name, name, "", mixed, mixed, true);
    addRow("txtCuName backspace", "txtCuName", "abc", "\b", "ab", true);
    // The organisation e-mail field takes the same text but is expected never to set reportChanged
    // from typing.
    addRow("txtCUEmail never flags", "txtCUEmail", "", mixed, mixed, false);
    addRow("txtCuFax flags on change", "txtCuFax", "", "5", "5", true);
}

void TestQvxmain::titleList_discardsEveryKey()
{
    Env env;
    QVERIFY(env.ready);
    QVERIFY(env.focus(env.w.cboTitle));
    env.state.reportChanged = false;
    // Printable keys typed into the title list neither change its selection from index 0 nor set
    // the flag.
    QTest::keyClicks(env.w.cboTitle, QStringLiteral("CTSb "));
    QCOMPARE(env.w.cboTitle->currentIndex(), 0);
    QVERIFY(!env.state.reportChanged);
    // Keys that type nothing still choose an entry.
    QTest::keyClick(env.w.cboTitle, Qt::Key_Down);
    QCOMPARE(env.w.cboTitle->currentText(), QStringLiteral("Chairperson"));
    QVERIFY(env.state.reportChanged);
}

void TestQvxmain::filteredFields_takeNoClipboardText_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("filtered");
    QTest::newRow("txtCuNumber") << "txtCuNumber" << true;
    QTest::newRow("txtCheckDigit") << "txtCheckDigit" << true;
    QTest::newRow("txtZipCode1") << "txtZipCode1" << true;
    QTest::newRow("txtReportDate") << "txtReportDate" << true;
    QTest::newRow("txtCuName takes it") << "txtCuName" << false;
}

void TestQvxmain::filteredFields_takeNoClipboardText()
{
    QFETCH(QString, control);
    QFETCH(bool, filtered);
    Env env;
    QVERIFY(env.ready);
    auto *f = env.field<QLineEdit>(control);
    QVERIFY(f);
    f->setText(QStringLiteral("12"));
    QVERIFY(env.focus(f));
    f->end(false);
    // Both Ctrl+V and Shift+Insert paste this, so an unfiltered field ends as "12" followed by two
    // copies: "123a 43a 4".
    QApplication::clipboard()->setText(QStringLiteral("3a 4"));

    QTest::keyClick(f, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(f, Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(f->text(), filtered ? QStringLiteral("12") : QStringLiteral("123a 43a 4"));

    // The context menu offers no Paste in a filtered field.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), f->mapToGlobal(QPoint(5, 5)));
    // The test polls for the popup for up to two seconds instead of assuming it is open as soon as
    // sendEvent returns.
    QApplication::sendEvent(f, &event);
    QMenu *menu = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, 2000));
    bool hasPaste = false;
    for (QAction *a : menu->actions())
        hasPaste = hasPaste || a->text().contains(QLatin1String("Paste"));
    // Closed before the comparison so a failing QCOMPARE does not leave a popup grabbing input for
    // later tests.
    menu->close();
    QCOMPARE(hasPaste, !filtered);
}

// A paste may bring characters that no report file can hold (from a web page,
// another program's export); the field keeps the rest of the text, and the
// cursor stays after what was pasted.
void TestQvxmain::freeFields_dropWhatNoReportFileHolds_data()
{
    QTest::addColumn<QString>("control");
    for (const char *name : {"txtCuName", "txtCUEmail", "txtAddress2", "txtLastName", "txtEmail"})
        QTest::newRow(name) << name;
}

void TestQvxmain::freeFields_dropWhatNoReportFileHolds()
{
    QFETCH(QString, control);
    Env env;
    QVERIFY(env.ready);
    auto *f = env.field<QLineEdit>(control);
    QVERIFY(f);
    // With the cursor placed between the brackets, the pasted text must land inside them.
    f->setText(QStringLiteral("[]"));
    QVERIFY(env.focus(f));
    f->setCursorPosition(1);
    // Between the readable pieces sit a Unicode noncharacter, a control character, another
    // noncharacter and an unpaired high surrogate; only "Acme & Co" is expected to reach the
    // field.
    QApplication::clipboard()->setText(QStringLiteral("Ac") + QChar(0xfffe) + QStringLiteral("me") + QChar(0x01) +
                                       QStringLiteral(" & ") + QChar(0xffff) + QChar(0xd800) + QStringLiteral("Co"));
    QTest::keyClick(f, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f->text(), QStringLiteral("[Acme & Co]"));
    // One for "[" plus nine for "Acme & Co" puts the cursor at 10, just before "]".
    QCOMPARE(f->cursorPosition(), 10);
    // Typing lands at that cursor, so the period goes before the closing bracket.
    QTest::keyClicks(f, QStringLiteral("."));
    QCOMPARE(f->text(), QStringLiteral("[Acme & Co.]"));
}

void TestQvxmain::phoneLeaving_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("message");
    // The exact prompt that a failed phone check is expected to raise; the fax rows expect their
    // own wording.
    const QString phone = QStringLiteral("Phone number must either be 10 digits or blank!");
    // Three blanks count as blank: no box, and the text is left as it is.
    addRow("blank", "txtHPhone", "   ", "   ", "");
    addRow("seven digits", "txtHPhone", "5551234", "5551234", phone);
    // Ten digits among brackets and spaces are rewritten to (555) 123-4567 when the field is left.
    addRow("ten digits rewritten", "txtHPhone", "(555) 123 4567", "(555) 123-4567", "");
    // Ten characters ending in a period pass and lose the period, while the next row's twelve
    // characters holding ten digits draw the message.
    addRow("ten characters with a period", "txtWPhone", "555123456.", "555123456", "");
    addRow("dotted ten digits refused", "txtCUPhone", "555.123.4567", "555.123.4567", phone);
    addRow("fax", "txtCuFax", "5551234", "5551234", "Fax number must either be 10 digits or blank!");
    addRow("fax rewritten", "txtCuFax", "7035554321", "(703) 555-4321", "");
}

void TestQvxmain::phoneLeaving()
{
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    QFETCH(QString, message);
    Env env;
    QVERIFY(env.ready);
    auto *f = env.field<QLineEdit>(control);
    QVERIFY(env.focus(f));
    QTest::keyClicks(f, typed);
    // Leaving by Tab is what triggers the check; typing alone raises no box.
    env.tabAway();
    QCOMPARE(f->text(), after);
    // An empty message column means the field must be left without a box and focus must have moved
    // on.
    if (message.isEmpty()) {
        QVERIFY(env.dialogs.shown().isEmpty());
        QVERIFY(QApplication::focusWidget() != f);
        return;
    }
    // Exactly one box is expected, with OK only and the title "QVX Error".
    QCOMPARE(env.dialogs.shown().size(), 1);
    const auto box = env.dialogs.shown().first();
    QCOMPARE(box.prompt, message);
    QCOMPARE(box.style, int(OKOnly));
    QCOMPARE(box.title, QStringLiteral("QVX Error"));
    // QTRY_COMPARE because focus comes back to the field after the box, not within the Tab itself.
    QTRY_COMPARE(QApplication::focusWidget(), f);
}

void TestQvxmain::phoneLeaving_twoWrongFields_noLoop_data()
{
    QTest::addColumn<bool>("boxTakesFocus");
    QTest::newRow("scripted box") << false;
    QTest::newRow("box takes the activation") << true;
}

void TestQvxmain::phoneLeaving_twoWrongFields_noLoop()
{
    QFETCH(bool, boxTakesFocus);
    Env env;
    QVERIFY(env.ready);
    env.dialogs.stealFocus = boxTakesFocus;
    // The fax, next in the tab order, holds a wrong number too.
    env.w.txtCuFax->setText(QStringLiteral("5551234"));
    QVERIFY(env.focus(env.w.txtCUPhone));
    QTest::keyClicks(env.w.txtCUPhone, QStringLiteral("5551234"));
    env.tabAway();
    // The phone's check fires and pulls focus back to the phone instead of letting it reach the
    // fax.
    QTRY_COMPARE(QApplication::focusWidget(), env.w.txtCUPhone);
    // After a further 100 ms there must still be one prompt and focus on the phone, so the fax
    // never ran its check and the two fields do not bounce focus between them.
    QTest::qWait(100);
    QCOMPARE(env.dialogs.prompts(), QStringList{QStringLiteral("Phone number must either be 10 digits or blank!")});
    QCOMPARE(QApplication::focusWidget(), env.w.txtCUPhone);

    // Corrected, the phone lets the focus go; the fax then has its own say.
    env.w.txtCUPhone->setText(QStringLiteral("5551234567"));
    env.tabAway();
    QCOMPARE(env.w.txtCUPhone->text(), QStringLiteral("(555) 123-4567"));
    // Entering the fax does not check it; its wrong number is only reported when the fax itself is
    // left.
    QCOMPARE(QApplication::focusWidget(), env.w.txtCuFax);
    env.tabAway();
    QTRY_COMPARE(QApplication::focusWidget(), env.w.txtCuFax);
    QTest::qWait(100);
    QCOMPARE(env.dialogs.prompts().size(), 2);
    QCOMPARE(env.dialogs.prompts().last(), QStringLiteral("Fax number must either be 10 digits or blank!"));
}

// Add and Update pressed by their shortcuts leave the focus in the field, and
// a click takes it only as the button goes down: either way the field's
// leaving check has its say before anything is stored.
void TestQvxmain::phoneLeaving_beforeListActions_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    // "Alt+X" presses a button's shortcut, "click X" clicks button X, "click
    // row N" a row of the grid and "click row number N" its number.
    QTest::addColumn<QString>("press");
    QTest::addColumn<QString>("stored"); // the home or work phone stored; null when nothing is
    // A null QString, which the test tells apart from an empty string with isNull() to pick the
    // refused path.
    const QString none;
    addRow("seven digits, Alt+A", "txtHPhone", "5551234", "Alt+A", none);
    addRow("seven digits, Alt+U", "txtWPhone", "5551234", "Alt+U", none);
    addRow("seven digits, Alt+D", "txtHPhone", "5551234", "Alt+D", none);
    addRow("seven digits, Alt+C", "txtWPhone", "123", "Alt+C", none);
    addRow("seven digits, click Add", "txtHPhone", "5551234", "click cmdAdd", none);
    addRow("seven digits, click Delete", "txtWPhone", "5551234", "click cmdDelete", none);
    addRow("seven digits, click Clear", "txtHPhone", "123", "click cmdClear", none);
    addRow("another row clicked", "txtHPhone", "123", "click row 1", none);
    addRow("another row's number clicked", "txtWPhone", "123", "click row number 1", none);
    addRow("ten digits, Alt+A", "txtHPhone", "555 123 4567", "Alt+A", "5551234567");
    addRow("ten digits, Alt+U", "txtWPhone", "(555)1234567", "Alt+U", "5551234567");
}

// The field cannot be left while it holds a wrong number, by keyboard or
// mouse: nothing is done to the list, the text stays as typed for correction
// and the focus is back in the field.
void TestQvxmain::phoneLeaving_beforeListActions()
{
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(QString, press);
    QFETCH(QString, stored);
    Env env;
    QVERIFY(env.ready);
    // Only Bell has a work phone, so the work-phone rows have something to overwrite when the
    // fields are stored.
    Report::OfficialRow bell = official(QStringLiteral("Bell"));
    bell[ocol::wphone] = QStringLiteral("7035550199");
    env.load(withOfficials({official(QStringLiteral("Ames")), bell}));
    // Row 0, Ames, is the current row, so Update rows write into it and refused rows must leave it
    // current.
    env.clickRow(0);
    // Snapshot for the whole-report comparison on the refused path.
    const Report before = env.state.report;
    auto *f = env.field<QLineEdit>(control);
    QVERIFY(env.focus(f));
    // Selecting first makes the typed text replace whatever the loaded row put in the field.
    f->selectAll();
    QTest::keyClicks(f, typed);

    if (press.startsWith(QLatin1String("Alt+"))) {
        // The last character is the shortcut letter; Qt's key codes for Latin capitals equal their
        // character codes, so 'A' becomes Qt::Key_A.
        QTest::keyClick(f, Qt::Key(press.back().unicode()), Qt::AltModifier);
    } else if (press.startsWith(QLatin1String("click row number "))) {
        QHeaderView *numbers = env.w.DBGrid1->verticalHeader();
        // The last word of the script is the row number, 1 in both row-click rows.
        const int row = press.section(QLatin1Char(' '), -1).toInt();
        // Clicks the centre of that row's section in the vertical header, where the row numbers
        // are.
        QTest::mouseClick(
            numbers->viewport(), Qt::LeftButton, {},
            QPoint(numbers->width() / 2, numbers->sectionViewportPosition(row) + numbers->sectionSize(row) / 2));
    } else if (press.startsWith(QLatin1String("click row "))) {
        env.clickRow(press.section(QLatin1Char(' '), -1).toInt());
    } else {
        // Dropping the six characters of "click " leaves the button's object name, e.g. "cmdAdd".
        QTest::mouseClick(env.field(press.mid(6)), Qt::LeftButton);
    }
    // A shortcut's button is released after a short animation.
    QTest::qWait(300);

    // Only the home and work phones appear in this table, so anything but the home phone maps to
    // the work-phone column.
    const int column = control == QLatin1String("txtHPhone") ? ocol::hpone : ocol::wphone;
    // Refused: one prompt, the report unchanged, row 0 still current with Ames loaded, and the
    // typed text left as typed for correction.
    if (stored.isNull()) {
        QCOMPARE(env.dialogs.prompts(), QStringList{QStringLiteral("Phone number must either be 10 digits or blank!")});
        QVERIFY(env.state.report == before);
        QCOMPARE(env.w.gridRow(), 0);
        QCOMPARE(f->text(), typed);
        QCOMPARE(env.w.txtLastName->text(), QStringLiteral("Ames"));
        QTRY_COMPARE(QApplication::focusWidget(), f);
        return;
    }
    QVERIFY(env.dialogs.prompts().isEmpty());
    // Add appends after the two loaded officials, landing at index 2; Update writes into the
    // current row 0.
    const int row = press == QLatin1String("Alt+A") ? 2 : 0;
    QCOMPARE(env.state.report.officialCount(), 2 + (row == 2 ? 1 : 0));
    QCOMPARE(env.state.report.official(row, column), stored);
    // The stored row is reloaded, so the field shows the digits as FormatPhone renders them.
    QCOMPARE(f->text(), FormatPhone(stored));
}

void TestQvxmain::dateLeaving_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    // A valid date is rewritten as MM/DD/YYYY with leading zeros.
    addRow("short date", "txtReportDate", "2/3/2005", "02/03/2005");
    // "12-31-05" becomes 12/31/2005, so a two-digit year is read into the 2000s here.
    addRow("two-digit year", "txtAMDate", "12-31-05", "12/31/2005");
    addRow("no year takes this year", "txtAMDate", "7/4", "07/04/2006");
    // The periods were dropped while typing, and "232005" is not read as a date, so it is left as
    // it is.
    addRow("periods dropped, no date", "txtReportDate", "2.3.2005", "232005");
    // February 30 is not a real date and is kept exactly as typed, with no box.
    addRow("impossible date kept", "txtReportDate", "02/30/2005", "02/30/2005");
}

void TestQvxmain::dateLeaving()
{
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    Env env;
    QVERIFY(env.ready);
    auto *f = env.field<QLineEdit>(control);
    QVERIFY(env.focus(f));
    QTest::keyClicks(f, typed);
    env.tabAway();
    QCOMPARE(f->text(), after);
    QVERIFY(env.dialogs.shown().isEmpty());
    QVERIFY(QApplication::focusWidget() != f);
}

void TestQvxmain::reportChangedTriggers_data()
{
    // Action scripts: "type X" focuses and types, "set text" calls setText, "focus" only enters,
    // "choose N" sets a list index, "click" clicks near the left edge, "check" calls setChecked
    // and "row N" clicks a grid row.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("changed");
    addRow("charter number: digit", "txtCuNumber", "type 5", true);
    addRow("charter number: letter", "txtCuNumber", "type x", false);
    addRow("zip: digit", "txtZipCode2", "type 5", true);
    addRow("report date: refused key", "txtReportDate", "type x", true);
    addRow("name: key", "txtCuName", "type x", true);
    addRow("org e-mail: key", "txtCUEmail", "type x", false);
    addRow("phone: program text", "txtCUPhone", "set text", true);
    addRow("fax: program text", "txtCuFax", "set text", true);
    addRow("home phone: program text", "txtHPhone", "set text", false);
    // Merely entering any of the three state lists is expected to set the flag.
    addRow("mailing state: entering", "txtState0", "focus", true);
    addRow("office state: entering", "txtState1", "focus", true);
    addRow("official state: entering", "txtState2", "focus", true);
    addRow("title: program choice", "cboTitle", "choose 3", true);
    // A program choice in the title list sets the flag, while the same call on a state list does
    // not.
    addRow("state: program choice", "txtState0", "choose 3", false);
    addRow("None: click", "Option3", "click", true);
    addRow("Elected: click", "Option4", "click", true);
    addRow("Appointed: click", "Option5", "click", true);
    addRow("Part Time: click", "optPartTime", "click", true);
    addRow("Full Time: click", "optFullTime", "click", true);
    addRow("Appointed: program choice", "Option5", "check", false);
    // Check1 and the four list buttons leave the flag unset even though they change fields or the
    // report.
    addRow("Check1: click", "Check1", "click", false);
    addRow("Add: click", "cmdAdd", "click", false);
    addRow("Update: click", "cmdUpdate", "click", false);
    addRow("Delete: click", "cmdDelete", "click", false);
    addRow("Clear: click", "cmdClear", "click", false);
    // Clicking untitled row 2 leaves the flag, while loading row 0, whose title is Treasurer, sets
    // it.
    addRow("grid: untitled row click", "DBGrid1", "row 2", false);
    addRow("loading a titled row", "DBGrid1", "row 0", true);
}

void TestQvxmain::reportChangedTriggers()
{
    QFETCH(QString, control);
    QFETCH(QString, action);
    QFETCH(bool, changed);
    Env env;
    QVERIFY(env.ready);
    // One official with a title on row 0, a second without one on row 1, row 1 current.
    Report r = withOfficials({official(QStringLiteral("Ames")), official(QStringLiteral("Bell"))});
    // Row 1 has no title, so loading it cannot set the flag through the title list.
    r.setOfficial(1, ocol::title, QString());
    env.load(r);
    env.clickRow(1);
    // Focus is settled before the flag is cleared, so setup focus moves cannot account for the
    // flag.
    QVERIFY(env.focus(env.w.txtLastName));
    env.state.reportChanged = false;

    QWidget *w = env.field(control);
    QVERIFY(w);
    if (action.startsWith(QLatin1String("type "))) {
        QVERIFY(env.focus(w));
        QTest::keyClicks(w, action.mid(5));
    } else if (action == QLatin1String("set text")) {
        qobject_cast<QLineEdit *>(w)->setText(QStringLiteral("7035551234"));
    } else if (action == QLatin1String("focus")) {
        QVERIFY(env.focus(w));
    } else if (action.startsWith(QLatin1String("choose "))) {
        qobject_cast<QComboBox *>(w)->setCurrentIndex(action.mid(7).toInt());
    } else if (action == QLatin1String("click")) {
        click(w);
    } else if (action == QLatin1String("check")) {
        qobject_cast<QAbstractButton *>(w)->setChecked(true);
    } else if (action.startsWith(QLatin1String("row "))) {
        env.clickRow(action.mid(4).toInt());
    } else {
        QFAIL("unknown action");
    }
    QCOMPARE(env.state.reportChanged, changed);
}

void TestQvxmain::fillAndGather_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("gathered");
    // Columns: header slot, value stored in the report, control, what the control shows after the
    // fill, and what the gather writes back.
    addRow("charter number", int(slot::cu_number), "12345", "txtCuNumber", "12345", "12345");
    // Seven digits are shown and saved whole, although typing stops at five.
    addRow("long charter number not cut", int(slot::cu_number), "1234567", "txtCuNumber", "1234567", "1234567");
    addRow("check digit", int(slot::checkdigit), "0123", "txtCheckDigit", "0123", "0123");
    addRow("name", int(slot::cu_name), "A & B <FCU>", "txtCuName", "A & B <FCU>", "A & B <FCU>");
    addRow("report date short", int(slot::Report_Date), "2/3/2005", "txtReportDate", "02/03/2005", "02/03/2005");
    addRow("report date not a date", int(slot::Report_Date), "2005", "txtReportDate", "2005", "2005");
    addRow("election date impossible", int(slot::am_date), "13/45/2005", "txtAMDate", "13/45/2005", "13/45/2005");
    // A date with a month name is shown and saved as 12/31/2005.
    addRow("election date month name", int(slot::am_date), "Dec 31, 2005", "txtAMDate", "12/31/2005", "12/31/2005");
    addRow("street", int(slot::street), "1 Main St", "txtAddress0", "1 Main St", "1 Main St");
    addRow("zip", int(slot::zip_code), "22314-1234", "txtZipCode0", "22314-1234", "22314-1234");
    addRow("hours", int(slot::hours), "9-5", "txtAM", "9-5", "9-5");
    addRow("office city", int(slot::actual_city), "Alexandria", "txtCity1", "Alexandria", "Alexandria");
    addRow("state on the list", int(slot::state), "VA", "txtState0", "VA", "VA");
    // "ny" is not on the list as written, so the list shows no state and the gather stores an
    // empty string.
    addRow("state lower case", int(slot::state), "ny", "txtState0", "", "");
    addRow("office state off the list", int(slot::actual_state), "XX", "txtState1", "", "");
    // Truth strings match in any case and "-1" counts as true; the gather writes back "True" or
    // "False".
    addRow("appointed True", int(slot::cc1), "True", "Option5", "checked", "True");
    addRow("elected true", int(slot::cc2), "true", "Option4", "checked", "True");
    addRow("none TRUE", int(slot::cc3), "TRUE", "Option3", "checked", "True");
    addRow("appointed number", int(slot::cc1), "-1", "Option5", "checked", "True");
    addRow("appointed zero", int(slot::cc1), "0", "Option5", "", "False");
    addRow("elected FALSE", int(slot::cc2), "FALSE", "Option4", "", "False");
    addRow("none empty", int(slot::cc3), "", "Option3", "", "False");
    // A value that is neither a truth string nor a number makes the fill throw error 13.
    addRow("appointed non-truth", int(slot::cc1), "Maybe", "Option5", "error 13", "");
    addRow("none non-truth", int(slot::cc3), "Yes", "Option3", "error 13", "");
    addRow("phone ten digits", int(slot::phone), "7035551234", "txtCUPhone", "(703) 555-1234", "7035551234");
    // Seven digits are shown as 555-1234 and saved as the bare digits.
    addRow("phone seven digits", int(slot::phone), "5551234", "txtCUPhone", "555-1234", "5551234");
    addRow("fax odd length", int(slot::fax), "12345", "txtCuFax", "12345", "12345");
    addRow("e-mail", int(slot::cuemail), "info@fcu.org", "txtCUEmail", "info@fcu.org", "info@fcu.org");
    addRow("e-mail empty", int(slot::cuemail), "", "txtCUEmail", "", "");
    // Shown as stored, so a save keeps this report's own (invalid) address for
    // validation to report, not the one the field held before.
    addRow("e-mail without @", int(slot::cuemail), "info", "txtCUEmail", "info", "info");
}

void TestQvxmain::fillAndGather()
{
    QFETCH(int, slot);
    QFETCH(QString, stored);
    QFETCH(QString, control);
    QFETCH(QString, shown);
    QFETCH(QString, gathered);
    Env env;
    QVERIFY(env.ready);
    // Every field starts out holding another report's values.
    Report before = test::fullReport(0, 0);
    // Option3 checked and Option5 unchecked, so a fill that failed to reset the committee options
    // would show the wrong choice.
    before.setHeader(slot::cc1, QStringLiteral("False"));
    before.setHeader(slot::cc3, QStringLiteral("True"));
    env.load(before);

    // The new report sets one slot only and is assigned directly, so the form shows the old report
    // until FillMainFormFromReport runs.
    Report r;
    r.setHeader(slot, stored);
    env.state.report = r;
    QWidget *w = env.field(control);
    QVERIFY(w);
    if (shown.startsWith(QLatin1String("error "))) {
        // Error rows expect FillMainFormFromReport to throw RuntimeError number 13.
        try {
            env.w.FillMainFormFromReport();
            QFAIL("no conversion error");
        } catch (const RuntimeError &e) {
            QCOMPARE(e.number(), 13);
        }
        return;
    }
    env.w.FillMainFormFromReport();
    QCOMPARE(::shown(w), shown);
    env.w.GatherMainFormIntoReport();
    QCOMPARE(env.state.report.header(slot), gathered);
    // Every other header slot up to cuemail must come back empty, proving no value of the previous
    // report leaks into the gather; cc1 through cc3 are skipped because the gather writes True or
    // False for all three.
    for (int other = 0; other <= slot::cuemail; ++other) {
        if (other == slot || (other >= slot::cc1 && other <= slot::cc3))
            continue;
        QVERIFY2(env.state.report.header(other).isEmpty(), qPrintable(QString::number(other)));
    }
}

void TestQvxmain::committeeOptions_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QStringList>("gathered");
    QTest::newRow("appointed only") << QStringList{"True", "False", "False"} << "Option5"
                                    << QStringList{"True", "False", "False"};
    QTest::newRow("none only") << QStringList{"False", "False", "True"} << "Option3"
                               << QStringList{"False", "False", "True"};
    // With all three empty no option is checked, and the gather writes "False" three times.
    QTest::newRow("all empty") << QStringList{"", "", ""} << "" << QStringList{"False", "False", "False"};
    // "True" and "1" both count as true, so two options are set and the later one, Option4, is the
    // one left checked.
    QTest::newRow("two set: the later wins")
        << QStringList{"True", "1", "0"} << "Option4" << QStringList{"False", "True", "False"};
}

void TestQvxmain::committeeOptions()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, checked);
    QFETCH(QStringList, gathered);
    Env env;
    QVERIFY(env.ready);
    // Checked in advance so the rows expecting none or another option prove the fill clears it.
    env.w.Option4->setChecked(true); // an earlier report's choice
    Report r;
    for (int i = 0; i < 3; ++i)
        r.setHeader(slot::cc1 + i, stored[i]);
    env.load(r);
    // An empty name in the table matches no option, so all three must be unchecked.
    for (QRadioButton *o : {env.w.Option3, env.w.Option4, env.w.Option5})
        QCOMPARE(o->isChecked(), o->objectName() == checked);
    env.w.GatherMainFormIntoReport();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(env.state.report.header(slot::cc1 + i), gathered[i]);
}

void TestQvxmain::fill_conversionError_stopsAtTheField()
{
    Env env;
    QVERIFY(env.ready);
    env.load(test::fullReport(0, 0));
    Report r;
    r.setHeader(slot::cu_number, QStringLiteral("54321"));
    r.setHeader(slot::actual_state, QStringLiteral("NY"));
    r.setHeader(slot::cc1, QStringLiteral("True"));
    // The first unreadable committee value stops the fill with error 13 after cc1 has already been
    // shown.
    r.setHeader(slot::cc2, QStringLiteral("perhaps"));
    r.setHeader(slot::phone, QStringLiteral("2125550000"));
    env.state.report = r;
    try {
        env.w.FillMainFormFromReport();
        QFAIL("no conversion error");
    } catch (const RuntimeError &e) {
        QCOMPARE(e.number(), 13);
        QCOMPARE(e.description(), QStringLiteral("Type mismatch"));
    }
    // Fields before the committee took the new report; those the fill did not
    // reach are emptied, so no value of the old one is left to be saved.
    QCOMPARE(env.w.txtCuNumber->text(), QStringLiteral("54321"));
    // The office state list is index 1 of txtState and shows the new report's NY.
    QCOMPARE(env.w.txtState[1]->currentText(), QStringLiteral("NY"));
    QVERIFY(env.w.Option5->isChecked());
    QVERIFY(!env.w.Option4->isChecked());
    QVERIFY(!env.w.Option3->isChecked());
    // Phone, fax and e-mail come after the committee; the fill never reached them, and they are
    // expected empty rather than holding the previous report's values.
    QCOMPARE(env.w.txtCUPhone->text(), QString());
    QCOMPARE(env.w.txtCuFax->text(), QString());
    QCOMPARE(env.w.txtCUEmail->text(), QString());
}

void TestQvxmain::newReport_showsEmptyForm()
{
    Env env;
    QVERIFY(env.ready);
    // Five officials with row 2 loaded, so the official fields hold text that the empty report
    // must clear.
    env.load(test::fullReport(5, 0));
    env.clickRow(2);
    QVERIFY(!env.w.txtLastName->text().isEmpty());
    env.load(Report());
    // Only line edits named with the txt prefix are checked; other QLineEdit children of the form
    // are left out.
    for (QLineEdit *e : env.w.findChildren<QLineEdit *>())
        if (e->objectName().startsWith(QLatin1String("txt")))
            QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
    for (QComboBox *c : env.w.findChildren<QComboBox *>())
        QVERIFY2(c->currentIndex() == 0, qPrintable(c->objectName()));
    for (QRadioButton *o : env.w.findChildren<QRadioButton *>())
        QVERIFY2(!o->isChecked(), qPrintable(o->objectName()));
    // All GridRows rows of the grid model must be empty.
    for (int row = 0; row < Qvxmain::GridRows; ++row)
        QVERIFY(env.w.gridModel()->cell(row, 0).isEmpty());
    QCOMPARE(env.state.report.officialCount(), 0);
}

void TestQvxmain::tabOrder()
{
    Env env;
    QVERIFY(env.ready);
    const QStringList expected = {
        "txtCuNumber", "txtCheckDigit", "txtReportDate", "txtCuName", "txtAMDate",   "txtAddress0", "txtCity0",
        "txtState0",   "txtZipCode0",   "txtDaysOpen",   "txtAM",     "txtCUPhone",  "txtCuFax",    "txtAddress1",
        "txtCity1",    "txtState1",     "txtZipCode1",   "Option3",   "Option4",     "Option5",     "txtCUEmail",
        "txtLastName", "txtFirstName",  "txtMidInit",    "cboTitle",  "txtAddress2", "txtCity2",    "txtState2",
        "txtZipCode2", "optPartTime",   "optFullTime",   "txtHPhone", "txtWPhone",   "txtEmail",    "cmdAdd",
        "cmdUpdate",   "cmdDelete",     "cmdClear",      "Check1",    "DBGrid1"};
    // Walks the whole focus chain from txtCuNumber back to itself, keeping the first visit of each
    // listed name; labels, viewports and other unlisted widgets are skipped.
    QStringList order;
    QWidget *w = env.w.txtCuNumber;
    do {
        if (expected.contains(w->objectName()) && !order.contains(w->objectName()))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != env.w.txtCuNumber);
    QCOMPARE(order, expected);
}

// Tab and Shift+Tab pass the grid as one stop; only the arrows move its rows.
void TestQvxmain::tab_passesTheGridAsOneStop()
{
    Env env;
    QVERIFY(env.ready);
    env.load(withOfficials({official(QStringLiteral("Ames")), official(QStringLiteral("Bell"))}));
    env.clickRow(0);
    QVERIFY(env.focus(env.w.txtLastName));
    env.w.txtLastName->selectAll();
    // The edit is not stored, so a later reload of the row would overwrite it with Ames.
    QTest::keyClicks(env.w.txtLastName, QStringLiteral("Newman"));
    // Check1 comes right before the grid in the tab order.
    QVERIFY(env.focus(env.w.Check1));

    env.tabAway();
    QCOMPARE(QApplication::focusWidget(), env.w.DBGrid1);
    // Six rounds of Tab out and Shift+Tab back each land on the grid in one step.
    for (int i = 0; i < 6; ++i) {
        env.tabAway();
        QVERIFY(QApplication::focusWidget() != env.w.DBGrid1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), env.w.DBGrid1);
    }
    QTest::keyClick(env.w.DBGrid1, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), env.w.Check1);
    // Tabbing through the grid left row 0 current and did not reload it, so "Newman" is still in
    // the field.
    QCOMPARE(env.w.gridRow(), 0);
    QCOMPARE(env.w.txtLastName->text(), QStringLiteral("Newman"));

    QVERIFY(env.focus(env.w.DBGrid1));
    // Only the arrow keys move the row; Down loads Bell into the fields.
    QTest::keyClick(env.w.DBGrid1, Qt::Key_Down);
    QCOMPARE(env.w.gridRow(), 1);
    QCOMPARE(env.w.txtLastName->text(), QStringLiteral("Bell"));
}

// Text the program puts into a field is kept whole, past QLineEdit's own
// default of 32,767 characters, and saved whole.
void TestQvxmain::longText_isNotCut()
{
    Env env;
    QVERIFY(env.ready);
    // 40,003 characters, over QLineEdit's default maximum length.
    const QString longText = QString(40000, QLatin1Char('x')) + QStringLiteral("end");
    Report r = withOfficials({official(longText)});
    r.setHeader(slot::cu_name, longText);
    r.setHeader(slot::cuemail, longText);
    env.load(r);
    env.clickRow(0);
    // Sizes are compared so a failure reports two numbers instead of two long strings.
    QCOMPARE(env.w.txtLastName->text().size(), longText.size());
    // Update stores the whole last name.
    click(env.w.cmdUpdate);
    QCOMPARE(env.state.report.official(0, ocol::lastname), longText);
    env.w.GatherMainFormIntoReport();
    QCOMPARE(env.state.report.header(slot::cu_name), longText);
    QCOMPARE(env.state.report.header(slot::cuemail), longText);
    // Typing at its end still works.
    QVERIFY(env.focus(env.w.txtCuName));
    env.w.txtCuName->end(false);
    QTest::keyClicks(env.w.txtCuName, QStringLiteral("!"));
    QCOMPARE(env.w.txtCuName->text(), longText + QStringLiteral("!"));
}

void TestQvxmain::grid_showsFiveColumnsOfFiftyRows()
{
    Env env;
    QVERIFY(env.ready);
    // Attached before the load so the tester checks the signals the model sends while refilling.
    QAbstractItemModelTester tester(env.w.gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    env.load(test::fullReport(5, 0));
    DisplayGridModel *m = env.w.gridModel();
    // Fifty rows whatever the number of officials; here five are filled.
    QCOMPARE(m->rowCount(), 50);
    QCOMPARE(m->columnCount(), 5);
    QStringList captions;
    for (int c = 0; c < m->columnCount(); ++c)
        captions << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(captions, (QStringList{"Last Name", "First Name", "Mid", "Title", "Email Address"}));
    QCOMPARE(m->data(m->index(4, 0)).toString(), env.state.report.official(4, ocol::lastname));
    QCOMPARE(m->data(m->index(4, 4)).toString(), env.state.report.official(4, ocol::email));
    // cell() reaches a sixth column past the five the view shows; for this report row 4 holds "4"
    // there.
    QCOMPARE(m->cell(4, 5), QStringLiteral("4"));
    QVERIFY(m->cell(5, 0).isEmpty());
    // The grid's items are not editable, so rows change only through the form's buttons.
    QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable));
    for (int c = 0; c < 5; ++c)
        QVERIFY(!env.w.DBGrid1->isColumnHidden(c) && env.w.DBGrid1->columnWidth(c) > 20);
}

void TestQvxmain::selectingRow_loadsOfficial()
{
    Env env;
    QVERIFY(env.ready);
    Report r = test::fullReport(3, 0);
    // Row 1 gets a title on the list and a state written in lower case, which the state list does
    // not match; row 2 gets a status matching neither option.
    r.setOfficial(1, ocol::title, QStringLiteral("Treasurer"));
    r.setOfficial(1, ocol::state, QStringLiteral("md")); // not on the list
    r.setOfficial(2, ocol::status, QStringLiteral("x"));
    env.load(r);
    env.clickRow(1);
    QCOMPARE(env.w.txtLastName->text(), r.official(1, ocol::lastname));
    QCOMPARE(env.w.cboTitle->currentText(), QStringLiteral("Treasurer"));
    QVERIFY(env.w.optPartTime->isChecked());
    QCOMPARE(env.w.txtState[2]->currentIndex(), 0);
    // fullReport's stored phone is shown formatted as (301) 555-0100.
    QCOMPARE(env.w.txtHPhone->text(), QStringLiteral("(301) 555-0100"));
    QCOMPARE(env.w.txtEmail->text(), r.official(1, ocol::email));
    env.clickRow(2);
    QVERIFY(!env.w.optPartTime->isChecked() && !env.w.optFullTime->isChecked());
    QCOMPARE(env.w.cboTitle->currentIndex(), 0); // "Director" is not on the list
    // The keyboard moves the row too.
    QTest::keyClick(env.w.DBGrid1, Qt::Key_Up);
    QCOMPARE(env.w.txtLastName->text(), r.official(1, ocol::lastname));
}

void TestQvxmain::add_twice_storesTwoCopies()
{
    Env env;
    QVERIFY(env.ready);
    env.load(Report());
    // Clear empties the fields and makes the first empty grid row, row 0 here, current.
    env.w.cmdClear->click();
    QTest::keyClicks(env.w.txtLastName, QStringLiteral("Smith"));
    QTest::keyClicks(env.w.txtFirstName, QStringLiteral("Ann"));
    // Index 4 is Treasurer, as the expected row shows.
    env.w.cboTitle->setCurrentIndex(4);
    click(env.w.optFullTime);
    // The position of "MD" in the mailing state list is applied to the official's list, relying on
    // both holding the same entries.
    env.w.txtState[2]->setCurrentIndex(Qvxmain::LookUpListIndex(QStringLiteral("MD"), env.w.txtState[0]));
    QTest::keyClicks(env.w.txtZipCode[2], QStringLiteral("20850"));
    // Stored as digits only, 3015550100, as the expected row shows.
    env.w.txtHPhone->setText(QStringLiteral("301 555 0100"));
    QTest::keyClicks(env.w.txtEmail, QStringLiteral("ann@fcu.org"));

    click(env.w.cmdAdd);
    QCOMPARE(env.state.report.officialCount(), 1);
    const QStringList first = env.officialRow(0);
    QCOMPARE(first, (QStringList{"Smith", "Ann", "", "Treasurer", "F", "", "", "MD", "20850", "3015550100", "",
                                 "ann@fcu.org", ""}));
    QCOMPARE(env.w.gridRow(), 0);
    // The new row was reloaded: the phone as the report shows it now.
    QCOMPARE(env.w.txtHPhone->text(), QStringLiteral("(301) 555-0100"));
    QCOMPARE(env.w.txtLastName->text(), QStringLiteral("Smith"));

    // Adding again with the same fields appends a duplicate; no box is expected.
    click(env.w.cmdAdd);
    QCOMPARE(env.state.report.officialCount(), 2);
    QCOMPARE(env.officialRow(1), first);
    QCOMPARE(env.w.gridRow(), 1);
    QCOMPARE(env.w.gridModel()->cell(1, 0), QStringLiteral("Smith"));
    QVERIFY(env.dialogs.shown().isEmpty());
}

void TestQvxmain::update_overwritesCurrentRow()
{
    Env env;
    QVERIFY(env.ready);
    // Ames carries account number 77, which no field shows.
    env.load(withOfficials({official(QStringLiteral("Ames"), QStringLiteral("A"), QStringLiteral("77")),
                            official(QStringLiteral("Bell"))}));
    env.clickRow(0);
    env.w.txtFirstName->setText(QStringLiteral("Alice"));
    // Index 0 makes the title column stored as empty.
    env.w.cboTitle->setCurrentIndex(0);
    click(env.w.cmdUpdate);
    QCOMPARE(env.state.report.officialCount(), 2);
    QCOMPARE(env.state.report.official(0, ocol::firstname), QStringLiteral("Alice"));
    QCOMPARE(env.state.report.official(0, ocol::title), QString());
    // The account number no window shows stays with the official.
    QCOMPARE(env.state.report.official(0, ocol::acctnumber), QStringLiteral("77"));
    QCOMPARE(env.state.report.official(1, ocol::lastname), QStringLiteral("Bell"));
    QCOMPARE(env.w.gridRow(), 0);
    QCOMPARE(env.w.gridModel()->cell(0, 1), QStringLiteral("Alice"));
    // The row is reloaded, so the home phone shows formatted.
    QCOMPARE(env.w.txtHPhone->text(), QStringLiteral("(703) 555-0100"));
}

void TestQvxmain::update_onEmptyRow_storesAsAdd()
{
    Env env;
    QVERIFY(env.ready);
    env.load(withOfficials({official(QStringLiteral("Ames"))}));
    // Row 5 is empty; Update with no official there stores at the next free index, 1, and makes
    // that row current.
    env.clickRow(5);
    QVERIFY(env.w.txtLastName->text().isEmpty());
    QTest::keyClicks(env.w.txtLastName, QStringLiteral("Cole"));
    click(env.w.cmdUpdate);
    QCOMPARE(env.state.report.officialCount(), 2);
    QCOMPARE(env.state.report.official(1, ocol::lastname), QStringLiteral("Cole"));
    QVERIFY(env.state.report.official(5, ocol::lastname).isEmpty());
    QCOMPARE(env.w.gridRow(), 1);
    QVERIFY(env.w.gridModel()->cell(5, 0).isEmpty());
}

void TestQvxmain::delete_compactsAndDropsBlankLastName()
{
    Env env;
    QVERIFY(env.ready);
    // Only blanks (U+0020) make a name blank: a no-break space, a tab or an
    // ideographic space is what was typed, and stays.
    const QString noBreak = QStringLiteral("\u00a0");
    const QString tab = QStringLiteral("\t");
    const QString ideographic = QStringLiteral("\u3000");
    // Rows 0 to 6: Ames, two blanks, a no-break space, Cole, a tab, Dunn with account 42, an
    // ideographic space.
    env.load(withOfficials({official(QStringLiteral("Ames")), official(QStringLiteral("  "), QStringLiteral("Nobody")),
                            official(noBreak), official(QStringLiteral("Cole")), official(tab),
                            official(QStringLiteral("Dunn"), QStringLiteral("D"), QStringLiteral("42")),
                            official(ideographic)}));
    // Row 3 is Cole.
    env.clickRow(3);
    click(env.w.cmdDelete);
    // Cole deleted, the blank last name dropped; the count is the rows kept.
    const QStringList kept = {QStringLiteral("Ames"), noBreak, tab, QStringLiteral("Dunn"), ideographic};
    QCOMPARE(env.state.report.officialCount(), int(kept.size()));
    for (int row = 0; row < kept.size(); ++row)
        QCOMPARE(env.state.report.official(row, ocol::lastname), kept[row]);
    QCOMPARE(env.state.report.official(3, ocol::acctnumber), QStringLiteral("42"));
    // Every row from the kept count up to OfficialRows must be entirely empty.
    for (int row = int(kept.size()); row < Report::OfficialRows; ++row)
        QVERIFY(env.officialRow(row).join(QString()).isEmpty());
    QCOMPARE(env.w.gridModel()->cell(3, 0), QStringLiteral("Dunn"));
    QVERIFY(env.w.gridModel()->cell(5, 0).isEmpty());
    // The row at the same position is loaded: the one that moved up into it.
    QCOMPARE(env.w.gridRow(), 3);
    QCOMPARE(env.w.txtLastName->text(), QStringLiteral("Dunn"));

    // Deleting the last official loads the empty row that takes its place.
    env.clickRow(4);
    click(env.w.cmdDelete);
    QCOMPARE(env.state.report.officialCount(), 4);
    QCOMPARE(env.w.gridRow(), 4);
    QVERIFY(env.w.txtLastName->text().isEmpty());
    QVERIFY(env.w.txtFirstName->text().isEmpty());

    // Deleting the first official loads the next one into its place.
    env.clickRow(0);
    click(env.w.cmdDelete);
    QCOMPARE(env.state.report.officialCount(), 3);
    QCOMPARE(env.w.txtLastName->text(), noBreak);
}

void TestQvxmain::delete_lastOfficial_loadsEmptyFields()
{
    Env env;
    QVERIFY(env.ready);
    env.load(withOfficials({official(QStringLiteral("Ames"))}));
    env.clickRow(0);
    QCOMPARE(env.w.txtLastName->text(), QStringLiteral("Ames"));
    click(env.w.cmdDelete);
    QCOMPARE(env.state.report.officialCount(), 0);
    QVERIFY(env.officialRow(0).join(QString()).isEmpty());
    QVERIFY(env.w.txtLastName->text().isEmpty());
    QCOMPARE(env.w.cboTitle->currentIndex(), 0);
    QVERIFY(!env.w.optPartTime->isChecked());
}

void TestQvxmain::delete_onEmptyRow_changesNothing()
{
    Env env;
    QVERIFY(env.ready);
    // Row 1's name is a single blank, so a real delete would drop it in compaction.
    env.load(withOfficials({official(QStringLiteral("Ames")), official(QStringLiteral(" "))}));
    const Report before = env.state.report;
    // Row 4 holds no official, so Delete does nothing, and the blank-named row survives too.
    env.clickRow(4);
    click(env.w.cmdDelete);
    QVERIFY(env.state.report == before);
    QCOMPARE(env.w.gridRow(), 4);
}

void TestQvxmain::clear_emptiesFieldsAndScrollsBack_data()
{
    QTest::addColumn<int>("count");
    // The top visible row after Clear: 0 for 2 officials, 6 for 10, 26 for 30.
    QTest::addColumn<int>("topRow");
    QTest::newRow("2 officials") << 2 << 0;
    QTest::newRow("10 officials") << 10 << 6;
    QTest::newRow("30 officials") << 30 << 26;
}

void TestQvxmain::clear_emptiesFieldsAndScrollsBack()
{
    QFETCH(int, count);
    QFETCH(int, topRow);
    Env env;
    QVERIFY(env.ready);
    env.load(test::fullReport(count, 0));
    env.clickRow(0);
    QVERIFY(!env.w.txtLastName->text().isEmpty());
    // Focus starts in another field, so focus ending in txtLastName is Clear's doing.
    QVERIFY(env.focus(env.w.txtCuName));
    click(env.w.cmdClear);
    // Clear makes row count, the first empty row, current.
    QCOMPARE(env.w.gridRow(), count);
    for (QLineEdit *e : {env.w.txtLastName, env.w.txtFirstName, env.w.txtMidInit, env.w.txtAddress[2], env.w.txtCity[2],
                         env.w.txtZipCode[2], env.w.txtHPhone, env.w.txtWPhone, env.w.txtEmail})
        QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
    QCOMPARE(env.w.txtState[2]->currentIndex(), 0);
    QVERIFY(!env.w.optFullTime->isChecked() && !env.w.optPartTime->isChecked());
    QTRY_COMPARE(QApplication::focusWidget(), env.w.txtLastName);
    QCOMPARE(env.w.DBGrid1->rowAt(0), topRow);
    // Clear empties only the fields; no official is removed from the report.
    QCOMPARE(env.state.report.officialCount(), count);
}

void TestQvxmain::add_atFiftyOfficials_isRefused()
{
    Env env;
    QVERIFY(env.ready);
    // Fifty officials fill every grid row.
    env.load(test::fullReport(50, 0));
    const Report before = env.state.report;
    // Clear has no empty grid row to move to; the fields empty all the same.
    click(env.w.cmdClear);
    QVERIFY(env.w.txtLastName->text().isEmpty());
    QTest::keyClicks(env.w.txtLastName, QStringLiteral("Extra"));
    // Add is refused with a box, and so is the Update that follows.
    click(env.w.cmdAdd);
    // Update with no official on the current row stores as Add: refused too.
    click(env.w.cmdUpdate);
    QVERIFY(env.state.report == before);
    // Both boxes carry the limit text, OK only plus Information, and their own title.
    QCOMPARE(env.dialogs.shown().size(), 2);
    for (const auto &box : env.dialogs.shown()) {
        QCOMPARE(box.prompt, QStringLiteral("Number of Officials are Limited to 50."));
        QCOMPARE(box.style, int(OKOnly | Information));
        QCOMPARE(box.title, QStringLiteral("Quorix"));
    }
    // A refused store leaves the typed text in place.
    QCOMPARE(env.w.txtLastName->text(), QStringLiteral("Extra"));

    // One fewer, and Add stores the fiftieth.
    env.clickRow(49);
    click(env.w.cmdDelete);
    QCOMPARE(env.state.report.officialCount(), 49);
    env.w.txtLastName->setText(QStringLiteral("Fiftieth"));
    click(env.w.cmdAdd);
    QCOMPARE(env.state.report.officialCount(), 50);
    QCOMPARE(env.state.report.official(49, ocol::lastname), QStringLiteral("Fiftieth"));
    QCOMPARE(env.dialogs.shown().size(), 2);
}

void TestQvxmain::check1_copiesAndReleasesOfficeAddress()
{
    Env env;
    QVERIFY(env.ready);
    Report r;
    r.setHeader(slot::street, QStringLiteral("1 Main St"));
    r.setHeader(slot::city, QStringLiteral("Richmond"));
    r.setHeader(slot::state, QStringLiteral("VA"));
    r.setHeader(slot::zip_code, QStringLiteral("23219"));
    // The office street and state are set to other values so the copy visibly replaces them.
    r.setHeader(slot::actual_street, QStringLiteral("9 Old Rd"));
    r.setHeader(slot::actual_state, QStringLiteral("MD"));
    env.load(r);
    // Cleared after the load so the two Check1 clicks alone decide the final flag.
    env.state.reportChanged = false;
    const QList<QWidget *> office = {env.w.txtAddress[1], env.w.txtCity[1], env.w.txtState[1], env.w.txtZipCode[1]};

    // Checking copies the mailing address into the office fields and disables them.
    click(env.w.Check1);
    QVERIFY(env.w.Check1->isChecked());
    QCOMPARE(env.w.txtAddress[1]->text(), QStringLiteral("1 Main St"));
    QCOMPARE(env.w.txtCity[1]->text(), QStringLiteral("Richmond"));
    QCOMPARE(env.w.txtState[1]->currentText(), QStringLiteral("VA"));
    QCOMPARE(env.w.txtZipCode[1]->text(), QStringLiteral("23219"));
    for (QWidget *w : office)
        QVERIFY(!w->isEnabled());
    // Later changes to the mailing address are not carried over.
    env.w.txtCity[0]->setText(QStringLiteral("Norfolk"));
    QCOMPARE(env.w.txtCity[1]->text(), QStringLiteral("Richmond"));
    env.w.GatherMainFormIntoReport();
    // The copied VA is what the gather saves as the office state.
    QCOMPARE(env.state.report.header(slot::actual_state), QStringLiteral("VA"));

    // Unchecking empties the office fields, resets the state list to index 0 and enables them
    // again; neither click sets the flag.
    click(env.w.Check1);
    QVERIFY(!env.w.Check1->isChecked());
    for (QLineEdit *e : {env.w.txtAddress[1], env.w.txtCity[1], env.w.txtZipCode[1]})
        QVERIFY(e->text().isEmpty());
    QCOMPARE(env.w.txtState[1]->currentIndex(), 0);
    for (QWidget *w : office)
        QVERIFY(w->isEnabled());
    QVERIFY(!env.state.reportChanged);
}

void TestQvxmain::closingOnItsOwn_isRefusedInsideFrame()
{
    // Built by hand instead of through Env because the form must be a child of a plain frame
    // widget.
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
    QWidget frame;
    // Parented to frame, which owns and deletes the form when it goes out of scope.
    auto *w = new Qvxmain(ctx, &frame);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // close() returns false when the close is refused, and the form stays visible.
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());

    // Inside the main window, its frame's close button is refused the same way.
    MDImain main(ctx);
    // endProgram is replaced by a no-op so the test controls nothing beyond the window itself.
    main.endProgram = [] {};
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // value(0) gives null on an empty list, which the next QVERIFY catches.
    QMdiSubWindow *frameWindow = main.mdiArea()->subWindowList().value(0);
    QVERIFY(frameWindow);
    QVERIFY(!frameWindow->close());
    QVERIFY(main.report()->isVisible());
    // The refused close leaves the single sub-window in the area.
    QCOMPARE(main.mdiArea()->subWindowList().size(), 1);
}

// Creates the QApplication and runs every test slot; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestQvxmain)
#include "test_qvxmain.moc"
