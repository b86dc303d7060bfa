#pragma once

#include <QString>

namespace qvx {

// Why a path named on the command line cannot be read as a file: "no such
// file", "is a folder, not a file", "cannot be read (...)"; empty when it is a
// file this process may open for reading. The commands say this before
// trying a reader, so the user is told what is wrong instead of a reader's
// "not a Quorix report file" for a file that is not even there.
QString fileReadProblem(const QString &path);

} // namespace qvx
