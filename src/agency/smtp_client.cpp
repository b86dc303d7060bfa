/*
 * Turns the mail options into SMTP settings and sends one message per call through a libcurl easy
 * handle kept between calls. smtpSettingsFromOptions checks the options and calls
 * readSmtpCredentials when a login file is named. SmtpClient::send sets every transfer option on
 * the kept handle, streams the message through readMail and collects the server's reply lines
 * through watchServer. initMailLibrary runs libcurl's global setup from the constructor, before
 * any handle exists. After a failed send the handle is freed, so the next send opens a new
 * connection.
 */
#include "agency/smtp_client.h"

#include "agency/mail_message.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <curl/curl.h>

#include <mutex>
#include <sys/stat.h>

namespace qvx {

// lstat does not follow a symbolic link, so a link fails the S_ISREG test. Any group or other
// permission bit, even execute alone, refuses the file. On false, why holds the sentence to show;
// user and password are only assigned once the file has been read.
bool readSmtpCredentials(const QString &path, QString &user, QString &password, QString &why)
{
    struct stat st {};
    const QByteArray local = QFile::encodeName(path);
    if (::lstat(local.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = QStringLiteral("The mail server's login file ") + path + QStringLiteral(" is not a readable file.");
        return false;
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        why = QStringLiteral("The mail server's login file ") + path +
              QStringLiteral(" may be read by others than its owner; it holds a password, so make it the "
                             "service's alone (chmod 600 ") +
              path + QStringLiteral(").");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("The mail server's login file ") + path + QStringLiteral(" cannot be read: ") +
              file.errorString() + QLatin1Char('.');
        return false;
    }
    // At most 64 KiB is read. The user is line one, trimmed; the password is line two with only a
    // trailing carriage return removed, so blanks around it are kept. Lines after the second are
    // ignored.
    const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(QLatin1Char('\n'));
    user = lines.value(0).trimmed();
    password = lines.value(1);
    if (password.endsWith(QLatin1Char('\r')))
        password.chop(1);
    if (user.isEmpty() || password.isEmpty()) {
        why = QStringLiteral("The mail server's login file ") + path +
              QStringLiteral(" must hold the user on its first line and the password on its second.");
        return false;
    }
    return true;
}

// The names the option hash below is looked up by, without dashes.
QStringList smtpOptionNames()
{
    return {QStringLiteral("smtp"), QStringLiteral("from"), QStringLiteral("smtp-auth"),
            QStringLiteral("smtp-timeout")};
}

bool smtpSettingsFromOptions(const QHash<QString, QString> &v, SmtpSettings &s, bool &enabled, QString &why)
{
    // Either --smtp or --from turns mail on, and then both are needed: an empty url fails the
    // scheme check and an empty from fails usableMailAddress. When --smtp-timeout is absent,
    // s.timeoutSeconds keeps whatever value it had.
    enabled = v.contains(QStringLiteral("smtp")) || v.contains(QStringLiteral("from"));
    if (!enabled) {
        if (v.contains(QStringLiteral("smtp-auth")) || v.contains(QStringLiteral("smtp-timeout"))) {
            why = QStringLiteral("--smtp-auth and --smtp-timeout go with --smtp URL --from ADDRESS.");
            return false;
        }
        return true;
    }
    s.url = v.value(QStringLiteral("smtp")).trimmed();
    const QString scheme = s.url.section(QStringLiteral("://"), 0, 0).toLower();
    if ((scheme != QLatin1String("smtp") && scheme != QLatin1String("smtps")) || !s.url.contains(QLatin1String("://")) ||
        s.url.section(QStringLiteral("://"), 1).isEmpty()) {
        why = QStringLiteral("--smtp wants the mail server as smtp://HOST[:PORT] (STARTTLS) or "
                             "smtps://HOST[:PORT] (TLS).");
        return false;
    }
    QString reason;
    s.from = usableMailAddress(v.value(QStringLiteral("from")), &reason);
    if (s.from.isEmpty()) {
        why = QStringLiteral("--from wants the address the mail comes from, such as reports@vantor.example (") +
              reason + QStringLiteral(").");
        return false;
    }
    if (v.contains(QStringLiteral("smtp-auth")) &&
        !readSmtpCredentials(v.value(QStringLiteral("smtp-auth")), s.user, s.password, why))
        return false;
    if (v.contains(QStringLiteral("smtp-timeout"))) {
        bool ok = false;
        s.timeoutSeconds = v.value(QStringLiteral("smtp-timeout")).toInt(&ok);
        if (!ok || s.timeoutSeconds < 1 || s.timeoutSeconds > 600) {
            why = QStringLiteral("--smtp-timeout wants whole seconds from 1 to 600.");
            return false;
        }
    }
    return true;
}

// Whichever thread makes the first client runs curl_global_init, and it runs only once however
// many clients follow.
void initMailLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Holds the easy handle. send creates it on demand and frees it after a failure, so curl may be
// null between calls.
struct SmtpClient::Handle
{
    CURL *curl = nullptr;
    ~Handle()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }
};

namespace {

struct Upload
{
    const QByteArray *mail = nullptr;
    qsizetype at = 0;
};

// libcurl's read callback copies as much of the rest of the mail as fits in size*count bytes. Once
// at reaches the end it returns 0, which ends the upload.
size_t readMail(char *buffer, size_t size, size_t count, void *data)
{
    auto *upload = static_cast<Upload *>(data);
    const qsizetype room = qsizetype(size * count);
    const qsizetype n = std::min(room, upload->mail->size() - upload->at);
    memcpy(buffer, upload->mail->constData() + upload->at, size_t(n));
    upload->at += n;
    return size_t(n);
}

// The server's lines as they come: the last one is its answer to a message
// sent; of one refused, the last refusal (4xx, 5xx) says why, not the
// "221 Bye" after it.
struct ServerLines
{
    QString last;
    QString lastRefusal;
};

// This is libcurl's debug callback, and only the server's incoming lines are looked at, each cut
// to 300 characters. It returns 0 for every call.
int watchServer(CURL *, curl_infotype type, char *data, size_t size, void *lines)
{
    if (type == CURLINFO_HEADER_IN) {
        const QString line = QString::fromUtf8(data, qsizetype(size)).trimmed().left(300);
        auto *seen = static_cast<ServerLines *>(lines);
        if (!line.isEmpty())
            seen->last = line;
        if (line.startsWith(QLatin1Char('4')) || line.startsWith(QLatin1Char('5')))
            seen->lastRefusal = line;
    }
    return 0;
}

// A non-zero return makes libcurl abort the transfer, so setting the flag stops a send already
// under way. Without a flag it never aborts.
int checkAbort(void *abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *flag = static_cast<const std::atomic<bool> *>(abort);
    return flag && flag->load() ? 1 : 0;
}

} // namespace

SmtpClient::SmtpClient(SmtpSettings settings) : m_settings(std::move(settings)), m_handle(std::make_unique<Handle>())
{
    initMailLibrary();
}

SmtpClient::~SmtpClient() = default;

// Every option is set again on each call, because the kept handle still holds the pointers of the
// previous call. The byte arrays, upload state and lines are locals that live only until
// curl_easy_perform returns.
SmtpResult SmtpClient::send(const QString &to, const QByteArray &mail)
{
    SmtpResult result;
    if (!m_handle->curl)
        m_handle->curl = curl_easy_init();
    CURL *c = m_handle->curl;
    if (!c) {
        result.answer = QStringLiteral("libcurl could not be started");
        return result;
    }
    const QByteArray url = m_settings.url.toUtf8();
    const QByteArray from = '<' + m_settings.from.toLatin1() + '>';
    const QByteArray rcpt = '<' + to.toLatin1() + '>';
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    curl_slist *recipients = curl_slist_append(nullptr, rcpt.constData());
    Upload upload{&mail, 0};
    ServerLines lines;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readMail);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(mail.size()));
    // Worker threads: no signals for time-outs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(m_settings.timeoutSeconds));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(m_settings.timeoutSeconds));
    // A server that accepts and then says nothing is cut off too.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(m_settings.timeoutSeconds));
    // A login never goes in clear: with one, smtp:// insists on STARTTLS.
    // Without one a server that offers no STARTTLS is still written to, as
    // the messages say nothing a credit union's own report does not.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(user.isEmpty() ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    // Progress callbacks are switched on only when an abort flag exists.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, m_abort ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkAbort);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool> *>(m_abort));
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, watchServer);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &lines);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode code = curl_easy_perform(c);
    // The recipient list is freed here, and the handle's pointers to it, to the error buffer and
    // to lines are reset, since those die when send returns.
    curl_slist_free_all(recipients);
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, nullptr);
    if (code == CURLE_OK) {
        result.sent = true;
        // If no reply line was seen, "250" stands in as the answer.
        result.answer = lines.last.isEmpty() ? QStringLiteral("250") : lines.last;
        return result;
    }
    // The reason comes from the error buffer, or libcurl's generic text for the code when the
    // buffer is empty. A refusal line goes in front of it, giving for example "550 unknown user
    // (reason)".
    QString reason = QString::fromUtf8(errorBuffer).trimmed();
    if (reason.isEmpty())
        reason = QString::fromUtf8(curl_easy_strerror(code));
    result.answer = lines.lastRefusal.isEmpty()
                        ? reason
                        : QString(lines.lastRefusal + QStringLiteral(" (") + reason + QLatin1Char(')'));
    // A failed exchange may leave the connection in any state: the next
    // message starts on a new one.
    curl_easy_cleanup(c);
    m_handle->curl = nullptr;
    return result;
}

} // namespace qvx
