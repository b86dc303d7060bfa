#pragma once

#include "agency/smtp_client.h"
#include "submission/receipt.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

class QTextStream;

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qvx {

struct ReportVersion;

// What serve's --smtp asks of the receipt mail.
struct ReceiptMailSettings
{
    SmtpSettings smtp;
    // After a failed attempt the next waits retrySeconds, doubling with
    // each failure up to MaxRetrySeconds.
    int retrySeconds = 60;
};
// How many attempts before a receipt is given up (and listed as such).
inline constexpr int ReceiptMailAttempts = 20;
inline constexpr int MaxReceiptRetrySeconds = 3600;

// Queues the receipt of an accepted filing for address (a usable one), in
// qvx_receipt_mail, due at once. False with error set when the row could not
// be written; the filing stands either way.
bool queueReceiptMail(QSqlDatabase &db, const ReportVersion &version, const QString &address, QString &error);

// The text a credit union gets for a stored version: with keys its signed
// receipt, exactly as the Quorix-Receipt header carries it, so the mail's
// copy verifies (qvx5 receipt verify); without, the charter, report date,
// time and the answer it got.
bool receiptMailText(const ReportVersion &version, const ReceiptKeys *keys, QString &subject, QString &body,
                     QString &why);

// One row of the queue as log --mail lists it.
struct ReceiptMailRow
{
    qint64 mailId = 0;
    qint64 versionId = 0;
    int charter = 0;
    QString reportDate;
    QString address;
    QString queuedAt;
    int attempts = 0;
    QString nextAttemptAt;
    QString lastAttemptAt;
    QString lastError;
    QString sentAt;
    QString serverAnswer;
};

// The receipts not sent (still to be tried, and given up after
// ReceiptMailAttempts), oldest first.
bool readUnsentReceiptMail(QSqlDatabase &db, QList<ReceiptMailRow> &rows, QString &error);

// qvx5-agency log --mail --db ADDRESS: the receipts not (yet) sent by
// e-mail, as a table. args are the words after "log", --mail among them.
int receiptMailLogCommand(const QStringList &args, QTextStream &out, QTextStream &err);
QString receiptMailLogUsage();

// serve's mail thread: sends the queued receipts outside the requests, on a
// database connection of its own. A filing only queues its row and wakes
// it; a mail server that is down or refuses costs a retry later, never a
// filing. Lines for the server's log go to say (from this thread).
class ReceiptMailer
{
public:
    ReceiptMailer(QString dbAddress, ReceiptMailSettings settings, std::shared_ptr<const ReceiptKeys> keys,
                  std::function<void(const QString &)> say);
    ~ReceiptMailer();
    ReceiptMailer(const ReceiptMailer &) = delete;
    ReceiptMailer &operator=(const ReceiptMailer &) = delete;

    void start();
    // Sends nothing new after it; a message under way ends within the
    // mail server's time-out.
    void stop();
    // A filing queued a receipt.
    void wake();

private:
    void run();
    // Sends what is due; false when the database could not be used.
    bool drain(QSqlDatabase &db, SmtpClient &client);

    QString m_dbAddress;
    ReceiptMailSettings m_settings;
    std::shared_ptr<const ReceiptKeys> m_keys;
    std::function<void(const QString &)> m_say;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
    bool m_stopping = false;
    std::atomic<bool> m_abort = false;
    std::thread m_thread;
};

} // namespace qvx
