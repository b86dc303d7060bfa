/*
 * Prints a ReportDiff as a three-column table of field label, older value and newer value. Job
 * keeps the printer, the heading texts and a page counter. run prints the heading and the column
 * captions, then walks the diff's entries in order. It prints a bold section heading whenever the
 * section changes, a bold line for each official or branch that was added, removed or changed, and
 * one row for each field. row wraps each cell with wrapped and moves to a new page, with a fresh
 * heading and captions, when a row would not fit. The two free functions make the heading and
 * entry texts that the window also uses.
 */
#include "regional/compare_printout.h"

#include "printing/printer.h"
#include "printing/report_printout.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace qvx {

QString comparisonSectionHeading(const ReportDiff &diff, DiffSection section)
{
    static const QString headings[] = {QStringLiteral("Header"), QStringLiteral("Officials"),
                                       QStringLiteral("Branches")};
    // counts is indexed by the change's value and has three slots. Header entries add their number
    // of fields; entries of other sections add one each.
    int counts[3] = {0, 0, 0};
    for (const DiffEntry &e : diff.entries)
        if (e.section == section)
            counts[int(e.change)] += section == DiffSection::Header ? int(e.fields.size()) : 1;
    QString text;
    if (section == DiffSection::Header) {
        // Only the first slot is read for the header: three fields give "Header (3 fields)", one
        // gives "Header (1 field)".
        text = counts[0] == 1 ? QStringLiteral("1 field") : QString::number(counts[0]) + QStringLiteral(" fields");
    } else {
        QStringList parts;
        // Changes are listed in the order added, removed, changed, and a change with a zero count
        // is left out.
        for (const DiffChange c : {DiffChange::Added, DiffChange::Removed, DiffChange::Changed})
            if (counts[int(c)])
                parts << QString::number(counts[int(c)]) + QLatin1Char(' ') + diffChangeName(section, c);
        text = parts.join(QStringLiteral(", "));
    }
    return headings[int(section)] + QStringLiteral(" (") + text + QLatin1Char(')');
}

QString comparisonEntryLine(const DiffEntry &e)
{
    // A changed official, and every header or branch row, is named by its key alone.
    if (e.section != DiffSection::Officials || e.change == DiffChange::Changed)
        return e.key;
    for (const DiffField &f : e.fields)
        if (f.name == QLatin1String("title")) {
            // An added official takes its title from the new value and a removed one from the old
            // value; an empty title falls back to the bare key.
            const QString title = e.change == DiffChange::Added ? f.newShown : f.oldShown;
            if (!title.isEmpty())
                return e.key + QStringLiteral(" \u2014 ") + title;
        }
    return e.key;
}

namespace {

// 7.5 inches: a portrait letter page less its margins, which an A4 page holds too.
constexpr int FieldWidth = 3200;
constexpr int ValueWidth = 3800;
constexpr int Width = FieldWidth + 2 * ValueWidth;
// A gap of 120 twips is kept at the right of each column so neighbouring texts never touch.
constexpr int Gap = 120;
// Each level of depth moves the label 240 twips to the right.
constexpr int Indent = 240;

// text broken at blanks into lines no wider than width; a word wider than a
// line is broken where it must be, so nothing is cut off.
QStringList wrapped(Printer &p, const QString &text, int width)
{
    QStringList lines;
    // CRLF, CR and LF each start a new paragraph, and each paragraph starts a new line; an empty
    // paragraph gives an empty line.
    for (const QString &paragraph : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        QString line;
        for (const QString &word : paragraph.split(QLatin1Char(' '))) {
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (p.textWidth(joined) <= width) {
                line = joined;
                continue;
            }
            // A word that does not fit flushes the current line, then is laid out one character at
            // a time. Its last piece stays in line so the next words can join it: at ten
            // characters wide, "alpha betagamma" gives "alpha" and "betagamma".
            if (!line.isEmpty())
                lines << line;
            line.clear();
            for (const QChar c : word) {
                if (!line.isEmpty() && p.textWidth(line + c) > width) {
                    lines << line;
                    line.clear();
                }
                line += c;
            }
        }
        // The last line is added even when empty, so empty text still gives one line and row
        // counts at least one line.
        lines << line;
    }
    return lines;
}

class Job
{
public:
    Job(Printer &printer, const ComparisonPrintHeading &heading) : p(printer), h(heading) {}

