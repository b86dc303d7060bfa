// File > Open > Charter Number driven for real: the retrieval dialog, Browse,
// Find, a row chosen, OK, and the report in the report window; the dialogs'
// own checks; and qvx5 search and qvx5 retrieve run as processes.

#include "app/application.h"
#include "app/mdi_main.h"
#include "central/sql_components.h"
#include "core/app_state.h"
#include "forms/qvxmain.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "regional_windows/frm_search.h"
#include "regional_windows/frm_search_by_number.h"
#include "regional_window_env.h"
#include "report/report_file.h"
#include "submission/connection_state.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

#include <sys/stat.h>

using namespace qvx;

namespace {

// Fixture for the window tests: a RegionalWindowEnv on sqlite whose clock is fixed in 2026, with
// two credit unions and one report. Only charter 60000 (join 124) has a report, so charter 5000
// can be found by a search but never retrieved.
struct Env : test::RegionalWindowEnv
{
    // The fixed clock is what the Open dialog takes its default year and its spin-box range from,
    // so the year checks below depend on it.
    Env() : RegionalWindowEnv(QStringLiteral("sqlite"), QDateTime(QDate(2026, 3, 1), QTime(9, 0)))
    {
        // Charter 5000 is below 60000, so a state-level user is refused it with "Federal Credit
        // Union Access Denied.".
        test::addCreditUnion(db, 5000, QStringLiteral("First Teachers FCU"), QStringLiteral("3"), QStringLiteral("S1"),
                             12, QStringLiteral("VA"), QStringLiteral("Active"), 123);
        // Charter 60000 in MD at join 124 is the one record a "harbor*" or "*state*" search finds.
        test::addCreditUnion(db, 60000, QStringLiteral("Harbor State CU"), QStringLiteral("1"), QStringLiteral("S2"), 4,
                             QStringLiteral("MD"), QStringLiteral("Active"), 124);
        // The report for join 124 is dated June 2025, in MD, with 3 officials and 2 branches.
        // Those counts are what the retrieval tests compare officialCount and branchCount against,
        // and the MD state is what lets a state user scoped to MD load it.
        test::addReport(db, 124, QStringLiteral("60000"), QStringLiteral("06/30/2025"), QStringLiteral("MD"), 3, 2);
    }
};

// This build's qvx5 in a folder of its own, with the qvx5.INI and the
// permission store it reads beside itself: a state-level user of Maryland.
struct ProgramCopy
{
    // The folder is removed when the ProgramCopy is destroyed, taking the copied program, its INI
    // and its permission store with it.
    QTemporaryDir dir;
    QString program;

    // Returns false if the copy fails or `id` does not finish. The INI's App_Type=2 is the mode
    // the agency commands need; with App_Type=1 they refuse, as the last part of
    // commands_runAsProcesses shows. ServerDB points the program at the test's own database.
    bool setUp(const QString &serverDb)
    {
        program = dir.filePath(QStringLiteral("qvx5"));
        // `id -un` gives the account name, which becomes the section name in the permission store.
        QProcess whoami;
        whoami.start(QStringLiteral("id"), {QStringLiteral("-un")});
        // The temporary folder is new, so the copy has no existing file in its way.
        if (!QFile::copy(QStringLiteral(QVX_BUILD_DIR "/qvx5"), program) || !whoami.waitForFinished())
            return false;
        // trimmed drops the newline from `id`'s output, so the section header reads exactly
        // "[name]".
        const QByteArray user = whoami.readAllStandardOutput().trimmed();
        // The S levels make this a state-level user, so `retrieve 5000` is refused further down
        // while charter 60000 in MD is allowed.
        return test::writeAll(dir.filePath(QStringLiteral("qvx5.INI")),
                              "[QVX5]\nApp_Type=2\nServerDB=" + serverDb.toUtf8() + "\n") &&
               test::writeAll(dir.filePath(QStringLiteral("permissions.ini")),
                              "[" + user +
                                  "]\nEmployeeNumber=md12\nEmployeeRegion=1\nQVX=S\nQVXADD=S\nQVXUPDATE=S\n"
                                  "QVXDELETE=N\n");
    }

