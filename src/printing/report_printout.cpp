/*
 * Prints a Report as a portrait document, each section moving the printer's current position down
 * as it prints. The sections are a title heading, a framed block of header fields, the officials,
 * the branches in pairs, and a closing page of fixed certification text with the report's answers.
 * ReportJob holds the report, the printer and a page counter that pageLine() raises for each page
 * after the first. Rows of labels and values are laid out by printRow(), which uses FitText() and
 * WrapToWidth() to keep columns apart. Only the closing page goes through PagingPrinter, so long
 * comments carry on to further pages; the sections before it break pages at fixed entry counts.
 */
#include "printing/report_printout.h"

#include "platform/blanks.h"
#include "printing/confirmation_printout.h"
#include "printing/printer.h"
#include "report/report.h"
#include "rules/field_rules.h"

#include <QList>
#include <QRegularExpression>
#include <algorithm>
#include <functional>

namespace qvx {

using namespace printlayout;

namespace {

const QString FontName = QStringLiteral("Times New Roman");

// The right edge of the rules and the indent of the rules under each entry.
constexpr int RuleEnd = 3 * TwoInches + OneInch + HalfInch; // 10800
constexpr int HeadingRuleStart = OneInch + HalfInch;        // 2160

// Columns of the header block, the officials and the branches.
constexpr int LeftLabel = HalfInch;                         // 720
constexpr int HeaderLeftValue = TwoInches;                  // 2880
constexpr int ListLeftValue = OneInch + HalfInch;           // 2160
constexpr int RightLabel = 2 * TwoInches + HalfInch;        // 6480
constexpr int RightValue = 2 * TwoInches + 3 * HalfInch;    // 7920
constexpr int QuorixX = TwoInches + OneInch + HalfInch / 2; // 4680
constexpr int FrameWidth = 4 * TwoInches;                   // 11520
constexpr int FrameHeight = 12900;
// A value stops this short of the next column; nothing goes past the frame's
// right edge, which is the width of an ordinary printable area.
constexpr int ColumnGap = HalfInch / 6;
constexpr int RightEdge = PrintableWidth;

// One column of a row, starting at x twips; the next item's x sets how wide it may be.
struct Item
{
    int x;
    QString text;
    bool bold = false;
    // The second text goes on the line under the first, in the same column and with the same width
    // limit.
    bool twoLines = false;
    QString second;
    bool wrapped = false; // over as many lines as it takes rather than shortened
};

Item label(int x, const QString &text)
{
    return {x, text, true, false, QString()};
}
Item value(int x, const QString &text)
{
    return {x, text, false, false, QString()};
}
Item twoLineValue(int x, const QString &first, const QString &second)
{
    return {x, first, false, true, second};
}

Item wrappedValue(int x, const QString &text)
{
    return {x, text, false, false, QString(), true};
}

// A row's items all start on the row's first line; the next row starts below
// the lowest line any of them used. An item too wide for the room before the
// next item is shortened, so columns never print over each other; the credit
// union's name alone goes on over more lines, as a cut name names nobody.
void printRow(Printer &p, const QList<Item> &items)
{
    // Every item is printed from this y, so the items of a row share their first line.
    const int rowY = p.currentY();
    int lowest = rowY;
    for (qsizetype k = 0; k < items.size(); ++k) {
        const Item &item = items.at(k);
        // For example, an item at 720 followed by one at 2880 may use 2880 − 120 − 720 = 2040
        // twips. The last item stops ColumnGap short of RightEdge.
        const int limit = (k + 1 < items.size() ? items.at(k + 1).x : RightEdge) - ColumnGap;
        // Bold is set for each item, since labels are bold and values are not.
        p.setFontBold(item.bold);
        p.setCurrentY(rowY);
        if (item.wrapped) {
            for (const QString &line : WrapToWidth(p, item.text, limit - item.x)) {
                p.setCurrentX(item.x);
                p.print(line);
            }
            lowest = std::max(lowest, p.currentY());
            continue;
        }
        p.setCurrentX(item.x);
        p.print(FitText(p, item.text, limit - item.x));
        if (item.twoLines) {
            p.setCurrentX(item.x);
            p.print(FitText(p, item.second, limit - item.x));
        }
        lowest = std::max(lowest, p.currentY());
    }
    // The next row starts under the tallest item; a two-line or wrapped value pushes it down for
    // the whole row.
    p.setCurrentY(lowest);
    p.setCurrentX(0);
}

void emptyLines(Printer &p, int count)
{
    for (int i = 0; i < count; ++i)
        p.print(QString());
}

QString cityLine(const QString &city, const QString &state, const QString &zip)
{
    // For example, "Springfield", "IL" and "62701" give "Springfield, IL 62701"; blank parts still
    // leave the comma and the space.
    return city + QStringLiteral(", ") + state + QLatin1Char(' ') + zip;
}

QString creditCommittee(const Report &r)
{
    // The cc1 slot is checked first, so when both slots hold "True" the result is Appointed. The
    // match is exact, and any other text gives None.
    if (r.header(slot::cc1) == QLatin1String("True"))
        return QStringLiteral("Appointed");
    if (r.header(slot::cc2) == QLatin1String("True"))
        return QStringLiteral("Elected");
    return QStringLiteral("None");
}

QString officialTitle(const Report &r, int i)
{
    const QString &title = r.official(i, ocol::title);
    const QString &status = r.official(i, ocol::status);
    if (isBlank(status))
        return title;
    // For example, title "Treasurer" with status "Acting" gives "Treasurer  (Acting)", with two
    // spaces before the bracket.
    return title + QStringLiteral("  (") + status + QLatin1Char(')');
}

// The foreign-office mark is a number on the form and a text after a file was
// read; either way 1 means foreign.
bool isForeign(const QString &mark)
{
    bool ok = false;
    // " 1 " and "1.0" both parse to 1 and count as foreign; empty or non-numeric text fails the
    // parse and does not.
    const double v = mark.trimmed().toDouble(&ok);
    return ok && v == 1;
}

QString branchPhone(const Report &r, int i)
{
    const QString &phone = r.branch(i, bcol::phone);
    // A foreign number is printed as it was entered, and a domestic one goes through FormatPhone.
    return isForeign(r.branch(i, bcol::isforeign)) ? phone : FormatPhone(phone);
}

// Passes everything on to the printer; a text whose lines would run past the
// foot of the page goes on at the top of a new page, under the page line that
// pageLine prints, in the font it was printed in.
class PagingPrinter : public Printer
{
public:
    // Holds a reference, so the wrapped printer must outlive this object. pageLine is called after
    // each page this object begins.
    PagingPrinter(Printer &inner, std::function<void()> pageLine) : m(inner), m_pageLine(std::move(pageLine)) {}

