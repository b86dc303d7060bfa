/*
 * Writes one value as a CSV field, wrapping it in double quotes, with inner quotes doubled, when
 * it holds a comma, quote or line end or starts or ends with whitespace.
 */
#include "rules/csv_field.h"

namespace qvx {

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
