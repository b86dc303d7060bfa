#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qvx {

// What the Courio confirmation shows of the receipt that came with an accepted
// filing. The Courio command fills it after the post; the confirmation window
// and its printout lay it out under the Status line.
struct ConfirmationReceipt
{
    // Whether the answer carried a receipt at all; an older upload server
    // sends none, and then the confirmation shows nothing of one.
    bool received = false;
    // Read from the receipt; all empty when it could not be read.
    QString number;   // "QR-00001234"
    QString storedAt; // ISO 8601 UTC with its Z
    QString sha256;
    // The receipt text as received, when it could be read.
    QByteArray text;
    // Where the text was saved, or why it was not, or why the receipt could
    // not be read.
    QString note;
    // True when text is in a file; otherwise the confirmation shows the whole
    // text (confirmationReceiptText), so it can still be copied or printed.
    bool saved = false;

    bool readable() const { return !number.isEmpty(); }
};

// The lines under the Status line, in order, each label followed by
// separator and its value (": " on the screen, " - " on paper); an empty
// text stands for an empty line. None when no receipt came.
QStringList confirmationReceiptLines(const ConfirmationReceipt &receipt, const QString &separator);

// The receipt's text a line each, for under those lines when it was read but
// not saved; none otherwise. The window shows them as they are, without its
// indent, so that a copy of them is the receipt itself.
QStringList confirmationReceiptText(const ConfirmationReceipt &receipt);

} // namespace qvx
