/*
 * Turns the machine's qvx5.INI into AppState, with a user's own file allowed to set a few keys. It
 * then registers the permission component, runs start-up for the mode that App_Type names, and
 * asks before the program ends. The calls must come in order. loadPlatformSettings fills serverDb
 * and permissionsPath, registerPermissionComponent copies them into its factory entry, and
 * StartUp's regional office mode creates the permission object from that entry. A start-up failure
 * ends in a message and EndProgram rather than an escaping exception.
 */
#include "app/startup.h"

#include "central/staff.h"
#include "core/app_state.h"
#include "platform/dialogs.h"
#include "platform/permissions.h"
#include "platform/profile.h"
#include "platform/runtime_error.h"

#include <QDir>
#include <QStandardPaths>

namespace qvx {

// Every key is read from this section of both files.
static const QString Section = QStringLiteral("QVX5");

static QString resolved(const QString &programDir, const QString &path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path) || path.contains(QLatin1String("://")))
        return path;
    return QDir(programDir).filePath(path);
}

QString defaultZipDatabasePath(const QString &programDir)
{
    return QDir(programDir).filePath(QStringLiteral("data/cl_data.sqlite"));
}

QString defaultServerDatabasePath(const QString &programDir)
{
    return QDir(programDir).filePath(QStringLiteral("data/central.sqlite"));
}

QString defaultSubmissionUrl()
{
    return QStringLiteral("http://localhost/QVXAPP/QVXPage.aspx");
}

const QStringList &userSettableKeys()
{
    // What concerns one user's own work at this machine. The mode, the
    // databases and the permission store stay with the administrator: a user
    // who could name a permission store of their own could give themselves
    // any level.
    static const QStringList keys{QStringLiteral("ASP_URL"), QStringLiteral("PostTimeout"), QStringLiteral("DriveA"),
                                  QStringLiteral("DriveB"), QStringLiteral("RecoveryInterval")};
    // Built once on first call; callers compare against it ignoring letter case.
    return keys;
}

QString userIniLocation()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // With no writable configuration folder this gives an empty path rather than a relative one.
    return config.isEmpty() ? QString() : QDir(config).filePath(QStringLiteral("qvx5/qvx5.INI"));
}

// A key from the user's file where a user may set it and the file has it,
// else from the machine's.
static ProfileValue lookUp(const AppState &state, const QString &key)
{
    // A key outside the list is read only from the machine's file, even when the user's file has
    // it; "asp_url" counts as ASP_URL.
    if (!state.userIniPath.isEmpty() && userSettableKeys().contains(key, Qt::CaseInsensitive)) {
        const ProfileValue mine = readProfileValue(state.userIniPath, Section, key);
        if (mine.found)
            return mine;
    }
    return readProfileValue(state.iniPath, Section, key);
}

static QString setting(const AppState &state, const QString &key, const QString &defaultValue)
{
    const ProfileValue v = lookUp(state, key);
    // Unlike readSetting, a key that is present with an empty value gives the empty value, not the
    // default.
    return v.found ? v.value : defaultValue;
}

void loadPlatformSettings(AppState &state)
{
    const QString &dir = state.programDir;
    const QString &ini = state.iniPath;
    state.driveA = resolved(dir, setting(state, QStringLiteral("DriveA"), QStringLiteral("/media/floppy0")));
    state.driveB = resolved(dir, setting(state, QStringLiteral("DriveB"), QStringLiteral("/media/floppy1")));
    bool ok = false;
    const int timeout = setting(state, QStringLiteral("PostTimeout"), QStringLiteral("60")).toInt(&ok);
    // Text that is not a number, zero and negative counts all give 60: "abc" and "-5" both become
    // 60, while "90" stays 90.
    state.postTimeoutSeconds = ok && timeout > 0 ? timeout : 60;
    const int interval = setting(state, QStringLiteral("RecoveryInterval"), QStringLiteral("60")).toInt(&ok);
    state.recoveryIntervalSeconds = ok && interval > 0 ? interval : 60;
    // Read with readProfileString from the machine's file alone, so lookUp's user file never
    // reaches it.
    state.serverDb =
        resolved(dir, readProfileString(ini, Section, QStringLiteral("ServerDB"), defaultServerDatabasePath(dir)));
    // The administrator's: a user's own file cannot make staff sessions wait
    // longer on the agency's database.
    const int dbTimeout =
        readProfileString(ini, Section, QStringLiteral("ServerDBTimeout"), QStringLiteral("10")).toInt(&ok);
    state.serverDbTimeoutSeconds = ok && dbTimeout > 0 ? dbTimeout : 10;
    // The same Permissions key either names the store file, resolved here, or chooses the database
    // in registerPermissionComponent.
    state.permissionsPath = resolved(dir, readProfileString(ini, Section, QStringLiteral("Permissions"),
                                                            QDir(dir).filePath(QStringLiteral("permissions.ini"))));
    // The administrator's too: the key decides which receipts count as the
    // agency's. The package links receipt.pub into the program folder.
    state.receiptPublicKey = resolved(dir, readProfileString(ini, Section, QStringLiteral("ReceiptPublicKey"),
                                                             QDir(dir).filePath(QStringLiteral("receipt.pub"))));
}

