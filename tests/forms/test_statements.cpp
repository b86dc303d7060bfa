/*
 * Tests drive the security-compliance certification window (FrmSecComp), the senior executive
 * officer change window (frmSEOChange) and the two menu commands that report on them, all against
 * an in-memory report held in AppState. Most tests build an Env, register a handler with
 * test::onNextModal before calling showModal, and the handler acts inside the window through
 * simulated clicks and keys. Afterwards each test checks the report's header slots, the certified
 * and reportChanged flags, how many times the save callback ran, and the message boxes
 * ScriptedDialogs recorded. The clock is fixed, so a window that fills in today's date always
 * shows 01/15/2006.
 */
#include "core/app_state.h"
#include "core/shell.h"
#include "forms/frm_branch.h"
#include "forms/frm_sec_comp.h"
#include "forms/frm_seo_change.h"
#include "forms/statement_commands.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/scripted_dialogs.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace qvx;

namespace {

// Holds the state one test needs. Members are built in declaration order, so state, dialogs and
// clock already exist when ctx is given references to them.
struct Env
{
    AppState state;
    ScriptedDialogs dialogs;
    // Every expected default date in these tests, 01/15/2006, comes from this fixed moment.
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
    // Counts calls to the callback returned by save(); tests compare it with 0 or 1.
    int saves = 0;
    // Value the save callback returns, so a test can make saving fail without stopping anything
    // else.
    bool saveSucceeds = true;

    // The lambda captures this, so it must only be called while this Env is alive; each test keeps
    // its Env local for the whole showModal call.
    std::function<bool()> save()
    {
        return [this] {
            ++saves;
            return saveSucceeds;
        };
    }
    // Order is name, title, date, matching certFields and the QStringList columns of the
    // certification data rows.
    QStringList certSlots() const
    {
        return {state.report.header(slot::cert_name), state.report.header(slot::cert_title),
                state.report.header(slot::cert_date)};
    }
    // Order is the changed answer, then comments, matching the seo columns of the data rows.
    QStringList seoSlots() const
    {
        return {state.report.header(slot::official_changed), state.report.header(slot::comments)};
    }
};

// Replaces a field's text as a user would: the selection makes the first typed key overwrite
// everything.
void retype(QLineEdit *field, const QString &text)
{
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    // keyClicks with an empty string sends no key, so Backspace is what deletes the selected text.
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

QStringList certFields(const FrmSecComp *w)
{
    return {w->txtcert_name->text(), w->txtcert_title->text(), w->txtcert_date->text()};
}

// What a modal window looked like while the test acted in it.
struct Seen
{
    // Set by the handler, so a test can tell the window really opened rather than the handler
    // returning early on another widget.
    bool shown = false;
    QStringList atOpening;
    QString title;
    // Whether the window was still visible right after Yes was clicked; true means Yes was
    // refused.
    bool openAfterYes = false;
    // The certified flag read right after Yes, before the window closes.
    bool certifiedAfterYes = false;
};

// The frame as a window sees it, noting the windows it is asked to centre.
struct RecordingShell : Shell
{
    // Windows in the order CenterForm was called for them.
    QList<QWidget *> centred;
    void CenterForm(QWidget *window) override { centred << window; }
};

// Name and title messages end in a carriage return because a refusal joins the failing messages
// into one prompt, name first, then title, then date.
const QString nameMissing = QStringLiteral("Certifying Official Name is Required!\r");
const QString titleMissing = QStringLiteral("Certifying Official Tite is Required!\r");
const QString dateInvalid = QStringLiteral("Valid Certification Date is Required!");

} // namespace

class TestStatements : public QObject
{
    Q_OBJECT

private slots:
    // Each *_data slot fills the rows that QFETCH reads in the slot of the same name without the
    // suffix.
    void secComp_opening_data();
    void secComp_opening();
    void secComp_yes_data();
    void secComp_yes();
    void secComp_correctedAfterARefusal_certifies();
    void secComp_noOrClosing_storesNothing_data();
    void secComp_noOrClosing_storesNothing();
    void secComp_showsTheStatement();

    void seo_opening_data();
    void seo_opening();
    void seo_close_stores_data();
    void seo_close_stores();
    void seo_closingOtherwise_storesNothing();
    void seo_commentsLimit();
    void seo_commentsDropWhatNoReportFileHolds();
    void seo_questionWholeAtAnyFont_data();
    void seo_questionWholeAtAnyFont();

