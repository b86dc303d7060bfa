// Runs this build's qvx5-agency as a process, as an administrator would.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace qvx::test {

struct ToolRun
{
    int status = -1; // -1: it crashed, or did not end within the time and was killed
    QString out;
    QString err;
};

inline const QString AgencyTool = QStringLiteral(QVX_BUILD_DIR "/qvx5-agency");

// input goes to its standard input, which is then closed.
inline ToolRun runAgencyTool(const QStringList &args, const QByteArray &input = QByteArray(),
                             const QString &workingDir = QString(), int timeoutMs = 120000)
{
    QProcess p;
    p.setWorkingDirectory(workingDir);
    p.start(AgencyTool, args);
    p.write(input);
    p.closeWriteChannel();
    ToolRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace qvx::test
