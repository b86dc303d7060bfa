/*
 * Runs the status subcommand. It parses the options, refuses a place outside the user's scope, and
 * loads the filing status for one report year through LoadFilingStatus. It then writes the
 * matching credit unions either as CSV or as an aligned table with counts and the deadline above
 * it. Dialog boxes go to the error stream through StreamDialogs, and the server's last status text
 * is kept for the error message when the database cannot be reached. Exit status 2 means bad
 * options or a failure, and 0 means the output was written.
 */
#include "regional/status_command.h"

#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "regional/filing_status.h"
#include "regional/stream_dialogs.h"
#include "rules/filing_deadline.h"
#include "rules/delimited_text.h"

#include <QRegularExpression>
#include <QTextStream>

namespace qvx {

namespace {

const char *const Usage = "usage: qvx5 status [--year YYYY] [--state ST] [--region R] [--not-filed | --late] [--csv]";

} // namespace

// Each column is as wide as its longest cell. Every cell except the last of a line is padded to
// that width plus two, so "Charter", when it is the widest, takes 9 places and no line ends in
// spaces.
void writeAligned(QTextStream &out, const QList<QStringList> &lines)
{
    // Lines may have different lengths, so a width is added the first time a column index appears.
    QList<qsizetype> widths;
    for (const QStringList &cells : lines)
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (widths.size() <= c)
                widths.append(0);
            widths[c] = std::max(widths[c], cells.at(c).size());
        }
    for (const QStringList &cells : lines) {
        QString line;
        for (qsizetype c = 0; c < cells.size(); ++c)
            line += c + 1 < cells.size() ? cells.at(c).leftJustified(widths.at(c) + 2) : cells.at(c);
        out << line << '\n';
    }
}

