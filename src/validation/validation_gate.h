#pragma once

#include "core/context.h"

#include <QString>
#include <functional>

class QWidget;

namespace qvx {

// What each filing command says when the gate stops it.
inline const QString TransmissionFailureMessage =
    QStringLiteral("Transmission File Was Not Created!  Please Retry After Correcting the Errors!");
inline const QString SubmissionFailureMessage =
    QStringLiteral("Transmission File Was Not Submitted!  Please Retry After Correcting the Errors!");
inline const QString UploadFailureMessage =
    QStringLiteral("File Was Not Uploaded!  Please Retry After Correcting the Errors!");

// The checks every filing command runs before the report leaves the program:
// errors are listed in the messages window, wrong pick-list entries in a box,
// each followed by failureMessage; more than one Vice-Chairperson is a question.
// True when the command may go on. Sets the state's ViceChairCount.
bool RunValidationGate(Context &ctx, QWidget *parent, const QString &failureMessage);

// File > Check Report: checks the report as the window shows it (gatherForm
// gathers the window into the state's report, which is put back afterwards),
// then lists every finding in the messages window, or says there is none.
// Changes and saves nothing.
void CheckReportCommand(Context &ctx, QWidget *parent, const std::function<void()> &gatherForm);

} // namespace qvx
