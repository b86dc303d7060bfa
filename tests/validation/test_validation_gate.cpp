/*
 * Tests the validation gate that runs before a report is filed, the messages window it opens, and
 * the check-report command. Each test builds an Env whose context routes message boxes to scripted
 * dialogs and reads time from a fixed clock, breaks one field of a clean report, and then reads
 * back every window and box that appeared, in order. A watch on the next modal window must be
 * armed before the call under test, because that call only returns after the window has been
 * closed with OK. The captured caption, message and box list are then compared against the exact
 * expected text.
 */
#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "support/test_support.h"
#include "validation/clean_report.h"
#include "validation/frm_messages.h"
#include "validation/validation.h"
#include "validation/validation_gate.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvx;

namespace {

// What a messages window showed before it was closed with OK.
struct SeenWindow
{
    bool shown = false;
    QString caption;
    QString message;
    QString displayed;
    bool printVisible = false;
    // Stays -1 unless the window opened, so a test can tell "never opened" apart from "opened
    // before any box" (0).
    qsizetype boxesBefore = -1; // message boxes already shown when it opened
};

// ctx is declared after state, dialogs and clock because members are initialised in declaration
// order and the context refers to all three.
struct Env
{
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{test::checkDay()};
    Context ctx{state, dialogs, clock};

    // Starts every test from a report that passes validation, so each test's single edit is the
    // only error.
    Env() { state.report = test::cleanReport(); }

    // Reads the next messages window, optionally acts in it, then presses OK.
    void closeNextWindow(SeenWindow &seen, std::function<void(frmMessages *)> act = {}, int timeoutMs = 5000)
    {
        test::onNextModal(
            [this, &seen, act](QWidget *w) {
                auto *window = qobject_cast<frmMessages *>(w);
                // A modal of any other kind is closed unrecorded so the call under test does not
                // stay blocked.
                if (!window) {
                    w->close();
                    return;
                }
                seen.shown = true;
                seen.caption = window->windowTitle();
                seen.message = window->message();
                // displayed is the widget's own text and can differ from message: the window turns
                // "\r\n" into "\n".
                seen.displayed = window->txtMsg->toPlainText();
                seen.printVisible = window->cmdPrint->isVisible();
                // Recorded at opening, so a count of 0 proves the window came before the failure
                // box.
                seen.boxesBefore = dialogs.shown().size();
                if (act)
                    act(window);
                // Pressing OK ends the window's modal loop, which lets the call under test return.
                QTest::mouseClick(window->cmdClose, Qt::LeftButton);
            },
            timeoutMs);
    }

    // Catches a window that must not open; the watch has ended when this returns.
    void expectNoWindow(SeenWindow &seen, const std::function<void()> &run)
    {
        // A 100 ms watch expires quickly when nothing opens instead of waiting the default 5000
        // ms.
        closeNextWindow(seen, {}, 100);
        run();
        // Waiting 200 ms, longer than the 100 ms watch, lets the watch run out before the next
        // test arms its own.
        QTest::qWait(200);
    }
};

// The gate's Yes/No question is compared word for word.
const QString GateQuestion =
    QStringLiteral("You have entered more than one official as Vice-Chairperson. Is this correct?");

} // namespace

class TestValidationGate : public QObject
{
    Q_OBJECT

private slots:
    // Each _data slot supplies rows to the test slot of the same name.
    void errors_windowThenFailureMessage_data();
    void errors_windowThenFailureMessage();
    void entriesOnly_messageThenFailureMessage();
    void twoViceChairs_question_data();
    void twoViceChairs_question();
    void cleanReport_goesOnSilently();

    void messages_errorListUse();
    void messages_confirmationUse();
    void messages_sizesFollowTheFont_data();
    void messages_sizesFollowTheFont();

    void checkReport_none();
    void checkReport_listsBothKinds();
    void checkReport_checksTheScreenAndChangesNothing();
};