    void setOrientation(PageOrientation orientation) override { m.setOrientation(orientation); }
    void setFontName(const QString &name) override { m.setFontName(name); }
    QString fontName() const override { return m.fontName(); }
    void setFontSize(double points) override { m.setFontSize(points); }
    double fontSize() const override { return m.fontSize(); }
    void setFontBold(bool bold) override { m.setFontBold(bold); }
    bool fontBold() const override { return m.fontBold(); }
    int currentX() const override { return m.currentX(); }
    void setCurrentX(int twips) override { m.setCurrentX(twips); }
    int currentY() const override { return m.currentY(); }
    void setCurrentY(int twips) override { m.setCurrentY(twips); }
    int textWidth(const QString &text) const override { return m.textWidth(text); }
    int currentLineHeight() const override { return m.currentLineHeight(); }
    int pageHeight() const override { return m.pageHeight(); }
    void setDrawWidth(int pixels) override { m.setDrawWidth(pixels); }
    int drawWidth() const override { return m.drawWidth(); }
    void line(int x1, int y1, int x2, int y2) override { m.line(x1, y1, x2, y2); }
    void rectangle(int x1, int y1, int x2, int y2) override { m.rectangle(x1, y1, x2, y2); }
    void image(int x1, int y1, int x2, int y2, const QImage &picture) override { m.image(x1, y1, x2, y2, picture); }
    void newPage() override { m.newPage(); }
    void endDoc() override { m.endDoc(); }

