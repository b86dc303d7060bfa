/*
 * Runs the words after "pin": "issue" goes straight to its own command, and everything else is
 * parsed, checked and dispatched to status, unlock by charter, unlock by address, or set. The PIN
 * is read or generated and checked before the central database is opened, so a refused PIN never
 * opens a connection. Status and charter unlock share readKnownCharter, so a database failure
 * gives 2 and an unknown charter gives 1 in both. The connection is opened under PinConnection and
 * closed by that name once the command's handle is dropped.
 */
#include "agency/pin_command.h"

#include "agency/client_network.h"
#include "agency/command_options.h"
#include "agency/pin_hash.h"
#include "agency/pin_issue.h"
#include "agency/sql_filing_store.h"
#include "central/central_database.h"
#include "central/schema_use.h"

#include <QHostAddress>
#include <QTextStream>

#include <optional>

#include <sodium.h>

#include <termios.h>
#include <unistd.h>

namespace qvx {

namespace {

// The name the connection is opened and closed under; pinCommand must release its QSqlDatabase
// handle before closing by this name.
const QString PinConnection = QStringLiteral("qvx-pin");

// A line from in without echo when it is a terminal.
QString readSecretLine(QTextStream &in, QTextStream &err)
{
    // A stream over a QIODevice or a QString, as in tests, counts as no terminal and takes the
    // plain readLine path, even when standard input is a tty.
    const bool terminal = ::isatty(STDIN_FILENO) && in.device() == nullptr && in.string() == nullptr;
    termios saved = {};
    // If the terminal settings cannot be read, the line is read with echo on rather than failing.
    // The prompt goes to err, so out keeps only the result.
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        err << "PIN: " << Qt::flush;
        termios quiet = saved;
        // Only ECHO is cleared, so canonical line editing and Enter still work; TCSAFLUSH also
        // drops any input typed before the switch.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        const QString line = in.readLine();
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the newline is written here to keep later messages
        // on their own line.
        err << Qt::endl;
        return line;
    }
    return in.readLine();
}

} // namespace

// uniform(100000000) gives 0 to 99999999, padded to 8 digits with zeros: 4217 becomes "00004217".
// A draw like 11111111 (step 0) or 12345678 (a digit run) is refused by guessablePin and drawn
// again.
QString drawPin(const std::function<quint32(quint32 bound)> &uniform)
{
    // 18 of the 10^8 PINs are guessable; those are drawn again.
    QString pin;
    do
        pin = QStringLiteral("%1").arg(uniform(100000000u), 8, 10, QLatin1Char('0'));
    while (guessablePin(pin));
    return pin;
}

QString pinUsage()
{
    return QStringLiteral("  qvx5-agency pin set CHARTER --db ADDRESS\n"
                          "      Issues the Courio PIN of a charter, read from standard input: at least 6\n"
                          "      characters, not one character repeated nor a straight run (123456, 654321,\n"
                          "      abcdef). The charter's wrong PINs so far no longer count.\n"
                          "  qvx5-agency pin set --generate CHARTER --db ADDRESS\n"
                          "      Issues a random 8-digit PIN and prints it; only its hash is kept.\n") +
           pinIssueUsage() +
           QStringLiteral("  qvx5-agency pin status CHARTER [--address-wrong-pins N] --db ADDRESS\n"
                          "      The charter's PIN, its wrong PINs toward the limit of 100 that locks it\n"
                          "      out for everyone, and the wrong PINs of the last 30 minutes by network\n"
                          "      with the lock-outs in force (address limits as serve's\n"
                          "      --address-wrong-pins N, default 20).\n"
                          "  qvx5-agency pin unlock CHARTER --db ADDRESS\n"
                          "      Lifts the charter's lock-outs: its wrong PINs so far stay on record but\n"
                          "      no longer count.\n"
                          "  qvx5-agency pin unlock --address IP --db ADDRESS\n"
                          "      Lifts the lock-out of an address (of its /64 for IPv6) over its limit of\n"
                          "      wrong PINs for any charters; no charter's own counts change.\n"
                          "      On PostgreSQL, pin status and pin unlock take the owner or staff of\n"
                          "      access level A.\n");
}

