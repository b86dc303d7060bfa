/*
 * Takes the receipt header from an accepted upload's answer, decodes and parses it, and keeps its
 * text in a file named after the report file. keepReceipt drives this: it calls
 * decodeReceiptHeader, then receiptFilePath and writeReceiptFile, and fills a ConfirmationReceipt
 * whose note says what happened. No outcome here changes whether the filing was accepted.
 */
#include "submission/receipt_file.h"

#include "platform/save_file.h"

#include <QDir>
#include <QSaveFile>

namespace qvx {

namespace {

// Well above the base64 of the longest text parseReceipt takes.
constexpr qsizetype MaxHeaderSize = 8192;

} // namespace

QString receiptFilePath(const QString &reportPath)
{
    return reportPath + QStringLiteral(".receipt");
}

bool decodeReceiptHeader(const QByteArray &value, Receipt &receipt, QByteArray &text, QString &why)
{
    // Blanks around the header value are dropped before the length and base64 checks.
    const QByteArray encoded = value.trimmed();
    if (encoded.isEmpty()) {
        why = QStringLiteral("it is empty");
        return false;
    }
    // Long values are refused before decoding, so the decode stays bounded.
    if (encoded.size() > MaxHeaderSize) {
        why = QStringLiteral("it is too long to be a receipt");
        return false;
    }
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        why = QStringLiteral("it is not base64");
        return false;
    }
    if (!parseReceipt(*decoded, receipt, why))
        return false;
    // text is set only once the decoded bytes parse, so on failure the caller's text is untouched.
    text = *decoded;
    return true;
}

bool writeReceiptFile(const QString &path, const QByteArray &text, QString &why)
{
    if (path.isEmpty()) {
        why = QStringLiteral("the report has no file to keep it beside.");
        return false;
    }
    if (const QString refusal = saveTargetRefusal(path); !refusal.isEmpty()) {
        why = refusal;
        return false;
    }
    const QString shown = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    // The rename keeps an earlier receipt whole until the new one is complete.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        why = shown + QStringLiteral(" could not be written (") + file.errorString() + QStringLiteral(").");
        return false;
    }
    file.write(text);
    QString problem;
    if (!commitWhole(file, nullptr, &problem)) {
        why = shown + QStringLiteral(" could not be written (") + problem + QStringLiteral(").");
        return false;
    }
    return true;
}

ConfirmationReceipt keepReceipt(const std::optional<QByteArray> &header, const QString &reportPath)
{
    ConfirmationReceipt shown;
    if (!header)
        return shown;
    // received is set before decoding, so an unreadable header still shows that one came.
    shown.received = true;
    Receipt receipt;
    QString why;
    if (!decodeReceiptHeader(*header, receipt, shown.text, why)) {
        shown.note = QStringLiteral("The receipt sent with this filing is unreadable: ") + why +
                     QStringLiteral(". The filing itself was accepted.");
        return shown;
    }
    shown.number = receipt.number;
    shown.storedAt = receipt.storedAt;
    shown.sha256 = receipt.sha256;
    // With no report file the path stays empty, and writeReceiptFile supplies the sentence for
    // that case, so the note still asks the user to copy the text.
    const QString path = reportPath.isEmpty() ? QString() : receiptFilePath(reportPath);
    shown.saved = writeReceiptFile(path, shown.text, why);
    if (shown.saved)
        shown.note = QStringLiteral("Receipt saved to ") + QDir::toNativeSeparators(path);
    else
        shown.note = QStringLiteral("The receipt was not saved: ") + why +
                     QStringLiteral("\nCopy its text below, or print this confirmation, to keep it.");
    return shown;
}

} // namespace qvx
