/*
 * Sends filing receipts by e-mail through a queue held in the qvx_receipt_mail table.
 * queueReceiptMail adds a row that is due at once. A ReceiptMailer thread, woken by wake() or by
 * its own timer, claims due rows in batches, builds each message with receiptMailText and sends it
 * through SmtpClient, then marks the row sent or schedules a retry that waits longer after each
 * failure. m_mutex guards the m_woken and m_stopping flags that callers and the thread share,
 * while m_abort reaches into the client to cut short a send under way. receiptMailLogCommand
 * prints the rows still unsent as a table.
 */
#include "agency/receipt_mail.h"

#include "agency/filing_service.h"
#include "agency/mail_message.h"
#include "agency/server_log.h"
#include "agency/command_options.h"
#include "central/central_database.h"
#include "central/report_store.h"
#include "central/schema_use.h"
#include "central/report_versions.h"
#include "rules/delimited_text.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

#include <atomic>

namespace qvx {

namespace {

// Rows asked for at a time; the thread asks again while there are more.
constexpr int Batch = 50;

} // namespace

bool queueReceiptMail(QSqlDatabase &db, const ReportVersion &version, const QString &address, QString &error)
{
    // Queued and due times are the same instant, so drain's test next_attempt_at <= now takes the
    // row on its next round; attempts start at 0.
    const QString now = isoUtc(QDateTime::currentDateTimeUtc());
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into qvx_receipt_mail (version_id, cu_number, report_date, address, queued_at, "
                             "attempts, next_attempt_at) values (?, ?, ?, ?, ?, 0, ?)"));
    q.addBindValue(version.id);
    q.addBindValue(version.charter);
    q.addBindValue(version.reportDate);
    q.addBindValue(address);
    q.addBindValue(now);
    q.addBindValue(now);
    if (q.exec())
        return true;
    error = q.lastError().text().trimmed();
    return false;
}

// subject is set either way. With keys, a signing failure returns false with why set and leaves
// body untouched, and success ends the body with the signed receipt's text as it is; without keys
// the result is always true, with an unsigned summary.
bool receiptMailText(const ReportVersion &version, const ReceiptKeys *keys, QString &subject, QString &body,
                     QString &why)
{
    Receipt receipt = receiptOf(version);
    subject = QStringLiteral("Filing receipt ") + receipt.number + QStringLiteral(": charter ") +
              QString::number(version.charter) + QStringLiteral(", report date ") + version.reportDate;
    if (keys) {
        if (!signReceipt(receipt, *keys, why))
            return false;
        body = QStringLiteral("Your credit union's report was stored. This is its filing receipt, signed by the\n"
                              "agency; keep it with the report file. qvx5 receipt verify checks it, and that the\n"
                              "report file is the one stored. Everything from the line \"Quorix filing receipt\"\n"
                              "to the signature is the receipt.\n\n") +
               QString::fromUtf8(receipt.text());
        return true;
    }
    body = QStringLiteral("Your credit union's report was stored.\n\n") + QStringLiteral("Charter: ") +
           QString::number(version.charter) + QStringLiteral("\nReport date: ") + version.reportDate +
           QStringLiteral("\nStored at: ") + version.storedAt + QStringLiteral("\nAnswer: ") + filing_text::Accepted +
           QLatin1Char('\n');
    return true;
}

// Only sent_at decides, so rows given up after ReceiptMailAttempts are listed too; ordering by
// mail_id after queued_at keeps rows queued at the same instant in a fixed order.
bool readUnsentReceiptMail(QSqlDatabase &db, QList<ReceiptMailRow> &rows, QString &error)
{
    rows.clear();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select mail_id, version_id, cu_number, report_date, address, queued_at, attempts, "
                               "next_attempt_at, last_attempt_at, last_error from qvx_receipt_mail where sent_at is "
                               "null order by queued_at, mail_id"))) {
        error = q.lastError().text().trimmed();
        return false;
    }
    while (q.next()) {
        ReceiptMailRow r;
        r.mailId = q.value(0).toLongLong();
        r.versionId = q.value(1).toLongLong();
        r.charter = q.value(2).toInt();
        r.reportDate = q.value(3).toString();
        r.address = q.value(4).toString();
        r.queuedAt = q.value(5).toString();
        r.attempts = q.value(6).toInt();
        r.nextAttemptAt = q.value(7).toString();
        r.lastAttemptAt = q.value(8).toString();
        r.lastError = q.value(9).toString();
        rows.append(r);
    }
    return true;
}

