/*
 * Chooses what the program does from its first argument and runs it. The headless tools (check,
 * print, receipt and the Regional Office commands) each build their own QCoreApplication and state
 * and return an exit status; anything else that passes windowStartRefusal opens the windowed
 * program. runWindows shows the splash first. When it elapses, it loads the main window, registers
 * its menu commands through registerCommands, runs start-up, offers and starts crash recovery, and
 * opens a file named on the command line. The registered commands capture the window, its context
 * and the connection by reference, so all three must outlive those commands.
 */
#include "app/application.h"

#include "app/crash_recovery.h"
#include "app/mdi_main.h"
#include "app/shell_windows.h"
#include "app/startup.h"
#include "central/sql_components.h"
#include "core/app_state.h"
#include "forms/filing_commands.h"
#include "forms/qvxmain.h"
#include "forms/statement_commands.h"
#include "platform/clock.h"
#include "platform/qt_dialogs.h"
#include "printing/print_command.h"
#include "printing/print_tool.h"
#include "regional/diff_tool.h"
#include "regional_windows/frm_compare.h"
#include "regional_windows/frm_filing_status.h"
#include "regional_windows/frm_search_by_number.h"
#include "regional/history_command.h"
#include "regional/regional_tool.h"
#include "regional/status_command.h"
#include "submission/connection_state.h"
#include "submission/receipt_command.h"
#include "submission/upload_tool.h"
#include "validation/check_command.h"
#include "validation/validation_gate.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace qvx {

// The command to register as mnuPrint: PrintCommand over the window's report
// window, its File > Save, its status bar and Qt's print dialog.
static std::function<void()> makePrintCommand(MDImain &window)
{
    // Each run makes a fresh dialog seam, owned by the window, and fresh hooks, so no print state
    // carries over from one run to the next.
    return [&window] {
        QtPrintDialogSeam printDialog(&window);
        PrintCommandHooks hooks;
        hooks.gatherMainForm = [&window] {
            // With no report window open, nothing is gathered before printing.
            if (window.report())
                window.report()->GatherMainFormIntoReport();
        };
        // Saving goes through the registered mnuSave command, so saving from print behaves as the
        // menu's File > Save does.
        hooks.save = [&window] { window.runCommand(QStringLiteral("mnuSave")); };
        hooks.setStatus = [&window](const QString &text) { window.setStatusText(text); };
        PrintCommand(window.context().state, window.context().dialogs, printDialog, hooks);
    };
}

void registerCommands(MDImain &window, ConnectionState &connection)
{
    Context &ctx = window.context();
    // One set of filing hooks is copied by value into each filing command's lambda; every copy
    // still refers to the same window.
    FilingHooks hooks;
    hooks.saveToCurrentFile = [&window] { return window.SaveToCurrentFile(); };
    hooks.writeCurrentFile = [&window] { return window.WriteCurrentFile(); };
    hooks.setStatus = [&window](const QString &text) { window.setStatusText(text); };
    hooks.printConfirmation = makeConfirmationPrintHook(ctx, &window);
    hooks.refreshOfficialsGrid = [&window] { window.report()->RefreshOfficialsGrid(); };
    // Qt stacks override cursors, so each setBusy(true) needs its own setBusy(false) to bring the
    // normal cursor back.
    hooks.setBusy = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };

    // The form is gathered into the report before checking, so edits not yet saved are checked
    // too.
    window.setCommand(QStringLiteral("mnuCheck"), [&window, &ctx] {
        CheckReportCommand(ctx, &window, [&window] { window.report()->GatherMainFormIntoReport(); });
    });
    window.setCommand(QStringLiteral("mnuPrint"), makePrintCommand(window));
    window.setCommand(QStringLiteral("mnuWTF"),
                      [&window, &ctx, hooks] { WriteTransmissionFileCommand(ctx, &window, hooks); });
    window.setCommand(QStringLiteral("mnuCourio"),
                      [&window, &ctx, &connection, hooks] { CourioCommand(ctx, &window, connection, hooks); });
    window.setCommand(QStringLiteral("mnuUpload"), [&window, &ctx, hooks] { UploadCommand(ctx, &window, hooks); });
    // Server traffic for retrieval reports through the same status and busy functions as filing.
    RetrievalHooks retrieval;
    retrieval.server.setStatus = hooks.setStatus;
    retrieval.server.setBusy = hooks.setBusy;
    retrieval.fillMainForm = [&window] {
        // The retrieved report takes the place of the one shown: its list
        // steps go with it.
        window.context().state.listHistory.clear();
        window.report()->FillMainFormFromReport();
    };
    retrieval.refreshOfficialsGrid = [&window] { window.report()->RefreshOfficialsGrid(); };
    retrieval.setCaption = [&window](const QString &caption) { window.report()->setWindowTitle(caption); };
    retrieval.showUploader = [&window](const QString &text) { window.setUploaderText(text); };
    window.setCommand(QStringLiteral("mnuOpenCharter"),
                      [&window, &ctx, retrieval] { OpenCharterCommand(ctx, &window, retrieval); });
    CompareHooks compare;
    // Comparison shares retrieval's server hooks; its gather fills the report it is given, not the
    // state's report.
    compare.server = retrieval.server;
    compare.gatherMainForm = [&window](Report &report) { window.report()->GatherMainFormInto(report); };
    window.setCommand(QStringLiteral("mnuCompare"),
                      [&window, &ctx, compare] { CompareWithPreviousYearCommand(ctx, &window, compare); });
    window.setCommand(QStringLiteral("mnuFilingStatus"),
                      [&window, &ctx, retrieval] { FilingStatusCommand(ctx, &window, retrieval); });
    window.setCommand(QStringLiteral("mnuBranch"), [&window, &ctx] { mnuBranch_Click(ctx, &window); });
    window.setCommand(QStringLiteral("mnuCertified"), [&ctx] { mnuCertified_Click(ctx); });
    window.setCommand(QStringLiteral("mnuVerification"), [&ctx] { mnuVerification_Click(ctx); });
}

