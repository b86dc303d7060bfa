#include "validation/validation_gate.h"

#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "validation/frm_messages.h"
#include "validation/validation.h"

namespace qvx {

namespace {
const QString CriticalErrors = QStringLiteral("Critical Errors");
const QString CriticalError = QStringLiteral("Critical Error");
} // namespace

bool RunValidationGate(Context &ctx, QWidget *parent, const QString &failureMessage)
{
    const QString errors = ValidateReport(ctx.state, ctx.clock);
    if (!errors.trimmed().isEmpty()) {
        frmMessages::showModal(ctx, parent, CriticalErrors, errors);
        ctx.dialogs.message(failureMessage, OKOnly | Critical, CriticalError);
        return false;
    }
    const QString entries = CheckOfficialEntries(ctx.state.report);
    if (!entries.trimmed().isEmpty()) {
        ctx.dialogs.message(entries, OKOnly | Critical, CriticalError);
        ctx.dialogs.message(failureMessage, OKOnly | Critical, CriticalError);
        return false;
    }
    if (ctx.state.ViceChairCount > 1) {
        const MsgResult answer = ctx.dialogs.message(
            QStringLiteral("You have entered more than one official as Vice-Chairperson. Is this correct?"), YesNo,
            QStringLiteral("Warning"));
        if (answer == MsgResult::No)
            return false;
    }
    return true;
}

void CheckReportCommand(Context &ctx, QWidget *parent, const std::function<void()> &gatherForm)
{
    if (gatherForm)
        gatherForm();
    // The shared counter is the gate's; a check only looks.
    const QString findings =
        ValidateReport(ctx.state.report, ctx.clock.today()) + CheckOfficialEntries(ctx.state.report);
    if (findings.trimmed().isEmpty()) {
        ctx.dialogs.message(QStringLiteral("No errors were found in this report."), OKOnly | Information,
                            QStringLiteral("Quorix"));
        return;
    }
    frmMessages::showModal(ctx, parent, CriticalErrors, findings);
}

} // namespace qvx
