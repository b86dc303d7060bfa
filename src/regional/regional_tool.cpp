/*
 * Runs the Regional Office command-line search and retrieve commands and supplies their help text.
 * Each command checks its arguments, rejecting bad ones with a usage line and exit 2. It then
 * builds a Context whose dialogs write to err and calls the same charter search or report
 * retrieval the window uses. Search writes found rows to out and everything else to err; retrieve
 * writes only to err and to the file it is given. Retrieve checks the report in memory before
 * writing and the file on disk after. Exit codes are the RegionalExit values: 0 found or written,
 * 1 none or refused, 2 failure.
 */
#include "regional/regional_tool.h"

#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "platform/save_file.h"
#include "regional/charter_search.h"
#include "regional/report_history.h"
#include "regional/retrieval.h"
#include "regional/stream_dialogs.h"
#include "report/report_file.h"
#include "rules/delimited_text.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

namespace qvx {

int runSearchCommand(AppState &state, const QStringList &args, QTextStream &out, QTextStream &err, Clock &clock)
{
    SearchFields f;
    // Each flag except --old-names takes the next argument as its value, and a repeated flag keeps
    // its last value. An unknown flag, or a flag with nothing after it, stops with the usage line
    // and 2: for "--name" as the last argument, i + 1 equals args.size().
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--old-names")) {
            f.oldNames = true;
            continue;
        }
        QString *target = nullptr;
        if (a == QLatin1String("--name"))
            target = &f.name;
        else if (a == QLatin1String("--op"))
            target = &f.op;
        else if (a == QLatin1String("--region"))
            target = &f.region;
        else if (a == QLatin1String("--se"))
            target = &f.se;
        else if (a == QLatin1String("--district"))
            target = &f.district;
        else if (a == QLatin1String("--state"))
            target = &f.state;
        else if (a == QLatin1String("--status"))
            target = &f.status;
        if (!target || i + 1 >= args.size()) {
            err << "usage: qvx5 search [--name PATTERN] [--op like|=] [--region R] [--se SE] [--district N] "
                   "[--state ST] [--status S] [--old-names]"
                << Qt::endl;
            return RegionalFailed;
        }
        *target = args.at(++i);
    }
    // --op accepts like in any letter case, or = with blanks around it, and turns them into "Like"
    // or "   =" before a where clause is built. Any other value, an empty one included, is refused
    // before any query.
    if (f.op.compare(QLatin1String("like"), Qt::CaseInsensitive) == 0)
        f.op = QStringLiteral("Like");
    else if (f.op.trimmed() == QLatin1String("="))
        f.op = QStringLiteral("   =");
    else {
        err << "qvx5 search: --op is like or =" << Qt::endl;
        return RegionalFailed;
    }
    // The district is checked before any connection, so a bad one costs no database call.
    if (!districtAcceptable(f.district)) {
        err << search_text::DistrictNotNumber << Qt::endl;
        return RegionalFailed;
    }

    // Dialog messages from the search go to err. The status hook only records the latest status
    // text, which is printed only when the server is busy.
    StreamDialogs dialogs(err);
    Context ctx{state, dialogs, clock};
    QString status;
    ServerHooks hooks{[&status](const QString &t) { status = t; }, {}};
    SearchResult result;
    QString label;
    const SearchOutcome outcome =
        GetCharters(ctx, hooks, f.oldNames, f.oldNames ? MakeWhereClause2(f) : MakeWhereClause(f), result, label);
    switch (outcome) {
    case SearchOutcome::Found:
        for (int r = 0; r < result.shownRows; ++r) {
            // A cell is plain text on its line: a tab or a line end in a name
            // would otherwise split the line or forge one.
            QStringList cells;
            // Only the first seven cells of each shown row are written, in the order the help text
            // lists them.
            for (int c = 0; c < 7; ++c)
                cells << terminalText(result.cells[r][c]);
            out << cells.join(QLatin1Char('\t')) << '\n';
        }
        out.flush();
        // The window's count keeps a sign blank before the number; a line of
        // its own has no column to keep. It goes beside the found lines, not
        // among them, so what reads standard output gets only credit unions.
        err << label.trimmed() << Qt::endl;
        return RegionalFound;
    // No match and a server error add nothing here to what the dialogs already wrote to err.
    case SearchOutcome::NoMatch: return RegionalNone;
    case SearchOutcome::ServerError: return RegionalFailed;
    case SearchOutcome::ServerBusy: err << status << Qt::endl; return RegionalFailed;
    }
    return RegionalFailed;
}

