#pragma once

// The main window as a Regional Office user has it (or a credit union's, with
// App_Type 1), over a test central database, with the program's commands
// registered: what the tests of the Regional Office windows start from.

#include "agency_fixture.h"
#include "app/application.h"
#include "app/mdi_main.h"
#include "central/sql_components.h"
#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "submission/connection_state.h"

#include <QDateTime>
#include <QStringList>

namespace qvx::test {

struct RegionalWindowEnv
{
    TestCentralDatabase db;
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock;
    Context ctx{state, dialogs, clock};
    FixedConnectionState connection{true};
    MDImain window{ctx};

    RegionalWindowEnv(const QString &engine, const QDateTime &now, const QString &appType = QStringLiteral("2"),
                      const QString &addLevel = QStringLiteral("A"), const QString &scope = QString())
        : db(engine), clock(now)
    {
        state.appType = appType;
        state.modeText =
            appType == QLatin1String("2") ? QStringLiteral("Regional Office ") : QStringLiteral("Credit Union ");
        state.permissionLevels = {addLevel, QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A")};
        state.scopeCode = scope;
        state.serverDb = db.address();
        registerServerComponents(state);
        window.endProgram = [] {};
        registerCommands(window, connection);
    }
};

} // namespace qvx::test
