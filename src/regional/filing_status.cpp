#include "regional/filing_status.h"

#include "central/report_store.h"
#include "core/app_state.h"
#include "platform/blanks.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "submission/server_upload.h"

namespace qvx {

bool isExpectedToFile(const QString &status)
{
    const QString s = trimBlanks(status);
    for (const QString &expected : ExpectedToFileStatuses)
        if (s.compare(expected, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

FilingChannel channelOf(const QString &uploadedBy)
{
    const QString by = trimBlanks(uploadedBy);
    if (by.isEmpty())
        return FilingChannel::None;
    return by == CourioUploader ? FilingChannel::Courio : FilingChannel::Office;
}

QString channelText(FilingChannel channel)
{
    switch (channel) {
    case FilingChannel::Courio: return filing_status_text::Courio;
    case FilingChannel::Office: return filing_status_text::Office;
    case FilingChannel::None: break;
    }
    return QString();
}

QDateTime storedTimeUtc(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QDateTime();
    const QDateTime at = QDateTime::fromString(t, Qt::ISODate);
    return at.isValid() ? at.toUTC() : QDateTime();
}

QString isoUtc(const QDateTime &utc)
{
    return utc.isValid() ? utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z') : QString();
}

FilingStatusCounts countFilings(const QList<FilingStatusRow> &rows)
{
    FilingStatusCounts c;
    for (const FilingStatusRow &r : rows) {
        ++c.total;
        if (r.filed())
            ++c.filed;
        if (r.refusedAttempts > 0)
            ++c.withRefusals;
    }
    return c;
}

QString countsText(const FilingStatusCounts &c, bool logAvailable)
{
    QString text = QStringLiteral("%1 of %2 filed, %3 not filed").arg(c.filed).arg(c.total).arg(c.notFiled());
    if (logAvailable)
        text += QStringLiteral(", %1 with refused attempts").arg(c.withRefusals);
    return text;
}

namespace {

bool sameText(const QString &filter, const QString &value)
{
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
    switch (show) {
    case Show::All: return true;
    case Show::NotFiled: return !row.filed();
    case Show::Filed: return row.filed();
    case Show::Refused: return row.refusedAttempts > 0;
    }
    return true;
}

QString filingStatusScope(const AppState &state)
{
    QString level = state.permissionLevels[0];
    if (level.isEmpty() || level == QLatin1String("N"))
        level = state.permissionLevels[3];
    QString ignored;
    return DeriveSecurityFlag(level, state.employeeRegion, state.scopeCode, ignored);
}

bool withinScope(const QString &scopeFlag, const FilingStatusRow &row)
{
    return checkScope(scopeFlag, row.region, row.state).isEmpty();
}

QString filingStatusSql(int year, bool withLog)
{
    const QString y = QString::number(year);
    QStringList expected;
    for (const QString &s : ExpectedToFileStatuses)
        expected << QLatin1Char('\'') + s.toUpper().replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    // Two reports of one credit union in a year: the latest counts, as it is
    // the one File > Open > Charter Number retrieves for that year.
    QString sql = QStringLiteral("select c.CU_Number, c.CU_Name, c.state, c.Region, c.SE, c.District, c.status, "
                                 "r.Report_Date, r.uploaded_at, r.uploaded_by");
    if (withLog)
        sql += QStringLiteral(", l.refused, l.attempted_at, l.outcome, l.reason");
    sql +=
        QStringLiteral(" from CU030 c left join (select join_number, Report_Date, uploaded_at, uploaded_by, "
                       "row_number() over (partition by join_number order by substr(Report_Date, 1, 2) desc, "
                       "substr(Report_Date, 4, 2) desc) as pick from QVXReport where substr(Report_Date, 7, 4) = '") +
        y + QStringLiteral("') r on r.join_number = c.Join_Number and r.pick = 1");
    if (withLog)
        sql += QStringLiteral(" left join (select cu_number, attempted_at, outcome, reason, "
                              "count(*) over (partition by cu_number) as refused, "
                              "row_number() over (partition by cu_number order by attempted_at desc, attempt_id desc) "
                              "as pick from qvx_filing_log where outcome <> 'accepted' and cu_number is not null and "
                              "(substr(report_date, 7, 4) = '") +
               y +
               QStringLiteral("' or ((report_date is null or trim(report_date) = '') and "
                              "substr(attempted_at, 1, 4) = '") +
               QString::number(year + 1) + QStringLiteral("'))) l on l.cu_number = c.CU_Number and l.pick = 1");
    sql += QStringLiteral(" where r.join_number is not null or upper(trim(c.status)) in (") +
           expected.join(QStringLiteral(", ")) + QStringLiteral(") order by c.CU_Number");
    return sql;
}

QString filingLogProbeSql()
{
    return QStringLiteral("select attempt_id, attempted_at, cu_number, report_date, outcome, reason "
                          "from qvx_filing_log where 1 = 0");
}

QList<FilingStatusRow> filingStatusRows(const ResultArray &answer, bool withLog, const QString &scopeFlag)
{
    QList<FilingStatusRow> rows;
    rows.reserve(answer.rowUpperBound());
    for (int i = 0; i < answer.rowUpperBound(); ++i) {
        FilingStatusRow r;
        r.charter = answer.value(i, 0).toInt();
        r.name = answer.text(i, 1);
        r.state = answer.text(i, 2);
        r.region = answer.text(i, 3);
        if (!withinScope(scopeFlag, r))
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
                r.lastRefusedAt = storedTimeUtc(answer.text(i, 11));
                const QString reason = answer.text(i, 13).trimmed();
                r.lastRefusal = reason.isEmpty() ? answer.text(i, 12).trimmed() : reason;
            }
        }
        rows.append(std::move(r));
    }
    return rows;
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
                data.MyResultSet(filingLogProbeSql(), 3, 1, probeError);
                const bool withLog = probeError.trimmed().isEmpty();
                QString queryError;
                const ResultArray answer = data.MyResultSet(filingStatusSql(year, withLog), 3, 1, queryError);
                if (!queryError.trimmed().isEmpty()) {
                    errorText = queryError.trimmed();
                    outcome = FilingStatusOutcome::ServerError;
                } else {
                    result.year = year;
                    result.logAvailable = withLog;
                    result.rows = filingStatusRows(answer, withLog, filingStatusScope(ctx.state));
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
    if (hooks.setStatus)
        hooks.setStatus(outcome == FilingStatusOutcome::ServerBusy ? server_text::ServerBusy : server_text::Ready);
    return outcome;
}

QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString filingStatusCsvLine(const FilingStatusRow &r, bool withLog)
{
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
    for (QString &c : cells)
        c = csvField(c);
    return cells.join(QLatin1Char(','));
}

} // namespace qvx
