#include "forms/filing_commands.h"

#include "core/app_state.h"
#include "forms/frm_sec_comp.h"
#include "forms/frm_seo_change.h"
#include "platform/blanks.h"
#include "platform/clock.h"
#include "platform/dates.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "report/legacy_file.h"
#include "submission/post_report.h"
#include "submission/receipt_file.h"
#include "submission/server_upload.h"
#include "submission/submission_rules.h"
#include "submission/submission_texts.h"
#include "submission/transmission_file.h"
#include "validation/address_verification.h"
#include "validation/frm_messages.h"
#include "validation/validation_gate.h"

#include <QScopeGuard>

namespace qvx {

namespace text = submission_text;

namespace {

enum class Readiness { Ready, Stopped, NotCertified, SaveFailed };

// The steps both commands share up to the certification. Every refusal has
// been said when it returns anything but Ready. save is how the command saves
// from then on (the certification and the PIN): when the user kept the edits
// on the screen out of the report, the report that passed the checks is what
// gets written, copied and posted, and the edits stay on the screen, still
// unsaved; gathering them at a later save would file what was never checked.
Readiness checkAndCertify(Context &ctx, QWidget *parent, const FilingHooks &hooks, const QString &gateFailure,
                          const QString &notFiled, const std::function<bool()> &afterSave, std::function<bool()> &save)
{
    AppState &state = ctx.state;
    save = hooks.saveToCurrentFile;
    if (state.reportChanged) {
        if (ctx.dialogs.message(text::SaveChanges, YesNo | Question, QStringLiteral("Vantor Quorix")) == MsgResult::Yes)
            hooks.saveToCurrentFile();
        else
            save = hooks.writeCurrentFile;
    }
    if (afterSave && !afterSave())
        return Readiness::Stopped;
    if (!RunValidationGate(ctx, parent, gateFailure))
        return Readiness::Stopped;
    frmSEOChange::showModal(ctx, parent);
    if (ctx.dialogs.message(text::PreparerCertifies, YesNo | Question, QStringLiteral("Vantor Quorix")) !=
        MsgResult::Yes) {
        ctx.dialogs.message(notFiled, OKOnly | Critical, QStringLiteral("Critical Error"));
        return Readiness::Stopped;
    }
    // The certification is saved with the report; when that save fails the
    // file on disk is not the report on the screen, so nothing may be filed.
    bool saved = true;
    const std::function<bool()> certificationSave = [&save, &saved] {
        saved = !save || save();
        return saved;
    };
    if (!FrmSecComp::showModal(ctx, parent, certificationSave) || !state.certified) {
        ctx.dialogs.message(notFiled, OKOnly | Critical, QStringLiteral("Critical Error"));
        return Readiness::NotCertified;
    }
    if (!saved)
        return Readiness::SaveFailed;
    return Readiness::Ready;
}

// Without a file there is nothing to copy or send; unsaved work gets a word.
bool hasFile(Context &ctx, const QString &mustSave)
{
    if (!isBlank(ctx.state.currentFileName))
        return true;
    if (ctx.state.reportChanged)
        ctx.dialogs.message(mustSave, OKOnly | Information, QStringLiteral("Quorix"));
    return false;
}

void showError(Context &ctx, const RuntimeError &e)
{
    ctx.dialogs.message(submissionErrorText(e), OKOnly, QStringLiteral("Quorix"));
}

// After a save's own box says why the file was not written, the command's
// refusal says what that means for the filing: nothing went out.
void sayNotFiled(Context &ctx, const QString &notFiled)
{
    ctx.dialogs.message(notFiled, OKOnly | Critical, QStringLiteral("Critical Error"));
}

} // namespace

void WriteTransmissionFileCommand(Context &ctx, QWidget *parent, const FilingHooks &hooks)
{
    if (!hasFile(ctx, text::MustSaveToCreate))
        return;
    try {
        std::function<bool()> save;
        const Readiness ready = checkAndCertify(ctx, parent, hooks, text::NotCreatedRetry, text::NotCreated, {}, save);
        if (ready == Readiness::SaveFailed)
            sayNotFiled(ctx, text::NotCreated);
        if (ready != Readiness::Ready)
            return;
        const TransmissionDrive drive =
            driveFromAnswer(ctx.dialogs.input(text::DrivePrompt, text::DriveTitle, text::DriveDefault));
        if (drive == TransmissionDrive::Invalid) {
            ctx.dialogs.message(text::InvalidDrive, OKOnly);
            return;
        }
        writeTransmissionFile(ctx.state, drive);
        ctx.dialogs.message(text::Created, OKOnly | Information, QStringLiteral("Quorix"));
    } catch (const RuntimeError &e) {
        showError(ctx, e);
    }
}

void CourioCommand(Context &ctx, QWidget *parent, ConnectionState &connection, const FilingHooks &hooks)
{
    if (!hasFile(ctx, text::MustSaveToSubmit))
        return;
    AppState &state = ctx.state;
    try {
        const auto federallyInsured = [&] {
            if (!isNotFederallyInsured(state.report.header(slot::cu_number)))
                return true;
            ctx.dialogs.message(text::NotFederallyInsured, OKOnly | Critical, QStringLiteral("Quorix"));
            return false;
        };
        std::function<bool()> save;
        const auto clearStatus = [&hooks] {
            if (hooks.setStatus)
                hooks.setStatus(QString());
        };
        const Readiness ready =
            checkAndCertify(ctx, parent, hooks, text::NotSubmittedRetry, text::NotSubmitted, federallyInsured, save);
        if (ready == Readiness::SaveFailed)
            sayNotFiled(ctx, text::NotSubmitted);
        if (ready == Readiness::NotCertified || ready == Readiness::SaveFailed)
            clearStatus();
        if (ready != Readiness::Ready)
            return;
        state.PinNumber = trimBlanks(ctx.dialogs.maskedInput(text::PinPrompt, text::PinTitle));
        if (state.PinNumber.isEmpty()) {
            ctx.dialogs.message(text::InvalidPin, OKOnly);
            return;
        }
        // The post sends the file on disk: without the save it would be an
        // older report than the one certified. The save has said why.
        if (save && !save()) {
            sayNotFiled(ctx, text::NotSubmitted);
            clearStatus();
            return;
        }
        // From "Submitting..." on, however the attempt ends, the status bar
        // ends empty, as after the confirmation.
        UploadConfirmationScope confirmation(state, hooks.setStatus);
        state.UploadReceipt = {};
        const PostOutcome posted = PostReport(state, connection, state.currentFileName, hooks.setStatus);
        state.UploadStatus = posted.status;
        // Only an accepted filing has a receipt; its file is written before
        // the confirmation shows, so the window can say where it is.
        if (posted.status == text::Accepted)
            state.UploadReceipt = keepReceipt(posted.receiptHeader, state.currentFileName);
        frmMessages::showModal(ctx, parent, text::ConfirmationCaption, QString(), hooks.printConfirmation);
    } catch (const RuntimeError &e) {
        showError(ctx, e);
    }
}

// Whether the report date falls after the last day of year; a date that does
// not read as one counts as no later date.
static bool reportDateAfter(const Context &ctx, int year)
{
    const QDate date = parseDate(ctx.state.report.header(slot::Report_Date), ctx.clock.today().year());
    return date.isValid() && date > QDate(year, 12, 31);
}

void UploadCommand(Context &ctx, QWidget *parent, const FilingHooks &hooks)
{
    AppState &state = ctx.state;
    // Every way the command stops before the server has the report ends on
    // the upload's failure status, so the window never rests on the status of
    // an earlier upload (or on nothing) after this one sent nothing.
    bool reachedServer = false;
    const auto finalStatus = qScopeGuard([&] {
        if (!reachedServer && hooks.setStatus)
            hooks.setStatus(upload_text::Failed);
    });
    try {
        // A save that leaves the report's file older than the report stops the
        // upload: its box has said why, and after a successful upload that
        // older file would go into BACKUP as if it held what was sent. Without
        // a file there is nothing a save could leave behind.
        bool saveFailed = false;
        const auto saveWith = [&](const std::function<bool()> &how) {
            if (how && !how() && !state.currentFileName.isEmpty())
                saveFailed = true;
            return !saveFailed;
        };
        std::function<bool()> write = hooks.saveToCurrentFile;
        if (state.reportChanged) {
            if (ctx.dialogs.message(text::SaveChanges, YesNo | Question, QStringLiteral("Vantor Quorix")) ==
                MsgResult::Yes) {
                if (!saveWith(hooks.saveToCurrentFile))
                    return;
            } else {
                write = hooks.writeCurrentFile;
            }
        }
        if (!RunValidationGate(ctx, parent, UploadFailureMessage))
            return;
        if (reportDateAfter(ctx, 2004))
            frmSEOChange::showModal(ctx, parent);
        if (reportDateAfter(ctx, 2003)) {
            FrmSecComp::showModal(ctx, parent, [&] { return saveWith(write); });
            if (!state.certified) {
                ctx.dialogs.message(upload_text::CertificationRequired, OKOnly | Critical,
                                    QStringLiteral("Critical Error"));
                return;
            }
            if (saveFailed)
                return;
        }
        QString findings;
        const bool verified = VerifyAddresses(state.report, state.zipDatabasePath, findings);
        if (!verified || !findings.isEmpty()) {
            const QString question =
                verified ? findings + upload_text::ContinueWithUpload : upload_text::AddressesNotVerified;
            if (ctx.dialogs.message(question, YesNo | Question, QStringLiteral("Warning!")) != MsgResult::Yes)
                return;
        }
        UploadHooks upload{hooks.setStatus, hooks.refreshOfficialsGrid, hooks.setBusy};
        reachedServer = true;
        if (UploadReportToServer(ctx, upload) && !state.currentFileName.isEmpty()) {
            if (const QString refusal = MoveToBackup(state.currentFileName); !refusal.isEmpty())
                ctx.dialogs.message(refusal, OKOnly | Exclamation, QStringLiteral("Quorix"));
        }
    } catch (const RuntimeError &e) {
        showError(ctx, e);
    }
}

} // namespace qvx
