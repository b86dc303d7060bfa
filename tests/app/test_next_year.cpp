// Next year's report made from this one: the copy field by field, and the
// command that puts it in the window without a file, so that no save can
// write it over this year's.
#include "app/mdi_main.h"
#include "core/app_state.h"
#include "forms/qvxmain.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "report/next_year_report.h"
#include "report/report_file.h"
#include "support/test_support.h"
#include "validation/validation.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvx;

namespace {

// A report with every field filled, the certification and statement answered.
Report filedReport()
{
    // The extra headers fill the certification and statement slots, which next year's copy must
    // clear, and the account number on official row 0 shows that official rows are copied whole.
    Report r = test::fullReport(5, 3);
    r.setHeader(slot::cert_name, QStringLiteral("Pat Doe"));
    r.setHeader(slot::cert_title, QStringLiteral("Manager"));
    r.setHeader(slot::cert_date, QStringLiteral("01/10/2006"));
    r.setHeader(slot::official_changed, QStringLiteral("1"));
    r.setHeader(slot::comments, QStringLiteral("New CEO in March"));
    r.setOfficial(0, ocol::acctnumber, QStringLiteral("A-17"));
    return r;
}

// Members are built in declaration order, so ctx can refer to state, dialogs and clock, and the
// window gets a complete ctx; they are destroyed in reverse, window first. The clock is fixed at
// 15 Jan 2006.
struct Env
{
    QTemporaryDir dir;
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
    MDImain window{ctx};

    // This year's report, opened from its file.
    Env()
    {
        // App_Type "1" is the credit union mode, as the startup tests show.
        state.appType = QStringLiteral("1");
        // A no-op so that anything that would end the program leaves the test process running.
        window.endProgram = [] {};
        // WriteReportFile returns -1 on success. The PIN "482913" is written into this year's
        // file, so the tests can check that it never reaches next year's.
        QCOMPARE_EQ(WriteReportFile(thisYear(), filedReport(), QStringLiteral("482913")), -1);
        window.openDataFile(thisYear());
        // The PIN is set and reportChanged cleared after opening, so each test starts from an
        // opened, unchanged report.
        state.PinNumber = QStringLiteral("482913");
        state.reportChanged = false;
    }
    // The name holds 2005 as a year of its own, so nextYearFileName proposes cu12345-2006.xml
    // beside it.
    QString thisYear() const { return dir.filePath(QStringLiteral("cu12345-2005.xml")); }
};

} // namespace

class TestNextYear : public QObject
{
    Q_OBJECT

private slots:
    void copy_fieldByField();
    void copy_dateForms_data();
    void copy_dateForms();
    void fileName_data();
    void fileName();
    void command_makesAnUnsavedCopyThatSaveAsksAbout();
    void command_offersToSaveThisYearFirst_data();
    void command_offersToSaveThisYearFirst();
    void command_withoutReportDate_isRefused();
};

// Every header slot is checked. Report_Date becomes 12/31 of the year after 2005, the election
// date and the certification and statement slots become empty, and every other slot is unchanged.
void TestNextYear::copy_fieldByField()
{
    const Report before = filedReport();
    // nextYearReport gives an empty optional when the report date cannot be read.
    const std::optional<Report> next = nextYearReport(before, 2006);
    QVERIFY(next);
    for (int s = 0; s < Report::HeaderSlots; ++s) {
        QString expected = before.header(s);
        if (s == slot::Report_Date)
            expected = QStringLiteral("12/31/2006");
        else if (s == slot::am_date || s == slot::cert_name || s == slot::cert_title || s == slot::cert_date ||
                 s == slot::official_changed || s == slot::comments)
            expected.clear();
        // The message names the slot and its new value, so a failure shows which slot differs.
        QVERIFY2(next->header(s) == expected, qPrintable(QStringLiteral("slot %1: %2").arg(s).arg(next->header(s))));
    }
    // The officials (account numbers included) and branches come along whole.
    QCOMPARE(next->officialCount(), before.officialCount());
    QCOMPARE(next->branchCount(), before.branchCount());
    // These loop over every row the report can hold, not just the filled ones, so empty rows must
    // match too.
    for (int r = 0; r < Report::OfficialRows; ++r)
        QCOMPARE(next->officialRow(r), before.officialRow(r));
    for (int r = 0; r < Report::BranchRows; ++r)
        QCOMPARE(next->branchRow(r), before.branchRow(r));
}