    void print(const QString &text) override
    {
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
        const QStringList lines = text.split(lineBreak);
        const int height = m.currentLineHeight();
        // When all lines fit, the text goes to the printer as one print. At 230 twips a line on a
        // 15120-twip page, a text starting at y 14800 fits as one line (15030) but not as two
        // (15260).
        if (m.currentY() + int(lines.size()) * height <= m.pageHeight()) {
            m.print(text);
            return;
        }
        // Line by line, each where the text began.
        const int x = m.currentX();
        for (const QString &line : lines) {
            // After a failed page break, paging is off for the rest of the text, so later lines
            // are not retried.
            if (m_paging && m.currentY() + height > m.pageHeight())
                breakPage();
            m.setCurrentX(x);
            m.print(line);
        }
    }

private:
    void breakPage()
    {
        // The font is saved because pageLine switches to 10-point regular; it is restored
        // afterwards so the text goes on in the font it was printed in.
        const QString name = m.fontName();
        const double size = m.fontSize();
        const bool bold = m.fontBold();
        const int y = m.currentY();
        m.newPage();
        // A printer that failed to begin the page is still at the foot of the
        // old one; the text then goes on there as it would have without paging.
        if (m.currentY() >= y) {
            m_paging = false;
            return;
        }
        // This also advances the job's page counter, so the page line shows the new page number.
        m_pageLine();
        m.setFontName(name);
        m.setFontSize(size);
        m.setFontBold(bold);
    }

    Printer &m;
    std::function<void()> m_pageLine;
    bool m_paging = true;
};

class ReportJob
{
public:
    ReportJob(const Report &report, Printer &printer) : r(report), p(printer) {}

    void run()
    {
        // The order matters, because each section starts where the previous one left the current
        // position.
        p.setOrientation(PageOrientation::Portrait);
        heading();
        frame();
        headerBlock();
        officials();
        if (r.branchCount() > 0)
            branches();
        // The closing page holds free text of any length: what reaches the
        // foot of the page goes on on the next one.
        startPage();
        // The lambda captures this, so it raises the same page counter that startPage uses.
        PagingPrinter paging(p, [this] { pageLine(); });
        closingPage(paging);
        // The document is ended on the unwrapped printer, after the closing page.
        p.endDoc();
    }

private:
    void startPage()
    {
        // pageLine raises the page counter first, so the first page begun here is numbered 2.
        p.newPage();
        pageLine();
    }

    // The first line of a page after the first.
    void pageLine()
    {
        ++page;
        p.setFontSize(10);
        p.setFontBold(false);
        // The page line is cut with an ellipsis rather than wrapped, so it always takes exactly
        // one print.
        p.print(FitText(p, PageLine(r, page), RightEdge));
    }

    void heading()
    {
        p.setFontSize(18);
        p.setFontName(FontName);
        p.setFontBold(true);
        // Each title line has a blank line before it at the title's own size, which spaces the two
        // titles by their font sizes.
        p.print(QString());
        p.setCurrentX(TwoInches);
        p.print(QStringLiteral("Vantor"));
        p.setFontSize(14);
        p.print(QString());
        p.setCurrentX(QuorixX);
        p.setFontBold(false);
        p.print(QStringLiteral("Quorix"));
        p.setFontSize(10);
        emptyLines(p, 2);
    }

    void frame()
    {
        const int x0 = p.currentX();
        const int y0 = p.currentY();
        p.setDrawWidth(8);
        // The frame is drawn at the position the heading left, with fixed dimensions, before any
        // header text is printed.
        p.rectangle(x0, y0, x0 + FrameWidth, y0 + FrameHeight);
        // The position is put back so that the first header row starts one line below the frame's
        // top edge.
        p.setCurrentX(x0);
        p.setCurrentY(y0);
        p.print(QString());
    }

