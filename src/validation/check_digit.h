#pragma once

#include <QString>

namespace qvx {

// The 4-digit check value that goes with a charter number, leading zeros kept.
// The text is taken as stored: blanks around it are ignored and it is filled to
// five digits with leading zeros. Any other character than a digit gives
// "0000", which the arithmetic can also produce, so it is no error signal.
QString ComputeCheckDigit(const QString &charterNumber);

} // namespace qvx