    void menuCommands_data();
    void menuCommands();

    void dialogs_areCentredByTheFrame();
};

void TestStatements::secComp_opening_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("shown");

    // Nothing stored: the date field shows the fixed clock's date, zero padded, and the name and
    // title stay empty.
    QTest::newRow("new report: today's date") << QStringList{QString(), QString(), QString()}
                                              << QStringList{QString(), QString(), QStringLiteral("01/15/2006")};
    // A stored date is shown as stored, here without zero padding, not reformatted to today.
    QTest::newRow("certified report: as stored")
        << QStringList{QStringLiteral("Pat Smith"), QStringLiteral("President"), QStringLiteral("1/10/2006")}
        << QStringList{QStringLiteral("Pat Smith"), QStringLiteral("President"), QStringLiteral("1/10/2006")};
    // Only a name makes the stored entries come back.
    QTest::newRow("title and date without a name")
        << QStringList{QString(), QStringLiteral("President"), QStringLiteral("12/01/2005")}
        << QStringList{QString(), QString(), QStringLiteral("01/15/2006")};
    // A name of one space counts as present, so the empty stored title and date come back empty
    // instead of today's date being filled in.
    QTest::newRow("a name of one space counts") << QStringList{QStringLiteral(" "), QString(), QString()}
                                                << QStringList{QStringLiteral(" "), QString(), QString()};
    // Past QLineEdit's default limit of 32,767 characters.
    const QString longName = QString(40000, QLatin1Char('n')) + QStringLiteral("end");
    // 40,000 characters plus a marker at the end, so a clipped field would lose the marker and
    // fail the comparison.
    QTest::newRow("a long name is shown whole") << QStringList{longName, QStringLiteral("President"), QString()}
                                                << QStringList{longName, QStringLiteral("President"), QString()};
}

void TestStatements::secComp_opening()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, shown);
    Env env;
    env.state.report.setHeader(slot::cert_name, stored[0]);
    env.state.report.setHeader(slot::cert_title, stored[1]);
    env.state.report.setHeader(slot::cert_date, stored[2]);
    // Set beforehand so the check below can show that opening the window clears it.
    env.state.certified = true;

    Seen seen;
    // Starts true, so it only ends false if the handler really read a cleared flag.
    bool flagWhileOpen = true;
    test::onNextModal([&](QWidget *modal) {
        auto *w = qobject_cast<FrmSecComp *>(modal);
        if (!w)
            return;
        seen.shown = true;
        seen.atOpening = certFields(w);
        seen.title = w->windowTitle();
        // Opening clears the flag before anything is answered.
        flagWhileOpen = env.state.certified;
        // Closing through the window itself is the path a click on the frame's close box takes.
        w->close();
    });
    const bool certified = FrmSecComp::showModal(env.ctx, nullptr, env.save());
    QVERIFY(seen.shown);
    QCOMPARE(seen.atOpening, shown);
    QCOMPARE(seen.title, QStringLiteral("Certification of Security Compliance"));
    QVERIFY(!flagWhileOpen);
    QVERIFY(!certified);
    QVERIFY(!env.state.certified);
    // Opening and closing store nothing, today's date included.
    QCOMPARE(env.certSlots(), stored);
    // Neither the save callback nor the report's changed flag is touched by merely viewing.
    QCOMPARE(env.saves, 0);
    QVERIFY(!env.state.reportChanged);
}

