#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

namespace qvx {

// How the agency reaches its mail server: the command line's --smtp, --from,
// --smtp-auth and --smtp-timeout.
struct SmtpSettings
{
    QString url;  // smtp://host[:port] (STARTTLS) or smtps://host[:port] (TLS from the start)
    QString from; // a usable address (usableMailAddress)
    QString user; // from the --smtp-auth file; empty for none
    QString password;
    int timeoutSeconds = 30; // to connect, and for each message as a whole
};

// Reads --smtp-auth FILE: the user on its first line, the password on the
// second. The file holds a password, so one that its group or others may
// read is refused, as is a link (whose target's rights would count).
bool readSmtpCredentials(const QString &path, QString &user, QString &password, QString &why);

// The options remind and serve share: takes smtp, from, smtp-auth and
// smtp-timeout out of values into settings. False with why when one is
// missing or unusable; with neither --smtp nor --from, enabled is false and
// nothing is wrong.
bool smtpSettingsFromOptions(const QHash<QString, QString> &values, SmtpSettings &settings, bool &enabled,
                             QString &why);
QStringList smtpOptionNames();

struct SmtpResult
{
    bool sent = false;
    // The server's last line (its answer to the message, "250 ..."), or
    // libcurl's reason when it gave none; for the records and messages.
    QString answer;
};

// Sends messages one after another over one connection to the server,
// which libcurl keeps open between them. Not for several threads at once.
class SmtpClient
{
public:
    explicit SmtpClient(SmtpSettings settings);
    ~SmtpClient();
    SmtpClient(const SmtpClient &) = delete;
    SmtpClient &operator=(const SmtpClient &) = delete;

    // mail is the whole message (composeMail); to a usable address.
    SmtpResult send(const QString &to, const QByteArray &mail);
    // A message under way gives up within about a second once *abort is
    // true, rather than at the time-out: a server that stops does not wait
    // for a mail server that hangs.
    void setAbort(const std::atomic<bool> *abort) { m_abort = abort; }

private:
    struct Handle;
    SmtpSettings m_settings;
    std::unique_ptr<Handle> m_handle;
    const std::atomic<bool> *m_abort = nullptr;
};

// libcurl's global set-up, once per process before any thread sends.
void initMailLibrary();

} // namespace qvx
