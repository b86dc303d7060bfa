#include "printing/painter_printer.h"

#include "platform/runtime_error.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QRegularExpression>
#include <cmath>

namespace qvx {

namespace {

RuntimeError printerError() { return RuntimeError(482, QStringLiteral("Printer"), QStringLiteral("Printer error")); }

} // namespace

PainterPrinter::PainterPrinter(QPagedPaintDevice &device)
    : m_device(device), m_dpiX(device.logicalDpiX()), m_dpiY(device.logicalDpiY()), m_metrics(QFont())
{
    updateFont();
}

PainterPrinter::~PainterPrinter()
{
    if (m_painter.isActive())
        m_painter.end();
}

QString PainterPrinter::faceFor(const QString &name)
{
    if (QFontDatabase::hasFamily(name))
        return name;
    if (name.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Serif");
    if (name.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Sans");
    return name;
}

void PainterPrinter::updateFont()
{
    m_font = QFont(faceFor(m_fontName));
    m_font.setPointSizeF(m_fontSize > 0 ? m_fontSize : 1);
    m_font.setBold(m_bold);
    // Metrics at the device's resolution, so the line height in twips does not
    // depend on the screen.
    m_metrics = QFontMetricsF(m_font, &m_device);
    m_ascent = m_metrics.ascent();
    m_lineHeight = static_cast<int>(std::lround(m_metrics.lineSpacing() * TwipsPerInch / m_dpiY));
    if (m_painter.isActive())
        m_painter.setFont(m_font);
}

void PainterPrinter::setOrientation(PageOrientation orientation)
{
    // The page layout of a started document is fixed.
    if (m_started)
        throw printerError();
    if (!m_device.setPageOrientation(orientation == PageOrientation::Landscape ? QPageLayout::Landscape
                                                                                : QPageLayout::Portrait))
        throw printerError();
    m_dpiX = m_device.logicalDpiX();
    m_dpiY = m_device.logicalDpiY();
}

void PainterPrinter::setFontName(const QString &name)
{
    if (name == m_fontName)
        return;
    m_fontName = name;
    updateFont();
}

void PainterPrinter::setFontSize(double points)
{
    if (points == m_fontSize)
        return;
    m_fontSize = points;
    updateFont();
}

void PainterPrinter::setFontBold(bool bold)
{
    if (bold == m_bold)
        return;
    m_bold = bold;
    updateFont();
}

void PainterPrinter::start()
{
    if (m_ended || m_failed)
        throw printerError();
    if (m_started)
        return;
    m_started = true;
    if (!m_painter.begin(&m_device)) {
        m_failed = true;
        throw printerError();
    }
    m_pages = 1;
    m_painter.setRenderHint(QPainter::TextAntialiasing);
    m_painter.setFont(m_font);
}

void PainterPrinter::print(const QString &text)
{
    start();
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const bool several = text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    const QStringList lines = several ? text.split(lineBreak) : QStringList{text};
    m_painter.setPen(Qt::black);
    const int x = m_x;
    for (const QString &line : lines) {
        if (!line.isEmpty())
            m_painter.drawText(QPointF(toDeviceX(x), toDeviceY(m_y) + m_ascent), line);
        m_y += m_lineHeight;
    }
    m_x = 0;
}

int PainterPrinter::textWidth(const QString &text) const
{
    return static_cast<int>(std::ceil(m_metrics.horizontalAdvance(text) * TwipsPerInch / m_dpiX));
}

void PainterPrinter::line(int x1, int y1, int x2, int y2)
{
    start();
    m_painter.setPen(QPen(Qt::black, m_drawWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    m_painter.drawLine(QPointF(toDeviceX(x1), toDeviceY(y1)), QPointF(toDeviceX(x2), toDeviceY(y2)));
}

void PainterPrinter::rectangle(int x1, int y1, int x2, int y2)
{
    start();
    m_painter.setPen(QPen(Qt::black, m_drawWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawRect(QRectF(QPointF(toDeviceX(x1), toDeviceY(y1)), QPointF(toDeviceX(x2), toDeviceY(y2))).normalized());
}

void PainterPrinter::newPage()
{
    start();
    if (!m_device.newPage())
        throw printerError();
    ++m_pages;
    m_x = 0;
    m_y = 0;
}

void PainterPrinter::endDoc()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_painter.isActive() && !m_painter.end())
        m_failed = true;
    if (m_failed)
        throw printerError();
}

} // namespace qvx
