#include "app/crash_recovery.h"
#include "app/mdi_main.h"
#include "core/app_state.h"
#include "forms/qvxmain.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "report/report_file.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvx;

namespace {

// One run of the program's windows: the state, the frame and a recovery over
// them, as the program wires them.
struct Run
{
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
    MDImain window{ctx};
    CrashRecovery recovery;

    explicit Run(const QString &path)
        : recovery(
              state,
              [this] {
                  Report copy = state.report;
                  window.report()->GatherMainFormInto(copy);
                  return copy;
              },
              path)
    {
        state.appType = QStringLiteral("1");
        window.endProgram = [] {};
    }
};

Report readBack(const QString &path)
{
    Report r;
    ScriptedDialogs dialogs;
    if (ReadReportFile(path, r, dialogs) != 0)
        r.setHeader(slot::cu_name, QStringLiteral("<unreadable>"));
    return r;
}

} // namespace

class TestCrashRecovery : public QObject
{
    Q_OBJECT

private slots:
    void write_onlyWhileChanged_neverOverReportFile();
    void restore_yesShowsTypedWork_noDeletes();
    void restore_unreadableFile_isDropped();
    void process_killedAfterWrite_offersTypedValues();
};

void TestCrashRecovery::write_onlyWhileChanged_neverOverReportFile()
{
    QTemporaryDir dir;
    const QString recoveryPath = dir.filePath(QStringLiteral("data/recovery.xml"));
    const QString reportPath = dir.filePath(QStringLiteral("report.xml"));
    Run run(recoveryPath);
    run.state.report = test::fullReport(3, 2);
    run.state.currentFileName = reportPath;
    run.state.PinNumber = QStringLiteral("8642");
    QVERIFY(test::writeAll(reportPath, "original"));
    run.window.report()->FillMainFormFromReport();
    run.window.report()->RefreshOfficialsGrid();
    run.state.reportChanged = false;

    QVERIFY(!run.recovery.writeNow());
    QVERIFY(!QFileInfo::exists(recoveryPath));

    // Typing sets the flag; the copy carries what is on the screen while the
    // program's report keeps what was last gathered.
    run.window.report()->txtCuName->clear();
    QTest::keyClicks(run.window.report()->txtCuName, QStringLiteral("Typed FCU"));
    QVERIFY(run.state.reportChanged);
    QVERIFY(run.recovery.writeNow());

    const Report saved = readBack(recoveryPath);
    QCOMPARE(saved.header(slot::cu_name), QStringLiteral("Typed FCU"));
    QCOMPARE(saved.officialCount(), 3);
    QCOMPARE(saved.branchRow(1), run.state.report.branchRow(1));
    QVERIFY(run.state.report.header(slot::cu_name) != QStringLiteral("Typed FCU"));
    QCOMPARE(test::readAll(reportPath), QByteArray("original"));
    QCOMPARE(QFileInfo(recoveryPath).permissions() & 0x0077, QFile::Permissions());
    QCOMPARE(QFileInfo(recoveryPath).permissions() & (QFile::ReadOwner | QFile::WriteOwner),
             QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(test::readAll(recoveryPath).contains("pin=\"\""));

    run.recovery.discard();
    QVERIFY(!QFileInfo::exists(recoveryPath));
}

void TestCrashRecovery::restore_yesShowsTypedWork_noDeletes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recovery.xml"));
    {
        Run crashed(path);
        crashed.state.report = test::fullReport(2, 1);
        crashed.window.report()->FillMainFormFromReport();
        crashed.window.report()->RefreshOfficialsGrid();
        crashed.window.report()->txtCuNumber->setText(QStringLiteral("54321"));
        crashed.state.reportChanged = true;
        QVERIFY(crashed.recovery.writeNow());
    }

    {
        // No program-wide file yet: nothing is asked.
        Run none(dir.filePath(QStringLiteral("other.xml")));
        QVERIFY(!none.recovery.offerRestore(none.dialogs));
        QVERIFY(none.dialogs.shown().isEmpty());
    }

    {
        Run next(path);
        next.state.currentFileName = dir.filePath(QStringLiteral("last.xml"));
        next.dialogs.answerMessage(MsgResult::Yes);
        QVERIFY(next.recovery.offerRestore(next.dialogs));
        next.window.showRecoveredReport();
        QCOMPARE(next.dialogs.shown().size(), 1);
        const auto asked = next.dialogs.shown().first();
        QCOMPARE(asked.prompt, QStringLiteral("Quorix closed before your last changes were saved. Restore them?"));
        QCOMPARE(asked.style, int(YesNo | Question));
        QCOMPARE(asked.title, QStringLiteral("Vantor Quorix"));
        QCOMPARE(next.window.report()->txtCuNumber->text(), QStringLiteral("54321"));
        QCOMPARE(next.state.report.officialCount(), 2);
        QCOMPARE(next.window.report()->windowTitle(), QStringLiteral("Quorix"));
        QVERIFY(next.state.currentFileName.isEmpty());
        QVERIFY(next.state.reportChanged);
        // The copy stays until the program ends normally or writes a newer one.
        QVERIFY(QFileInfo::exists(path));
    }

    {
        Run declined(path);
        declined.dialogs.answerMessage(MsgResult::No);
        QVERIFY(!declined.recovery.offerRestore(declined.dialogs));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(declined.state.report, Report());
        QVERIFY(!declined.state.reportChanged);
    }
}

