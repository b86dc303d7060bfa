// Draws the charter search with results and the main window after a
// retrieval, from a small central database made on the spot, into the folder
// named on the command line (default /tmp): frmSearch.png, frmSearchByNumber.png,
// retrieved.png.
#include "agency_fixture.h"
#include "app/application.h"
#include "app/mdi_main.h"
#include "central/report_store.h"
#include "central/sql_components.h"
#include "core/app_state.h"
#include "forms/qvxmain.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "regional/frm_search.h"
#include "regional/frm_search_by_number.h"
#include "regional/retrieval.h"
#include "submission/connection_state.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace qvx;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");

    test::TestCentralDatabase db(QStringLiteral("sqlite"));
    const char *names[] = {"Lakeside Teachers Federal Credit Union", "Harbor Community Credit Union",
                           "Lakeside Postal Employees Credit Union", "Granite Valley Federal Credit Union",
                           "Lakeside Firefighters Credit Union"};
    for (int i = 0; i < 5; ++i)
        test::addCreditUnion(db, i < 2 ? 4100 + i : 60100 + i, QString::fromLatin1(names[i]),
                             QString::number(1 + i % 3), QStringLiteral("S%1").arg(i + 1), 10 + i,
                             i % 2 ? QStringLiteral("MD") : QStringLiteral("VA"), QStringLiteral("Active"), 200 + i);
    StoredReport stored;
    Report r = test::fullReport(6, 3);
    r.setHeader(slot::cu_number, QStringLiteral("4100"));
    r.setHeader(slot::Report_Date, QStringLiteral("12/31/2025"));
    for (int i = 0; i <= slot::comments; ++i)
        stored.header << r.header(i);
    for (int o = 0; o < r.officialCount(); ++o) {
        QStringList row;
        for (int c = 0; c <= ocol::acctnumber; ++c)
            row << r.official(o, c);
        stored.officials << row;
    }
    for (int b = 0; b < r.branchCount(); ++b) {
        QStringList row;
        for (int c = 0; c <= bcol::isforeign; ++c)
            row << r.branch(b, c);
        stored.branches << row;
    }
    stored.uploadedBy = QStringLiteral("md12");
    stored.uploadedAt = QDateTime(QDate(2026, 1, 10), QTime(9, 0));
    QSqlDatabase handle = db.db();
    const QString stored_ = StoreReport(handle, stored);
    if (!stored_.isEmpty())
        qWarning("store: %s", qPrintable(stored_));

    AppState state;
    state.appType = QStringLiteral("2");
    state.modeText = QStringLiteral("Regional Office ");
    state.permissionLevels = {QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A")};
    state.serverDb = db.address();
    registerServerComponents(state);
    ScriptedDialogs dialogs;
    FixedClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    Context ctx{state, dialogs, clock};
    FixedConnectionState connection{true};
    MDImain window(ctx);
    window.endProgram = [] {};
    registerCommands(window, connection);
    window.resize(1100, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    {
        frmSearch search(ctx, {});
        search.txtName->setText(QStringLiteral("lakeside*"));
        search.cmdFind_Click();
        search.show();
        if (!QTest::qWaitForWindowExposed(&search))
            return 1;
        QTest::qWait(200);
        search.grab().save(folder + QStringLiteral("/frmSearch.png"));
    }

    {
        frmSearchByNumber open(ctx, {});
        open.txtCuNumber->setText(QStringLiteral("4100"));
        open.show();
        if (!QTest::qWaitForWindowExposed(&open))
            return 1;
        QTest::qWait(200);
        open.grab().save(folder + QStringLiteral("/frmSearchByNumber.png"));
    }

    RetrievalHooks hooks;
    hooks.server.setStatus = [&window](const QString &t) { window.setStatusText(t); };
    hooks.fillMainForm = [&window] { window.report()->FillMainFormFromReport(); };
    hooks.refreshOfficialsGrid = [&window] { window.report()->RefreshOfficialsGrid(); };
    hooks.setCaption = [&window](const QString &t) { window.report()->setWindowTitle(t); };
    hooks.showUploader = [&window](const QString &t) { window.setUploaderText(t); };
    RetrieveServerReport(ctx, hooks, QStringLiteral("4100"), QStringLiteral("2025"));
    QTest::qWait(200);
    return window.grab().save(folder + QStringLiteral("/retrieved.png")) ? 0 : 1;
}