int runStatusCommand(AppState &state, const QStringList &args, QTextStream &out, QTextStream &err, Clock &clock)
{
    // Without --year, the year comes from today's date.
    int year = defaultFilingYear(clock.today());
    FilingStatusFilter filter;
    bool csv = false;
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--csv")) {
            csv = true;
            continue;
        }
        if (a == QLatin1String("--not-filed") || a == QLatin1String("--late")) {
            const auto show =
                a == QLatin1String("--late") ? FilingStatusFilter::Show::Late : FilingStatusFilter::Show::NotFiled;
            // --not-filed and --late together are refused, while giving the same one twice is
            // accepted.
            if (filter.show != FilingStatusFilter::Show::All && filter.show != show) {
                err << Usage << Qt::endl;
                return 2;
            }
            filter.show = show;
            continue;
        }
        const bool takesValue =
            a == QLatin1String("--year") || a == QLatin1String("--state") || a == QLatin1String("--region");
        // An unknown option, or a value option at the end with nothing after it, gives the usage
        // line.
        if (!takesValue || i + 1 >= args.size()) {
            err << Usage << Qt::endl;
            return 2;
        }
        const QString value = args.at(++i).trimmed();
        if (a == QLatin1String("--year")) {
            if (!fourDigits.match(value).hasMatch()) {
                err << "qvx5 status: --year takes a year of four digits" << Qt::endl;
                return 2;
            }
            year = value.toInt();
        } else if (a == QLatin1String("--state")) {
            filter.state = value;
        } else {
            filter.region = value;
        }
    }

    // The scope check runs before any server work, so a refused place never opens the central
    // database.
    if (const QString outside = filterOutsideScope(filingStatusScope(state), filter); !outside.isEmpty()) {
        err << "qvx5 status: " << outside << Qt::endl;
        return 2;
    }

    // Nothing in the status asks the user anything; should a box come up all
    // the same, its text goes to the error stream on one line.
    StreamDialogs dialogs(err);
    Context ctx{state, dialogs, clock};
    QString status;
    // Only the status text is captured; it is added after the busy message to say what the server
    // last reported.
    ServerHooks hooks{[&status](const QString &t) { status = t; }, {}};
    FilingStatusResult result;
    QString errorText;
    switch (LoadFilingStatus(ctx, hooks, year, result, errorText)) {
    case FilingStatusOutcome::Loaded: break;
    case FilingStatusOutcome::ServerError: err << errorText << Qt::endl; return 2;
    case FilingStatusOutcome::ServerBusy:
        err << "The central database could not be reached. " << status << Qt::endl;
        return 2;
    }

    // Late says nothing of a year without a deadline: an empty list would
    // read as "nobody was late".
    if (filter.show == FilingStatusFilter::Show::Late && !result.hasDeadline()) {
        err << "No filing deadline is set for report year " << year
            << "; --late needs one (qvx5-agency season set)." << Qt::endl;
        return 2;
    }

    // Filtering runs in two stages: place picks rows by state and region for the counts, and
    // listed also applies --not-filed or --late to the rows that are printed.
    QList<FilingStatusRow> place;
    for (const FilingStatusRow &row : std::as_const(result.rows))
        if (filter.matchesPlace(row))
            place.append(row);
    const auto listed = [&filter](const FilingStatusRow &row) { return filter.matches(row); };

    if (csv) {
        const bool deadline = result.hasDeadline();
        // The window's export has the same columns; without a filing log
        // its cells stay empty rather than the columns moving.
        out << filing_status_columns::CsvHeader << ',' << filing_status_columns::CsvLogColumns
            << (deadline ? QLatin1Char(',') + filing_status_columns::CsvDeadlineColumn : QString()) << '\n';
        // Each row is passed true for the log columns whatever logAvailable is, to match the
        // header, which always lists them.
        for (const FilingStatusRow &row : std::as_const(place))
            if (listed(row))
                out << filingStatusCsvLine(row, true, deadline) << '\n';
        out.flush();
        return 0;
    }

    // The counts cover every row in the place, not only the rows that --not-filed or --late shows.
    out << countsText(countFilings(place), result.logAvailable, result.hasDeadline()) << '\n';
    if (result.hasDeadline())
        out << deadlineText(result.deadline) << '\n';
    QList<QStringList> lines;
    QStringList head{QStringLiteral("Charter"),  QStringLiteral("Name"),        QStringLiteral("State"),
                     QStringLiteral("Region"),   QStringLiteral("SE"),          QStringLiteral("District"),
                     QStringLiteral("Status"),   QStringLiteral("Report date"), QStringLiteral("Filed at (UTC)"),
                     QStringLiteral("Filed by"), QStringLiteral("Channel")};
    // The optional headings are added in the same order as filingStatusShownCells adds its
    // optional cells, so each heading stays over its column.
    if (result.hasDeadline())
        head << QStringLiteral("On time");
    if (result.logAvailable)
        head << QStringLiteral("Refused") << QStringLiteral("Last refusal");
    lines << head;
    for (const FilingStatusRow &row : std::as_const(place)) {
        if (!listed(row))
            continue;
        // A name or a refusal's reason may hold anything a charter list or a
        // filing carried; the terminal gets it as plain text on its line.
        QStringList cells = filingStatusShownCells(row, result.logAvailable, isoUtc, isoUtc, result.hasDeadline());
        for (QString &cell : cells)
            cell = terminalText(cell);
        lines << cells;
    }
    writeAligned(out, lines);
    out.flush();
    return 0;
}

// The help text states the options, the CSV header and the exit statuses that runStatusCommand and
// its helpers produce.
QString statusCommandHelp()
{
    return QStringLiteral("  qvx5 status [--year YYYY] [--state ST] [--region R] [--not-filed | --late] [--csv]\n"
                          "      Regional Office mode: for the report year (default the last year that has\n"
                          "      ended), every credit union within your scope that is expected to file or\n"
                          "      has filed, whether and when its report was filed, by whom (Courio or an\n"
                          "      office upload), and its refused attempts when the upload server keeps a\n"
                          "      filing log. With a deadline for the year (qvx5-agency season set), each\n"
                          "      filing is on time or late by when its first version was stored, against\n"
                          "      the end of the deadline's working day, US Eastern time; --late lists the\n"
                          "      late ones. --csv: one line per credit union under the header\n"
                          "      charter,name,state,region,se,district,status,report_date,filed_at,filed_by,\n"
                          "      refused_attempts,last_refused_at,last_refusal (empty without a filing log;\n"
                          "      then on_time, yes or no, when the year has a deadline),\n"
                          "      a cell that begins with =, +, -, @, a tab or a carriage return with a ' in\n"
                          "      front; the table shows control characters as \\xNN.\n"
                          "      A --region or --state outside your scope is refused (exit status 2).\n"
                          "      Exit status: 0 the query ran, 2 failure.\n");
}

} // namespace qvx
