#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace qvx {

// The US federal holiday observed on day, by name ("Memorial Day"), or ""
// when the day is none. A fixed-date holiday that falls on a Saturday is
// observed the Friday before (New Year's Day of the next year on December
// 31), one on a Sunday the Monday after. Juneteenth counts from 2021, when it
// became a federal holiday.
QString federalHolidayName(const QDate &day);

// Neither a Saturday, a Sunday nor an observed federal holiday.
bool isWorkingDay(const QDate &day);

// The day a deadline that the agency set actually falls on: the deadline
// itself when it is a working day, else the next working day.
QDate effectiveDeadline(const QDate &deadline);

// The agency counts a filing's day in its own time zone, US Eastern
// (Vantor's headquarters), whatever the zone of the machine that shows the
// filing status: two offices must mark the same filing alike.
QTimeZone agencyTimeZone();

// The first moment that is past the effective deadline: midnight at the
// end of that day in the agency's time zone. A filing stored before it is on
// time.
QDateTime deadlineCutoff(const QDate &effective);

// What the filing status says of the deadline set for a year: "Deadline
// 03/31/2026", or "Deadline 03/30/2026 (moved from Saturday 03/28/2026)", or
// with a holiday "(moved from Monday 05/25/2026, Memorial Day)"; then ", end
// of day US Eastern time".
QString deadlineText(const QDate &deadline);

} // namespace qvx
