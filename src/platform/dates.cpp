/*
 * Turns the date texts users type into a QDate by trying four patterns in a fixed order: ISO,
 * numeric month/day with an optional year, month name first, then day first. The first pattern
 * that matches decides the result, and no later pattern is tried. The file also formats dates and
 * times in the US short and general forms. QDate itself rejects impossible days such as 2/30, so a
 * text that matches a pattern can still give an invalid date.
 */
#include "platform/dates.h"

#include <QRegularExpression>

namespace qvx {

static int expandYear(const QString &digits)
{
    const int y = digits.toInt();
    if (digits.size() > 2)
        return y;
    // Only two-digit years are windowed: "29" gives 2029 and "30" gives 1930, while four digits
    // are taken as the year itself.
    return y < 30 ? 2000 + y : 1900 + y;
}

static int monthFromName(const QString &name)
{
    static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    static const char *const full[] = {"january", "february", "march", "april", "may", "june",
                                       "july", "august", "september", "october", "november", "december"};
    const QString lower = name.toLower().remove(QLatin1Char('.'));
    for (int i = 0; i < 12; ++i) {
        // Besides the three-letter and full names, "sept" alone is also accepted for September
        // (index 8).
        if (lower == QLatin1String(names[i]) || lower == QLatin1String(full[i])
            || (i == 8 && lower == QLatin1String("sept")))
            return i + 1;
    }
    return 0;
}

QDate parseDate(const QString &input, int referenceYear)
{
    const QString text = input.trimmed();
    // A text over 40 characters is refused before any pattern runs.
    if (text.isEmpty() || text.size() > 40)
        return {};

    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    // The \2 makes the year's separator repeat the first one, so "12/31-2005" fails. With no year,
    // "12-31" takes referenceYear.
    static const QRegularExpression mdy(QStringLiteral("^(\\d{1,2})([/-])(\\d{1,2})(?:\\2(\\d{2}|\\d{4}))?$"));
    static const QRegularExpression monthFirst(
        QStringLiteral("^([A-Za-z]{3,9})\\.?\\s+(\\d{1,2}),?\\s+(\\d{2}|\\d{4})$"));
    static const QRegularExpression dayFirst(
        QStringLiteral("^(\\d{1,2})\\s+([A-Za-z]{3,9})\\.?,?\\s+(\\d{2}|\\d{4})$"));

    QRegularExpressionMatch m = iso.match(text);
    if (m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());

    m = mdy.match(text);
    if (m.hasMatch()) {
        const int year = m.captured(4).isEmpty() ? referenceYear : expandYear(m.captured(4));
        return QDate(year, m.captured(1).toInt(), m.captured(3).toInt());
    }

    m = monthFirst.match(text);
    if (m.hasMatch()) {
        const int month = monthFromName(m.captured(1));
        // A word that is not a month, as in "Foo 3, 2005", gives an invalid date at once rather
        // than falling through to the day-first form.
        return month ? QDate(expandYear(m.captured(3)), month, m.captured(2).toInt()) : QDate();
    }

    m = dayFirst.match(text);
    if (m.hasMatch()) {
        const int month = monthFromName(m.captured(2));
        return month ? QDate(expandYear(m.captured(3)), month, m.captured(1).toInt()) : QDate();
    }
    return {};
}

QString formatShortDate(const QDate &date) { return date.toString(QStringLiteral("MM/dd/yyyy")); }

QString formatGeneralDateTime(const QDateTime &dt)
{
    const QTime t = dt.time();
    // Hours 0 and 12 both show as 12, so 00:05 becomes "12:05:00 AM" and 12:05 becomes "12:05:00
    // PM". Month, day and hour are not padded.
    const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QStringLiteral("%1/%2/%3 %4:%5:%6 %7")
        .arg(dt.date().month())
        .arg(dt.date().day())
        .arg(dt.date().year())
        .arg(hour12)
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

} // namespace qvx