// Each row passes a different failure text; the gate must show exactly the text it was given.
void TestValidationGate::errors_windowThenFailureMessage_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("transmission file") << TransmissionFailureMessage;
    QTest::newRow("electronic submission") << SubmissionFailureMessage;
    QTest::newRow("server upload") << UploadFailureMessage;
}

void TestValidationGate::errors_windowThenFailureMessage()
{
    QFETCH(QString, failure);
    Env env;
    // An empty credit union name is a header error, which is listed in the "Critical Errors"
    // window.
    env.state.report.setHeader(slot::cu_name, QString());
    env.state.report.setOfficial(test::Chair, ocol::state, QStringLiteral("va")); // entries are not reached
    SeenWindow seen;
    env.closeNextWindow(seen);

    QVERIFY(!RunValidationGate(env.ctx, nullptr, failure));

    QVERIFY(seen.shown);
    // 0 boxes before the window means the window came first and the failure box second.
    QCOMPARE(seen.boxesBefore, 0);
    QCOMPARE(seen.caption, QStringLiteral("Critical Errors"));
    // The trailing space before "\r\n" is part of the header error format.
    QCOMPARE(seen.message, QStringLiteral("Credit Union Name is a required field \r\n"));
    QVERIFY(!seen.printVisible);
    const auto boxes = env.dialogs.messages();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].prompt, failure);
    QCOMPARE(boxes[0].style, OKOnly | Critical);
    QCOMPARE(boxes[0].title, QStringLiteral("Critical Error"));
}

void TestValidationGate::entriesOnly_messageThenFailureMessage()
{
    Env env;
    // With only an entry error, no window opens; the error appears as a plain Critical box,
    // followed by the failure box.
    env.state.report.setOfficial(test::Treasurer, ocol::state, QStringLiteral("Virginia"));
    SeenWindow seen;
    bool goesOn = true;
    env.expectNoWindow(seen, [&] { goesOn = RunValidationGate(env.ctx, nullptr, UploadFailureMessage); });

    QVERIFY(!goesOn);
    QVERIFY(!seen.shown);
    const auto boxes = env.dialogs.messages();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0].prompt, QStringLiteral("Official Number  3 has invalid State\n"));
    QCOMPARE(boxes[0].style, OKOnly | Critical);
    QCOMPARE(boxes[0].title, QStringLiteral("Critical Error"));
    QCOMPARE(boxes[1].prompt, UploadFailureMessage);
    QCOMPARE(boxes[1].style, OKOnly | Critical);
    QCOMPARE(boxes[1].title, QStringLiteral("Critical Error"));
}

void TestValidationGate::twoViceChairs_question_data()
{
    QTest::addColumn<MsgResult>("answer");
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("No stops") << MsgResult::No << false;
    QTest::newRow("Yes goes on") << MsgResult::Yes << true;
}

void TestValidationGate::twoViceChairs_question()
{
    QFETCH(MsgResult, answer);
    QFETCH(bool, goesOn);
    Env env;
    // The clean report already holds one Vice-Chair, so appending another makes two and raises the
    // question.
    env.state.report.appendOfficial(test::officialRow(QStringLiteral("Grant"), ViceChairTitle));
    // The next message box gets this scripted answer.
    env.dialogs.answerMessage(answer);

    QCOMPARE(RunValidationGate(env.ctx, nullptr, SubmissionFailureMessage), goesOn);

    // The gate recounts Vice-Chairs whichever answer is given.
    QCOMPARE(env.state.ViceChairCount, 2);
    const auto boxes = env.dialogs.messages();
    QCOMPARE(boxes.size(), 1); // no failure message after No
    QCOMPARE(boxes[0].prompt, GateQuestion);
    QCOMPARE(boxes[0].style, int(YesNo));
    QCOMPARE(boxes[0].title, QStringLiteral("Warning"));
}

void TestValidationGate::cleanReport_goesOnSilently()
{
    Env env;
    // The gate recounts instead of trusting this stale value, so it ends at the clean report's 1.
    env.state.ViceChairCount = 5; // left from an earlier run
    QVERIFY(RunValidationGate(env.ctx, nullptr, TransmissionFailureMessage));
    QVERIFY(env.dialogs.shown().isEmpty());
    QCOMPARE(env.state.ViceChairCount, 1);
}

