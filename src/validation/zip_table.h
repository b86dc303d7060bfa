#pragma once

#include <QString>

namespace qvx {

// Builds the zip-code database at dbPath from a CSV file whose lines are
// zipcode,stateAbbrev,CountyName (a heading line first; fields may be quoted):
// table zipcodes with those three text columns, indexed by zipcode. The file
// is written beside dbPath and renamed over it at the end, so a failure never
// leaves half a table. False with a reason in error when it could not be built.
bool BuildZipTable(const QString &csvPath, const QString &dbPath, QString &error);

} // namespace qvx
