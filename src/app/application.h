#pragma once

namespace qvx {

class MDImain;

// Fills the main window's command table with every command built so far.
void registerCommands(MDImain &window);

// The whole program: command-line tools when asked, else the windows.
int runProgram(int argc, char **argv);

} // namespace qvx
