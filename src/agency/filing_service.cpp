#include "agency/filing_service.h"

#include "agency/mail_message.h"
#include "agency/pin_hash.h"
#include "central/report_versions.h"
#include "platform/clock.h"
#include "platform/dates.h"
#include "platform/runtime_error.h"
#include "platform/scripted_dialogs.h"
#include "report/report_file.h"
#include "validation/validation.h"

#include <QHash>

#include <exception>

namespace qvx {

QString filing_text::invalidPin(const QString &charter)
{
    return QStringLiteral("Invalid PIN for charter ") + charter + QLatin1Char('.');
}

// The characters of an unknown charter that its answer repeats: the whole of
// any charter number, and never a megabyte of whatever else came.
constexpr qsizetype UnknownCharterEcho = 16;

namespace {

// At most max characters of text, never half of a character beyond 16 bits.
QString cutText(const QString &text, qsizetype max)
{
    QString out = text.left(max);
    if (out.size() < text.size() && !out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    return out;
}

} // namespace

QString filing_text::unknownCharter(const QString &charter)
{
    return QStringLiteral("Charter number ") + cutText(charter, UnknownCharterEcho) +
           QStringLiteral(" is not known to Vantor.");
}

namespace {

FilingReply refusal(int status, const QString &charter = QString())
{
    return {status, QString::fromLatin1(reasonPhrase(status)), charter, QStringLiteral("refused")};
}

FilingReply answer(const QString &body, const QString &charter, const QString &outcome)
{
    return {200, body, charter, outcome};
}

// The media type without parameters, in lower case.
QByteArray mediaType(const QByteArray &contentType)
{
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

// Reads the body as the desktop reads a report file, with the PIN beside it.
// A document the reader cannot take is no filing, its run-time errors included
// (more officials or branches than the tables hold).
bool readFiling(const QByteArray &body, Report &report, QString &pin)
{
    ScriptedDialogs silent; // a wrong signature is just "not a report" here
    try {
        return readReportDocument(body, report, silent, &pin) == 0;
    } catch (const RuntimeError &) {
        return false;
    } catch (const std::exception &) {
        return false;
    }
}

// A charter number is a short run of digits; anything else names no credit union.
bool charterNumber(const QString &text, int &number)
{
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    number = text.toInt();
    return true;
}

// The filing log's word for what the access log calls an outcome.
QString logOutcome(const QString &accessOutcome)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("accepted"), filing_outcome::Accepted},
        {QStringLiteral("findings"), filing_outcome::Findings},
        {QStringLiteral("wrong-pin"), filing_outcome::WrongPin},
        {QStringLiteral("locked-out"), filing_outcome::LockedOut},
        {QStringLiteral("address-locked-out"), filing_outcome::LockedOut},
        {QStringLiteral("charter-locked-out"), filing_outcome::LockedOut},
        {QStringLiteral("not-stored"), filing_outcome::NotStored},
        {QStringLiteral("store-unavailable"), filing_outcome::NotStored},
        {QStringLiteral("unknown-charter"), filing_outcome::UnknownCharter},
    };
    return words.value(accessOutcome, filing_outcome::BadRequest);
}

} // namespace

bool pinLockedOut(const QList<QDateTime> &wrongPins, const QDateTime &now)
{
    if (wrongPins.size() < LockoutWrongPins)
        return false;
    const QDateTime &newest = wrongPins.first();
    const QDateTime &fifth = wrongPins.at(LockoutWrongPins - 1);
    return fifth.secsTo(newest) <= LockoutWindowSecs && newest.secsTo(now) < LockoutSecs;
}

namespace {

// The later of the given times that are not after now; invalid when none is.
QDateTime latestNotAfter(std::initializer_list<QDateTime> times, const QDateTime &now)
{
    QDateTime latest;
    for (const QDateTime &t : times)
        if (t.isValid() && t <= now && (!latest.isValid() || t > latest))
            latest = t;
    return latest;
}

} // namespace

QDateTime PinResets::lockCountStart(const QDateTime &now) const
{
    return latestNotAfter({issued, unlocked}, now);
}

