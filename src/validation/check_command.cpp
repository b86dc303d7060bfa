/*
 * Implements the windowless check. Each named file gets a fresh AppState, is read by
 * readReportAsOpenWould, and is run through ValidateReport and CheckOfficialEntries, whose
 * findings are printed one per line. The upload command also uses readReportAsOpenWould, so both
 * commands read files the same way.
 */
#include "validation/check_command.h"

#include "core/app_state.h"
#include "core/report_files.h"
#include "platform/clock.h"
#include "platform/file_problem.h"
#include "platform/runtime_error.h"
#include "platform/scripted_dialogs.h"
#include "report/legacy_file.h"
#include "report/report_file.h"
#include "validation/validation.h"

#include <QTextStream>

namespace qvx {

bool readReportAsOpenWould(AppState &state, const QString &path)
{
    ScriptedDialogs silent;
    // The legacy signature is reset before each read, so a state reused across files starts every
    // read from the same value.
    state.legacySignature = AppState::LegacySignature;
    try {
        // The older layouts are tried only when the report-file reader does not return 0.
        return ReadReportFile(state, silent, path) == 0 || ReadLegacyFile(state, silent, path) == 0;
    } catch (const RuntimeError &) {
        // A document with more rows than the tables hold is refused whole.
        return false;
    }
}

int runCheckCommand(const QStringList &files, QTextStream &out, QTextStream &err, const Clock &clock)
{
    if (files.isEmpty()) {
        err << "usage: qvx5 check FILE...\n";
        err.flush();
        return CheckUnreadable;
    }
    bool anyFinding = false;
    bool anyUnreadable = false;
    for (const QString &file : files) {
        // A new state for each file keeps one file's report out of the next file's checks.
        AppState state;
        if (const QString problem = fileReadProblem(file); !problem.isEmpty()) {
            err << file << ": " << problem << '\n';
            anyUnreadable = true;
            continue;
        }
        if (!readReportAsOpenWould(state, file)) {
            err << file << ": not a Quorix report file\n";
            anyUnreadable = true;
            continue;
        }
        int viceChairs = 0;
        const QStringList lines = findingLines(ValidateReport(state.report, clock.today(), &viceChairs)) +
                                  findingLines(CheckOfficialEntries(state.report));
        for (const QString &line : lines)
            out << file << ": " << line << '\n';
        anyFinding = anyFinding || !lines.isEmpty();
        if (viceChairs > 1)
            out << file << ": warning: You have entered more than one official as Vice-Chairperson.\n";
    }
    out.flush();
    err.flush();
    // Unreadable outranks findings: one unreadable file and another with findings give 2.
    if (anyUnreadable)
        return CheckUnreadable;
    return anyFinding ? CheckFindings : CheckClean;
}

QString checkCommandHelp()
{
    return QStringLiteral("  qvx5 check FILE...\n"
                          "      Checks each report file as the filing commands would, without\n"
                          "      showing a window. Reads report files and the older record files.\n"
                          "      Writes one line per finding to standard output, as FILE: finding,\n"
                          "      and FILE: what is wrong (no such file, a folder, cannot be read,\n"
                          "      not a Quorix report file) to standard error for a file that\n"
                          "      cannot be used. Exit status: 0 no findings, 1 findings in\n"
                          "      some file, 2 some file could not be read.\n");
}

} // namespace qvx