    void headerBlock()
    {
        const auto h = [this](int s) { return r.header(s); };
        // printRow places each item itself. The X set here only matters for the row's start, and
        // printRow resets X to 0 when it finishes.
        const auto row = [this](QList<Item> items) {
            p.setCurrentX(LeftLabel);
            printRow(p, items);
        };
        row({label(LeftLabel, QStringLiteral("Charter Number:")), value(HeaderLeftValue, h(slot::cu_number)),
             label(RightLabel, QStringLiteral("Check Digit:")), value(RightValue, h(slot::checkdigit))});
        // Only the credit union name wraps; every other value is shortened with an ellipsis to fit
        // its column.
        row({label(LeftLabel, QStringLiteral("Credit Union Name:")), wrappedValue(HeaderLeftValue, h(slot::cu_name)),
             label(RightLabel, QStringLiteral("Report Date:")), value(RightValue, h(slot::Report_Date))});
        row({label(LeftLabel, QStringLiteral("Annual Meeting Date:")), value(HeaderLeftValue, h(slot::am_date))});
        row({label(LeftLabel, QStringLiteral("Mailing Address:")),
             twoLineValue(HeaderLeftValue, h(slot::street),
                          cityLine(h(slot::city), h(slot::state), h(slot::zip_code)))});
        row({label(LeftLabel, QStringLiteral("Days Open:")), value(HeaderLeftValue, h(slot::when_open)),
             label(RightLabel, QStringLiteral("Office Hours:")), value(RightValue, h(slot::hours))});
        row({label(LeftLabel, QStringLiteral("Phone:")), value(HeaderLeftValue, FormatPhone(h(slot::phone))),
             label(RightLabel, QStringLiteral("Fax:")), value(RightValue, FormatPhone(h(slot::fax)))});
        row({label(LeftLabel, QStringLiteral("Office Location:")),
             twoLineValue(HeaderLeftValue, h(slot::actual_street),
                          cityLine(h(slot::actual_city), h(slot::actual_state), h(slot::actual_zip_code))),
             label(RightLabel, QStringLiteral("Email:")), value(RightValue, h(slot::cuemail))});
        row({label(LeftLabel, QStringLiteral("Credit Committee:")), value(HeaderLeftValue, creditCommittee(r))});
        emptyLines(p, 4);
    }

    void official(int i)
    {
        const auto o = [this, i](int c) { return r.official(i, c); };
        const auto row = [this](QList<Item> items) {
            p.setCurrentX(LeftLabel);
            printRow(p, items);
        };
        // For example, last name Doe, first name Jane and middle initial Q print as "Doe, Jane Q".
        row({label(LeftLabel, QStringLiteral("Name:")),
             value(ListLeftValue,
                   o(ocol::lastname) + QStringLiteral(", ") + o(ocol::firstname) + QLatin1Char(' ') + o(ocol::midinit)),
             label(RightLabel, QStringLiteral("Title:")), value(RightValue, officialTitle(r, i))});
        row({label(LeftLabel, QStringLiteral("Address:")),
             twoLineValue(ListLeftValue, o(ocol::street), cityLine(o(ocol::city), o(ocol::state), o(ocol::zip_code)))});
        row({label(LeftLabel, QStringLiteral("Home Phone:")), value(ListLeftValue, FormatPhone(o(ocol::hpone))),
             label(RightLabel, QStringLiteral("Work Phone:")), value(RightValue, FormatPhone(o(ocol::wphone)))});
        row({label(LeftLabel, QStringLiteral("Email:")), value(ListLeftValue, o(ocol::email))});
    }

    void officials()
    {
        p.setCurrentX(LeftLabel);
        // This y is taken before the heading is printed, so the rule is drawn at the heading's top
        // and runs from the right of the label to RuleEnd.
        const int y = p.currentY();
        p.setFontBold(true);
        p.setFontSize(12);
        p.print(QStringLiteral("Officials:"));
        p.setFontBold(false);
        p.setFontSize(10);
        p.setDrawWidth(4);
        p.line(HeadingRuleStart, y, RuleEnd, y);
        p.print(QString());

        for (int i = 0; i < r.officialCount(); ++i) {
            // The first page holds officials 0 to 4. A new page begins before officials 5, 13, 21
            // and so on, so each later page holds eight.
            if (i >= 5 && (i - 5) % 8 == 0) {
                startPage();
                emptyLines(p, 2);
            }
            p.print(QString());
            official(i);
            p.print(QString());
            entryRule();
        }
        p.print(QString());
    }

