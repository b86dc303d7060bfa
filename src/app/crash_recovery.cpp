#include "app/crash_recovery.h"

#include "core/app_state.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "platform/save_file.h"
#include "report/report_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

namespace qvx {

CrashRecovery::CrashRecovery(AppState &state, std::function<Report()> snapshot, const QString &path, QObject *parent)
    : QObject(parent), m_state(state), m_snapshot(std::move(snapshot)), m_path(path), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, [this] { writeNow(); });
}

QString CrashRecovery::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("recovery.xml"));
}

void CrashRecovery::start(int intervalMs)
{
    m_timer->start(intervalMs);
}

bool CrashRecovery::writeNow()
{
    if (!m_state.reportChanged || m_path.isEmpty())
        return false;
    // The recovery file is the only copy of what may be private work: the
    // folder and the file are the user's alone.
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QFile::setPermissions(info.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    // The PIN stays out: a restored report is never a submitted one.
    if (writeReportDocument(file, m_snapshot(), QString()) != -1) {
        file.cancelWriting();
        return false;
    }
    return commitWhole(file);
}

void CrashRecovery::discard()
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

bool CrashRecovery::offerRestore(Dialogs &dialogs)
{
    if (m_path.isEmpty() || !QFileInfo(m_path).isFile())
        return false;
    if (dialogs.message(RestorePrompt, YesNo | Question, QStringLiteral("Vantor Quorix")) != MsgResult::Yes) {
        discard();
        return false;
    }
    Report recovered;
    // Written whole through a rename, the file only fails to read when
    // something else changed it; it is of no use then.
    try {
        if (ReadReportFile(m_path, recovered, dialogs) != 0) {
            discard();
            return false;
        }
    } catch (const RuntimeError &) {
        discard();
        return false;
    }
    m_state.report = recovered;
    m_state.currentFileName.clear();
    m_state.reportChanged = true;
    return true;
}

} // namespace qvx
