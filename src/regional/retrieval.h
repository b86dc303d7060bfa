#pragma once

#include "central/server_access.h"
#include "core/context.h"
#include "report/report.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace qvx {

struct ReportVersion;

namespace retrieval_text {
inline const QString FederalDenied = QStringLiteral("Federal Credit Union Access Denied.");
inline const QString NotFound = QStringLiteral("Report Not Found.");
inline const QString OtherState = QStringLiteral("Report Belongs to Another State.");
inline const QString NoOfficials = QStringLiteral("No Officials Record");
inline const QString CaptionPrefix = QStringLiteral("Quorix - Charter Number ");
inline const QString UploadedBy = QStringLiteral("Uploaded by ");
} // namespace retrieval_text

// What the retrieval does to the report window besides the report itself.
struct RetrievalHooks
{
    ServerHooks server;
    std::function<void()> fillMainForm;         // FillMainFormFromReport
    std::function<void()> refreshOfficialsGrid; // RefreshOfficialsGrid
    std::function<void(const QString &)> setCaption;
    // After a load: who put the report into the central database and when
    // ("Uploaded by Courio on 03/01/2026 14:05 UTC"), or empty when unknown.
    std::function<void(const QString &)> showUploader;
};

// Charters from 60000 up are state charters; those below are federal, which
// a state-level user (add level "S") may not retrieve.
inline constexpr int FirstStateCharter = 60000;
inline bool isStateCharter(qlonglong charter)
{
    return charter >= FirstStateCharter;
}

// Whether the retrieval dialog may go ahead with charter (already trimmed,
// digits only): false for a state-level user (add level "S") and a federal
// charter below 60000.
bool federalAccessDenied(const AppState &state, const QString &charter);

// Whether a report that names state (the report's own state field) lies
// beyond a state-level user's scope code. A user without a scope code (whose
// access level is not "S") has no state: nothing lies within it.
bool otherStateDenied(const AppState &state, const QString &reportState);

enum class RetrievalOutcome { Loaded, NotFound, OtherState, ServerError, GaveUp };

// RetrieveServerReport for the charter number and report year given: the
// header, officials (at most 50) and branches (at most 200) of that report
// replace the report in memory; the caption names the charter and the current
// file name becomes empty. Messages go through the dialogs, the status ends at
// "Ready". The report is untouched unless the outcome is Loaded. Once the
// header is in, a step that fails is skipped, its error is said after the
// server is released, and the remaining steps still run.
RetrievalOutcome RetrieveServerReport(Context &ctx, const RetrievalHooks &hooks, const QString &charter,
                                      const QString &year);

// The same loading, checks and messages for a report wanted beside the one
// in memory (last year's, to compare with): target is replaced only when the
// outcome is Loaded, and nothing else of the program changes. uploader, when
// given, receives who put the report into the central database and when.
RetrievalOutcome FetchServerReport(Context &ctx, const ServerHooks &hooks, const QString &charter, const QString &year,
                                   Report &target, QString *uploader = nullptr);

// The years, newest first, for which the central database holds a report of
// charter (digits), as far as the retrieval would hand it to this user: none
// of a federal charter for a state-level user, and for such a user only the
// reports of the scope's state. The list helps pick a year and nothing
// depends on it, so the server is tried once and a failure says nothing:
// false when the years could not be looked up (none then), true with the
// years found, none included. versions, when given, receives in the same
// session the versions of those reports the user may be handed, newest
// first (none when they could not be read).
bool ReportYears(Context &ctx, const ServerHooks &hooks, const QString &charter, QStringList &years,
                 QList<ReportVersion> *versions = nullptr);

} // namespace qvx