    void entryRule()
    {
        // The thin rule sits under the blank line that follows each entry.
        const int y = p.currentY();
        p.setDrawWidth(2);
        p.line(OneInch, y, RuleEnd, y);
    }

    // The right half is left out when there is no branch i + 1.
    void branchPair(int i)
    {
        // When the branch count is odd, the last pair has only a left half.
        const bool right = i + 1 < r.branchCount();
        const auto b = [this](int row, int c) { return r.branch(row, c); };
        const auto row = [this](QList<Item> items) {
            p.setCurrentX(LeftLabel);
            printRow(p, items);
        };
        const auto both = [right](QList<Item> left, QList<Item> rightItems) {
            return right ? left + rightItems : left;
        };
        const QString nameLabel = QStringLiteral("Branch Name:");
        const QString addressLabel = QStringLiteral("Address:");
        const QString countryLabel = QStringLiteral("Country:");
        const QString phoneLabel = QStringLiteral("Phone:");
        const int j = i + 1;
        // Branch j is read only when it exists. The right-hand values are still built for each
        // row, so the conditional keeps them from reading past the last branch.
        row(both({label(LeftLabel, nameLabel), value(ListLeftValue, b(i, bcol::name))},
                 {label(RightLabel, nameLabel), value(RightValue, right ? b(j, bcol::name) : QString())}));
        row(both({label(LeftLabel, addressLabel), value(ListLeftValue, b(i, bcol::street))},
                 {label(RightLabel, addressLabel), value(RightValue, right ? b(j, bcol::street) : QString())}));
        // The city line has no labels, so its value sits under the street in the same column.
        row(both({value(ListLeftValue, cityLine(b(i, bcol::city), b(i, bcol::state), b(i, bcol::zipcode)))},
                 {value(RightValue,
                        right ? cityLine(b(j, bcol::city), b(j, bcol::state), b(j, bcol::zipcode)) : QString())}));
        row(both({label(LeftLabel, countryLabel), value(ListLeftValue, b(i, bcol::country))},
                 {label(RightLabel, countryLabel), value(RightValue, right ? b(j, bcol::country) : QString())}));
        row(both({label(LeftLabel, phoneLabel), value(ListLeftValue, branchPhone(r, i))},
                 {label(RightLabel, phoneLabel), value(RightValue, right ? branchPhone(r, j) : QString())}));
    }

    void branches()
    {
        startPage();
        emptyLines(p, 2);
        p.setCurrentX(LeftLabel);
        p.setFontBold(true);
        p.setFontSize(12);
        p.print(QStringLiteral("Branches:"));
        p.setFontBold(false);
        // Unlike the officials heading, y is taken after printing here, so the rule runs under the
        // "Branches:" label.
        const int y = p.currentY();
        p.setFontSize(10);
        p.setDrawWidth(4);
        p.line(HeadingRuleStart, y, RuleEnd, y);
        p.print(QString());

        const int count = r.branchCount();
        // The count is rounded up to an even number so that the last odd branch gets a pair. For
        // example, 5 becomes 6, and pairs start at 0, 2 and 4.
        const int m = count % 2 ? count + 1 : count;
        for (int i = 0; i < m; i += 2) {
            // A new page begins before branches 16, 32 and so on, so each branch page holds eight
            // pairs.
            if (i > 0 && i % 16 == 0)
                startPage();
            p.print(QString());
            branchPair(i);
            p.print(QString());
            entryRule();
        }
    }

    // Takes any Printer so that closingPage can print through the paging wrapper.
    static void lineAt(Printer &q, int x, const QString &text)
    {
        q.setCurrentX(x);
        q.print(text);
    }

