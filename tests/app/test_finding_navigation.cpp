/*
 * Tests that choosing a finding in the messages window puts the cursor on the field it names. Each
 * data row plants one fault in a report built from test::cleanReport, then runs either Check
 * Report or the filing gate. A modal handler is queued before the command starts, and it chooses
 * the finding's line by double-click or by Enter. A branch finding opens a modal branch window, so
 * a nested handler records that window's focus, row and name and then closes it. Every other
 * finding is checked against the main form's focus and grid row.
 */
#include "app/mdi_main.h"
#include "core/app_state.h"
#include "forms/frm_branch.h"
#include "forms/qvxmain.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "validation/clean_report.h"
#include "validation/frm_messages.h"
#include "validation/validation_gate.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextBlock>
#include <QtTest>

using namespace qvx;

namespace {

// Runs fn on the first modal window of class T to show, polling so that a
// window closing meanwhile is not taken for it.
template <typename T> void onModal(std::function<void(T *)> fn)
{
    // Polling stops after 5000 ms; if no such window shows by then, fn never runs and the poll
    // clears itself.
    auto deadline = std::make_shared<QDeadlineTimer>(5000);
    // The poll captures its own shared pointer, so the chain of timers keeps it alive; setting it
    // to nullptr breaks that cycle.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [fn, deadline, poll] {
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget()); w && w->isVisible()) {
            // Dropping the poll ends this closure; fn must outlive it.
            const auto act = fn;
            *poll = nullptr;
            // fn runs after the poll is cleared, so it can queue its own onModal, as the branch
            // handler does, without being run twice.
            act(w);
            return;
        }
        if (deadline->hasExpired()) {
            *poll = nullptr;
            return;
        }
        // Retries every 10 ms; a poll that was cleared meanwhile is not called.
        QTimer::singleShot(10, [poll] {
            if (*poll)
                (*poll)();
        });
    };
    // The 0 ms timer makes the first check wait for the event loop, which is the modal loop of the
    // command started after this call.
    QTimer::singleShot(0, [poll] {
        if (*poll)
            (*poll)();
    });
}

// Double-clicks the line of the messages window that begins with text, or
// puts the cursor on it and presses Enter.
void chooseLine(frmMessages *window, const QString &text, bool byKeyboard)
{
    // The first block whose text begins with text wins, so if two lines share that prefix, the
    // earlier one is chosen.
    QTextBlock block = window->txtMsg->document()->begin();
    while (block.isValid() && !block.text().startsWith(text))
        block = block.next();
    QVERIFY2(block.isValid(), qPrintable(text));
    QTextCursor cursor(block);
    if (byKeyboard) {
        window->txtMsg->setFocus();
        window->txtMsg->setTextCursor(cursor);
        QTest::keyClick(window->txtMsg, Qt::Key_Return);
    } else {
        // At the block's start the cursor rectangle is thin, so the click is moved 20 px into the
        // line.
        const QPoint at = window->txtMsg->cursorRect(cursor).center() + QPoint(20, 0);
        QTest::mouseDClick(window->txtMsg->viewport(), Qt::LeftButton, {}, at);
    }
}

} // namespace

class TestFindingNavigation : public QObject
{
    Q_OBJECT

private slots:
    void finding_leadsToItsField_data();
    void finding_leadsToItsField();
};

void TestFindingNavigation::finding_leadsToItsField_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("line"); // the line chosen, as it begins
    QTest::addColumn<bool>("byKeyboard");
    QTest::addColumn<bool>("viaGate");    // the filing gate rather than Check Report
    QTest::addColumn<QString>("focused"); // object name of the widget with the focus
    QTest::addColumn<int>("row");         // the grid row shown, -1 for none

    // Rows are zero-based: the finding "Number:  7" on official index 6 expects grid row 6.
    QTest::newRow("header field") << "name"
                                  << "Credit Union Name is a required field" << false << false << "txtCuName" << -1;
    QTest::newRow("official's phone on row 7")
        << "phone7"
        << "Number:  7 Official's Home Phone is Invalid!" << false << true << "txtHPhone" << 6;
    QTest::newRow("official's status by Enter")
        << "status"
        << "Must indicate Manager/CEO" << true << false << "optPartTime" << int(test::Manager);
    QTest::newRow("missing official") << "treasurer"
                                      << "Treasurer is a Required Official" << false << false << "cboTitle" << 9;
    QTest::newRow("branch's state on row 12") << "state12"
                                              << "Number:  12 Branch State" << false << false << "txtBState" << 11;
    QTest::newRow("branch's state by Enter, gate") << "state12"
                                                   << "Number:  12 Branch State" << true << true << "txtBState" << 11;
}

