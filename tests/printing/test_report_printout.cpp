// The printouts' layout, over the recording printer: every text with its
// position, font and page, every rule and the frame.
#include "core/app_state.h"
#include "printing/confirmation_printout.h"
#include "printing/recording_printer.h"
#include "printing/report_printout.h"
#include "report/report.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QtTest>

using namespace qvx;

namespace {

// At 23 twips a point; the heading rows' 414 for 18 pt and 322 for 14 pt use the same scale.
constexpr int Line10 = 230; // a 10 pt line on the recording printer

// A report whose texts say where they come from, so each can be found.
Report namedReport(int officials, int branches)
{
    // Every header slot holds a distinct text, so each printed text can be located exactly by
    // findText or textAt.
    Report r;
    r.setHeader(slot::cu_number, QStringLiteral("12345"));
    r.setHeader(slot::checkdigit, QStringLiteral("0123"));
    r.setHeader(slot::cu_name, QStringLiteral("Hometown"));
    r.setHeader(slot::Report_Date, QStringLiteral("12/31/2004"));
    r.setHeader(slot::am_date, QStringLiteral("03/15/2004"));
    r.setHeader(slot::street, QStringLiteral("1 Main St"));
    r.setHeader(slot::city, QStringLiteral("Springfield"));
    r.setHeader(slot::state, QStringLiteral("VA"));
    r.setHeader(slot::zip_code, QStringLiteral("22314"));
    r.setHeader(slot::when_open, QStringLiteral("Mon-Fri"));
    r.setHeader(slot::hours, QStringLiteral("9-5"));
    r.setHeader(slot::actual_street, QStringLiteral("2 Office Rd"));
    r.setHeader(slot::actual_city, QStringLiteral("Alexandria"));
    r.setHeader(slot::actual_state, QStringLiteral("MD"));
    r.setHeader(slot::actual_zip_code, QStringLiteral("22315-0001"));
    // Only cc2 is "True" here, so the header's Credit Committee row reads "Elected" (see
    // creditCommittee_data).
    r.setHeader(slot::cc1, QStringLiteral("False"));
    r.setHeader(slot::cc2, QStringLiteral("True"));
    r.setHeader(slot::cc3, QStringLiteral("False"));
    // Ten digits print as "(703) 555-1234" and the seven-digit fax as "555-4321" in the header
    // rows.
    r.setHeader(slot::phone, QStringLiteral("7035551234"));
    r.setHeader(slot::fax, QStringLiteral("5554321"));
    r.setHeader(slot::cuemail, QStringLiteral("info@example.org"));
    r.setHeader(slot::cert_name, QStringLiteral("Pat Smith"));
    r.setHeader(slot::cert_title, QStringLiteral("President"));
    r.setHeader(slot::cert_date, QStringLiteral("01/10/2005"));
    // "1" makes the closing page answer "Yes"; closingPage_data covers the other values.
    r.setHeader(slot::official_changed, QStringLiteral("1"));
    // Printed alone on the closing page, one inch further in than the statements, at 1440.
    r.setHeader(slot::comments, QStringLiteral("New CEO."));
    // Index n is built into the last name, first name, street and e-mail, so official i prints as
    // "Last<i>, First<i> Q" exactly once and can be found by findText.
    for (int i = 0; i < officials; ++i) {
        const QString n = QString::number(i);
        r.appendOfficial({QStringLiteral("Last") + n, QStringLiteral("First") + n, QStringLiteral("Q"),
                          QStringLiteral("Director"), QString(), QStringLiteral("Street") + n, QStringLiteral("City"),
                          QStringLiteral("MD"), QStringLiteral("20850"), QStringLiteral("3015550100"),
                          QStringLiteral("5550199"), QStringLiteral("o") + n + QStringLiteral("@example.org"),
                          QString(), QString()});
    }
    // Index n is built into the name, road and town, so the page of branch i can be checked by
    // finding "Branch<i>".
    for (int i = 0; i < branches; ++i) {
        const QString n = QString::number(i);
        r.appendBranch({QStringLiteral("Branch") + n, QStringLiteral("Road") + n, QStringLiteral("Town") + n,
                        QStringLiteral("NC"), QStringLiteral("27601"), QStringLiteral("USA"),
                        QStringLiteral("9195550000"), QStringLiteral("0"), QString()});
    }
    return r;
}

// Runs the whole report printout into a fresh recording printer and hands back the printer with
// every op it recorded.
RecordingPrinter printed(const Report &r)
{
    RecordingPrinter p;
    PrintReport(r, p);
    return p;
}

// Every text op of one page, in order.
QList<PrintOp> pageTexts(const RecordingPrinter &p, int page)
{
    // Keeps print order, so first() is the page line on pages after the first and last() is the
    // page's final text.
    QList<PrintOp> result;
    for (const PrintOp &o : p.ops(PrintOp::Text))
        if (o.page == page)
            result.append(o);
    return result;
}

// Matches on both text and x, because labels such as "Phone:" and "Email:" appear in several
// columns; fromPage skips page 1's header so a branch's label is not confused with the header's.
const PrintOp *textAt(const RecordingPrinter &p, const QString &text, int x, int fromPage = 1)
{
    for (const PrintOp &o : p.ops())
        if (o.kind == PrintOp::Text && o.text == text && o.x == x && o.page >= fromPage)
            return &o;
    return nullptr;
}

QString closingQuestion()
{
    // Ends in a blank, so the answer ("Yes", "No" or nothing) is appended directly; closingPage
    // uses startsWith on it to find the bold question line.
    return QStringLiteral("Has there been any changes in 'Senior executive officer'? ");
}

} // namespace

// Qt Test slots; each X_data slot adds named rows whose columns QFETCH reads in slot X, and X then
// runs once per row.
class TestReportPrintout : public QObject
{
    Q_OBJECT

private slots:
    // CountPrintPages gets its page estimate from the official count alone.
    void countPrintPages_data();
    void countPrintPages();
    // PageLine text for a given page number.
    void pageLine();
    // Page count, page lines and which page each official, branch and closing statement lands on.
    void pageBreaks_data();
    void pageBreaks();
    // Heading, frame and header rows on page 1, each with its position, size and weight.
    void headingFrameAndHeaderBlock_data();
    void headingFrameAndHeaderBlock();
    void officialsHeadingAndRules();
    void officialBlock();
    void creditCommittee_data();
    void creditCommittee();
    void officialTitle_data();
    void officialTitle();
    void branchPhone_data();
    void branchPhone();
    // Left/right pairing of branches and that nothing past the last branch is printed.
    void branchPairs_oddCountLeavesRightHalfEmpty_data();
    void branchPairs_oddCountLeavesRightHalfEmpty();
    void closingPage_data();
    void closingPage();
    void closingPage_textReachingTheFoot_goesOnNextPage_data();
    void closingPage_textReachingTheFoot_goesOnNextPage();
    // Cutting texts to their column's room with an ellipsis.
    void longTexts_areShortenedToTheirRoom_data();
    void longTexts_areShortenedToTheirRoom();
    void creditUnionName_printedWhole_data();
    void creditUnionName_printedWhole();
    void printWrappedText_data();
    void printWrappedText();
    // Status callback, orientation op, a single end of document, and that the report stays
    // unchanged.
    void statusOrientationAndEnd();
    void failingPrinter_jobGoesOn_data();
    void failingPrinter_jobGoesOn();
    void confirmation();
    void confirmation_receiptLinesWrapNotCut();
};