void TestStatements::secComp_yes_data()
{
    QTest::addColumn<QStringList>("typed"); // name, title, date; null keeps what the window shows
    QTest::addColumn<bool>("saveSucceeds");
    QTest::addColumn<QString>("message"); // "" when none
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<bool>("certified");
    QTest::addColumn<int>("focused"); // field with the cursor after a refusal: 0 name, 1 title, 2 date

    // All entries null, so the window keeps its opening values: empty name and title and today's
    // date. Yes is refused, yet the valid date is written to the report, showing that each valid
    // field is stored even when Yes is refused.
    QTest::newRow("new report, Yes at once: name and title missing, date stored")
        << QStringList{QString(), QString(), QString()} << true << QString(nameMissing + titleMissing)
        << QStringList{QString(), QString(), QStringLiteral("01/15/2006")} << false << 0;
    // The date is an empty string rather than null, so retype clears the filled-in date and all
    // three messages appear, in name, title, date order; focus goes to the first failing field,
    // the name.
    QTest::newRow("all three missing") << QStringList{QString(), QString(), QStringLiteral("")} << true
                                       << QString(nameMissing + titleMissing + dateInvalid)
                                       << QStringList{QString(), QString(), QString()} << false << 0;
    // Only the date fails, so name and title are stored and the cursor lands in the date field.
    QTest::newRow("impossible date: name and title stored")
        << QStringList{QStringLiteral("Pat"), QStringLiteral("CEO"), QStringLiteral("13/45/2005")} << true
        << dateInvalid << QStringList{QStringLiteral("Pat"), QStringLiteral("CEO"), QString()} << false << 2;
    QTest::newRow("words are no date") << QStringList{QStringLiteral("Pat"), QStringLiteral("CEO"),
                                                      QStringLiteral("yesterday")}
                                       << true << dateInvalid
                                       << QStringList{QStringLiteral("Pat"), QStringLiteral("CEO"), QString()} << false
                                       << 2;
    // A missing title with a valid name and date moves the cursor to the title field, index 1.
    QTest::newRow("title missing only") << QStringList{QStringLiteral("Pat"), QString(), QStringLiteral("1/2/2006")}
                                        << true << titleMissing
                                        << QStringList{QStringLiteral("Pat"), QString(), QStringLiteral("1/2/2006")}
                                        << false << 1;
    // -1 means Yes succeeds, so no field is checked for focus.
    QTest::newRow("name of one space accepted")
        << QStringList{QStringLiteral(" "), QStringLiteral("CEO"), QStringLiteral("02/01/2006")} << true << QString()
        << QStringList{QStringLiteral(" "), QStringLiteral("CEO"), QStringLiteral("02/01/2006")} << true << -1;
    // Any text the window accepts as a date is stored exactly as typed, not normalised to a fixed
    // format.
    QTest::newRow("date kept as typed")
        << QStringList{QStringLiteral("Pat"), QStringLiteral("CEO"), QStringLiteral("Feb 1, 2006")} << true << QString()
        << QStringList{QStringLiteral("Pat"), QStringLiteral("CEO"), QStringLiteral("Feb 1, 2006")} << true << -1;
    // The save callback returns false here, yet the window still certifies, closes and records one
    // save call.
    QTest::newRow("a failing save does not stop the certification")
        << QStringList{QStringLiteral("Pat"), QStringLiteral("CEO"), QStringLiteral("1/2/06")} << false << QString()
        << QStringList{QStringLiteral("Pat"), QStringLiteral("CEO"), QStringLiteral("1/2/06")} << true << -1;
}

void TestStatements::secComp_yes()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, saveSucceeds);
    QFETCH(QString, message);
    QFETCH(QStringList, stored);
    QFETCH(bool, certified);
    QFETCH(int, focused);

    Env env;
    env.saveSucceeds = saveSucceeds;
    Seen seen;
    QWidget *focusAfterYes = nullptr;
    QLineEdit *expectedFocus = nullptr;
    test::onNextModal([&](QWidget *modal) {
        auto *w = qobject_cast<FrmSecComp *>(modal);
        if (!w)
            return;
        seen.shown = true;
        QLineEdit *fields[] = {w->txtcert_name, w->txtcert_title, w->txtcert_date};
        // Null entries are skipped, leaving what the window showed at opening.
        for (int i = 0; i < 3; ++i)
            if (!typed[i].isNull())
                retype(fields[i], typed[i]);
        QTest::mouseClick(w->CmdYes, Qt::LeftButton);
        // Read immediately after Yes; a successful Yes has already hidden the window by now.
        seen.openAfterYes = w->isVisible();
        seen.certifiedAfterYes = env.state.certified;
        focusAfterYes = w->focusWidget();
        // Worked out inside the handler because the field pointers only exist while the window
        // does.
        expectedFocus = focused >= 0 ? fields[focused] : nullptr;
        // After a refusal the window is still modal; No ends it so showModal can return.
        if (seen.openAfterYes)
            QTest::mouseClick(w->CmdNo, Qt::LeftButton);
    });
    FrmSecComp::showModal(env.ctx, nullptr, env.save());
    QVERIFY(seen.shown);

    if (message.isEmpty()) {
        QVERIFY(env.dialogs.messages().isEmpty());
    } else {
        // A refusal shows exactly one OK-only box whose prompt joins every failing message.
        QCOMPARE(env.dialogs.messages().size(), 1);
        const ScriptedDialogs::Shown box = env.dialogs.messages().first();
        QCOMPARE(box.prompt, message);
        QCOMPARE(box.style, int(OKOnly));
        QCOMPARE(box.title, QStringLiteral("QVX5"));
    }
    QCOMPARE(env.certSlots(), stored);
    QCOMPARE(seen.certifiedAfterYes, certified);
    // A refused Yes leaves the window open; a valid one saves and closes it.
    QCOMPARE(seen.openAfterYes, !certified);
    // Only refused rows name a field, so only they check where the cursor went.
    if (expectedFocus)
        QCOMPARE(focusAfterYes, static_cast<QWidget *>(expectedFocus));
    // Save runs once on a successful Yes and never on a refusal.
    QCOMPARE(env.saves, certified ? 1 : 0);
    QCOMPARE(env.state.certified, certified);
    QVERIFY(!env.state.reportChanged);
}