QString programHelp()
{
    // The windowed usage comes first, then each command's own help text in this order, then print,
    // help and version.
    return QStringLiteral("Usage:\n"
                          "  qvx5 [FILE]\n"
                          "      Starts Quorix. qvx5.INI beside the program chooses the mode.\n"
                          "      A user's own ~/.config/qvx5/qvx5.INI (under $XDG_CONFIG_HOME when\n"
                          "      set), read after it, may set ASP_URL, PostTimeout, DriveA, DriveB\n"
                          "      and RecoveryInterval for that user; its other keys are ignored.\n"
                          "      FILE, a report file or an older record file, opens as\n"
                          "      File > Open > Data File would open it.\n") +
           checkCommandHelp() + uploadCommandHelp() + regionalCommandHelp() + historyCommandHelp() + diffCommandHelp() +
           statusCommandHelp() + receiptCommandHelp() +
           QStringLiteral("  qvx5 print FILE --pdf OUT.pdf\n"
                          "      Prints the report in FILE (a report file or an older record\n"
                          "      file) to the PDF file OUT.pdf, without showing a window.\n"
                          "      Exit status: 0 printed, 2 FILE or OUT.pdf could not be used.\n"
                          "  qvx5 --help\n"
                          "      Shows this text.\n"
                          "  qvx5 --version\n"
                          "      Shows the program's version.\n");
}

QString programVersion()
{
    // For example, "qvx5 (Quorix) " then the build's QVX_VERSION text and a newline.
    return QStringLiteral("qvx5 (Quorix) ") + QStringLiteral(QVX_VERSION) + QLatin1Char('\n');
}

QString commandLineDataFile(const QStringList &arguments)
{
    // Skips argv[0] and every option, and the first other argument wins: "qvx5 -x a.rpt b.rpt"
    // gives the absolute path of a.rpt.
    for (const QString &arg : arguments.mid(1)) {
        if (arg.startsWith(QLatin1Char('-')))
            continue;
        // Relative to where the program was started, as a shell user means it;
        // the file name kept for later saves must not depend on the folder.
        return QFileInfo(arg).absoluteFilePath();
    }
    // Empty when every argument is an option; runWindows then opens no file.
    return QString();
}

static int runCheckTool(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The words after "qvx5 check" are the files to check.
    QStringList files = QCoreApplication::arguments().mid(2);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (files.isEmpty()) {
        err << "usage: qvx5 check FILE..." << Qt::endl;
        // With no files, the usage goes to stderr and the exit status is CheckUnreadable.
        return CheckUnreadable;
    }
    SystemClock clock;
    const int rc = runCheckCommand(files, out, err, clock);
    out.flush();
    err.flush();
    return rc;
}

