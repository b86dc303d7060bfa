#pragma once

namespace qvx {

struct AppState;
class Dialogs;
class Clock;

// What every window and command is handed: the program-wide state and the
// platform services that a test replaces.
struct Context
{
    AppState &state;
    Dialogs &dialogs;
    Clock &clock;
};

} // namespace qvx
