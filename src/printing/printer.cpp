/*
 * Forwards each Printer operation to an inner printer and keeps going when one throws. Setters and
 * drawing go through attempt, which swallows the exception; readers go through value, which
 * returns a fallback instead. Both count each swallowed failure in m_skipped, which is mutable
 * because the readers are const. Only exceptions derived from std::exception are caught; any other
 * passes through to the caller.
 */
#include "printing/printer.h"

#include <limits>

#include <exception>

namespace qvx {

// A failed operation leaves no trace in the inner printer beyond what it did before throwing; the
// only record is the count.
template <typename F> void ResumingPrinter::attempt(F &&f) const
{
    try {
        f();
    } catch (const std::exception &) {
        ++m_skipped;
    }
}

// The fallback is returned only when f throws; a value f returns normally, even zero or empty,
// passes through unchanged.
template <typename T, typename F> T ResumingPrinter::value(F &&f, T fallback) const
{
    try {
        return f();
    } catch (const std::exception &) {
        ++m_skipped;
        return fallback;
    }
}

void ResumingPrinter::setOrientation(PageOrientation orientation)
{
    attempt([&] { m_inner.setOrientation(orientation); });
}
void ResumingPrinter::setFontName(const QString &name)
{
    attempt([&] { m_inner.setFontName(name); });
}
QString ResumingPrinter::fontName() const
{
    return value([&] { return m_inner.fontName(); }, QString());
}
void ResumingPrinter::setFontSize(double points)
{
    attempt([&] { m_inner.setFontSize(points); });
}
double ResumingPrinter::fontSize() const
{
    return value([&] { return m_inner.fontSize(); }, 0.0);
}
void ResumingPrinter::setFontBold(bool bold)
{
    attempt([&] { m_inner.setFontBold(bold); });
}
bool ResumingPrinter::fontBold() const
{
    return value([&] { return m_inner.fontBold(); }, false);
}
int ResumingPrinter::currentX() const
{
    return value([&] { return m_inner.currentX(); }, 0);
}
void ResumingPrinter::setCurrentX(int twips)
{
    attempt([&] { m_inner.setCurrentX(twips); });
}
int ResumingPrinter::currentY() const
{
    return value([&] { return m_inner.currentY(); }, 0);
}
void ResumingPrinter::setCurrentY(int twips)
{
    attempt([&] { m_inner.setCurrentY(twips); });
}
void ResumingPrinter::print(const QString &text)
{
    attempt([&] { m_inner.print(text); });
}
int ResumingPrinter::textWidth(const QString &text) const
{
    return value([&] { return m_inner.textWidth(text); }, 0);
}
int ResumingPrinter::currentLineHeight() const
{
    return value([&] { return m_inner.currentLineHeight(); }, 0);
}
int ResumingPrinter::pageHeight() const
{
    // A page of unknown height is never full.
    return value([&] { return m_inner.pageHeight(); }, std::numeric_limits<int>::max());
}
void ResumingPrinter::setDrawWidth(int pixels)
{
    attempt([&] { m_inner.setDrawWidth(pixels); });
}
int ResumingPrinter::drawWidth() const
{
    // A draw width that cannot be read comes back as 0, although the wrapped PainterPrinter never
    // stores less than 1.
    return value([&] { return m_inner.drawWidth(); }, 0);
}
void ResumingPrinter::line(int x1, int y1, int x2, int y2)
{
    attempt([&] { m_inner.line(x1, y1, x2, y2); });
}
void ResumingPrinter::rectangle(int x1, int y1, int x2, int y2)
{
    attempt([&] { m_inner.rectangle(x1, y1, x2, y2); });
}

void ResumingPrinter::image(int x1, int y1, int x2, int y2, const QImage &picture)
{
    attempt([&] { m_inner.image(x1, y1, x2, y2, picture); });
}
void ResumingPrinter::newPage()
{
    attempt([&] { m_inner.newPage(); });
}
void ResumingPrinter::endDoc()
{
    // A failed endDoc is counted like any other, so the caller learns of it only through
    // skipped().
    attempt([&] { m_inner.endDoc(); });
}

} // namespace qvx
