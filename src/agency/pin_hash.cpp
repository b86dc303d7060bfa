#include "agency/pin_hash.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace qvx {

namespace {

// Argon2id at 19 MiB and two passes: strong enough against offline guessing
// of short PINs, yet a server verifies a few dozen filings a second per core.
constexpr unsigned long long PinOpsLimit = 2;
constexpr size_t PinMemLimit = 19 * 1024 * 1024;

void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

} // namespace

QByteArray hashPin(const QString &pin)
{
    ensureSodium();
    const QByteArray utf8 = pin.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()), PinOpsLimit,
                              PinMemLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("out of memory while hashing a PIN");
    return QByteArray(out);
}

bool verifyPin(const QString &pin, const QByteArray &hash)
{
    ensureSodium();
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray utf8 = pin.toUtf8();
    // The stored text is copied so that it is terminated, whatever the column gave.
    char stored[crypto_pwhash_STRBYTES] = {};
    std::copy(hash.cbegin(), hash.cend(), stored);
    return crypto_pwhash_str_verify(stored, utf8.constData(), static_cast<unsigned long long>(utf8.size())) == 0;
}

const QByteArray &dummyPinHash()
{
    static const QByteArray hash = [] {
        ensureSodium();
        unsigned char secret[16];
        randombytes_buf(secret, sizeof secret);
        return hashPin(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(secret), sizeof secret).toHex()));
    }();
    return hash;
}

bool guessablePin(const QString &pin)
{
    const QString folded = pin.toLower();
    if (folded.size() < 2)
        return true;
    const int step = folded.at(1).unicode() - folded.at(0).unicode();
    if (step < -1 || step > 1)
        return false;
    for (qsizetype i = 2; i < folded.size(); ++i)
        if (folded.at(i).unicode() - folded.at(i - 1).unicode() != step)
            return false;
    // A run counts only within the digits or within the letters.
    if (step == 0)
        return true;
    const auto sameKind = [&](auto is) {
        return std::all_of(folded.cbegin(), folded.cend(), [&](QChar c) { return is(c); });
    };
    return sameKind([](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }) ||
           sameKind([](QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); });
}

} // namespace qvx