void TestCrashRecovery::restore_unreadableFile_isDropped()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recovery.xml"));
    QVERIFY(test::writeAll(path, "<Report><cu_name>half"));
    Run run(path);
    run.state.report.setHeader(slot::cu_name, QStringLiteral("Kept"));
    run.dialogs.answerMessage(MsgResult::Yes);
    QVERIFY(!run.recovery.offerRestore(run.dialogs));
    QCOMPARE(run.state.report.header(slot::cu_name), QStringLiteral("Kept"));
    QVERIFY(!QFileInfo::exists(path));
}

namespace {

// The real program on a private X display, driven by xdotool as a user's
// keyboard would drive it.
class Desktop
{
public:
    ~Desktop()
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.kill();
            m_xvfb.waitForFinished(5000);
        }
    }

    // Empty when the display runs, else why not.
    QString start()
    {
        for (const char *tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                return QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
        m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        // -noreset: by default the server resets when its last client leaves,
        // and each xdotool call is a client that leaves; a connection made
        // during the reset is refused ("Can't open display").
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                      QStringLiteral("-noreset")});
        if (!m_xvfb.waitForStarted(5000))
            return QStringLiteral("Xvfb did not start");
        QDeadlineTimer deadline(15000);
        while (!m_xvfb.canReadLine() && !deadline.hasExpired())
            m_xvfb.waitForReadyRead(200);
        const QByteArray number = m_xvfb.readLine().trimmed();
        if (number.isEmpty())
            return QStringLiteral("Xvfb gave no display");
        m_display = QStringLiteral(":") + QString::fromLatin1(number);
        return QString();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    // Runs xdotool; false when it failed or did not finish in time.
    bool xdotool(const QStringList &args, QString *output = nullptr, int timeoutMs = 20000) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(2000);
            return false;
        }
        if (p.exitCode() != 0) {
            qWarning() << "xdotool" << args << "failed:" << p.readAllStandardError();
            return false;
        }
        if (output)
            *output = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        return true;
    }

    // The first window whose title matches the pattern, waiting for it. A
    // sanitizer build on a busy machine can take well over 20 s to get past
    // its splash, so the wait is generous; it ends as soon as the window shows.
    // A search walks every window's tree; a window that goes away meanwhile
    // (the splash screen closing) makes it fail with BadWindow, so a failed
    // search is tried again until the time is up.
    QString waitForWindow(const QString &titlePattern) const
    {
        QDeadlineTimer deadline(90000);
        while (!deadline.hasExpired()) {
            QString found;
            if (xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), titlePattern},
                        &found, int(deadline.remainingTime())) &&
                !found.isEmpty())
                return found.section(QLatin1Char('\n'), 0, 0);
            QTest::qWait(200);
        }
        return QString();
    }

    bool focusAndType(const QString &window, const QStringList &keys, const QString &text = QString()) const
    {
        if (!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}))
            return false;
        QTest::qWait(300);
        if (!keys.isEmpty() &&
            !xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")} + keys))
            return false;
        return text.isEmpty() ||
               xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), text});
    }

