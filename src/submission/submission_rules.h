#pragma once

#include "submission/post_report.h"

#include <QString>

namespace qvx {

struct AppState;
class RuntimeError;

// Courio is for federally insured credit unions only: charter numbers up to
// 79999. True only for a charter number that is all digits (blanks around it
// allowed) and above 79999; an empty or non-numeric one is left for the
// validation gate that follows to report.
bool isNotFederallyInsured(const QString &charterNumber);

// How the filing commands show an unexpected run-time error: the number with
// its sign position, " - ", the description (" 76 - Path not found").
QString submissionErrorText(const RuntimeError &error);

// While the Courio confirmation is shown: ResultKind is Upload. When it goes
// (also by an exception) ResultKind is empty again and the status text is
// cleared through the hook.
class UploadConfirmationScope
{
public:
    UploadConfirmationScope(AppState &state, StatusTextHook status);
    ~UploadConfirmationScope();
    UploadConfirmationScope(const UploadConfirmationScope &) = delete;
    UploadConfirmationScope &operator=(const UploadConfirmationScope &) = delete;

private:
    AppState &m_state;
    StatusTextHook m_status;
};

} // namespace qvx
