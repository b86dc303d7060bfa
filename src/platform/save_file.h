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

} // namespace qvx
