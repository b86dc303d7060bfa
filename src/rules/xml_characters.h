#pragma once

#include <QString>
#include <QStringView>

namespace qvx {

// The characters a report document may hold. XML 1.0 allows tab, line feed,
// carriage return, U+0020..U+D7FF, U+E000..U+FFFD and U+10000..U+10FFFF and
// nothing else: a parser refuses a document with any other character, raw or
// written as a character reference. Every way text enters a report (typing,
// pasting, importing rows, reading a file) and the writer judge it by this
// one rule, so that a report saved is a report that opens.
constexpr bool xmlAllows(char32_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The first character of a text that XML 1.0 does not allow. A surrogate
// without its partner counts as one: it stands for no character at all.
struct XmlForbidden
{
    qsizetype at = -1; // its index in the text; -1 when there is none
    char32_t code = 0; // the character (a lone surrogate's own code)

    explicit operator bool() const { return at >= 0; }
    // "U+FFFE", for messages.
    QString name() const;
};
XmlForbidden firstXmlForbidden(QStringView text);

inline bool xmlAllowsAll(QStringView text)
{
    return !firstXmlForbidden(text);
}

// The text with each character XML 1.0 does not allow replaced by U+FFFD,
// the replacement character: what the writer puts into a report document, so
// that a value that reached the report some other way (an old file, an old
// database row) leaves a visible mark where it was rather than a file that
// no longer opens.
QString replaceXmlForbidden(const QString &text);

// The text without the characters XML 1.0 does not allow: what an entry
// field keeps of what was typed or pasted into it.
QString dropXmlForbidden(const QString &text);

} // namespace qvx
