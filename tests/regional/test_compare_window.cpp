// The comparison window as an examiner reads it: values shown as the report's
// windows show them, added and removed officials one line each, and the
// comparison exported and printed as the filing status is.

#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "printing/print_command.h"
#include "printing/recording_printer.h"
#include "regional/compare_printout.h"
#include "regional_windows/frm_compare.h"
#include "support/test_support.h"

#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace qvx;

namespace {

// A row value-initialized by {}, so every column not set here is empty; the status is always "F"
// and the work phone is optional.
Report::OfficialRow official(const QString &last, const QString &first, const QString &title,
                             const QString &workPhone = QString())
{
    Report::OfficialRow row{};
    row[ocol::lastname] = last;
    row[ocol::firstname] = first;
    row[ocol::title] = title;
    row[ocol::status] = QStringLiteral("F");
    row[ocol::wphone] = workPhone;
    return row;
}

// The street is the same for every branch; foreign takes "0" or "1".
Report::BranchRow branch(const QString &name, const QString &phone, const QString &foreign)
{
    Report::BranchRow row{};
    row[bcol::name] = name;
    row[bcol::street] = QStringLiteral("1 Main St");
    row[bcol::phone] = phone;
    row[bcol::isforeign] = foreign;
    return row;
}

// Last year's report and this year's, differing in every way the window
// shows a value of its own.
std::pair<Report, Report> reports()
{
    // The older report holds a ten-digit phone, a seven-digit fax and the flag at "0".
    Report older;
    older.setHeader(slot::phone, QStringLiteral("3025550100"));
    older.setHeader(slot::fax, QStringLiteral("5550199"));
    older.setHeader(slot::official_changed, QStringLiteral("0"));
    older.appendOfficial(official(QStringLiteral("Brown"), QStringLiteral("Tom"), QStringLiteral("Secretary"),
                                  QStringLiteral("3025550111")));
    older.appendOfficial(official(QStringLiteral("Smith"), QStringLiteral("John"), QStringLiteral("President")));
    older.appendBranch(branch(QStringLiteral("Main Office"), QStringLiteral("3025550100"), QStringLiteral("0")));
    older.appendBranch(branch(QStringLiteral("London"), QStringLiteral("4420794609"), QStringLiteral("1")));
    // The newer report is a copy of the older one with a changed phone, an emptied fax, the flag
    // at "1", Brown's work phone changed, Smith's row replaced by Green, and both branch phones
    // changed.
    Report newer = older;
    newer.setHeader(slot::phone, QStringLiteral("3025550177"));
    newer.setHeader(slot::fax, QString());
    newer.setHeader(slot::official_changed, QStringLiteral("1"));
    newer.setOfficial(0, ocol::wphone, QStringLiteral("3025550122"));
    newer.setOfficialRow(1, official(QStringLiteral("Green"), QStringLiteral("Ann"), QStringLiteral("Director"),
                                     QStringLiteral("3025550133")));
    newer.setBranch(0, bcol::phone, QStringLiteral("3025550178"));
    newer.setBranch(1, bcol::phone, QStringLiteral("4420794610"));
    return {older, newer};
}

// Walks the tree one step of the path at a time, taking the first child whose column 0 starts with
// the step, so "Green, Ann" also matches "Green, Ann — Director"; it returns null as soon as a
// step finds nothing, and null for an empty path.
QTreeWidgetItem *findRow(QTreeWidget *tree, const QStringList &path)
{
    QTreeWidgetItem *found = nullptr;
    for (const QString &step : path) {
        QTreeWidgetItem *next = nullptr;
        const int count = found ? found->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem *item = found ? found->child(i) : tree->topLevelItem(i);
            if (item->text(0).startsWith(step))
                next = item;
        }
        if (!next)
            return nullptr;
        found = next;
    }
    return found;
}

// Answers the print dialog with a PDF file.
class PdfPrintDialog : public PrintDialogSeam
{
public:
    explicit PdfPrintDialog(QString path) : m_path(std::move(path)) {}
    // Points the printer at a PDF file and reports the dialog as accepted; the int argument is
    // ignored.
    bool exec(QPrinter &printer, int) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_path);
        return true;
    }

private:
    QString m_path;
};

} // namespace