namespace {

// Whether the document the writer makes of report reads back as a report.
bool readsAsReport(const Report &report)
{
    // Writes report to a document in memory and parses it back into a scratch Report; the parser's
    // messages land in a string that is thrown away. The result is true only when the parse
    // returns 0.
    Report back;
    QString said; // the signature is the writer's own: nothing is ever said
    QTextStream sink(&said);
    StreamDialogs quiet(sink);
    try {
        return readReportDocument(reportDocument(report, QString()), back, quiet) == 0;
    } catch (const RuntimeError &) {
        return false; // more rows than the tables hold
    }
}

} // namespace

int runRetrieveCommand(AppState &state, const QStringList &args, QTextStream &, QTextStream &err, Clock &clock)
{
    QStringList positional;
    QString outFile;
    QString versionText;
    // --out and --version take the next argument. The first --version wins; a second one, like any
    // other word, lands among the positionals, so the count check below fails. E.g. "1007 2025
    // --version 3 --out r.qvx" gives positionals 1007 and 2025 and version "3".
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--out") && i + 1 < args.size())
            outFile = args.at(++i);
        else if (args.at(i) == QLatin1String("--version") && i + 1 < args.size() && versionText.isNull())
            versionText = args.at(++i).trimmed();
        else
            positional << args.at(i);
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    static const QRegularExpression versionDigits(QStringLiteral("^[1-9][0-9]{0,8}$"));
    static const QRegularExpression yearDigits(QStringLiteral("^[0-9]{4}$"));
    // A version is of a report year, which is then four digits.
    const bool versionAsked = !versionText.isNull();
    // The charter must be 1 to 5 digits after trimming. The year is checked here only when a
    // version is asked, and then must be four digits. The version must be 1 to 999999999 with no
    // leading zero, which fits the int that toInt gives below.
    if (positional.size() != 2 || outFile.isEmpty() || !digits.match(positional.at(0).trimmed()).hasMatch() ||
        (versionAsked &&
         (!versionDigits.match(versionText).hasMatch() || !yearDigits.match(positional.at(1).trimmed()).hasMatch()))) {
        err << "usage: qvx5 retrieve CHARTER YEAR [--version N] --out FILE (CHARTER: up to 5 digits, N: a version "
               "number from 1)"
            << Qt::endl;
        return RegionalFailed;
    }
    // Refused before the database is asked, so a refusal changes nothing anywhere.
    if (const QString refusal = saveTargetRefusal(outFile); !refusal.isEmpty()) {
        err << "Cannot write: " << refusal << Qt::endl;
        return RegionalFailed;
    }
    const QString charter = positional.at(0).trimmed();
    const QString year = positional.at(1).trimmed();
    // A state-level user asking for a federal charter is refused with 1 before any connection is
    // made.
    if (federalAccessDenied(state, charter)) {
        err << retrieval_text::FederalDenied << Qt::endl;
        return RegionalNone;
    }
    StreamDialogs dialogs(err);
    Context ctx{state, dialogs, clock};
    RetrievalHooks hooks;
    QString status;
    hooks.server.setStatus = [&status](const QString &t) { status = t; };
    QString uploader;
    hooks.showUploader = [&uploader](const QString &t) { uploader = t; };
    Report versionReport;
    ReportVersion version;
    // Without --version the window's retrieval loads the report into state.report and hands its
    // uploader to showUploader. With --version the report goes into the local versionReport, and
    // the version's details go into version.
    const RetrievalOutcome outcome =
        versionAsked
            ? FetchReportVersion(ctx, hooks.server, charter, year.toInt(), versionText.toInt(), versionReport, version)
            : RetrieveServerReport(ctx, hooks, charter, year);
    switch (outcome) {
    case RetrievalOutcome::Loaded: break;
    // Not found and other-state are refusals (1); their message has already gone through the
    // dialogs to err.
    case RetrievalOutcome::NotFound:
    case RetrievalOutcome::OtherState: return RegionalNone;
    case RetrievalOutcome::ServerError: return RegionalFailed;
    case RetrievalOutcome::GaveUp:
        err << "The central database could not be reached." << Qt::endl;
        return RegionalFailed;
    }
    // For a version, the uploader line is replaced by the version number, its stored time and
    // user, and its hash.
    if (versionAsked)
        uploader = QStringLiteral("Version ") + QString::number(version.version) + QStringLiteral(", ") +
                   versionStoredText(version) + QStringLiteral(", SHA-256 ") + version.sha256;
    const QString what = versionAsked ? QStringLiteral("version ") + versionText + QStringLiteral(" of the report")
                                      : QStringLiteral("the report");
    // What is written must open again as a report: a database row can hold
    // what no report file takes (a value longer than a start tag may be, a
    // document over 16 MiB). The document is tried in memory first, so that
    // such a report leaves whatever stands at the path alone.
    const Report &report = versionAsked ? versionReport : state.report;
    if (!readsAsReport(report)) {
        err << "Not written: " << what << " of charter " << charter << " for " << year
            << " would not open as a report file (a value too long for one?); " << outFile << " is unchanged."
            << Qt::endl;
        return RegionalFailed;
    }
    // This code takes -1 to mean the file was written; any other value is a failure code. The
    // target is checked again so that a concrete reason is given when one now applies; otherwise
    // the code number is shown.
    const int rc = WriteReportFile(outFile, report, QString());
    if (rc != -1) {
        const QString refusal = saveTargetRefusal(outFile);
        if (!refusal.isEmpty())
            err << "Cannot write: " << refusal << Qt::endl;
        else
            err << "Cannot write " << outFile << " (error " << rc << ")" << Qt::endl;
        return RegionalFailed;
    }
    // And the file itself, as it lies on the disk.
    Report back;
    StreamDialogs readBack(err);
    // Starts at 1 so that a RuntimeError from the read counts as a failed read.
    int read = 1;
    try {
        read = ReadReportFile(outFile, back, readBack);
    } catch (const RuntimeError &) {
    }
    if (read != 0) {
        // A file that does not read back is removed, and the message says whether the removal
        // worked.
        const bool removed = QFile::remove(outFile);
        err << "Written, but " << outFile << " does not read back as a report file; "
            << (removed ? "it was removed." : "it is left there and is not to be used.") << Qt::endl;
        return RegionalFailed;
    }
    // The summary goes to err, with the name, date and uploader passed through terminalText, as
    // the search cells are.
    err << "Wrote " << outFile << ": charter " << charter << ", " << terminalText(report.header(slot::cu_name))
        << ", report date " << terminalText(report.header(slot::Report_Date)) << ", " << report.officialCount()
        << " officials, " << report.branchCount() << " branches"
        << (uploader.isEmpty() ? QString() : QStringLiteral(". ") + terminalText(uploader)) << Qt::endl;
    return RegionalFound;
}

