// Printing the largest report the program allows (50 officials, 200 branches)
// to PDF, against a bare loop that draws the same texts, rules and frame with
// QPainter on a QPdfWriter: the price of the Printer layer and the layout.
#include "printing/painter_printer.h"
#include "printing/recording_printer.h"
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

void setUpWriter(QPdfWriter &writer)
{
    writer.setResolution(600);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                     QMarginsF(0.25, 0.25, 0.25, 0.25), QPageLayout::Inch));
}

const Report &maximalReport()
{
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
        QRectF box; // a text's baseline point in topLeft, or a line's ends
        int font;   // index into fonts
        QString text;
        int width;
    };
    QList<QFont> fonts;
    QList<Item> items;
};

const Drawing &drawing()
{
    static const Drawing d = [] {
        RecordingPrinter recorder;
        PrintReport(maximalReport(), recorder);
        Drawing result;
        const double scale = 600.0 / TwipsPerInch;
        QHash<QString, int> fontIndex;
        for (const PrintOp &op : recorder.ops()) {
            if (op.kind != PrintOp::Text && op.kind != PrintOp::Line && op.kind != PrintOp::Rectangle)
                continue;
            const QString key =
                op.fontName + QString::number(op.fontSize) + (op.bold ? QLatin1Char('b') : QLatin1Char('r'));
            if (!fontIndex.contains(key)) {
                QFont font(PainterPrinter::faceFor(op.fontName));
                font.setPointSizeF(op.fontSize);
                font.setBold(op.bold);
                fontIndex.insert(key, static_cast<int>(result.fonts.size()));
                result.fonts.append(font);
            }
            result.items.append({op.kind, op.page,
                                 QRectF(QPointF(op.x * scale, op.y * scale), QPointF(op.x2 * scale, op.y2 * scale)),
                                 fontIndex.value(key), op.text, op.drawWidth});
        }
        return result;
    }();
    return d;
}

void BM_PrintReportToPdf(benchmark::State &state)
{
    const Report &report = maximalReport();
    qint64 bytes = 0;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        setUpWriter(writer);
        PainterPrinter printer(writer);
        PrintReport(report, printer);
        bytes = buffer.size();
    }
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
            if (item.page != page) {
                writer.newPage();
                page = item.page;
            }
            if (item.kind == PrintOp::Text) {
                if (item.text.isEmpty())
                    continue;
                if (item.font != font) {
                    font = item.font;
                    painter.setFont(d.fonts.at(font));
                    ascent = painter.fontMetrics().ascent();
                }
                painter.setPen(Qt::black);
                painter.drawText(QPointF(item.box.left(), item.box.top() + ascent), item.text);
            } else {
                painter.setPen(QPen(Qt::black, item.width));
                if (item.kind == PrintOp::Line)
                    painter.drawLine(item.box.topLeft(), item.box.bottomRight());
                else
                    painter.drawRect(item.box);
            }
        }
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
    QGuiApplication app(argc, argv);
    return qvx::bench::runWithRatios(argc, argv, {{"BM_PrintReportToPdf", "BM_BarePainterLoop"}});
}
