// Printing the largest report the program allows (50 officials, 200 branches)
// to PDF, against a bare loop that draws the same texts, rules and frame with
// QPainter on a QPdfWriter: the price of the Printer layer and the layout.
#include "printing/painter_printer.h"
#include "printing/recording_printer.h" // PrintOp
#include "printing/report_printout.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "ratio_main.h"

using namespace qvx;

namespace {

// The same page setup serves the recording, the timed print and the bare loop. This keeps their
// coordinates comparable; the 600 here must match the 600 used in note's scale.
void setUpWriter(QPdfWriter &writer)
{
    writer.setResolution(600);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                     QMarginsF(0.25, 0.25, 0.25, 0.25), QPageLayout::Inch));
}

const Report &maximalReport()
{
    // Built once and shared by the recording and the timed print.
    static const Report r = test::fullReport(Report::MaxOfficials, Report::MaxBranches);
    return r;
}

// What the printout draws, as recorded once, in device pixels and ready fonts.
struct Drawing
{
    struct Item
    {
        PrintOp::Kind kind;
        int page;
        // For lines and rectangles the two corners are stored as given, not normalized, so
        // topLeft() is the first point and bottomRight() is the second.
        QRectF box; // a text's baseline point in topLeft, or a line's ends
        int font;   // index into fonts
        QString text;
        // The pen width from drawWidth() at the moment of drawing; the bare loop uses it for lines
        // and rectangles.
        int width;
    };
    QList<QFont> fonts;
    QList<Item> items;
};

// The real printer, noting what it draws and where, so the bare loop draws
// exactly the same texts (shortened where the printout shortens them).
class NotingPrinter : public PainterPrinter
{
public:
    using PainterPrinter::PainterPrinter;
    void print(const QString &text) override
    {
        // Recorded before the real print, so the point stored is the position the text starts
        // from. The text's second corner is left at 0, 0.
        note(PrintOp::Text, currentX(), currentY(), 0, 0, text);
        PainterPrinter::print(text);
    }
    void line(int x1, int y1, int x2, int y2) override
    {
        note(PrintOp::Line, x1, y1, x2, y2, QString());
        PainterPrinter::line(x1, y1, x2, y2);
    }
    void rectangle(int x1, int y1, int x2, int y2) override
    {
        note(PrintOp::Rectangle, x1, y1, x2, y2, QString());
        PainterPrinter::rectangle(x1, y1, x2, y2);
    }
    void newPage() override
    {
        // The count goes up after the real page break, so every item that follows carries the new
        // page number.
        PainterPrinter::newPage();
        ++m_page;
    }

    Drawing drawing;

private:
    void note(PrintOp::Kind kind, int x1, int y1, int x2, int y2, const QString &text)
    {
        // Fonts are told apart by name, size and weight ('b' bold, 'r' regular). Each distinct key
        // adds one QFont to drawing.fonts and maps to its index, so later items share it.
        const QString key =
            fontName() + QString::number(fontSize()) + (fontBold() ? QLatin1Char('b') : QLatin1Char('r'));
        if (!m_fontIndex.contains(key)) {
            QFont font(faceFor(fontName()));
            font.setPointSizeF(fontSize());
            font.setBold(fontBold());
            m_fontIndex.insert(key, static_cast<int>(drawing.fonts.size()));
            drawing.fonts.append(font);
        }
        // Converts printer twips into the writer's 600 dpi pixels: a point TwipsPerInch twips in,
        // which is one inch, lands at pixel 600.
        const double scale = 600.0 / TwipsPerInch;
        drawing.items.append({kind, m_page, QRectF(QPointF(x1 * scale, y1 * scale), QPointF(x2 * scale, y2 * scale)),
                              m_fontIndex.value(key), text, drawWidth()});
    }
    // Pages are counted from 1, the same start the bare loop uses.
    int m_page = 1;
    QHash<QString, int> m_fontIndex;
};

const Drawing &drawing()
{
    // Recorded once by printing the report into a throwaway buffer. The first call comes before
    // the bare loop's timed loop, so recording is never timed.
    static const Drawing d = [] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        setUpWriter(writer);
        NotingPrinter printer(writer);
        PrintReport(maximalReport(), printer);
        return printer.drawing;
    }();
    return d;
}

void BM_PrintReportToPdf(benchmark::State &state)
{
    const Report &report = maximalReport();
    qint64 bytes = 0;
    for (auto _ : state) {
        // A fresh buffer, writer and printer for each iteration, so each iteration produces one
        // whole PDF.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        setUpWriter(writer);
        PainterPrinter printer(writer);
        PrintReport(report, printer);
        bytes = buffer.size();
    }
    // The size of the last PDF, to compare against the bare loop's output size.
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
}

void BM_BarePainterLoop(benchmark::State &state)
{
    const Drawing &d = drawing();
    qint64 bytes = 0;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        setUpWriter(writer);
        QPainter painter(&writer);
        int page = 1;
        int font = -1;
        double ascent = 0;
        for (const Drawing::Item &item : d.items) {
            // Items are in drawing order, so a change of page number means the next page has
            // started.
            if (item.page != page) {
                writer.newPage();
                page = item.page;
            }
            if (item.kind == PrintOp::Text) {
                if (item.text.isEmpty())
                    continue;
                // Fonts change only when the index changes. The ascent is measured once per change
                // and reused for every text in that font.
                if (item.font != font) {
                    font = item.font;
                    painter.setFont(d.fonts.at(font));
                    ascent = painter.fontMetrics().ascent();
                }
                painter.setPen(Qt::black);
                // drawText places text by its baseline, so the font's ascent is added to the
                // recorded y, which is the text's top.
                painter.drawText(QPointF(item.box.left(), item.box.top() + ascent), item.text);
            } else {
                painter.setPen(QPen(Qt::black, item.width));
                if (item.kind == PrintOp::Line)
                    painter.drawLine(item.box.topLeft(), item.box.bottomRight());
                else
                    painter.drawRect(item.box);
            }
        }
        // Ends the painter so the PDF is finished and the buffer's size is final.
        painter.end();
        bytes = buffer.size();
    }
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_PrintReportToPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePainterLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Fonts need a GUI application; no screen is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Created after the platform variable is set.
    QGuiApplication app(argc, argv);
    return qvx::bench::runWithRatios(argc, argv, {{"BM_PrintReportToPdf", "BM_BarePainterLoop"}});
}
