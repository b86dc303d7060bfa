/*
 * Stands in for a real printer by storing each operation as a PrintOp in call order, instead of
 * drawing it. Each PrintOp is a snapshot of the current page, position, font and draw width, taken
 * by op() and appended by record(). print() and newPage() then move the position on, and the font
 * and draw-width setters only change that state. Any kind listed in failing throws before anything
 * is stored, so tests can check both the layout and how callers handle errors.
 */
#include "printing/recording_printer.h"

#include "platform/runtime_error.h"

#include <QImage>
#include <QRegularExpression>
#include <cmath>

namespace qvx {

int RecordingPrinter::lineHeight(double points)
{
    // At 10 points a line is 230 twips; at 11.5 points it is 264.5, which lround takes to 265.
    return static_cast<int>(std::lround(points * 23));
}

int RecordingPrinter::charWidth(double points)
{
    return static_cast<int>(std::lround(points * 10));
}

int RecordingPrinter::textWidth(const QString &text) const
{
    // Each character counts the same, so five characters at 10 points are 5 × 100 = 500 twips.
    return static_cast<int>(text.size()) * charWidth(m_fontSize);
}

void RecordingPrinter::failIf(PrintOp::Kind kind) const
{
    if (failing.contains(kind))
        throw RuntimeError(482, QStringLiteral("Printer"), QStringLiteral("Printer error"));
}

PrintOp RecordingPrinter::op(PrintOp::Kind kind) const
{
    // Line, rectangle and image overwrite x and y with their own coordinates after this snapshot.
    PrintOp o;
    o.kind = kind;
    o.page = m_page;
    o.x = m_x;
    o.y = m_y;
    o.fontName = m_fontName;
    o.fontSize = m_fontSize;
    o.bold = m_bold;
    o.drawWidth = m_drawWidth;
    return o;
}

void RecordingPrinter::record(PrintOp o)
{
    // The check comes before the append, so an operation that fails is never recorded.
    failIf(o.kind);
    m_ops.append(std::move(o));
}

void RecordingPrinter::setOrientation(PageOrientation orientation)
{
    PrintOp o = op(PrintOp::Orientation);
    o.value = static_cast<int>(orientation);
    record(o);
}

void RecordingPrinter::setFontName(const QString &name)
{
    // Font changes fail under the Text kind; when one throws, the old font setting stays.
    failIf(PrintOp::Text);
    m_fontName = name;
}

void RecordingPrinter::setFontSize(double points)
{
    failIf(PrintOp::Text);
    m_fontSize = points;
}

void RecordingPrinter::setFontBold(bool bold)
{
    failIf(PrintOp::Text);
    m_bold = bold;
}

void RecordingPrinter::print(const QString &text)
{
    PrintOp o = op(PrintOp::Text);
    o.text = text;
    // record() can throw here, and it does so before the position moves, so a failed print leaves
    // x and y where they were.
    record(o);
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // Empty text still splits into one empty part and so counts as one line; "a\r\nb" counts two,
    // which at 10 points moves y down 460 twips.
    const qsizetype lines = text.split(lineBreak).size();
    m_y += static_cast<int>(lines) * lineHeight(m_fontSize);
    m_x = 0;
}

void RecordingPrinter::setDrawWidth(int pixels)
{
    m_drawWidth = pixels;
}

void RecordingPrinter::line(int x1, int y1, int x2, int y2)
{
    PrintOp o = op(PrintOp::Line);
    o.x = x1;
    o.y = y1;
    o.x2 = x2;
    o.y2 = y2;
    record(o);
}

void RecordingPrinter::rectangle(int x1, int y1, int x2, int y2)
{
    PrintOp o = op(PrintOp::Rectangle);
    o.x = x1;
    o.y = y1;
    o.x2 = x2;
    o.y2 = y2;
    record(o);
}

void RecordingPrinter::image(int x1, int y1, int x2, int y2, const QImage &picture)
{
    PrintOp o = op(PrintOp::Image);
    o.x = x1;
    o.y = y1;
    o.x2 = x2;
    o.y2 = y2;
    o.value = picture.width();
    record(o);
}

void RecordingPrinter::newPage()
{
    // Because the record comes first, a failing new page leaves the page number and y unchanged,
    // and a caller can detect this by comparing y.
    record(op(PrintOp::NewPage));
    ++m_page;
    m_x = 0;
    m_y = 0;
}

void RecordingPrinter::endDoc()
{
    record(op(PrintOp::EndDoc));
    m_ended = true;
}

QList<PrintOp> RecordingPrinter::ops(PrintOp::Kind kind) const
{
    QList<PrintOp> result;
    for (const PrintOp &o : m_ops)
        if (o.kind == kind)
            result.append(o);
    return result;
}

QStringList RecordingPrinter::texts() const
{
    QStringList result;
    for (const PrintOp &o : m_ops)
        if (o.kind == PrintOp::Text)
            result.append(o.text);
    return result;
}

// The pointer refers into the recorded list, so it is valid only while no more operations are
// recorded.
const PrintOp *RecordingPrinter::findText(const QString &text) const
{
    for (const PrintOp &o : m_ops)
        if (o.kind == PrintOp::Text && o.text == text)
            return &o;
    return nullptr;
}

} // namespace qvx
