// Draws the main window with the report window holding a filled report and
// writes it to the PNG named on the command line (default /tmp/qvxmain.png):
//   qvxmain_screenshot [OUT.png [WIDTH HEIGHT [REPORT.xml]]]
// REPORT.xml, a report file, is shown instead of the test's own report.
#include "core/app_state.h"
#include "app/mdi_main.h"
#include "forms/display_grid_model.h"
#include "forms/qvxmain.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "report/report_file.h"
#include "support/test_support.h"

#include <QApplication>
#include <QTableView>
#include <QTest>

using namespace qvx;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/qvxmain.png");
    const int width = argc > 3 ? QString::fromLocal8Bit(argv[2]).toInt() : 1024;
    const int height = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 768;

    AppState state;
    state.appType = QStringLiteral("1");
    state.report = test::fullReport(5, 0);
    ScriptedDialogs dialogs;
    if (argc > 4 && ReadReportFile(QString::fromLocal8Bit(argv[4]), state.report, dialogs) != 0)
        return 1;
    FixedClock clock(QDateTime(QDate(2006, 1, 15), QTime(10, 0)));
    Context ctx{state, dialogs, clock};

    MDImain window(ctx);
    window.endProgram = [] {};
    window.report()->FillMainFormFromReport();
    window.report()->RefreshOfficialsGrid();
    window.report()->DBGrid1->setCurrentIndex(window.report()->gridModel()->index(1, 0));
    window.resize(width, height);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QTest::qWait(200);
    return window.grab().save(out) ? 0 : 1;
}