class TestCompareWindow : public QObject
{
    Q_OBJECT
private slots:
    // QSettings is pointed at a temporary folder that lasts for the whole test run.
    void initTestCase()
    {
        // The window keeps its size between runs: not in the user's settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    }
    void values_shownAsTheReportWindowsShowThem_data();
    void values_shownAsTheReportWindowsShowThem();
    void addedAndRemovedOfficials_oneLineEach_detailsOnExpanding();
    void exportCsv_writesTheComparisonShown();
    void print_wrapsLongValuesAndRepeatsCaptions();

private:
    QTemporaryDir m_settings;
};

void TestCompareWindow::values_shownAsTheReportWindowsShowThem_data()
{
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("newer");
    // Ten digits are shown as (302) 555-0100.
    QTest::newRow("telephone") << QStringList{"Header", "Telephone"} << "(302) 555-0100" << "(302) 555-0177";
    // Seven digits are shown as 555-0199, and the emptied value as an empty text.
    QTest::newRow("seven-digit fax, emptied") << QStringList{"Header", "Fax"} << "555-0199" << "";
    // The stored "0" and "1" are shown as No and Yes.
    QTest::newRow("senior executive officer answer")
        << QStringList{"Header", "Senior Executive Officer Changed"} << "No" << "Yes";
    QTest::newRow("official's work phone")
        << QStringList{"Officials", "Brown, Tom", "Work Phone"} << "(302) 555-0111" << "(302) 555-0122";
    QTest::newRow("branch phone") << QStringList{"Branches", "Main Office", "Phone"} << "(302) 555-0100"
                                  << "(302) 555-0178";
    // Written as it is in its own country, never as a number at home.
    QTest::newRow("foreign branch phone") << QStringList{"Branches", "London", "Phone"} << "4420794609"
                                          << "4420794610";
}

void TestCompareWindow::values_shownAsTheReportWindowsShowThem()
{
    QFETCH(QStringList, path);
    QFETCH(QString, older);
    QFETCH(QString, newer);
    const auto [before, after] = reports();
    frmCompare window(CompareReports(before, after), QStringLiteral("Charter 60000"), QStringLiteral("2024"),
                      QStringLiteral("2025"));
    QTreeWidgetItem *row = findRow(window.tvwChanges, path);
    QVERIFY2(row, qPrintable(path.join(QStringLiteral(" > "))));
    QCOMPARE(row->text(1), older);
    QCOMPARE(row->text(2), newer);
    // The tooltip of the newer value repeats its full text.
    QCOMPARE(row->toolTip(2), newer);
}

void TestCompareWindow::addedAndRemovedOfficials_oneLineEach_detailsOnExpanding()
{
    const auto [before, after] = reports();
    frmCompare window(CompareReports(before, after), QStringLiteral("Charter 60000"), QStringLiteral("2024"),
                      QStringLiteral("2025"));
    window.show();
    QTreeWidgetItem *officials = findRow(window.tvwChanges, {QStringLiteral("Officials")});
    QVERIFY(officials);
    // Green counts as added, Smith as removed and Brown as changed, because the replaced row is
    // not matched to the official it replaced.
    QCOMPARE(officials->text(0), QStringLiteral("Officials (1 added, 1 removed, 1 changed)"));
    QStringList lines;
    for (int i = 0; i < officials->childCount(); ++i) {
        QTreeWidgetItem *e = officials->child(i);
        lines << e->text(0) + QStringLiteral(" | ") + e->text(1) + QStringLiteral(" | ") + e->text(2) +
                     (e->isExpanded() ? QStringLiteral(" | open") : QString());
    }
    // The order is added, then removed, then changed; only the changed official opens by itself,
    // and the title is joined to the name by an em dash only on the added and removed lines.
    QCOMPARE(lines, (QStringList{"Green, Ann \u2014 Director | (not listed) | added",
                                 "Smith, John \u2014 President | listed | (removed)",
                                 "Brown, Tom |  | changed | open"}));

    // The details are there, shown as the rest of the window shows them.
    QTreeWidgetItem *added = officials->child(0);
    // The window is shown first, so that visualItemRect is meaningful: the child of a collapsed
    // item has an empty rectangle until its item is expanded.
    QVERIFY(window.tvwChanges->visualItemRect(added->child(0)).isEmpty());
    added->setExpanded(true);
    QVERIFY(!window.tvwChanges->visualItemRect(added->child(0)).isEmpty());
    QTreeWidgetItem *phone = findRow(window.tvwChanges, {"Officials", "Green, Ann", "Work Phone"});
    QVERIFY(phone);
    QCOMPARE(phone->text(2), QStringLiteral("(302) 555-0133"));
}

void TestCompareWindow::exportCsv_writesTheComparisonShown()
{
    const auto [before, after] = reports();
    const ReportDiff diff = CompareReports(before, after);
    frmCompare window(diff, QStringLiteral("Charter 60000"), QStringLiteral("2024"), QStringLiteral("2025"));
    ScriptedDialogs dialogs;
    window.dialogs = &dialogs;
    // The save dialog's default name is this stem with .csv appended.
    window.fileStem = QStringLiteral("compare-60000-2024-2025");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    dialogs.answerFile(path);
    QTest::mouseClick(window.cmdExport, Qt::LeftButton);
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().first().kind, QStringLiteral("save"));
    QCOMPARE(dialogs.shown().first().defaultText, QStringLiteral("compare-60000-2024-2025.csv"));
    // The comparison's one CSV, whichever way it is made: the stored values,
    // which a spreadsheet sorts and sums.
    QCOMPARE(test::readAll(path), diffCsv(diff).toUtf8());
    // The CSV holds the stored values, so the phone appears as bare digits rather than the
    // window's (302) 555-0100.
    QVERIFY(test::readAll(path).contains("header,changed,,phone,3025550100,3025550177\n"));

