/*
 * Carries out the Printer commands by painting with a QPainter on a QPagedPaintDevice. Positions
 * are in twips and are converted to device units through the device's logical DPI. Font settings
 * pick a DeviceFont kept in m_fonts, and the painter is only given it when text is drawn. Painting
 * begins with the first output, so the orientation can change only before then. endDoc ends the
 * painter and throws when anything has failed. print moves down one line height per line drawn,
 * and textWidth adds up per-character advances that are remembered across printouts.
 */
#include "printing/painter_printer.h"

#include "platform/runtime_error.h"

#include <QFontDatabase>
#include <QImage>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QRegularExpression>
#include <cmath>
#include <map>

namespace qvx {

namespace {

RuntimeError printerError()
{
    // Every printer failure raises this same number, source and description.
    return RuntimeError(482, QStringLiteral("Printer"), QStringLiteral("Printer error"));
}

// Letter advances outlive one printout: looking them up again for every
// document would cost more than measuring the texts.
std::array<double, 0x300> *rememberedAdvances(const QFont &font, double dpi)
{
    // The map is static, so its entries outlive each printer and are never removed. Each array has
    // one slot per UTF-16 unit below 0x300, and -1 means not yet measured.
    static std::map<QString, std::unique_ptr<std::array<double, 0x300>>> known;
    // The key joins the font's key with the DPI; operator[] adds a null entry the first time a key
    // is seen.
    auto &advances = known[font.key() + QLatin1Char('@') + QString::number(dpi)];
    if (!advances) {
        advances = std::make_unique<std::array<double, 0x300>>();
        advances->fill(-1);
    }
    return advances.get();
}

} // namespace

PainterPrinter::PainterPrinter(QPagedPaintDevice &device)
    : m_device(device), m_dpiX(device.logicalDpiX()), m_dpiY(device.logicalDpiY())
{
    // The device's metrics must already be available here, because the first DeviceFont is built
    // at once.
    updateFont();
}

PainterPrinter::~PainterPrinter()
{
    // A document that was never ended is closed here without throwing.
    if (m_painter.isActive())
        m_painter.end();
}

QString PainterPrinter::faceFor(const QString &name)
{
    // The answer for each name is cached in this static hash, so the font database is asked only
    // once per name.
    static QHash<QString, QString> faces;
    if (const auto it = faces.constFind(name); it != faces.constEnd())
        return *it;
    QString face = name;
    // Two common faces get substitute families when the system lacks them; any other missing name
    // is passed on unchanged.
    if (!QFontDatabase::hasFamily(name)) {
        if (name.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0)
            face = QStringLiteral("Liberation Serif");
        else if (name.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
            face = QStringLiteral("Liberation Sans");
    }
    faces.insert(name, face);
    return face;
}

void PainterPrinter::updateFont()
{
    // A size of zero or less is treated as 1 point.
    const double points = m_fontSize > 0 ? m_fontSize : 1;
    // A printout uses a handful of fonts; a look along the list is enough.
    for (const auto &known : m_fonts) {
        if (known->points == points && known->bold == m_bold && known->name == m_fontName) {
            m_current = known.get();
            return;
        }
    }
    QFont font(faceFor(m_fontName));
    font.setPointSizeF(points);
    font.setBold(m_bold);
    // Metrics at the device's resolution, so the line height in twips does not
    // depend on the screen.
    const QFontMetricsF metrics(font, &m_device);
    auto known = std::make_unique<DeviceFont>(
        DeviceFont{m_fontName, points, m_bold, font, metrics, metrics.ascent(),
                   static_cast<int>(std::lround(metrics.lineSpacing() * TwipsPerInch / m_dpiY)),
                   rememberedAdvances(font, m_dpiX)});
    // The pointer stays valid after the push because the vector holds unique_ptrs and the
    // DeviceFont itself never moves.
    m_current = known.get();
    m_fonts.push_back(std::move(known));
}

void PainterPrinter::usePainterFont()
{
    // Comparing pointers avoids a setFont call for every line.
    if (m_painterFont == m_current)
        return;
    m_painter.setFont(m_current->font);
    m_painterFont = m_current;
}

void PainterPrinter::setOrientation(PageOrientation orientation)
{
    // The page layout of a started document is fixed.
    if (m_started)
        throw printerError();
    if (!m_device.setPageOrientation(orientation == PageOrientation::Landscape ? QPageLayout::Landscape
                                                                               : QPageLayout::Portrait))
        throw printerError();
    // The DPI is read again after the orientation changes.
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
    // After endDoc, or after any failure, every further output throws.
    if (m_ended || m_failed)
        throw printerError();
    if (m_started)
        return;
    // m_started is set before begin, so a failed begin is not tried again; m_failed makes later
    // calls throw instead.
    m_started = true;
    if (!m_painter.begin(&m_device)) {
        m_failed = true;
        throw printerError();
    }
    m_pages = 1;
    m_painter.setRenderHint(QPainter::TextAntialiasing);
}

void PainterPrinter::print(const QString &text)
{
    start();
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // This cheap test lets a single line skip the regex split.
    const bool several = text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    // Every line of a multi-line text starts at the same x, and m_x is reset afterwards so the
    // next print starts at 0.
    const int x = m_x;
    if (!several) {
        drawLine(x, text);
    } else {
        for (const QString &line : text.split(lineBreak))
            drawLine(x, line);
    }
    m_x = 0;
}

void PainterPrinter::drawLine(int x, const QString &line)
{
    if (!line.isEmpty()) {
        usePainterFont();
        // m_textPen records whether the plain black pen is set; line and rectangle replace it with
        // a wider pen and clear the flag.
        if (!m_textPen) {
            m_painter.setPen(Qt::black);
            m_textPen = true;
        }
        // m_y is the top of the line, so the ascent is added to reach the baseline.
        m_painter.drawText(QPointF(toDeviceX(x), toDeviceY(m_y) + m_current->ascent), line);
    }
    // Empty lines still take up a line's height.
    m_y += m_current->lineHeight;
}

int PainterPrinter::textWidth(const QString &text) const
{
    // Latin text is measured letter by letter from remembered advances:
    // shaping every value once to measure it and again to draw it would double
    // the cost of a printout. Kerning and ligatures in these faces take width
    // away, so the sum errs on the wide side: a text it passes fits. Anything
    // else is shaped.
    double width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A character at or above the table's size, such as any surrogate, has the whole text
        // shaped in one call instead.
        if (u >= m_current->advances->size())
            return static_cast<int>(std::ceil(m_current->metrics.horizontalAdvance(text) * TwipsPerInch / m_dpiX));
        double &advance = (*m_current->advances)[u];
        // The first time a character is used, its advance is measured and stored for every later
        // printout in the same font and DPI.
        if (advance < 0)
            advance = m_current->metrics.horizontalAdvance(c);
        width += advance;
    }
    // Rounding up keeps a wide estimate wide. For example, 1000 device pixels at 600 DPI give 2400
    // twips.
    return static_cast<int>(std::ceil(width * TwipsPerInch / m_dpiX));
}

int PainterPrinter::pageHeight() const
{
    return static_cast<int>(m_device.height() * TwipsPerInch / m_dpiY);
}

void PainterPrinter::line(int x1, int y1, int x2, int y2)
{
    start();
    m_painter.setPen(QPen(Qt::black, m_drawWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    m_textPen = false;
    m_painter.drawLine(QPointF(toDeviceX(x1), toDeviceY(y1)), QPointF(toDeviceX(x2), toDeviceY(y2)));
}

void PainterPrinter::rectangle(int x1, int y1, int x2, int y2)
{
    start();
    m_painter.setPen(QPen(Qt::black, m_drawWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    m_textPen = false;
    m_painter.setBrush(Qt::NoBrush);
    // normalized() lets the corners be given in any order.
    m_painter.drawRect(
        QRectF(QPointF(toDeviceX(x1), toDeviceY(y1)), QPointF(toDeviceX(x2), toDeviceY(y2))).normalized());
}

void PainterPrinter::image(int x1, int y1, int x2, int y2, const QImage &picture)
{
    start();
    const QRectF box =
        QRectF(QPointF(toDeviceX(x1), toDeviceY(y1)), QPointF(toDeviceX(x2), toDeviceY(y2))).normalized();
    // A null picture or an empty box draws nothing, although painting has already begun.
    if (picture.isNull() || box.isEmpty())
        return;
    QSizeF size = picture.size();
    // The picture is scaled to fit the box and then centred. For example, a 200x100 picture in a
    // 300x300 box becomes 300x150 with its top at 75.
    size.scale(box.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveCenter(box.center());
    m_painter.drawImage(target, picture);
}

void PainterPrinter::newPage()
{
    start();
    if (!m_device.newPage())
        throw printerError();
    // Starting a new page moves the position back to the top-left corner.
    ++m_pages;
    m_x = 0;
    m_y = 0;
}

void PainterPrinter::endDoc()
{
    // A second endDoc returns quietly, even when the first one threw.
    if (m_ended)
        return;
    m_ended = true;
    // A failure to end the painter is recorded and raised below, together with any earlier
    // failure.
    if (m_painter.isActive() && !m_painter.end())
        m_failed = true;
    if (m_failed)
        throw printerError();
}

} // namespace qvx
