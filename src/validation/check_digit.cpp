#include "validation/check_digit.h"

#include <cstdint>

namespace qvx {

namespace {

// Only the result modulo 10000 is kept and every step is linear in the charter
// number, so keeping the number modulo 10^12 changes no result while bounding
// every intermediate value far inside 64 bits, whatever the length of the input.
// Up to 12 digits the number is taken whole.
constexpr std::int64_t NumberModulus = 1'000'000'000'000;

std::int64_t lastDigit(std::int64_t v)
{
    return v % 10;
}

} // namespace

QString ComputeCheckDigit(const QString &charterNumber)
{
    // Only the blank counts as surrounding space here, not tabs or line ends.
    qsizetype begin = 0;
    qsizetype end = charterNumber.size();
    while (begin < end && charterNumber.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && charterNumber.at(end - 1) == QLatin1Char(' '))
        --end;
    QString s = charterNumber.mid(begin, end - begin);
    if (s.size() < 5)
        s.prepend(QString(5 - s.size(), QLatin1Char('0')));

    std::int64_t n = 0;
    for (QChar ch : s) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return QStringLiteral("0000");
        n = (n * 10 + (ch.unicode() - u'0')) % NumberModulus;
    }

    const auto digit = [&s](int i) { return std::int64_t(s.at(i).unicode() - u'0'); };
    const std::int64_t d1 = digit(0), d2 = digit(1), d3 = digit(2), d4 = digit(3), d5 = digit(4);

    // The fourth digit counts twice.
    const std::int64_t a = 7 * (d4 + (d1 + d2 + d3 + d4 + d5));
    const std::int64_t x = 13 * (n + a);
    const std::int64_t c = lastDigit(x);

    std::int64_t y = 0;
    if (d4 == 0) {
        y = n + x + 1;
    } else if (c == 2 || c == 6 || c == 8) {
        const std::int64_t x1 = x + 1;
        std::int64_t k = d4;
        if (lastDigit(x1) == d4)
            k = d4 + 2;
        // Made after the step above, so a 3 raised to 5 is replaced as well.
        if (k == 5)
            k = d3 + 5;
        y = k * x1;
    } else if (c == 1 || c == 3 || c == 7) {
        y = d4 * x;
    } else {
        y = d4 * (x + d4 + d5);
    }
    return QStringLiteral("%1").arg(y % 10000, 4, 10, QLatin1Char('0'));
}

} // namespace qvx
