#include "agency/pin_command.h"

#include "agency/command_options.h"
#include "agency/sql_filing_store.h"
#include "central/central_database.h"
#include "central/schema_use.h"

#include <QTextStream>

#include <optional>

#include <sodium.h>

#include <termios.h>
#include <unistd.h>

namespace qvx {

namespace {

const QString PinConnection = QStringLiteral("qvx-pin");

// A line from in without echo when it is a terminal.
QString readSecretLine(QTextStream &in, QTextStream &err)
{
    const bool terminal = ::isatty(STDIN_FILENO) && in.device() == nullptr && in.string() == nullptr;
    termios saved = {};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        err << "PIN: " << Qt::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        const QString line = in.readLine();
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        err << Qt::endl;
        return line;
    }
    return in.readLine();
}

} // namespace

QString pinUsage()
{
    return QStringLiteral(
        "  qvx5-agency pin set CHARTER --db ADDRESS\n"
        "      Issues the Courio PIN of a charter, read from standard input (at least 6 characters).\n"
        "  qvx5-agency pin set --generate CHARTER --db ADDRESS\n"
        "      Issues a random 8-digit PIN and prints it; only its hash is kept.\n"
        "  qvx5-agency pin unlock CHARTER --db ADDRESS\n"
        "      Forgets the charter's wrong PINs, which lifts a lock-out.\n"
        "  qvx5-agency pin status CHARTER --db ADDRESS\n"
        "      Whether the charter has a PIN and is locked out, and its recent wrong PINs.\n");
}

namespace {

QString utcText(const QDateTime &at)
{
    return at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
}

QString generatedPin()
{
    // randombytes_uniform draws without the bias of a plain modulo.
    if (sodium_init() < 0)
        return QString();
    return QStringLiteral("%1").arg(randombytes_uniform(100000000u), 8, 10, QLatin1Char('0'));
}

QString notInDatabase(int charter)
{
    return QStringLiteral("Charter number ") + QString::number(charter) +
           QStringLiteral(" is not in the central database.");
}

// The charter's PIN status, or the exit status of a command that cannot go
// on (2 the database failed, 1 no such charter) with its message said.
std::optional<int> readKnownCharter(QSqlDatabase &db, int charter, CharterPinStatus &status, QTextStream &err)
{
    QString error;
    if (!readCharterPinStatus(db, charter, QDateTime::currentDateTimeUtc(), status, error)) {
        err << error << Qt::endl;
        return 2;
    }
    if (!status.known) {
        err << notInDatabase(charter) << Qt::endl;
        return 1;
    }
    return std::nullopt;
}

int showStatus(QSqlDatabase &db, int charter, QTextStream &out, QTextStream &err)
{
    CharterPinStatus status;
    if (const auto refused = readKnownCharter(db, charter, status, err))
        return *refused;
    out << "Charter " << charter << ": " << (status.hasPin ? "PIN issued" : "no PIN issued") << "; "
        << (status.lockedUntil.isValid() ? QStringLiteral("locked out until ") + utcText(status.lockedUntil)
                                         : QStringLiteral("not locked out"))
        << '.' << Qt::endl;
    const qint64 minutes = (LockoutWindowSecs + LockoutSecs) / 60;
    if (status.wrongPins.isEmpty()) {
        out << "No wrong PINs in the last " << minutes << " minutes." << Qt::endl;
        return 0;
    }
    out << "Wrong PINs in the last " << minutes << " minutes, newest first:" << Qt::endl;
    for (const WrongPinRecord &wrong : std::as_const(status.wrongPins))
        out << "  " << utcText(wrong.at) << "  "
            << (wrong.client.isEmpty() ? QStringLiteral("(address not known)") : wrong.client) << Qt::endl;
    return 0;
}

int unlock(QSqlDatabase &db, int charter, QTextStream &out, QTextStream &err)
{
    CharterPinStatus status;
    if (const auto refused = readKnownCharter(db, charter, status, err))
        return *refused;
    QString error;
    const int forgotten = forgetWrongPins(db, charter, error);
    if (forgotten < 0) {
        err << error << Qt::endl;
        return 2;
    }
    out << "Forgot " << forgotten << (forgotten == 1 ? " wrong PIN" : " wrong PINs") << " of charter " << charter
        << "; it is not locked out." << Qt::endl;
    return 0;
}

} // namespace

int pinCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err)
{
    QStringList rest = args;
    const bool generate = rest.removeAll(QStringLiteral("--generate")) > 0;
    QHash<QString, QString> v;
    QStringList positional;
    QString error;
    if (!takeOptions(rest, {QStringLiteral("db")}, v, positional, error)) {
        err << error << Qt::endl << pinUsage();
        return 2;
    }
    const QString action = positional.value(0);
    bool ok = false;
    const int charter = positional.size() == 2 ? positional.at(1).toInt(&ok) : 0;
    const bool known =
        action == QLatin1String("set") || action == QLatin1String("unlock") || action == QLatin1String("status");
    if (!known || positional.size() != 2 || !ok || charter <= 0 || v.value(QStringLiteral("db")).isEmpty() ||
        (generate && action != QLatin1String("set"))) {
        err << "Usage:\n" << pinUsage();
        return 2;
    }
    QString pin;
    if (action == QLatin1String("set")) {
        pin = generate ? generatedPin() : readSecretLine(in, err).trimmed();
        if (pin.isEmpty() && generate) {
            err << "No random PIN could be made: libsodium could not be initialised." << Qt::endl;
            return 2;
        }
        if (pin.size() < MinPinLength) {
            // Five guesses per quarter hour would find a short PIN within days.
            err << "The PIN must have at least " << MinPinLength << " characters; "
                << "pin set --generate makes one of 8 digits." << Qt::endl;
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
        status = showStatus(db, charter, out, err);
    } else if (action == QLatin1String("unlock")) {
        status = unlock(db, charter, out, err);
    } else if (!setCharterPin(db, charter, pin, error)) {
        err << error << Qt::endl;
        status = 1;
    } else if (generate) {
        out << pin << Qt::endl;
    } else {
        out << "PIN set for charter " << charter << '.' << Qt::endl;
    }
    db = QSqlDatabase();
    closeCentralDatabase(PinConnection);
    return status;
}

} // namespace qvx
