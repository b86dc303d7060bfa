#pragma once

#include "rules/delimited_text.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qvx {

// One record of a CSV file and the line it starts on (1 for the first line;
// a quoted field with line ends in it makes the next record start further
// down).
struct CsvRecord
{
    int line = 0;
    QStringList fields;
};

// A parse failure: the line it was found on and what is wrong.
struct CsvProblem
{
    int line = 0;
    QString reason;
};

// Reads CSV as spreadsheets write it (RFC 4180): fields separated by commas,
// records by CRLF or LF (a lone CR too), a field in double quotes may hold
// commas, line ends and doubled quotes. The text is UTF-8 with or without a
// byte-order mark. A quote inside a field that does not start with one is
// taken as it stands. Lines that are wholly empty are skipped. A failure (not
// UTF-8, a quoted field never closed, text after a closing quote) leaves
// records as far as they were read and is returned in problem.
bool readCsv(const QByteArray &data, QList<CsvRecord> &records, CsvProblem &problem);

// A record with CRLF at its end.
QString csvLine(const QStringList &fields);

} // namespace qvx
