#include "printing/confirmation_printout.h"

#include "core/app_state.h"
#include "platform/dates.h"
#include "printing/printer.h"
#include "printing/report_printout.h"

#include <QRegularExpression>

namespace qvx {

QString ConfirmationPrintText(const AppState &state, const QDateTime &now)
{
    const QString indent(9, QLatin1Char(' '));
    const Report &r = state.report;
    const QStringList lines = {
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
    return lines.join(QStringLiteral("\r\n"));
}

void PrintConfirmation(Printer &printer, const QString &text)
{
    ResumingPrinter p(printer);
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = text.split(lineBreak);
    p.setOrientation(PageOrientation::Portrait);
    p.setFontName(QStringLiteral("Arial"));
    p.setFontSize(10);
    p.setFontBold(false);
    for (int i = 0; i < 4; ++i)
        p.print(QString());
    p.setFontBold(true);
    p.print(FitText(p, lines.first(), printlayout::PrintableWidth));
    p.setFontBold(false);
    for (qsizetype i = 1; i < lines.size(); ++i)
        p.print(FitText(p, lines.at(i), printlayout::PrintableWidth));
    p.endDoc();
}

} // namespace qvx
