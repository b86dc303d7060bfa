/*
 * Carries out the Branch Information command and the two statement commands. The branch command
 * opens frmBranch modally. The other two build a sentence from the current report's header slots
 * and show it in an information box titled "Quorix", changing nothing.
 */
#include "forms/statement_commands.h"

#include "core/app_state.h"
#include "forms/frm_branch.h"
#include "platform/dialogs.h"

namespace qvx {

void mnuBranch_Click(Context &ctx, QWidget *parent)
{
    frmBranch::showModal(ctx, parent);
}

QString CertificationSummary(const Report &report)
{
    const QString &name = report.header(slot::cert_name);
    const QString &title = report.header(slot::cert_title);
    // A date alone is no certification.
    if (QString(name + title).isEmpty())
        return QStringLiteral("This report does not have an Electronic Security Compliance Certification!");
    // The date slot is appended as it is stored, so an empty one leaves "Dated: " with nothing
    // after it.
    return QString(QStringLiteral("Security Compliance was Certified by: ") + name + QStringLiteral(", Title: ") +
                   title + QStringLiteral(", Dated: ") + report.header(slot::cert_date));
}

QString SeoChangeSummary(const Report &report)
{
    const QString &changed = report.header(slot::official_changed);
    const QString &comments = report.header(slot::comments);
    // Either slot being filled is enough for a summary, so a change flag with no comments still
    // gives the full text.
    if (QString(changed + comments).isEmpty())
        return QStringLiteral("This report does not have a SEO change vertification!");
    // Only the exact text "1" counts as a change; any other value, blank included, reads as no
    // change.
    const QString sentence = changed == QLatin1String("1")
                                 ? QStringLiteral("There has been a Change to Senior Executive Officer.")
                                 : QStringLiteral("There has not been a Change to Senior Executive Officer.");
    return QString(sentence + QLatin1Char('"') + QStringLiteral("Comments: ") + comments);
}

void mnuCertified_Click(Context &ctx)
{
    // The report summarized is whichever one the application state holds at the time of the click.
    ctx.dialogs.message(CertificationSummary(ctx.state.report), OKOnly | Information, QStringLiteral("Quorix"));
}

void mnuVerification_Click(Context &ctx)
{
    ctx.dialogs.message(SeoChangeSummary(ctx.state.report), OKOnly | Information, QStringLiteral("Quorix"));
}

} // namespace qvx