void TestFindingNavigation::finding_leadsToItsField()
{
    QFETCH(QString, fault);
    QFETCH(QString, line);
    QFETCH(bool, byKeyboard);
    QFETCH(bool, viaGate);
    QFETCH(QString, focused);
    QFETCH(int, row);

    AppState state;
    state.appType = QStringLiteral("1");
    ScriptedDialogs dialogs;
    FixedClock clock{test::checkDay()};
    Context ctx{state, dialogs, clock};
    MDImain window(ctx);
    window.endProgram = [] {};

    Report r = test::cleanReport();
    // Pads to 9 officials and 14 branches, so the rows the faults use (6 and 11) exist.
    for (int i = r.officialCount(); i < 9; ++i)
        r.appendOfficial(
            test::officialRow(QStringLiteral("Member") + QString::number(i), QStringLiteral("Board Member")));
    for (int b = r.branchCount(); b < 14; ++b)
        r.appendBranch({QStringLiteral("Branch ") + QString::number(b + 1), QStringLiteral("3 Oak Ave"),
                        QStringLiteral("Arlington"), QStringLiteral("VA"), QStringLiteral("22201"), QString(),
                        QStringLiteral("7035559876"), QStringLiteral("0"), QString()});
    // Only the fault named by the data row is planted.
    if (fault == QLatin1String("name"))
        r.setHeader(slot::cu_name, QString());
    if (fault == QLatin1String("phone7"))
        r.setOfficial(6, ocol::hpone, QStringLiteral("123"));
    if (fault == QLatin1String("status"))
        r.setOfficial(test::Manager, ocol::status, QString());
    if (fault == QLatin1String("treasurer"))
        r.setOfficial(test::Treasurer, ocol::title, QStringLiteral("Board Member"));
    if (fault == QLatin1String("state12"))
        r.setBranch(11, bcol::state, QString());
    state.report = r;
    // The form is filled from the report before it is shown, so it holds the faulty values.
    Qvxmain *form = window.report();
    form->FillMainFormFromReport();
    form->RefreshOfficialsGrid();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // None of the expected fields is txtCuNumber, so the asserted focus can only come from the
    // navigation.
    form->txtCuNumber->setFocus();

    QString branchFocus;
    // -2 differs from every expected row, including -1, so a branch window that never opened fails
    // the comparison.
    int branchRow = -2;
    QString branchName;
    onModal<frmMessages>([&](frmMessages *messages) {
        QVERIFY(messages->lblHint->text().contains(QStringLiteral("Double-click a line")));
        // Branch fields live in frmBranch, which opens modally when the line is chosen; its
        // handler is queued first so that it catches that window.
        if (focused.startsWith(QLatin1String("txtB"))) {
            onModal<frmBranch>([&](frmBranch *branches) {
                (void)QTest::qWaitForWindowActive(branches);
                QTRY_VERIFY(QApplication::focusWidget() != nullptr);
                branchFocus = QApplication::focusWidget()->objectName();
                branchRow = branches->gridRow();
                branchName = branches->txtBName->text();
                // Rejecting closes the branch window so the modal loops unwind and the command
                // returns.
                branches->reject();
            });
        }
        chooseLine(messages, line, byKeyboard);
    });
    if (viaGate)
        QVERIFY(!RunValidationGate(window.context(), &window, TransmissionFailureMessage));
    else
        CheckReportCommand(window.context(), &window, [form] { form->GatherMainFormIntoReport(); });

    if (viaGate) {
        // The command's own refusal still comes, before the cursor moves.
        QVERIFY(!dialogs.messages().isEmpty());
        QCOMPARE(dialogs.messages().last().prompt, TransmissionFailureMessage);
    }
    if (focused.startsWith(QLatin1String("txtB"))) {
        QCOMPARE(branchFocus, focused);
        QCOMPARE(branchRow, row);
        QCOMPARE(branchName, state.report.branch(row, bcol::name));
        // The branch window held the focus, so the main form's focus is not checked here.
        return;
    }
    // QTRY waits while the focus moves through pending events.
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), focused);
    if (row >= 0) {
        // The last name check confirms the form shows that official's record, not just that row
        // number.
        QCOMPARE(form->gridRow(), row);
        QCOMPARE(form->txtLastName->text(), state.report.official(row, ocol::lastname));
    }
}

QTEST_MAIN(TestFindingNavigation)
#include "test_finding_navigation.moc"
