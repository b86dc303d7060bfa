/*
 * Works out US federal holidays, moves an agency deadline to the next working day, words it for
 * display and fixes its cutoff instant. effectiveDeadline steps forward one day at a time through
 * isWorkingDay, which asks federalHolidayName. That function matches the day against the
 * fixed-date holidays, shifted off weekends by observed, and against the nth-weekday holidays of
 * the same year, and in December also of the next year. deadlineText combines the effective day
 * with the original day and any holiday name; deadlineCutoff turns the effective day into the
 * following midnight in the agency's zone.
 */
#include "rules/filing_deadline.h"

#include <QLocale>

namespace qvx {

namespace {

// The n-th (1-based) weekday of a month; n = -1 is the last.
QDate nthWeekday(int year, int month, int weekday, int n)
{
    if (n < 0) {
        // The month's first day plus one month minus one day is its last, e.g. 02/29 for February
        // 2024.
        QDate d = QDate(year, month, 1).addMonths(1).addDays(-1);
        while (d.dayOfWeek() != weekday)
            d = d.addDays(-1);
        return d;
    }
    QDate d(year, month, 1);
    while (d.dayOfWeek() != weekday)
        d = d.addDays(1);
    // n counts on from the first match: in January 2026 the first Monday is 01/05, so the third is
    // 01/05 plus 14 days, 01/19.
    return d.addDays(7 * (n - 1));
}

// Where a fixed-date holiday is observed.
QDate observed(const QDate &day)
{
    switch (day.dayOfWeek()) {
    case Qt::Saturday: return day.addDays(-1);
    case Qt::Sunday: return day.addDays(1);
    default: return day;
    }
}

// The name of the holiday of year observed on day, if any.
QString holidayOfYear(int year, const QDate &day)
{
    struct Fixed
    {
        int month;
        int day;
        const char *name;
        int since;
    };
    static const Fixed fixed[] = {{1, 1, "New Year's Day", 0},     {6, 19, "Juneteenth", 2021},
                                  {7, 4, "Independence Day", 0},   {11, 11, "Veterans Day", 0},
                                  {12, 25, "Christmas Day", 0}};
    for (const Fixed &f : fixed)
        if (year >= f.since && observed(QDate(year, f.month, f.day)) == day)
            return QLatin1String(f.name);
    struct Floating
    {
        int month;
        int weekday;
        int n;
        const char *name;
    };
    static const Floating floating[] = {{1, Qt::Monday, 3, "Martin Luther King Jr. Day"},
                                        {2, Qt::Monday, 3, "Washington's Birthday"},
                                        {5, Qt::Monday, -1, "Memorial Day"},
                                        {9, Qt::Monday, 1, "Labor Day"},
                                        {10, Qt::Monday, 2, "Columbus Day"},
                                        {11, Qt::Thursday, 4, "Thanksgiving Day"}};
    for (const Floating &f : floating)
        if (nthWeekday(year, f.month, f.weekday, f.n) == day)
            return QLatin1String(f.name);
    return QString();
}

QString usDate(const QDate &d)
{
    return d.toString(QStringLiteral("MM/dd/yyyy"));
}

QString weekdayName(const QDate &d)
{
    return QLocale::c().dayName(d.dayOfWeek(), QLocale::LongFormat);
}

} // namespace

QString federalHolidayName(const QDate &day)
{
    if (!day.isValid())
        return QString();
    // New Year's Day on a Saturday is observed on December 31 before it.
    const QString own = holidayOfYear(day.year(), day);
    // For Friday 12/31/2027 its own year finds nothing, so the next year is tried, where New
    // Year's Day, Saturday 01/01/2028, is observed that Friday.
    return own.isEmpty() && day.month() == 12 ? holidayOfYear(day.year() + 1, day) : own;
}

bool isWorkingDay(const QDate &day)
{
    return day.dayOfWeek() != Qt::Saturday && day.dayOfWeek() != Qt::Sunday && federalHolidayName(day).isEmpty();
}

QDate effectiveDeadline(const QDate &deadline)
{
    if (!deadline.isValid())
        return QDate();
    QDate d = deadline;
    // Never more than four days: a holiday next to a weekend at most.
    while (!isWorkingDay(d))
        d = d.addDays(1);
    return d;
}

QTimeZone agencyTimeZone()
{
    const QTimeZone eastern(QByteArrayLiteral("America/New_York"));
    // A system without its zone data still gets Eastern standard time.
    return eastern.isValid() ? eastern : QTimeZone(-5 * 3600);
}

QDateTime deadlineCutoff(const QDate &effective)
{
    // The cutoff is the start of the following day, so a filing at 23:59 Eastern on the effective
    // day still lies before it.
    return effective.isValid() ? QDateTime(effective.addDays(1), QTime(0, 0), agencyTimeZone()) : QDateTime();
}

QString deadlineText(const QDate &deadline)
{
    const QDate effective = effectiveDeadline(deadline);
    if (!effective.isValid())
        return QString();
    QString text = QStringLiteral("Deadline ") + usDate(effective);
    // The "moved from" part appears only when the set deadline was not itself a working day.
    if (effective != deadline) {
        text += QStringLiteral(" (moved from ") + weekdayName(deadline) + QLatin1Char(' ') + usDate(deadline);
        if (const QString holiday = federalHolidayName(deadline); !holiday.isEmpty())
            text += QStringLiteral(", ") + holiday;
        text += QLatin1Char(')');
    }
    return text + QStringLiteral(", end of day US Eastern time");
}

} // namespace qvx
