/*
 * Decides whether a report may be filed, and runs the standalone check command, both on top of the
 * report checks. RunValidationGate goes through three stages in order and stops at the first that
 * fails: report findings in the messages window, then pick-list entry faults in a message box,
 * then a Yes/No warning for repeated Vice-Chairpersons. CheckReportCommand checks the window's
 * current values on a copy and shows every fault together, or a no-errors notice.
 */
#include "validation/validation_gate.h"

#include "core/app_state.h"
#include "platform/blanks.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "validation/frm_messages.h"
#include "validation/validation.h"

namespace qvx {

namespace {
const QString CriticalErrors = QStringLiteral("Critical Errors");
const QString CriticalError = QStringLiteral("Critical Error");
const QString CRLF = QStringLiteral("\r\n");

// Joins the finding texts, each followed by lineEnd, the last one included.
QString findingsText(const QList<Finding> &findings, const QString &lineEnd)
{
    QString text;
    for (const Finding &f : findings)
        text += f.text + lineEnd;
    return text;
}
} // namespace

bool RunValidationGate(Context &ctx, QWidget *parent, const QString &failureMessage)
{
    // Also refreshes the shared ViceChairCount, which the third stage below reads.
    const QList<Finding> errors = ReportFindings(ctx.state.report, ctx.clock.today(), &ctx.state.ViceChairCount);
    if (!errors.isEmpty()) {
        const auto target = frmMessages::showFindings(ctx, parent, CriticalErrors, findingsText(errors, CRLF), errors);
        // The failure message follows the findings window whether or not a line was chosen.
        ctx.dialogs.message(failureMessage, OKOnly | Critical, CriticalError);
        // The command has ended; the cursor goes where the chosen line's fault is.
        if (target && ctx.goToFinding)
            ctx.goToFinding(*target);
        return false;
    }
    const QString entries = CheckOfficialEntries(ctx.state.report);
    // Reached only when the report checks pass, so entry faults never show together with report
    // findings.
    if (!isBlank(entries)) {
        ctx.dialogs.message(entries, OKOnly | Critical, CriticalError);
        ctx.dialogs.message(failureMessage, OKOnly | Critical, CriticalError);
        return false;
    }
    if (ctx.state.ViceChairCount > 1) {
        const MsgResult answer = ctx.dialogs.message(
            QStringLiteral("You have entered more than one official as Vice-Chairperson. Is this correct?"), YesNo,
            QStringLiteral("Warning"));
        // Only a No ends the filing; any other answer lets it go ahead.
        if (answer == MsgResult::No)
            return false;
    }
    return true;
}

void CheckReportCommand(Context &ctx, QWidget *parent, const std::function<void()> &gatherForm)
{
    // The window's fields are checked as shown, on a copy: the report keeps
    // what it held, so a later filing answered No to "Save Changes?" still
    // files only what was saved.
    Report shown = ctx.state.report;
    if (gatherForm) {
        const Report kept = ctx.state.report;
        // Restore's destructor runs when this block ends, even if gatherForm throws: it moves the
        // gathered values into shown and puts the saved report back.
        struct Restore
        {
            AppState &state;
            const Report &kept;
            Report &shown;
            ~Restore()
            {
                shown = std::move(state.report);
                state.report = kept;
            }
        };
        // Declared after kept, so it is destroyed first, while kept still exists.
        Restore restore{ctx.state, kept, shown};
        gatherForm();
    }
    // The shared counter is the gate's; a check only looks.
    const QList<Finding> report = ReportFindings(shown, ctx.clock.today());
    const QList<Finding> entries = OfficialEntryFindings(shown);
    const QList<Finding> findings = report + entries;
    if (findings.isEmpty()) {
        ctx.dialogs.message(QStringLiteral("No errors were found in this report."), OKOnly | Information,
                            QStringLiteral("Quorix"));
        return;
    }
    // Report lines end in CR LF and entry lines in LF, and they come in the same order as
    // findings, so the window's lines match the findings list.
    const QString text = findingsText(report, CRLF) + findingsText(entries, QStringLiteral("\n"));
    if (const auto target = frmMessages::showFindings(ctx, parent, CriticalErrors, text, findings);
        target && ctx.goToFinding)
        ctx.goToFinding(*target);
}

} // namespace qvx
