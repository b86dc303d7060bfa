// Draws the filing status window over a central database, as an agency-wide
// user sees it today, at the window's default size:
//   filing_status_screenshot CENTRAL_DB OUT.png [YEAR] [--by-state] [--pdf OUT.pdf]
// (e.g. the demo agency of `make run-regional`, build/demo/central.sqlite).
// Run under xvfb-run or with QT_QPA_PLATFORM=offscreen.
#include "app/application.h"
#include "app/mdi_main.h"
#include "central/sql_components.h"
#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "regional_windows/frm_filing_status.h"
#include "submission/connection_state.h"
#include "support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <cstdio>

using namespace qvx;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: filing_status_screenshot CENTRAL_DB OUT.png [YEAR] [--by-state] [--pdf OUT.pdf]\n", stderr);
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
    for (int i = 3; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--by-state") {
            status->cboChartBy->setCurrentIndex(1);
        } else if (QByteArray(argv[i]) == "--pdf" && i + 1 < argc) {
            // The window's own PDF command, its file dialog answered.
            dialogs.answerFile(QString::fromLocal8Bit(argv[++i]));
            status->cmdPdf_Click();
        } else {
            status->loadYear(QString::fromLocal8Bit(argv[i]).toInt());
        }
    }
    for (const auto &shown : dialogs.shown())
        std::fprintf(stderr, "%s\n", qPrintable(shown.prompt));
    test::showSettled(status);
    // Drawn at its size on an office's screen; the offscreen screen is smaller,
    // and the window fits itself to the screen it is shown on.
    status->resize(1280, 840);
    QApplication::processEvents();
    const bool saved = status->grab().save(QString::fromLocal8Bit(argv[2]));
    std::printf("%s: %dx%d, %s\n", argv[2], status->width(), status->height(), qPrintable(status->lblCounts->text()));
    return saved ? 0 : 1;
}
