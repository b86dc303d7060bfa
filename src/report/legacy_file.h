#pragma once

#include "report/report.h"

#include <QByteArray>
#include <QString>

namespace qvx {

class Dialogs;

// The older record files, read but never written. Layout A has 128-byte records,
// each a 2-byte little-endian length and that many bytes of text; layout B has
// 255-byte records of blank-padded text. Both hold a signature record, the header
// slots 0..20 in records 2..22, officials from record 25 and (layout B only)
// branches from record 75, each a line of "|"-terminated fields. Texts are
// Windows-1252.

// No report file of either layout comes near this; anything larger is refused
// before it is read, so a hostile file cannot make the reader take memory or time.
constexpr qint64 MaxLegacyFileSize = 1024 * 1024;

// The first record of a file the older program wrote; a configured signature
// takes its place, and an empty one means this.
inline const QString DefaultLegacySignature = QStringLiteral("This is a Valid QVX File. Zel");

// Reads path as layout A, falling back to layout B when its first record's length
// field is out of range. 0 when read: report is replaced as a whole. 2 when it
// is not a legacy file (its first record is not signature, or DefaultLegacySignature
// when signature is empty) or cannot be read whole: "This is not a Valid Quorix
// File" is shown and report stays as it was.
int ReadLegacyFile(const QString &path, Report &report, Dialogs &dialogs, const QString &signature);

// The same for layout B alone.
int ReadFixedRecordFile(const QString &path, Report &report, Dialogs &dialogs, const QString &signature);

// The same two reads from bytes already in memory.
int readLegacyDocument(const QByteArray &bytes, Report &report, Dialogs &dialogs, const QString &signature);
int readFixedRecordDocument(const QByteArray &bytes, Report &report, Dialogs &dialogs, const QString &signature);

// Moves the file at path into the folder BACKUP beside it, creating that folder
// and replacing a file of the same name there. Both / and \ separate folders.
// Any failure ends it silently; what was done before the failure stays done, and
// the file is deleted only after its copy is complete. The copy has the mode of
// the file. A BACKUP that is a symbolic link, or a name in it that is a link, a
// folder or a device, is refused before anything is done: the result is then
// the reason, for the user; it is empty otherwise.
QString MoveToBackup(const QString &path);

} // namespace qvx
