#pragma once

#include "printing/printer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <array>
#include <memory>
#include <vector>

class QPagedPaintDevice;

namespace qvx {

// The printer over a paged device (QPrinter for system printers and PDF files,
// QPdfWriter): twips become device pixels at the device's resolution, pen
// widths are device pixels. The document starts with the first output and the
// painter is ended by endDoc() or the destructor.
class PainterPrinter : public Printer
{
public:
    explicit PainterPrinter(QPagedPaintDevice &device);
    ~PainterPrinter() override;
    PainterPrinter(const PainterPrinter &) = delete;
    PainterPrinter &operator=(const PainterPrinter &) = delete;

    // The face drawn for a font name: the name itself when it is installed,
    // else the face with the same metrics ("Times New Roman" is drawn as
    // Liberation Serif, "Arial" as Liberation Sans).
    static QString faceFor(const QString &name);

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
    int currentLineHeight() const override { return m_current->lineHeight; }
    int pageHeight() const override;
    void setDrawWidth(int pixels) override { m_drawWidth = pixels < 1 ? 1 : pixels; }
    int drawWidth() const override { return m_drawWidth; }
    void line(int x1, int y1, int x2, int y2) override;
    void rectangle(int x1, int y1, int x2, int y2) override;
    void image(int x1, int y1, int x2, int y2, const QImage &picture) override;
    void newPage() override;
    void endDoc() override;

    // The document could not be started (no printer, a file that cannot be
    // written); every drawing operation failed.
    bool failed() const { return m_failed; }
    // Pages begun so far.
    int pageCount() const { return m_pages; }

private:
    // A font as drawn on this device, with what the layout needs of it.
    struct DeviceFont
    {
        QString name;
        double points;
        bool bold;
        QFont font;
        QFontMetricsF metrics;
        double ascent;  // device pixels
        int lineHeight; // twips
        // Advances of the Latin letters in device pixels, looked up on first
        // use (below zero: not yet known); shared by every printout at the
        // same resolution.
        std::array<double, 0x300> *advances;
    };

    void start();
    void updateFont();
    void usePainterFont();
    // One line of a text at x on the current line, then down a line.
    void drawLine(int x, const QString &line);
    double toDeviceX(int twips) const { return twips * m_dpiX / TwipsPerInch; }
    double toDeviceY(int twips) const { return twips * m_dpiY / TwipsPerInch; }

    QPagedPaintDevice &m_device;
    QPainter m_painter;
    double m_dpiX;
    double m_dpiY;
    QString m_fontName = QStringLiteral("Arial");
    double m_fontSize = 10;
    bool m_bold = false;
    // Fonts are looked up once per face, size and weight: the lookup is far
    // dearer than drawing a line of text.
    std::vector<std::unique_ptr<DeviceFont>> m_fonts;
    DeviceFont *m_current = nullptr;
    const DeviceFont *m_painterFont = nullptr;
    bool m_textPen = false; // the painter's pen is the one texts are drawn with
    int m_x = 0;
    int m_y = 0;
    int m_drawWidth = 1;
    int m_pages = 0;
    bool m_started = false;
    bool m_ended = false;
    bool m_failed = false;
};

} // namespace qvx