QDateTime PinResets::ceilingCountStart(const QDateTime &now) const
{
    return latestNotAfter({issued, unlocked, matched}, now);
}

PinCheck judgePin(const CharterRecord &record, const QDateTime &now, int addressLimit, const PinVerifier &verify)
{
    if (!record.known)
        return PinCheck::UnknownCharter;
    // None of these looks at the PIN, so a guess past a limit learns nothing.
    if (record.charterWrongPins >= CharterWrongPinCeiling)
        return PinCheck::CharterLockedOut;
    if (pinLockedOut(record.networkWrongPins, now))
        return PinCheck::LockedOut;
    if (addressLimit > 0 && record.addressWrongPins >= addressLimit)
        return PinCheck::AddressLockedOut;
    const bool issued = !record.pinHash.isEmpty();
    const bool matched = verify(issued ? record.pinHash : dummyPinHash());
    return issued && matched ? PinCheck::Matched : PinCheck::Wrong;
}

FilingService::FilingService(FilingStore &store, const Clock &clock, QString path,
                             std::function<bool(const QString &pin, const QByteArray &hash)> match)
    : m_store(store), m_match(match ? std::move(match) : verifyPin), m_clock(clock), m_path(std::move(path))
{
}

FilingReply FilingService::handle(const FilingRequest &request)
{
    // A body the server would not read is answered 413 wherever it went.
    const bool oversize = request.oversizeBody >= 0;
    if (!oversize && request.path != m_path)
        return refusal(404);
    if (!oversize && request.method != "POST")
        return refusal(405);
    FilingAttempt attempt;
    FilingReply reply = decide(request, attempt);
    if (request.path == m_path && request.method == "POST")
        record(attempt, reply);
    return reply;
}

FilingReply FilingService::decide(const FilingRequest &request, FilingAttempt &attempt)
{
    attempt.at = m_clock.now().toUTC();
    attempt.client = request.client.isNull() ? QStringLiteral("") : request.client;
    attempt.bodySize = request.oversizeBody >= 0 ? request.oversizeBody : request.body.size();
    if (request.oversizeBody >= 0)
        return refusal(413);
    if (mediaType(request.contentType) != "text/xml")
        return refusal(415);
    if (request.body.size() > MaxFilingBytes)
        return refusal(413);
    try {
        return file(request.body, request.client, attempt);
    } catch (const FilingStoreError &) {
        // The credit union sees "Error returned from Upload server: Service
        // Unavailable" and can file again later; nothing was stored.
        FilingReply reply = refusal(503);
        reply.outcome = QStringLiteral("store-unavailable");
        return reply;
    }
}

void FilingService::record(FilingAttempt &attempt, FilingReply &reply)
{
    attempt.outcome = logOutcome(reply.outcome);
    // The store wrote an accepted filing's row with the report.
    if (attempt.outcome == filing_outcome::Accepted)
        return;
    attempt.reason = cutText(reply.body, MaxLoggedReason);
    try {
        m_store.recordAttempt(attempt);
    } catch (const std::exception &e) {
        // The credit union's answer stands as it is: the report is stored or
        // refused whatever became of its record. The text log says so.
        reply.logFailure = QString::fromUtf8(e.what()).trimmed();
        if (reply.logFailure.isEmpty())
            reply.logFailure = QStringLiteral("unknown error");
    }
}

