#include "regional/filing_status_printout.h"

#include "printing/printer.h"
#include "printing/report_printout.h"

#include <QList>

namespace qvx {

namespace {

struct Column
{
    const char *caption;
    int width; // twips
};

// 10.4 inches: a landscape letter page less quarter-inch margins. With a
// deadline the name gives up the room of its column, after the channel.
const char *const NameCaption = "Name";
const char *const ReasonCaption = "Last refusal";
const QList<Column> Columns{{{"Charter", 700},
                             {NameCaption, 3500},
                             {"State", 500},
                             {"Region", 650},
                             {"SE", 500},
                             {"District", 650},
                             {"Status", 1000},
                             {"Report date", 1050},
                             {"Filed (UTC)", 1500},
                             {"Filed by", 1000},
                             {"Channel", 800},
                             {"Refused", 700},
                             {ReasonCaption, 2400}}};
constexpr int LogColumns = 2;
constexpr int ChannelColumn = 10;
constexpr Column DeadlineColumn{"On time", 700};

QString shortUtc(const QDateTime &utc)
{
    return utc.isValid() ? utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

// The day alone: the reason beside it needs the room.
QString shortDay(const QDateTime &utc)
{
    return shortUtc(utc).left(10);
}

QStringList cellsOf(const FilingStatusRow &r, bool logAvailable, bool withDeadline)
{
    return filingStatusShownCells(r, logAvailable, shortUtc, shortDay, withDeadline);
}

// text in lines that each fit into available twips, broken after a blank
// where one falls within the line, else within the word; at most maxLines,
// the last ending in an ellipsis when more would follow.
QStringList wrapToWidth(Printer &p, const QString &text, int available, int maxLines)
{
    QStringList lines;
    QString rest = text;
    while (!rest.isEmpty() && lines.size() < maxLines) {
        if (p.textWidth(rest) <= available || lines.size() + 1 == maxLines) {
            lines << FitText(p, rest, available);
            break;
        }
        // The longest beginning that fits.
        qsizetype lo = 1;
        qsizetype hi = rest.size();
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (p.textWidth(rest.left(mid)) <= available)
                lo = mid;
            else
                hi = mid - 1;
        }
        if (lo < rest.size() && rest.at(lo - 1).isHighSurrogate())
            --lo;
        qsizetype cut = lo;
        if (const qsizetype blank = rest.left(lo + 1).lastIndexOf(QLatin1Char(' ')); blank > 0)
            cut = blank;
        lines << rest.left(cut);
        rest = rest.mid(cut);
        while (rest.startsWith(QLatin1Char(' ')))
            rest.remove(0, 1);
    }
    return lines;
}

// A name or reason of any length takes this many lines at most, so one row
// cannot run past a page.
constexpr int MaxWrappedLines = 8;

class Job
{
public:
    Job(Printer &printer, const FilingStatusPrintHeading &heading) : p(printer), h(heading)
    {
        columns = Columns.mid(0, Columns.size() - (h.logAvailable ? 0 : LogColumns));
        if (!h.deadline.isEmpty()) {
            columns[1].width -= DeadlineColumn.width;
            columns.insert(ChannelColumn + 1, DeadlineColumn);
        }
    }

    void run(const QList<FilingStatusRow> &rows)
    {
        p.setOrientation(PageOrientation::Landscape);
        p.setFontName(QStringLiteral("Arial"));
        pageTop();
        p.setFontSize(10);
        p.setFontBold(false);
        p.print(FitText(p, h.counts, Width));
        if (!h.deadline.isEmpty())
            p.print(FitText(p, h.deadline, Width));
        if (!h.filter.isEmpty())
            p.print(FitText(p, h.filter, Width));
        p.print(QString());
        charts();
        captions();
        p.setFontSize(8);
        for (const FilingStatusRow &r : rows) {
            if (p.currentY() + (MaxWrappedLines + 1) * p.currentLineHeight() > p.pageHeight()) {
                p.newPage();
                pageTop();
                captions();
                p.setFontSize(8);
            }
            line(cellsOf(r, h.logAvailable, !h.deadline.isEmpty()));
        }
        p.endDoc();
    }

private:
    static inline const int Width = [] {
        int w = 0;
        for (const Column &c : Columns)
            w += c.width;
        return w;
    }();

    // Side by side under the heading, so the first page alone tells how
    // the season stands.
    void charts()
    {
        if (h.daysChart.isNull() && h.placesChart.isNull())
            return;
        const int top = p.currentY();
        const int half = (Width - ChartGap) / 2;
        if (!h.daysChart.isNull())
            p.image(0, top, half, top + ChartHeight, h.daysChart);
        if (!h.placesChart.isNull())
            p.image(Width - half, top, Width, top + ChartHeight, h.placesChart);
        p.setCurrentX(0);
        p.setCurrentY(top + ChartHeight + ChartGap);
    }

    // Two and a half inches: a third of a landscape page, the table starts
    // under them.
    static constexpr int ChartHeight = 3600;
    static constexpr int ChartGap = 240;

    void pageTop()
    {
        ++page;
        PrintListPageHeading(p, Width, QStringLiteral("Filing Status, report year ") + QString::number(h.year),
                             h.printedOn, page);
    }

    void captions()
    {
        p.setFontSize(8);
        p.setFontBold(true);
        QStringList texts;
        for (const Column &c : std::as_const(columns))
            texts << QLatin1String(c.caption);
        line(texts);
        p.setFontBold(false);
        p.setDrawWidth(1);
        const int y = p.currentY();
        p.line(0, y, Width, y);
        p.setCurrentY(y + 20);
        p.setCurrentX(0);
    }

    void line(const QStringList &cells)
    {
        const int y = p.currentY();
        int x = 0;
        int next = y;
        for (qsizetype c = 0; c < columns.size() && c < cells.size(); ++c) {
            const int width = columns.at(c).width;
            p.setCurrentY(y);
            p.setCurrentX(x);
            // The name and the reason are printed whole, over more lines.
            const bool wraps = columns.at(c).caption == NameCaption || columns.at(c).caption == ReasonCaption;
            const QStringList lines = wraps ? wrapToWidth(p, cells.at(c), width - 60, MaxWrappedLines)
                                            : QStringList{FitText(p, cells.at(c), width - 60)};
            for (const QString &text : lines) {
                p.setCurrentX(x);
                p.print(text);
            }
            if (lines.isEmpty())
                p.print(QString());
            next = std::max(next, p.currentY());
            x += width;
        }
        p.setCurrentY(next);
        p.setCurrentX(0);
    }

    ResumingPrinter p;
    const FilingStatusPrintHeading &h;
    QList<Column> columns; // those printed, in order
    int page = 0;
};

} // namespace

void PrintFilingStatus(Printer &printer, const FilingStatusPrintHeading &heading, const QList<FilingStatusRow> &rows)
{
    Job(printer, heading).run(rows);
}

} // namespace qvx
