#pragma once

#include <functional>

namespace qvx {

struct AppState;
struct FindingTarget;
class Dialogs;
class Clock;
class Shell;

// What every window and command is handed: the program-wide state and the
// platform services that a test replaces.
struct Context
{
    AppState &state;
    Dialogs &dialogs;
    Clock &clock;
    // Leads the user to the field a finding is about; the main window sets it.
    std::function<void(const FindingTarget &)> goToFinding = {};
    // The program's frame; none outside the windowed program.
    Shell *shell = nullptr;
};

} // namespace qvx
