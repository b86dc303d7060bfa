#include "agency/pin_hash.h"

#include <sodium.h>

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

} // namespace qvx
