#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace qvx {

// qvx5 receipt verify RECEIPT [REPORT] [--key PUBLIC_KEY_FILE]: whether the
// receipt is signed with the agency's key and, given a report file, whether
// that file is the report the receipt was given for. args are the words
// after "receipt"; configuredKey is the key file qvx5.INI names (or the
// installed one), taken when --key is not given. Exit 0 when everything asked
// holds, 1 when something does not, 2 for bad usage or a file that cannot be
// read.
int runReceiptCommand(const QStringList &args, const QString &configuredKey, QTextStream &out, QTextStream &err);

QString receiptCommandHelp();

enum ReceiptExit { ReceiptHolds = 0, ReceiptDoesNotHold = 1, ReceiptUnusable = 2 };

} // namespace qvx