namespace {

QString utcText(const QDateTime &at)
{
    // Converts from any time zone to UTC and adds " UTC", so every time the command prints reads
    // the same way.
    return at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
}

// An empty string means libsodium failed; pinCommand reports that only when --generate was given.
QString generatedPin()
{
    // randombytes_uniform draws without the bias of a plain modulo.
    if (sodium_init() < 0)
        return QString();
    return drawPin([](quint32 bound) { return randombytes_uniform(bound); });
}

QString notInDatabase(int charter)
{
    return QStringLiteral("Charter number ") + QString::number(charter) +
           QStringLiteral(" is not in the central database.");
}

// The network an address on the command line stands for, as the server
// counts clients; also takes an IPv6 network as pin status shows it
// ("2001:db8:1:2::/64"). Empty when it is no address.
QString networkOf(const QString &text)
{
    QString address = text.trimmed();
    const bool prefix = address.endsWith(QLatin1String("/64"));
    if (prefix)
        address.chop(3);
    QHostAddress host;
    if (!host.setAddress(address) || (prefix && host.protocol() != QAbstractSocket::IPv6Protocol))
        return QString();
    return clientNetwork(address);
}

// The charter's PIN status, or the exit status of a command that cannot go
// on (2 the database failed, 1 no such charter) with its message said.
std::optional<int> readKnownCharter(QSqlDatabase &db, int charter, const QDateTime &now, int addressLimit,
                                    CharterPinStatus &status, QTextStream &err)
{
    // A read failure is checked first (exit 2); only a successful read can say the charter is
    // unknown (exit 1). std::nullopt means status is filled and the caller goes on.
    QString error;
    if (!readCharterPinStatus(db, charter, now, addressLimit, status, error)) {
        err << error << Qt::endl;
        return 2;
    }
    if (!status.known) {
        err << notInDatabase(charter) << Qt::endl;
        return 1;
    }
    return std::nullopt;
}

QString plural(int n, const char *one, const char *many)
{
    // Any count but 1 takes the plural: plural(0, ...) gives "0 wrong PINs".
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

// What the ceiling's count runs from, in words.
QString ceilingSince(const CharterPinStatus &status)
{
    // An invalid start means the count covers every wrong PIN on record. Otherwise it is compared
    // with the last match, then the last unlock, and any other start is taken as the issue time.
    const QDateTime &start = status.ceilingCountStart;
    if (!start.isValid())
        return QStringLiteral("on record");
    const PinResets &r = status.resets;
    const QString what = start == r.matched    ? QStringLiteral("the last right PIN")
                         : start == r.unlocked ? QStringLiteral("the last unlock")
                                               : QStringLiteral("the PIN was issued");
    return QStringLiteral("since ") + what + QStringLiteral(" (") + utcText(start) + QLatin1Char(')');
}

int showStatus(QSqlDatabase &db, int charter, int addressLimit, QTextStream &out, QTextStream &err)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CharterPinStatus status;
    if (const auto refused = readKnownCharter(db, charter, now, addressLimit, status, err))
        return *refused;
    const PinResets &r = status.resets;
    out << "Charter " << charter << ": ";
    if (!status.hasPin)
        out << "no PIN issued";
    else
        out << "PIN issued" << (r.issued.isValid() ? QStringLiteral(" ") + utcText(r.issued) : QString());
    if (r.matched.isValid())
        out << "; last right PIN " << utcText(r.matched);
    if (r.unlocked.isValid())
        out << "; unlocked " << utcText(r.unlocked);
    out << '.' << Qt::endl;

    if (status.charterLockedOut())
        out << "Locked out for every network: " << plural(status.ceilingWrongPins, "wrong PIN", "wrong PINs") << ' '
            << ceilingSince(status) << ", the limit is " << CharterWrongPinCeiling << ". pin unlock " << charter
            << " or a new PIN lifts it." << Qt::endl;
    else
        out << "Not locked out for every network: " << status.ceilingWrongPins << " of " << CharterWrongPinCeiling
            << " wrong PINs " << ceilingSince(status) << '.' << Qt::endl;

    // The list reaches back over the counting window plus the lock-out length, so a network locked
    // out near the window's end still shows.
    const qint64 minutes = (LockoutWindowSecs + LockoutSecs) / 60;
    if (status.networks.isEmpty()) {
        out << "No wrong PINs in the last " << minutes << " minutes." << Qt::endl;
        return 0;
    }
    const QString unknown = QStringLiteral("(address not known)");
    // The address count uses the window alone, not the longer span of the list.
    const qint64 window = LockoutWindowSecs / 60;
    out << "Wrong PINs in the last " << minutes << " minutes, by network, newest first:" << Qt::endl;
    for (const NetworkPinStatus &n : std::as_const(status.networks)) {
        QStringList said{n.lockedUntil.isValid()
                             ? QStringLiteral("locked out of this charter until ") + utcText(n.lockedUntil)
                             : QStringLiteral("not locked out of this charter")};
        // A network with no address has no address counts, so only its charter lock-out is said.
        if (!n.network.isEmpty()) {
            const QString count =
                QString::number(n.addressWrongPins) +
                (addressLimit > 0 ? QStringLiteral(" of ") + QString::number(addressLimit) : QString()) +
                QStringLiteral(" wrong PINs for any charter in ") + QString::number(window) +
                QStringLiteral(" minutes");
            said << (n.addressLockedUntil.isValid()
                         ? QStringLiteral("locked out of every charter until ") + utcText(n.addressLockedUntil) +
                               QStringLiteral(" (") + count + QLatin1Char(')')
                         : count);
            // An address unlock is shown only if it falls inside the last window, the span whose
            // counts it reset.
            if (n.addressUnlocked.isValid() && n.addressUnlocked > now.addSecs(-LockoutWindowSecs))
                said << QStringLiteral("address unlocked ") + utcText(n.addressUnlocked);
        }
        out << "  " << (n.network.isEmpty() ? unknown : n.network) << ": " << said.join(QStringLiteral("; "))
            << Qt::endl;
        for (const WrongPinRecord &wrong : n.wrongPins)
            out << "    " << utcText(wrong.at) << "  " << (wrong.client.isEmpty() ? unknown : wrong.client) << Qt::endl;
    }
    return 0;
}

int unlock(QSqlDatabase &db, int charter, QTextStream &out, QTextStream &err)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CharterPinStatus status;
    // The status is read first so that an unknown charter is refused with 1 before anything
    // changes; the address limit plays no part here, so 0 is passed.
    if (const auto refused = readKnownCharter(db, charter, now, 0, status, err))
        return *refused;
    QString error;
    const int onRecord = unlockCharter(db, charter, now, error);
    // -2 means the charter has no PIN; any other negative value is a database error and exits 2.
    if (onRecord == -2) {
        err << "Charter " << charter << " has no PIN issued, so there is nothing to unlock; pin set issues one, "
            << "and its counts start afresh." << Qt::endl;
        return 1;
    }
    if (onRecord < 0) {
        err << error << Qt::endl;
        return 2;
    }
    out << "Unlocked charter " << charter << ": its " << plural(onRecord, "wrong PIN", "wrong PINs") << " on record "
        << (onRecord == 1 ? "no longer counts" : "no longer count") << " toward a lock-out." << Qt::endl;
    return 0;
}

