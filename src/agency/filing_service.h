#pragma once

#include "report/report.h"
#include "submission/receipt.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qvx {

class Clock;
struct ReportVersion;

// The texts a credit union sees as the status of its filing.
namespace filing_text {
inline const QString Accepted = QStringLiteral("Transmission Successful!");
inline const QString LockedOut = QStringLiteral("Too many wrong PINs; try again later.");
QString invalidPin(const QString &charter);
QString unknownCharter(const QString &charter);
} // namespace filing_text

// The words the filing log records as an attempt's outcome.
namespace filing_outcome {
inline const QString Accepted = QStringLiteral("accepted");
inline const QString Findings = QStringLiteral("findings");
inline const QString WrongPin = QStringLiteral("wrong_pin");
inline const QString LockedOut = QStringLiteral("locked_out"); // a network's, the charter's or the address's
inline const QString NotStored = QStringLiteral("not_stored"); // refused by the store, or it could not answer
inline const QString UnknownCharter = QStringLiteral("unknown_charter");
inline const QString BadRequest = QStringLiteral("bad_request"); // no report could be read from the request
} // namespace filing_outcome

// The most of an answer's text the filing log keeps.
constexpr qsizetype MaxLoggedReason = 200;

// One filing attempt (a POST to the filing path) as the filing log keeps it.
struct FilingAttempt
{
    QDateTime at;               // UTC
    std::optional<int> charter; // the charter number the report named, when it named one
    QString reportDate;         // MM/DD/YYYY when the report gave a date; null otherwise
    QString outcome;            // a filing_outcome word
    QString reason;             // the answer's text, at most MaxLoggedReason characters
    QString client;             // "" when not known
    qint64 bodySize = 0;        // a Content-Length may announce more than 2 GiB

    bool operator==(const FilingAttempt &) const = default;
};

// Larger bodies are refused before they are read whole.
constexpr qint64 MaxFilingBytes = 1024 * 1024;
inline const QString DefaultFilingPath = QStringLiteral("/QVXAPP/QVXPage.aspx");

// Wrong PINs from one client network (see clientNetwork) that lock that
// network out of one charter, the window they must fall in, and how long the
// lock lasts from the last of them. Other networks file on.
constexpr int LockoutWrongPins = 5;
constexpr qint64 LockoutWindowSecs = 15 * 60;
constexpr qint64 LockoutSecs = 15 * 60;
// Wrong PINs for one charter, from every network, after which it is locked
// for every network until pin unlock or a new PIN: NIST SP 800-63B allows no
// more than 100 consecutive failed attempts on one account. They count from
// the later of the PIN's issue, the last unlock and the last right PIN.
constexpr int CharterWrongPinCeiling = 100;
// Wrong PINs from one network, for any charters, within the window, after
// which that network is answered as locked out whatever PIN it sends: one
// network cannot lock many credit unions out.
constexpr int DefaultAddressWrongPins = 20;

// When a charter's counts of wrong PINs start again. Invalid when never.
struct PinResets
{
    QDateTime issued;   // the PIN was issued (pin set)
    QDateTime unlocked; // pin unlock CHARTER
    QDateTime matched;  // the last right PIN

    // Wrong PINs after this count toward a network's lock on the charter:
    // the later of issue and unlock. A time later than now is not taken: a
    // clock running ahead must not switch the limits off.
    QDateTime lockCountStart(const QDateTime &now) const;
    // Wrong PINs after this count toward the charter-wide ceiling: the right
    // PIN starts that count again too.
    QDateTime ceilingCountStart(const QDateTime &now) const;
};

// What the store knows of one charter number and of the filing's network,
// read under the lock that keeps one filing's check and record of its PIN
// together.
struct CharterRecord
{
    bool known = false; // in CU030
    QByteArray pinHash; // empty when no PIN was issued
    // The network's latest wrong PINs for this charter since its lock count
    // started, newest first, at most LockoutWrongPins of them.
    QList<QDateTime> networkWrongPins;
    // The charter's wrong PINs from every network since its ceiling count
    // started.
    int charterWrongPins = 0;
    // Wrong PINs from the filing's network within the window, for any
    // charter, since the network was last unlocked by hand.
    int addressWrongPins = 0;
};

enum class PinCheck {
    UnknownCharter,
    CharterLockedOut, // the charter's ceiling; the PIN was not looked at
    LockedOut,        // the network's wrong PINs for this charter; the PIN was not looked at
    AddressLockedOut, // the network's wrong PINs for any charters; the PIN was not looked at
    Wrong,
    Matched,
};

// Whether a PIN hash is the filing's PIN; slow on purpose.
using PinVerifier = std::function<bool(const QByteArray &pinHash)>;

// The decision on one filing's PIN, in the order that tells a stranger nothing
// before the PIN matched; verify runs only when nothing else refused, and
// then also for a charter without a PIN (against a dummy hash of the same
// cost, which never matches), so the time of the answer does not tell which
// charters have one. addressLimit 0 sets no limit per network.
PinCheck judgePin(const CharterRecord &record, const QDateTime &now, int addressLimit, const PinVerifier &verify);