// First five officials fit on page 1, then nine per page: pages = 1 + ceil((n - 5) / 9), so 24
// gives 1 + ceil(19 / 9) = 4 and 50 gives 1 + 5 = 6.
void TestReportPrintout::countPrintPages_data()
{
    QTest::addColumn<int>("officials");
    QTest::addColumn<int>("pages");
    QTest::newRow("none") << 0 << 1;
    QTest::newRow("5") << 5 << 1;
    QTest::newRow("6") << 6 << 2;
    QTest::newRow("14") << 14 << 2;
    QTest::newRow("15") << 15 << 3;
    QTest::newRow("23") << 23 << 3;
    QTest::newRow("24") << 24 << 4;
    QTest::newRow("50") << 50 << 6;
}

void TestReportPrintout::countPrintPages()
{
    QFETCH(int, officials);
    QFETCH(int, pages);
    QCOMPARE(CountPrintPages(officials), pages);
}

void TestReportPrintout::pageLine()
{
    const Report r = namedReport(0, 0);
    // Two blanks after "Page:" regardless of digit count, then name, charter number and report
    // date.
    QCOMPARE(PageLine(r, 2), QStringLiteral("Page:  2 Quorix (Hometown - 12345 - 12/31/2004)"));
    QCOMPARE(PageLine(r, 21), QStringLiteral("Page:  21 Quorix (Hometown - 12345 - 12/31/2004)"));
}

void TestReportPrintout::pageBreaks_data()
{
    QTest::addColumn<int>("officials");
    QTest::addColumn<int>("branches");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("firstBranchPage"); // 0: no branch page
    // Pages are page 1, then officials five on page 1 and eight on each later page, then sixteen
    // branches a page, then the closing page; 50 officials and 200 branches give 1 + ceil(45 / 8)
    // = 6 + ceil(200 / 16) = 13 + 1 = 21, with branches from page 8.
    QTest::newRow("0 officials, 0 branches") << 0 << 0 << 2 << 0;
    QTest::newRow("5 officials") << 5 << 0 << 2 << 0;
    QTest::newRow("6 officials") << 6 << 0 << 3 << 0;
    QTest::newRow("13 officials") << 13 << 0 << 3 << 0;
    QTest::newRow("14 officials") << 14 << 0 << 4 << 0;
    QTest::newRow("15 officials") << 15 << 0 << 4 << 0;
    QTest::newRow("50 officials") << 50 << 0 << 8 << 0;
    QTest::newRow("1 branch") << 0 << 1 << 3 << 2;
    QTest::newRow("16 branches") << 0 << 16 << 3 << 2;
    QTest::newRow("17 branches") << 0 << 17 << 4 << 2;
    QTest::newRow("200 branches") << 0 << 200 << 15 << 2;
    QTest::newRow("6 officials, 1 branch") << 6 << 1 << 4 << 3;
    QTest::newRow("14 officials, 17 branches") << 14 << 17 << 6 << 4;
    QTest::newRow("50 officials, 200 branches") << 50 << 200 << 21 << 8;
}

void TestReportPrintout::pageBreaks()
{
    QFETCH(int, officials);
    QFETCH(int, branches);
    QFETCH(int, pages);
    QFETCH(int, firstBranchPage);
    const Report r = namedReport(officials, branches);
    const RecordingPrinter p = printed(r);

    // page() is the last page number reached, and each page after the first costs exactly one
    // NewPage op.
    QCOMPARE(p.page(), pages);
    QCOMPARE(p.ops(PrintOp::NewPage).size(), pages - 1);
    QVERIFY(pageTexts(p, 1).size() > 0);
    // Page 1 carries the heading instead of a page line.
    QVERIFY(!p.findText(PageLine(r, 1)));

    // Every page after the first opens with its page line at (0, 0), 10 pt regular.
    for (int page = 2; page <= pages; ++page) {
        const QList<PrintOp> texts = pageTexts(p, page);
        QVERIFY2(!texts.isEmpty(), qPrintable(QStringLiteral("page %1").arg(page)));
        const PrintOp &first = texts.first();
        QCOMPARE(first.text, PageLine(r, page));
        QCOMPARE(first.x, 0);
        QCOMPARE(first.y, 0);
        QCOMPARE(first.fontSize, 10.0);
        QVERIFY(!first.bold);
        QCOMPARE(first.fontName, QStringLiteral("Times New Roman"));
    }

    // Five officials on page 1, then eight a page; two empty lines under the
    // page line of an officials page.
    for (int i = 0; i < officials; ++i) {
        const PrintOp *name = p.findText(QStringLiteral("Last%1, First%1 Q").arg(i));
        QVERIFY(name);
        // Official 13, say, lands on page 2 + (13 - 5) / 8 = 3.
        QCOMPARE(name->page, i < 5 ? 1 : 2 + (i - 5) / 8);
        // The first official of a continuation page: texts 0 to 4 are the page line, two empty
        // lines, the official's separating empty line, then "Name:".
        if (i >= 5 && (i - 5) % 8 == 0) {
            const QList<PrintOp> texts = pageTexts(p, name->page);
            QCOMPARE(texts.at(1).text, QString());
            QCOMPARE(texts.at(2).text, QString());
            QCOMPARE(texts.at(3).text, QString()); // the official's own empty line
            QCOMPARE(texts.at(4).text, QStringLiteral("Name:"));
        }
    }

    // Sixteen branches a page, the first branch page under its heading.
    if (branches > 0) {
        const PrintOp *heading = p.findText(QStringLiteral("Branches:"));
        QVERIFY(heading);
        QCOMPARE(heading->page, firstBranchPage);
        QCOMPARE(heading->x, 720);
        // 690 twips: the page line and its two empty lines come before the heading.
        QCOMPARE(heading->y, 3 * Line10);
        QCOMPARE(heading->fontSize, 12.0);
        QVERIFY(heading->bold);
    } else {
        QVERIFY(!p.findText(QStringLiteral("Branches:")));
    }
    for (int i = 0; i < branches; ++i) {
        const PrintOp *name = p.findText(QStringLiteral("Branch%1").arg(i));
        QVERIFY(name);
        // With 16 a page, branch 16 is the first on the page after firstBranchPage.
        QCOMPARE(name->page, firstBranchPage + i / 16);
    }

    // The closing statements stand on the last page.
    const PrintOp *closing =
        p.findText(QStringLiteral("          Statement of Compliance - Minimum Security Devices and Procedures"));
    QVERIFY(closing);
    // The closing statements follow everything else, so they stand on the last page whatever the
    // counts.
    QCOMPARE(closing->page, pages);
    QVERIFY(p.ended());
    // End of document is the final op, after the closing page.
    QCOMPARE(p.ops().last().kind, PrintOp::EndDoc);
}

