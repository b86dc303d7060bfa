#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

namespace qvx {

// One record of delimited text and the line it starts on (1 for the first
// line; a quoted cell with line ends in it makes the next record start further
// down).
struct DelimitedRecord
{
    int line = 0;
    QStringList cells;
};

// Why delimited text could not be read, and the line where that was found.
struct DelimitedProblem
{
    enum Kind { None, QuoteNotClosed, TextAfterQuote };
    int line = 0;
    Kind kind = None;
    // What is wrong, naming the whole text as `whole` ("file", "text").
    QString reason(const QString &whole) const;
};

// Reads text as spreadsheets write it, in CSV (RFC 4180) or with tabs between
// the cells: records end at CRLF, LF or a lone CR; a cell that starts with a
// double quote runs to the quote that is not doubled and may hold separators,
// line ends and doubled quotes. A quote inside a cell that does not start with
// one is taken as it stands. A byte-order mark at the start is dropped, and
// wholly empty lines are no records. A failure (a quoted cell never closed,
// text after a closing quote) leaves records as far as they were read and is
// returned in problem.
bool readDelimited(const QString &text, QChar separator, QList<DelimitedRecord> &records, DelimitedProblem &problem);

// The separator a pasted or imported text uses: a tab when its first line
// that holds anything holds one (what spreadsheets put on the clipboard),
// else a comma.
QChar guessSeparator(const QString &text);

// A cell as RFC 4180 writes it: quoted when it holds a comma, a quote or a
// line end, and when it starts or ends with a blank, which spreadsheets would
// otherwise drop on reading it back.
QString csvField(const QString &value);

} // namespace qvx
