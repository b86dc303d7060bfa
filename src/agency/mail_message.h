#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

namespace qvx {

// An e-mail address as the agency will write to it: the bare address
// (local@domain) taken from a filed report, trimmed. The
// report is the credit union's to fill in, so anything that could add a
// recipient or a header (CR, LF, a comma, angle brackets, quotes, blanks,
// a second @) or is no address at all gives "" and why in reason.
QString usableMailAddress(const QString &text, QString *reason = nullptr);

struct MailMessage
{
    QString from;    // a usable address
    QString to;      // a usable address
    QString subject; // any text; line ends become blanks
    QString body;    // lines ending in LF or CRLF
};

// The whole message as an SMTP server takes it: Date, From, To, Subject,
// Message-ID, MIME-Version and a text/plain UTF-8 body in quoted-printable,
// every line ending in CRLF. The subject is an RFC 2047 encoded word when it
// is not plain ASCII. libcurl doubles a leading dot itself.
QByteArray composeMail(const MailMessage &message, const QDateTime &date);

// A text with {name} placeholders filled in from values; a placeholder that
// values lacks stays as it is, so a typo in the agency's template shows in
// the dry run rather than vanishing.
QString fillPlaceholders(const QString &text, const QHash<QString, QString> &values);

// A template file's text split into its first line "Subject: ..." and the
// body after the blank line that follows; false with why when it is not
// that shape.
bool splitMailTemplate(const QString &text, QString &subject, QString &body, QString &why);

} // namespace qvx