    void run(const ReportDiff &diff)
    {
        // Orientation and font are set before the first pageTop, so the heading is already printed
        // in them.
        p.setOrientation(PageOrientation::Portrait);
        p.setFontName(QStringLiteral("Arial"));
        pageTop();
        p.setFontSize(10);
        p.setFontBold(false);
        for (const QString &line : wrapped(p, h.heading, Width))
            p.print(line);
        p.print(QString());
        captions();
        // An empty diff gets the note, and the loop that follows prints nothing.
        if (diff.isEmpty()) {
            p.setFontSize(10);
            p.print(QStringLiteral("No differences."));
        }
        // first forces a heading before the first entry, even when that entry's section equals the
        // starting value Header.
        bool first = true;
        DiffSection section = DiffSection::Header;
        for (const DiffEntry &e : diff.entries) {
            if (first || e.section != section) {
                section = e.section;
                first = false;
                row(0, comparisonSectionHeading(diff, section), QString(), QString(), true);
            }
            int depth = 1;
            // Header fields print at depth 1. Entries of other sections get their own bold line at
            // depth 1 and their fields at depth 2.
            if (e.section != DiffSection::Header) {
                const QString change = diffChangeName(e.section, e.change);
                const QString line = comparisonEntryLine(e);
                // The value columns of the entry line show its presence: an added row reads "(not
                // listed)" then the change name, and a removed row reads "listed" then the change
                // name in parentheses.
                if (e.change == DiffChange::Added)
                    row(1, line, QStringLiteral("(not listed)"), change, true);
                else if (e.change == DiffChange::Removed)
                    row(1, line, QStringLiteral("listed"), QStringLiteral("(") + change + QLatin1Char(')'), true);
                else
                    row(1, line, QString(), change, true);
                depth = 2;
            }
            for (const DiffField &f : e.fields)
                row(depth, f.label, f.oldShown, f.newShown, false);
        }
        p.endDoc();
    }

private:
    void pageTop()
    {
        // page is raised before the heading prints, so the first page is numbered 1.
        ++page;
        PrintListPageHeading(p, Width, QStringLiteral("Compare with Previous Year"), h.printedOn, page);
    }

    void captions()
    {
        p.setFontSize(9);
        p.setFontBold(true);
        // The three captions start from the same y; FitText shortens each to its column, and next
        // keeps the lowest bottom for the rule drawn under them, 40 twips above the first row.
        const int y = p.currentY();
        int next = y;
        const QString texts[] = {QStringLiteral("Field"), h.olderTitle, h.newerTitle};
        const int xs[] = {0, FieldWidth, FieldWidth + ValueWidth};
        const int widths[] = {FieldWidth, ValueWidth, ValueWidth};
        for (int c = 0; c < 3; ++c) {
            p.setCurrentY(y);
            p.setCurrentX(xs[c]);
            p.print(FitText(p, texts[c], widths[c] - Gap));
            next = std::max(next, p.currentY());
        }
        p.setFontBold(false);
        p.setDrawWidth(1);
        p.line(0, next, Width, next);
        p.setCurrentY(next + 40);
        p.setCurrentX(0);
    }

    // One row of the three columns, each wrapped; a row never starts on a
    // page it does not fit on.
    void row(int depth, const QString &label, const QString &older, const QString &newer, bool bold)
    {
        p.setFontSize(9);
        p.setFontBold(bold);
        const int indent = depth * Indent;
        // A section's heading has the line to itself.
        const int labelWidth = depth == 0 ? Width : FieldWidth - indent - Gap;
        const QStringList cells[] = {wrapped(p, label, labelWidth), wrapped(p, older, ValueWidth - Gap),
                                     wrapped(p, newer, ValueWidth - Gap)};
        qsizetype lines = 1;
        for (const QStringList &c : cells)
            lines = std::max(lines, c.size());
        // The height is the tallest cell's line count times the current line height. A row taller
        // than a whole page still prints after the break.
        if (p.currentY() + int(lines) * p.currentLineHeight() > p.pageHeight()) {
            p.newPage();
            pageTop();
            captions();
            // captions leaves the font plain, so size and boldness are set again for this row.
            p.setFontSize(9);
            p.setFontBold(bold);
        }
        const int y = p.currentY();
        // All three cells start at the same y, and next takes the lowest bottom so the following
        // row clears the longest cell.
        const int xs[] = {indent, FieldWidth, FieldWidth + ValueWidth};
        int next = y;
        for (int c = 0; c < 3; ++c) {
            p.setCurrentY(y);
            for (const QString &line : cells[c]) {
                p.setCurrentX(xs[c]);
                p.print(line);
            }
            next = std::max(next, p.currentY());
        }
        p.setCurrentY(next);
        p.setCurrentX(0);
        p.setFontBold(false);
    }

    ResumingPrinter p;
    const ComparisonPrintHeading &h;
    int page = 0;
};

} // namespace

void PrintComparison(Printer &printer, const ComparisonPrintHeading &heading, const ReportDiff &diff)
{
    // The heading is only referenced by the temporary Job, so it must outlive this call.
    Job(printer, heading).run(diff);
}

} // namespace qvx
