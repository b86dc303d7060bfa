/*
 * Turns a ConfirmationReceipt into the lines the Courio confirmation shows: labelled fields with
 * the stored time made readable, then the note, and separately the raw receipt text when it was
 * read but not saved.
 */
#include "core/filing_receipt.h"

namespace qvx {

namespace {

// "2026-03-01T14:05:09Z" as people read it: "2026-03-01 14:05:09 UTC". The
// receipt's own form is kept for anything that does not look like it.
QString readableTime(const QString &iso)
{
    // A time with fractional seconds or an offset has a size other than 20, so it is shown as
    // received.
    if (iso.size() != 20 || iso.at(10) != QLatin1Char('T') || !iso.endsWith(QLatin1Char('Z')))
        return iso;
    return iso.left(10) + QLatin1Char(' ') + iso.mid(11, 8) + QStringLiteral(" UTC");
}

} // namespace

QStringList confirmationReceiptLines(const ConfirmationReceipt &receipt, const QString &separator)
{
    if (!receipt.received)
        return {};
    // The leading empty text leaves a blank line under the Status line.
    QStringList lines{QString()};
    if (receipt.readable()) {
        lines << QStringLiteral("Receipt Number") + separator + receipt.number
              << QStringLiteral("Stored At") + separator + readableTime(receipt.storedAt)
              << QStringLiteral("SHA-256") + separator + receipt.sha256 << QString();
    }
    lines << receipt.note.split(QLatin1Char('\n'));
    return lines;
}

QStringList confirmationReceiptText(const ConfirmationReceipt &receipt)
{
    if (!receipt.readable() || receipt.saved)
        return {};
    QString text = QString::fromUtf8(receipt.text);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

} // namespace qvx
