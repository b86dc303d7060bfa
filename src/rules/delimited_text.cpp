/*
 * Reads delimited text into records with a state machine fed one character at a time, and writes
 * values out for CSV files and terminals. readDelimited runs one DelimitedReader over the whole
 * text. The reader keeps the current cell, record, line and state between calls, so read() can
 * take successive pieces before a single finish(). fail() stops all later reading. The writing
 * helpers stand apart: spreadsheetCsvField puts an apostrophe in front before csvField, and
 * terminalText flattens line ends and escapes control characters.
 */
#include "rules/delimited_text.h"

namespace qvx {

bool readDelimited(const QString &text, QChar separator, QList<DelimitedRecord> &records, DelimitedProblem &problem)
{
    // Cleared first, so records holds only this text's records, including those read before a
    // failure.
    records.clear();
    DelimitedReader reader(separator);
    // finish runs only when read has not failed; it completes a last line with no line end and
    // catches a quote left open.
    if (reader.read(text, records) && reader.finish(records))
        return true;
    problem = reader.problem();
    return false;
}

bool DelimitedReader::read(QStringView piece, QList<DelimitedRecord> &records)
{
    for (qsizetype i = 0; i < piece.size() && !m_failed; ++i)
        step(piece[i], records);
    return !m_failed;
}

bool DelimitedReader::finish(QList<DelimitedRecord> &records)
{
    if (m_failed)
        return false;
    // The problem names the line where the open quote started, not the last line.
    if (m_state == State::Quoted) {
        fail(DelimitedProblem::QuoteNotClosed, m_quoteLine);
        return false;
    }
    // m_pending is set by any cell text, separator or opening quote on the current line, so a text
    // ending in a line end adds no extra record here.
    if (m_pending)
        endRecord(records);
    m_state = State::CellStart;
    return true;
}

void DelimitedReader::step(QChar c, QList<DelimitedRecord> &records)
{
    // Only the very first character may be dropped as a byte-order mark; a U+FEFF later on is kept
    // as cell text.
    if (!m_started) {
        m_started = true;
        if (c == QChar(0xFEFF))
            return;
    }
    const bool cr = c == QLatin1Char('\r');
    const bool lf = c == QLatin1Char('\n');
    if (lf && m_afterCr) {
        // The LF of a CR LF: the line ended at the CR. Inside quotes the
        // value keeps both, as written.
        m_afterCr = false;
        if (m_state == State::Quoted)
            m_cell += c;
        return;
    }
    // Any other character clears the CR mark, so CR CR LF counts as two line ends.
    m_afterCr = false;
    switch (m_state) {
    case State::Quoted:
        if (c == QLatin1Char('"')) {
            m_state = State::QuoteInQuoted;
            return;
        }
        // Line ends inside quotes belong to the value.
        m_cell += c;
        if (cr || lf) {
            // The line count still advances inside quotes, and a CR LF adds one line, since its LF
            // is swallowed above.
            ++m_line;
            m_afterCr = cr;
        }
        return;
    case State::QuoteInQuoted:
        // A doubled quote gives one quote in the value: for "a""b" the cell is a"b.
        if (c == QLatin1Char('"')) {
            m_cell += c;
            m_state = State::Quoted;
            return;
        }
        // The character after a closing quote falls through and is judged as the first one after
        // it, so none is lost.
        m_state = State::AfterQuote;
        [[fallthrough]];
    case State::AfterQuote:
        // For "ab"c the c fails the text with TextAfterQuote on the current line.
        if (c != m_separator && !cr && !lf) {
            fail(DelimitedProblem::TextAfterQuote, m_line);
            return;
        }
        break;
    case State::CellStart:
        if (c == QLatin1Char('"')) {
            m_state = State::Quoted;
            m_quoteLine = m_line;
            m_pending = true;
            // m_quotedSeen lets a line holding only "" count as a record although its one cell is
            // empty.
            m_quotedSeen = true;
            return;
        }
        break;
    case State::Unquoted: break;
    }
    if (c == m_separator) {
        endCell();
        // A separator leaves a pending record, so a line holding just a comma gives two empty
        // cells.
        m_pending = true;
        m_state = State::CellStart;
    } else if (cr || lf) {
        ++m_line;
        m_afterCr = cr;
        endRecord(records);
    } else {
        // A quote inside a cell that did not start with one is taken as it stands.
        m_cell += c;
        m_pending = true;
        m_state = State::Unquoted;
    }
}

void DelimitedReader::endCell()
{
    m_record.cells << m_cell;
    m_cell.clear();
}

void DelimitedReader::endRecord(QList<DelimitedRecord> &records)
{
    endCell();
    // A wholly empty line is no record; spreadsheets leave them at the end.
    if (m_record.cells.size() > 1 || !m_record.cells.first().isEmpty() || m_quotedSeen)
        records << std::move(m_record);
    // The next record starts on the line just counted, past any line ends held in quoted cells.
    m_record = DelimitedRecord{m_line, {}};
    m_quotedSeen = false;
    m_pending = false;
    m_state = State::CellStart;
}

void DelimitedReader::fail(DelimitedProblem::Kind kind, int line)
{
    // Only the first failure is kept, since no character is stepped after m_failed is set.
    m_problem = {line, kind};
    m_failed = true;
}

QString DelimitedProblem::reason(const QString &whole) const
{
    switch (kind) {
    case QuoteNotClosed: return QStringLiteral("a quoted field is not closed before the end of the ") + whole;
    case TextAfterQuote: return QStringLiteral("text follows the closing quote of a field");
    case None: break;
    }
    return QString();
}

QChar guessSeparator(const QString &text)
{
    // Empty leading lines are skipped; the search ends with the first line that has content, so a
    // tab only on a later line still gives a comma.
    bool seen = false; // the line holds something
    for (const QChar c : text) {
        if (c == QLatin1Char('\t'))
            return QLatin1Char('\t');
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (seen)
                break;
            continue;
        }
        seen = true;
    }
    return QLatin1Char(',');
}

QString csvField(const QString &value)
{
    static const QString special = QStringLiteral(",\"\r\n");
    bool quote = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    for (const QChar c : value)
        quote = quote || special.contains(c);
    if (!quote)
        return value;
    QString out = value;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString spreadsheetCsvField(const QString &value)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // Only the first character is checked; the apostrophe goes inside the field, so =1+1 becomes
    // '=1+1 before any quoting.
    if (!value.isEmpty() && formulaStarts.contains(value.front()))
        return csvField(QLatin1Char('\'') + value);
    return csvField(value);
}

QString terminalText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar::Category category = c.category();
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph) {
            // A CR followed by LF is one line end, giving a single " / ".
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QStringLiteral(" / ");
        } else if (category == QChar::Other_Control || category == QChar::Other_Format) {
            // Written as \x and lowercase hex padded to two digits: a tab gives \x09, U+202E gives
            // \x202e.
            out += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace qvx
