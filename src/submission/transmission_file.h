#pragma once

#include <QString>

namespace qvx {

struct AppState;

enum class TransmissionDrive { Invalid, A, B };

// The user's answer to the drive prompt: its first character after leading
// blanks, in either case. Cancel gives the empty answer and so Invalid.
TransmissionDrive driveFromAnswer(const QString &answer);

// The folder that stands for the drive (DriveA / DriveB).
QString driveFolder(const AppState &state, TransmissionDrive drive);

// The folder + the charter number (trimmed, exactly as stored) + ".xml".
// Raises RuntimeError 52 for a charter number that is empty or would name
// another folder, and 76 when no folder is configured.
QString transmissionFileDestination(const QString &folder, const QString &charterNumber);

// Copies source to destination byte for byte, replacing a file already there.
// The copy goes to a temporary file in the destination folder and is renamed
// into place only when complete, so a failure leaves no partial file and an
// earlier file keeps its content. Raises RuntimeError: 53 source missing,
// 76 destination folder missing, 70 folder not writable, 61 disk full,
// 57 read or write failure, 75 any other refusal.
void copyTransmissionFile(const QString &source, const QString &destination);

// The copy step of the transmission file: the current report file to the
// drive's folder. Returns the destination; raises as above.
QString writeTransmissionFile(const AppState &state, TransmissionDrive drive);

} // namespace qvx
