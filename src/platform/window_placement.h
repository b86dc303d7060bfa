#pragma once

#include <QString>

class QWidget;

namespace qvx {

// A window the program opens over its main window: each time it is shown it
// comes up over the window that owns it (its parent's window), in front of
// it and wholly on that window's screen, so that it is neither lost behind
// the main window nor left on a screen that is gone. Its size and the
// positions of its splitters are kept between runs (QSettings, group
// "windows/<key>") whenever it is hidden, and given back here; a size kept
// for a larger screen is cut to this one. Call once, after the window's
// layout is built and before it is shown.
void keepWindowPlacement(QWidget *window, const QString &key);

} // namespace qvx
