// Draws the charter search with results, the retrieval window offering a
// charter's years and saying the year's versions, the main window after a
// retrieval and the comparison with the year before and with an earlier
// version, from a small central database made on the spot, into the folder
// named on the command line (default /tmp): frmSearch.png,
// frmSearchByNumber.png, frmSearchByNumber-years.png, retrieved.png,
// frmCompare.png, frmCompare-version.png.
#include "agency_fixture.h"
#include "app/application.h"
#include "app/mdi_main.h"
#include "central/report_store.h"
#include "central/sql_components.h"
#include "core/app_state.h"
#include "forms/qvxmain.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "regional_windows/frm_compare.h"
#include "regional_windows/frm_search.h"
#include "regional_windows/frm_search_by_number.h"
#include "regional/retrieval.h"
#include "submission/connection_state.h"
#include "support/test_support.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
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
    // This year's report and last year's: a new name, a title changed, an
    // official gone and one new, a branch opened and one with a new phone.
    Report r = test::fullReport(6, 3);
    r.setHeader(slot::cu_number, QStringLiteral("4100"));
    r.setHeader(slot::Report_Date, QStringLiteral("12/31/2025"));
    Report last = r;
    last.setHeader(slot::Report_Date, QStringLiteral("12/31/2024"));
    last.setHeader(slot::cu_name, QStringLiteral("Lakeside Teachers Credit Union"));
    last.setOfficial(1, ocol::title, QStringLiteral("Treasurer"));
    last.setOfficial(4, ocol::lastname, QStringLiteral("Okafor"));
    last.setOfficial(4, ocol::firstname, QStringLiteral("Grace"));
    last.setBranch(1, bcol::phone, QStringLiteral("3015550142"));
    last.setBranchCount(2);
    const auto store = [&db](const Report &report, const char *by, const QDateTime &at) {
        StoredReport stored;
        for (int i = 0; i <= slot::comments; ++i)
            stored.header << report.header(i);
        for (int o = 0; o < report.officialCount(); ++o) {
            QStringList row;
            for (int c = 0; c <= ocol::acctnumber; ++c)
                row << report.official(o, c);
            stored.officials << row;
        }
        for (int b = 0; b < report.branchCount(); ++b) {
            QStringList row;
            for (int c = 0; c <= bcol::isforeign; ++c)
                row << report.branch(b, c);
            stored.branches << row;
        }
        stored.uploadedBy = QLatin1String(by);
        stored.uploadedAt = at;
        QSqlDatabase handle = db.db();
        const QString refused = StoreReport(handle, stored);
        if (!refused.isEmpty())
            qWarning("store: %s", qPrintable(refused));
    };
    // This year's filed by Courio first, then corrected by the office: two versions.
    Report filed = r;
    filed.setHeader(slot::phone, QStringLiteral("3015550100"));
    filed.setOfficial(2, ocol::email, QStringLiteral("treasurer@example.org"));
    store(filed, "Courio", QDateTime(QDate(2026, 1, 5), QTime(14, 5), Qt::UTC));
    store(r, "md12", QDateTime(QDate(2026, 1, 10), QTime(9, 0), Qt::UTC));
    store(last, "Courio", QDateTime(QDate(2025, 2, 3), QTime(15, 42), Qt::UTC));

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
        // The charter typed and the field left: the year field offers the years on file.
        frmSearchByNumber open(ctx, {});
        open.show();
        if (!QTest::qWaitForWindowActive(&open))
            return 1;
        open.txtCuNumber->setFocus();
        QTest::keyClicks(open.txtCuNumber, QStringLiteral("4100"));
        open.txtYear->setFocus();
        QTest::qWait(200);
        // First the line under the year, then the year field's list open.
        open.cmdCancel->setFocus();
        open.txtYear->completer()->popup()->hide();
        QTest::qWait(100);
        open.grab().save(folder + QStringLiteral("/frmSearchByNumber.png"));
        open.txtYear->setFocus();
        open.showYears();
        QTest::qWait(200);
        // The list is a window of its own, drawn over the dialog's picture.
        QAbstractItemView *popup = open.txtYear->completer()->popup();
        const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - open.mapToGlobal(QPoint(0, 0));
        const QRect whole = open.rect().united(QRect(at, popup->size()));
        QPixmap picture(whole.size());
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.drawPixmap(-whole.topLeft(), open.grab());
        if (popup->isVisible())
            painter.drawPixmap(at - whole.topLeft(), popup->grab());
        painter.end();
        picture.save(folder + QStringLiteral("/frmSearchByNumber-years.png"));
    }

    RetrievalHooks hooks;
    hooks.server.setStatus = [&window](const QString &t) { window.setStatusText(t); };
    hooks.fillMainForm = [&window] { window.report()->FillMainFormFromReport(); };
    hooks.refreshOfficialsGrid = [&window] { window.report()->RefreshOfficialsGrid(); };
    hooks.setCaption = [&window](const QString &t) { window.report()->setWindowTitle(t); };
    hooks.showUploader = [&window](const QString &t) { window.setUploaderText(t); };
    RetrieveServerReport(ctx, hooks, QStringLiteral("4100"), QStringLiteral("2025"));
    QTest::qWait(200);
    if (!window.grab().save(folder + QStringLiteral("/retrieved.png")))
        return 1;

    bool saved = false;
    test::onNextModal([&](QWidget *w) {
        auto *compare = qobject_cast<frmCompare *>(w);
        QTest::qWait(200);
        saved = w->grab().save(folder + QStringLiteral("/frmCompare.png"));
        if (compare) {
            // This year's first version, chosen from the list.
            compare->cboCompareWith->setFocus();
            QTest::keyClick(compare->cboCompareWith, Qt::Key_Down);
            QTest::qWait(200);
            saved = saved && w->grab().save(folder + QStringLiteral("/frmCompare-version.png"));
        }
        w->close();
    });
    window.runCommand(QStringLiteral("mnuCompare"));
    return saved ? 0 : 1;
}
