// Draws the filing status window over a central database, as an agency-wide
// user sees it today, at the window's default size:
//   filing_status_screenshot CENTRAL_DB OUT.png [YEAR]
// (e.g. the demo agency of `make run-regional`, build/demo/central.sqlite).
// Run under xvfb-run or with QT_QPA_PLATFORM=offscreen.
#include "app/application.h"
#include "app/mdi_main.h"
#include "central/sql_components.h"
#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "regional/frm_filing_status.h"
#include "submission/connection_state.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <cstdio>

using namespace qvx;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: filing_status_screenshot CENTRAL_DB OUT.png [YEAR]\n", stderr);
        return 2;
    }
    AppState state;
    ScriptedDialogs dialogs;
    SystemClock clock;
    Context ctx{state, dialogs, clock};
    state.appType = QStringLiteral("2");
    state.modeText = QStringLiteral("Regional Office ");
    state.permissionLevels = {QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A")};
    state.serverDb = QString::fromLocal8Bit(argv[1]);
    registerServerComponents(state);
    FixedConnectionState connection{true};
    MDImain window(ctx);
    window.endProgram = [] {};
    registerCommands(window, connection);
    window.show();
    window.runCommand(QStringLiteral("mnuFilingStatus"));
    auto *status = window.findChild<frmFilingStatus *>();
    if (!status)
        return 1;
    if (argc > 3)
        status->loadYear(QString::fromLocal8Bit(argv[3]).toInt());
    for (const auto &shown : dialogs.shown())
        std::fprintf(stderr, "%s\n", qPrintable(shown.prompt));
    test::showSettled(status);
    QApplication::processEvents();
    const bool saved = status->grab().save(QString::fromLocal8Bit(argv[2]));
    std::printf("%s: %dx%d, %s\n", argv[2], status->width(), status->height(), qPrintable(status->lblCounts->text()));
    return saved ? 0 : 1;
}
