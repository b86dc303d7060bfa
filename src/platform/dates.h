#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace qvx {

// The one date parser behind every date test of the program. Accepts
// month/day/year with "/" or "-" (two-digit years 00-29 are 2000-2029, 30-99
// are 1930-1999), month/day alone (in referenceYear), ISO YYYY-MM-DD, and English
// month-name forms ("Dec 31, 2005", "31 December 2005"). Impossible dates give
// an invalid QDate.
QDate parseDate(const QString &text, int referenceYear);
inline bool isDate(const QString &text, int referenceYear) { return parseDate(text, referenceYear).isValid(); }

// MM/DD/YYYY.
QString formatShortDate(const QDate &date);
// The general date-and-time form, M/D/YYYY h:mm:ss AM.
QString formatGeneralDateTime(const QDateTime &dt);

} // namespace qvx