void TestNextYear::copy_dateForms_data()
{
    // In each case the new date is 12/31 of the year after the report's year. "6/30/05" reads as
    // 2005 and gives 12/31/2006, even though it is mid-year. "12/31" has no year, so it takes the
    // current year passed in (2006) and gives 12/31/2007. A bare "2005" is not a date, so no copy
    // is made.
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("next"); // empty: no next year's report
    QTest::newRow("MM/DD/YYYY") << "12/31/2005"
                                << "12/31/2006";
    QTest::newRow("short form, mid-year") << "6/30/05"
                                          << "12/31/2006";
    QTest::newRow("month name") << "Dec 31, 2009"
                                << "12/31/2010";
    QTest::newRow("no year: the current one") << "12/31"
                                              << "12/31/2007";
    QTest::newRow("no date") << "2005"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestNextYear::copy_dateForms()
{
    QFETCH(QString, date);
    QFETCH(QString, next);
    Report r;
    r.setHeader(slot::Report_Date, date);
    const std::optional<Report> copy = nextYearReport(r, 2006);
    // A copy exists exactly when a next date is expected.
    QCOMPARE(copy.has_value(), !next.isEmpty());
    if (copy)
        QCOMPARE(copy->header(slot::Report_Date), next);
}

void TestNextYear::fileName_data()
{
    // 2005 is replaced only where it stands alone in the file name. "1200512" keeps it and gets
    // "-2006" before the extension instead. Backslashes count as folder separators, and an empty
    // path stays empty.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("year in the name") << "/d/cu12345-2005.xml"
                                      << "/d/cu12345-2006.xml";
    QTest::newRow("year inside a longer number stays") << "/d/1200512.xml"
                                                       << "/d/1200512-2006.xml";
    QTest::newRow("no year") << "/d/report.xml"
                             << "/d/report-2006.xml";
    QTest::newRow("no extension") << "/d/report"
                                  << "/d/report-2006";
    QTest::newRow("backslash folders") << "C:\\qvx\\2005.xml"
                                       << "C:\\qvx\\2006.xml";
    QTest::newRow("no file") << ""
                             << "";
}

void TestNextYear::fileName()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(nextYearFileName(path, 2005, 2006), expected);
}

void TestNextYear::command_makesAnUnsavedCopyThatSaveAsksAbout()
{
    Env env;
    const QByteArray thisYearsFile = test::readAll(env.thisYear());
    // The expected copy is built from the stored report plus what the form shows, because the
    // command copies the values on screen.
    Report shown = env.state.report;
    env.window.report()->GatherMainFormInto(shown);
    env.window.runCommand(QStringLiteral("mnuNewFromThis"));

    // No dialog appears, because the report was unchanged and needs no save first.
    QVERIFY(env.dialogs.shown().isEmpty());
    QCOMPARE(env.state.report, *nextYearReport(shown, 2006));
    QCOMPARE(env.state.report.header(slot::cu_name), filedReport().header(slot::cu_name));
    QCOMPARE(env.window.report()->txtReportDate->text(), QStringLiteral("12/31/2006"));
    // Last year's election date is not carried over: Check asks for this year's.
    QVERIFY(env.window.report()->txtAMDate->text().isEmpty());
    QVERIFY(ValidateReport(env.state.report, QDate(2007, 1, 15)).contains(QStringLiteral("Election Date")));
    // The copy is detached from this year's file: plain title, no file name and no PIN. It is
    // marked changed, so leaving it will ask to save.
    QCOMPARE(env.window.report()->windowTitle(), QStringLiteral("Quorix"));
    QVERIFY(env.state.currentFileName.isEmpty());
    QVERIFY(env.state.PinNumber.isEmpty());
    QVERIFY(env.state.reportChanged);

    // A filing's save writes nothing without a file; File > Save asks, and
    // proposes a file beside this year's.
    QVERIFY(!env.window.SaveToCurrentFile());
    const QString nextFile = env.dir.filePath(QStringLiteral("cu12345-2006.xml"));
    // Queues the path the scripted Save As dialog will return.
    env.dialogs.answerFile(nextFile);
    env.window.runCommand(QStringLiteral("mnuSave"));
    QCOMPARE(env.dialogs.shown().last().kind, QStringLiteral("save"));
    QCOMPARE(env.dialogs.shown().last().defaultText, nextFile);
    // This year's file is still byte for byte what it was before the command.
    QCOMPARE(test::readAll(env.thisYear()), thisYearsFile);
    Report saved;
    QCOMPARE(ReadReportFile(nextFile, saved, env.dialogs), 0);
    QCOMPARE(saved, env.state.report);
    // The PIN belonged to this year's file and must not be written into the new one.
    QVERIFY(!test::readAll(nextFile).contains("482913"));
}