    // Runs the copy with the given arguments and waits up to 60 s. out and err are overwritten on
    // every call, so each comparison sees only the latest run. Returns the exit code, or -1 if the
    // process did not end normally, so a crash can never pass for a status.
    int run(const QStringList &args, QByteArray &out, QByteArray &err) const
    {
        QProcess p;
        // The store is keyed by the account running the program, not by USER.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // USER and LOGNAME are set to a name that has no section, so a run that still gets its
        // permissions proves the lookup went by the account name.
        env.insert(QStringLiteral("USER"), QStringLiteral("someone-else"));
        env.insert(QStringLiteral("LOGNAME"), QStringLiteral("someone-else"));
        p.setProcessEnvironment(env);
        p.start(program, args);
        p.waitForFinished(60000);
        out = p.readAllStandardOutput();
        err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

// Looks a widget up by object name. When the lookup fails it logs the name first, so a renamed
// widget can be found in the test output.
template <typename T> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qWarning("no %s", name);
    return c;
}

} // namespace

class TestRegionalWindows : public QObject
{
    Q_OBJECT

private slots:
    // Points Qt's runtime directory at the temp folder, so the GUI tests do not depend on the
    // session's environment.
    void initTestCase() { qputenv("XDG_RUNTIME_DIR", QDir::tempPath().toLocal8Bit()); }
    void openCharter_browseFindChooseOk_loadsReport_data();
    void openCharter_browseFindChooseOk_loadsReport();
    void openDialog_checks_data();
    void openDialog_checks();
    void search_districtMustBeNumber_clearAndEmptyOk();
    void commands_runAsProcesses();
    void commands_writePlainTextAndFilesThatOpen();
};

void TestRegionalWindows::openCharter_browseFindChooseOk_loadsReport_data()
{
    // Chooses how the selected row is confirmed in the Browse dialog: by the OK button or by
    // Return on the grid.
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("OK clicked") << false;
    // A double-click on a row has its key too.
    QTest::newRow("Enter on the row") << true;
}

void TestRegionalWindows::openCharter_browseFindChooseOk_loadsReport()
{
    QFETCH(bool, byKeyboard);
    // A new Env per data row, so the uploader stamp and the loaded report from one row never reach
    // the next.
    Env env;
    QSqlQuery stamp(env.db.db());
    // Stamps the report with an uploader and a UTC time, so the window's uploader line can be
    // checked after the load.
    QVERIFY(stamp.exec(QStringLiteral("update QVXReport set uploaded_by = 'Courio', uploaded_at = "
                                      "'2026-02-27T14:05:09Z' where join_number = 124")));
    env.window.show();
    QString searchCaption;
    QString label;
    bool reached = false;
    // The handler runs while Open is modal, so everything in it happens before runCommand returns.
    // reached proves it ran all the way to the OK click, because a failed QCOMPARE inside returns
    // early.
    test::onNextModal([&](QWidget *open) {
        QCOMPARE(open->windowTitle(), QStringLiteral("Open"));
        // In March 2026 the newest report there can be is the one for 2025.
        QCOMPARE(child<QLineEdit>(open, "txtYear")->text(), QStringLiteral("2025"));
        QCOMPARE(child<QSpinBox>(open, "UpDown1")->value(), 2025);
        // The spin box runs from 2016 up to the clock's year, 2026.
        QCOMPARE(child<QSpinBox>(open, "UpDown1")->minimum(), 2016);
        QCOMPARE(child<QSpinBox>(open, "UpDown1")->maximum(), 2026);
        // Registered before Browse is clicked, so it is the handler for the modal dialog that
        // click opens.
        test::onNextModal([&](QWidget *search) {
            searchCaption = search->windowTitle();
            // The lowercase "harbor*" still finds "Harbor State CU", so the name match ignores
            // case and "*" is a wildcard.
            QTest::keyClicks(child<QLineEdit>(search, "txtName"), QStringLiteral("harbor*"));
            QTest::mouseClick(child<QPushButton>(search, "cmdFind"), Qt::LeftButton);
            label = child<QLabel>(search, "Label3")->text();
            auto *grid = child<QTableView>(search, "DBGrid1");
            // The grid model has 100 rows although the label counts one record. The number of
            // records found is in Label3, not in the row count.
            QCOMPARE(grid->model()->rowCount(), 100);
            QCOMPARE(grid->model()->columnCount(), 7);
            QCOMPARE(grid->model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Status"));
            // Makes the found record, row 0, the grid's current row before it is confirmed.
            grid->setCurrentIndex(grid->model()->index(0, 1));
            if (byKeyboard) {
                grid->setFocus(Qt::TabFocusReason);
                // Return on the focused grid has to confirm the row just as cmdOk does.
                QTest::keyClick(grid, Qt::Key_Return);
            } else {
                QTest::mouseClick(child<QPushButton>(search, "cmdOk"), Qt::LeftButton);
            }
        });
        QTest::mouseClick(child<QPushButton>(open, "CmdBrowse"), Qt::LeftButton);
        // Closing Browse copies the chosen row's charter into the Open dialog.
        QCOMPARE(child<QLineEdit>(open, "txtCuNumber")->text(), QStringLiteral("60000"));
        auto *upDown = child<QSpinBox>(open, "UpDown1");
        // Stepping up and then down shows that txtYear follows the spin box both ways and ends at
        // 2025, the year that has a report.
        upDown->stepUp();
        QCOMPARE(child<QLineEdit>(open, "txtYear")->text(), QStringLiteral("2026"));
        upDown->stepDown();
        QCOMPARE(child<QLineEdit>(open, "txtYear")->text(), QStringLiteral("2025"));
        reached = true;
        QTest::mouseClick(child<QPushButton>(open, "cmdOk"), Qt::LeftButton);
    });
    // Opens the retrieval dialog modally; this returns only after the handlers above have closed
    // it.
    env.window.runCommand(QStringLiteral("mnuOpenCharter"));
    QVERIFY(reached);
    QCOMPARE(searchCaption, QStringLiteral("Browse"));
    // The count is shown with a leading space, unlike the command-line count, which has none.
    QCOMPARE(label, QStringLiteral(" 1 Records Found"));
    QCOMPARE(env.state.report.header(slot::cu_number), QStringLiteral("60000"));
    QCOMPARE(env.state.report.officialCount(), 3);
    QCOMPARE(env.state.report.branchCount(), 2);
    QCOMPARE(env.window.report()->windowTitle(), QStringLiteral("Quorix - Charter Number 60000"));
    // "h2" is the name in the report's own header, not the credit union table's "Harbor State CU",
    // so the window shows what the report holds.
    QCOMPARE(env.window.report()->findChild<QLineEdit *>(QStringLiteral("txtCuName"))->text(), QStringLiteral("h2"));
    QCOMPARE(env.window.statusText(), QStringLiteral("Ready"));
    // The stored UTC time is shown month first and to the minute; its seconds are dropped.
    QCOMPARE(env.window.uploaderText(), QStringLiteral("Uploaded by Courio on 02/27/2026 14:05 UTC"));
    // A retrieved report has no file behind it, and no message dialog was raised on the way.
    QVERIFY(env.state.currentFileName.isEmpty());
    QVERIFY(env.dialogs.shown().isEmpty());

    // Save after a retrieval has no file to write to: it asks for a name.
    env.dialogs.cancelFile();
    env.window.runCommand(QStringLiteral("mnuSave"));
    QCOMPARE(env.dialogs.shown().size(), 1);
    QCOMPARE(env.dialogs.shown().first().kind, QStringLiteral("save"));

    // Another report in the window is not the one retrieved.
    env.window.runCommand(QStringLiteral("mnuNew"));
    // A new report clears the uploader line left by the retrieval.
    QVERIFY(env.window.uploaderText().isEmpty());
}

void TestRegionalWindows::openDialog_checks_data()
{
    QTest::addColumn<QString>("addLevel");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("retrieved");
    // Typed keys other than digits never reach the field: "6a0-000 1" leaves "60000", which
    // retrieves.
    QTest::newRow("keys other than digits dropped") << "A"
                                                    << "6a0-000 1"
                                                    << ""
                                                    << "60000"
                                                    << "" << true;
    // A state-level user asking for a charter below 60000 gets the access-denied prompt, and the
    // dialog stays open.
    QTest::newRow("state user, federal charter") << "S"
                                                 << "5000"
                                                 << ""
                                                 << "5000"
                                                 << "Federal Credit Union Access Denied." << false;
    // Charter 60000 passes for a state user because the test scopes that user to MD, the report's
    // state.
    QTest::newRow("state user, 60000 passes") << "S"
                                              << "60000"
                                              << ""
                                              << "60000"
                                              << "" << true;
    // An empty number keeps the dialog open without any prompt.
    QTest::newRow("empty") << "A"
                           << ""
                           << ""
                           << ""
                           << "" << false;
    // setText bypasses the key filter, so "12ab" reaches the field; OK then refuses it silently.
    QTest::newRow("pasted non-digits") << "S"
                                       << ""
                                       << "12ab"
                                       << "12ab"
                                       << "" << false;
}

void TestRegionalWindows::openDialog_checks()
{
    QFETCH(QString, addLevel);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, field);
    QFETCH(QString, message);
    QFETCH(bool, retrieved);
    Env env;
    // Index 0 of permissionLevels is the level this data calls addLevel. The MD scope matches the
    // report's state.
    env.state.permissionLevels[0] = addLevel;
    env.state.scopeCode = QStringLiteral("MD");
    bool stayedOpen = false;
    test::onNextModal([&](QWidget *open) {
        auto *number = child<QLineEdit>(open, "txtCuNumber");
        QTest::keyClicks(number, typed);
        // Pasting is simulated with setText, which skips the keystroke filtering.
        if (!pasted.isEmpty())
            number->setText(pasted);
        QCOMPARE(number->text(), field);
        // The year is set directly to 2025, the one year with a report for charter 60000.
        child<QLineEdit>(open, "txtYear")->setText(QStringLiteral("2025"));
        QTest::mouseClick(child<QPushButton>(open, "cmdOk"), Qt::LeftButton);
        // A dialog still visible after OK means the input was refused. Cancel then closes it so
        // runCommand can return.
        stayedOpen = open->isVisible();
        if (stayedOpen)
            QTest::mouseClick(child<QPushButton>(open, "cmdCancel"), Qt::LeftButton);
    });
    env.window.runCommand(QStringLiteral("mnuOpenCharter"));
    QCOMPARE(stayedOpen, !retrieved);
    // Exactly one prompt when a message is expected, none otherwise.
    QCOMPARE(env.dialogs.prompts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty())
        QCOMPARE(env.dialogs.shown().first().title, QStringLiteral("Quorix"));
    // The Env starts with an empty report, so cu_number is filled only when the retrieval
    // happened.
    QCOMPARE(env.state.report.header(slot::cu_number), retrieved ? QStringLiteral("60000") : QString());
}

void TestRegionalWindows::search_districtMustBeNumber_clearAndEmptyOk()
{
    Env env;
    // Built directly and never shown; its click handlers are called as plain methods.
    frmSearch search(env.ctx, {});
    // OK with an empty list does nothing.
    search.cmdOk_Click();
    // Not accepted and no charter chosen, because the grid holds no records yet.
    QVERIFY(search.QDialog::result() != QDialog::Accepted);
    QVERIFY(search.chosenCharter().isEmpty());

    // Typed keys do not change the operator.
    QTest::keyClicks(search.cboOperator, QStringLiteral("   ="));
    // The operator stays at its default "Like".
    QCOMPARE(search.cboOperator->currentText(), QStringLiteral("Like"));

    // A district with text after the number has to be refused before any query is run.
    search.txtDistrict->setText(QStringLiteral("3; drop table CU030"));
    search.cmdFind_Click();
    QCOMPARE(env.dialogs.prompts(), QStringList{QStringLiteral("District must be a whole number.")});
    QCOMPARE(env.dialogs.shown().first().title, QStringLiteral("Quorix"));
    // The refusal shows no rows.
    QCOMPARE(search.searchResult().shownRows, 0);

    // An empty district places no filter on the search, so both of the Env's credit unions are
    // found.
    search.txtDistrict->clear();
    search.cmdFind_Click();
    QCOMPARE(search.Label3->text(), QStringLiteral(" 2 Records Found"));
    // A search that finds nothing leaves no count beside the empty grid.
    search.txtName->setText(QStringLiteral("Nobody*"));
    search.cmdFind_Click();
    // The empty result is also reported as a prompt.
    QCOMPARE(env.dialogs.prompts().last(), QStringLiteral("No Matching Record"));
    QVERIFY(search.Label3->text().isEmpty());
    // The grid's first cell is blank, so no row from the previous search is left behind.
    QVERIFY(search.DBGrid1->model()->index(0, 0).data().toString().isEmpty());
    search.txtName->setText(QStringLiteral("x"));
    // The old-name box is ticked only so Clear has more to undo. Only the label, the name field,
    // the row count and the grid are checked afterwards.
    search.ChkOldName->setChecked(true);
    search.cmdClear_Click();
    QVERIFY(search.Label3->text().isEmpty());
    QVERIFY(search.txtName->text().isEmpty());
    QCOMPARE(search.searchResult().shownRows, 0);
    QVERIFY(search.DBGrid1->model()->index(0, 0).data().toString().isEmpty());
    // OK after Clear chooses nothing, because Clear also removed the rows.
    search.cmdOk_Click();
    QVERIFY(search.chosenCharter().isEmpty());
}

void TestRegionalWindows::commands_runAsProcesses()
{
    Env env;
    ProgramCopy copy;
    // The copy reads the same database the Env filled.
    QVERIFY(copy.setUp(env.db.address()));
    const QTemporaryDir &dir = copy.dir;
    const auto run = [&copy](const QStringList &args, QByteArray &out, QByteArray &err) {
        return copy.run(args, out, err);
    };
    QByteArray out;
    QByteArray err;
    // The search succeeds with exit 0. The row goes to stdout as seven tab-separated fields in
    // grid order, and the count goes to stderr.
    QCOMPARE(run({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("*state*")}, out, err), 0);
    QCOMPARE(out, QByteArray("60000\tHarbor State CU\t1\tS2\t4\tMD\tActive\n"));
    QCOMPARE(err, QByteArray("1 Records Found\n"));
    // Exit status 1 means nothing matched.
    QCOMPARE(run({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("none*")}, out, err), 1);
    QCOMPARE(err, QByteArray("No Matching Record\n"));
    // Exit status 2 means the input was refused before any search, here a district that is not a
    // whole number.
    QCOMPARE(run({QStringLiteral("search"), QStringLiteral("--district"), QStringLiteral("1 or 1=1")}, out, err), 2);
    QCOMPARE(err, QByteArray("District must be a whole number.\n"));

    const QString file = dir.filePath(QStringLiteral("out.xml"));
    // The access-denied refusal of charter 5000 exits with status 1.
    QCOMPARE(
        run({QStringLiteral("retrieve"), QStringLiteral("5000"), QStringLiteral("2025"), QStringLiteral("--out"), file},
            out, err),
        1);
    QCOMPARE(err, QByteArray("Federal Credit Union Access Denied.\n"));
    // 60000 has no report for 2024, which also exits with status 1. Neither refusal creates the
    // output file.
    QCOMPARE(run({QStringLiteral("retrieve"), QStringLiteral("60000"), QStringLiteral("2024"), QStringLiteral("--out"),
                  file},
                 out, err),
             1);
    QCOMPARE(err, QByteArray("Report Not Found.\n"));
    QVERIFY(!QFile::exists(file));
    // A found report is not written over a pipe or device: the save's rename
    // would put a plain file in its place.
    const QString pipe = dir.filePath(QStringLiteral("pipe.xml"));
    // Creates a named pipe at the output path, so the run below meets a path that exists but is
    // not a regular file.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QCOMPARE(run({QStringLiteral("retrieve"), QStringLiteral("60000"), QStringLiteral("2025"), QStringLiteral("--out"),
                  pipe},
                 out, err),
             2);
    QVERIFY2(err.contains("not a regular file"), err.constData());
    struct stat info;
    // lstat examines the path itself, so this shows the pipe is still there and was not replaced.
    QCOMPARE(::lstat(QFile::encodeName(pipe).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    QCOMPARE(run({QStringLiteral("retrieve"), QStringLiteral("60000"), QStringLiteral("2025"), QStringLiteral("--out"),
                  file},
                 out, err),
             0);
    // A successful retrieve reports the path, the charter, the header name "h2", the report date
    // and both counts on stderr.
    QCOMPARE(err, "Wrote " + file.toUtf8() + ": charter 60000, h2, report date 06/30/2025, 3 officials, 2 branches\n");
    QSqlQuery stamp(env.db.db());
    // Gives the report an uploader, so the next summary gains the uploader sentence.
    QVERIFY(stamp.exec(QStringLiteral("update QVXReport set uploaded_by = 'md12', uploaded_at = "
                                      "'2026-01-10T09:00:00Z' where join_number = 124")));
    QCOMPARE(run({QStringLiteral("retrieve"), QStringLiteral("60000"), QStringLiteral("2025"), QStringLiteral("--out"),
                  file},
                 out, err),
             0);
    QVERIFY2(err.endsWith(". Uploaded by md12 on 01/10/2026 09:00 UTC\n"), err.constData());
    // stdout stays empty: the report goes only to the file.
    QVERIFY(out.isEmpty());
    Report read;
    ScriptedDialogs quiet;
    // Reading the written file back with the application's own reader proves it opens. The
    // scripted dialogs take any prompt the reader raises.
    QCOMPARE(ReadReportFile(file, read, quiet), 0);
    QCOMPARE(read.header(slot::cu_number), QStringLiteral("60000"));
    QCOMPARE(read.officialCount(), 3);

    // --help exits 0 and lists both agency commands on stdout.
    QCOMPARE(run({QStringLiteral("--help")}, out, err), 0);
    QVERIFY(out.contains("qvx5 search") && out.contains("qvx5 retrieve"));

    // In Credit Union mode none of the agency's commands runs; each says so
    // under its own name and ends with its own failure status.
    QVERIFY(test::writeAll(dir.filePath(QStringLiteral("qvx5.INI")),
                           "[QVX5]\nApp_Type=1\nServerDB=" + env.db.address().toUtf8() + "\n"));
    for (const QString &command : {QStringLiteral("search"), QStringLiteral("retrieve"), QStringLiteral("upload")}) {
        // Each command, upload included, exits with status 2 and names itself in the message.
        QCOMPARE(run({command, QStringLiteral("60000")}, out, err), 2);
        QCOMPARE(err, "qvx5: " + command.toUtf8() + " runs in Regional Office mode only (App_Type=2 in qvx5.INI)\n");
        QVERIFY(out.isEmpty());
    }
}

// What the central database holds may have come from any filing. The search
// writes it as plain text, one line a credit union; a retrieval writes only a
// file that opens again, with every value as it was, and no more branches.
void TestRegionalWindows::commands_writePlainTextAndFilesThatOpen()
{
    Env env;
    ProgramCopy copy;
    QVERIFY(copy.setUp(env.db.address()));
    QByteArray out;
    QByteArray err;

    // The name holds a tab, a newline and an escape sequence, which on a terminal or in
    // tab-separated output could fake a second row or a screen clear.
    const QString forgedName = QStringLiteral("Forged\tCU\n60003\tFake CU\x1b[2J");
    // Join 125 has no report, so this row can only be found by the search.
    QVERIFY(test::addCreditUnion(env.db, 60002, forgedName, QStringLiteral("1"), QStringLiteral("S2"), 4,
                                 QStringLiteral("MD"), QStringLiteral("Active"), 125));
    QCOMPARE(copy.run({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("forged*")}, out, err), 0);
    // In the output, the tab and the escape byte are written as literal "\x09" and "\x1b" text,
    // and the newline as " / ". The name stays one field on one line.
    QCOMPARE(out, QByteArray("60002\tForged\\x09CU / 60003\\x09Fake CU\\x1b[2J\t1\tS2\t4\tMD\tActive\n"));

    // Markup characters plus U+FFFE, a Unicode noncharacter.
    const QString name = QStringLiteral("Harbor <State> & \"Sons\"") + QChar(0xfffe);
    // Text that would close the isforeign element and open a new branch if it were written without
    // escaping.
    const QString foreign = QStringLiteral("0</isforeign></branch><branch><name>x");
    QSqlQuery q(env.db.db());
    q.prepare(QStringLiteral("update QVXReport set cu_name = ?, state = ? where join_number = 124"));
    q.addBindValue(name);
    q.addBindValue(QStringLiteral("MD"));
    QVERIFY(q.exec());
    // Sets every branch of join 124, so both of its branches carry the value.
    q.prepare(QStringLiteral("update Branches set IsForeign = ? where JOIN_NUMBER = 124"));
    q.addBindValue(foreign);
    QVERIFY(q.exec());
    QVERIFY(q.exec(QStringLiteral("update officials set MidInit = '<&' where JOIN_NUMBER = 124")));
    q.finish();

    const QString file = copy.dir.filePath(QStringLiteral("out.xml"));
    QCOMPARE(copy.run({QStringLiteral("retrieve"), QStringLiteral("60000"), QStringLiteral("2025"),
                       QStringLiteral("--out"), file},
                      out, err),
             0);
    QVERIFY2(err.startsWith("Wrote "), err.constData());
    Report read;
    ScriptedDialogs quiet;
    QCOMPARE(ReadReportFile(file, read, quiet), 0);
    // The markup comes back exactly; only the noncharacter is replaced with U+FFFD.
    QCOMPARE(read.header(slot::cu_name),
             QStringLiteral("Harbor <State> & \"Sons\"") + QChar(QChar::ReplacementCharacter));
    // Still two branches, and the second one holds the text unchanged, so the value did not open a
    // branch of its own.
    QCOMPARE(read.branchCount(), 2);
    QCOMPARE(read.branch(1, bcol::isforeign), foreign);
    QCOMPARE(read.official(0, ocol::midinit), QStringLiteral("<&"));

    // A value no report file can take (a start tag over 64 KiB): nothing is
    // written, and the file that was there stays as it was.
    const QByteArray before = test::readAll(file);
    // The report's cu_number becomes "60000" followed by 70000 zeros. The credit union row still
    // holds charter 60000, so the retrieval finds the report and only the write is refused.
    QVERIFY(q.exec(QStringLiteral("update QVXReport set cu_number = '60000") + QString(70000, QLatin1Char('0')) +
                   QStringLiteral("' where join_number = 124")));
    q.finish();
    // The refusal exits with status 2, and the old file's bytes are unchanged.
    QCOMPARE(copy.run({QStringLiteral("retrieve"), QStringLiteral("60000"), QStringLiteral("2025"),
                       QStringLiteral("--out"), file},
                      out, err),
             2);
    QVERIFY2(err.startsWith("Not written: the report of charter 60000 for 2025 would not open as a report file"),
             err.constData());
    QCOMPARE(test::readAll(file), before);
}

QTEST_MAIN(TestRegionalWindows)
#include "test_regional_windows.moc"
