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
const QList<Column> Columns{{{"Charter", 700},
                                          {"Name", 3500},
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
                                          {"Last refusal", 2400}}};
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
        captions();
        p.setFontSize(8);
        for (const FilingStatusRow &r : rows) {
            if (p.currentY() + 2 * p.currentLineHeight() > p.pageHeight()) {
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

    void pageTop()
    {
        ++page;
        p.setFontSize(12);
        p.setFontBold(true);
        const int y = p.currentY();
        p.print(QStringLiteral("Filing Status, report year ") + QString::number(h.year));
        const int next = p.currentY();
        p.setFontSize(8);
        p.setFontBold(false);
        const QString right =
            (h.printedOn.isEmpty() ? QString() : QStringLiteral("Printed ") + h.printedOn + QStringLiteral("    ")) +
            QStringLiteral("Page ") + QString::number(page);
        p.setCurrentY(y);
        p.setCurrentX(Width - p.textWidth(right));
        p.print(right);
        p.setCurrentY(next);
        p.setCurrentX(0);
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
            p.print(FitText(p, cells.at(c), width - 60));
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