void TestReportPrintout::headingFrameAndHeaderBlock_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("bold");

    // Heading: an 18 pt empty line (414), "Vantor", a 14 pt empty line (322),
    // "Quorix", two 10 pt empty lines; the frame at 1932, one empty line, rows.
    QTest::newRow("Vantor") << "Vantor" << 2880 << 414 << 18.0 << true;
    // 1150 = 414 for the empty 18 pt line + 414 for the first heading's own line + 322 for the
    // empty 14 pt line.
    QTest::newRow("Quorix") << "Quorix" << 4680 << 1150 << 14.0 << false;
    // The frame's top edge is at 1932; the first row sits one empty 10 pt line below it, at 2162.
    const int row1 = 1932 + Line10;
    const struct
    {
        const char *text;
        int x;
        int line;
        bool bold;
    } cells[] = {
        {"Charter Number:", 720, 0, true},
        {"12345", 2880, 0, false},
        {"Check Digit:", 6480, 0, true},
        {"0123", 7920, 0, false},
        {"Credit Union Name:", 720, 1, true},
        {"Hometown", 2880, 1, false},
        {"Report Date:", 6480, 1, true},
        {"12/31/2004", 7920, 1, false},
        {"Annual Meeting Date:", 720, 2, true},
        {"03/15/2004", 2880, 2, false},
        {"Mailing Address:", 720, 3, true},
        {"1 Main St", 2880, 3, false},
        {"Springfield, VA 22314", 2880, 4, false},
        {"Days Open:", 720, 5, true},
        {"Mon-Fri", 2880, 5, false},
        {"Office Hours:", 6480, 5, true},
        {"9-5", 7920, 5, false},
        {"Phone:", 720, 6, true},
        {"(703) 555-1234", 2880, 6, false},
        {"Fax:", 6480, 6, true},
        {"555-4321", 7920, 6, false},
        {"Office Location:", 720, 7, true},
        {"2 Office Rd", 2880, 7, false},
        {"Alexandria, MD 22315-0001", 2880, 8, false},
        {"Email:", 6480, 7, true},
        {"info@example.org", 7920, 7, false},
        {"Credit Committee:", 720, 9, true},
        {"Elected", 2880, 9, false},
    };
    for (const auto &c : cells)
        QTest::newRow(c.text) << QString::fromLatin1(c.text) << c.x << row1 + c.line * Line10 << 10.0 << c.bold;
    // Four empty lines after the last row.
    QTest::newRow("Officials:") << "Officials:" << 720 << row1 + 14 * Line10 << 12.0 << true;
}

void TestReportPrintout::headingFrameAndHeaderBlock()
{
    QFETCH(QString, text);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(double, size);
    QFETCH(bool, bold);
    const RecordingPrinter p = printed(namedReport(0, 0));
    // The row's x tells the cell apart from any same text elsewhere, e.g. a label repeated in
    // another column.
    const PrintOp *op = textAt(p, text, x);
    QVERIFY(op);
    QCOMPARE(op->page, 1);
    QCOMPARE(op->y, y);
    QCOMPARE(op->fontSize, size);
    QCOMPARE(op->bold, bold);
    QCOMPARE(op->fontName, QStringLiteral("Times New Roman"));

    const QList<PrintOp> frames = p.ops(PrintOp::Rectangle);
    // The frame is drawn once for the whole printout, and only on page 1.
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first().page, 1);
    // It spans the full 11520-twip width and is 12900 twips tall, so its bottom edge is at 14832.
    QCOMPARE(QList<int>({frames.first().x, frames.first().y, frames.first().x2, frames.first().y2}),
             QList<int>({0, 1932, 11520, 1932 + 12900}));
    QCOMPARE(frames.first().drawWidth, 8);
}

void TestReportPrintout::officialsHeadingAndRules()
{
    // With no officials page 1 ends with the heading and its rule along the
    // top of the heading's line.
    const RecordingPrinter p = printed(namedReport(0, 0));
    const PrintOp *heading = p.findText(QStringLiteral("Officials:"));
    QVERIFY(heading);
    const QList<PrintOp> lines = p.ops(PrintOp::Line);
    // With no officials and no branches, the rule under "Officials:" is the only Line op.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(QList<int>({lines.first().x, lines.first().y, lines.first().x2, lines.first().y2}),
             QList<int>({2160, heading->y, 10800, heading->y}));
    QCOMPARE(lines.first().drawWidth, 4);
    QCOMPARE(lines.first().page, 1);
    const QList<PrintOp> page1 = pageTexts(p, 1);
    // The heading is followed by two empty lines and nothing else on page 1.
    QCOMPARE(page1.last().text, QString());
    QCOMPARE(page1.at(page1.size() - 2).text, QString());
    QCOMPARE(page1.at(page1.size() - 3).text, QStringLiteral("Officials:"));

    // The branch heading's rule runs along the line below it.
    const RecordingPrinter withBranch = printed(namedReport(0, 1));
    const PrintOp *branches = withBranch.findText(QStringLiteral("Branches:"));
    QVERIFY(branches);
    const QList<PrintOp> rules = withBranch.ops(PrintOp::Line);
    QCOMPARE(rules.at(1).page, 2);
    // One 12 pt line below the heading's y, i.e. where the next line starts.
    QCOMPARE(rules.at(1).y, branches->y + RecordingPrinter::lineHeight(12));
    QCOMPARE(rules.at(1).x, 2160);
    QCOMPARE(rules.at(1).drawWidth, 4);
}

