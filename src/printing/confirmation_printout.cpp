/*
 * Builds the text of the upload confirmation from the application state and prints it.
 * ConfirmationPrintText joins the heading and the labelled fields with CR LF and appends the
 * receipt's lines, each indented nine blanks. PrintConfirmation splits that text back into lines.
 * It prints the heading in bold, cut to the page by FitText, and wraps every other line with
 * WrapToWidth, which measures through the printer's current font.
 */
#include "printing/confirmation_printout.h"

#include "core/app_state.h"
#include "platform/dates.h"
#include "printing/printer.h"
#include "printing/report_printout.h"

#include <QRegularExpression>

namespace qvx {

QString ConfirmationPrintText(const AppState &state, const QDateTime &now)
{
    // Each field and receipt line is set nine blanks in from the left.
    const QString indent(9, QLatin1Char(' '));
    const Report &r = state.report;
    QStringList lines = {
        QString(62, QLatin1Char(' ')) + QStringLiteral("Vantor Quorix Courio Confirmation"),
        QString(),
        indent + QStringLiteral("Upload Timestamp - ") + formatGeneralDateTime(now),
        QString(),
        indent + QStringLiteral("Charter Number - ") + r.header(slot::cu_number),
        QString(),
        indent + QStringLiteral("Charter Name - ") + r.header(slot::cu_name),
        QString(),
        indent + QStringLiteral("Report Date - ") + r.header(slot::Report_Date),
        QString(),
        indent + QStringLiteral("Status - ") + state.UploadStatus,
    };
    for (const QString &line : confirmationReceiptLines(state.UploadReceipt, QStringLiteral(" - ")))
        lines << (line.isEmpty() ? line : QString(indent + line));
    // The whole receipt text gets a separating empty line only when it has lines.
    if (const QStringList whole = confirmationReceiptText(state.UploadReceipt); !whole.isEmpty()) {
        lines << QString();
        for (const QString &line : whole)
            lines << indent + line;
    }
    return lines.join(QStringLiteral("\r\n"));
}

// A line too wide for the page goes on over the next lines, under its own
// beginning: a receipt's file name or the reason it was not saved is of use
// only whole. It breaks after a blank where one is, else where the page ends.
QStringList WrapToWidth(Printer &p, const QString &line, int width)
{
    qsizetype lead = 0;
    // lead counts the leading blanks, which each continuation line repeats.
    while (lead < line.size() && line.at(lead) == QLatin1Char(' '))
        ++lead;
    const QString indent = line.left(lead);
    QStringList out;
    QString rest = line;
    // The loop stops once the rest fits, or when only the indent and one character are left. Each
    // pass removes at least one character past the indent, so the loop always ends.
    while (rest.size() > lead + 1 && p.textWidth(rest) > width) {
        // The longest beginning that fits, at least one character past the indent.
        qsizetype lo = lead + 1;
        qsizetype hi = rest.size() - 1;
        while (lo < hi) {
            // The upper middle is taken so that lo = mid always moves forward. lo ends at the
            // longest prefix that fits, or at lead + 1 when even that prefix does not fit.
            const qsizetype mid = (lo + hi + 1) / 2;
            if (p.textWidth(rest.left(mid)) <= width)
                lo = mid;
            else
                hi = mid - 1;
        }
        qsizetype cut = lo;
        // This keeps a surrogate pair together, unless moving the cut back would leave nothing
        // past the indent.
        if (cut > lead + 1 && rest.at(cut - 1).isHighSurrogate())
            --cut;
        // A blank exactly at cut also counts as a break point. For example, "   abc def" with cut
        // 8 finds the blank at 6, which gives "   abc" followed by "   def".
        const qsizetype blank = rest.lastIndexOf(QLatin1Char(' '), cut);
        // Blanks inside the indent are not break points.
        if (blank > lead) {
            out << rest.left(blank);
            // The blank at the break is dropped, and the indent is put back in front of the rest.
            rest = indent + rest.mid(blank + 1);
        } else {
            out << rest.left(cut);
            rest = indent + rest.mid(cut);
        }
    }
    out << rest;
    return out;
}

void PrintConfirmation(Printer &printer, const QString &text)
{
    ResumingPrinter p(printer);
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // Any of the three line-break forms splits the text.
    const QStringList lines = text.split(lineBreak);
    p.setOrientation(PageOrientation::Portrait);
    p.setFontName(QStringLiteral("Arial"));
    p.setFontSize(10);
    p.setFontBold(false);
    // Four empty lines come before the heading.
    for (int i = 0; i < 4; ++i)
        p.print(QString());
    p.setFontBold(true);
    // split always returns at least one element, so first() has a line even for empty text.
    p.print(FitText(p, lines.first(), printlayout::PrintableWidth));
    p.setFontBold(false);
    for (qsizetype i = 1; i < lines.size(); ++i)
        for (const QString &part : WrapToWidth(p, lines.at(i), printlayout::PrintableWidth))
            p.print(part);
    p.endDoc();
}

} // namespace qvx
