// Writes the desktop icons from the splash's mark: an SVG with the letter as
// an outline (so it looks the same without the font) and PNGs of the sizes
// desktops look for. Run at build time; the files go into the package.
#include "app/shell_windows.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

using namespace qvx;

static QString svgPathData(const QPainterPath &path)
{
    QString d;
    QTextStream out(&d);
    // Fixed notation with four decimals keeps coordinates free of exponents, so 12.5 is written as
    // "12.5000".
    out.setRealNumberPrecision(4);
    out.setRealNumberNotation(QTextStream::FixedNotation);
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // Each cubic curve is one CurveToElement followed by two CurveToDataElements, which
        // together print as "C x1,y1 x2,y2 x,y".
        switch (e.type) {
        case QPainterPath::MoveToElement: out << 'M' << e.x << ',' << e.y; break;
        case QPainterPath::LineToElement: out << 'L' << e.x << ',' << e.y; break;
        case QPainterPath::CurveToElement: out << 'C' << e.x << ',' << e.y; break;
        case QPainterPath::CurveToDataElement: out << ' ' << e.x << ',' << e.y; break;
        }
    }
    // Only the last subpath gets a closing Z; SVG fills the earlier ones as if closed.
    out << 'Z';
    out.flush();
    return d;
}

static bool writeSvg(const QString &fileName)
{
    constexpr int side = 120;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    // The white letter uses the even-odd rule, so the holes inside its outline show the blue
    // square beneath.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << side << "\" height=\"" << side << "\" viewBox=\"0 0 "
        << side << ' ' << side << "\">\n"
        << "  <path fill=\"" << QColor::fromRgba(QuorixMarkBlue).name() << "\" d=\""
        << svgPathData(quorixMarkSquare(side)) << "\"/>\n"
        << "  <path fill=\"#ffffff\" fill-rule=\"evenodd\" d=\"" << svgPathData(quorixMarkLetter(side)) << "\"/>\n"
        << "</svg>\n";
    out.flush();
    // The stream's error state reaches the QFile only after the flush, so a failed write makes
    // this return false.
    return file.error() == QFileDevice::NoError;
}

static bool writePng(const QString &fileName, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintQuorixMark(painter, side);
    }
    return image.save(fileName, "PNG");
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: make_icons OUTDIR NAME\n", stderr);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLocal8Bit(argv[2]);
    // Once ok is false, the && chain skips every later mkpath and write, so the first failure
    // stops all output.
    bool ok = dir.mkpath(QStringLiteral("scalable/apps")) &&
              writeSvg(dir.filePath(QStringLiteral("scalable/apps/") + name + QStringLiteral(".svg")));
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // Both %1 markers take the same argument, so 48 gives "48x48/apps".
        const QString sub = QStringLiteral("%1x%1/apps").arg(side);
        ok = ok && dir.mkpath(sub) &&
             writePng(dir.filePath(sub + QLatin1Char('/') + name + QStringLiteral(".png")), side);
    }
    if (!ok)
        std::fputs("make_icons: could not write the icons\n", stderr);
    // The exit code is 2 for wrong arguments, 1 when any icon could not be written and 0 when all
    // were written.
    return ok ? 0 : 1;
}
