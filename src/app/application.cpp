#include "app/application.h"

#include "app/app_state.h"
#include "app/mdi_main.h"
#include "app/shell_windows.h"
#include "app/startup.h"
#include "platform/clock.h"
#include "platform/qt_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace qvx {

void registerCommands(MDImain &window)
{
    (void)window;
}

static void prepareState(AppState &state)
{
    state.programDir = QCoreApplication::applicationDirPath();
    state.iniPath = QDir(state.programDir).filePath(QStringLiteral("qvx5.INI"));
    loadPlatformSettings(state);
    registerPermissionComponent(state);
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
    Context ctx{state, dialogs, clock};

    auto splash = std::make_unique<frmSplash>();
    MainWindowHostImpl host(ctx, splash.get());
    int exitCode = 0;
    bool ended = false;
    QObject::connect(splash.get(), &frmSplash::elapsed, [&] {
        host.loadMainWindow();
        MDImain *window = host.mainWindow();
        dialogs.setOwner(window);
        registerCommands(*window);
        window->endProgram = [&] {
            ended = true;
            QCoreApplication::exit(0);
        };
        if (StartUp(state, dialogs, host) == StartUpOutcome::EndProgram) {
            ended = true;
            exitCode = 0;
            QCoreApplication::exit(0);
            return;
        }
        splash->close();
    });
    splash->show();
    const int rc = app.exec();
    (void)ended;
    return exitCode ? exitCode : rc;
}

int runProgram(int argc, char **argv) { return runWindows(argc, argv); }

} // namespace qvx
