/*
 * Holds three filing rules shared by the filing commands. The first tests a charter number against
 * the 79999 limit. The second builds the text shown for an unexpected run-time error. The third is
 * a scope object that marks the application state as showing an upload result until it is
 * destroyed.
 */
#include "submission/submission_rules.h"

#include "core/app_state.h"
#include "platform/blanks.h"
#include "platform/runtime_error.h"

namespace qvx {

bool isNotFederallyInsured(const QString &charterNumber)
{
    const QString digits = trimBlanks(charterNumber);
    if (digits.isEmpty())
        return false;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // Compared as text after the leading zeros, so no length overflows.
    qsizetype first = 0;
    // The loop stops one short of the end, so a number of zeros alone keeps a single 0. For
    // example, "0080000" becomes "80000", which has five digits and compares above "79999", giving
    // true.
    while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0'))
        ++first;
    const QStringView significant = QStringView(digits).mid(first);
    if (significant.size() != 5)
        return significant.size() > 5;
    return significant.compare(QLatin1String("79999")) > 0;
}

QString submissionErrorText(const RuntimeError &error)
{
    return QString(error.numberText() + QLatin1String(" - ") + error.description());
}

UploadConfirmationScope::UploadConfirmationScope(AppState &state, StatusTextHook status)
    : m_state(state), m_status(std::move(status))
{
    m_state.resultKind = ResultKind::Upload;
}

UploadConfirmationScope::~UploadConfirmationScope()
{
    m_state.resultKind = ResultKind::None;
    if (m_status)
        m_status(QString());
}

} // namespace qvx