void TestNextYear::command_offersToSaveThisYearFirst_data()
{
    // Answer Yes reaches Save As. If it is answered, this year is saved and then copied. If it is
    // cancelled, nothing is copied. Answer No copies without saving, and Cancel does nothing.
    QTest::addColumn<int>("answer");      // to "Save Changes to This Report First?"
    QTest::addColumn<bool>("saveDialog"); // the Save As dialog is answered, not cancelled
    QTest::addColumn<bool>("madeCopy");
    QTest::addColumn<bool>("thisYearSaved");
    QTest::newRow("Yes, saved") << int(MsgResult::Yes) << true << true << true;
    QTest::newRow("Yes, Save As cancelled") << int(MsgResult::Yes) << false << false << false;
    QTest::newRow("No") << int(MsgResult::No) << false << true << false;
    QTest::newRow("Cancel") << int(MsgResult::Cancel) << false << false << false;
}

void TestNextYear::command_offersToSaveThisYearFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, saveDialog);
    QFETCH(bool, madeCopy);
    QFETCH(bool, thisYearSaved);
    Env env;
    // A change typed into this year's report and not saved yet.
    env.window.report()->txtCuName->setText(QStringLiteral("Renamed FCU"));
    // Marks the report unsaved, so the command asks first.
    env.state.reportChanged = true;
    env.dialogs.answerMessage(MsgResult(answer));
    if (saveDialog)
        env.dialogs.answerFile(env.thisYear());
    else
        env.dialogs.cancelFile();
    env.window.runCommand(QStringLiteral("mnuNewFromThis"));

    QCOMPARE(env.dialogs.shown().first().prompt, QStringLiteral("Save Changes to This Report First?"));
    QCOMPARE(env.dialogs.shown().first().style, int(YesNoCancel | Question));
    QCOMPARE(env.dialogs.shown().first().title, QStringLiteral("Vantor Quorix"));
    // The report date tells whether the copy replaced the report: 12/31/2006 after the copy, and
    // 12/31/2005 from this year's file otherwise.
    QCOMPARE(env.state.report.header(slot::Report_Date),
             madeCopy ? QStringLiteral("12/31/2006") : QStringLiteral("12/31/2005"));
    QCOMPARE(env.state.currentFileName.isEmpty(), madeCopy);
    // Either way the typed change lives on in the report shown.
    QCOMPARE(env.window.report()->txtCuName->text(), QStringLiteral("Renamed FCU"));
    Report onDisk;
    QCOMPARE(ReadReportFile(env.thisYear(), onDisk, env.dialogs), 0);
    // The rename reaches the file only when the Yes path finished its save.
    QCOMPARE(onDisk.header(slot::cu_name) == QLatin1String("Renamed FCU"), thisYearSaved);
}

void TestNextYear::command_withoutReportDate_isRefused()
{
    Env env;
    // The stored report still holds a valid date from the file, so the refusal shows that the
    // command reads the date typed on the form.
    env.window.report()->txtReportDate->setText(QStringLiteral("sometime"));
    env.window.runCommand(QStringLiteral("mnuNewFromThis"));
    QCOMPARE(env.dialogs.prompts(), QStringList{"The Report Date is not a date, so there is no year to follow this "
                                                "report. Enter its date first."});
    // After the refusal the file name, the PIN and the certification are all untouched.
    QCOMPARE(env.state.currentFileName, env.thisYear());
    QCOMPARE(env.state.PinNumber, QStringLiteral("482913"));
    QCOMPARE(env.state.report.header(slot::cert_name), QStringLiteral("Pat Doe"));
}

QTEST_MAIN(TestNextYear)
#include "test_next_year.moc"