private:
    QProcess m_xvfb;
    QString m_display;
};

bool waitForFile(const QString &path, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!QFileInfo::exists(path)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

} // namespace

void TestCrashRecovery::process_killedAfterWrite_offersTypedValues()
{
    Desktop desktop;
    if (const QString why = desktop.start(); !why.isEmpty())
        QFAIL(qPrintable(why));

    // The program in a folder of its own, so its qvx5.INI is this test's, and
    // a data folder of its own.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("qvx5"));
    QVERIFY(QFile::copy(QStringLiteral(QVX_BUILD_DIR "/qvx5"), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(test::writeAll(dir.filePath(QStringLiteral("qvx5.INI")), "[QVX5]\nApp_Type=1\nRecoveryInterval=1\n"));
    QProcessEnvironment env = desktop.environment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("share")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    const QString recoveryPath = dir.filePath(QStringLiteral("share/Vantor/QVX5/recovery.xml"));
    // A sanitizer build checks the program for leaks at its end; the X
    // connection's D-Bus library keeps one buffer of its own to the last.
    QVERIFY(test::writeAll(dir.filePath(QStringLiteral("lsan.supp")), "leak:libdbus-1.so\n"));
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=") + dir.filePath(QStringLiteral("lsan.supp")));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    QVERIFY(first.waitForStarted(5000));
    const QString mainWindow = desktop.waitForWindow(QStringLiteral("^Vantor"));
    QVERIFY2(!mainWindow.isEmpty(), "the main window did not show");
    // The charter number is the first field of the report window.
    QVERIFY(desktop.focusAndType(mainWindow, {}, QStringLiteral("12345")));
    QVERIFY2(waitForFile(recoveryPath, 30000), "no recovery file was written");
    QTest::qWait(1500); // one more write, with every key typed
    QCOMPARE(readBack(recoveryPath).header(slot::cu_number), QStringLiteral("12345"));
    first.kill(); // SIGKILL: no chance to clean up
    QVERIFY(first.waitForFinished(5000));
    QVERIFY(QFileInfo::exists(recoveryPath));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {});
    QVERIFY(second.waitForStarted(5000));
    const QString prompt = desktop.waitForWindow(QStringLiteral("^Vantor Quorix$"));
    QVERIFY2(!prompt.isEmpty(), "no restore prompt");
    QVERIFY(desktop.focusAndType(prompt, {QStringLiteral("Return")})); // Yes is the default button
    // What the window now shows goes into the next write: take the old copy
    // away and wait for the new one.
    QTest::qWait(500);
    QFile::remove(recoveryPath);
    QVERIFY2(waitForFile(recoveryPath, 30000), "the restored report was not written again");
    QCOMPARE(readBack(recoveryPath).header(slot::cu_number), QStringLiteral("12345"));

    // File > Exit, No to saving: a normal end leaves no recovery file.
    const QString restored = desktop.waitForWindow(QStringLiteral("^Vantor"));
    QVERIFY(desktop.focusAndType(restored, {QStringLiteral("alt+f"), QStringLiteral("x")}));
    const QString savePrompt = desktop.waitForWindow(QStringLiteral("^Vantor Quorix$"));
    QVERIFY2(!savePrompt.isEmpty(), "no exit prompt");
    QVERIFY(desktop.focusAndType(savePrompt, {QStringLiteral("alt+n")}));
    QVERIFY2(second.waitForFinished(15000), "the program did not end");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(recoveryPath));
}

QTEST_MAIN(TestCrashRecovery)
#include "test_crash_recovery.moc"