static void prepareState(AppState &state)
{
    // The INI beside the program chooses the mode; the user's INI, read after it, may override
    // only some keys.
    state.programDir = QCoreApplication::applicationDirPath();
    state.iniPath = QDir(state.programDir).filePath(QStringLiteral("qvx5.INI"));
    state.userIniPath = userIniLocation();
    // Every tool and the windowed program prepare their state here, so they all read the same INI
    // files and register the same components.
    loadPlatformSettings(state);
    registerPermissionComponent(state);
    registerServerComponents(state);
}

// qvx5 receipt: either mode, no start-up checks; it reads only the files named
// and the key qvx5.INI points to.
static int runReceiptTool(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    AppState state;
    prepareState(state);
    // Only the receipt public key is taken from state; no StartUp runs, which is why either mode
    // works.
    const int rc = runReceiptCommand(QCoreApplication::arguments().mid(2), state.receiptPublicKey, out, err);
    out.flush();
    err.flush();
    return rc;
}

namespace {
// Start-up without a window: there is no frame to load, show or hide.
class NoWindowHost : public MainWindowHost
{
public:
    // Each override does nothing.
    void loadMainWindow() override {}
    void hideMenuItem(const QString &) override {}
    void showMainWindow() override {}
    void unloadSplash() override {}
};
} // namespace

using RegionalCommand = int (*)(AppState &, const QStringList &, QTextStream &, QTextStream &, Clock &);

// qvx5 upload, search, retrieve and status: Regional Office mode without a window. The
// start-up checks the user's levels as the windows would; failing them, or a
// qvx5.INI of the other mode, ends with failedExit.
static int runRegionalOfficeTool(int argc, char **argv, RegionalCommand command, int failedExit)
{
    QCoreApplication app(argc, argv);
    // argv[1] is the command word, used only in the mode error message.
    const QString name = QString::fromLocal8Bit(argv[1]);
    const QStringList args = QCoreApplication::arguments().mid(2);
    QTextStream out(stdout);
    QTextStream err(stderr);
    AppState state;
    prepareState(state);
    // Start-up messages are printed to stderr under the name qvx5 instead of shown as dialogs.
    PrintedDialogs startUpDialogs(err, QStringLiteral("qvx5"));
    NoWindowHost host;
    // Any outcome other than Running, such as failing the user's level check, ends with failedExit
    // before the command runs.
    if (StartUp(state, startUpDialogs, host) != StartUpOutcome::Running)
        return failedExit;
    // The mode is checked after StartUp, which has by then read the INI files.
    if (!state.isRegionalOfficeMode()) {
        err << "qvx5: " << name << " runs in Regional Office mode only (App_Type=2 in qvx5.INI)" << Qt::endl;
        return failedExit;
    }
    SystemClock clock;
    const int rc = command(state, args, out, err, clock);
    out.flush();
    err.flush();
    return rc;
}

static int runWindows(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QVX5"));
    QApplication::setOrganizationName(QStringLiteral("Vantor"));

    AppState state;
    prepareState(state);
    QtDialogs dialogs;
    SystemClock clock;
    AppShell shell;
    Context ctx{state, dialogs, clock};
    ctx.shell = &shell;
    // The registered commands capture connection by reference; it lives until runWindows returns,
    // after the event loop ends.
    SystemConnectionState connection;

    auto splash = std::make_unique<frmSplash>();
    MainWindowHostImpl host(ctx, splash.get());
    // Created only once start-up succeeds, so endProgram checks it for null in case the program
    // ends before that.
    std::unique_ptr<CrashRecovery> recovery;
    int exitCode = 0;
    bool ended = false;
    // All window set-up waits for the splash's elapsed signal and runs inside app.exec().
    QObject::connect(splash.get(), &frmSplash::elapsed, [&] {
        host.loadMainWindow();
        MDImain *window = host.mainWindow();
        dialogs.setOwner(window);
        dialogs.helpViewer = [window](const QString &topic) { window->showHelp(topic); };
        registerCommands(*window, connection);
        window->endProgram = [&] {
            // Only an end the user chose drops the recovery copy.
            if (recovery)
                recovery->discard();
            ended = true;
            QCoreApplication::exit(0);
        };
        // StartUp runs with the window loaded and its commands registered. EndProgram exits with 0
        // before any crash recovery is made.
        if (StartUp(state, dialogs, host) == StartUpOutcome::EndProgram) {
            ended = true;
            exitCode = 0;
            QCoreApplication::exit(0);
            return;
        }
        splash->close();
        // The snapshot gathers the form into a copy of state.report, leaving the report shown
        // untouched.
        recovery = std::make_unique<CrashRecovery>(state, [window, &state] {
            Report copy = state.report;
            window->report()->GatherMainFormInto(copy);
            return copy;
        });
        // A restored report has changes saved nowhere else; a file named on
        // the command line must not replace it.
        const bool restored = recovery->offerRestore(dialogs);
        if (restored)
            window->showRecoveredReport();
        // The interval is kept in seconds: 300 gives 300000 ms.
        recovery->start(state.recoveryIntervalSeconds * 1000);
        const QString file = commandLineDataFile(QCoreApplication::arguments());
        if (!restored && !file.isEmpty())
            window->runGuarded([window, file] { window->openDataFile(file); });
    });
    splash->show();
    const int rc = app.exec();
    (void)ended;
    // A nonzero exitCode takes the place of the event loop's return value.
    return exitCode ? exitCode : rc;
}

