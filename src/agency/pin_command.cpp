#include "agency/pin_command.h"

#include "agency/command_options.h"
#include "agency/sql_filing_store.h"
#include "regional/central_database.h"

#include <QTextStream>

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
    return QStringLiteral("  qvx5-agency pin set CHARTER --db ADDRESS\n"
                          "      Issues the Courio PIN of a charter; the PIN is read from standard input.\n");
}

int pinCommand(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err)
{
    QHash<QString, QString> v;
    QStringList positional;
    QString error;
    if (!takeOptions(args, {QStringLiteral("db")}, v, positional, error)) {
        err << error << Qt::endl << pinUsage();
        return 2;
    }
    bool ok = false;
    const int charter = positional.size() == 2 ? positional.at(1).toInt(&ok) : 0;
    if (positional.size() != 2 || positional.first() != QLatin1String("set") || !ok || charter <= 0 ||
        v.value(QStringLiteral("db")).isEmpty()) {
        err << "Usage:\n" << pinUsage();
        return 2;
    }
    const QString pin = readSecretLine(in, err).trimmed();

    QSqlDatabase db = openCentralDatabase(v.value(QStringLiteral("db")), PinConnection, error);
    if (!db.isValid()) {
        err << error << Qt::endl;
        return 2;
    }
    int status = 0;
    if (!createCentralSchema(db, error)) {
        err << error << Qt::endl;
        status = 2;
    } else if (!setCharterPin(db, charter, pin, error)) {
        err << error << Qt::endl;
        status = 1;
    } else {
        out << "PIN set for charter " << charter << '.' << Qt::endl;
    }
    db = QSqlDatabase();
    closeCentralDatabase(PinConnection);
    return status;
}

} // namespace qvx
