#pragma once

#include "printing/printer.h"

#include <QList>
#include <QSet>

namespace qvx {

// One thing a printout did to the printer, with the state it was done in.
struct PrintOp
{
    enum Kind { Orientation, Text, Line, Rectangle, NewPage, EndDoc, Image };
    Kind kind = Text;
    int page = 1;
    int x = 0; // where a text began; a line's or rectangle's first corner
    int y = 0;
    int x2 = 0;
    int y2 = 0;
    QString text;
    QString fontName;
    double fontSize = 0;
    bool bold = false;
    int drawWidth = 0;
    int value = 0; // the orientation set; an image's width in pixels
};

// A printer for tests: keeps every operation in order instead of drawing. Its
// line height is a fixed 23 twips per point (the 1.15 line spacing of the
// printout fonts) and every character is half an em wide (10 twips per point),
// so positions and widths in a test can be worked out by hand. Its pages are
// printableHeight twips high, a letter page less quarter-inch margins unless a
// test sets another.
class RecordingPrinter : public Printer
{
public:
    static int lineHeight(double points);
    static int charWidth(double points);

    void setOrientation(PageOrientation orientation) override;
    void setFontName(const QString &name) override;
    QString fontName() const override { return m_fontName; }
    void setFontSize(double points) override;
    double fontSize() const override { return m_fontSize; }
    void setFontBold(bool bold) override;
    bool fontBold() const override { return m_bold; }
    int currentX() const override { return m_x; }
    void setCurrentX(int twips) override { m_x = twips; }
    int currentY() const override { return m_y; }
    void setCurrentY(int twips) override { m_y = twips; }
    void print(const QString &text) override;
    int textWidth(const QString &text) const override;
    int currentLineHeight() const override { return lineHeight(m_fontSize); }
    int pageHeight() const override { return printableHeight; }
    void setDrawWidth(int pixels) override;
    int drawWidth() const override { return m_drawWidth; }
    void line(int x1, int y1, int x2, int y2) override;
    void rectangle(int x1, int y1, int x2, int y2) override;
    void image(int x1, int y1, int x2, int y2, const QImage &picture) override;
    void newPage() override;
    void endDoc() override;

    const QList<PrintOp> &ops() const { return m_ops; }
    QList<PrintOp> ops(PrintOp::Kind kind) const;
    // The texts in order, empty lines included.
    QStringList texts() const;
    // The first text op whose text is exactly text; nullptr when there is none.
    const PrintOp *findText(const QString &text) const;
    int page() const { return m_page; }
    bool ended() const { return m_ended; }

    // Makes every operation of these kinds (and setting the font, for Text)
    // fail as a faulty printer would.
    QSet<PrintOp::Kind> failing;
    int printableHeight = 15120;

private:
    PrintOp op(PrintOp::Kind kind) const;
    void record(PrintOp op);
    void failIf(PrintOp::Kind kind) const;

    QList<PrintOp> m_ops;
    QString m_fontName;
    double m_fontSize = 10;
    bool m_bold = false;
    int m_x = 0;
    int m_y = 0;
    int m_drawWidth = 1;
    int m_page = 1;
    bool m_ended = false;
};

} // namespace qvx
