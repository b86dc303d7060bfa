#pragma once

#include "core/context.h"
#include "central/server_access.h"

#include <QString>
#include <functional>

namespace qvx {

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

// Whether the retrieval dialog may go ahead with charter (already trimmed,
// digits only): false for a state-level user (add level "S") and a federal
// charter below 60000.
bool federalAccessDenied(const AppState &state, const QString &charter);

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

} // namespace qvx
