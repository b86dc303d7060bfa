#pragma once

#include <QFileDevice>
#include <QString>

class QSaveFile;

namespace qvx {

// Finishes a QSaveFile: renames it over its target only when every byte written
// reached the file. QSaveFile's own commit() flushes its buffer without counting
// a failure there as a write error, so on a full disk it would rename a cut-off
// file over the old one and report success. On failure the temporary file is
// discarded and error and text, when given, say why. After a commit, temporary
// files that an earlier save of the same file left when it was killed are removed.
bool commitWhole(QSaveFile &file, QFileDevice::FileError *error = nullptr, QString *text = nullptr);

// Empty when a save may put a new file at path: nothing is there yet, or a
// regular file is. Otherwise the reason to refuse, as a sentence naming path:
// a save renames its new file over whatever the name stands for, so a device,
// a pipe or a folder would be replaced by a plain file, and a symbolic link
// would carry the save to wherever it points.
QString saveTargetRefusal(const QString &path);

} // namespace qvx