void TestStatements::secComp_correctedAfterARefusal_certifies()
{
    Env env;
    QStringList prompts;
    bool closed = false;
    test::onNextModal([&](QWidget *modal) {
        auto *w = qobject_cast<FrmSecComp *>(modal);
        if (!w)
            return;
        // Fixing only the name leaves the title missing, so the first Yes is refused with the
        // title message alone.
        retype(w->txtcert_name, QStringLiteral("Pat"));
        QTest::mouseClick(w->CmdYes, Qt::LeftButton);
        retype(w->txtcert_title, QStringLiteral("Chair"));
        // The second Yes has a name, a title and the date filled in at opening, so it certifies.
        QTest::mouseClick(w->CmdYes, Qt::LeftButton);
        closed = !w->isVisible();
    });
    QVERIFY(FrmSecComp::showModal(env.ctx, nullptr, env.save()));
    QVERIFY(closed);
    // Exactly one prompt in total proves the second Yes raised none.
    QCOMPARE(env.dialogs.prompts(), QStringList{titleMissing});
    QCOMPARE(env.certSlots(),
             (QStringList{QStringLiteral("Pat"), QStringLiteral("Chair"), QStringLiteral("01/15/2006")}));
    QCOMPARE(env.saves, 1);
}

void TestStatements::secComp_noOrClosing_storesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("No") << QStringLiteral("no");
    QTest::newRow("window frame") << QStringLiteral("frame");
    QTest::newRow("Escape") << QStringLiteral("escape");
}

void TestStatements::secComp_noOrClosing_storesNothing()
{
    QFETCH(QString, how);
    Env env;
    env.state.report.setHeader(slot::cert_name, QStringLiteral("Pat Smith"));
    env.state.report.setHeader(slot::cert_title, QStringLiteral("President"));
    env.state.report.setHeader(slot::cert_date, QStringLiteral("01/10/2006"));
    // Captured before the window opens, so any edit leaking into the report would show.
    const QStringList before = env.certSlots();
    // Set so the test shows that leaving without Yes clears it.
    env.state.certified = true;

    bool shown = false;
    test::onNextModal([&](QWidget *modal) {
        auto *w = qobject_cast<FrmSecComp *>(modal);
        if (!w)
            return;
        shown = true;
        // All three fields are changed before leaving, so the test shows edits are dropped rather
        // than that nothing was typed.
        retype(w->txtcert_name, QStringLiteral("Someone Else"));
        retype(w->txtcert_title, QStringLiteral("Treasurer"));
        retype(w->txtcert_date, QStringLiteral("02/02/2006"));
        if (how == QLatin1String("no"))
            QTest::mouseClick(w->CmdNo, Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(w->txtcert_date, Qt::Key_Escape);
        else
            w->close();
    });
    QVERIFY(!FrmSecComp::showModal(env.ctx, nullptr, env.save()));
    QVERIFY(shown);
    QCOMPARE(env.certSlots(), before);
    QVERIFY(!env.state.certified);
    QCOMPARE(env.saves, 0);
    // Leaving without Yes validates nothing, so no message box of any kind appears.
    QVERIFY(env.dialogs.shown().isEmpty());
}

void TestStatements::secComp_showsTheStatement()
{
    Env env;
    // Built directly rather than through showModal, since only its contents and tab order are
    // checked.
    FrmSecComp w(env.ctx, env.save());
    // The statement text has twelve lines, the third of them blank.
    const QStringList lines = w.Text1->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 12);
    QCOMPARE(
        lines.first(),
        QStringLiteral("The credit union's Board Chairperson, President/CEO or other managing official certifies "));
    QCOMPARE(lines[4], QStringLiteral("Procedure provided in the hardcopy of the Quorix.  "));
    QCOMPARE(lines[2], QString());
    QVERIFY(w.Text1->isReadOnly());
    QCOMPARE(w.CmdYes->text(), QStringLiteral("&Yes"));
    QCOMPARE(w.CmdNo->text(), QStringLiteral("&No"));
    // Entry order: statement, name, title, date, Yes, No; Tab leaves the statement.
    w.show();
    w.activateWindow();
    // Keyboard focus and Tab only take effect once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const QList<QWidget *> order = {w.Text1, w.txtcert_name, w.txtcert_title, w.txtcert_date, w.CmdYes, w.CmdNo};
    w.Text1->setFocus(Qt::OtherFocusReason);
    // Starts at 1 because the statement already holds focus; each Tab must land on the next widget
    // in the list.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), order[i]);
    }
}

