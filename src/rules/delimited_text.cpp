#include "rules/delimited_text.h"

namespace qvx {

bool readDelimited(const QString &text, QChar separator, QList<DelimitedRecord> &records, DelimitedProblem &problem)
{
    records.clear();
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (n > 0 && text.at(0) == QChar(0xFEFF))
        i = 1;

    int line = 1;
    DelimitedRecord record{line, {}};
    QString cell;
    bool quotedSeen = false; // "" alone on a line is a record of one empty cell
    const auto endRecord = [&]() {
        record.cells << cell;
        cell.clear();
        // A wholly empty line is no record; spreadsheets leave them at the end.
        if (record.cells.size() > 1 || !record.cells.first().isEmpty() || quotedSeen)
            records << record;
        record = DelimitedRecord{line, {}};
        quotedSeen = false;
    };
    // The length of the line end at `at` (CRLF, LF or CR), 0 when there is none.
    const auto lineEnd = [&](qsizetype at) -> int {
        if (at >= n)
            return 0;
        if (text.at(at) == QLatin1Char('\r'))
            return at + 1 < n && text.at(at + 1) == QLatin1Char('\n') ? 2 : 1;
        return text.at(at) == QLatin1Char('\n') ? 1 : 0;
    };

    bool pending = false; // something of the current record has been read
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"') && cell.isEmpty()) {
            // A quoted cell, up to the quote that is not doubled.
            const int startLine = line;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar q = text.at(i);
                if (q == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        cell += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                if (const int le = lineEnd(i)) {
                    // Line ends inside quotes belong to the value, as written.
                    cell += text.mid(i, le);
                    i += le;
                    ++line;
                    continue;
                }
                cell += q;
                ++i;
            }
            if (!closed) {
                problem = {startLine, DelimitedProblem::QuoteNotClosed};
                return false;
            }
            if (i < n && text.at(i) != separator && !lineEnd(i)) {
                problem = {line, DelimitedProblem::TextAfterQuote};
                return false;
            }
            pending = true;
            quotedSeen = true;
            continue;
        }
        if (c == separator) {
            record.cells << cell;
            cell.clear();
            pending = true;
            ++i;
            continue;
        }
        if (const int le = lineEnd(i)) {
            i += le;
            ++line;
            endRecord();
            pending = false;
            continue;
        }
        cell += c;
        pending = true;
        ++i;
    }
    if (pending)
        endRecord();
    return true;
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

} // namespace qvx