void registerPermissionComponent(AppState &state)
{
    // Permissions=db: the agency keeps one list, the staff table of the
    // central database, rather than a store file on every machine.
    if (DatabasePermissions::isChosenBy(
            readProfileString(state.iniPath, Section, QStringLiteral("Permissions"), QString()))) {
        // Captured by value, so the factory makes objects with the path as it stood at
        // registration; later changes to state do not reach them.
        const QString serverDb = state.serverDb;
        state.factory.registerClass(IniPermissions::ClassName, [serverDb]() -> std::unique_ptr<AutomationObject> {
            return std::make_unique<DatabasePermissions>(serverDb, IniPermissions::currentLoginName());
        });
        return;
    }
    const QString store = state.permissionsPath;
    // This uses the same class name as the database branch, so callers ask for one name whichever
    // store is chosen.
    state.factory.registerClass(IniPermissions::ClassName, [store]() -> std::unique_ptr<AutomationObject> {
        return std::make_unique<IniPermissions>(store, IniPermissions::currentLoginName());
    });
}

// The old profile call: at most 254 characters, and a present but empty value
// gives the fixed fallback rather than the default.
static QString readSetting(const AppState &state, const QString &key, const QString &defaultValue,
                           const QString &emptyFallback)
{
    const ProfileValue v = lookUp(state, key);
    if (!v.found)
        return defaultValue;
    // An absent key gives defaultValue and a present but empty one gives emptyFallback: App_Type
    // missing reads as "1", and App_Type with no value reads as "0", which StartUp rejects.
    return v.value.isEmpty() ? emptyFallback : v.value;
}

// Sets this mode's fixed identity, clears the unsaved flag and shows the main window; no exception
// leaves it.
static void InitCreditUnionMode(AppState &state, MainWindowHost &host)
{
    try {
        state.employeeNumber = QStringLiteral("312B");
        state.legacySignature = AppState::LegacySignature;
        state.reportChanged = false;
        host.showMainWindow();
    } catch (...) {
        // Nothing here may stop a credit union from starting.
    }
}

static void InitRegionalOfficeMode(AppState &state, MainWindowHost &host)
{
    // The splash goes before the permission inquiry, so any message StartUp shows about that
    // inquiry appears with the splash already gone.
    host.unloadSplash();
    // A RuntimeError or standard exception from here on goes to StartUp, which shows it and then
    // resets this object.
    state.permissionObject = state.factory.createAs<Permissions>(IniPermissions::ClassName);
    Permissions &p = *state.permissionObject;
    p.setApplicationName(QStringLiteral("QVX"));
    // Slot 3 holds the overall level and is asked first; "N" ends start-up before the add, update
    // and delete levels fill slots 0 to 2.
    state.permissionLevels[3] = p.Permission(QStringLiteral("QVX"));
    if (state.permissionLevels[3] == QLatin1String("N"))
        throw StartUpOutcome::EndProgram;
    state.permissionLevels[0] = p.Permission(QStringLiteral("QVXADD"));
    state.permissionLevels[1] = p.Permission(QStringLiteral("QVXUPDATE"));
    state.permissionLevels[2] = p.Permission(QStringLiteral("QVXDELETE"));
    state.employeeRegion = p.EmployeeRegion();
    state.employeeNumber = p.EmployeeNumber();
    if (state.permissionLevels[3] == QLatin1String("S"))
        state.scopeCode = state.employeeNumber.left(2).toUpper();
    state.legacySignature = AppState::LegacySignature;
    state.reportChanged = false;
    // A DBFile that is present but empty yields an empty path, which resolved leaves empty.
    state.zipDatabasePath =
        resolved(state.programDir,
                 readSetting(state, QStringLiteral("DBFile"), defaultZipDatabasePath(state.programDir), QString()));
    host.showMainWindow();
}

