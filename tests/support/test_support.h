#pragma once

#include "report/report.h"

#include <QFont>
#include <QString>
#include <functional>
#include <initializer_list>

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

// The "points" column of a table of font sizes, one row a size ("9 pt").
void addFontSizeRows(std::initializer_list<int> points);

// The application's font at a point size while it lives, or until restore():
// a window made meanwhile lays itself out for that size. Putting the font
// back on destruction keeps a failed check from leaving it to later tests.
class ApplicationFontSize
{
public:
    explicit ApplicationFontSize(int points);
    ~ApplicationFontSize();
    ApplicationFontSize(const ApplicationFontSize &) = delete;
    ApplicationFontSize &operator=(const ApplicationFontSize &) = delete;
    void restore();

private:
    QFont m_saved;
    bool m_restored = false;
};

// Shows w and waits until it is on screen and has had its layout and first
// paint; false when it never showed.
bool showSettled(QWidget *w);

} // namespace qvx::test
