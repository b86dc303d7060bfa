/*
 * Builds plain-text mail messages and checks the addresses in them. usableMailAddress returns a
 * trimmed address, or an empty string and, when asked, the reason. composeMail writes the date,
 * the two addresses checked by usableMailAddress, a subject encoded by headerText, a generated
 * Message-ID and the MIME headers, then a quoted-printable body. fillPlaceholders and
 * splitMailTemplate prepare the text: a template's first line gives the subject and, after a blank
 * line, the body.
 */
#include "agency/mail_message.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace qvx {

QString usableMailAddress(const QString &text, QString *reason)
{
    // Sets the reason only when the caller passed somewhere to put it; the empty result is what
    // callers test.
    const auto refuse = [&](const char *why) {
        if (reason)
            *reason = QString::fromLatin1(why);
        return QString();
    };
    const QString a = text.trimmed();
    if (a.isEmpty())
        return refuse("no address");
    // 254 characters is the longest address accepted.
    if (a.size() > 254)
        return refuse("longer than an address may be");
    // Bytes that would end a header or start another recipient are refused
    // outright, before the shape is judged.
    for (const QChar c : a) {
        // Only 0x21 to 0x7e passes, so blanks, line ends and every non-ASCII character are
        // refused.
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return refuse("a blank, line end or other character no address holds");
        if (QStringLiteral(",;<>\"()[]\\").contains(c))
            return refuse("a comma, angle bracket or other character that would name more than one address");
    }
    // Dot-separated atoms before one '@', then at least two domain labels of 1 to 63 characters
    // that neither start nor end with a hyphen; "a@localhost" does not match.
    static const QRegularExpression shape(QStringLiteral(
        "^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "@[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$"));
    if (!shape.match(a).hasMatch())
        return refuse("not an address of the form name@example.org");
    // Neither side of the pattern allows '@', so its index is the length of the name before it: 65
    // characters there give index 65, which is refused.
    if (a.indexOf(QLatin1Char('@')) > 64)
        return refuse("a name before @ longer than 64 characters");
    return a;
}

namespace {

// Quoted-printable (RFC 2045) of UTF-8 text with LF or CRLF line ends: lines
// of at most 76 characters, soft breaks where they are longer, blanks before
// a line end encoded so no mail system strips them.
QByteArray quotedPrintable(const QString &text)
{
    QString normal = text;
    // Every line end, CRLF or a lone CR, becomes LF, so the split below sees one kind.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QList<QByteArray> lines = normal.toUtf8().split('\n');
    QByteArray out;
    static const char hex[] = "0123456789ABCDEF";
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QByteArray &line = lines.at(n);
        QByteArray encoded;
        int width = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line.at(i));
            // Blanks are literal only when not last on a line; a trailing space becomes "=20".
            const bool last = i + 1 == line.size();
            QByteArray piece;
            // Printable ASCII but '=' stays as it is. '=' becomes "=3D", and é (UTF-8 C3 A9)
            // becomes "=C3=A9".
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
                piece = QByteArray(1, char(c));
            else
                piece = QByteArray("=") + hex[c >> 4] + hex[c & 15];
            // A dot that starts a line is left to libcurl's dot-stuffing.
            if (width + piece.size() > 75) {
                // The soft break comes before a piece that would pass 75, so each line with its
                // '=' stays within 76 and an escape is never split.
                encoded += "=\r\n";
                width = 0;
            }
            encoded += piece;
            width += int(piece.size());
        }
        out += encoded;
        if (n + 1 < lines.size())
            out += "\r\n";
    }
    // An empty body still ends as one CRLF.
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}

bool plainAscii(const QString &s)
{
    // Unlike the address check, the space 0x20 counts as plain here.
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// A header's text: line ends and other control characters become blanks,
// and anything but printable ASCII goes in RFC 2047 encoded words of whole
// characters, each short enough for a line of its own.
QByteArray headerText(const QString &value)
{
    QString s;
    for (const QChar c : value)
        s += (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
                 ? QLatin1Char(' ')
                 : c;
    s = s.simplified();
    if (plainAscii(s))
        return s.toLatin1();
    QByteArray out;
    QString chunk;
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        // Encoded words after the first go on continuation lines, as CRLF and a space.
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toUtf8().toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        QString ch = s.at(i);
        // A surrogate pair is taken whole, so a chunk never splits a character.
        if (s.at(i).isHighSurrogate() && i + 1 < s.size())
            ch += s.at(++i);
        // 45 UTF-8 bytes make 60 base64 characters; with "=?UTF-8?B?" and "?=" that is 72, which
        // fits a line with its leading space.
        if ((chunk + ch).toUtf8().size() > 45)
            flush();
        chunk += ch;
    }
    flush();
    return out;
}

QByteArray rfc5322Date(const QDateTime &date)
{
    const QDateTime utc = date.toUTC();
    // The C locale keeps the English day and month names whatever the system locale; the time is
    // UTC, hence +0000.
    return QLocale::c().toString(utc, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() + " +0000";
}

} // namespace

QByteArray composeMail(const MailMessage &message, const QDateTime &date)
{
    // When from holds no '@', indexOf gives -1 and the whole string is taken.
    const QString domain = message.from.mid(message.from.indexOf(QLatin1Char('@')) + 1);
    // The Message-ID is the time in milliseconds, a random 64-bit number in hex and the sender's
    // domain.
    const QByteArray id = QByteArray::number(date.toMSecsSinceEpoch()) + '.' +
                          QByteArray::number(QRandomGenerator::system()->generate64(), 16) + '@' +
                          domain.toLatin1();
    QByteArray mail;
    mail += "Date: " + rfc5322Date(date) + "\r\n";
    mail += "From: <" + usableMailAddress(message.from).toLatin1() + ">\r\n";
    mail += "To: <" + usableMailAddress(message.to).toLatin1() + ">\r\n";
    mail += "Subject: " + headerText(message.subject) + "\r\n";
    mail += "Message-ID: <" + id + ">\r\n";
    mail += "MIME-Version: 1.0\r\n";
    mail += "Content-Type: text/plain; charset=UTF-8\r\n";
    mail += "Content-Transfer-Encoding: quoted-printable\r\n";
    mail += "\r\n";
    mail += quotedPrintable(message.body);
    return mail;
}

QString fillPlaceholders(const QString &text, const QHash<QString, QString> &values)
{
    // Only lowercase letters and underscores inside braces make a placeholder.
    static const QRegularExpression placeholder(QStringLiteral("\\{([a-z_]+)\\}"));
    QString out;
    qsizetype at = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        const auto value = values.constFind(m.captured(1));
        // An unknown name is left as written: with only charter=1234 given, "Filed {charter} for
        // {year}" becomes "Filed 1234 for {year}".
        out += value == values.constEnd() ? m.captured(0) : *value;
        at = m.capturedEnd();
    }
    return out + text.mid(at);
}

bool splitMailTemplate(const QString &text, QString &subject, QString &body, QString &why)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A leading byte-order mark is dropped, so the first line can start with "Subject:".
    if (t.startsWith(QChar(0xfeff)))
        t.remove(0, 1);
    const qsizetype end = t.indexOf(QLatin1Char('\n'));
    // Without any line end, end is -1, left returns the whole text, and rest below is empty.
    const QString first = t.left(end);
    if (!first.startsWith(QLatin1String("Subject:"), Qt::CaseInsensitive)) {
        why = QStringLiteral("its first line must be \"Subject: \" and the subject");
        return false;
    }
    // 8 is the length of "Subject:"; the match is case-insensitive, so "SUBJECT:" works too.
    subject = first.mid(8).trimmed();
    if (subject.isEmpty()) {
        why = QStringLiteral("its subject line is empty");
        return false;
    }
    const QString rest = end < 0 ? QString() : t.mid(end + 1);
    // The line after the subject must be blank, and some text must follow it.
    if (!rest.startsWith(QLatin1Char('\n')) || rest.trimmed().isEmpty()) {
        why = QStringLiteral("a blank line and the message's text must follow the subject line");
        return false;
    }
    // The body is everything after that blank line.
    body = rest.mid(1);
    return true;
}

} // namespace qvx
