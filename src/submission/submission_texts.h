/*
 * Defines each prompt, title and outcome text as an inline constant, so every translation unit
 * that includes the header refers to one shared object per text and not to its own copy.
 */
#pragma once

#include <QString>

// The fixed texts of the two filing commands and of the post, in one place so
// the command flows, the post and their tests cannot drift apart.
namespace qvx::submission_text {

// Shared by both commands.
inline const QString SaveChanges = QStringLiteral("Save Changes?");
// One sentence split over two literals that the compiler joins; the blank at the end of the first
// piece keeps the words apart.
inline const QString PreparerCertifies = QStringLiteral(
    "The preparer certifies that this electronic version of the Quorix has been approved by the "
    "President of the Board (Chairperson).");

// The transmission file.
inline const QString MustSaveToCreate = QStringLiteral("You Must Save Your Changes to Create a Transmission File!");
// The two blanks after the exclamation mark are part of the text, so anything comparing with it
// must keep them.
inline const QString NotCreatedRetry =
    QStringLiteral("Transmission File Was Not Created!  Please Retry After Correcting the Errors!");
inline const QString NotCreated = QStringLiteral("Transmission File Was Not Created.");
inline const QString DrivePrompt =
    QStringLiteral("Insert the Data Diskette in floppy drive and enter the drive name(a or b) ");
inline const QString DriveTitle = QStringLiteral("Transmission File");
// As a drive answer this text gives TransmissionDrive::A, because driveFromAnswer reads the first
// non-blank character in either case.
inline const QString DriveDefault = QStringLiteral("a");
inline const QString InvalidDrive = QStringLiteral("Invalid Drive Name");
inline const QString Created = QStringLiteral("Transmission File Successfully Created!");

// Courio.
inline const QString MustSaveToSubmit = QStringLiteral("You Must Save Your Changes to Submit a Transmission File!");
inline const QString NotFederallyInsured = QStringLiteral(
    "The report was not uploaded since Courio is only available for federally insured credit unions. "
    "Please send the form to your State Supervisory Authority.");
inline const QString NotSubmittedRetry =
    QStringLiteral("Transmission File Was Not Submitted!  Please Retry After Correcting the Errors!");
inline const QString NotSubmitted = QStringLiteral("Transmission File Was Not Submitted.");
inline const QString PinPrompt = QStringLiteral("Enter Your Pin Number ");
inline const QString PinTitle = QStringLiteral("Quorix' Courio");
inline const QString InvalidPin = QStringLiteral("Invalid PinNumber");
inline const QString Submitting = QStringLiteral("Submitting the Data on the Web. Please wait...");
inline const QString ConfirmationCaption = QStringLiteral("Courio Data");

// Outcomes of the post.
inline const QString Accepted = QStringLiteral("Transmission Successful!");
inline const QString NoConnection = QStringLiteral("You Do Not Have an Internet Connection!");
inline const QString ProblemReading = QStringLiteral("Problem Reading the File!");
// Ends in a blank so that whatever is appended after it is set off from the colon.
inline const QString ServerErrorPrefix = QStringLiteral("Error returned from Upload server: ");
inline const QString ProblemSending = QStringLiteral("Problem Sending the Transmission File!");

} // namespace qvx::submission_text
