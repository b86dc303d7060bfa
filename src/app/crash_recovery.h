#pragma once

#include "report/report.h"

#include <QObject>
#include <QString>
#include <functional>

class QTimer;

namespace qvx {

class Dialogs;
struct AppState;

// Keeps typed work through a crash: while the report-changed flag is set, a
// copy of the report with the report window's fields in it is written now and
// then to a recovery file of its own (never the report file). A normal end
// removes it; a start that finds one offers it back.
class CrashRecovery : public QObject
{
    Q_OBJECT
public:
    // snapshot gives the report as it would be saved now, without changing
    // the program's report.
    CrashRecovery(AppState &state, std::function<Report()> snapshot, const QString &path = defaultPath(),
                  QObject *parent = nullptr);

    // recovery.xml in the user's data folder.
    static QString defaultPath();
    QString path() const { return m_path; }

    static inline const QString RestorePrompt =
        QStringLiteral("Quorix closed before your last changes were saved. Restore them?");

    // Writes every intervalMs from now on.
    void start(int intervalMs);
    QTimer *timer() const { return m_timer; }

    // One write, when the flag is set. True when the recovery file now holds
    // the report.
    bool writeNow();
    // Removes the recovery file; the normal end of the program calls it.
    void discard();

    // At start-up: a recovery file found is offered. Yes puts its report into
    // the state with no file name and the flag set, and answers true, so the
    // caller shows it; No deletes the file.
    bool offerRestore(Dialogs &dialogs);

private:
    AppState &m_state;
    std::function<Report()> m_snapshot;
    QString m_path;
    QTimer *m_timer;
};

} // namespace qvx
