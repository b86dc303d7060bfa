#pragma once

#include "core/context.h"
#include "central/server_components.h"
#include "submission/post_report.h"

#include <QString>
#include <functional>

namespace qvx {

class Report;

namespace upload_text {
inline const QString Successful = QStringLiteral("Upload Successful");
inline const QString Failed = QStringLiteral("Upload Failed");
inline const QString PermissionDenied = QStringLiteral("Permission Not Granted; Access Denied!");
inline const QString CertificationRequired = QStringLiteral("Security Compliance Certification is Required!");
inline const QString AddressesNotVerified =
    QStringLiteral("Addresses Not Verifed! Do you want to continue with Upload?");
inline const QString ContinueWithUpload = QStringLiteral("Do you want to continue with Upload?");
} // namespace upload_text

// The text without commas and full stops: each becomes a blank unless a blank
// already follows it, and one at the end goes with the blanks after it.
QString StripNamePunctuation(QString text);

// Takes the punctuation out of every official's last and first name and
// middle initial; a middle initial that is not blank keeps only its first
// character. The report-changed flag is left alone.
void CleanOfficialNames(Report &report);

// The scope of the upload by the add level: "" for any credit union, "G" or
// "R" with the employee region, "S" with the scope code. Level "N" gives the
// refusal in errorText; any other level counts as no limit, as it always did.
QString DeriveSecurityFlag(const QString &addLevel, const QString &employeeRegion, const QString &scopeCode,
                           QString &errorText);

// The report as AddReport takes it: the 26 header slots, each official's 12
// cells and account number, each branch's 8 cells; only the rows the counts
// cover.
struct ReportArrays
{
    QStringList header;
    TextTable officials;
    TextTable branches;

    static ReportArrays from(const Report &report);
};

struct UploadHooks
{
    StatusTextHook setStatus;
    std::function<void()> refreshOfficialsGrid; // after the names were cleaned
    std::function<void(bool)> setBusy;          // the hourglass while connected
};

enum class UploadOutcome {
    Accepted,
    Refused,    // the user's level or the server said no
    Unreachable // the components could not be had, or a call to them failed
};

// Puts the report in memory into the central database through the object pool
// and the data object, with the running user's scope. Every refusal and
// failure has been said through the dialogs when it returns; the status text
// keeps its last value.
UploadOutcome UploadReport(Context &ctx, const UploadHooks &hooks);

// The same, true when the server took the report.
inline bool UploadReportToServer(Context &ctx, const UploadHooks &hooks)
{
    return UploadReport(ctx, hooks) == UploadOutcome::Accepted;
}

} // namespace qvx