// The database cannot answer; the filing is neither accepted nor refused.
class FilingStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Where filings are checked against and stored. Every call may throw
// FilingStoreError; nothing else is kept between filings, so several servers
// can share one store.
class FilingStore
{
public:
    virtual ~FilingStore() = default;
    // Reads the charter, judges the PIN (judgePin) and records a wrong one with
    // the client's address and network, or the time of a match, as one step:
    // filings of one charter at once, on any server, take turns.
    virtual PinCheck checkPin(int number, const QString &client, const QDateTime &now, const PinVerifier &verify) = 0;
    // Stores the report whole, and accepted (its attempt in the filing log)
    // with it, or neither: an accepted filing is never without its row. Empty
    // when both are stored, else why not (a refusal the credit union can act
    // on); a log row that cannot be written throws, as the database does.
    // version receives the version the store added, which the receipt names.
    virtual QString storeReport(const Report &report, const FilingAttempt &accepted, ReportVersion &version) = 0;
    // Adds one attempt that was not accepted to the filing log. A failure here
    // never changes the filing's answer; the service reports it beside the
    // answer.
    virtual void recordAttempt(const FilingAttempt &attempt) = 0;
    // Queues the receipt of a stored version for e-mail to address (serve
    // --smtp). Throws FilingStoreError when the row cannot be written; the
    // filing stands all the same.
    virtual void queueReceiptMail(const ReportVersion &version, const QString &address)
    {
        Q_UNUSED(version);
        Q_UNUSED(address);
    }
};

struct FilingRequest
{
    QByteArray method; // "POST", "GET", ...
    QString path;
    QByteArray contentType;
    QByteArray body;
    // The address the request came from, as text ("" when not known).
    QString client;
    // A body over MaxFilingBytes that the server threw away rather than read:
    // its size (body is then empty). -1 when body holds what came.
    qint64 oversizeBody = -1;
};

struct FilingReply
{
    int status = 200;
    QString body;
    // For the access log: the charter the body names ("" when none) and a
    // short word for what happened. Never the PIN.
    QString charter;
    QString outcome;
    // Why the attempt could not be put in the filing log; empty when it was,
    // or when the request was no filing attempt.
    QString logFailure = {};
    // An accepted filing's signed receipt: the receipt text in base64, the
    // value of the ReceiptHeader; empty when there is none.
    QByteArray receipt = {};
    // Why an accepted filing got no receipt although the server signs them;
    // the filing stands, the access log says so.
    QString receiptFailure = {};
    // For the access log when an accepted filing's receipt is not queued for
    // e-mail although the server sends them: the outcome word and why
    // ("receipt-mail-skipped:no address", "receipt-mail-failed:..."). The
    // filing stands.
    QString mailNote = {};
};

// Whether a network's lock-out holds at now, given its newest-first wrong PINs.
bool pinLockedOut(const QList<QDateTime> &wrongPins, const QDateTime &now);

// One request in, one answer out: the checks of a filing, in the order that
// tells a stranger nothing about a charter before its PIN matched.
class FilingService
{
public:
    // match checks a filing's PIN against a hash; verifyPin when not given.
    FilingService(FilingStore &store, const Clock &clock, QString path = DefaultFilingPath,
                  std::function<bool(const QString &pin, const QByteArray &hash)> match = {});

    // Every POST to the path, answered or refused, goes into the filing log.
    FilingReply handle(const FilingRequest &request);
    const QString &path() const { return m_path; }
    // Accepted filings get a receipt signed with keys; none without.
    void setReceiptKeys(std::shared_ptr<const ReceiptKeys> keys) { m_receiptKeys = std::move(keys); }
    // Accepted filings queue their receipt for e-mail to the report's
    // organisational address, and then call queued (which wakes the mail
    // thread); none without.
    void setReceiptMail(std::function<void()> queued) { m_mailQueued = std::move(queued); }

private:
    FilingReply decide(const FilingRequest &request, FilingAttempt &attempt);
    FilingReply file(const QByteArray &body, const QString &client, FilingAttempt &attempt);
    void record(FilingAttempt &attempt, FilingReply &reply);
    void giveReceipt(const ReportVersion &version, FilingReply &reply) const;
    void queueReceiptMail(const Report &report, const ReportVersion &version, FilingReply &reply);

    FilingStore &m_store;
    std::function<bool(const QString &pin, const QByteArray &hash)> m_match;
    const Clock &m_clock;
    QString m_path;
    std::shared_ptr<const ReceiptKeys> m_receiptKeys;
    std::function<void()> m_mailQueued;
};

// The receipt of a stored version, unsigned: its number, charter, report
// date, version, time and SHA-256.
Receipt receiptOf(const ReportVersion &version);

// The reason phrase that goes with a status code.
QByteArray reasonPhrase(int status);

} // namespace qvx