void TestStatements::seo_opening_data()
{
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("comments");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("shownComments");

    // "0" checks No and "1" checks Yes, and in both cases the stored comments are shown.
    QTest::newRow("answered No") << QStringLiteral("0") << QStringLiteral("Left in March") << false
                                 << QStringLiteral("Left in March");
    QTest::newRow("answered Yes") << QStringLiteral("1") << QStringLiteral("New CEO\nsince May") << true
                                  << QStringLiteral("New CEO\nsince May");
    // With no answer stored, No is checked and the old comments are hidden; seo_opening still
    // finds them in the report afterwards.
    QTest::newRow("never answered, old comments hidden")
        << QString() << QStringLiteral("stale text") << false << QString();
    // An answer other than "0" or "1" is handled like no answer: No checked, comments hidden.
    QTest::newRow("unknown answer") << QStringLiteral("Y") << QStringLiteral("text") << false << QString();
}

void TestStatements::seo_opening()
{
    QFETCH(QString, changed);
    QFETCH(QString, comments);
    QFETCH(bool, yes);
    QFETCH(QString, shownComments);
    Env env;
    env.state.report.setHeader(slot::official_changed, changed);
    env.state.report.setHeader(slot::comments, comments);

    bool shown = false;
    bool yesChecked = false;
    bool noChecked = false;
    QString text;
    QString title;
    test::onNextModal([&](QWidget *modal) {
        auto *w = qobject_cast<frmSEOChange *>(modal);
        if (!w)
            return;
        shown = true;
        yesChecked = w->optYes->isChecked();
        noChecked = w->optNo->isChecked();
        text = w->txtComments->toPlainText();
        title = w->windowTitle();
        w->close();
    });
    frmSEOChange::showModal(env.ctx, nullptr);
    QVERIFY(shown);
    QCOMPARE(yesChecked, yes);
    // Exactly one of the two radio buttons is checked in every row.
    QCOMPARE(noChecked, !yes);
    QCOMPARE(text, shownComments);
    QCOMPARE(title, QStringLiteral("Senior Executive Officer Change Verification"));
    // Viewing and closing through the window itself leaves both slots exactly as stored, hidden
    // comments included.
    QCOMPARE(env.seoSlots(), (QStringList{changed, comments}));
}