    // q is the PagingPrinter, so any line here that would pass the foot of the page continues on a
    // new page.
    void closingPage(Printer &q)
    {
        q.print(QString());

        q.setCurrentX(LeftLabel);
        q.setFontBold(true);
        q.print(QStringLiteral("          Change in Official or Senior Executive Officer in the Credit Union"));
        q.setFontBold(false);
        q.print(QString());
        for (const char *text :
             {"Has there been any changes in 'Senior executive officer' at the credit union since the last Quorix "
              "report was ",
              "completed?  'Senior executive officer' means a credit union's chief executive officer (typically this "
              "individual holds the",
              "title of president or treasurer/manager, any assistant chief executive officer (e.g., any assistant "
              "president any vice-",
              "president or any assistant treasurer/manager) and the chief financial officer (controller).  The term "
              "'senior executive",
              "officer' also includes employees of an entity, such as a consulting firm, hired to perform the "
              "functions "
              "of positions",
              "covered by the regulation."})
            lineAt(q, LeftLabel, QLatin1String(text));
        q.print(QString());

        const QString &changed = r.header(slot::official_changed);
        // Only exactly "0" and "1" are answered; any other value leaves the question without an
        // answer.
        const QString answer = changed == QLatin1String("0")   ? QStringLiteral("No")
                               : changed == QLatin1String("1") ? QStringLiteral("Yes")
                                                               : QString();
        q.setFontBold(true);
        lineAt(q, LeftLabel, QStringLiteral("Has there been any changes in 'Senior executive officer'? ") + answer);
        emptyLines(q, 2);
        lineAt(q, LeftLabel, QStringLiteral("Optional Comments on 'Senior executive officer' changes: "));
        q.print(QString());
        q.setFontBold(false);

        // The comments are the one part of unknown length, and they are the reason this page
        // pages.
        PrintWrappedText(q, r.header(slot::comments), CommentWidth, CommentIndent);

        emptyLines(q, 3);
        q.setFontBold(true);
        lineAt(q, LeftLabel,
               QStringLiteral("          Statement of Compliance - Minimum Security Devices and Procedures"));
        q.setFontBold(false);
        q.print(QString());
        for (const char *text :
             {"I hereby certify to the best of my knowledge and belief that this credit union has developed and "
              "administers a security",
              "program that equals or exceeds the standards prescribed by Section 748.0 of the Vantor Rules and "
              "Regulations; that",
              "such security program has been reduced to writing, approved by this credit union's Board of Directors, "
              "and has provided",
              "for the installation, maintenance, and operation of security devices, if appropriate, in each of the "
              "credit union's offices."})
            lineAt(q, LeftLabel, QLatin1String(text));
        q.print(QString());
        // The line is shortened with an ellipsis so it ends at the printable width whatever the
        // name and title lengths.
        lineAt(q, LeftLabel,
               FitText(q,
                       QStringLiteral("Certifying Official: ") + r.header(slot::cert_name) +
                           QStringLiteral(" Title: ") + r.header(slot::cert_title) + QStringLiteral(" Date: ") +
                           r.header(slot::cert_date),
                       RightEdge - LeftLabel));
    }

