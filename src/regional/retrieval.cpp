#include "regional/retrieval.h"

#include "core/app_state.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "regional/report_history.h"

#include <QDateTime>

#include <algorithm>
#include <functional>

namespace qvx {

bool federalAccessDenied(const AppState &state, const QString &charter)
{
    bool ok = false;
    const qlonglong n = charter.toLongLong(&ok);
    return state.permissionLevels[0] == QLatin1String("S") && ok && !isStateCharter(n);
}

bool otherStateDenied(const AppState &state, const QString &reportState)
{
    return state.permissionLevels[0] == QLatin1String("S") &&
           (state.scopeCode.isEmpty() || reportState != state.scopeCode);
}

namespace {

QString officialsSql(const QString &join, const QString &date)
{
    return QStringLiteral("Select LastName ") + QStringLiteral(" ,FirstName ") + QStringLiteral(" ,MidInit ") +
           QStringLiteral(" ,Title ") + QStringLiteral(" ,Status ") + QStringLiteral(" ,STREET ") +
           QStringLiteral(" ,CITY ") + QStringLiteral(" ,STATE ") + QStringLiteral(" ,ZIP_CODE ") +
           QStringLiteral(" ,HPhone ") + QStringLiteral(" ,WPhone ") + QStringLiteral(" ,email ") +
           QStringLiteral(" ,AcctNumber ") + QStringLiteral(" From officials ") +
           QStringLiteral(" Where JOIN_NUMBER = ") + join + QStringLiteral(" and Report_Date = '") + date +
           QStringLiteral("'");
}

QString branchesSql(const QString &join, const QString &date)
{
    return QStringLiteral("Select Name ") + QStringLiteral(" ,STREET ") + QStringLiteral(" ,CITY ") +
           QStringLiteral(" ,STATE ") + QStringLiteral(" ,ZIPCODE ") + QStringLiteral(" ,Country ") +
           QStringLiteral(" ,Phone ") + QStringLiteral(" ,IsForeign ") + QStringLiteral(" From Branches ") +
           QStringLiteral(" Where JOIN_NUMBER = ") + join + QStringLiteral(" and Report_Date = '") + date +
           QStringLiteral("'");
}

// The join number as the old conversion wrote it; a text that is no number
// stays as it is.
QString joinKey(const QVariant &v)
{
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    return ok ? withSignBlank(n) : v.toString();
}

// Who put the report into the central database and when, from the columns
// after the 26 header slots; empty when the server does not say.
QString uploaderText(const ResultArray &head)
{
    const QString by = head.text(0, 27).trimmed();
    if (by.isEmpty())
        return QString();
    QDateTime at = QDateTime::fromString(head.text(0, 28).trimmed(), Qt::ISODate);
    if (!at.isValid())
        return retrieval_text::UploadedBy + by;
    return retrieval_text::UploadedBy + by + QStringLiteral(" on ") +
           at.toUTC().toString(QStringLiteral("MM/dd/yyyy hh:mm")) + QStringLiteral(" UTC");
}

} // namespace

namespace {

// The retrieval's loading into target, with its checks, its messages and the
// window's steps of hooks (each may be empty).
RetrievalOutcome loadServerReport(Context &ctx, const RetrievalHooks &hooks, const QString &charter,
                                  const QString &year, Report &report, QString &uploader)
{
    AppState &state = ctx.state;
    const auto status = [&hooks](const QString &t) {
        if (hooks.server.setStatus)
            hooks.server.setStatus(t);
    };
    const auto say = [&ctx](const QString &text) { ctx.dialogs.message(text, OKOnly, QString()); };

    RetrievalOutcome outcome = RetrievalOutcome::GaveUp;
    // A failing step is skipped and the next one runs; what failed is said
    // once the server is let go, so the user knows the report is incomplete.
    QStringList failedSteps;
    const auto step = [&failedSteps](const std::function<void()> &fn) {
        try {
            fn();
        } catch (const RuntimeError &e) {
            failedSteps << e.numberText() + QStringLiteral(" - ") + e.description();
        }
    };
    // The window's own steps stop at a stored value they cannot show and
    // leave the rest as filled; the report itself is whole, so nothing is said.
    const auto windowStep = [](const std::function<void()> &fn) {
        if (!fn)
            return;
        try {
            fn();
        } catch (const RuntimeError &) {
        }
    };
    ServerSession session(ctx, server_caller::Retrieval, hooks.server);
    try {
        if (session.connect()) {
            DataObject &data = session.data();
            QString errorText;
            const ResultArray head = data.MyResultSet(
                QStringLiteral("GetQVXRecord ") + charter + QStringLiteral(", ") + year, 3, 1, errorText);
            if (!errorText.trimmed().isEmpty()) {
                say(errorText);
                data.CloseIt();
                outcome = RetrievalOutcome::ServerError;
            } else if (head.rowUpperBound() == 0) {
                say(retrieval_text::NotFound);
                data.CloseIt();
                outcome = RetrievalOutcome::NotFound;
            } else if (otherStateDenied(state, head.text(0, 8))) {
                say(retrieval_text::OtherState);
                data.CloseIt();
                outcome = RetrievalOutcome::OtherState;
            } else {
                const QString join = joinKey(head.value(0, 0));
                const QString date = head.text(0, 4);
                uploader = uploaderText(head);
                for (int i = 0; i <= slot::comments; ++i)
                    report.setHeader(i, head.text(0, i + 1));
                // From here on the report is being replaced. A step that fails
                // is skipped and the next one runs, so a fault in one query
                // cannot leave the new header with the previous report's lists
                // or under its file name, where a later save would write it.
                windowStep(hooks.fillMainForm);
                step([&] { data.CloseIt(); });

                for (int r = 0; r < Report::OfficialRows; ++r)
                    report.blankOfficial(r);
                report.setOfficialCount(0);
                step([&] {
                    errorText.clear();
                    const ResultArray officials = data.MyResultSet(officialsSql(join, date), 3, 1, errorText);
                    if (!errorText.trimmed().isEmpty()) {
                        say(errorText);
                    } else if (officials.rowUpperBound() > 0) {
                        const int n = std::min(officials.rowUpperBound(), Report::MaxOfficials);
                        const int columns = std::min(officials.columnUpperBound(), ocol::acctnumber + 1);
                        for (int r = 0; r < n; ++r)
                            for (int c = 0; c < columns; ++c)
                                report.setOfficial(r, c, officials.text(r, c));
                        report.setOfficialCount(n);
                    } else {
                        status(retrieval_text::NoOfficials);
                    }
                });
                windowStep(hooks.refreshOfficialsGrid);
                step([&] { data.CloseIt(); });

                for (int r = 0; r < Report::BranchRows; ++r)
                    report.setBranchRow(r, Report::BranchRow{});
                report.setBranchCount(0);
                step([&] {
                    errorText.clear();
                    const ResultArray branches = data.MyResultSet(branchesSql(join, date), 3, 1, errorText);
                    if (!errorText.trimmed().isEmpty()) {
                        say(errorText);
                    } else if (branches.rowUpperBound() > 0) {
                        const int n = std::min(branches.rowUpperBound(), Report::MaxBranches);
                        const int columns = std::min(branches.columnUpperBound(), bcol::isforeign + 1);
                        for (int r = 0; r < n; ++r)
                            for (int c = 0; c < columns; ++c)
                                report.setBranch(r, c, branches.text(r, c));
                        report.setBranchCount(n);
                    }
                });
                step([&] { data.CloseIt(); });

                outcome = RetrievalOutcome::Loaded;
            }
        }
    } catch (const RuntimeError &) {
        // A component that fails is not reported by itself: the retrieval
        // ends as when the server cannot be had.
    }
    session.release();
    for (const QString &failure : failedSteps)
        say(failure);
    return outcome;
}

} // namespace

RetrievalOutcome RetrieveServerReport(Context &ctx, const RetrievalHooks &hooks, const QString &charter,
                                      const QString &year)
{
    QString uploader;
    const RetrievalOutcome outcome = loadServerReport(ctx, hooks, charter, year, ctx.state.report, uploader);
    if (outcome == RetrievalOutcome::Loaded) {
        // The window's own step: a caption it cannot show leaves the rest done.
        try {
            if (hooks.setCaption)
                hooks.setCaption(retrieval_text::CaptionPrefix + charter);
        } catch (const RuntimeError &) {
        }
        ctx.state.currentFileName.clear();
    }
    if (hooks.server.setStatus)
        hooks.server.setStatus(server_text::Ready);
    if (outcome == RetrievalOutcome::Loaded && hooks.showUploader)
        hooks.showUploader(uploader);
    return outcome;
}

RetrievalOutcome FetchServerReport(Context &ctx, const ServerHooks &hooks, const QString &charter, const QString &year,
                                   Report &target, QString *uploader)
{
    RetrievalHooks quiet;
    quiet.server = hooks;
    Report fetched;
    QString by;
    const RetrievalOutcome outcome = loadServerReport(ctx, quiet, charter, year, fetched, by);
    if (hooks.setStatus)
        hooks.setStatus(server_text::Ready);
    if (outcome == RetrievalOutcome::Loaded) {
        target = fetched;
        if (uploader)
            *uploader = by;
    }
    return outcome;
}

bool ReportYears(Context &ctx, const ServerHooks &hooks, const QString &charter, QStringList &years,
                 QList<ReportVersion> *versions)
{
    years.clear();
    if (versions)
        versions->clear();
    bool ok = false;
    const int number = charter.trimmed().toInt(&ok);
    if (!ok || number < 0 || federalAccessDenied(ctx.state, charter.trimmed()))
        return false;
    ServerCallerTexts texts = server_caller::Search;
    texts.attempts = 1;
    bool asked = false;
    ServerSession session(ctx, texts, hooks);
    try {
        if (session.connect()) {
            DataObject &data = session.data();
            QString errorText;
            QMap<QString, QString> stateByDate;
            asked = ReportDatesOnFile(data, number, stateByDate, errorText);
            data.CloseIt();
            for (auto it = stateByDate.constBegin(); asked && it != stateByDate.constEnd(); ++it) {
                const QString year = it.key().mid(6, 4);
                if (otherStateDenied(ctx.state, it.value()))
                    continue;
                bool digits = false;
                year.toInt(&digits);
                if (year.size() == 4 && digits && !years.contains(year))
                    years << year;
            }
            // The versions help as the years do: a failure leaves none.
            if (asked && versions) {
                const ResultArray rows = data.MyResultSet(
                    QStringLiteral("GetQVXVersions ") + QString::number(number) + QStringLiteral(", 0"), 3, 1,
                    errorText);
                data.CloseIt();
                if (errorText.trimmed().isEmpty())
                    for (const ReportVersion &v : versionsFromRows(rows, number))
                        if (versionReadable(ctx.state, stateByDate, v.reportDate))
                            *versions << v;
            }
        }
    } catch (const RuntimeError &) {
        // No years to offer; the year is typed as before.
    }
    session.release();
    if (hooks.setStatus)
        hooks.setStatus(server_text::Ready);
    if (!asked) {
        years.clear();
        if (versions)
            versions->clear();
    }
    std::sort(years.begin(), years.end(), std::greater<QString>());
    return asked;
}

} // namespace qvx