QString windowStartRefusal(const QByteArray &firstArgument, bool hasDisplay)
{
    // Only a first argument that is not an option is tested as a file.
    if (!firstArgument.isEmpty() && !firstArgument.startsWith('-')) {
        const QString word = QString::fromLocal8Bit(firstArgument);
        // A word that names nothing on disk is a mistyped command unless it
        // looks like a path; either way the window would only open to refuse it.
        if (!QFileInfo::exists(word) && !QFileInfo(word).isSymLink()) {
            // Any '.', '/' or '\' makes the word path-like: "reprot" is refused as an unknown
            // command, "reprot.rpt" as a missing file.
            static const QRegularExpression pathLike(QStringLiteral("[./\\\\]"));
            if (!word.contains(pathLike))
                return QStringLiteral("qvx5: '") + word +
                       QStringLiteral("' is neither a command nor a file. Commands: check, print, upload, search, "
                                      "retrieve, history, diff, status, receipt (qvx5 --help)\n");
            return QStringLiteral("qvx5: ") + word + QStringLiteral(": no such file\n");
        }
        if (QFileInfo(word).isDir())
            return QStringLiteral("qvx5: ") + word + QStringLiteral(": is a folder, not a file\n");
    }
    // Checked after the file, so a bad file name is reported even when there is no display.
    if (!hasDisplay)
        return QStringLiteral("qvx5: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set). "
                              "The commands that need none are listed by qvx5 --help.\n");
    return QString();
}

// Qt's platform plugin ends the process with an abort when there is no
// display; say so before it is loaded.
static bool hasDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // A set QT_QPA_PLATFORM counts as a display, since the plugin it chooses may need no display
    // server.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

int runProgram(int argc, char **argv)
{
    // Only argv[1] chooses the command, matched exactly and case-sensitively.
    const QByteArray first = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (first == "check")
        return runCheckTool(argc, argv);
    if (first == "print")
        return runPrintTool(argc, argv);
    if (first == "search")
        return runRegionalOfficeTool(argc, argv, runSearchCommand, RegionalFailed);
    if (first == "retrieve")
        return runRegionalOfficeTool(argc, argv, runRetrieveCommand, RegionalFailed);
    if (first == "diff")
        return runRegionalOfficeTool(argc, argv, runDiffCommand, DiffFailed);
    // history and status exit with 2 when start-up fails or the mode is wrong.
    if (first == "history")
        return runRegionalOfficeTool(argc, argv, runHistoryCommand, 2);
    if (first == "upload")
        return runRegionalOfficeTool(argc, argv, runUploadCommand, UploadSomeFailed);
    if (first == "status")
        return runRegionalOfficeTool(argc, argv, runStatusCommand, 2);
    if (first == "receipt")
        return runReceiptTool(argc, argv);
    if (first == "--help" || first == "-h" || first == "help") {
        std::fputs(programHelp().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (first == "--version") {
        std::fputs(programVersion().toLocal8Bit().constData(), stdout);
        return 0;
    }
    // No command matched. The refusal is checked before QApplication is built, so Qt's platform
    // plugin is never loaded without a display.
    if (const QString refusal = windowStartRefusal(first, hasDisplay()); !refusal.isEmpty()) {
        std::fputs(refusal.toLocal8Bit().constData(), stderr);
        // Exit status 2 for a refused start, the status print uses for a file it cannot use.
        return 2;
    }
    return runWindows(argc, argv);
}

} // namespace qvx
