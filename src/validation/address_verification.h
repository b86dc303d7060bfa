#pragma once

#include <QString>

namespace qvx {

class Report;

// The warnings about the report's two addresses, one line (ending in LF) each.
inline const QString MailingZipNotFound = QStringLiteral("Mailing Address Zipcode Not Found!");
inline const QString MailingStateMismatch = QStringLiteral("Mailing Address State and Zipcode do not Match! (");
inline const QString OfficeZipNotFound = QStringLiteral("Office Address Zipcode Not Found!");
inline const QString OfficeStateMismatch = QStringLiteral("Office Address State and Zipcode do not Match! (");

// Looks the mailing and the office zip codes (their first five characters) up
// in the table zipcodes of the SQLite file at databasePath and appends a line
// to findings for each address whose zip code is missing there or whose state
// (in upper case) differs from the table's. The file is opened read-only and
// the zip text is bound, never pasted into the SQL. False when databasePath is
// empty or the file cannot be used (missing, not a database, no such table);
// findings keep what was added before the failure.
bool VerifyAddresses(const Report &report, const QString &databasePath, QString &findings);

} // namespace qvx
