/*
 * Runs the diff command from the command line. It checks the arguments, fetches two reports from
 * the central database, compares them with CompareReports, writes the result as text or CSV to
 * out, and returns the exit code. One path compares two years through FetchServerReport, and
 * notFoundReason explains a missing report. The other compares two versions of one year's report
 * through FetchReportVersion. The retrieval's messages go to err through StreamDialogs, prefixed
 * with charter and year in the year path, and the federal access check runs before any fetch.
 */
#include "regional/diff_tool.h"

#include "central/server_access.h"
#include "core/app_state.h"
#include "platform/runtime_error.h"
#include "regional/filing_status.h"
#include "regional/report_history.h"
#include "regional/retrieval.h"
#include "regional/stream_dialogs.h"
#include "report/report_diff.h"
#include "rules/delimited_text.h"

#include <QRegularExpression>
#include <QTextStream>

namespace qvx {

namespace {

// Whether a report came; the retrieval's dialogs have said why not, except
// when the server could not be had at all.
bool loaded(RetrievalOutcome outcome, QTextStream &err)
{
    // GaveUp is the only outcome given a message here; NotFound and refusals return false and add
    // nothing.
    if (outcome == RetrievalOutcome::GaveUp)
        err << "The central database could not be reached." << Qt::endl;
    return outcome == RetrievalOutcome::Loaded;
}

const char Usage[] = "usage: qvx5 diff CHARTER YEAR [--with YEAR2 | --version N [--with-version M]] [--csv] "
                     "(CHARTER: up to 5 digits, YEAR: 4 digits, N and M: version numbers from 1)";

// One side of the comparison: what it is, for the text's first lines.
// The stored report date and uploader are shown as plain text on the line.
QString sideLine(const QString &charter, const QString &year, const Report &report, const QString &uploader)
{
    QString line = QStringLiteral("charter ") + charter + QStringLiteral(", ") + year +
                   QStringLiteral(" (report date ") + terminalText(report.header(slot::Report_Date));
    // An empty uploader leaves only the report date inside the parentheses.
    if (!uploader.isEmpty())
        line += QStringLiteral("; ") + terminalText(uploader);
    return line + QLatin1Char(')');
}

// The comparison of two versions of charter's report of year.
int diffVersions(AppState &state, const QString &charter, int year, int newerVersion, int olderVersion, bool csv,
                 QTextStream &out, QTextStream &err, Clock &clock)
{
    // olderVersion is N - 1 unless given, so "--version 1" alone arrives here as 0 and is refused
    // before any server call.
    if (olderVersion < 1) {
        err << "Version " << newerVersion << " of charter " << charter << "'s " << year
            << " report is its first; there is none before it to compare with (--with-version M)." << Qt::endl;
        return DiffFailed;
    }
    StreamDialogs dialogs(err);
    Context ctx{state, dialogs, clock};
    const auto fetch = [&](int version, Report &report, ReportVersion &found) {
        return loaded(FetchReportVersion(ctx, {}, charter, year, version, report, found), err);
    };
    Report before;
    Report after;
    ReportVersion beforeVersion;
    ReportVersion afterVersion;
    // The older version is fetched first; if it fails, the newer one is never requested.
    if (!fetch(olderVersion, before, beforeVersion) || !fetch(newerVersion, after, afterVersion))
        return DiffFailed;
    const auto side = [&](const ReportVersion &v, const Report &report) {
        // The year text carries the version, so a line reads "charter 12345, 2023 version 2 (…".
        return sideLine(charter, QString::number(year) + QStringLiteral(" version ") + QString::number(v.version),
                        report, versionStoredText(v));
    };
    const ReportDiff diff = CompareReports(before, after);
    if (csv)
        out << diffCsv(diff);
    else
        out << "--- " << side(beforeVersion, before) << '\n'
            << "+++ " << side(afterVersion, after) << '\n'
            << diffText(diff);
    out.flush();
    // The exit code is 0 when the diff is empty and 1 otherwise; failures returned 2 earlier.
    return diff.isEmpty() ? DiffSame : DiffDiffers;
}

// Why charter has no report of year for this user: the credit union is not
// known, lies outside the user's scope, or has not filed that year. Empty
// when the central database cannot say.
QString notFoundReason(Context &ctx, const QString &charter, const QString &year)
{
    // reason stays empty on a failed connect, on a server error text, or when a RuntimeError is
    // thrown.
    QString reason;
    ServerCallerTexts texts = server_caller::Search;
    // The shared search texts are copied, so limiting this extra lookup to one attempt leaves
    // other searches as they were.
    texts.attempts = 1;
    ServerSession session(ctx, texts, {});
    try {
        if (session.connect()) {
            QString errorText;
            const ResultArray rows = session.data().MyResultSet(
                QStringLiteral("select CU_Number, Region, state from CU030 where CU_Number = ") +
                    QString::number(charter.toInt()),
                3, 1, errorText);
            if (errorText.trimmed().isEmpty()) {
                if (rows.rowUpperBound() == 0) {
                    reason = QStringLiteral("no credit union has that charter number");
                } else {
                    FilingStatusRow row;
                    row.charter = rows.value(0, 0).toInt();
                    row.region = rows.text(0, 1);
                    row.state = rows.text(0, 2);
                    // The same scope test as the filing status list, so the reason agrees with
                    // what that list would show.
                    const FilingStatusScope scope = filingStatusScope(ctx.state);
                    reason = withinScope(scope, row) ? QStringLiteral("not filed for ") + year
                                                     : QStringLiteral("the credit union is outside your scope");
                }
            }
            session.data().CloseIt();
        }
    } catch (const RuntimeError &) {
        // The refusal already said stands alone.
    }
    session.release();
    return reason;
}

} // namespace

int runDiffCommand(AppState &state, const QStringList &args, QTextStream &out, QTextStream &err, Clock &clock)
{
    // Charter one to five digits, year exactly four digits, and versions from 1 with at most nine
    // digits so toInt fits an int.
    static const QRegularExpression charterDigits(QStringLiteral("^[0-9]{1,5}$"));
    static const QRegularExpression yearDigits(QStringLiteral("^[0-9]{4}$"));
    static const QRegularExpression versionDigits(QStringLiteral("^[1-9][0-9]{0,8}$"));
    QStringList positional;
    QString older;
    QString newerVersion;
    QString olderVersion;
    bool csv = false;
    // Options may stand anywhere among the positionals. A repeated --with, --version or
    // --with-version, or one given as the last argument, falls to the dash branch and gets the
    // usage text.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--csv")) {
            csv = true;
        } else if (a == QLatin1String("--with") && i + 1 < args.size() && older.isNull()) {
            older = args.at(++i).trimmed();
        } else if (a == QLatin1String("--version") && i + 1 < args.size() && newerVersion.isNull()) {
            newerVersion = args.at(++i).trimmed();
        } else if (a == QLatin1String("--with-version") && i + 1 < args.size() && olderVersion.isNull()) {
            olderVersion = args.at(++i).trimmed();
        } else if (a.startsWith(QLatin1Char('-'))) {
            err << Usage << Qt::endl;
            return DiffFailed;
        } else {
            positional << a.trimmed();
        }
    }
    // Versions are compared within one year; --with compares years.
    const bool byVersion = !newerVersion.isNull();
    // Rejects anything but two positionals, a bad charter or year, a --with that is not four
    // digits, --version combined with --with, a bad version number, or --with-version without
    // --version.
    if (positional.size() != 2 || !charterDigits.match(positional.at(0)).hasMatch() ||
        !yearDigits.match(positional.at(1)).hasMatch() || (!older.isNull() && !yearDigits.match(older).hasMatch()) ||
        (byVersion && (!older.isNull() || !versionDigits.match(newerVersion).hasMatch())) ||
        (!olderVersion.isNull() && (!byVersion || !versionDigits.match(olderVersion).hasMatch()))) {
        err << Usage << Qt::endl;
        return DiffFailed;
    }
    const QString charter = positional.at(0);
    const QString newer = positional.at(1);
    if (older.isNull())
        older = QString::number(newer.toInt() - 1).rightJustified(4, QLatin1Char('0'));
    // The federal access check runs before either path fetches anything.
    if (federalAccessDenied(state, charter)) {
        err << retrieval_text::FederalDenied << Qt::endl;
        return DiffFailed;
    }
    if (byVersion)
        return diffVersions(state, charter, newer.toInt(), newerVersion.toInt(),
                            olderVersion.isNull() ? newerVersion.toInt() - 1 : olderVersion.toInt(), csv, out, err,
                            clock);

    // Each report as the retrieval would load it; its messages say which year
    // they are about, and a report not found says why.
    const auto fetch = [&](const QString &year, Report &report, QString &uploader) {
        // The prefix reads like "charter 12345, 2023: " and starts every message about that year.
        const QString prefix =
            QStringLiteral("charter ") + charter + QStringLiteral(", ") + year + QStringLiteral(": ");
        StreamDialogs dialogs(err, prefix);
        Context ctx{state, dialogs, clock};
        const RetrievalOutcome outcome = FetchServerReport(ctx, {}, charter, year, report, &uploader);
        // Only a report not found asks the server why; an empty reason adds no line.
        if (outcome == RetrievalOutcome::NotFound)
            if (const QString why = notFoundReason(ctx, charter, year); !why.isEmpty())
                err << prefix << why << '.' << Qt::endl;
        return loaded(outcome, err);
    };
    Report before;
    Report after;
    QString beforeBy;
    QString afterBy;
    // The year asked for first: when neither is there, that is the one to name.
    if (!fetch(newer, after, afterBy) || !fetch(older, before, beforeBy))
        return DiffFailed;

    // before holds the older year and after the year asked for, matching the --- and +++ lines.
    const ReportDiff diff = CompareReports(before, after);
    if (csv) {
        out << diffCsv(diff);
    } else {
        out << "--- " << sideLine(charter, older, before, beforeBy) << '\n'
            << "+++ " << sideLine(charter, newer, after, afterBy) << '\n'
            << diffText(diff);
    }
    out.flush();
    return diff.isEmpty() ? DiffSame : DiffDiffers;
}

QString diffCommandHelp()
{
    // The text is kept in step with the checks in runDiffCommand: the defaults, the exit codes and
    // the forms of the options.
    return QStringLiteral("  qvx5 diff CHARTER YEAR [--with YEAR2 | --version N [--with-version M]] [--csv]\n"
                          "      Regional Office mode: what changed in the report of CHARTER from YEAR2\n"
                          "      (YEAR - 1 unless given) to YEAR, both from the central database, or with\n"
                          "      the option --version from version M (N - 1 unless given) of YEAR's report\n"
                          "      to its version N (qvx5 history lists them): header fields, officials and\n"
                          "      branches added, removed or closed, and changed field by field, control\n"
                          "      characters and line ends in a value shown as \\xNN and \" / \". --csv writes\n"
                          "      the lines section,change,key,field,old,new, a value that begins with =,\n"
                          "      +, -, @, a tab or a carriage return with a ' in front.\n"
                          "      Exit status: 0 no differences, 1 differences, 2 a report not found or\n"
                          "      refused, or a failure.\n");
}

} // namespace qvx
