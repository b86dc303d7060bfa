/*
 * Runs the windowless upload: runUploadCommand sends each named file through uploadOne. uploadOne
 * reads the file into the one shared AppState, applies the same checks, certification test and
 * address look-up as the interactive upload, then calls UploadReport with PrintedDialogs in place
 * of message boxes. Every outcome is written as a "FILE: text" line, and the outcomes of all files
 * fold into the exit status.
 */
#include "submission/upload_tool.h"

#include "core/app_state.h"
#include "core/context.h"
#include "platform/blanks.h"
#include "platform/clock.h"
#include "platform/dates.h"
#include "platform/dialogs.h"
#include "platform/file_problem.h"
#include "platform/runtime_error.h"
#include "report/legacy_file.h"
#include "rules/field_rules.h"
#include "submission/server_upload.h"
#include "validation/address_verification.h"
#include "validation/check_command.h"
#include "validation/validation.h"

#include <QTextStream>

namespace qvx {

MsgResult PrintedDialogs::message(const QString &prompt, int style, const QString &)
{
    QString line = prompt.trimmed();
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_stream << m_prefix << ": " << line << '\n';
    // Only the low three bits of style choose the answer, so any higher bits are ignored here.
    switch (style & 7) {
    case YesNo:
    case YesNoCancel: return MsgResult::Yes;
    case RetryCancel: return MsgResult::Retry;
    case AbortRetryIgnore: return MsgResult::Abort;
    default: return MsgResult::OK;
    }
}

QString PrintedDialogs::openFile(const FileDialogRequest &)
{
    // Throws instead of returning an empty path, so a flow that asks for a file stops with a
    // run-time error that carries the prefix (the file name, in uploadOne) as its source.
    throw RuntimeError::fromNumber(RuntimeError::DialogCancelled, m_prefix);
}

namespace {

enum class FileOutcome { Sent, Refused, Failed };

FileOutcome uploadOne(AppState &state, const QString &file, QTextStream &out, QTextStream &err, Clock &clock)
{
    // The state is shared by every file of the command, so the previous file's report and name are
    // cleared first; a file that then fails to read leaves no stale report behind.
    state.report.clear();
    state.currentFileName.clear();
    if (const QString problem = fileReadProblem(file); !problem.isEmpty()) {
        err << file << ": " << problem << '\n';
        return FileOutcome::Failed;
    }
    if (!readReportAsOpenWould(state, file)) {
        err << file << ": not a Quorix report file\n";
        return FileOutcome::Failed;
    }
    state.currentFileName = file;
    const Report &report = state.report;

    int viceChairs = 0;
    const QStringList lines =
        findingLines(ValidateReport(report, clock.today(), &viceChairs)) + findingLines(CheckOfficialEntries(report));
    for (const QString &line : lines)
        out << file << ": " << line << '\n';
    // Any finding refuses the file. The vice-chair count is only a warning and is printed after
    // this test, so it appears only for a file that passes.
    if (!lines.isEmpty()) {
        out << file << ": not uploaded\n";
        return FileOutcome::Refused;
    }
    if (viceChairs > 1)
        out << file << ": warning: You have entered more than one official as Vice-Chairperson.\n";

    const QDate date = parseDate(report.header(slot::Report_Date), clock.today().year());
    // Judged as the certification window would judge the same entries, so a
    // report is not certified here that the window would refuse, nor refused
    // here that the window would certify.
    const CertificationCheck certification =
        CheckCertification(report.header(slot::cert_name), report.header(slot::cert_title),
                           report.header(slot::cert_date), clock.today().year());
    state.certified = certification.valid();
    // Certification is required only for a report dated after the end of 2003. A date that does
    // not parse skips the requirement.
    if (date.isValid() && date > QDate(2003, 12, 31) && !state.certified) {
        for (const QString &line : certification.refusal().split(QLatin1Char('\r'), Qt::SkipEmptyParts))
            out << file << ": " << line << '\n';
        out << file << ": " << upload_text::CertificationRequired << '\n';
        return FileOutcome::Refused;
    }

    QString findings;
    // Address problems never refuse the upload: an unusable table gives one warning, and each
    // finding line is printed as a warning of its own.
    if (!VerifyAddresses(report, state.zipDatabasePath, findings))
        out << file << ": warning: Addresses Not Verifed!\n";
    for (const QString &line : findings.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out << file << ": warning: " << line << '\n';

    PrintedDialogs dialogs(out, file);
    Context ctx{state, dialogs, clock};
    switch (UploadReport(ctx, {})) {
    case UploadOutcome::Accepted:
        out << file << ": " << upload_text::Successful << '\n';
        // The move happens only after acceptance. A failed move is a warning, and the file still
        // counts as sent.
        if (const QString refusal = MoveToBackup(file); !refusal.isEmpty())
            out << file << ": warning: " << refusal << '\n';
        return FileOutcome::Sent;
    case UploadOutcome::Refused: return FileOutcome::Refused;
    case UploadOutcome::Unreachable: out << file << ": " << upload_text::Failed << '\n'; return FileOutcome::Failed;
    }
    // Reached only for an UploadOutcome value outside the three cases above.
    return FileOutcome::Failed;
}

} // namespace

int runUploadCommand(AppState &state, const QStringList &files, QTextStream &out, QTextStream &err, Clock &clock)
{
    if (files.isEmpty()) {
        err << "usage: qvx5 upload FILE...\n";
        err.flush();
        return UploadSomeFailed;
    }
    bool refused = false;
    bool failed = false;
    for (const QString &file : files) {
        switch (uploadOne(state, file, out, err, clock)) {
        case FileOutcome::Sent: break;
        case FileOutcome::Refused: refused = true; break;
        case FileOutcome::Failed: failed = true; break;
        }
        out.flush();
        err.flush();
    }
    // A failure outranks a refusal: one unreadable file and one refused file together give 2.
    if (failed)
        return UploadSomeFailed;
    return refused ? UploadSomeRefused : UploadAllSent;
}

QString uploadCommandHelp()
{
    return QStringLiteral("  qvx5 upload FILE...\n"
                          "      Regional Office mode: checks each report file as File > Upload\n"
                          "      would and puts it into the central database with your scope,\n"
                          "      without showing a window or asking anything. Findings, address\n"
                          "      warnings and server refusals go to standard output as FILE: text.\n"
                          "      An uploaded file is moved into the BACKUP folder beside it.\n"
                          "      Exit status: 0 every file uploaded, 1 some file refused, 2 some\n"
                          "      file could not be read or the server could not be reached.\n");
}

} // namespace qvx