void TestValidationGate::messages_errorListUse()
{
    Env env;
    SeenWindow seen;
    env.closeNextWindow(seen);
    // Caption and text are passed in directly; the Print button stays hidden in this use.
    frmMessages::showModal(env.ctx, nullptr, QStringLiteral("Critical Errors"), QStringLiteral("first \r\nsecond\r\n"));
    QVERIFY(seen.shown);
    QCOMPARE(seen.caption, QStringLiteral("Critical Errors"));
    QCOMPARE(seen.displayed, QStringLiteral("first \nsecond\n"));
    QVERIFY(!seen.printVisible);
}

void TestValidationGate::messages_confirmationUse()
{
    Env env;
    // An upload result with an empty message makes the window build the confirmation text itself,
    // with the time taken from the fixed clock.
    env.state.resultKind = ResultKind::Upload;
    env.state.UploadStatus = QStringLiteral("Transmission Successful!");
    QStringList printed;
    SeenWindow seen;
    // Print is clicked before OK so the print callback runs while the window is open.
    env.closeNextWindow(seen, [](frmMessages *w) { QTest::mouseClick(w->cmdPrint, Qt::LeftButton); });

    frmMessages::showModal(env.ctx, nullptr, QStringLiteral("Courio Data"), QString(),
                           [&printed](const QString &text) { printed.append(text); });

    QVERIFY(seen.shown);
    QCOMPARE(seen.caption, QStringLiteral("Courio Data"));
    QVERIFY(seen.printVisible);
    const QString expected = QStringLiteral("\r\n\r\n"
                                            "       Vantor Quorix Courio Confirmation\r\n\r\n"
                                            "       Upload Timestamp: 1/15/2006 10:30:05 AM\r\n\r\n"
                                            "       Charter Number: 12345\r\n\r\n"
                                            "       Charter Name: Riverside Federal Credit Union\r\n\r\n"
                                            "       Report Date: 12/31/2005\r\n\r\n"
                                            "       Status: Data successfully uploaded");
    QCOMPARE(seen.message, expected);
    QVERIFY(seen.displayed.contains(QLatin1String("\n       Status: Data successfully uploaded")));
    QVERIFY(!seen.displayed.contains(QLatin1Char('\r')));
    QCOMPARE(printed, QStringList{expected});
    // Showing the confirmation leaves UploadStatus holding the status line's wording in place of
    // what was set before.
    QCOMPARE(env.state.UploadStatus, QStringLiteral("Data successfully uploaded"));

    // The next showing starts from the design state again.
    env.state.resultKind = ResultKind::None;
    // A second showing with no result kind must hide Print and show the passed text, proving
    // nothing carried over.
    SeenWindow again;
    env.closeNextWindow(again);
    frmMessages::showModal(env.ctx, nullptr, QStringLiteral("Critical Errors"), QStringLiteral("x"));
    QVERIFY(again.shown);
    QVERIFY(!again.printVisible);
    QCOMPARE(again.message, QStringLiteral("x"));
}

void TestValidationGate::messages_sizesFollowTheFont_data()
{
    test::addFontSizeRows({9, 14, 20});
}