QString receiptMailLogUsage()
{
    return QStringLiteral("  qvx5-agency log --mail --db ADDRESS\n"
                          "      Lists the filing receipts that serve --smtp has not e-mailed yet, oldest\n"
                          "      first: when queued, the receipt, charter, report date, address, attempts,\n"
                          "      whether it waits for another attempt (and when) or was given up after 20,\n"
                          "      and the mail server's last answer.\n");
}

// --mail is dropped first, since it only selects this listing; --db is then the one option allowed
// and must have a value, and anything else prints the usage and exits 2.
int receiptMailLogCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QStringList rest = args;
    rest.removeAll(QStringLiteral("--mail"));
    QHash<QString, QString> v;
    QStringList positional;
    QString error;
    if (!takeOptions(rest, {QStringLiteral("db")}, v, positional, error) || !positional.isEmpty() ||
        v.value(QStringLiteral("db")).isEmpty()) {
        if (!error.isEmpty())
            err << error << Qt::endl;
        err << "Usage:\n" << receiptMailLogUsage();
        return 2;
    }
    const QString connection = QStringLiteral("qvx5-agency-log-mail");
    QList<ReceiptMailRow> rows;
    bool read = false;
    {
        // Opened inside a scope so that this handle is gone before closeCentralDatabase removes
        // the connection by name; Qt warns when a connection is removed while a handle to it still
        // lives.
        QSqlDatabase db = openCentralDatabaseForUse(v.value(QStringLiteral("db")), connection, error);
        if (!db.isValid()) {
            err << error << Qt::endl;
            return 2;
        }
        read = readUnsentReceiptMail(db, rows, error);
    }
    closeCentralDatabase(connection);
    if (!read) {
        err << "The receipts by e-mail could not be read: " << error << Qt::endl;
        return 2;
    }
    if (rows.isEmpty()) {
        out << "Every receipt queued for e-mail was sent." << Qt::endl;
        return 0;
    }
    QList<QStringList> lines{{QStringLiteral("queued_at"), QStringLiteral("receipt"), QStringLiteral("charter"),
                              QStringLiteral("report_date"), QStringLiteral("address"), QStringLiteral("attempts"),
                              QStringLiteral("state"), QStringLiteral("last_error")}};
    // A row at or past ReceiptMailAttempts no longer matches drain's query, so it shows as given
    // up; any other row shows when it falls due.
    for (const ReceiptMailRow &r : std::as_const(rows))
        lines.append({r.queuedAt, receiptNumber(r.versionId), QString::number(r.charter), terminalText(r.reportDate),
                      terminalText(r.address), QString::number(r.attempts),
                      r.attempts >= ReceiptMailAttempts ? QStringLiteral("given up")
                                                        : QStringLiteral("next attempt ") + r.nextAttemptAt,
                      terminalText(r.lastError)});
    // Each column is as wide as its longest cell, header included, plus two blanks, and the last
    // column is not padded: a charter column whose longest cell is "charter" (7 characters) takes
    // 9.
    QList<qsizetype> widths(lines.first().size(), 0);
    for (const QStringList &line : std::as_const(lines))
        for (qsizetype i = 0; i < line.size(); ++i)
            widths[i] = std::max(widths[i], line.at(i).size());
    for (const QStringList &line : std::as_const(lines)) {
        QString text;
        for (qsizetype i = 0; i < line.size(); ++i)
            text += i + 1 < line.size() ? line.at(i).leftJustified(widths.at(i) + 2) : line.at(i);
        out << text << '\n';
    }
    out << rows.size() << (rows.size() == 1 ? " receipt" : " receipts") << " not sent." << Qt::endl;
    return 0;
}

ReceiptMailer::ReceiptMailer(QString dbAddress, ReceiptMailSettings settings, std::shared_ptr<const ReceiptKeys> keys,
                             std::function<void(const QString &)> say)
    : m_dbAddress(std::move(dbAddress)), m_settings(std::move(settings)), m_keys(std::move(keys)),
      m_say(std::move(say))
{
}

ReceiptMailer::~ReceiptMailer()
{
    // Stopping here joins the thread before the members it uses are destroyed.
    stop();
}

void ReceiptMailer::start()
{
    // The mail library is set up on the calling thread before the worker can use it.
    initMailLibrary();
    m_thread = std::thread([this] { run(); });
}

