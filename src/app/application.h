#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qvx {

class MDImain;
class ConnectionState;

// Fills the main window's command table. connection tells Courio whether the
// machine is online; it must outlive the window.
void registerCommands(MDImain &window, ConnectionState &connection);

// What "qvx5 --help" and "qvx5 --version" print.
QString programHelp();
QString programVersion();

// The data file named on the command line (the first argument that is not an
// option), made absolute; empty when there is none.
QString commandLineDataFile(const QStringList &arguments);

// Why the windows cannot start for this first argument, as one line for
// standard error: a word that is neither a command nor a file, a file that is
// not there, a folder, or no display to show a window on. Empty when they can.
QString windowStartRefusal(const QByteArray &firstArgument, bool hasDisplay);

// The whole program: command-line tools when asked, else the windows.
int runProgram(int argc, char **argv);

} // namespace qvx