int unlockNetwork(QSqlDatabase &db, const QString &network, QTextStream &out, QTextStream &err)
{
    QString error;
    // There is no charter to check here; a negative result is a database error, otherwise it is
    // the number of wrong PINs that stop counting.
    const int wrong = unlockAddress(db, network, QDateTime::currentDateTimeUtc(), error);
    if (wrong < 0) {
        err << error << Qt::endl;
        return 2;
    }
    out << "Unlocked " << network << ": its " << plural(wrong, "wrong PIN", "wrong PINs") << " of the last "
        << LockoutWindowSecs / 60 << " minutes " << (wrong == 1 ? "no longer counts" : "no longer count")
        << " toward its limit; the charters' own counts are unchanged." << Qt::endl;
    return 0;
}

} // namespace

int pinCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err)
{
    // "issue" takes its own arguments and never reaches the option parsing below.
    if (args.value(0) == QLatin1String("issue"))
        return pinIssueCommand(args.mid(1), out, err);
    QStringList rest = args;
    // --generate takes no value, so it is removed before takeOptions; repeating it still counts as
    // one flag.
    const bool generate = rest.removeAll(QStringLiteral("--generate")) > 0;
    QHash<QString, QString> v;
    QStringList positional;
    QString error;
    if (!takeOptions(rest, {QStringLiteral("db"), QStringLiteral("address"), QStringLiteral("address-wrong-pins")}, v,
                     positional, error)) {
        err << error << Qt::endl << pinUsage();
        return 2;
    }
    const QString action = positional.value(0);
    const bool byAddress = v.contains(QStringLiteral("address"));
    const bool limitGiven = v.contains(QStringLiteral("address-wrong-pins"));
    bool ok = false;
    // A charter number is parsed only when there are exactly two positional words; otherwise
    // charter stays 0 and ok stays false.
    const int charter = positional.size() == 2 ? positional.at(1).toInt(&ok) : 0;
    const bool known =
        action == QLatin1String("set") || action == QLatin1String("unlock") || action == QLatin1String("status");
    const bool named = byAddress ? positional.size() == 1 && action == QLatin1String("unlock")
                                 : positional.size() == 2 && ok && charter > 0;
    // --db is always needed, --generate fits only set, and --address-wrong-pins fits only status.
    if (!known || !named || v.value(QStringLiteral("db")).isEmpty() || (generate && action != QLatin1String("set")) ||
        (limitGiven && action != QLatin1String("status"))) {
        err << "Usage:\n" << pinUsage();
        return 2;
    }
    int addressLimit = DefaultAddressWrongPins;
    if (limitGiven) {
        addressLimit = v.value(QStringLiteral("address-wrong-pins")).toInt(&ok);
        if (!ok || addressLimit < 0) {
            err << "--address-wrong-pins wants a number of 0 or more." << Qt::endl;
            return 2;
        }
    }
    const QString network = byAddress ? networkOf(v.value(QStringLiteral("address"))) : QString();
    if (byAddress && network.isEmpty()) {
        err << "--address wants an IPv4 or IPv6 address, such as 192.0.2.7 or 2001:db8::7." << Qt::endl;
        return 2;
    }
    QString pin;
    if (action == QLatin1String("set")) {
        // A typed PIN is trimmed, so leading or trailing blanks never become part of it.
        pin = generate ? generatedPin() : readSecretLine(in, err).trimmed();
        // An empty typed PIN is not reported here; it fails the length check below with exit 1.
        if (pin.isEmpty() && generate) {
            err << "No random PIN could be made: libsodium could not be initialised." << Qt::endl;
            return 2;
        }
        // A generated PIN has 8 characters and passes this check; the guessable check after it
        // cannot refuse a generated PIN either, since drawPin already redrew those.
        if (pin.size() < MinPinLength) {
            // Five guesses per quarter hour would find a short PIN within days.
            err << "The PIN must have at least " << MinPinLength << " characters; "
                << "pin set --generate makes one of 8 digits." << Qt::endl;
            return 1;
        }
        if (guessablePin(pin)) {
            // No example in the message: it might be the very PIN typed.
            err << "The PIN is too easy to guess: one character repeated, or a straight run of digits or "
                << "letters up or down, is among the first a guesser tries. Choose another, or let pin set "
                << "--generate make one of 8 digits." << Qt::endl;
            return 1;
        }
    }

    // The schema is init's business: its locks would make filings wait.
    QSqlDatabase db = openCentralDatabaseForUse(v.value(QStringLiteral("db")), PinConnection, error);
    if (!db.isValid()) {
        err << error << Qt::endl;
        return 2;
    }
    int status = 0;
    if (action == QLatin1String("status")) {
        status = showStatus(db, charter, addressLimit, out, err);
    } else if (action == QLatin1String("unlock")) {
        status = byAddress ? unlockNetwork(db, network, out, err) : unlock(db, charter, out, err);
    } else if (!setCharterPin(db, charter, pin, error)) {
        err << error << Qt::endl;
        status = 1;
    } else if (generate) {
        // Only the PIN itself is printed, and only this once, since only its hash is stored.
        out << pin << Qt::endl;
    } else {
        out << "PIN set for charter " << charter << '.' << Qt::endl;
    }
    // Qt warns when a connection is closed while a QSqlDatabase still refers to it, so the handle
    // is dropped first.
    db = QSqlDatabase();
    closeCentralDatabase(PinConnection);
    return status;
}

} // namespace qvx