void TestReportPrintout::officialBlock()
{
    Report r = namedReport(1, 0);
    // Status "P" should appear in parentheses after the title, two blanks away.
    r.setOfficial(0, ocol::status, QStringLiteral("P"));
    const RecordingPrinter p = printed(r);
    const PrintOp *name = textAt(p, QStringLiteral("Name:"), 720);
    QVERIFY(name);
    QVERIFY(name->bold);
    const int y = name->y;
    // The block starts below the heading's 12 pt line and two empty 10 pt lines.
    QCOMPARE(y, p.findText(QStringLiteral("Officials:"))->y + RecordingPrinter::lineHeight(12) + 2 * Line10);
    const struct
    {
        const char *text;
        int x;
        int line;
        bool bold;
    } cells[] = {
        {"Last0, First0 Q", 2160, 0, false}, {"Title:", 6480, 0, true},          {"Director  (P)", 7920, 0, false},
        {"Address:", 720, 1, true},          {"Street0", 2160, 1, false},        {"City, MD 20850", 2160, 2, false},
        {"Home Phone:", 720, 3, true},       {"(301) 555-0100", 2160, 3, false}, {"Work Phone:", 6480, 3, true},
        {"555-0199", 7920, 3, false},        {"Email:", 720, 4, true},           {"o0@example.org", 2160, 4, false},
    };
    // Rows 0 to 4: name with title, street, city line, both phones, e-mail; labels bold, values
    // regular, all 10 pt.
    for (const auto &c : cells) {
        const PrintOp *op = textAt(p, QString::fromLatin1(c.text), c.x);
        QVERIFY2(op, c.text);
        QCOMPARE(op->y, y + c.line * Line10);
        QCOMPARE(op->bold, c.bold);
        QCOMPARE(op->fontSize, 10.0);
    }
    // An empty line after the e-mail, then the rule where the next line begins.
    const PrintOp rule = p.ops(PrintOp::Line).at(1);
    QCOMPARE(QList<int>({rule.x, rule.y, rule.x2, rule.y2}), QList<int>({1440, y + 6 * Line10, 10800, y + 6 * Line10}));
    QCOMPARE(rule.drawWidth, 2);
}

void TestReportPrintout::creditCommittee_data()
{
    QTest::addColumn<QString>("appointed");
    QTest::addColumn<QString>("elected");
    QTest::addColumn<QString>("shown");
    // Only the exact text "True" counts; when both flags are "True", "Appointed" is the one shown,
    // and other letter cases fall back to "None".
    QTest::newRow("appointed") << "True"
                               << "False"
                               << "Appointed";
    QTest::newRow("elected") << "False"
                             << "True"
                             << "Elected";
    QTest::newRow("neither") << "False"
                             << "False"
                             << "None";
    QTest::newRow("both") << "True"
                          << "True"
                          << "Appointed";
    QTest::newRow("empty") << ""
                           << ""
                           << "None";
    QTest::newRow("other letter case") << "true"
                                       << "TRUE"
                                       << "None";
}

void TestReportPrintout::creditCommittee()
{
    QFETCH(QString, appointed);
    QFETCH(QString, elected);
    QFETCH(QString, shown);
    Report r = namedReport(0, 0);
    r.setHeader(slot::cc1, appointed);
    r.setHeader(slot::cc2, elected);
    const RecordingPrinter p = printed(r);
    const PrintOp *label = p.findText(QStringLiteral("Credit Committee:"));
    QVERIFY(label);
    // The value shares the label's row, in the column at 2880.
    const PrintOp *value = textAt(p, shown, 2880);
    QVERIFY(value);
    QCOMPARE(value->y, label->y);
}

void TestReportPrintout::officialTitle_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("shown");
    QTest::newRow("full time") << "F"
                               << "Treasurer  (F)";
    QTest::newRow("part time") << "P"
                               << "Treasurer  (P)";
    QTest::newRow("empty") << ""
                           << "Treasurer";
    // A status of only blanks is treated like an empty one: the title prints without parentheses.
    QTest::newRow("blanks") << "   "
                            << "Treasurer";
}

void TestReportPrintout::officialTitle()
{
    QFETCH(QString, status);
    QFETCH(QString, shown);
    Report r = namedReport(1, 0);
    r.setOfficial(0, ocol::title, QStringLiteral("Treasurer"));
    r.setOfficial(0, ocol::status, status);
    const RecordingPrinter p = printed(r);
    const PrintOp *title = textAt(p, shown, 7920);
    QVERIFY(title);
    QCOMPARE(title->y, p.findText(QStringLiteral("Title:"))->y);
}

void TestReportPrintout::branchPhone_data()
{
    QTest::addColumn<QString>("foreign");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("shown");
    // "0" or an empty mark formats the phone: ten digits as "(919) 555-0000", seven as "555-0000";
    // "1" prints the stored text unchanged, even when it is ten digits.
    QTest::newRow("domestic") << "0"
                              << "9195550000"
                              << "(919) 555-0000";
    QTest::newRow("domestic seven digits") << "0"
                                           << "5550000"
                                           << "555-0000";
    QTest::newRow("domestic, no mark") << ""
                                       << "9195550000"
                                       << "(919) 555-0000";
    QTest::newRow("foreign as stored") << "1"
                                       << "4420794.12"
                                       << "4420794.12";
    QTest::newRow("foreign ten digits") << "1"
                                        << "9195550000"
                                        << "9195550000";
    QTest::newRow("foreign empty") << "1"
                                   << ""
                                   << "";
}

void TestReportPrintout::branchPhone()
{
    QFETCH(QString, foreign);
    QFETCH(QString, phone);
    QFETCH(QString, shown);
    // Side 0 is the left branch of the pair (720/2160), side 1 the right one (6480/7920), so both
    // halves' phone formatting is checked.
    for (int side = 0; side < 2; ++side) {
        Report r = namedReport(0, 2);
        r.setBranch(side, bcol::isforeign, foreign);
        r.setBranch(side, bcol::phone, phone);
        // The other branch gets a different number, so the value found belongs to the branch under
        // test.
        r.setBranch(1 - side, bcol::phone, QStringLiteral("1112223333"));
        const RecordingPrinter p = printed(r);
        // fromPage 2 skips the header's "Phone:" at 720 on page 1.
        const PrintOp *label = textAt(p, QStringLiteral("Phone:"), side ? 6480 : 720, 2);
        QVERIFY(label);
        const PrintOp *value = textAt(p, shown, side ? 7920 : 2160, 2);
        QVERIFY(value);
        QCOMPARE(value->y, label->y);
        QVERIFY(value->page > 1);
    }
}

void TestReportPrintout::branchPairs_oddCountLeavesRightHalfEmpty_data()
{
    QTest::addColumn<int>("branches");
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
    QTest::newRow("17") << 17;
    QTest::newRow("18") << 18;
}