    const Report &r;
    Printer &p;
    // Counts the first page as 1; pageLine raises it before each later page.
    int page = 1;
};

} // namespace

void PrintListPageHeading(Printer &printer, int width, const QString &title, const QString &printedOn, int page)
{
    printer.setFontSize(12);
    printer.setFontBold(true);
    // The right-hand text is printed back at this y, on the same line as the title.
    const int y = printer.currentY();
    printer.print(title);
    // The title's 12-point line is taller than the 8-point text, so the heading ends under the
    // title.
    const int next = printer.currentY();
    printer.setFontSize(8);
    printer.setFontBold(false);
    // For example, this gives "Printed <date>    Page 3", or just "Page 3" when printedOn is
    // empty.
    const QString right =
        (printedOn.isEmpty() ? QString() : QStringLiteral("Printed ") + printedOn + QStringLiteral("    ")) +
        QStringLiteral("Page ") + QString::number(page);
    printer.setCurrentY(y);
    // Right-aligned, so the text ends exactly at width.
    printer.setCurrentX(width - printer.textWidth(right));
    printer.print(right);
    printer.setCurrentY(next);
    printer.setCurrentX(0);
}

QString FitText(Printer &printer, const QString &text, int available)
{
    // Empty text and text that already fits are returned unchanged, without a mark.
    if (text.isEmpty() || printer.textWidth(text) <= available)
        return text;
    const QString mark(QChar(0x2026));
    // The longest beginning that still fits with the mark after it.
    qsizetype lo = 0;
    qsizetype hi = text.size();
    while (lo < hi) {
        // The midpoint rounds up so that lo always moves and the search ends. At 10 points on
        // RecordingPrinter, "ABCDEFGH" in 500 twips keeps four characters plus the mark (500) and
        // gives "ABCD…". When even the mark alone is too wide, only the mark is returned.
        const qsizetype mid = (lo + hi + 1) / 2;
        if (printer.textWidth(text.left(mid) + mark) <= available)
            lo = mid;
        else
            hi = mid - 1;
    }
    // Steps back so that a surrogate pair is never split between its two halves.
    if (lo > 0 && text.at(lo - 1).isHighSurrogate())
        --lo;
    return text.left(lo) + mark;
}

QString signedNumberText(int number)
{
    // A non-negative number gets a leading space in place of a sign, so 2 gives " 2" and −1 gives
    // "-1".
    return number < 0 ? QString::number(number) : QLatin1Char(' ') + QString::number(number);
}

qint16 CountPrintPages(int officialCount)
{
    // For example, 5 officials or fewer give 1 page, and 6 give 1 + 9 / 9 = 2.
    if (officialCount < 6)
        return 1;
    return static_cast<qint16>(1 + (officialCount - 5 + 8) / 9);
}

QString PageLine(const Report &report, int page)
{
    // With the signed number, page 2 gives "Page:  2 …", with two spaces, followed by the name,
    // number and report date in brackets.
    return QStringLiteral("Page: ") + signedNumberText(page) + QStringLiteral(" Quorix (") +
           report.header(slot::cu_name) + QStringLiteral(" - ") + report.header(slot::cu_number) +
           QStringLiteral(" - ") + report.header(slot::Report_Date) + QLatin1Char(')');
}

void PrintWrappedText(Printer &printer, const QString &text, int maximum, int indent)
{
    const auto printPiece = [&](const QString &piece) {
        // The indent is added to wherever the current X is, and each piece is shortened to fit the
        // printable width.
        const int x = printer.currentX() + indent;
        printer.setCurrentX(x);
        printer.print(FitText(printer, piece, PrintableWidth - x));
    };
    // A maximum of zero or less turns off splitting, and the whole text is printed as one piece.
    if (maximum <= 0 || text.size() <= maximum) {
        printPiece(text);
        return;
    }
    QString rest = text;
    for (;;) {
        QString piece = rest.left(maximum);
        const qsizetype cr = piece.indexOf(QChar(13));
        if (cr >= 0) {
            // The cut falls two characters past the carriage return, which keeps the line feed of
            // a CR LF pair with its piece.
            piece.truncate(cr + 2);
        } else if (!piece.endsWith(QLatin1Char(' '))) {
            // Otherwise the piece is cut after its last blank. With maximum 10, "aaaa bbbb cccc"
            // gives "aaaa bbbb " and then "cccc".
            const qsizetype blank = piece.lastIndexOf(QLatin1Char(' '));
            // Without a blank the piece stays whole, so a long run is cut
            // rather than looping for ever.
            if (blank >= 0)
                piece.truncate(blank + 1);
        }
        rest.remove(0, piece.size());
        printPiece(piece);
        // A remainder of exactly maximum characters goes round the loop again. When the text ends
        // at a cut, the remainder printed here is empty.
        if (rest.size() < maximum) {
            printPiece(rest);
            return;
        }
    }
}

void PrintReport(const Report &report, Printer &printer, const std::function<void(const QString &)> &setStatus)
{
    // setStatus may be empty. If the job throws, the exception passes through and "Ready" is not
    // set.
    if (setStatus)
        setStatus(QStringLiteral("Printing..."));
    ResumingPrinter resuming(printer);
    // The job prints through a ResumingPrinter that wraps the caller's printer, not through the
    // printer directly.
    ReportJob(report, resuming).run();
    if (setStatus)
        setStatus(QStringLiteral("Ready"));
}

} // namespace qvx
