#pragma once

#include <QByteArray>
#include <QString>

namespace qvx {

// A PIN is kept only as a slow salted hash (Argon2id), so a copy of the
// database does not give away the PINs, and guessing them offline is costly.
// The hash text carries its own salt and cost, so hashes made with other
// costs keep verifying.
QByteArray hashPin(const QString &pin);

// Whether pin is the PIN hash was made from. A hash that is not one of ours
// matches nothing.
bool verifyPin(const QString &pin, const QByteArray &hash);

} // namespace qvx