void TestReportPrintout::branchPairs_oddCountLeavesRightHalfEmpty()
{
    QFETCH(int, branches);
    Report r = namedReport(0, branches);
    // What lies beyond the last branch must not be printed.
    r.setBranchRow(branches, {QStringLiteral("Ghost"), QStringLiteral("Ghost St"), QStringLiteral("Ghost Town"),
                              QString(), QString(), QStringLiteral("Nowhere"), QString(), QString(), QString()});
    const RecordingPrinter p = printed(r);
    QStringList left;
    QStringList right;
    for (const PrintOp &o : p.ops(PrintOp::Text)) {
        // Left-half texts go at 720/2160 and right-half texts at 6480/7920; the header's cells use
        // other x values, apart from its 720 labels.
        if (o.x == 720 || o.x == 2160)
            left << o.text;
        if (o.x == 6480 || o.x == 7920)
            right << o.text;
    }
    // Even indexes go left, so with 17 branches the last left one is Branch16, and with 18 it is
    // Branch16 too, Branch17 being on the right.
    const QString lastLeft = QStringLiteral("Branch%1").arg(branches % 2 ? branches - 1 : branches - 2);
    QVERIFY(left.contains(lastLeft));
    // 17 branches: 9 left halves and 8 right ones.
    QCOMPARE(left.count(QStringLiteral("Branch Name:")), (branches + 1) / 2);
    QCOMPARE(right.count(QStringLiteral("Branch Name:")), branches / 2);
    QCOMPARE(right.count(QStringLiteral("Country:")), branches / 2);
    QCOMPARE(right.count(QStringLiteral("Phone:")), branches / 2);
    // The extra one is the header's "Phone:" label, also at 720.
    QCOMPARE(left.count(QStringLiteral("Phone:")), (branches + 1) / 2 + 1); // and the header's
    QVERIFY(!p.texts().join(QLatin1Char('|')).contains(QStringLiteral("Ghost")));

    // The left and right halves of a pair share their rows.
    const PrintOp *leftName = textAt(p, QStringLiteral("Branch0"), 2160);
    QVERIFY(leftName);
    if (branches > 1) {
        const PrintOp *rightName = textAt(p, QStringLiteral("Branch1"), 7920);
        QVERIFY(rightName);
        QCOMPARE(rightName->y, leftName->y);
        QVERIFY(textAt(p, QStringLiteral("Town1, NC 27601"), 7920));
        // Rows of a half: name, street, then "town, state zip" two lines below the name.
        QCOMPARE(textAt(p, QStringLiteral("Town1, NC 27601"), 7920)->y, leftName->y + 2 * Line10);
    }
    QCOMPARE(textAt(p, QStringLiteral("Town0, NC 27601"), 2160)->y, leftName->y + 2 * Line10);
}

void TestReportPrintout::closingPage_data()
{
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("answer");
    // "1" answers "Yes", "0" answers "No"; any other value, "2" included, leaves the question
    // without an answer.
    QTest::newRow("yes") << "1"
                         << "Yes";
    QTest::newRow("no") << "0"
                        << "No";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("other") << "2"
                           << "";
}

void TestReportPrintout::closingPage()
{
    QFETCH(QString, changed);
    QFETCH(QString, answer);
    Report r = namedReport(0, 0);
    r.setHeader(slot::official_changed, changed);
    const RecordingPrinter p = printed(r);
    // With no officials and no branches, the closing statements fill page 2.
    QCOMPARE(p.page(), 2);
    const QList<PrintOp> texts = pageTexts(p, 2);
    QStringList lines;
    for (const PrintOp &o : texts)
        lines << o.text;
    // The statements print as fixed pre-cut lines; only the answer, the comments and the
    // certifying line come from the report.
    const QStringList expected = {
        PageLine(r, 2),
        QString(),
        QStringLiteral("          Change in Official or Senior Executive Officer in the Credit Union"),
        QString(),
        QStringLiteral("Has there been any changes in 'Senior executive officer' at the credit union since the last "
                       "Quorix report was "),
        QStringLiteral("completed?  'Senior executive officer' means a credit union's chief executive officer "
                       "(typically this individual holds the"),
        QStringLiteral("title of president or treasurer/manager, any assistant chief executive officer (e.g., any "
                       "assistant president any vice-"),
        QStringLiteral(
            "president or any assistant treasurer/manager) and the chief financial officer (controller).  The "
            "term 'senior executive"),
        QStringLiteral("officer' also includes employees of an entity, such as a consulting firm, hired to perform the "
                       "functions of positions"),
        QStringLiteral("covered by the regulation."),
        QString(),
        closingQuestion() + answer,
        QString(),
        QString(),
        QStringLiteral("Optional Comments on 'Senior executive officer' changes: "),
        QString(),
        QStringLiteral("New CEO."),
        QString(),
        QString(),
        QString(),
        QStringLiteral("          Statement of Compliance - Minimum Security Devices and Procedures"),
        QString(),
        QStringLiteral("I hereby certify to the best of my knowledge and belief that this credit union has developed "
                       "and administers a security"),
        QStringLiteral(
            "program that equals or exceeds the standards prescribed by Section 748.0 of the Vantor Rules and "
            "Regulations; that"),
        QStringLiteral("such security program has been reduced to writing, approved by this credit union's Board of "
                       "Directors, and has provided"),
        QStringLiteral(
            "for the installation, maintenance, and operation of security devices, if appropriate, in each of "
            "the credit union's offices."),
        QString(),
        QStringLiteral("Certifying Official: Pat Smith Title: President Date: 01/10/2005"),
    };
    QCOMPARE(lines, expected);

    // Headings and the question bold; the statements and comments regular;
    // everything at 720 but the comments, one inch further in.
    for (const PrintOp &o : texts) {
        if (o.text.isEmpty() || o.text == PageLine(r, 2))
            continue;
        // Ten leading blanks mark the two section headings; with the question and the "Optional"
        // prompt, those are the only bold texts.
        const bool heading = o.text.startsWith(QLatin1String("          ")) || o.text.startsWith(closingQuestion()) ||
                             o.text.startsWith(QLatin1String("Optional"));
        QVERIFY2(o.bold == heading, qPrintable(o.text));
        QCOMPARE(o.x, o.text == QLatin1String("New CEO.") ? 1440 : 720);
        QCOMPARE(o.fontSize, 10.0);
    }
    QCOMPARE(p.ops().last().kind, PrintOp::EndDoc);
}

