// The receipt's text form, shared by the upload server that writes it and the
// desktop that keeps and checks it; the signing itself is in receipt.cpp.
#include "submission/receipt.h"

#include <QList>
#include <QRegularExpression>

namespace qvx {

namespace {

const QByteArray Title = QByteArrayLiteral("Quorix filing receipt");

// Only 0-9 and a-f count, so upper-case hex is refused, and the length must match exactly, for
// example 64 for a SHA-256.
bool allHex(const QString &text, qsizetype length)
{
    if (text.size() != length)
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

} // namespace

QByteArray Receipt::signedText() const
{
    // parseReceipt requires lines in exactly this order. Changing the order here alone makes
    // receipts fail to parse or verify.
    QByteArray out = Title + '\n';
    out += "Receipt: " + number.toUtf8() + '\n';
    out += "Charter: " + QByteArray::number(charter) + '\n';
    out += "Report date: " + reportDate.toUtf8() + '\n';
    out += "Version: " + QByteArray::number(version) + '\n';
    out += "Stored at: " + storedAt.toUtf8() + '\n';
    out += "SHA-256: " + sha256.toUtf8() + '\n';
    out += "Key: " + keyId.toUtf8() + '\n';
    return out;
}

QByteArray Receipt::text() const
{
    // The signature line is the only line outside the signed bytes.
    return signedText() + "Signature: " + signature.toBase64() + '\n';
}

bool parseReceipt(const QByteArray &text, Receipt &receipt, QString &why)
{
    // A receipt is a few hundred bytes; anything much longer is something else.
    if (text.size() > 4096) {
        why = QStringLiteral("it is too long to be a receipt");
        return false;
    }
    // Splitting "A\nB\n" gives A, B and an empty last item, so a non-empty last item means the
    // text did not end in LF. Empty text splits into one empty item and then fails the count of
    // nine.
    QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || !lines.last().isEmpty()) {
        why = QStringLiteral("its last line does not end");
        return false;
    }
    lines.removeLast();
    static const char *const names[] = {"Receipt",   "Charter", "Report date", "Version",
                                        "Stored at", "SHA-256", "Key",         "Signature"};
    // Nine lines are required: the title and one for each of the eight names.
    if (lines.size() != 9 || lines.at(0) != Title) {
        why = QStringLiteral("it is not a Quorix filing receipt");
        return false;
    }
    QStringList values;
    for (int i = 0; i < 8; ++i) {
        const QByteArray prefix = QByteArray(names[i]) + ": ";
        const QByteArray &line = lines.at(i + 1);
        if (!line.startsWith(prefix)) {
            why = QStringLiteral("line %1 should begin \"%2\"").arg(i + 2).arg(QString::fromLatin1(prefix.trimmed()));
            return false;
        }
        values << QString::fromUtf8(line.mid(prefix.size()));
    }
    Receipt r;
    r.number = values.at(0);
    static const QRegularExpression numberForm(QStringLiteral("^QR-\\d{8,18}$"));
    static const QRegularExpression dateForm(QStringLiteral("^\\d{2}/\\d{2}/\\d{4}$"));
    static const QRegularExpression timeForm(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    // One to nine digits with no leading zero, so toInt below cannot overflow an int and never
    // gives 0.
    static const QRegularExpression countForm(QStringLiteral("^[1-9]\\d{0,8}$"));
    if (!numberForm.match(r.number).hasMatch()) {
        why = QStringLiteral("its receipt number is malformed");
        return false;
    }
    if (!countForm.match(values.at(1)).hasMatch() || !countForm.match(values.at(3)).hasMatch()) {
        why = QStringLiteral("its charter or version is not a number");
        return false;
    }
    r.charter = values.at(1).toInt();
    r.version = values.at(3).toInt();
    r.reportDate = values.at(2);
    r.storedAt = values.at(4);
    r.sha256 = values.at(5);
    r.keyId = values.at(6);
    if (!dateForm.match(r.reportDate).hasMatch() || !timeForm.match(r.storedAt).hasMatch()) {
        why = QStringLiteral("its report date or time is malformed");
        return false;
    }
    if (!allHex(r.sha256, 64) || !allHex(r.keyId, 16)) {
        why = QStringLiteral("its SHA-256 or key is malformed");
        return false;
    }
    // The loop checked this prefix at i = 7, so the rest of the line is the base64 text.
    const QByteArray signature = lines.at(8).mid(int(qstrlen("Signature: ")));
    r.signature = QByteArray::fromBase64(signature, QByteArray::AbortOnBase64DecodingErrors);
    // Only the canonical 88-character base64 of 64 bytes survives the round trip.
    if (r.signature.size() != 64 || r.signature.toBase64() != signature) {
        why = QStringLiteral("its signature is malformed");
        return false;
    }
    receipt = r;
    return true;
}

} // namespace qvx
