#pragma once

#include "central/filing_status_query.h"
#include "central/report_store.h"
#include "central/server_access.h"
#include "core/context.h"
#include "rules/delimited_text.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace qvx {

struct AppState;

namespace filing_status_columns {
inline const QString Courio = QStringLiteral("Courio");
inline const QString Office = QStringLiteral("Office");
// The columns of `qvx5 status --csv` and the window's export: these ten first
// and in this order (scripts read them by place), then the log's.
inline const QString CsvHeader =
    QStringLiteral("charter,name,state,region,se,district,status,report_date,filed_at,filed_by");
inline const QString CsvLogColumns = QStringLiteral("refused_attempts,last_refused_at,last_refusal");
// Last, when the report year has a deadline: "yes", "no", or empty when not filed.
inline const QString CsvDeadlineColumn = QStringLiteral("on_time");
} // namespace filing_status_columns

// The report year staff look at first: the last year that has ended.
inline int defaultFilingYear(const QDate &today)
{
    return today.year() - 1;
}

enum class FilingChannel { None, Courio, Office };

// Whether a filing came by the year's deadline; Unknown when the year has no
// deadline, or the credit union has not filed.
enum class Timeliness { Unknown, OnTime, Late };

// One credit union's filing for a report year.
struct FilingStatusRow
{
    int charter = 0;
    QString name;
    QString state;
    QString region;
    QString se;
    QString district; // as stored; empty when none
    QString status;
    bool expected = false; // its status says it must file

    // The report stored for the year (the latest, when there are two);
    // reportDate is empty when none is.
    QString reportDate; // MM/DD/YYYY
    QDateTime filedAt;  // UTC; invalid when the database does not say
    QString filedBy;    // "Courio", or the employee number of the office upload
    FilingChannel channel = FilingChannel::None;

    // When the agency first had a report of the year: the time its version 1
    // was stored, whatever the channel (invalid when the version table does
    // not say, or it was not asked), and what that makes of the filing.
    QDateTime firstFiledAt; // UTC
    Timeliness timeliness = Timeliness::Unknown;

    // From the upload server's filing log: attempts for the year that were
    // refused (-1 when there is no log to say), and the last of them.
    int refusedAttempts = -1;
    QDateTime lastRefusedAt; // UTC
    QString lastRefusal;     // its reason, or its outcome when no reason was kept

    // When the report of the year before first reached the agency (the
    // earliest stored of that year); invalid when none is on file.
    QDateTime lastYearFiledAt; // UTC

    bool filed() const { return !reportDate.isEmpty(); }
};

// Who stored a report, from its uploaded_by: the upload server stores Courio
// filings under its own name, an office upload under the employee number.
FilingChannel channelOf(const QString &uploadedBy);
QString channelText(FilingChannel channel);

struct FilingStatusCounts
{
    int total = 0;
    int filed = 0;
    int withRefusals = 0;
    int late = 0;
    int refusedNotFiled = 0; // not filed, and had refused attempts
    int refusedFiled = 0;    // filed after all, and had refused attempts
    int notFiled() const { return total - filed; }
};

// "86%": filed of total, whole, never 100% while one is missing nor 0% once
// one has filed; "" when there are none.
QString filedPercentText(int filed, int total);

FilingStatusCounts countFilings(const QList<FilingStatusRow> &rows);
// "412 of 480 filed (86%), 68 not filed, 9 with refused attempts"; without a
// filing log the refusals are not counted, so that part is left out. With a
// deadline for the year the late filings follow the filed ones ("412 of 480
// filed (86%), 12 late, 68 not filed, ...").
QString countsText(const FilingStatusCounts &counts, bool logAvailable, bool deadlineKnown = false);

// What to list; empty texts match everything. State, region and SE are
// compared trimmed and without regard to letter case.
struct FilingStatusFilter
{
    // RefusedNotFiled is the examiner's call list: refused, and no report
    // since.
    enum class Show { All, NotFiled, Filed, Refused, Late, RefusedNotFiled };
    Show show = Show::All;
    QString state;
    QString region;
    QString se;

    // Only the state, region and SE: the counts and charts describe these
    // rows whatever is shown of them.
    bool matchesPlace(const FilingStatusRow &row) const;
    bool matches(const FilingStatusRow &row) const;
};

// The user's scope. flag as the upload's security flag states it ("" for
// every credit union, "G"/"R" + region, "S" + state; a blank region or state
// matches nothing): the add level decides, as it does for retrieval and
// upload; a user who may add nothing is scoped by the access level instead,
// so a read-only state user still sees one state. A user whose add level is
// S sees only state charters (60000 and above): the retrieval refuses the
// others, and on PostgreSQL their reports are not theirs to read.
struct FilingStatusScope
{
    QString flag;
    bool stateChartersOnly = false;
};
FilingStatusScope filingStatusScope(const AppState &state);
bool withinScope(const FilingStatusScope &scope, const FilingStatusRow &row);
// Why a filter's region or state can list nothing for this scope ("Region 4
// is outside your scope (region 2)."), or "" when it may list rows: an empty
// list would otherwise read as a place where nobody has to file.
QString filterOutsideScope(const FilingStatusScope &scope, const FilingStatusFilter &filter);

// Asks whether the filing log is there with the columns the query reads.
QString filingLogProbeSql();

struct FilingStatusResult
{
    int year = 0;
    QList<FilingStatusRow> rows; // within the user's scope, by charter number
    bool logAvailable = false;
    // The year's deadline as the agency set it (qvx_season); invalid when
    // none is set, or the database has no such table. The rows are marked
    // against the day it takes effect (filing_deadline.h).
    QDate deadline;
    bool hasDeadline() const { return deadline.isValid(); }
};

// Marks each filed row on time or late: by its first version's time (by the
// time of its report on file when no version says), against the end of the
// effective deadline day in the agency's time zone. An invalid deadline
// leaves every row Unknown.
void markTimeliness(QList<FilingStatusRow> &rows, const QDate &deadline);
QString timelinessText(Timeliness t); // "on time", "late" or ""

enum class FilingStatusOutcome { Loaded, ServerError, ServerBusy };

// Loads the year through the agency's server components, as the charter
// search connects (first status "Connecting to Korvel server...", status
// "Ready" at the end, "Server Busy! Retry Again." when the server could not be
// had). A filing log that is not there, or cannot be read, leaves its columns
// empty. On ServerError errorText says what the server said; result is only
// changed when the outcome is Loaded.
FilingStatusOutcome LoadFilingStatus(Context &ctx, const ServerHooks &hooks, int year, FilingStatusResult &result,
                                     QString &errorText);

// The rows of a loaded answer (the query's columns in order) within scope.
QList<FilingStatusRow> filingStatusRows(const ResultArray &answer, bool withLog, const FilingStatusScope &scope,
                                        bool withFirstVersions = false);

// One CSV line (no line end) of the command's columns, and the log's when
// withLog (empty cells when the log was not there), each cell as
// spreadsheetCsvField writes it; withDeadline adds CsvDeadlineColumn last.
QString filingStatusCsvLine(const FilingStatusRow &row, bool withLog, bool withDeadline = false);
// The cells a reader is shown for a row (the command's table, the printout):
// "not filed" for a missing report date, the channel by name, and with the log
// the refusals and the last one's time and reason; the times as filedTime and
// refusalTime write them. withDeadline puts "on time" or "late" after the
// channel.
QStringList filingStatusShownCells(const FilingStatusRow &row, bool logAvailable,
                                   QString (*filedTime)(const QDateTime &), QString (*refusalTime)(const QDateTime &),
                                   bool withDeadline = false);

} // namespace qvx