void TestReportPrintout::closingPage_textReachingTheFoot_goesOnNextPage_data()
{
    QTest::addColumn<QString>("comments");
    QTest::addColumn<int>("pages");

    // Numbered words, so a word lost or printed twice shows.
    QStringList words;
    // Fixed four-digit numbering means no word can match inside another, so indexOf finds each
    // word at its own place.
    for (int i = 0; i < 1200; ++i)
        words << QStringLiteral("w%1").arg(i, 4, 10, QLatin1Char('0'));
    QString lineBreaks;
    // 90 lines of seven characters each ("wNNNN" plus CR LF), so breaks occur throughout the
    // pieces.
    for (int i = 0; i < 90; ++i)
        lineBreaks += QStringLiteral("w%1\r\n").arg(i, 4, 10, QLatin1Char('0'));

    QTest::newRow("long comment") << words.join(QLatin1Char(' ')) << 4;
    QTest::newRow("a line break in every piece") << lineBreaks << 5;
    // Not longer than a piece, so printed as one text of 70 lines.
    QTest::newRow("one piece of line breaks") << QString(69, QLatin1Char('\n')) << 3;
}

void TestReportPrintout::closingPage_textReachingTheFoot_goesOnNextPage()
{
    QFETCH(QString, comments);
    QFETCH(int, pages);
    Report r = namedReport(0, 0);
    r.setHeader(slot::comments, comments);
    const RecordingPrinter p = printed(r);

    QCOMPARE(p.page(), pages);
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QString printedText;
    for (const PrintOp &o : p.ops(PrintOp::Text)) {
        // Nothing runs past the foot of its page.
        const int lines = int(o.text.split(lineBreak).size());
        // The text's bottom, y plus its lines at its font's line height, must stay within the
        // printable height.
        QVERIFY2(o.y + lines * RecordingPrinter::lineHeight(o.fontSize) <= p.printableHeight,
                 qPrintable(QStringLiteral("page %1 y %2: %3").arg(o.page).arg(o.y).arg(o.text.left(20))));
        // Page 1 is the header; the page lines are skipped so that only the closing content is
        // gathered.
        if (o.page >= 2 && o.text != PageLine(r, o.page))
            printedText += o.text + QLatin1Char(' ');
    }
    // Every page goes on under its own page line.
    for (int page = 2; page <= pages; ++page) {
        const QList<PrintOp> texts = pageTexts(p, page);
        QVERIFY(!texts.isEmpty());
        QCOMPARE(texts.first().text, PageLine(r, page));
        QCOMPARE(texts.first().y, 0);
        QVERIFY(!texts.first().bold);
    }
    // The comment whole and in order, then the statement and the signature.
    qsizetype at = 0;
    // Breaks become blanks, then each word must appear after the previous one, so a lost word or
    // reordering fails.
    for (const QString &word :
         comments.split(lineBreak).join(QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        at = printedText.indexOf(word, at);
        QVERIFY2(at >= 0, qPrintable(word));
    }
    const PrintOp *statement =
        p.findText(QStringLiteral("          Statement of Compliance - Minimum Security Devices and Procedures"));
    QVERIFY(statement);
    QVERIFY(statement->bold);
    const PrintOp last = p.ops(PrintOp::Text).last();
    // The certifying line is printed last, on the final page, so the statement and signature
    // follow the whole comment.
    QVERIFY(last.text.startsWith(QLatin1String("Certifying Official: Pat Smith")));
    QCOMPARE(last.page, pages);
    QCOMPARE(last.x, 720);
    // The page estimate counts the officials alone, as before.
    QCOMPARE(CountPrintPages(r.officialCount()), qint16(1));
}

void TestReportPrintout::longTexts_areShortenedToTheirRoom_data()
{
    // Each character is 100 twips wide at 10 pt; a value stops 120 twips short
    // of the next column, and nothing passes the 11520 edge.
    QTest::addColumn<int>("slotOrColumn"); // header slot, or -1 - official column
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("x");
    const QString l60(60, QLatin1Char('L'));
    // The name row runs from 2160 to 6360 (6480 less the 120 gap), 4200 twips: 42 characters, i.e.
    // 41 plus the ellipsis.
    QTest::newRow("official name, title beside it")
        << -1 - int(ocol::lastname) << l60 << QString(l60 + QStringLiteral(", First0 Q")).left(41) + QChar(0x2026)
        << 2160;
    // The right column at 7920 holds 34 characters, so a 40-letter title becomes 33 plus the
    // ellipsis.
    QTest::newRow("official title, right column") << -1 - int(ocol::title) << QString(40, QLatin1Char('T'))
                                                  << QString(33, QLatin1Char('T')) + QChar(0x2026) << 7920;
    QTest::newRow("e-mail, right column")
        << int(slot::cuemail) << QString(34, QLatin1Char('e')) << QString(34, QLatin1Char('e')) << 7920;
    // One character over the 34 costs two: 33 remain and the ellipsis makes 34.
    QTest::newRow("e-mail, one too long")
        << int(slot::cuemail) << QString(35, QLatin1Char('e')) << QString(33, QLatin1Char('e')) + QChar(0x2026) << 7920;
    // 85 characters fit whole from 2880; 100 are cut to 84 plus the ellipsis, 85 in all.
    QTest::newRow("street, nothing beside it")
        << int(slot::street) << QString(85, QLatin1Char('s')) << QString(85, QLatin1Char('s')) << 2880;
    QTest::newRow("street, too long") << int(slot::street) << QString(100, QLatin1Char('s'))
                                      << QString(84, QLatin1Char('s')) + QChar(0x2026) << 2880;
    // The city line is printed as "city, state zip", so 90 letters are cut before the state and
    // zip ever show.
    QTest::newRow("city line, second line")
        << int(slot::city) << QString(90, QLatin1Char('c')) << QString(84, QLatin1Char('c')) + QChar(0x2026) << 2880;
    const QString certPrefix = QStringLiteral("Certifying Official: ");
    // A 21-character prefix, 86 letters and the ellipsis make 108 characters; the cut falls inside
    // the name, so title and date are dropped.
    QTest::newRow("certifying official") << int(slot::cert_name) << QString(120, QLatin1Char('n'))
                                         << certPrefix + QString(107 - certPrefix.size(), QLatin1Char('n')) +
                                                QChar(0x2026)
                                         << 720;
    // A letter outside the basic plane is not split from its other half.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    // 32 letters plus two pairs is 36 units; keeping 33 would end on a pair's first half, so the
    // cut backs off to 32.
    QTest::newRow("surrogate pair at the cut") << int(slot::cuemail) << QString(32, QLatin1Char('e')) + clef + clef
                                               << QString(32, QLatin1Char('e')) + QChar(0x2026) << 7920;
}

void TestReportPrintout::longTexts_areShortenedToTheirRoom()
{
    QFETCH(int, slotOrColumn);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(int, x);
    Report r = namedReport(1, 0);
    // A non-negative value is a header slot; a negative one is decoded back to the official's
    // column.
    if (slotOrColumn >= 0)
        r.setHeader(slotOrColumn, stored);
    else
        r.setOfficial(0, -1 - slotOrColumn, stored);
    const RecordingPrinter p = printed(r);
    QVERIFY(textAt(p, shown, x));

    // The page line keeps within the edge too.
    r.setHeader(slot::cu_name, QString(200, QLatin1Char('N')));
    const RecordingPrinter q = printed(r);
    // The page line at x 0 is cut to 114 characters plus the ellipsis.
    const PrintOp *pageLine = q.findText(PageLine(r, 2).left(114) + QChar(0x2026));
    QVERIFY(pageLine);
    QCOMPARE(pageLine->page, 2);
}

void TestReportPrintout::creditUnionName_printedWhole_data()
{
    // 34 characters of 100 twips fit between the name's column (2880) and the
    // Report Date's label (6480, less the 120 gap).
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("lines");
    // 3480 twips from 2880 to 6360 hold 34 characters.
    QTest::newRow("fits") << "Hometown FCU" << QStringList{QStringLiteral("Hometown FCU")};
    // "First Community Federal Credit" is 30 characters; adding " Union" would make 36, so the
    // break falls at that blank and the rest is exactly 34.
    QTest::newRow("broken at a blank") << "First Community Federal Credit Union of Greater Northern Virginia"
                                       << QStringList{QStringLiteral("First Community Federal Credit"),
                                                      QStringLiteral("Union of Greater Northern Virginia")};
    const QString n50(50, QLatin1Char('N'));
    // With no blank, the name breaks hard at 34 characters, leaving 16 on the second line.
    QTest::newRow("no blank") << n50 << QStringList{n50.left(34), n50.mid(34)};
}

void TestReportPrintout::creditUnionName_printedWhole()
{
    QFETCH(QString, name);
    QFETCH(QStringList, lines);
    Report r = namedReport(1, 0);
    r.setHeader(slot::cu_name, name);
    // A date that appears only in this cell, so textAt at 7920 finds it alone.
    r.setHeader(slot::Report_Date, QStringLiteral("12/31/2025"));
    const RecordingPrinter p = printed(r);
    int y = -1;
    for (const QString &line : lines) {
        const PrintOp *op = textAt(p, line, 2880);
        QVERIFY2(op, qPrintable(line));
        // Each later line of the name must sit lower than the one before.
        QVERIFY(op->y > y);
        y = op->y;
    }
    // The report date keeps its place beside the name's first line, and the
    // next row starts below the name's last.
    const PrintOp *date = textAt(p, QStringLiteral("12/31/2025"), 7920);
    QVERIFY(date);
    QCOMPARE(date->y, textAt(p, lines.first(), 2880)->y);
    const PrintOp *next = textAt(p, QStringLiteral("Annual Meeting Date:"), 720);
    QVERIFY(next);
    QVERIFY(next->y > y);
}

void TestReportPrintout::printWrappedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");
    const QString a70(70, QLatin1Char('a'));
    // Pieces hold at most 70 characters; a text of exactly 70 is one piece.
    QTest::newRow("70 characters") << a70 << QStringList{a70};
    // 59 letters, a blank at position 60, 11 more: the piece ends after the blank, which stays in
    // the first piece.
    const QString blankAt60 = QString(59, QLatin1Char('a')) + QLatin1Char(' ') + QString(11, QLatin1Char('b'));
    QTest::newRow("71, blank at 60") << blankAt60 << QStringList{blankAt60.left(60), QString(11, QLatin1Char('b'))};
    // A break inside a piece ends it; CR LF goes with the first 31 characters and the 50 letters
    // follow.
    const QString crAt30 = QString(29, QLatin1Char('a')) + QStringLiteral("\r\n") + QString(50, QLatin1Char('c'));
    QTest::newRow("carriage return at 30") << crAt30 << QStringList{crAt30.left(31), QString(50, QLatin1Char('c'))};
    // An empty text still prints one empty piece.
    QTest::newRow("empty") << QString() << QStringList{QString()};
    const QString x150(150, QLatin1Char('x'));
    // Without a blank the text is cut hard at every 70 characters: 70, 70, 10.
    QTest::newRow("150 without a blank") << x150 << QStringList{x150.left(70), x150.left(70), x150.left(10)};
    const QString words = QStringLiteral("word ").repeated(28); // 140: two full pieces, nothing left
    // When the text ends exactly at a piece's end, an empty final piece is printed.
    QTest::newRow("two full pieces") << words << QStringList{words.left(70), words.left(70), QString()};
    // 17 characters per repeat; four make 68, which is as far as a blank can fall within 70, and
    // the other 34 follow.
    const QString longWords = QStringLiteral("alpha beta gamma ").repeated(6); // 102
    QTest::newRow("words") << longWords
                           << QStringList{QStringLiteral("alpha beta gamma ").repeated(4),
                                          QStringLiteral("alpha beta gamma ").repeated(2)};
    // A carriage return as the last character of a piece: its line feed goes
    // with the rest.
    const QString crAt70 = QString(69, QLatin1Char('a')) + QStringLiteral("\r\n") + QString(69, QLatin1Char('d'));
    // 69 letters and CR fill the first piece; LF with 69 letters fills the second, and an empty
    // piece ends the text.
    QTest::newRow("carriage return at 70")
        << crAt70 << QStringList{crAt70.left(70), QLatin1Char('\n') + QString(69, QLatin1Char('d')), QString()};
}