void TestStatements::seo_close_stores_data()
{
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("comments");
    QTest::addColumn<QString>("choose"); // "yes", "no" or "" to leave as opened
    QTest::addColumn<QString>("typed");  // appended to what the window shows
    QTest::addColumn<QStringList>("stored");

    // Closing with Close after opening an unanswered report stores No as "0" and the empty comment
    // the window showed, replacing the stale text.
    QTest::newRow("never answered: No and an empty comment over the old text")
        << QString() << QStringLiteral("stale text") << QString() << QString()
        << QStringList{QStringLiteral("0"), QString()};
    QTest::newRow("Yes with comments") << QString() << QString() << QStringLiteral("yes") << QStringLiteral("New CEO")
                                       << QStringList{QStringLiteral("1"), QStringLiteral("New CEO")};
    // Switching from Yes to No keeps the shown comment, and typed text is appended to it: "Left"
    // plus " in March".
    QTest::newRow("Yes changed to No, comments kept and added to")
        << QStringLiteral("1") << QStringLiteral("Left") << QStringLiteral("no") << QStringLiteral(" in March")
        << QStringList{QStringLiteral("0"), QStringLiteral("Left in March")};
}

void TestStatements::seo_close_stores()
{
    QFETCH(QString, changed);
    QFETCH(QString, comments);
    QFETCH(QString, choose);
    QFETCH(QString, typed);
    QFETCH(QStringList, stored);
    Env env;
    env.state.report.setHeader(slot::official_changed, changed);
    env.state.report.setHeader(slot::comments, comments);

    bool closed = false;
    test::onNextModal([&](QWidget *modal) {
        auto *w = qobject_cast<frmSEOChange *>(modal);
        if (!w)
            return;
        if (choose == QLatin1String("yes"))
            QTest::mouseClick(w->optYes, Qt::LeftButton, {}, QPoint(8, w->optYes->height() / 2));
        else if (choose == QLatin1String("no"))
            QTest::mouseClick(w->optNo, Qt::LeftButton, {}, QPoint(8, w->optNo->height() / 2));
        w->txtComments->setFocus(Qt::OtherFocusReason);
        // Moving to the end makes the typed text an append, as the typed column says.
        w->txtComments->moveCursor(QTextCursor::End);
        QTest::keyClicks(w->txtComments, typed);
        // Close is the only way out that stores what the window holds.
        QTest::mouseClick(w->cmdClose, Qt::LeftButton);
        closed = !w->isVisible();
    });
    frmSEOChange::showModal(env.ctx, nullptr);
    QVERIFY(closed);
    QCOMPARE(env.seoSlots(), stored);
    // Storing through this window does not mark the report as changed.
    QVERIFY(!env.state.reportChanged);
}

void TestStatements::seo_closingOtherwise_storesNothing()
{
    Env env;
    env.state.report.setHeader(slot::official_changed, QStringLiteral("0"));
    env.state.report.setHeader(slot::comments, QStringLiteral("Left in March"));
    // The same Env serves both passes, so the second also confirms that the first stored nothing.
    for (bool escape : {false, true}) {
        bool shown = false;
        test::onNextModal([&](QWidget *modal) {
            auto *w = qobject_cast<frmSEOChange *>(modal);
            if (!w)
                return;
            shown = true;
            // Yes and extra text are entered first, so a store on leaving would show up as changed
            // slots.
            QTest::mouseClick(w->optYes, Qt::LeftButton, {}, QPoint(8, w->optYes->height() / 2));
            w->txtComments->setFocus(Qt::OtherFocusReason);
            QTest::keyClicks(w->txtComments, QStringLiteral("more"));
            if (escape)
                QTest::keyClick(w->txtComments, Qt::Key_Escape);
            else
                w->close();
        });
        frmSEOChange::showModal(env.ctx, nullptr);
        QVERIFY(shown);
        QCOMPARE(env.seoSlots(), (QStringList{QStringLiteral("0"), QStringLiteral("Left in March")}));
    }
}

// Pasted comments lose the characters that no report file can hold and keep
// the rest, line ends included; undo still takes the paste back whole.
void TestStatements::seo_commentsDropWhatNoReportFileHolds()
{
    // Built directly so the comments box can be edited and undone without a modal loop.
    Env env;
    frmSEOChange w(env.ctx);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.txtComments->setFocus(Qt::OtherFocusReason);
    // Typed first, so the undo below has earlier text to fall back to.
    QTest::keyClicks(w.txtComments, QStringLiteral("New CEO"));
    w.txtComments->insertPlainText(QStringLiteral(" in") + QChar(0xfffe) + QStringLiteral(" March\n") + QChar(0x0b) +
                                   QStringLiteral("since") + QChar(0xdc00) + QChar(0) + QStringLiteral(" then"));
    // Of the pasted text only " in", " March\n", "since" and " then" survive; the other characters
    // are dropped, and the kept line end joins the two lines.
    QCOMPARE(w.txtComments->toPlainText(), QStringLiteral("New CEO in March\nsince then"));
    // After the filtered paste the cursor sits at the end of what was kept.
    QCOMPARE(w.txtComments->textCursor().position(), int(w.txtComments->toPlainText().size()));
    w.txtComments->undo();
    // One undo removes the whole filtered paste, leaving only the typed text.
    QCOMPARE(w.txtComments->toPlainText(), QStringLiteral("New CEO"));
}

