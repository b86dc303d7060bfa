/*
 * Turns spreadsheet bytes into text: UTF-8 when the whole input is valid UTF-8, otherwise
 * Windows-1252, decoded byte by byte. Utf8Check makes the same decision over bytes that arrive in
 * pieces. It holds back in m_carry the start of a character that is cut off at the end of a piece
 * and joins it to the front of the next piece.
 */
#include "platform/text_encoding.h"

#include <QStringDecoder>
#include <QUtf8StringView>

namespace qvx {

QString decodeWindows1252(QByteArrayView bytes)
{
    // 0x80..0x9F are where the code page differs from Latin-1.
    static constexpr char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    // Each output character fits in one UTF-16 unit, so the text has exactly one character per
    // byte.
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // For example, byte 0x85 takes high[5], and a byte outside 0x80..0x9F keeps its own value
        // as its code point.
        text[i] = (b >= 0x80 && b <= 0x9F) ? QChar(high[b - 0x80]) : QChar(char16_t(b));
    }
    return text;
}

QString decodeSpreadsheetText(QByteArrayView bytes)
{
    if (!QUtf8StringView(bytes.data(), bytes.size()).isValidUtf8())
        return decodeWindows1252(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return utf8.decode(bytes);
}

namespace {

// How far bytes hold whole characters: a lead byte near the end whose
// character runs past it is kept back for the next piece.
qsizetype wholeCharacters(QByteArrayView bytes)
{
    // Only the last three bytes are examined: a lead byte further back would begin a character of
    // more than four bytes. For example, a piece ending E2 82 reaches the lead E2 at back 2; its
    // length of 3 exceeds 2, so those two bytes are held back.
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (b < 0x80)
            return bytes.size();
        if (b >= 0xC0) {
            const qsizetype length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            return length > back ? bytes.size() - back : bytes.size();
        }
    }
    // When the last bytes are only continuation bytes, all of them are passed on and validation
    // judges them.
    return bytes.size();
}

} // namespace

void Utf8Check::add(QByteArrayView piece)
{
    // Once a piece has failed, the check stays failed. An empty piece changes nothing.
    if (m_bad || piece.isEmpty())
        return;
    QByteArrayView bytes = piece;
    QByteArray joined;
    if (!m_carry.isEmpty()) {
        joined = m_carry + piece;
        bytes = joined;
    }
    const qsizetype whole = wholeCharacters(bytes);
    // Only whole characters are validated here; the carried bytes are judged with the next piece,
    // or by isUtf8 at the end.
    m_bad = !QUtf8StringView(bytes.data(), whole).isValidUtf8();
    m_carry = bytes.sliced(whole).toByteArray();
}

} // namespace qvx
