#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qvx {

// Windows-1252 bytes as text; the five bytes the code page leaves undefined keep
// their own code points.
QString decodeWindows1252(QByteArrayView bytes);

// Text as spreadsheets save it: UTF-8, with or without a byte-order mark (which
// is dropped), when every byte of it is; else Windows-1252, which is how older
// spreadsheets save CSV. One judgement for the whole text, so a name is never
// read one way on one line and another way on the next.
QString decodeSpreadsheetText(QByteArrayView bytes);

// The same judgement over bytes that come a piece at a time: whether all the
// pieces given so far, taken together, are UTF-8. A character of several bytes
// may be cut between two pieces.
class Utf8Check
{
public:
    void add(QByteArrayView piece);
    // After the last piece: false once a byte was not UTF-8, or when the text
    // ends inside a character.
    bool isUtf8() const { return !m_bad && m_carry.isEmpty(); }
    bool failed() const { return m_bad; }

private:
    QByteArray m_carry; // the start of a character cut off at the end of a piece
    bool m_bad = false;
};

} // namespace qvx