void TestStatements::seo_commentsLimit()
{
    Env env;
    frmSEOChange w(env.ctx);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The label's text is exactly what frmSEOChange::Question returns.
    QCOMPARE(w.Label1->text(), frmSEOChange::Question());
    QVERIFY(w.Label1->text().startsWith(QStringLiteral("Has there been any changes in \"Senior executive officer\"")));

    // Typing stops at 255 characters.
    w.txtComments->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(w.txtComments, QString(250, QLatin1Char('a')));
    QTest::keyClicks(w.txtComments, QStringLiteral("bcdefghij"));
    // 250 characters fit, then only five more of the nine typed, giving 255 in total.
    QCOMPARE(w.txtComments->toPlainText(), QString(QString(250, QLatin1Char('a')) + QStringLiteral("bcdef")));

    // A paste in the middle keeps what fits and loses nothing already there.
    w.txtComments->setPlainText(QString(250, QLatin1Char('x')));
    QTextCursor at = w.txtComments->textCursor();
    at.setPosition(100);
    w.txtComments->setTextCursor(at);
    // With 250 characters present only 5 of the 10 fit: 100 x, then "12345", then the remaining
    // 150 x, still 255 in total.
    w.txtComments->insertPlainText(QStringLiteral("1234567890"));
    QCOMPARE(w.txtComments->toPlainText(),
             QString(QString(100, QLatin1Char('x')) + QStringLiteral("12345") + QString(150, QLatin1Char('x'))));

    // A longer stored comment is shown whole and stored back whole.
    Env longEnv;
    // 300 characters, past the 255 limit that typing and pasting obey.
    const QString stored(300, QLatin1Char('s'));
    longEnv.state.report.setHeader(slot::official_changed, QStringLiteral("1"));
    longEnv.state.report.setHeader(slot::comments, stored);
    frmSEOChange longWindow(longEnv.ctx);
    longWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&longWindow));
    QCOMPARE(longWindow.txtComments->toPlainText(), stored);
    longWindow.txtComments->setFocus(Qt::OtherFocusReason);
    longWindow.txtComments->moveCursor(QTextCursor::End);
    QTest::keyClicks(longWindow.txtComments, QStringLiteral("more"));
    // The box is already past the limit, so the typed "more" is refused and the stored text stays
    // whole.
    QCOMPARE(longWindow.txtComments->toPlainText(), stored);
    // Called directly to run the Close handler without a modal loop; it writes the 300 characters
    // back unchanged.
    longWindow.cmdClose_Click();
    QCOMPARE(longEnv.state.report.header(slot::comments), stored);
}

void TestStatements::seo_questionWholeAtAnyFont_data()
{
    // Supplies the points column this test reads, one row per font size.
    test::addFontSizeRows({9, 20});
}

// The question is a paragraph that wraps: at the window's opening size all of
// its lines show, whatever the font.
void TestStatements::seo_questionWholeAtAnyFont()
{
    QFETCH(int, points);
    test::ApplicationFontSize font(points);
    Env env;
    frmSEOChange w(env.ctx);
    const bool exposed = test::showSettled(&w);
    // Restored as soon as the window has settled, before any check below can return early and
    // leave the font changed.
    font.restore();
    QVERIFY(exposed);
    // The label is at least as tall as its wrapped text needs at its current width, so no line is
    // cut off.
    QVERIFY(w.Label1->height() >= w.Label1->heightForWidth(w.Label1->width()));
    // The label lies entirely inside the window, so none of it falls outside the opening size.
    QVERIFY(w.rect().contains(w.Label1->geometry()));
}

