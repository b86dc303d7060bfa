#include "agency/csv_table.h"

#include "rules/delimited_text.h"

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
    QList<DelimitedRecord> read;
    DelimitedProblem failure;
    const bool ok = readDelimited(text, QLatin1Char(','), read, failure);
    records.reserve(read.size());
    for (DelimitedRecord &r : read)
        records << CsvRecord{r.line, std::move(r.cells)};
    if (!ok)
        problem = {failure.line, failure.reason(QStringLiteral("file"))};
    return ok;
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
