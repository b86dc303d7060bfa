#pragma once

#include "core/filing_receipt.h"
#include "submission/receipt.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace qvx {

// The file a filing's receipt is kept in: the report file's name with
// ".receipt" added, in the same folder.
QString receiptFilePath(const QString &reportPath);

// Reads a ReceiptHeader value, the receipt text in base64: the receipt and its
// text, or false with why set.
bool decodeReceiptHeader(const QByteArray &value, Receipt &receipt, QByteArray &text, QString &why);

// Puts text at path whole or not at all, as a report file is saved; false with
// why set, a sentence that names path.
bool writeReceiptFile(const QString &path, const QByteArray &text, QString &why);

// What the confirmation of an accepted filing of the report file at
// reportPath shows of the receipt header that came with it: read, and kept
// beside the report file. An answer without the header shows nothing; a
// header that does not read, or a receipt that cannot be written, is said,
// and the filing stays accepted either way.
ConfirmationReceipt keepReceipt(const std::optional<QByteArray> &header, const QString &reportPath);

} // namespace qvx
