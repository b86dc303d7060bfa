#pragma once

#include <QString>

namespace qvx {

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote or a
// line end, and when it starts or ends with a blank, which spreadsheets would
// otherwise drop on reading it back.
QString csvField(const QString &value);

} // namespace qvx
