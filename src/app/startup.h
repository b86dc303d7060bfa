#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace qvx {

struct AppState;
class Dialogs;

// What start-up needs of the main window, so the sequence can run against the
// real window or a stand-in.
class MainWindowHost
{
public:
    virtual ~MainWindowHost() = default;
    virtual void loadMainWindow() = 0;
    virtual void hideMenuItem(const QString &name) = 0;
    virtual void showMainWindow() = 0;
    virtual void unloadSplash() = 0;
};

// Reads qvx5.INI in state.programDir into the settings this platform adds
// (drives, post time-out, server database, permission store) and resolves
// relative paths against the program folder.
void loadPlatformSettings(AppState &state);

// The keys of qvx5.INI that a user's own file may set, and where that file is
// ($XDG_CONFIG_HOME/qvx5/qvx5.INI, ~/.config/qvx5/qvx5.INI by default).
const QStringList &userSettableKeys();
QString userIniLocation();

// The default central database and zip database beside the program.
QString defaultZipDatabasePath(const QString &programDir);
QString defaultServerDatabasePath(const QString &programDir);
QString defaultSubmissionUrl();

// Registers the permission component under its class name, reading the store
// named by state.permissionsPath for the current login name.
void registerPermissionComponent(AppState &state);

enum class StartUpOutcome { Running, EndProgram };

// The start-up sequence after the splash: mode, menus, settings, permission
// inquiry. Ends the program (after its message) on an unrecognised App_Type, on
// access level "N" and on any failure of the permission inquiry.
StartUpOutcome StartUp(AppState &state, Dialogs &dialogs, MainWindowHost &host);

// File > Exit. save runs the main window's Save command. Returns true when the
// program is to end.
bool ConfirmExit(AppState &state, Dialogs &dialogs, const std::function<void()> &save);

} // namespace qvx