void TestStatements::menuCommands_data()
{
    QTest::addColumn<QStringList>("cert"); // name, title, date
    QTest::addColumn<QStringList>("seo");  // changed, comments
    QTest::addColumn<QString>("certText");
    QTest::addColumn<QString>("seoText");

    const QString noCert = QStringLiteral("This report does not have an Electronic Security Compliance Certification!");
    const QString noSeo = QStringLiteral("This report does not have a SEO change vertification!");
    // With nothing stored, both commands give their "does not have" messages.
    QTest::newRow("nothing answered") << QStringList{QString(), QString(), QString()}
                                      << QStringList{QString(), QString()} << noCert << noSeo;
    QTest::newRow("both answered")
        << QStringList{QStringLiteral("Pat Smith"), QStringLiteral("President"), QStringLiteral("01/10/2006")}
        << QStringList{QStringLiteral("1"), QStringLiteral("New CEO")}
        << QStringLiteral("Security Compliance was Certified by: Pat Smith, Title: President, Dated: 01/10/2006")
        << QStringLiteral("There has been a Change to Senior Executive Officer.\"Comments: New CEO");
    // In these rows a date alone does not count as a certification, while a stored "0" gives the
    // "has not been" sentence with the comments.
    QTest::newRow("date only; no change with comments")
        << QStringList{QString(), QString(), QStringLiteral("01/10/2006")}
        << QStringList{QStringLiteral("0"), QStringLiteral("Left in March")} << noCert
        << QStringLiteral("There has not been a Change to Senior Executive Officer.\"Comments: Left in March");
    // A title alone is enough for the certified sentence, with the missing name and date left
    // blank; comments without an answer read as no change.
    QTest::newRow("title only; comments without an answer")
        << QStringList{QString(), QStringLiteral("CEO"), QString()} << QStringList{QString(), QStringLiteral("note")}
        << QStringLiteral("Security Compliance was Certified by: , Title: CEO, Dated: ")
        << QStringLiteral("There has not been a Change to Senior Executive Officer.\"Comments: note");
    // A one-space name produces the certified sentence, its space showing up between the colon and
    // the comma.
    QTest::newRow("answered Yes without comments")
        << QStringList{QStringLiteral(" "), QString(), QString()} << QStringList{QStringLiteral("1"), QString()}
        << QStringLiteral("Security Compliance was Certified by:  , Title: , Dated: ")
        << QStringLiteral("There has been a Change to Senior Executive Officer.\"Comments: ");
}

void TestStatements::menuCommands()
{
    QFETCH(QStringList, cert);
    QFETCH(QStringList, seo);
    QFETCH(QString, certText);
    QFETCH(QString, seoText);
    Env env;
    Report &r = env.state.report;
    r.setHeader(slot::cert_name, cert[0]);
    r.setHeader(slot::cert_title, cert[1]);
    r.setHeader(slot::cert_date, cert[2]);
    r.setHeader(slot::official_changed, seo[0]);
    r.setHeader(slot::comments, seo[1]);
    // A copy taken before the commands run, to show they leave the report unchanged.
    const Report before = r;

    mnuCertified_Click(env.ctx);
    mnuVerification_Click(env.ctx);
    // One prompt per command, certification first, in the order the commands were called.
    QCOMPARE(env.dialogs.prompts(), (QStringList{certText, seoText}));
    for (const ScriptedDialogs::Shown &box : env.dialogs.messages()) {
        // Both boxes are informational with only an OK button, under their own title.
        QCOMPARE(box.style, int(OKOnly | Information));
        QCOMPARE(box.title, QStringLiteral("Quorix"));
    }
    // They only tell; nothing is opened or changed.
    QCOMPARE(r, before);
    QVERIFY(!env.state.certified);
    QVERIFY(!env.state.reportChanged);
}

void TestStatements::dialogs_areCentredByTheFrame()
{
    Env env;
    RecordingShell shell;
    // The shell must be set before the windows are built, since constructing each one asks the
    // shell to centre it.
    env.ctx.shell = &shell;
    FrmSecComp cert(env.ctx, env.save());
    frmSEOChange seo(env.ctx);
    frmBranch branches(env.ctx);
    // Each window is centred once, during construction and before it is shown, in the order the
    // windows were built.
    QCOMPARE(shell.centred, (QList<QWidget *>{&cert, &seo, &branches}));
}

// Creates the QApplication the widgets need and runs every private slot, each *_data slot first
// for its own test.
QTEST_MAIN(TestStatements)
#include "test_statements.moc"
