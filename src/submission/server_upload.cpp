/*
 * Uploads the report held in memory to the central server. UploadReport opens a ServerSession and
 * derives the upload's scope from the user's add level. It then cleans the officials' names in the
 * report itself, flattens the report into ReportArrays and hands those to the data object's
 * AddReport. The error text AddReport leaves decides the outcome, and every failure is shown
 * through the dialogs before returning.
 */
#include "submission/server_upload.h"

#include "core/app_state.h"
#include "platform/blanks.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "central/server_access.h"
#include "submission/submission_rules.h"

namespace qvx {

namespace {

// Splits at each occurrence of mark in turn.
QString stripMark(QString t, QChar mark)
{
    // Each pass removes one mark and adds none, so the loop ends. With mark ',', "Smith, Jr."
    // loses its comma because a blank follows. A later pass with '.' drops the final full stop
    // because nothing follows it, giving "Smith Jr".
    for (qsizetype at = t.indexOf(mark); at >= 0; at = t.indexOf(mark)) {
        const QString left = t.left(at);
        const QString right = t.mid(at + 1);
        if (isBlank(right))
            t = left;
        else if (right.startsWith(QLatin1Char(' ')))
            t = left + right;
        else
            t = left + QLatin1Char(' ') + right;
    }
    return t;
}

} // namespace

QString StripNamePunctuation(QString text)
{
    return stripMark(stripMark(std::move(text), QLatin1Char(',')), QLatin1Char('.'));
}

void CleanOfficialNames(Report &report)
{
    for (int row = 0; row < report.officialCount(); ++row) {
        for (int column : {int(ocol::lastname), int(ocol::firstname), int(ocol::midinit)}) {
            QString text = report.official(row, column);
            // This is applied before stripping, so "J." becomes "J", and a longer entry keeps only
            // its first character.
            if (column == ocol::midinit && !isBlank(text))
                text = trimBlanks(text).left(1);
            report.setOfficial(row, column, StripNamePunctuation(text));
        }
    }
}

QString DeriveSecurityFlag(const QString &addLevel, const QString &employeeRegion, const QString &scopeCode,
                           QString &errorText)
{
    errorText.clear();
    // Level "R" with region "3" gives "R3".
    if (addLevel == QLatin1String("G") || addLevel == QLatin1String("R"))
        return trimBlanks(addLevel + employeeRegion);
    if (addLevel == QLatin1String("S"))
        return trimBlanks(addLevel + scopeCode);
    if (addLevel == QLatin1String("N"))
        errorText = upload_text::PermissionDenied;
    // Level N gives an empty flag with errorText set, so callers must test errorText, not the
    // flag.
    return QString();
}

ReportArrays ReportArrays::from(const Report &report)
{
    ReportArrays a;
    // The loop bounds are inclusive: every slot up to comments, and every column up to acctnumber
    // for officials and isforeign for branches.
    for (int s = 0; s <= slot::comments; ++s)
        a.header << report.header(s);
    for (int row = 0; row < report.officialCount(); ++row) {
        QStringList cells;
        for (int c = 0; c <= ocol::acctnumber; ++c)
            cells << report.official(row, c);
        a.officials << cells;
    }
    for (int row = 0; row < report.branchCount(); ++row) {
        QStringList cells;
        for (int c = 0; c <= bcol::isforeign; ++c)
            cells << report.branch(row, c);
        a.branches << cells;
    }
    return a;
}

UploadOutcome UploadReport(Context &ctx, const UploadHooks &hooks)
{
    AppState &state = ctx.state;
    ServerSession session(ctx, server_caller::Upload, ServerHooks{hooks.setStatus, hooks.setBusy});
    const auto status = [&](const QString &text) {
        if (hooks.setStatus)
            hooks.setStatus(text);
    };
    try {
        if (!session.connect())
            return UploadOutcome::Unreachable;

        QString error;
        const QString securityFlag =
            DeriveSecurityFlag(state.permissionLevels[0], state.employeeRegion, state.scopeCode, error);
        if (!error.isEmpty()) {
            ctx.dialogs.message(error, OKOnly);
            return UploadOutcome::Refused;
        }
        DataObject &data = session.data();
        data.setSecurityFlag(securityFlag);
        data.setComputerName(QString());
        data.setUserName(state.employeeNumber);

        // The names are cleaned in state.report itself, before the arrays are built, so both the
        // upload and the refreshed grid carry the cleaned text.
        CleanOfficialNames(state.report);
        if (hooks.refreshOfficialsGrid)
            hooks.refreshOfficialsGrid();

        ReportArrays arrays = ReportArrays::from(state.report);
        error = QStringLiteral(" ");
        // Cursor type 2 and lock type 4: the rows are written together and
        // committed at once; true: the report stored for that credit union and
        // report date is replaced.
        data.AddReport(arrays.header, arrays.officials, arrays.branches, 2, 4, true, error);
        // The upload counts as accepted only when AddReport leaves error blank; any text it writes
        // is shown to the user.
        const bool accepted = isBlank(error);
        status(accepted ? upload_text::Successful : upload_text::Failed);
        if (!accepted)
            ctx.dialogs.message(error, OKOnly);
        // CloseIt runs on both outcomes, but not when a RuntimeError is thrown.
        data.CloseIt();
        return accepted ? UploadOutcome::Accepted : UploadOutcome::Refused;
    } catch (const RuntimeError &e) {
        ctx.dialogs.message(submissionErrorText(e), OKOnly);
        return UploadOutcome::Unreachable;
    }
}

} // namespace qvx