QString regionalCommandHelp()
{
    // These usage lines repeat the argument checks above as plain text; nothing links the two, so
    // a change to one needs the other changed by hand.
    return QStringLiteral("  qvx5 search [--name PATTERN] [--op like|=] [--region R] [--se SE] [--district N]\n"
                          "              [--state ST] [--status S] [--old-names]\n"
                          "      Regional Office mode: finds credit unions in the central database (ServerDB);\n"
                          "      * in PATTERN stands for any run of characters. One line per credit union\n"
                          "      (at most 100): charter number, name, region, SE, district, state, status,\n"
                          "      separated by tabs (a tab, line end or control character in a value shown\n"
                          "      as \\xNN or \" / \"); the count goes to standard error. Exit status: 0\n"
                          "      found, 1 none, 2 failure.\n"
                          "  qvx5 retrieve CHARTER YEAR [--version N] --out FILE\n"
                          "      Regional Office mode: writes the report of CHARTER for YEAR from the central\n"
                          "      database to FILE, and says on standard error what it wrote and who uploaded\n"
                          "      the report and when. --version N writes version N of that year's report\n"
                          "      (qvx5 history lists them) as it was stored, and says its SHA-256. The\n"
                          "      written file is read back: a report that would not open as a report file\n"
                          "      is not written, and one that does not read back is removed.\n"
                          "      Exit status: 0 written, 1 refused or not found, 2 failure.\n");
}

} // namespace qvx