// m_stopping is set under the mutex, so a thread between its check and its wait cannot miss it;
// m_abort, read by the client, ends a send under way, and the join waits for the thread's last
// round. Before start, or on a second call, there is no thread to join.
void ReceiptMailer::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_abort = true;
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// The flag is set under the lock and stays set until run clears it at the top of its next round,
// so a wake that comes while drain is busy makes the following wait return at once instead of
// being lost.
void ReceiptMailer::wake()
{
    {
        const std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

void ReceiptMailer::run()
{
    // A process-wide counter gives each run its own connection name, because Qt connection names
    // are shared across the whole process.
    static std::atomic<int> next = 0;
    const QString connection = QStringLiteral("qvx-receipt-mail-") + QString::number(++next);
    {
        // The client and every handle to the connection live inside this scope, so they are gone
        // before closeCentralDatabase removes the connection.
        SmtpClient client(m_settings.smtp);
        client.setAbort(&m_abort);
        bool saidUnreachable = false;
        for (;;) {
            {
                const std::lock_guard lock(m_mutex);
                if (m_stopping)
                    break;
                m_woken = false;
            }
            QString error;
            // A connection dropped after a failed round is opened again here; when it already
            // exists, error stays empty and the log line carries no detail.
            if (!QSqlDatabase::contains(connection)) {
                QSqlDatabase opened = openCentralDatabase(m_dbAddress, connection, error);
                // Filings come first: the thread waits its turn for a lock
                // as long as a filing would, then tries again later.
                if (opened.isValid())
                    setSessionTimeouts(opened, 5000, 30000, error);
            }
            QSqlDatabase db = QSqlDatabase::database(connection, false);
            // usable is false when the connection is not open or drain met a database error; a
            // refused or failed mail does not count against it.
            bool usable = db.isValid() && db.isOpen() && drain(db, client);
            if (!usable) {
                // Opened again on the next round: the database may come back.
                db = QSqlDatabase();
                closeCentralDatabase(connection);
                // Logged once per outage: the first usable round clears saidUnreachable.
                if (!saidUnreachable)
                    m_say(QStringLiteral("Receipt mail waits: the central database cannot be read") +
                          (error.isEmpty() ? QString() : QStringLiteral(" (") + ServerLog::oneLine(error) + ')'));
                saidUnreachable = true;
            } else {
                saidUnreachable = false;
            }
            // Retries fall due by the clock, and other servers may queue:
            // the queue is looked at every few seconds besides each wake.
            std::unique_lock lock(m_mutex);
            // A usable database is looked at again after 5 seconds, an unusable one after 30; wake
            // and stop end the wait early.
            m_wake.wait_for(lock, std::chrono::seconds(usable ? 5 : 30), [this] { return m_woken || m_stopping; });
        }
    }
    closeCentralDatabase(connection);
}

bool ReceiptMailer::drain(QSqlDatabase &db, SmtpClient &client)
{
    // Works through batches of at most Batch due rows; a full batch means more may be due, and a
    // shorter one ends the round.
    for (;;) {
        struct Due
        {
            qint64 mailId;
            qint64 versionId;
            QString address;
            int attempts;
            QString nextAttemptAt;
        };
        QList<Due> due;
        {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            // next_attempt_at is compared as text with isoUtc's output, so the due test holds only
            // while that text orders as time does.
            q.prepare(QStringLiteral("select mail_id, version_id, address, attempts, next_attempt_at from "
                                     "qvx_receipt_mail where sent_at is null and attempts < ? and next_attempt_at "
                                     "<= ? order by mail_id limit ") +
                      QString::number(Batch));
            q.addBindValue(ReceiptMailAttempts);
            q.addBindValue(isoUtc(QDateTime::currentDateTimeUtc()));
            if (!q.exec())
                return false;
            while (q.next())
                due.append({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString(),
                            q.value(3).toInt(), q.value(4).toString()});
        }
        for (const Due &d : std::as_const(due)) {
            {
                const std::lock_guard lock(m_mutex);
                // Checked before each row, so stop waits at most for the message already under
                // way.
                if (m_stopping)
                    return true;
            }
            // Claimed first, so that a second server on the same database
            // leaves it alone; should this one stop mid-way, the row falls
            // due again once the claim runs out.
            const QDateTime now = QDateTime::currentDateTimeUtc();
            QSqlQuery claim(db);
            // The update succeeds only while next_attempt_at still holds the value read here, so
            // of two servers racing for a row one changes it and the other finds no row affected.
            claim.prepare(QStringLiteral("update qvx_receipt_mail set next_attempt_at = ? where mail_id = ? and "
                                         "sent_at is null and next_attempt_at = ?"));
            // The claim runs for twice the SMTP time-out plus a minute: a 30-second time-out gives
            // 120 seconds.
            claim.addBindValue(isoUtc(now.addSecs(2 * m_settings.smtp.timeoutSeconds + 60)));
            claim.addBindValue(d.mailId);
            claim.addBindValue(d.nextAttemptAt);
            if (!claim.exec())
                return false;
            if (claim.numRowsAffected() != 1)
                continue;

            ReportVersion version;
            QString error;
            QString subject, body;
            SmtpResult result;
            if (!readVersionById(db, d.versionId, version, error))
                return false;
            // An id of 0 after a successful read means the version is not there; in that case, and
            // when signing fails, the reason goes where the server's answer would, and nothing is
            // sent.
            if (version.id == 0)
                result.answer = QStringLiteral("the stored version ") + receiptNumber(d.versionId) +
                                QStringLiteral(" is not there");
            else if (!receiptMailText(version, m_keys.get(), subject, body, error))
                result.answer = QStringLiteral("the receipt could not be signed: ") + error;
            else
                result = client.send(d.address, composeMail({m_settings.smtp.from, d.address, subject, body},
                                                             QDateTime::currentDateTimeUtc()));
            // The attempt counts whether the mail server or this code refused.
            const int attempts = d.attempts + 1;
            const QDateTime done = QDateTime::currentDateTimeUtc();
            QSqlQuery mark(db);
            const QString what = receiptNumber(d.versionId) + QStringLiteral(" for charter ") +
                                 QString::number(version.id ? version.charter : 0) + QStringLiteral(" to ") +
                                 d.address;
            if (result.sent) {
                mark.prepare(QStringLiteral("update qvx_receipt_mail set sent_at = ?, server_answer = ?, attempts = "
                                            "?, last_attempt_at = ?, last_error = null where mail_id = ?"));
                mark.addBindValue(isoUtc(done));
                // Server answers and errors are cut to 500 characters before they are stored.
                mark.addBindValue(result.answer.left(500));
                mark.addBindValue(attempts);
                mark.addBindValue(isoUtc(done));
                mark.addBindValue(d.mailId);
                m_say(ServerLog::oneLine(QStringLiteral("Receipt mail sent: ") + what + QStringLiteral(": ") +
                                         result.answer));
            } else {
                // The wait doubles after each failure past the first and stops at
                // MaxReceiptRetrySeconds: with retrySeconds 60, attempt 1 waits 60, attempt 2
                // waits 120, attempt 3 waits 240, and attempt 7 would reach 3840, so it waits
                // 3600.
                qint64 wait = m_settings.retrySeconds;
                for (int i = 1; i < attempts && wait < MaxReceiptRetrySeconds; ++i)
                    wait *= 2;
                wait = std::min<qint64>(wait, MaxReceiptRetrySeconds);
                const QDateTime nextTry = done.addSecs(wait);
                mark.prepare(QStringLiteral("update qvx_receipt_mail set attempts = ?, last_attempt_at = ?, "
                                            "last_error = ?, next_attempt_at = ? where mail_id = ?"));
                mark.addBindValue(attempts);
                mark.addBindValue(isoUtc(done));
                mark.addBindValue(result.answer.left(500));
                mark.addBindValue(isoUtc(nextTry));
                mark.addBindValue(d.mailId);
                // Once attempts reaches ReceiptMailAttempts, the row no longer matches the select
                // above, which is why the line then says it was given up.
                m_say(ServerLog::oneLine(
                    QStringLiteral("Receipt mail not sent: ") + what + QStringLiteral(" (attempt ") +
                    QString::number(attempts) + QStringLiteral(" of ") + QString::number(ReceiptMailAttempts) +
                    QStringLiteral("): ") + result.answer +
                    (attempts < ReceiptMailAttempts ? QStringLiteral("; next attempt ") + isoUtc(nextTry)
                                                       : QStringLiteral("; given up (qvx5-agency log --mail)"))));
            }
            // A failed update leaves the claim's time in next_attempt_at, so the row falls due
            // again once that time passes.
            if (!mark.exec())
                return false;
            // The rest wait for the next round rather than each costing the
            // time-out of a server that is down.
            if (!result.sent)
                return true;
        }
        if (due.size() < Batch)
            return true;
    }
}

} // namespace qvx
