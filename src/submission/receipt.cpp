// The receipt's keys and signature: Ed25519 through libsodium. The text form
// is in receipt_text.cpp.
#include "submission/receipt.h"

#include <QFile>
#include <QSaveFile>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx {

namespace {

// Each key file line starts with one of these; readKeyLine also compares the prefix with
// PublicPrefix to choose which kind of file its refusal names.
const QByteArray PublicPrefix = QByteArrayLiteral("ed25519 ");
const QByteArray SecretPrefix = QByteArrayLiteral("ed25519-secret ");

// sodium_init runs once per process, on the first call, and its result is kept in the static. A
// failed start is therefore reported by every later call and never retried. Each entry point below
// that uses libsodium checks this first.
bool sodiumReady(QString &why)
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        why = QStringLiteral("libsodium could not be initialised");
    return ready;
}

// The one line of a key file: PREFIX and base64 of size bytes, then an
// optional line end. Anything else in the file is refused.
bool readKeyLine(const QString &path, const QByteArray &prefix, qsizetype size, QByteArray &key, QString &why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = path + QStringLiteral(" cannot be read: ") + file.errorString();
        return false;
    }
    // A key line is under 120 bytes; a larger file is something else.
    QByteArray text = file.read(1024);
    // Only one trailing LF is taken off. A CR before it, or a second LF, stays in text and fails
    // the newline or base64 check.
    if (text.endsWith('\n'))
        text.chop(1);
    if (!text.startsWith(prefix) || text.contains('\n')) {
        why = path + (prefix == PublicPrefix ? QStringLiteral(" is no public receipt key file")
                                             : QStringLiteral(" is no receipt signing key file"));
        return false;
    }
    const QByteArray encoded = text.mid(prefix.size());
    const QByteArray decoded = QByteArray::fromBase64(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Decoding and re-encoding must give back the same text, so only the canonical form is taken.
    // A 32-byte public key is exactly 44 characters ending in one '=', and a 64-byte secret key is
    // 88 characters ending in '=='. A bad character makes the decode empty, which fails the size
    // test.
    if (decoded.size() != size || decoded.toBase64() != encoded) {
        why = path + QStringLiteral(" holds a malformed key");
        return false;
    }
    key = decoded;
    return true;
}

// Writes all of data to fd; false with errno set.
bool writeAll(int fd, const QByteArray &data)
{
    // write may take fewer bytes than asked. The loop resumes at done until every byte is written,
    // and an interrupted call is retried rather than counted as a failure.
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

// Gives sixteen lower-case hex digits from the first 8 bytes of the key, as on a receipt's Key
// line; an array shorter than 8 bytes gives fewer digits.
QString keyIdOf(const QByteArray &publicKey)
{
    return QString::fromLatin1(publicKey.left(8).toHex());
}

bool makeReceiptKeys(const QString &secretPath, const QString &publicPath, QString &why)
{
    if (!sodiumReady(why))
        return false;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // A fresh random pair; the 64-byte secret key is its seed followed by the public key.
    crypto_sign_keypair(pk, sk);
    QByteArray secretLine = SecretPrefix + QByteArray(reinterpret_cast<const char *>(sk), sizeof sk).toBase64() + '\n';
    // The raw secret bytes are wiped as soon as the base64 line holds them, and the line itself is
    // wiped on every path out below.
    sodium_memzero(sk, sizeof sk);
    const QByteArray publicLine =
        PublicPrefix + QByteArray(reinterpret_cast<const char *>(pk), sizeof pk).toBase64() + '\n';

    // O_EXCL: an existing secret key (or a link where it would go) is never
    // written over; receipts signed with it must stay verifiable.
    const QByteArray secretName = QFile::encodeName(secretPath);
    // O_NOFOLLOW refuses a symbolic link at the path, and O_CLOEXEC keeps the descriptor from
    // passing to child processes.
    const int fd = ::open(secretName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            why = secretPath + QStringLiteral(" is already there; it is kept (receipts signed with it must stay "
                                              "verifiable)");
        else
            why = secretPath + QStringLiteral(" cannot be made: ") + QString::fromLocal8Bit(std::strerror(error));
        sodium_memzero(secretLine.data(), size_t(secretLine.size()));
        return false;
    }
    // The mode asked for at creation is cut by the umask, never widened; 0600
    // whatever the umask was.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, secretLine) && ::fsync(fd) == 0;
    // errno is saved at once because the wiping and close below may change it, and it names the
    // step of the chain that failed. fsync puts the secret key on disk before the public key file
    // is made.
    const int writeError = errno;
    sodium_memzero(secretLine.data(), size_t(secretLine.size()));
    // If the write succeeded but close fails, the message uses close's errno. On either failure
    // the partial secret file is removed, so a later attempt is not stopped by O_EXCL.
    if (::close(fd) != 0 || !written) {
        why = secretPath + QStringLiteral(" could not be written: ") +
              QString::fromLocal8Bit(std::strerror(written ? errno : writeError));
        ::unlink(secretName.constData());
        return false;
    }

    // QSaveFile writes beside the target and renames on commit, so an existing public key file is
    // replaced whole or left as it was. The permissions asked for amount to 0644.
    QSaveFile pub(publicPath);
    const bool pubDone = pub.open(QIODevice::WriteOnly) && pub.write(publicLine) == publicLine.size() &&
                         pub.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ReadOther) &&
                         pub.commit();
    if (!pubDone) {
        why = publicPath + QStringLiteral(" could not be written: ") + pub.errorString();
        // A secret key without its public key would sign receipts nobody can
        // check: neither is left.
        ::unlink(secretName.constData());
        return false;
    }
    return true;
}

