#pragma once

#include "central/report_versions.h"
#include "central/server_access.h"
#include "core/context.h"
#include "regional/retrieval.h"
#include "report/report.h"

#include <QList>
#include <QMap>
#include <QString>

namespace qvx {

// The versions of a charter's reports as the Regional Office sees them: every
// store added one (a Courio filing, an office upload), numbered per report
// year. A version is handed to a user as its report is: a state-level user
// (add level "S") gets none of a federal charter, and of a state charter only
// the versions of a report date whose report on file names the user's state,
// which is what PostgreSQL's row-level security decides for a staff login.

// "stored 07/20/2025 08:30 UTC by Courio"
QString versionStoredText(const ReportVersion &version);

// The message for a version that is not there: "Version 4 of charter 1007's
// 2025 report was not found; it has 3 versions." (count: the versions the
// year holds within the user's reading).
QString versionNotFoundText(const QString &charter, int year, int version, int count);

// The versions in the rows GetQVXVersions or GetQVXVersion answered, in their order.
QList<ReportVersion> versionsFromRows(const ResultArray &rows, int charter);

// The report dates (MM/DD/YYYY) of charter's reports on file, each with the
// state its report names, in the session of data; false with errorText set
// when the database fails.
bool ReportDatesOnFile(DataObject &data, int charter, QMap<QString, QString> &stateByDate, QString &errorText);

// Whether the user may be handed a version of the report date given, the
// charter's reports on file by date (ReportDatesOnFile).
bool versionReadable(const AppState &state, const QMap<QString, QString> &stateByDate, const QString &reportDate);

// The versions of charter's reports of year (0: every year) within the
// user's reading, in data's session, newest first. False with errorText set
// when the database fails.
bool ReadableVersions(const AppState &state, DataObject &data, int charter, int year, QList<ReportVersion> &versions,
                      QString &errorText);

enum class HistoryOutcome { Listed, FederalDenied, ServerError, GaveUp };

// The versions of charter (digits) of year (0: every year), newest first, as
// far as the retrieval would hand them to this user. A federal charter and
// a state-level user: FederalDenied, nothing asked. attempts: the connect
// sequence's attempts (1 for a list that only helps, which says nothing when
// it fails). On ServerError errorText says why.
HistoryOutcome ReadReportHistory(Context &ctx, const ServerHooks &hooks, const QString &charter, int year,
                                 QList<ReportVersion> &versions, QString &errorText, int attempts = 11);

// Version version of charter's report of year, read from its stored
// document into target (untouched unless Loaded), with the retrieval's
// checks; found receives the version. Messages go through ctx.dialogs:
// versionNotFoundText, retrieval_text::OtherState, the database's error.
RetrievalOutcome FetchReportVersion(Context &ctx, const ServerHooks &hooks, const QString &charter, int year,
                                    int version, Report &target, ReportVersion &found);

} // namespace qvx
