#pragma once

#include "report/report.h"

#include <QString>
#include <functional>

class QWidget;

namespace qvx::test {

// Acts on the next modal window as soon as it is shown: fn gets the window and
// types and clicks in it. Gives up after timeoutMs so a test cannot hang.
void onNextModal(std::function<void(QWidget *)> fn, int timeoutMs = 5000);

// A report with every header slot filled, officials officials and branches
// branches; markup characters and letters beyond ASCII in every escaped field.
Report fullReport(int officials = 50, int branches = 200);

// Whether body is a well-formed report document whose pin is pin and which
// reads back as expected; an empty answer means it is, else what is wrong.
QString postedReportMismatch(const QByteArray &body, const QString &pin, const Report &expected);

// Reads a whole file's bytes ("" when it cannot be read).
QByteArray readAll(const QString &path);
bool writeAll(const QString &path, const QByteArray &bytes);

// Makes a folder refuse new files, even to root (the immutable attribute where
// the file system has it, else the permission bits). False when neither works.
bool makeFolderReadOnly(const QString &path);
void makeFolderWritable(const QString &path);

} // namespace qvx::test