void TestReportPrintout::printWrappedText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    RecordingPrinter p;
    // The font is set before printing, so the pieces are measured at 10 pt.
    p.setFontSize(10);
    PrintWrappedText(p, text, 70, 1440);
    QCOMPARE(p.texts(), pieces);
    // Every op, text or not, is at the 1440 indent passed in.
    for (const PrintOp &o : p.ops())
        QCOMPARE(o.x, 1440);
}

void TestReportPrintout::statusOrientationAndEnd()
{
    RecordingPrinter p;
    QStringList status;
    // The callback hears "Printing..." at the start and "Ready" at the end, with nothing in
    // between.
    PrintReport(namedReport(3, 3), p, [&status](const QString &s) { status << s; });
    QCOMPARE(status, QStringList({QStringLiteral("Printing..."), QStringLiteral("Ready")}));
    QCOMPARE(p.ops().first().kind, PrintOp::Orientation);
    // The orientation is set once, before any other op.
    QCOMPARE(p.ops().first().value, 1);
    QCOMPARE(p.ops(PrintOp::Orientation).size(), 1);
    QCOMPARE(p.ops(PrintOp::EndDoc).size(), 1);

    // The printout reads the report and changes nothing in it.
    const Report before = test::fullReport(50, 200);
    Report r = before;
    RecordingPrinter q;
    PrintReport(r, q);
    QVERIFY(r == before);
}

