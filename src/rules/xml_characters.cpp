#include "rules/xml_characters.h"

namespace qvx {

namespace {

// Calls visit(index, length, code, allowed) for each character of text; a
// surrogate pair is one character of length 2, a lone surrogate one of
// length 1 that is never allowed. visit returns false to stop.
template <typename Visit> void eachCharacter(QStringView text, Visit visit)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t code = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            if (!visit(i, 2, code, xmlAllows(code)))
                return;
            i += 2;
            continue;
        }
        if (!visit(i, 1, char32_t(c), !QChar::isSurrogate(c) && xmlAllows(c)))
            return;
        ++i;
    }
}

QString rewriteForbidden(const QString &text, bool replace)
{
    QString out;
    bool changed = false;
    eachCharacter(text, [&](qsizetype i, qsizetype length, char32_t, bool allowed) {
        if (allowed) {
            if (changed)
                out += QStringView(text).sliced(i, length);
            return true;
        }
        if (!changed) {
            out.reserve(text.size());
            out += QStringView(text).first(i);
            changed = true;
        }
        if (replace)
            out += QChar(QChar::ReplacementCharacter);
        return true;
    });
    // Text without such characters is handed back as it is, shared, not copied.
    return changed ? out : text;
}

} // namespace

QString XmlForbidden::name() const
{
    return QStringLiteral("U+") + QString::number(uint(code), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

XmlForbidden firstXmlForbidden(QStringView text)
{
    XmlForbidden found;
    eachCharacter(text, [&found](qsizetype i, qsizetype, char32_t code, bool allowed) {
        if (allowed)
            return true;
        found = {i, code};
        return false;
    });
    return found;
}

QString replaceXmlForbidden(const QString &text)
{
    return rewriteForbidden(text, true);
}

QString dropXmlForbidden(const QString &text)
{
    return rewriteForbidden(text, false);
}

} // namespace qvx
