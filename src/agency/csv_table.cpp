#include "agency/csv_table.h"

#include <QStringDecoder>

namespace qvx {

namespace {

// The first line whose bytes are not UTF-8, for the message.
int firstBadUtf8Line(const QByteArray &data)
{
    int line = 1;
    qsizetype start = 0;
    while (start <= data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(QByteArrayView(data).sliced(start, end - start));
        if (decoder.hasError())
            return line;
        ++line;
        start = end + 1;
    }
    return 0;
}

} // namespace

bool readCsv(const QByteArray &data, QList<CsvRecord> &records, CsvProblem &problem)
{
    records.clear();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError()) {
        problem = {firstBadUtf8Line(data), QStringLiteral("the file is not UTF-8 text")};
        return false;
    }

    qsizetype i = 0;
    const qsizetype n = text.size();
    if (n > 0 && text.at(0) == QChar(0xFEFF))
        i = 1;

    int line = 1;
    CsvRecord record{line, {}};
    QString field;
    bool quotedSeen = false; // "" alone on a line is a record of one empty field
    const auto endRecord = [&]() {
        record.fields << field;
        field.clear();
        // A wholly empty line is no record; spreadsheets leave them at the end.
        if (record.fields.size() > 1 || !record.fields.first().isEmpty() || quotedSeen)
            records << record;
        record = CsvRecord{line, {}};
        quotedSeen = false;
    };
    // A line end at i (CRLF, LF or CR); its length, 0 when there is none.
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
        if (c == QLatin1Char('"') && field.isEmpty()) {
            // A quoted field, up to the quote that is not doubled.
            const int startLine = line;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar q = text.at(i);
                if (q == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                if (const int le = lineEnd(i)) {
                    // Line ends inside quotes belong to the value, as written.
                    field += text.mid(i, le);
                    i += le;
                    ++line;
                    continue;
                }
                field += q;
                ++i;
            }
            if (!closed) {
                problem = {startLine, QStringLiteral("a quoted field is not closed before the end of the file")};
                return false;
            }
            if (i < n && text.at(i) != QLatin1Char(',') && !lineEnd(i)) {
                problem = {line, QStringLiteral("text follows the closing quote of a field")};
                return false;
            }
            pending = true;
            quotedSeen = true;
            continue;
        }
        if (c == QLatin1Char(',')) {
            record.fields << field;
            field.clear();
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
        field += c;
        pending = true;
        ++i;
    }
    if (pending)
        endRecord();
    return true;
}

QString csvLine(const QStringList &fields)
{
    QString out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        out += csvField(fields.at(i));
    }
    return out + QStringLiteral("\r\n");
}

} // namespace qvx
