#include "regional/diff_tool.h"

#include "core/app_state.h"
#include "regional/retrieval.h"
#include "regional/stream_dialogs.h"
#include "report/report_diff.h"
#include "rules/delimited_text.h"

#include <QRegularExpression>
#include <QTextStream>

namespace qvx {

namespace {

const char Usage[] = "usage: qvx5 diff CHARTER YEAR [--with YEAR2] [--csv] (CHARTER: up to 5 digits, YEAR: 4 digits)";

// One side of the comparison: what it is, for the text's first lines.
// The stored report date and uploader are shown as plain text on the line.
QString sideLine(const QString &charter, const QString &year, const Report &report, const QString &uploader)
{
    QString line = QStringLiteral("charter ") + charter + QStringLiteral(", ") + year +
                   QStringLiteral(" (report date ") + terminalText(report.header(slot::Report_Date));
    if (!uploader.isEmpty())
        line += QStringLiteral("; ") + terminalText(uploader);
    return line + QLatin1Char(')');
}

} // namespace

int runDiffCommand(AppState &state, const QStringList &args, QTextStream &out, QTextStream &err, Clock &clock)
{
    static const QRegularExpression charterDigits(QStringLiteral("^[0-9]{1,5}$"));
    static const QRegularExpression yearDigits(QStringLiteral("^[0-9]{4}$"));
    QStringList positional;
    QString older;
    bool csv = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--csv")) {
            csv = true;
        } else if (a == QLatin1String("--with") && i + 1 < args.size() && older.isNull()) {
            older = args.at(++i).trimmed();
        } else if (a.startsWith(QLatin1Char('-'))) {
            err << Usage << Qt::endl;
            return DiffFailed;
        } else {
            positional << a.trimmed();
        }
    }
    if (positional.size() != 2 || !charterDigits.match(positional.at(0)).hasMatch() ||
        !yearDigits.match(positional.at(1)).hasMatch() || (!older.isNull() && !yearDigits.match(older).hasMatch())) {
        err << Usage << Qt::endl;
        return DiffFailed;
    }
    const QString charter = positional.at(0);
    const QString newer = positional.at(1);
    if (older.isNull())
        older = QString::number(newer.toInt() - 1).rightJustified(4, QLatin1Char('0'));
    if (federalAccessDenied(state, charter)) {
        err << retrieval_text::FederalDenied << Qt::endl;
        return DiffFailed;
    }

    // Each report as the retrieval would load it; its messages say which year they are about.
    const auto fetch = [&](const QString &year, Report &report, QString &uploader) {
        StreamDialogs dialogs(err, QStringLiteral("charter ") + charter + QStringLiteral(", ") + year +
                                       QStringLiteral(": "));
        Context ctx{state, dialogs, clock};
        switch (FetchServerReport(ctx, {}, charter, year, report, &uploader)) {
        case RetrievalOutcome::Loaded: return true;
        case RetrievalOutcome::GaveUp: err << "The central database could not be reached." << Qt::endl; return false;
        case RetrievalOutcome::NotFound:
        case RetrievalOutcome::OtherState:
        case RetrievalOutcome::ServerError: return false;
        }
        return false;
    };
    Report before;
    Report after;
    QString beforeBy;
    QString afterBy;
    if (!fetch(older, before, beforeBy) || !fetch(newer, after, afterBy))
        return DiffFailed;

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
    return QStringLiteral("  qvx5 diff CHARTER YEAR [--with YEAR2] [--csv]\n"
                          "      Regional Office mode: what changed in the report of CHARTER from YEAR2\n"
                          "      (YEAR - 1 unless given) to YEAR, both from the central database: header\n"
                          "      fields, officials and branches added, removed or closed, and changed field\n"
                          "      by field, control characters and line ends in a value shown as \\xNN and\n"
                          "      \" / \". --csv writes the lines section,change,key,field,old,new, a value\n"
                          "      that begins with =, +, -, @, a tab or a carriage return with a ' in front.\n"
                          "      Exit status: 0 no differences, 1 differences, 2 a report not found or\n"
                          "      refused, or a failure.\n");
}

} // namespace qvx
