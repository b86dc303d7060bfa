/*
 * Reads and formats the stored versions of a charter's reports and decides which of them a user
 * may be handed. Version rows come from the GetQVXVersions and GetQVXVersion procedures. For a
 * user whose first permission level is "S", each version is kept only if its report date matches a
 * report on file whose state the user may read; ReportDatesOnFile reads those report dates in the
 * same session. ReadReportHistory and FetchReportVersion, once they get as far as a session, run
 * their queries, close the data object, release the session and set the status back to Ready
 * whatever happened.
 */
#include "regional/report_history.h"

#include "central/report_store.h"
#include "central/sql_components.h"
#include "core/app_state.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "regional/stream_dialogs.h"
#include "report/report_file.h"

#include <QRegularExpression>
#include <QTextStream>

namespace qvx {

QString versionStoredText(const ReportVersion &version)
{
    // When storedTimeUtc gives no valid time, the stored text is shown as it came from the
    // database.
    const QDateTime at = storedTimeUtc(version.storedAt);
    const QString when = at.isValid() ? at.toUTC().toString(QStringLiteral("MM/dd/yyyy hh:mm")) + QStringLiteral(" UTC")
                                      : version.storedAt;
    return QStringLiteral("stored ") + when + QStringLiteral(" by ") + version.uploadedBy;
}

QString versionNotFoundText(const QString &charter, int year, int version, int count)
{
    const QString what = QStringLiteral("Version ") + QString::number(version) + QStringLiteral(" of charter ") +
                         charter + QStringLiteral("'s ") + QString::number(year) +
                         QStringLiteral(" report was not found; ");
    // A count of 0 means the year has no readable report, so no version count is named; a count of
    // 1 takes the singular. E.g. version 4 with count 3 ends in "it has 3 versions."
    if (count == 0)
        return what + QStringLiteral("there is no report of ") + QString::number(year) + QStringLiteral(" on file.");
    return what + QStringLiteral("it has ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" version.") : QStringLiteral(" versions."));
}

QList<ReportVersion> versionsFromRows(const ResultArray &rows, int charter)
{
    QList<ReportVersion> versions;
    // rowUpperBound is used as the row count here: rows 0 to rowUpperBound - 1, each one version,
    // kept in the database's order.
    for (int r = 0; r < rows.rowUpperBound(); ++r) {
        ReportVersion v;
        v.charter = charter;
        v.version = rows.value(r, version_column::version).toInt();
        v.storedAt = rows.text(r, version_column::storedAt);
        v.uploadedBy = rows.text(r, version_column::uploadedBy);
        v.channel = rows.text(r, version_column::channel);
        v.officials = rows.value(r, version_column::officials).toInt();
        v.branches = rows.value(r, version_column::branches).toInt();
        v.sha256 = rows.text(r, version_column::sha256);
        v.reportDate = rows.text(r, version_column::reportDate);
        v.id = rows.value(r, version_column::versionId).toLongLong();
        v.year = rows.value(r, version_column::reportYear).toInt();
        versions << v;
    }
    return versions;
}

bool ReportDatesOnFile(DataObject &data, int charter, QMap<QString, QString> &stateByDate, QString &errorText)
{
    stateByDate.clear();
    errorText.clear();
    // The charter goes into the SQL as a formatted int, so only an optional minus sign and digits
    // reach the text.
    const ResultArray rows =
        data.MyResultSet(QStringLiteral("select q.Report_Date, q.state from QVXReport q, CU030 c "
                                        "where c.Join_Number = q.join_number and c.CU_Number = ") +
                             QString::number(charter),
                         3, 1, errorText);
    // Failure is read from errorText, not from the result: a blank text means success.
    if (!errorText.trimmed().isEmpty())
        return false;
    for (int r = 0; r < rows.rowUpperBound(); ++r)
        stateByDate.insert(rows.text(r, 0).trimmed(), rows.text(r, 1));
    return true;
}

bool versionReadable(const AppState &state, const QMap<QString, QString> &stateByDate, const QString &reportDate)
{
    // A version whose report is not on file (which no store leaves) has no
    // state to be read by.
    const auto it = stateByDate.constFind(reportDate.trimmed());
    // A date not on file is readable for anyone not at level "S" and refused for a state-level
    // user.
    if (it == stateByDate.constEnd())
        return state.permissionLevels[0] != QLatin1String("S");
    return !otherStateDenied(state, it.value());
}

bool ReadableVersions(const AppState &state, DataObject &data, int charter, int year, QList<ReportVersion> &versions,
                      QString &errorText)
{
    versions.clear();
    errorText.clear();
    const ResultArray rows = data.MyResultSet(QStringLiteral("GetQVXVersions ") + QString::number(charter) +
                                                  QStringLiteral(", ") + QString::number(year),
                                              3, 1, errorText);
    if (!errorText.trimmed().isEmpty())
        return false;
    const QList<ReportVersion> all = versionsFromRows(rows, charter);
    // Users not at level "S" get every version without the second query; only state-level users
    // pay for ReportDatesOnFile.
    if (state.permissionLevels[0] != QLatin1String("S")) {
        versions = all;
        return true;
    }
    QMap<QString, QString> stateByDate;
    if (!ReportDatesOnFile(data, charter, stateByDate, errorText))
        return false;
    for (const ReportVersion &v : all)
        if (versionReadable(state, stateByDate, v.reportDate))
            versions << v;
    return true;
}

HistoryOutcome ReadReportHistory(Context &ctx, const ServerHooks &hooks, const QString &charter, int year,
                                 QList<ReportVersion> &versions, QString &errorText, int attempts)
{
    versions.clear();
    errorText.clear();
    bool ok = false;
    const int number = charter.trimmed().toInt(&ok);
    // A charter that is not a non-negative number, e.g. "-5" or "abc", gives GaveUp without
    // connecting.
    if (!ok || number < 0)
        return HistoryOutcome::GaveUp;
    if (federalAccessDenied(ctx.state, charter.trimmed()))
        return HistoryOutcome::FederalDenied;
    // The retrieval's texts are reused with only the attempt count changed, so a caller passing 1
    // gets a single try.
    ServerCallerTexts texts = server_caller::Retrieval;
    texts.attempts = attempts;
    HistoryOutcome outcome = HistoryOutcome::GaveUp;
    ServerSession session(ctx, texts, hooks);
    // outcome stays GaveUp when connect fails or a RuntimeError is thrown.
    try {
        if (session.connect()) {
            DataObject &data = session.data();
            outcome = ReadableVersions(ctx.state, data, number, year, versions, errorText) ? HistoryOutcome::Listed
                                                                                           : HistoryOutcome::ServerError;
            data.CloseIt();
        }
    } catch (const RuntimeError &) {
        // As when the server cannot be had.
    }
    session.release();
    if (hooks.setStatus)
        hooks.setStatus(server_text::Ready);
    // Only a Listed outcome returns versions, so a failure part way through leaves none.
    if (outcome != HistoryOutcome::Listed)
        versions.clear();
    return outcome;
}

RetrievalOutcome FetchReportVersion(Context &ctx, const ServerHooks &hooks, const QString &charter, int year,
                                    int version, Report &target, ReportVersion &found)
{
    // Messages are collected in message and said once, after the session is released.
    const auto say = [&ctx](const QString &text) { ctx.dialogs.message(text, OKOnly, QString()); };
    found = ReportVersion();
    bool ok = false;
    const int number = charter.trimmed().toInt(&ok);
    // A bad charter is reported as not found, and a federal charter for a state-level user as
    // OtherState, both before connecting.
    if (!ok || number < 0) {
        say(retrieval_text::NotFound);
        return RetrievalOutcome::NotFound;
    }
    if (federalAccessDenied(ctx.state, charter.trimmed())) {
        say(retrieval_text::FederalDenied);
        return RetrievalOutcome::OtherState;
    }
    RetrievalOutcome outcome = RetrievalOutcome::GaveUp;
    QString message;
    QByteArray document;
    ServerSession session(ctx, server_caller::Retrieval, hooks);
    try {
        if (session.connect()) {
            DataObject &data = session.data();
            QString errorText;
            const ResultArray row = data.MyResultSet(QStringLiteral("GetQVXVersion ") + QString::number(number) +
                                                         QStringLiteral(", ") + QString::number(year) +
                                                         QStringLiteral(", ") + QString::number(version),
                                                     3, 1, errorText);
            QMap<QString, QString> stateByDate;
            const bool stateLevel = ctx.state.permissionLevels[0] == QLatin1String("S");
            // Report dates are read only when a row came back and the user is state-level. The
            // return value is not used: an error text it leaves turns the outcome into ServerError
            // just below.
            if (errorText.trimmed().isEmpty() && row.rowUpperBound() > 0 && stateLevel)
                ReportDatesOnFile(data, number, stateByDate, errorText);
            if (!errorText.trimmed().isEmpty()) {
                message = errorText;
                outcome = RetrievalOutcome::ServerError;
            } else if (row.rowUpperBound() == 0) {
                // How many there are, so the user can ask again for one of them.
                QList<ReportVersion> versions;
                // The count covers readable versions only, so a state-level user is not told how
                // many versions another state's reports have.
                if (ReadableVersions(ctx.state, data, number, year, versions, errorText)) {
                    message = versionNotFoundText(charter.trimmed(), year, version, int(versions.size()));
                    outcome = RetrievalOutcome::NotFound;
                } else {
                    message = errorText;
                    outcome = RetrievalOutcome::ServerError;
                }
            } else {
                // Only the first row is used.
                found = versionsFromRows(row, number).constFirst();
                if (stateLevel && !versionReadable(ctx.state, stateByDate, found.reportDate)) {
                    message = retrieval_text::OtherState;
                    outcome = RetrievalOutcome::OtherState;
                    // An unreadable version clears found, so the caller gets none of its details.
                    found = ReportVersion();
                } else {
                    document = row.value(0, version_column::document).toByteArray();
                    outcome = RetrievalOutcome::Loaded;
                }
            }
            data.CloseIt();
        }
    } catch (const RuntimeError &) {
        // As when the server cannot be had.
    }
    session.release();
    if (hooks.setStatus)
        hooks.setStatus(server_text::Ready);

    // The document is parsed after the session is released, so the server is not held while it
    // parses.
    if (outcome == RetrievalOutcome::Loaded) {
        // The stored document is the writer's own; one that does not read
        // back (a value too long for a start tag) is said, not half loaded.
        Report report;
        QString said;
        QTextStream sink(&said);
        StreamDialogs quiet(sink);
        // Starts at 1 so that a RuntimeError from the parser counts as a failed read.
        int rc = 1;
        try {
            rc = readReportDocument(document, report, quiet);
        } catch (const RuntimeError &) {
        }
        if (rc != 0) {
            sink.flush();
            // The parser's own messages, caught in the sink, are added after a colon when there
            // are any.
            message = QStringLiteral("Version ") + QString::number(version) + QStringLiteral(" of charter ") +
                      charter.trimmed() + QStringLiteral("'s ") + QString::number(year) +
                      QStringLiteral(" report does not read as a report") +
                      (said.trimmed().isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + said.trimmed());
            outcome = RetrievalOutcome::ServerError;
            found = ReportVersion();
        } else {
            // target is assigned only here, so it keeps its previous content on every other
            // outcome.
            target = report;
        }
    }
    // At most one message is said, and only after the status is back to Ready.
    if (!message.isEmpty())
        say(message);
    return outcome;
}

} // namespace qvx
