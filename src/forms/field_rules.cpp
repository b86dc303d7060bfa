/*
 * Keeps only the ASCII digits and dots of a phone or fax entry, in their order.
 */
#include "forms/field_rules.h"

namespace qvx {

QString StripPhone(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
            out += c;
    return out;
}

} // namespace qvx