StartUpOutcome StartUp(AppState &state, Dialogs &dialogs, MainWindowHost &host)
{
    state.appType = readSetting(state, QStringLiteral("App_Type"), QStringLiteral("1"), QStringLiteral("0"));

    if (state.appType == QLatin1String("1")) {
        state.modeText = QStringLiteral("Credit Union ");
        // The window is loaded before its menu items are hidden, so the items exist to hide.
        host.loadMainWindow();
        for (const char *item : {"mnuOpenCharter", "mnuUpload", "mnuFilingStatus", "mnuCertified", "mnuVerification"})
            host.hideMenuItem(QLatin1String(item));
        state.submissionUrl = readSetting(state, QStringLiteral("ASP_URL"), defaultSubmissionUrl(), QString());
        InitCreditUnionMode(state, host);
        // In this mode the splash leaves only after the main window is shown.
        host.unloadSplash();
        return StartUpOutcome::Running;
    }

    if (state.appType == QLatin1String("2")) {
        state.modeText = QStringLiteral("Regional Office ");
        host.loadMainWindow();
        for (const char *item : {"mnuCourio", "mnuWTF"})
            host.hideMenuItem(QLatin1String(item));
        try {
            InitRegionalOfficeMode(state, host);
            return StartUpOutcome::Running;
        } catch (StartUpOutcome) {
            dialogs.message(QStringLiteral("User Does Not Have Permission to Access Quorix"), OKOnly | Critical,
                            QStringLiteral("Vantor Quorix"));
        } catch (const RuntimeError &e) {
            // Reported as a missing permission component rather than by its number.
            if (e.number() == RuntimeError::CannotCreateObject)
                dialogs.message(QStringLiteral("Permission Inquiry Failure. \rMake sure that Permission Application is "
                                               "Installed. \rIf problem persists, contact Help Desk."),
                                OKOnly | Critical, QStringLiteral("Vantor Quorix"));
            else
                dialogs.message(e.numberText() + QStringLiteral(" - ") + e.description(), OKOnly);
        } catch (const std::exception &e) {
            dialogs.message(QStringLiteral(" 440 - ") + QString::fromLocal8Bit(e.what()), OKOnly);
        }
        // However much of the inquiry ran, no permission object outlives a failed start-up.
        state.permissionObject.reset();
        return StartUpOutcome::EndProgram;
    }

    // Any App_Type other than "1" or "2" ends up here, including the "0" of an empty value.
    dialogs.message(QStringLiteral("The App_Type setting in qvx5.INI is not recognised. Quorix will close."),
                    OKOnly | Critical, QStringLiteral("Vantor Quorix"));
    return StartUpOutcome::EndProgram;
}

bool ConfirmExit(AppState &state, Dialogs &dialogs, const std::function<void()> &save)
{
    // With an unsaved report, Yes saves and then ends, No ends without saving, and Cancel or any
    // other answer keeps the program running; otherwise only a plain Yes ends it.
    if (state.reportChanged) {
        switch (dialogs.message(QStringLiteral("Save Changes Before Exit?"), YesNoCancel | Question,
                                QStringLiteral("Vantor Quorix"))) {
        case MsgResult::Yes: save(); return true;
        case MsgResult::No: return true;
        default: return false;
        }
    }
    return dialogs.message(QStringLiteral("Are You Sure You Want to Exit?"), YesNo | Question,
                           QStringLiteral("Vantor Quorix")) == MsgResult::Yes;
}

} // namespace qvx