FilingReply FilingService::file(const QByteArray &body, const QString &client, FilingAttempt &attempt)
{
    Report report;
    QString pin;
    if (body.isEmpty() || !readFiling(body, report, pin))
        return refusal(400);

    // As the report gives it, when it is a date at all: a body may put a
    // megabyte of anything there.
    const QDate reportDate = parseDate(report.header(slot::Report_Date).trimmed(), m_clock.today().year());
    if (reportDate.isValid())
        attempt.reportDate = formatShortDate(reportDate);

    // Text that is no charter number stays out of the log, and the answer
    // echoes only its start: it may run to a megabyte and hold line ends.
    const QString charter = report.header(slot::cu_number).trimmed();
    int number = 0;
    if (!charterNumber(charter, number))
        return answer(filing_text::unknownCharter(charter), QString(), QStringLiteral("unknown-charter"));
    attempt.charter = number;

    const PinCheck check =
        m_store.checkPin(number, client, m_clock.now(), [&](const QByteArray &hash) { return m_match(pin, hash); });
    switch (check) {
    case PinCheck::UnknownCharter:
        return answer(filing_text::unknownCharter(charter), charter, QStringLiteral("unknown-charter"));
    case PinCheck::CharterLockedOut:
        return answer(filing_text::LockedOut, charter, QStringLiteral("charter-locked-out"));
    case PinCheck::LockedOut: return answer(filing_text::LockedOut, charter, QStringLiteral("locked-out"));
    case PinCheck::AddressLockedOut:
        return answer(filing_text::LockedOut, charter, QStringLiteral("address-locked-out"));
    case PinCheck::Wrong: return answer(filing_text::invalidPin(charter), charter, QStringLiteral("wrong-pin"));
    case PinCheck::Matched: break;
    }

    const QStringList findings =
        findingLines(ValidateReport(report, m_clock.today())) + findingLines(CheckOfficialEntries(report));
    if (!findings.isEmpty())
        return answer(findings.join(QStringLiteral("\r\n")), charter, QStringLiteral("findings"));

    // The row of the filing log goes in with the report, or neither does: an
    // answer "accepted" means both are on record.
    FilingAttempt accepted = attempt;
    accepted.outcome = filing_outcome::Accepted;
    accepted.reason = cutText(filing_text::Accepted, MaxLoggedReason);
    ReportVersion version;
    const QString refused = m_store.storeReport(report, accepted, version);
    if (!refused.trimmed().isEmpty())
        return answer(refused.trimmed(), charter, QStringLiteral("not-stored"));
    FilingReply reply = answer(filing_text::Accepted, charter, QStringLiteral("accepted"));
    giveReceipt(version, reply);
    queueReceiptMail(report, version, reply);
    return reply;
}

void FilingService::queueReceiptMail(const Report &report, const ReportVersion &version, FilingReply &reply)
{
    if (!m_mailQueued)
        return;
    // The address is the credit union's own text: only a plain address gets
    // mail, so nothing in it can add a recipient or a header.
    QString why;
    const QString address = usableMailAddress(report.header(slot::cuemail), &why);
    if (address.isEmpty()) {
        reply.mailNote = QStringLiteral("receipt-mail-skipped:") + why;
        return;
    }
    try {
        m_store.queueReceiptMail(version, address);
    } catch (const std::exception &e) {
        reply.mailNote = QStringLiteral("receipt-mail-failed:") + QString::fromUtf8(e.what()).trimmed();
        return;
    }
    m_mailQueued();
}

Receipt receiptOf(const ReportVersion &version)
{
    Receipt receipt;
    receipt.number = receiptNumber(version.id);
    receipt.charter = version.charter;
    receipt.reportDate = version.reportDate;
    receipt.version = version.version;
    receipt.storedAt = version.storedAt;
    receipt.sha256 = version.sha256;
    return receipt;
}

void FilingService::giveReceipt(const ReportVersion &version, FilingReply &reply) const
{
    if (!m_receiptKeys)
        return;
    // The report is stored and its answer stands whatever happens here: a
    // receipt is proof on top, never a condition of the filing.
    try {
        Receipt receipt = receiptOf(version);
        Receipt readBack;
        QString why = QStringLiteral("the store named no version");
        // Read back as the desktop reads it: a receipt that would not parse
        // there is no proof, and is not sent.
        if (version.id > 0 && signReceipt(receipt, *m_receiptKeys, why) &&
            parseReceipt(receipt.text(), readBack, why)) {
            reply.receipt = receipt.text().toBase64();
            return;
        }
        reply.receiptFailure = why;
    } catch (const std::exception &e) {
        reply.receiptFailure = QString::fromUtf8(e.what());
    }
    if (reply.receiptFailure.isEmpty())
        reply.receiptFailure = QStringLiteral("unknown error");
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

} // namespace qvx
