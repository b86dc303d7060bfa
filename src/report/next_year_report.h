#pragma once

#include "report/report.h"

#include <QString>
#include <optional>

namespace qvx {

// The report of the year after this one's, to start next year's filing from:
// the same report dated December 31 of the following year, with the
// certification (name, title, date), the senior executive officer answer and
// its comments emptied, since each year's are given anew. Everything else is
// kept. None when the report's date is no date, since then there is no year to
// follow; a date without a year falls in referenceYear.
std::optional<Report> nextYearReport(const Report &report, int referenceYear);

// The year of the report's date; 0 when it is no date.
int reportYear(const Report &report, int referenceYear);

// A name for next year's file beside this year's at path, so that a save
// proposes a new file rather than this year's: the year in the file's name
// changed to nextYear, or "-" and nextYear put before its extension when the
// name holds no year. Empty when path is.
QString nextYearFileName(const QString &path, int year, int nextYear);

} // namespace qvx
