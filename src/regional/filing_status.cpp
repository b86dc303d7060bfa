/*
 * Builds the filing status list of a year: who filed, through which channel, when, whether on
 * time, and how many attempts were refused. LoadFilingStatus first checks whether the filing log
 * table exists and reads the season deadline, since both decide the shape of the status query.
 * filingStatusRows then turns the answer into rows within the user's scope, and markTimeliness
 * judges each row against the deadline. The remaining functions count, filter and format the rows
 * for the window, the totals line and CSV. The column positions of the answer depend on whether
 * the log and first versions were queried.
 */
#include "regional/filing_status.h"

#include "central/report_store.h"
#include "central/season.h"
#include "core/app_state.h"
#include "platform/blanks.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "regional/retrieval.h"
#include "rules/filing_deadline.h"
#include "submission/server_upload.h"

namespace qvx {

FilingChannel channelOf(const QString &uploadedBy)
{
    // A blank uploader means no channel, an exact match with CourioUploader gives that channel,
    // and any other name counts as Office.
    const QString by = trimBlanks(uploadedBy);
    if (by.isEmpty())
        return FilingChannel::None;
    return by == CourioUploader ? FilingChannel::Courio : FilingChannel::Office;
}

QString channelText(FilingChannel channel)
{
    switch (channel) {
    case FilingChannel::Courio: return filing_status_columns::Courio;
    case FilingChannel::Office: return filing_status_columns::Office;
    case FilingChannel::None: break;
    }
    return QString();
}

FilingStatusCounts countFilings(const QList<FilingStatusRow> &rows)
{
    FilingStatusCounts c;
    for (const FilingStatusRow &r : rows) {
        // withRefusals equals refusedFiled plus refusedNotFiled, since all three come from the
        // same refusedAttempts test.
        ++c.total;
        if (r.filed())
            ++c.filed;
        if (r.refusedAttempts > 0)
            ++c.withRefusals;
        if (r.timeliness == Timeliness::Late)
            ++c.late;
        if (r.refusedAttempts > 0)
            ++(r.filed() ? c.refusedFiled : c.refusedNotFiled);
    }
    return c;
}

QString filedPercentText(int filed, int total)
{
    if (total <= 0)
        return QString();
    // Integer rounding half up with 64-bit intermediates: 1 of 3 gives (200 + 3) / 6 = 33, and 2
    // of 3 gives 403 / 6 = 67.
    int percent = int((200LL * filed + total) / (2LL * total)); // rounded half up
    // 199 of 200 rounds to 100 and is held at 99, so only a complete count shows 100%. 1 of 1000
    // rounds to 0 and is raised to 1, so any filing shows.
    if (filed < total)
        percent = std::min(percent, 99);
    if (filed > 0)
        percent = std::max(percent, 1);
    return QString::number(percent) + QLatin1Char('%');
}

QString countsText(const FilingStatusCounts &c, bool logAvailable, bool deadlineKnown)
{
    QString text = QStringLiteral("%1 of %2 filed").arg(c.filed).arg(c.total);
    // A zero total gets no percentage. The late count appears only with a known deadline, and the
    // refusal count only when the log exists.
    if (c.total > 0)
        text += QStringLiteral(" (") + filedPercentText(c.filed, c.total) + QLatin1Char(')');
    if (deadlineKnown)
        text += QStringLiteral(", %1 late").arg(c.late);
    text += QStringLiteral(", %1 not filed").arg(c.notFiled());
    if (logAvailable)
        text += QStringLiteral(", %1 with refused attempts").arg(c.withRefusals);
    return text;
}

namespace {

bool sameText(const QString &filter, const QString &value)
{
    // An empty filter matches any value; otherwise both are trimmed and compared ignoring case.
    const QString f = trimBlanks(filter);
    return f.isEmpty() || trimBlanks(value).compare(f, Qt::CaseInsensitive) == 0;
}

} // namespace

bool FilingStatusFilter::matchesPlace(const FilingStatusRow &row) const
{
    return sameText(state, row.state) && sameText(region, row.region) && sameText(se, row.se);
}

bool FilingStatusFilter::matches(const FilingStatusRow &row) const
{
    if (!matchesPlace(row))
        return false;
    // The place test runs first, so each Show choice applies only within the chosen state, region
    // and SE.
    switch (show) {
    case Show::All: return true;
    case Show::NotFiled: return !row.filed();
    case Show::Filed: return row.filed();
    case Show::Refused: return row.refusedAttempts > 0;
    case Show::Late: return row.timeliness == Timeliness::Late;
    case Show::RefusedNotFiled: return !row.filed() && row.refusedAttempts > 0;
    }
    return true;
}

FilingStatusScope filingStatusScope(const AppState &state)
{
    // The first permission slot decides, falling back to the fourth when it is empty or "N"; only
    // an "S" in the first slot limits the list to state charters.
    QString level = state.permissionLevels[0];
    if (level.isEmpty() || level == QLatin1String("N"))
        level = state.permissionLevels[3];
    QString ignored;
    // DeriveSecurityFlag's message is thrown away; an empty flag then means no limit in
    // filterOutsideScope.
    return {DeriveSecurityFlag(level, state.employeeRegion, state.scopeCode, ignored),
            state.permissionLevels[0] == QLatin1String("S")};
}

bool withinScope(const FilingStatusScope &scope, const FilingStatusRow &row)
{
    // The state-charter limit is checked before region and state; an empty answer from checkScope
    // means the row is allowed.
    if (scope.stateChartersOnly && !isStateCharter(row.charter))
        return false;
    return checkScope(scope.flag, row.region, row.state).isEmpty();
}

QString filterOutsideScope(const FilingStatusScope &scope, const FilingStatusFilter &filter)
{
    if (scope.flag.isEmpty())
        return QString();
    // The flag's first character is its kind, and the rest is the user's own region or state.
    const QChar kind = scope.flag.at(0);
    const QString own = trimBlanks(scope.flag.mid(1));
    const QString region = trimBlanks(filter.region);
    const QString state = trimBlanks(filter.state);
    // A blank region or state in the permissions matches nothing.
    const auto yours = [&own](const char *what) {
        return own.isEmpty() ? QStringLiteral("your permissions name no %1").arg(QLatin1String(what))
                             : QLatin1String(what) + QLatin1Char(' ') + own;
    };
    // With kind R and own region "3", a filter of region "5" gives "Region 5 is outside your scope
    // (region 3).". Regions are compared exactly, states ignoring case, and a blank filter field
    // is never outside.
    if ((kind == QLatin1Char('G') || kind == QLatin1Char('R')) && !region.isEmpty() && region != own)
        return QStringLiteral("Region %1 is outside your scope (%2).").arg(region, yours("region"));
    if (kind == QLatin1Char('S') && !state.isEmpty() && (own.isEmpty() || state.compare(own, Qt::CaseInsensitive) != 0))
        return QStringLiteral("State %1 is outside your scope (%2).").arg(state.toUpper(), yours("state"));
    return QString();
}

QString filingLogProbeSql()
{
    // "where 1 = 0" returns no rows, so the query succeeds only when the table and every named
    // column exist; any error means no log.
    return QStringLiteral("select attempt_id, attempted_at, cu_number, report_date, outcome, reason, attempts, "
                          "last_attempted_at from qvx_filing_log where 1 = 0");
}

QList<FilingStatusRow> filingStatusRows(const ResultArray &answer, bool withLog, const FilingStatusScope &scope,
                                        bool withFirstVersions)
{
    // Columns 0 to 9 are fixed; with the log, 10 and 11 hold the refused count and the last
    // refusal. Then come the first version's time, when queried, and last year's filing time.
    const int firstVersionColumn = withLog ? 12 : 10;
    QList<FilingStatusRow> rows;
    rows.reserve(answer.rowUpperBound());
    for (int i = 0; i < answer.rowUpperBound(); ++i) {
        FilingStatusRow r;
        r.charter = answer.value(i, 0).toInt();
        r.name = answer.text(i, 1);
        r.state = answer.text(i, 2);
        r.region = answer.text(i, 3);
        // Only charter, name, state and region are read before the scope test, so rows outside the
        // scope are dropped early.
        if (!withinScope(scope, r))
            continue;
        r.se = answer.text(i, 4);
        r.district = answer.text(i, 5);
        r.status = answer.text(i, 6);
        r.expected = isExpectedToFile(r.status);
        r.reportDate = trimBlanks(answer.text(i, 7));
        r.filedAt = storedTimeUtc(answer.text(i, 8));
        r.filedBy = trimBlanks(answer.text(i, 9));
        r.channel = r.filed() ? channelOf(r.filedBy) : FilingChannel::None;
        if (withLog) {
            r.refusedAttempts = answer.value(i, 10).toInt(); // null: none
            if (r.refusedAttempts > 0) {
                const QString last = answer.text(i, 11);
                // Column 11 holds a time, a blank and a reason; without a blank, left(-1) keeps
                // the whole text as the time and the reason stays empty.
                const qsizetype blank = last.indexOf(QLatin1Char(' '));
                r.lastRefusedAt = storedTimeUtc(last.left(blank));
                r.lastRefusal = blank < 0 ? QString() : last.mid(blank + 1).trimmed();
            }
        }
        // The first version's time is read only for filed rows when versions were queried;
        // otherwise it stays invalid and markTimeliness uses filedAt.
        if (withFirstVersions && r.filed())
            r.firstFiledAt = storedTimeUtc(answer.text(i, firstVersionColumn));
        // Last year's time sits right after the first-version column, or in its place when that
        // column was not queried.
        r.lastYearFiledAt = storedTimeUtc(answer.text(i, firstVersionColumn + (withFirstVersions ? 1 : 0)));
        rows.append(std::move(r));
    }
    return rows;
}

void markTimeliness(QList<FilingStatusRow> &rows, const QDate &deadline)
{
    // With no deadline the cutoff is invalid and every row becomes Unknown.
    const QDateTime cutoff = deadlineCutoff(effectiveDeadline(deadline));
    for (FilingStatusRow &r : rows) {
        // The first version's time counts, so a later refiling does not turn an on-time filing
        // late.
        const QDateTime first = r.firstFiledAt.isValid() ? r.firstFiledAt : r.filedAt;
        if (!cutoff.isValid() || !r.filed() || !first.isValid())
            r.timeliness = Timeliness::Unknown;
        else
            r.timeliness = first < cutoff ? Timeliness::OnTime : Timeliness::Late;
    }
}

QString timelinessText(Timeliness t)
{
    switch (t) {
    case Timeliness::OnTime: return QStringLiteral("on time");
    case Timeliness::Late: return QStringLiteral("late");
    case Timeliness::Unknown: break;
    }
    return QString();
}

FilingStatusOutcome LoadFilingStatus(Context &ctx, const ServerHooks &hooks, int year, FilingStatusResult &result,
                                     QString &errorText)
{
    errorText.clear();
    FilingStatusOutcome outcome = FilingStatusOutcome::ServerBusy;
    {
        ServerSession session(ctx, server_caller::Search, hooks);
        try {
            if (session.connect()) {
                DataObject &data = session.data();
                QString probeError;
                // The probe's error only sets withLog and is never shown.
                data.MyResultSet(filingLogProbeSql(), 3, 1, probeError);
                const bool withLog = probeError.trimmed().isEmpty();
                // No deadline, or a database from before deadlines were
                // kept: the status stays as it was without one.
                QString seasonError;
                const ResultArray season = data.MyResultSet(seasonDeadlineSql(year), 3, 1, seasonError);
                QDate deadline;
                if (seasonError.trimmed().isEmpty() && season.rowUpperBound() > 0)
                    deadline = QDate::fromString(season.text(0, 0).trimmed(), Qt::ISODate);
                // First versions are queried only when there is a deadline to judge them against.
                const bool withVersions = deadline.isValid();
                QString queryError;
                const ResultArray answer =
                    data.MyResultSet(filingStatusSql(year, withLog, withVersions), 3, 1, queryError);
                // The caller's result is changed only when the query succeeds; a server error
                // leaves the last loaded list in place.
                if (!queryError.trimmed().isEmpty()) {
                    errorText = queryError.trimmed();
                    outcome = FilingStatusOutcome::ServerError;
                } else {
                    result.year = year;
                    result.logAvailable = withLog;
                    result.rows = filingStatusRows(answer, withLog, filingStatusScope(ctx.state), withVersions);
                    result.deadline = deadline;
                    // Timeliness is set after the rows are built, from the same deadline stored in
                    // the result.
                    markTimeliness(result.rows, deadline);
                    outcome = FilingStatusOutcome::Loaded;
                }
                data.CloseIt();
            }
        } catch (const RuntimeError &) {
            outcome = FilingStatusOutcome::ServerBusy;
        } catch (const std::exception &) {
            outcome = FilingStatusOutcome::ServerBusy;
        }
        session.release();
    }
    // ServerError also ends at Ready, and its text is left in errorText for the caller.
    if (hooks.setStatus)
        hooks.setStatus(outcome == FilingStatusOutcome::ServerBusy ? server_text::ServerBusy : server_text::Ready);
    return outcome;
}

QStringList filingStatusShownCells(const FilingStatusRow &r, bool logAvailable, QString (*filedTime)(const QDateTime &),
                                   QString (*refusalTime)(const QDateTime &), bool withDeadline)
{
    // Eleven fixed cells in window order, then timeliness when there is a deadline, then two
    // refusal cells when the log exists; the two time functions decide how times are shown.
    QStringList cells{QString::number(r.charter),
                      r.name,
                      r.state,
                      r.region,
                      r.se,
                      r.district,
                      r.status,
                      r.filed() ? r.reportDate : QStringLiteral("not filed"),
                      filedTime(r.filedAt),
                      r.filedBy,
                      channelText(r.channel)};
    if (withDeadline)
        cells << timelinessText(r.timeliness);
    if (logAvailable) {
        const bool refused = r.refusedAttempts > 0;
        cells << (refused ? QString::number(r.refusedAttempts) : QString())
              << (refused ? refusalTime(r.lastRefusedAt) + QLatin1Char(' ') + r.lastRefusal : QString());
    }
    return cells;
}

QString filingStatusCsvLine(const FilingStatusRow &r, bool withLog, bool withDeadline)
{
    // The CSV order differs from the window: a row not filed gets empty filing time and uploader,
    // the log columns come before timeliness, and timeliness is written as yes, no or empty.
    QStringList cells{QString::number(r.charter),
                      r.name,
                      r.state,
                      r.region,
                      r.se,
                      r.district,
                      r.status,
                      r.reportDate,
                      r.filed() ? isoUtc(r.filedAt) : QString(),
                      r.filed() ? r.filedBy : QString()};
    if (withLog)
        cells << (r.refusedAttempts >= 0 ? QString::number(r.refusedAttempts) : QString()) << isoUtc(r.lastRefusedAt)
              << r.lastRefusal;
    if (withDeadline)
        cells << (r.timeliness == Timeliness::OnTime ? QStringLiteral("yes")
                  : r.timeliness == Timeliness::Late ? QStringLiteral("no")
                                                     : QString());
    // For people and their spreadsheets: a name or a reason that a filing or
    // a charter list carried never runs as a formula.
    for (QString &c : cells)
        c = spreadsheetCsvField(c);
    return cells.join(QLatin1Char(','));
}

} // namespace qvx
