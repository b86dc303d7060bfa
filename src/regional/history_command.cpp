/*
 * Parses the arguments of `qvx5 history`, reads the stored versions of one charter's reports
 * through ReadReportHistory, and prints them on out, either as CSV or as an aligned table.
 * Messages go to err. The exit status is 0 when versions are listed. It is 1 when none are on file
 * or the federal report is refused, and 2 for bad arguments or a server that failed or could not
 * be reached.
 */
#include "regional/history_command.h"

#include "core/app_state.h"
#include "regional/report_history.h"
#include "regional/status_command.h"
#include "regional/stream_dialogs.h"
#include "rules/delimited_text.h"

#include <QRegularExpression>
#include <QTextStream>

namespace qvx {

namespace {

const char Usage[] = "usage: qvx5 history CHARTER [YEAR] [--csv] (CHARTER: up to 5 digits, YEAR: 4 digits)";
// Must stay in the order cellsOf returns, since each CSV line is built from those cells.
const char CsvHeader[] = "year,version,report_date,stored_at,uploaded_by,channel,officials,branches,sha256";

// One cell per CSV header column, in header order; the table rows use the same cells after
// terminalText.
QStringList cellsOf(const ReportVersion &v)
{
    return {QString::number(v.year), QString::number(v.version), v.reportDate,        v.storedAt,
            v.uploadedBy,            v.channel,                  QString::number(v.officials),
            QString::number(v.branches), v.sha256};
}

} // namespace

int runHistoryCommand(AppState &state, const QStringList &args, QTextStream &out, QTextStream &err, Clock &clock)
{
    // Static, so each pattern is compiled once; the charter must be 1 to 5 digits and the year
    // exactly 4.
    static const QRegularExpression charterDigits(QStringLiteral("^[0-9]{1,5}$"));
    static const QRegularExpression yearDigits(QStringLiteral("^[0-9]{4}$"));
    QStringList positional;
    bool csv = false;
    for (const QString &a : args) {
        if (a == QLatin1String("--csv")) {
            csv = true;
        } else if (a.startsWith(QLatin1Char('-'))) {
            err << Usage << Qt::endl;
            return 2;
        } else {
            positional << a.trimmed();
        }
    }
    // For example "123 2023" passes, while "123456", "123 23" or three positionals print the usage
    // and exit 2.
    if (positional.isEmpty() || positional.size() > 2 || !charterDigits.match(positional.at(0)).hasMatch() ||
        (positional.size() == 2 && !yearDigits.match(positional.at(1)).hasMatch())) {
        err << Usage << Qt::endl;
        return 2;
    }
    const QString charter = positional.at(0);
    // A year of 0 asks ReadReportHistory for the versions of every year.
    const int year = positional.size() == 2 ? positional.at(1).toInt() : 0;

    StreamDialogs dialogs(err);
    Context ctx{state, dialogs, clock};
    QString status;
    // The status callback keeps only the latest status text in status, and the hooks' second
    // member is left empty.
    ServerHooks hooks{[&status](const QString &t) { status = t; }, {}};
    QList<ReportVersion> versions;
    QString errorText;
    switch (ReadReportHistory(ctx, hooks, charter, year, versions, errorText)) {
    case HistoryOutcome::Listed: break;
    case HistoryOutcome::FederalDenied: err << retrieval_text::FederalDenied << Qt::endl; return 1;
    case HistoryOutcome::ServerError: err << terminalText(errorText) << Qt::endl; return 2;
    case HistoryOutcome::GaveUp: err << "The central database could not be reached." << Qt::endl; return 2;
    }

    // For example "charter 123's 2023 report", or "charter 123's reports" without a year; used
    // only in the not-on-file message.
    const QString which = QStringLiteral("charter ") + charter + QStringLiteral("'s ") +
                          (year ? QString::number(year) + QStringLiteral(" report") : QStringLiteral("reports"));
    if (csv) {
        // The header is written even when no version follows, so scripts always get the column
        // names.
        out << CsvHeader << '\n';
        for (const ReportVersion &v : std::as_const(versions)) {
            QStringList cells;
            for (const QString &cell : cellsOf(v))
                cells << spreadsheetCsvField(cell);
            out << cells.join(QLatin1Char(',')) << '\n';
        }
        out.flush();
    } else if (!versions.isEmpty()) {
        // For example "Charter 123, 2023: 2 versions".
        out << "Charter " << charter << (year ? QStringLiteral(", ") + QString::number(year) : QString()) << ": "
            << versions.size() << (versions.size() == 1 ? " version" : " versions") << '\n';
        QList<QStringList> lines;
        lines << QStringList{QStringLiteral("Year"),      QStringLiteral("Version"),  QStringLiteral("Report date"),
                             QStringLiteral("Stored at (UTC)"), QStringLiteral("By"), QStringLiteral("Channel"),
                             QStringLiteral("Officials"), QStringLiteral("Branches"), QStringLiteral("SHA-256")};
        // Who stored a version is what a login or a filing named; the
        // terminal gets it as plain text on its line.
        for (const ReportVersion &v : std::as_const(versions)) {
            QStringList cells = cellsOf(v);
            for (QString &cell : cells)
                cell = terminalText(cell);
            lines << cells;
        }
        writeAligned(out, lines);
        out.flush();
    }
    // Reached in both modes, so an empty CSV still ends with the notice on err and exit 1.
    if (versions.isEmpty()) {
        err << "No version of " << which << " is on file." << Qt::endl;
        return 1;
    }
    return 0;
}

QString historyCommandHelp()
{
    return QStringLiteral("  qvx5 history CHARTER [YEAR] [--csv]\n"
                          "      Regional Office mode: every version of the reports of CHARTER (of YEAR,\n"
                          "      or of every year) that the central database keeps, newest first: year,\n"
                          "      version, report date, when it was stored (UTC), by whom (Courio or the\n"
                          "      employee number), the channel, the numbers of officials and branches and\n"
                          "      the SHA-256 of its document. --csv writes the header\n"
                          "      year,version,report_date,stored_at,uploaded_by,channel,officials,branches,\n"
                          "      sha256 and a line per version, a cell that begins with =, +, -, @, a tab\n"
                          "      or a carriage return with a ' in front. Exit status: 0 versions listed,\n"
                          "      1 none or refused, 2 failure.\n");
}

} // namespace qvx
