#include "agency/csv_table.h"

#include "platform/text_encoding.h"

#include <QBuffer>
#include <QStringDecoder>

namespace qvx {

namespace {

// How much of the file is read at once.
constexpr qint64 PieceBytes = 64 * 1024;

// The first line of bytes that is not UTF-8, counting from firstLine; 0 when
// every line is.
int firstBadUtf8Line(QByteArrayView data, int firstLine)
{
    int line = firstLine;
    qsizetype start = 0;
    while (start <= data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(data.sliced(start, end - start));
        if (decoder.hasError())
            return line;
        ++line;
        start = end + 1;
    }
    return 0;
}

} // namespace

void CsvStream::fail(int line, const QString &reason)
{
    m_problem = {line, reason};
    m_failed = true;
}

// The whole file decides how it is read, as the desktop's row import
// decides: a list saved by an older spreadsheet is Windows-1252 from its
// first line, even when its first non-ASCII name stands far down. So the
// file is read through once, in pieces, before its first record; a device
// that cannot go back to its start is taken as UTF-8.
void CsvStream::chooseEncoding()
{
    m_encodingKnown = true;
    if (m_device.isSequential())
        return;
    const qint64 start = m_device.pos();
    Utf8Check check;
    QByteArray piece(PieceBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 n = m_device.read(piece.data(), PieceBytes);
        if (n <= 0)
            break;
        check.add(QByteArrayView(piece).first(n));
        if (check.failed())
            break;
    }
    // A read that fails here fails again below, where it is reported.
    m_windows1252 = !check.isUtf8();
    m_device.seek(start);
}

// Reads the next piece of the file and hands its whole lines to the CSV
// reader; a line's end is an LF, so no UTF-8 sequence is ever cut in two.
bool CsvStream::readPiece()
{
    if (!m_encodingKnown)
        chooseEncoding();
    QByteArray piece(PieceBytes, Qt::Uninitialized);
    const qint64 n = m_device.read(piece.data(), PieceBytes);
    if (n < 0) {
        fail(m_byteLine, QStringLiteral("the file cannot be read (") + m_device.errorString() + QLatin1Char(')'));
        return false;
    }
    piece.truncate(n);
    const bool last = n == 0;
    m_partLine += piece;
    const qsizetype cut = last ? m_partLine.size() : m_partLine.lastIndexOf('\n') + 1;
    if (cut <= 0 && !last)
        return true; // no line complete yet
    QByteArrayView lines = QByteArrayView(m_partLine).first(cut);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = m_windows1252 ? decodeWindows1252(lines) : decoder.decode(lines);
    int badLine = 0;
    if (!m_windows1252 && decoder.hasError()) {
        // The lines before the bad one are still read, so that their bad
        // rows are listed as well.
        badLine = firstBadUtf8Line(lines, m_byteLine);
        qsizetype good = 0;
        for (int line = m_byteLine; line < badLine; ++line)
            good = lines.indexOf('\n', good) + 1;
        lines = lines.first(good);
        text = QString::fromUtf8(lines);
    }
    m_byteLine += int(lines.count('\n'));
    m_ready.clear();
    m_nextReady = 0;
    bool ok = m_reader.read(text, m_ready);
    if (ok && last && !badLine)
        ok = m_reader.finish(m_ready);
    m_partLine.remove(0, cut);
    m_ended = last;
    if (!ok)
        fail(m_reader.problem().line, m_reader.problem().reason(QStringLiteral("file")));
    else if (badLine)
        fail(badLine, QStringLiteral("the file is not UTF-8 text"));
    return true;
}

bool CsvStream::next(CsvRecord &record)
{
    while (m_nextReady >= m_ready.size()) {
        if (m_failed || m_ended || !readPiece())
            return false;
    }
    DelimitedRecord &r = m_ready[m_nextReady++];
    record = CsvRecord{r.line, std::move(r.cells)};
    return true;
}

bool readCsv(const QByteArray &data, QList<CsvRecord> &records, CsvProblem &problem)
{
    records.clear();
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    CsvStream stream(buffer);
    CsvRecord record;
    while (stream.next(record))
        records << std::move(record);
    if (stream.failed())
        problem = stream.problem();
    return !stream.failed();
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
