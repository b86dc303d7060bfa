#pragma once

#include <QString>
#include <QStringList>

namespace qvx {

// What the agency's mail leaves in the central database (schema version 7).
//
// qvx_reminder_sent: one row per reminder a mail server took, so that a second
// run of remind on the same day writes to nobody twice, and the agency can
// say whom it wrote to and what the server answered.
inline const QString ReminderTable = QStringLiteral("qvx_reminder_sent");
//
// qvx_receipt_mail: the receipts an upload server owes credit unions by
// e-mail. A row is queued for each accepted filing that named a usable
// address and sent by serve's mail thread outside the request; it stays
// with its attempts and last error until a server takes it (sent_at), so a
// restart of serve loses none, and several servers sharing the database
// claim a row before they send it (next_attempt_at moved on).
inline const QString ReceiptMailTable = QStringLiteral("qvx_receipt_mail");

// The tables, for one engine.
QStringList mailSchemaStatements(bool postgres);
// PostgreSQL, once the upload server's role is there: it queues, reads and
// marks receipt mail. Reminders are the owner's alone, as remind is run by
// the database's owner.
QStringList receiptMailGrantStatements();

} // namespace qvx
