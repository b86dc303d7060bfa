#include "agency/filing_service.h"

#include "agency/pin_hash.h"
#include "platform/clock.h"
#include "platform/runtime_error.h"
#include "platform/scripted_dialogs.h"
#include "report/report_file.h"
#include "validation/validation.h"

#include <exception>

namespace qvx {

QString filing_text::invalidPin(const QString &charter)
{
    return QStringLiteral("Invalid PIN for charter ") + charter + QLatin1Char('.');
}

// The characters of an unknown charter that its answer repeats: the whole of
// any charter number, and never a megabyte of whatever else came.
constexpr qsizetype UnknownCharterEcho = 16;

QString filing_text::unknownCharter(const QString &charter)
{
    QString shown = charter.left(UnknownCharterEcho);
    if (shown.size() < charter.size() && !shown.isEmpty() && shown.back().isHighSurrogate())
        shown.chop(1);
    return QStringLiteral("Charter number ") + shown + QStringLiteral(" is not known to Vantor.");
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

} // namespace

bool pinLockedOut(const QList<QDateTime> &recentWrongPins, const QDateTime &now)
{
    if (recentWrongPins.size() < LockoutWrongPins)
        return false;
    const QDateTime &newest = recentWrongPins.first();
    const QDateTime &fifth = recentWrongPins.at(LockoutWrongPins - 1);
    return fifth.secsTo(newest) <= LockoutWindowSecs && newest.secsTo(now) < LockoutSecs;
}

PinCheck judgePin(const CharterRecord &record, const QDateTime &now, int addressLimit, const PinVerifier &verify)
{
    if (!record.known)
        return PinCheck::UnknownCharter;
    if (pinLockedOut(record.recentWrongPins, now))
        return PinCheck::LockedOut;
    if (addressLimit > 0 && record.addressWrongPins >= addressLimit)
        return PinCheck::AddressLockedOut;
    return verify(record.pinHash) ? PinCheck::Matched : PinCheck::Wrong;
}

FilingService::FilingService(FilingStore &store, const Clock &clock, QString path)
    : m_store(store), m_clock(clock), m_path(std::move(path))
{
}

FilingReply FilingService::handle(const FilingRequest &request)
{
    if (request.path != m_path)
        return refusal(404);
    if (request.method != "POST")
        return refusal(405);
    if (mediaType(request.contentType) != "text/xml")
        return refusal(415);
    if (request.body.size() > MaxFilingBytes)
        return refusal(413);
    try {
        return file(request.body, request.client);
    } catch (const FilingStoreError &) {
        // The credit union sees "Error returned from Upload server: Service
        // Unavailable" and can file again later; nothing was stored.
        FilingReply reply = refusal(503);
        reply.outcome = QStringLiteral("store-unavailable");
        return reply;
    }
}

FilingReply FilingService::file(const QByteArray &body, const QString &client)
{
    Report report;
    QString pin;
    if (body.isEmpty() || !readFiling(body, report, pin))
        return refusal(400);

    // Text that is no charter number stays out of the log, and the answer
    // echoes only its start: it may run to a megabyte and hold line ends.
    const QString charter = report.header(slot::cu_number).trimmed();
    int number = 0;
    if (!charterNumber(charter, number))
        return answer(filing_text::unknownCharter(charter), QString(), QStringLiteral("unknown-charter"));

    const PinCheck check = m_store.checkPin(number, client, m_clock.now(),
                                            [&pin](const QByteArray &hash) { return verifyPin(pin, hash); });
    switch (check) {
    case PinCheck::UnknownCharter:
        return answer(filing_text::unknownCharter(charter), charter, QStringLiteral("unknown-charter"));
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

    const QString refused = m_store.storeReport(report);
    if (!refused.trimmed().isEmpty())
        return answer(refused.trimmed(), charter, QStringLiteral("not-stored"));
    return answer(filing_text::Accepted, charter, QStringLiteral("accepted"));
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
