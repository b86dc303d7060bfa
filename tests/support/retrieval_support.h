#pragma once

// Reads a report back the way a regional office does, through the program's
// own retrieval, so a test compares what was stored with what staff will see.

#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "regional/retrieval.h"
#include "central/sql_components.h"

namespace qvx::test {

struct RetrievedReport
{
    RetrievalOutcome outcome = RetrievalOutcome::GaveUp;
    Report report;
    QStringList messages; // the message boxes the retrieval showed
};

// An agency-wide user retrieves the report of charter for year from serverDb.
inline RetrievedReport retrieveReport(const QString &serverDb, const QString &charter, const QString &year)
{
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0))};
    Context ctx{state, dialogs, clock};
    state.serverDb = serverDb;
    state.permissionLevels = {QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A")};
    registerServerComponents(state);
    RetrievalHooks hooks;
    hooks.server.setStatus = [](const QString &) {};
    hooks.fillMainForm = [] {};
    hooks.refreshOfficialsGrid = [] {};
    hooks.setCaption = [](const QString &) {};
    RetrievedReport out;
    out.outcome = RetrieveServerReport(ctx, hooks, charter, year);
    out.report = state.report;
    for (const auto &shown : dialogs.shown())
        out.messages << shown.prompt;
    return out;
}

} // namespace qvx::test