    // What is compared later is what is exported.
    Report other = before;
    other.setHeader(slot::cu_name, QStringLiteral("Harbor State Credit Union"));
    // setComparison replaces the comparison the window holds, and the next export follows it.
    window.setComparison(CompareReports(before, other), QStringLiteral("Charter 60000"), QStringLiteral("2024"),
                         QStringLiteral("2025"));
    dialogs.answerFile(path);
    window.cmdExport->click();
    QCOMPARE(test::readAll(path), diffCsv(CompareReports(before, other)).toUtf8());

    // Cancelling writes nothing and says nothing; a folder is refused in words.
    dialogs.cancelFile();
    window.cmdExport->click();
    QCOMPARE(dialogs.messages().size(), 0);
    dialogs.answerFile(dir.path());
    window.cmdExport->click();
    QCOMPARE(dialogs.messages().size(), 1);
}

void TestCompareWindow::print_wrapsLongValuesAndRepeatsCaptions()
{
    auto [before, after] = reports();
    QString comment;
    // Forty words make one comment far too long for a single printed line.
    for (int i = 0; i < 40; ++i)
        comment += QStringLiteral("word%1 ").arg(i);
    after.setHeader(slot::comments, comment.trimmed());
    // Brown and Green stay, so Green plus every official appended up to MaxOfficials gives the 49
    // added that the heading below expects.
    while (after.officialCount() < Report::MaxOfficials)
        after.appendOfficial(official(QStringLiteral("Added%1").arg(after.officialCount()), QStringLiteral("Ann"),
                                      QStringLiteral("Director"), QStringLiteral("3025550100")));
    const ReportDiff diff = CompareReports(before, after);
    RecordingPrinter printer;
    // The title, the older and newer captions, and the print date shown in the footer.
    PrintComparison(printer, {QStringLiteral("Charter 60000: the report of 06/30/2024"), QStringLiteral("2024"),
                              QStringLiteral("2025 (open report)"), QStringLiteral("01/15/2026")},
                    diff);
    const QStringList texts = printer.texts();
    // Every word of a long value is on paper, none cut or ended in an ellipsis.
    const QString all = texts.join(QLatin1Char(' '));
    for (int i = 0; i < 40; ++i)
        QVERIFY2(all.contains(QStringLiteral("word%1").arg(i)), qPrintable(QString::number(i)));
    // U+2026 is the ellipsis character.
    QVERIFY(!all.contains(QChar(0x2026)));
    // A section's heading is one line across the page; an added official's
    // line is the window's, and its details are printed, shown as the window shows them.
    QVERIFY(texts.contains(QStringLiteral("Officials (49 added, 1 removed, 1 changed)")));
    QVERIFY(texts.contains(QStringLiteral("Green, Ann \u2014 Director")));
    QVERIFY(texts.contains(QStringLiteral("(302) 555-0100")));
    // The flag prints as Yes, as the window shows it.
    QVERIFY(texts.contains(QStringLiteral("Yes")));
    // Each page has its captions and keeps to its height.
    const int pages = int(printer.ops(PrintOp::NewPage).size()) + 1;
    QVERIFY(pages >= 2);
    int captionPages = 0;
    for (const PrintOp &op : printer.ops(PrintOp::Text)) {
        // The newer caption is drawn once on each page, so its count must equal the number of
        // pages.
        if (op.text == QLatin1String("2025 (open report)"))
            ++captionPages;
        QVERIFY2(op.y + RecordingPrinter::lineHeight(op.fontSize) <= printer.printableHeight, qPrintable(op.text));
    }
    QCOMPARE(captionPages, pages);
    // The footer of the last page carries the page count.
    QVERIFY(printer.findText(QStringLiteral("Printed 01/15/2026    Page %1").arg(pages)));

    // Print… sends the comparison shown to the printer chosen.
    frmCompare window(diff, QStringLiteral("Charter 60000"), QStringLiteral("2024"), QStringLiteral("2025"));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("compare.pdf"));
    PdfPrintDialog chosen(pdf);
    // The print dialog is replaced, so Print writes a PDF without asking.
    window.printDialog = &chosen;
    QTest::mouseClick(window.cmdPrint, Qt::LeftButton);
    QVERIFY(test::readAll(pdf).startsWith("%PDF"));
}

// QTEST_MAIN creates the QApplication that the window's widgets need.
QTEST_MAIN(TestCompareWindow)
#include "test_compare_window.moc"
