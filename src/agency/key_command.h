#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace qvx {

// Where the agency's receipt key pair lives by default: the service's state
// folder (systemd's STATE_DIRECTORY when set, else /var/lib/qvx5-agency).
QString defaultReceiptKeyFolder();
inline const QString ReceiptSecretKeyName = QStringLiteral("receipt.key");
inline const QString ReceiptPublicKeyName = QStringLiteral("receipt.pub");

// qvx5-agency key init [--dir DIR] | key show [--dir DIR | --key FILE]:
// makes the key pair that signs filing receipts (never over an existing
// secret key), or shows the public key and its id. args are the words after
// "key". Exit 0 done, 1 refused (a key already there), 2 bad usage or files.
int keyCommand(const QStringList &args, QTextStream &out, QTextStream &err);
QString keyUsage();

// qvx5-agency receipt NUMBER --db ADDRESS: the version a receipt number
// names. Exit 0 shown, 1 no such receipt, 2 bad usage or database.
int receiptCommand(const QStringList &args, QTextStream &out, QTextStream &err);
QString receiptUsage();

} // namespace qvx