void TestReportPrintout::failingPrinter_jobGoesOn_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("rectangle") << int(PrintOp::Rectangle);
    QTest::newRow("lines") << int(PrintOp::Line);
    QTest::newRow("new page") << int(PrintOp::NewPage);
    QTest::newRow("orientation") << int(PrintOp::Orientation);
}

void TestReportPrintout::failingPrinter_jobGoesOn()
{
    QFETCH(int, kind);
    const Report r = namedReport(20, 20);
    const RecordingPrinter sound = printed(r);
    RecordingPrinter faulty;
    // The printer fails every op of this kind; the printout must carry on regardless.
    faulty.failing.insert(PrintOp::Kind(kind));
    QStringList status;
    PrintReport(r, faulty, [&status](const QString &s) { status << s; });
    // Every text still prints in the same order, and no op of the failing kind is recorded.
    QCOMPARE(faulty.texts(), sound.texts());
    QVERIFY(faulty.ops(PrintOp::Kind(kind)).isEmpty());
    QVERIFY(faulty.ended());
    QCOMPARE(status.last(), QStringLiteral("Ready"));
}

void TestReportPrintout::confirmation()
{
    AppState state;
    state.report.setHeader(slot::cu_number, QStringLiteral("80123"));
    state.report.setHeader(slot::cu_name, QStringLiteral("Hometown FCU"));
    state.report.setHeader(slot::Report_Date, QStringLiteral("12/31/2005"));
    state.UploadStatus = QStringLiteral("Data successfully uploaded");
    // A fixed timestamp makes the text exactly predictable.
    const QString text = ConfirmationPrintText(state, QDateTime(QDate(2006, 1, 2), QTime(15, 4, 5)));

    RecordingPrinter p;
    PrintConfirmation(p, text);
    // Four empty lines, the bold title with 62 leading blanks, then each field indented by nine
    // blanks with an empty line before it; the timestamp shows month/day/year without leading
    // zeros and a 12-hour clock.
    const QStringList expected = {
        QString(),
        QString(),
        QString(),
        QString(),
        QString(62, QLatin1Char(' ')) + QStringLiteral("Vantor Quorix Courio Confirmation"),
        QString(),
        QStringLiteral("         Upload Timestamp - 1/2/2006 3:04:05 PM"),
        QString(),
        QStringLiteral("         Charter Number - 80123"),
        QString(),
        QStringLiteral("         Charter Name - Hometown FCU"),
        QString(),
        QStringLiteral("         Report Date - 12/31/2005"),
        QString(),
        QStringLiteral("         Status - Data successfully uploaded"),
    };
    QCOMPARE(p.texts(), expected);
    const QList<PrintOp> texts = p.ops(PrintOp::Text);
    for (int i = 0; i < texts.size(); ++i) {
        QCOMPARE(texts.at(i).fontName, QStringLiteral("Arial"));
        QCOMPARE(texts.at(i).fontSize, 10.0);
        // Only the title, the fifth text, is bold.
        QCOMPARE(texts.at(i).bold, i == 4);
        QCOMPARE(texts.at(i).x, 0);
        QCOMPARE(texts.at(i).page, 1);
    }
    QCOMPARE(p.ops().last().kind, PrintOp::EndDoc);
}

// The receipt's lines follow the Status line; a line wider than the page
// (a long file name, here 115 characters fit) goes on over the next lines
// under its own beginning instead of being cut off.
void TestReportPrintout::confirmation_receiptLinesWrapNotCut()
{
    AppState state;
    state.report.setHeader(slot::cu_number, QStringLiteral("80123"));
    state.UploadStatus = QStringLiteral("Data successfully uploaded");
    // 120 characters, longer than a whole line, with no blank.
    const QString path = QStringLiteral("/") + QString(119, QLatin1Char('p'));
    ConfirmationReceipt &receipt = state.UploadReceipt;
    receipt.received = true;
    receipt.number = QStringLiteral("QR-00000042");
    receipt.storedAt = QStringLiteral("2026-03-01T14:05:09Z");
    receipt.sha256 = QString(64, QLatin1Char('e'));
    // The trailing newline adds no empty line after the signature.
    receipt.text = "Quorix filing receipt\nReceipt: QR-00000042\nSignature: " + QByteArray(88, 'A') + "\n";
    receipt.note = QStringLiteral("The receipt was not saved: ") + path +
                   QStringLiteral(" could not be written (Permission denied).\nCopy its text below.");

    RecordingPrinter p;
    PrintConfirmation(p, ConfirmationPrintText(state, QDateTime(QDate(2006, 1, 2), QTime(15, 4, 5))));
    const QStringList texts = p.texts();
    // The receipt's lines are compared from just after the Status line.
    const qsizetype status = texts.indexOf(QStringLiteral("         Status - Data successfully uploaded"));
    QVERIFY(status > 0);
    const QString indent(9, QLatin1Char(' '));
    // Past the nine-blank indent a line keeps 106 characters: the note breaks after "saved:", the
    // path is cut at 106 with its 14 remaining characters going on the next line, and the stored
    // time's T and Z become a blank and " UTC".
    const QStringList expected = {
        QString(),
        indent + QStringLiteral("Receipt Number - QR-00000042"),
        indent + QStringLiteral("Stored At - 2026-03-01 14:05:09 UTC"),
        indent + QStringLiteral("SHA-256 - ") + receipt.sha256,
        QString(),
        indent + QStringLiteral("The receipt was not saved:"),
        indent + path.left(106),
        indent + path.mid(106) + QStringLiteral(" could not be written (Permission denied)."),
        indent + QStringLiteral("Copy its text below."),
        QString(),
        indent + QStringLiteral("Quorix filing receipt"),
        indent + QStringLiteral("Receipt: QR-00000042"),
        indent + QStringLiteral("Signature: ") + QString(88, QLatin1Char('A')),
    };
    QCOMPARE(texts.mid(status + 1), expected);
}

// Runs the tests with a core application only, as nothing here opens a window.
QTEST_GUILESS_MAIN(TestReportPrintout)
#include "test_report_printout.moc"
