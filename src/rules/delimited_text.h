#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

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

// The same reading, a piece of the text at a time, so that a long file is
// read without holding all of it: a record that a piece leaves open is
// completed by the next. Every piece but the first continues the text of the
// one before; finish() ends the text.
class DelimitedReader
{
public:
    explicit DelimitedReader(QChar separator) : m_separator(separator) {}

    // Appends the records the piece completes. False once the text has
    // failed (problem() says why); nothing more is read after that.
    bool read(QStringView piece, QList<DelimitedRecord> &records);
    // Completes a last record without a line end; false for a quoted cell
    // still open.
    bool finish(QList<DelimitedRecord> &records);
    const DelimitedProblem &problem() const { return m_problem; }

private:
    enum class State {
        CellStart,     // nothing of the cell read yet
        Unquoted,      // in a cell that did not start with a quote
        Quoted,        // inside the quotes of a cell
        QuoteInQuoted, // a quote inside a quoted cell: doubled, or the closing one
        AfterQuote,    // the quoted cell is closed; a separator or a line end must follow
    };
    void step(QChar c, QList<DelimitedRecord> &records);
    void endCell();
    void endRecord(QList<DelimitedRecord> &records);
    void fail(DelimitedProblem::Kind kind, int line);

    QChar m_separator;
    State m_state = State::CellStart;
    bool m_started = false;    // the first character (perhaps a byte-order mark) is behind
    bool m_afterCr = false;    // the last character was a CR that ended a line
    bool m_pending = false;    // something of the current record has been read
    bool m_quotedSeen = false; // "" alone on a line is a record of one empty cell
    bool m_failed = false;
    int m_line = 1;
    int m_quoteLine = 0; // where the open quoted cell started
    DelimitedRecord m_record{1, {}};
    QString m_cell;
    DelimitedProblem m_problem;
};

// The separator a pasted or imported text uses: a tab when its first line
// that holds anything holds one (what spreadsheets put on the clipboard),
// else a comma.
QChar guessSeparator(const QString &text);

// A cell as RFC 4180 writes it: quoted when it holds a comma, a quote or a
// line end, and when it starts or ends with a blank, which spreadsheets would
// otherwise drop on reading it back.
QString csvField(const QString &value);

// A cell of CSV written for people to open in a spreadsheet (status lists,
// comparisons, the filing log): a value that begins with "=", "+", "-", "@",
// a tab or a carriage return, which a spreadsheet would take for a formula,
// gets a "'" in front (as OWASP advises against CSV injection), then it is
// written as csvField writes it. A value that comes from a filing is never a
// formula in the agency's spreadsheets. Lists meant to be read back by a
// program (the charter list's export) use csvField and stay exact.
QString spreadsheetCsvField(const QString &value);

// A text for one line of a terminal: line ends (CR LF, CR, LF, and the
// Unicode line and paragraph separators) become " / ", and other control and
// format characters (C0, DEL, C1 such as U+009B, the direction overrides)
// become \xNN, so that no value (which may repeat what a filing named) can
// move the cursor, change the terminal or forge a line of its own.
QString terminalText(const QString &text);

} // namespace qvx
