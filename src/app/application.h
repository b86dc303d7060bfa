#pragma once

#include <QString>

namespace qvx {

class MDImain;
class ConnectionState;

// Fills the main window's command table. connection tells Courio whether the
// machine is online; it must outlive the window.
void registerCommands(MDImain &window, ConnectionState &connection);

// What "qvx5 --help" prints.
QString programHelp();

// The whole program: command-line tools when asked, else the windows.
int runProgram(int argc, char **argv);

} // namespace qvx
