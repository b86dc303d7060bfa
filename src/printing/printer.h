#pragma once

#include <QString>

class QImage;

namespace qvx {

// Twips per inch and per point: every position a printout gives is in twips.
inline constexpr int TwipsPerInch = 1440;
inline constexpr int TwipsPerPoint = 20;

enum class PageOrientation : int { Portrait = 1, Landscape = 2 };

// The printer as the printouts see it: a current position in twips from the
// top-left corner of the printable area, one current font, and a pen width in
// printer device pixels. Printing a text draws it at the current position, then
// moves to x = 0 on the next line (y grows by the current font's line height);
// a line break inside the text starts a further line at the x the text began
// at. After a new page the position is (0, 0). A failing operation raises
// RuntimeError.
class Printer
{
public:
    virtual ~Printer() = default;

    // Only before any output.
    virtual void setOrientation(PageOrientation orientation) = 0;

    virtual void setFontName(const QString &name) = 0;
    virtual QString fontName() const = 0;
    virtual void setFontSize(double points) = 0;
    virtual double fontSize() const = 0;
    virtual void setFontBold(bool bold) = 0;
    virtual bool fontBold() const = 0;

    virtual int currentX() const = 0;
    virtual void setCurrentX(int twips) = 0;
    virtual int currentY() const = 0;
    virtual void setCurrentY(int twips) = 0;

    virtual void print(const QString &text) = 0;
    // How wide text would print in the current font, in twips.
    virtual int textWidth(const QString &text) const = 0;
    // How far one printed line moves down in the current font, in twips.
    virtual int currentLineHeight() const = 0;
    // The height of the printable area of a page, in twips: a line whose foot
    // would fall below it is cut off.
    virtual int pageHeight() const = 0;

    virtual void setDrawWidth(int pixels) = 0;
    virtual int drawWidth() const = 0;
    // Black, in the current draw width; a rectangle is its outline only.
    virtual void line(int x1, int y1, int x2, int y2) = 0;
    virtual void rectangle(int x1, int y1, int x2, int y2) = 0;
    // The image scaled into the rectangle, its proportions kept and centred
    // there. The current position stays where it was.
    virtual void image(int x1, int y1, int x2, int y2, const QImage &picture) = 0;

    virtual void newPage() = 0;
    // Sends the document on its way; nothing more may be printed after it.
    virtual void endDoc() = 0;
};

// Passes every operation on and goes on past one that fails: the operation is
// skipped (a value that cannot be read gives 0 or the empty text), so a printer
// fault never stops a job half-way.
class ResumingPrinter : public Printer
{
public:
    explicit ResumingPrinter(Printer &inner) : m_inner(inner) {}

    void setOrientation(PageOrientation orientation) override;
    void setFontName(const QString &name) override;
    QString fontName() const override;
    void setFontSize(double points) override;
    double fontSize() const override;
    void setFontBold(bool bold) override;
    bool fontBold() const override;
    int currentX() const override;
    void setCurrentX(int twips) override;
    int currentY() const override;
    void setCurrentY(int twips) override;
    void print(const QString &text) override;
    int textWidth(const QString &text) const override;
    int currentLineHeight() const override;
    int pageHeight() const override;
    void setDrawWidth(int pixels) override;
    int drawWidth() const override;
    void line(int x1, int y1, int x2, int y2) override;
    void rectangle(int x1, int y1, int x2, int y2) override;
    void image(int x1, int y1, int x2, int y2, const QImage &picture) override;
    void newPage() override;
    void endDoc() override;

    // How many operations failed and were skipped.
    int skipped() const { return m_skipped; }

private:
    template <typename F> void attempt(F &&f) const;
    template <typename T, typename F> T value(F &&f, T fallback) const;

    Printer &m_inner;
    mutable int m_skipped = 0;
};

} // namespace qvx
