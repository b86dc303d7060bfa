#include "report/next_year_report.h"

#include "platform/dates.h"
#include "platform/dialogs.h"

#include <QRegularExpression>

namespace qvx {

int reportYear(const Report &report, int referenceYear)
{
    const QDate date = parseDate(report.header(slot::Report_Date), referenceYear);
    return date.isValid() ? date.year() : 0;
}

std::optional<Report> nextYearReport(const Report &report, int referenceYear)
{
    const int year = reportYear(report, referenceYear);
    if (year == 0 || year >= 9999)
        return std::nullopt;
    Report next = report;
    next.setHeader(slot::Report_Date, formatShortDate(QDate(year + 1, 12, 31)));
    // Last year's election date would pass Check unnoticed in this year's
    // report; blank, Check asks for this year's.
    for (int s :
         {slot::am_date, slot::cert_name, slot::cert_title, slot::cert_date, slot::official_changed, slot::comments})
        next.setHeader(s, QString());
    return next;
}

QString nextYearFileName(const QString &path, int year, int nextYear)
{
    if (path.isEmpty())
        return QString();
    const QString folder = folderOf(path);
    QString title = fileTitle(path);
    // The year as a number of its own in the name, not part of a longer one
    // such as a charter number.
    const QRegularExpression yearInName(QStringLiteral("(?<!\\d)") + QString::number(year) + QStringLiteral("(?!\\d)"));
    const QRegularExpressionMatch m = yearInName.match(title);
    if (m.hasMatch()) {
        title.replace(m.capturedStart(), m.capturedLength(), QString::number(nextYear));
    } else {
        const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
        const qsizetype at = dot > 0 ? dot : title.size();
        title.insert(at, QLatin1Char('-') + QString::number(nextYear));
    }
    return folder + title;
}

} // namespace qvx
