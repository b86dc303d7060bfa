// Not a test: draws every dialog window of the Credit Union path, and the help
// window at the top, the filing steps and the message index of each guide, at
// one font size into PNG files, for looking at whether sizes follow the font:
//   window_screenshots FOLDER [POINTS]
#include "app/shell_windows.h"
#include "core/app_state.h"
#include "forms/frm_branch.h"
#include "forms/frm_sec_comp.h"
#include "forms/frm_seo_change.h"
#include "forms/row_paste.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "support/test_support.h"
#include "validation/frm_messages.h"

#include <QApplication>
#include <QDir>
#include <QTest>

using namespace qvx;

static bool save(QWidget &w, const QString &folder, const QString &name, int points)
{
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return false;
    QTest::qWait(100);
    const QString file = QDir(folder).filePath(QStringLiteral("%1-%2pt.png").arg(name).arg(points));
    const bool ok = w.grab().save(file);
    w.hide();
    return ok;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int points = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 9;
    QFont font = QApplication::font();
    font.setPointSize(points);
    QApplication::setFont(font);

    AppState state;
    state.appType = QStringLiteral("1");
    state.report = test::fullReport(5, 3);
    state.resultKind = ResultKind::Upload;
    state.UploadStatus = QStringLiteral("Transmission Successful!");
    ScriptedDialogs dialogs;
    FixedClock clock(QDateTime(QDate(2006, 1, 15), QTime(10, 0)));
    Context ctx{state, dialogs, clock};

    bool ok = true;
    frmSplash splash(60000);
    ok = save(splash, folder, QStringLiteral("frmSplash"), points) && ok;
    frmAbout about(state);
    ok = save(about, folder, QStringLiteral("frmAbout"), points) && ok;
    frmMessages messages(ctx);
    messages.setWindowTitle(QStringLiteral("Courio Data"));
    ok = save(messages, folder, QStringLiteral("frmMessages"), points) && ok;
    // The same confirmation with the receipt of an accepted filing under Status.
    state.UploadStatus = QStringLiteral("Transmission Successful!");
    state.UploadReceipt.received = true;
    state.UploadReceipt.number = QStringLiteral("QR-00001234");
    state.UploadReceipt.storedAt = QStringLiteral("2026-03-01T14:05:09Z");
    state.UploadReceipt.sha256 = QStringLiteral("3f0a9c1e5b7d2468ace13579bdf02468ace13579bdf02468ace13579bdf0246a");
    state.UploadReceipt.saved = true;
    state.UploadReceipt.note = QStringLiteral("Receipt saved to /home/pat/Quorix/cu12345-2005.xml.receipt");
    frmMessages receiptMessages(ctx);
    receiptMessages.setWindowTitle(QStringLiteral("Courio Data"));
    ok = save(receiptMessages, folder, QStringLiteral("frmMessages-receipt"), points) && ok;
    state.UploadReceipt = {};
    frmBranch branch(ctx);
    ok = save(branch, folder, QStringLiteral("frmBranch"), points) && ok;
    FrmSecComp secComp(ctx, [] { return true; });
    ok = save(secComp, folder, QStringLiteral("FrmSecComp"), points) && ok;
    frmSEOChange seo(ctx);
    ok = save(seo, folder, QStringLiteral("frmSEOChange"), points) && ok;
    // Officials pasted from a spreadsheet, some of them with mistakes.
    const QString pasted =
        QStringLiteral("lastname\tfirstname\tmidinit\ttitle\tstatus\tcity\tstate\tzip_code\thpone\temail\n"
                       "Alvarez\tMaria\tT\tChairperson\tP\tRaleigh\tNC\t27601\t(919) 555-0142\tmalvarez@example.org\n"
                       "Brooks\tDaniel\t\tvice-chairperson\tP\tCary\tnc\t27511-3302\t919 555 0188\t\n"
                       "Chen\tLi\tW\tTreasurer\tFull Time\tDurham\tNC\t27701\t555-01\tlchen@example.org\n"
                       "\n"
                       "Dube\tSipho\t\tManager/CEO\tF\tApex\tNC\t27502\t9195550107\tsdube@example.org\n"
                       "Evans\tRuth\tA\tBoard Member\tP\tGarner\tCN\t2752O\t\trevans@example.org\n");
    const ImportPlan plan = planRowImport(pasted, RowList::Officials, 5);
    // Over a list of five, which the rows could also replace; what Check
    // will report of them beside.
    Report five;
    five.setOfficialCount(5);
    frmPastePreview preview(plan, pasteTitle(RowList::Officials), QStringLiteral("the clipboard"), nullptr,
                            plan.takenCount(), checkWarnings(plan, five, QDate(2006, 1, 15)),
                            planRowImport(pasted, RowList::Officials, 5, true).takenCount());
    ok = save(preview, folder, QStringLiteral("frmPastePreview"), points) && ok;
    for (const char *guide : {"qvx", "qvx-regional"}) {
        for (const char *topic : {"", "filing", "messages"}) {
            HelpWindow help;
            // An anchor is scrolled to only in a window that has its size.
            help.show();
            ok = QTest::qWaitForWindowExposed(&help) && ok;
            const QString path =
                QStringLiteral(QVX_SOURCE_DIR "/help/") + QLatin1String(guide) + QStringLiteral(".html");
            ok = help.open(path, QLatin1String(topic)) && ok;
            QString name = QStringLiteral("help-") + QLatin1String(guide);
            if (*topic)
                name += QLatin1Char('-') + QLatin1String(topic);
            ok = save(help, folder, name, points) && ok;
        }
    }
    return ok ? 0 : 1;
}
