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

// The hash of a random PIN that nobody knows, made once with the cost of
// hashPin: verifying against it takes as long as against a real PIN, so a
// charter without a PIN answers no faster than one with.
const QByteArray &dummyPinHash();

// Whether a PIN is among the first a guesser tries: one character repeated
// (000000, aaaaaa) or a straight run up or down (123456, 654321, abcdef),
// of any length and letter case.
bool guessablePin(const QString &pin);

} // namespace qvx
