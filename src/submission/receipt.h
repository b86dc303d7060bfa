#pragma once

#include <QByteArray>
#include <QString>

namespace qvx {

// A filing receipt: what the upload server stored for a Courio filing,
// signed with the agency's Ed25519 key, so that a credit union can prove
// offline what it filed and when.
//
// Its text (the .receipt file beside the report, and, base64-encoded, the
// value of the answer's ReceiptHeader) is UTF-8 lines ending in LF:
//
//   Quorix filing receipt
//   Receipt: QR-00001234
//   Charter: 1007
//   Report date: 12/31/2025
//   Version: 3
//   Stored at: 2026-03-01T14:05:09Z
//   SHA-256: <64 lower-case hex digits of the canonical document>
//   Key: <16 lower-case hex digits: the first 8 bytes of the public key>
//   Signature: <base64 of the 64-byte Ed25519 detached signature>
//
// The signature covers the bytes of every line before the Signature line,
// each with its LF. Readers ignore nothing and accept nothing else: a
// receipt whose lines differ in name, order or form does not parse.
struct Receipt
{
    QString number; // "QR-00001234"
    int charter = 0;
    QString reportDate; // MM/DD/YYYY
    int version = 0;
    QString storedAt;     // ISO 8601 UTC with its Z
    QString sha256;       // 64 lower-case hex digits
    QString keyId;        // 16 lower-case hex digits
    QByteArray signature; // 64 bytes

    // The signed lines, each ending in LF.
    QByteArray signedText() const;
    // The whole receipt text, signature line included.
    QByteArray text() const;
};

// The response header the upload server sends a receipt in.
inline const QByteArray ReceiptHeader = QByteArrayLiteral("Quorix-Receipt");

// Parses a receipt text; false with why set when it is no receipt.
bool parseReceipt(const QByteArray &text, Receipt &receipt, QString &why);

// Key files: a public key file holds one line, "ed25519 " and the 32-byte
// public key in base64; a secret key file one line, "ed25519-secret " and the
// 64-byte libsodium secret key in base64.
struct ReceiptKeys
{
    QByteArray publicKey; // 32 bytes
    QByteArray secretKey; // 64 bytes, empty when only the public key is known
};

QString keyIdOf(const QByteArray &publicKey);

// Makes a key pair and writes both files: the secret key created 0600 and
// never over an existing file, the public key 0644. False with why set.
bool makeReceiptKeys(const QString &secretPath, const QString &publicPath, QString &why);
bool readPublicKey(const QString &path, QByteArray &publicKey, QString &why);
bool readSecretKey(const QString &path, ReceiptKeys &keys, QString &why);

// Fills keyId and signature of receipt with the secret key.
bool signReceipt(Receipt &receipt, const ReceiptKeys &keys, QString &why);

// Whether the signature is the agency's over the receipt's lines: false with
// why set ("signed with another key", "the signature does not match", …).
bool verifyReceipt(const Receipt &receipt, const QByteArray &publicKey, QString &why);

} // namespace qvx