bool readPublicKey(const QString &path, QByteArray &publicKey, QString &why)
{
    return readKeyLine(path, PublicPrefix, crypto_sign_PUBLICKEYBYTES, publicKey, why);
}

bool readSecretKey(const QString &path, ReceiptKeys &keys, QString &why)
{
    QByteArray secret;
    if (!readKeyLine(path, SecretPrefix, crypto_sign_SECRETKEYBYTES, secret, why))
        return false;
    // libsodium's secret key carries its public key in its second half; the
    // first is the seed it was made from, which must give the same one.
    if (!sodiumReady(why))
        return false;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    // This copies the public key from the second 32 bytes of the secret key.
    if (crypto_sign_ed25519_sk_to_pk(pk, reinterpret_cast<const unsigned char *>(secret.constData())) != 0) {
        why = path + QStringLiteral(" holds a malformed key");
        return false;
    }
    unsigned char seedPk[crypto_sign_PUBLICKEYBYTES];
    unsigned char seedSk[crypto_sign_SECRETKEYBYTES];
    // The first 32 bytes are the seed. The pair made again from them must have the same public
    // key, or the two halves of the file do not belong together. The regenerated secret is wiped
    // at once.
    crypto_sign_seed_keypair(seedPk, seedSk, reinterpret_cast<const unsigned char *>(secret.constData()));
    sodium_memzero(seedSk, sizeof seedSk);
    if (std::memcmp(pk, seedPk, sizeof pk) != 0) {
        why = path + QStringLiteral(" holds a malformed key");
        return false;
    }
    // keys changes only here, on success; on any failure above it is left as it was.
    keys.publicKey = QByteArray(reinterpret_cast<const char *>(pk), sizeof pk);
    keys.secretKey = secret;
    return true;
}

bool signReceipt(Receipt &receipt, const ReceiptKeys &keys, QString &why)
{
    if (!sodiumReady(why))
        return false;
    if (keys.secretKey.size() != crypto_sign_SECRETKEYBYTES) {
        why = QStringLiteral("no secret key to sign with");
        return false;
    }
    // ReceiptKeys may come with an empty public key. It is then taken from the second half of the
    // secret key, so the Key line can be filled.
    QByteArray publicKey = keys.publicKey;
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
        publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(publicKey.data()),
                                     reinterpret_cast<const unsigned char *>(keys.secretKey.constData()));
    }
    // The work is done on a copy, so receipt is unchanged when signing fails. keyId is set before
    // signedText is built, so the Key line is covered by the signature.
    Receipt signedReceipt = receipt;
    signedReceipt.keyId = keyIdOf(publicKey);
    const QByteArray message = signedReceipt.signedText();
    QByteArray signature(crypto_sign_BYTES, '\0');
    if (crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(message.constData()),
                             static_cast<unsigned long long>(message.size()),
                             reinterpret_cast<const unsigned char *>(keys.secretKey.constData())) != 0) {
        why = QStringLiteral("the receipt could not be signed");
        return false;
    }
    signedReceipt.signature = signature;
    receipt = signedReceipt;
    return true;
}

bool verifyReceipt(const Receipt &receipt, const QByteArray &publicKey, QString &why)
{
    if (!sodiumReady(why))
        return false;
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
        why = QStringLiteral("the public key is malformed");
        return false;
    }
    // The key id is compared first, so a receipt from another key gets the plainer message. The
    // signature still binds the id, because the Key line is part of signedText.
    if (receipt.keyId != keyIdOf(publicKey)) {
        why = QStringLiteral("signed with another key (key ") + receipt.keyId + QStringLiteral(", not ") +
              keyIdOf(publicKey) + QLatin1Char(')');
        return false;
    }
    const QByteArray message = receipt.signedText();
    // The size is tested first because the verify call reads crypto_sign_BYTES from the
    // signature's data, and a Receipt built outside parseReceipt may hold fewer.
    if (receipt.signature.size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(receipt.signature.constData()),
                                    reinterpret_cast<const unsigned char *>(message.constData()),
                                    static_cast<unsigned long long>(message.size()),
                                    reinterpret_cast<const unsigned char *>(publicKey.constData())) != 0) {
        why = QStringLiteral("the signature does not match");
        return false;
    }
    return true;
}

} // namespace qvx
