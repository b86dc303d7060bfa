#pragma once

#include <QString>

namespace qvx {

// A telephone or fax number as stored: only its digits and "." characters.
QString StripPhone(const QString &text);

} // namespace qvx