// The twip layout is the least the window gets: at any font the buttons'
// captions are whole and the confirmation shows without scrolling.
void TestValidationGate::messages_sizesFollowTheFont()
{
    QFETCH(int, points);
    // The application font is changed for this row; each row repeats the check at a different
    // size.
    test::ApplicationFontSize font(points);

    Env env;
    env.state.resultKind = ResultKind::Upload;
    env.state.UploadStatus = QStringLiteral("Transmission Successful!");
    frmMessages w(env.ctx);
    w.setWindowTitle(QStringLiteral("Courio Data"));
    const bool exposed = test::showSettled(&w);
    // Screenshots are saved only when the variable names a folder.
    if (const QString folder = qEnvironmentVariable("QVX_SCREENSHOTS"); !folder.isEmpty())
        w.grab().save(QStringLiteral("%1/frmMessages-%2pt.png").arg(folder).arg(points));
    // The font is restored before any check, because a failing QVERIFY returns early and would
    // otherwise leave the enlarged font in place for later rows.
    font.restore();

    QVERIFY(exposed);
    // Twips converted at 15 per pixel: 8265 / 15 = 551 wide and 3900 / 15 = 260 high is the
    // minimum size.
    QVERIFY(w.width() >= 8265 / 15 && w.height() >= 3900 / 15);
    for (QPushButton *b : {w.cmdPrint, w.cmdClose}) {
        QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        QVERIFY2(b->height() >= b->sizeHint().height(), qPrintable(b->text()));
        QVERIFY(w.rect().contains(b->geometry()));
    }
    QVERIFY(w.txtMsg->toPlainText().endsWith(QLatin1String("Status: Data successfully uploaded")));
    // A scroll range of 0 means the whole confirmation fits without scrolling.
    QCOMPARE(w.txtMsg->verticalScrollBar()->maximum(), 0);
}

void TestValidationGate::checkReport_none()
{
    Env env;
    int gathered = 0;
    SeenWindow seen;
    // The gather callback runs exactly once even when no errors are found.
    env.expectNoWindow(seen, [&] { CheckReportCommand(env.ctx, nullptr, [&gathered] { ++gathered; }); });
    QCOMPARE(gathered, 1);
    QVERIFY(!seen.shown);
    const auto boxes = env.dialogs.messages();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].prompt, QStringLiteral("No errors were found in this report."));
    QCOMPARE(boxes[0].style, OKOnly | Information);
    QCOMPARE(boxes[0].title, QStringLiteral("Quorix"));
}

void TestValidationGate::checkReport_listsBothKinds()
{
    Env env;
    // A three-digit fax and a title with a trailing space give one header error and one entry
    // error.
    env.state.report.setHeader(slot::fax, QStringLiteral("123"));
    env.state.report.setOfficial(test::Chair, ocol::title, QStringLiteral("Chairperson "));
    SeenWindow seen;
    env.closeNextWindow(seen);
    CheckReportCommand(env.ctx, nullptr, {});
    QVERIFY(seen.shown);
    QCOMPARE(seen.caption, QStringLiteral("Critical Errors"));
    // The header error ends "\r\n" and the entry error ends "\n"; both kinds share one window, and
    // no box follows it.
    QCOMPARE(seen.message, QStringLiteral("Invalid Fax!\r\nOfficial Number  1 has invalid Title\n"));
    QVERIFY(!seen.printVisible);
    QVERIFY(env.dialogs.shown().isEmpty());
}

void TestValidationGate::checkReport_checksTheScreenAndChangesNothing()
{
    Env env;
    QTemporaryDir dir;
    env.state.currentFileName = dir.filePath(QStringLiteral("report.xml"));
    env.state.reportChanged = true;
    env.state.ViceChairCount = 3;
    // What the window shows is checked; the report keeps what it held, so a
    // later filing cannot file an edit that was never saved.
    const auto gather = [&env] { env.state.report.setHeader(slot::hours, QString()); };
    SeenWindow seen;
    env.closeNextWindow(seen);
    CheckReportCommand(env.ctx, nullptr, gather);
    QCOMPARE(seen.message, QStringLiteral("Hours is a required field \r\n"));

    QVERIFY(env.state.report == test::cleanReport());
    // No file is written, the changed flag stays set, and the Vice-Chair count is left as it was.
    QVERIFY(!QFile::exists(env.state.currentFileName));
    QVERIFY(env.state.reportChanged);
    QCOMPARE(env.state.ViceChairCount, 3);
}

// QTEST_MAIN creates the QApplication that the widget tests need.
QTEST_MAIN(TestValidationGate)
#include "test_validation_gate.moc"
