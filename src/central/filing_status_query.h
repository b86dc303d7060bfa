#pragma once

#include <QString>
#include <QStringList>

namespace qvx {

// Who is expected to file a report year and who has filed, as the central
// database answers it: the filing status (regional/filing_status.h) and the
// agency's reminders read the same query, so the two never disagree.

// The statuses of a credit union that must file its report for a year,
// compared trimmed and without regard to letter case. The charter import takes
// whatever the agency's list says; the agency's list and the demo agency call
// an operating credit union "Active" and those that stopped "Merged",
// "Liquidated" or "Converted".
inline const QStringList ExpectedToFileStatuses{QStringLiteral("Active")};
bool isExpectedToFile(const QString &status);

// The one query of a report year: every credit union that is expected to
// file or has a report for the year, with that report and, withLog, its
// refused attempts of the year's filing season, by charter number. An attempt
// belongs to the year when its report date falls in the year or, when it
// carries none, when it was made in the following year (the filing season).
// withFirstVersions adds the time version 1 of the year's report was stored,
// from the version table's key. The columns, in order: CU_Number, CU_Name,
// state, Region, SE, District, status, Report_Date (null when not filed),
// uploaded_at, uploaded_by, then the log's and the first version's, and last
// when the year before's report was first stored (null when there is none).
QString filingStatusSql(int year, bool withLog, bool withFirstVersions = false);

} // namespace qvx
