#pragma once

#include <QString>

namespace qvx {

// Trimming and blank tests of the report's fields remove blanks (U+0020) only:
// a tab or a non-breaking space is part of the value and counts towards its
// length.
inline QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// Empty after removing leading and trailing blanks.
inline bool isBlank(const QString &text)
{
    for (const QChar c : text)
        if (c != QLatin1Char(' '))
            return false;
    return true;
}

} // namespace qvx
