// A real SMTP server on loopback for the tests (smtp_server.py, run by
// Debian's /usr/bin/python3, which has aiosmtpd), and what arrived at it.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

namespace qvx::test {

struct ArrivedMail
{
    QString from;
    QStringList to;
    QString subject;
    QString body; // decoded from its transfer encoding
    QString raw;
};

class SmtpTestServer
{
public:
    enum class Mode { Accept, Refuse, Hang };

    ~SmtpTestServer() { stop(); }

    // Listens on port (0: a free one); false with error() when it does not.
    bool start(Mode mode, quint16 port = 0)
    {
        stop();
        const char *word = mode == Mode::Accept ? "accept" : mode == Mode::Refuse ? "refuse" : "hang";
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(QVX_SOURCE_DIR "/tests/support/smtp_server.py"), m_dir.path(),
                         QString::fromLatin1(word), QString::number(port)});
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            m_out += m_process.readAllStandardOutput();
            const qsizetype at = m_out.indexOf("PORT ");
            const qsizetype end = m_out.indexOf('\n', at);
            if (at >= 0 && end > at) {
                m_port = quint16(m_out.mid(at + 5, end - at - 5).trimmed().toUInt());
                return m_port != 0;
            }
        }
        m_error = QString::fromUtf8(m_out + m_process.readAllStandardError());
        stop();
        return false;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        m_out.clear();
    }

    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("smtp://127.0.0.1:") + QString::number(m_port); }
    QString error() const { return m_error; }

    // The messages taken so far, in the order they came.
    QList<ArrivedMail> messages() const
    {
        QList<ArrivedMail> mails;
        const QStringList names = QDir(m_dir.path()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        for (const QString &name : names) {
            QFile file(QDir(m_dir.path()).filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
            ArrivedMail m;
            m.from = o.value(QStringLiteral("mail_from")).toString();
            for (const QJsonValue &to : o.value(QStringLiteral("rcpt_tos")).toArray())
                m.to << to.toString();
            m.subject = o.value(QStringLiteral("subject")).toString();
            m.body = o.value(QStringLiteral("body")).toString();
            m.raw = o.value(QStringLiteral("raw")).toString();
            mails.append(m);
        }
        return mails;
    }

    // Waits until at least count messages came (at most timeoutMs).
    QList<ArrivedMail> waitForMessages(int count, int timeoutMs = 30000) const
    {
        QElapsedTimer timer;
        timer.start();
        QList<ArrivedMail> mails = messages();
        while (mails.size() < count && timer.elapsed() < timeoutMs) {
            QThread::msleep(100);
            mails = messages();
        }
        return mails;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_out;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace qvx::test
