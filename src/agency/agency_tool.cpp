/*
 * Turns the words after the program name into one of the agency tool's commands, and carries out
 * init, server-login and the help and usage texts itself. runAgencyTool reads the first word,
 * answers --help, --usage and --version directly, and hands the remaining words with the streams
 * to that command's function; for staff it first takes --db out itself. initCommand and
 * serverLoginCommand each open the central database under a named connection inside an inner
 * block, so the QSqlDatabase handle is gone before closeCentralDatabase drops that name. Every
 * path returns 0 when done, 1 when refused or 2 when the arguments or the database could not be
 * used.
 */
#include "agency/agency_tool.h"

#include "agency/backup_command.h"
#include "agency/demo_agency.h"
#include "agency/filing_log.h"
#include "agency/import_command.h"
#include "agency/key_command.h"
#include "agency/pin_command.h"
#include "agency/receipt_mail.h"
#include "agency/remind_command.h"
#include "agency/season_command.h"
#include "agency/serve_command.h"
#include "agency/staff_command.h"
#include "central/central_database.h"
#include "central/schema_use.h"
#include "central/staff.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace qvx {

namespace {

// Printed as part of the full usage and also alone when init's arguments are wrong.
const QString InitUsage = QStringLiteral("  qvx5-agency init --db ADDRESS [--keep-log-days N]\n"
                                         "                   [--demo [--size N] [--zip PATH]]\n"
                                         "      Creates the central database's tables that are not there yet and\n"
                                         "      brings an older schema up to date; an SQLite file that does not\n"
                                         "      exist is made. ADDRESS is an SQLite file path or a postgresql://\n"
                                         "      address (of every command's --db); a primary with its standby:\n"
                                         "      postgresql://db1:5432,db2:5432/quorix?target_session_attrs=read-write\n"
                                         "      Run by a PostgreSQL superuser, it also takes the advisory\n"
                                         "      locks from every login and makes the tables as the database's\n"
                                         "      owner; run by the owner, it says what a superuser must run while\n"
                                         "      they are open. --keep-log-days sets the fewest days (1 to 36500;\n"
                                         "      400 when never set) the filing log keeps an attempt, whatever an\n"
                                         "      upload server's --keep-log-days asks; only the database's owner may\n"
                                         "      set it. --demo then fills the empty database with N\n"
                                         "      made-up credit unions (default 5000), always the same ones, with\n"
                                         "      places from the zip table PATH (default data/cl_data.sqlite beside\n"
                                         "      the program).\n");

// Printed as part of the full usage and also alone when server-login's arguments are wrong.
const QString ServerLoginUsage =
    QStringLiteral("  qvx5-agency server-login LOGIN --db ADDRESS\n"
                   "      PostgreSQL: lets the login role LOGIN (made when missing) connect as the\n"
                   "      upload server: a member of qvx_upload_server, which reads charters and\n"
                   "      PINs, records wrong PINs and filing attempts, and stores the reports of\n"
                   "      every credit union, and nothing else.\n");

// Takes "NAME VALUE" out of args; false when NAME is there without a value.
bool takeOption(QStringList &args, const QString &name, QString &value)
{
    // Only the first occurrence is taken; a repeated option stays in args, so a caller that
    // demands an empty remainder, as initCommand does, refuses "--zip a --zip b".
    const qsizetype at = args.indexOf(name);
    // An absent option counts as success and leaves value untouched, so callers read an empty
    // value as "not given".
    if (at < 0)
        return true;
    // "--zip" as the last word, or followed by an empty word, fails and stays in args.
    if (at + 1 >= args.size() || args.at(at + 1).isEmpty())
        return false;
    value = args.at(at + 1);
    args.remove(at, 2);
    return true;
}

// Takes "--db ADDRESS" out of args wherever it stands; false when it is
// missing or has no value.
bool takeDatabase(QStringList &args, QString &address)
{
    // Unlike takeOption, a missing --db is a failure, since every command here needs a database.
    const qsizetype at = args.indexOf(QStringLiteral("--db"));
    if (at < 0 || at + 1 >= args.size() || args.at(at + 1).isEmpty())
        return false;
    address = args.at(at + 1);
    args.remove(at, 2);
    return true;
}

QString usageText()
{
    // The sections follow the order of the commands in runAgencyTool, with init first and the
    // version, help and usage switches last.
    return QStringLiteral("Usage:\n") + InitUsage + serveUsage() + logUsage() + receiptMailLogUsage() + pinUsage() +
           seasonUsage() + remindUsage() +
           importExportUsage() + ServerLoginUsage + staffCommandHelp() + keyUsage() + receiptUsage() + backupUsage() +
           QStringLiteral("  qvx5-agency --version\n"
                          "      Shows the version.\n"
                          "  qvx5-agency --help\n"
                          "      Shows this text and how to set up PostgreSQL.\n"
                          "  qvx5-agency --usage\n"
                          "      Shows this text without the set-up.\n"
                          "Exit status: 0 done, 1 refused, 2 the arguments or the database could not\n"
                          "be used.\n");
}

} // namespace

// The text is plain shell, one command per line; agencyToolHelp indents it and the manual page
// shows it on its own.
QString postgresSetupRecipe()
{
    // As root or as an administrator with sudo: the first line makes $sudo
    // empty for root, which may have no sudo at all, and runuser runs the
    // superuser's steps either way. The database's owner is the
    // administrator's own login, which peer authentication lets in without a
    // password; it may create roles, so that init makes the upload server's
    // role and staff add the staff's logins. init runs as the cluster's
    // superuser once, since only a superuser may take the advisory locks from
    // every login; it makes the tables as the database's owner all the same.
    // libnss-systemd names the service's dynamic user for peer
    // authentication.
    return QStringLiteral("sudo=sudo; [ \"$(id -u)\" -ne 0 ] || sudo=\n"
                          "$sudo apt-get install postgresql libnss-systemd\n"
                          "$sudo runuser -u postgres -- createuser --createrole \"$(id -un)\"\n"
                          "$sudo runuser -u postgres -- createdb --owner=\"$(id -un)\" quorix\n"
                          "$sudo runuser -u postgres -- qvx5-agency init --db postgresql:///quorix\n"
                          "qvx5-agency server-login qvx5-agency --db postgresql:///quorix\n"
                          "qvx5-agency staff add jdoe --number HQ01 --region 1 --levels A,A,A,N \\\n"
                          "    --db postgresql:///quorix\n"
                          "qvx5-agency import charters charters.csv --db postgresql:///quorix\n"
                          "qvx5-agency import former-names former-names.csv --db postgresql:///quorix\n"
                          "qvx5-agency pin issue --missing --out pins.csv --db postgresql:///quorix\n"
                          "echo 'QVX5_AGENCY_DB=postgresql://qvx5-agency@/quorix?host=/run/postgresql' \\\n"
                          "    | $sudo tee -a /etc/qvx5/agency.conf\n"
                          "$sudo systemctl enable --now qvx5-agency\n");
}

QString agencyToolHelp()
{
    QString recipe;
    // SkipEmptyParts drops the empty piece after the final newline, so the recipe gets no blank
    // indented line; each line is indented by two spaces to sit under its heading.
    for (const QString &line : postgresSetupRecipe().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        recipe += QStringLiteral("  ") + line + QLatin1Char('\n');
    return usageText() +
           QStringLiteral("\nSetting up PostgreSQL:\n"
                          "  From a fresh Debian machine with the package installed to a running\n"
                          "  upload server, as root or as an administrator with sudo (the first line\n"
                          "  sets $sudo for either): the server, a database quorix owned by your\n"
                          "  login, its tables (init as the superuser postgres, which also takes the\n"
                          "  advisory locks from every login; the tables are your login's), the\n"
                          "  service's login qvx5-agency, a member of staff, the charter list and\n"
                          "  former names (CSV files with the tables' column names in the first row),\n"
                          "  a PIN for every charter, the service. The service's line in\n"
                          "  /etc/qvx5/agency.conf replaces the SQLite default.\n") +
           recipe +
           QStringLiteral("  After an upgrade of the package, run init again as the owner (or the\n"
                          "  superuser): the upload server and the everyday commands (pin, season,\n"
                          "  remind, import, export, log, staff) check the schema's version and refuse an\n"
                          "  older one.\n");
}

// Takes each option out of a copy of args, so any word still left after --db afterwards is unknown
// and refused.
int initCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QStringList rest = args;
    QString address;
    // removeAll counts every copy, so "--demo --demo" is the same as one.
    const bool demo = rest.removeAll(QStringLiteral("--demo")) > 0;
    QString sizeText, zipPath;
    bool sizeOk = true;
    DemoAgencyOptions options;
    // Three cases: "--size 12" parses to 12; "--size abc" makes toInt fail; "--size" with no value
    // makes takeOption fail and leaves --size in rest, which the else branch catches.
    if (takeOption(rest, QStringLiteral("--size"), sizeText) && !sizeText.isEmpty())
        options.size = sizeText.toInt(&sizeOk);
    else if (!sizeText.isEmpty() || rest.contains(QStringLiteral("--size")))
        sizeOk = false;
    const bool zipOk = takeOption(rest, QStringLiteral("--zip"), zipPath);
    QString floorText;
    bool floorOk = takeOption(rest, QStringLiteral("--keep-log-days"), floorText);
    // Zero stands for "not given"; an explicit "--keep-log-days 0" has a non-empty text and fails
    // the range check of 1 to 36500 on the next line.
    const int floorDays = floorText.isEmpty() ? 0 : floorText.toInt(&floorOk);
    floorOk = floorOk && (floorText.isEmpty() || (floorDays >= 1 && floorDays <= 36500));
    // "--size 0" passes parsing but is refused by options.size < 1; --size or --zip without --demo
    // is refused too, since only the demo reads them.
    if (!takeDatabase(rest, address) || !rest.isEmpty() || !sizeOk || !zipOk || !floorOk || options.size < 1 ||
        (!demo && (!sizeText.isEmpty() || !zipPath.isEmpty()))) {
        err << "usage:\n" << InitUsage;
        return 2;
    }
    // The default zip table lies in data/cl_data.sqlite beside the running program;
    // applicationDirPath needs an application object, so with none the path stays empty.
    if (zipPath.isEmpty() && QCoreApplication::instance())
        zipPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/cl_data.sqlite"));
    options.zipTablePath = zipPath;
    const QString connection = QStringLiteral("qvx5-agency-init");
    QString error;
    {
        // The handle lives only inside this block; each early return below first empties db so
        // that no copy of the connection is still held when it is closed by name.
        QSqlDatabase db = openCentralDatabase(address, connection, error);
        if (!db.isValid()) {
            err << error << Qt::endl;
            // init makes tables, not the PostgreSQL database they live in.
            if (isPostgresAddress(address) && error.contains(QLatin1String("does not exist")))
                err << "The database and its owner are made first; qvx5-agency --help shows how "
                       "(Setting up PostgreSQL)."
                    << Qt::endl;
            return 2;
        }
        // Opening makes a new SQLite file whole; an existing file or a
        // PostgreSQL database gets the tables it lacks.
        if (!createCentralSchema(db, error)) {
            err << "The central database at " << displayAddress(address) << " could not be set up: " << error
                << Qt::endl;
            db = QSqlDatabase();
            closeCentralDatabase(connection);
            return 2;
        }
        // Zero leaves whatever floor the database already has; only a value that was given is
        // written.
        if (floorDays > 0) {
            if (!setFilingLogFloor(db, floorDays, error)) {
                err << "The filing log's days could not be set: " << error << Qt::endl;
                db = QSqlDatabase();
                closeCentralDatabase(connection);
                return 2;
            }
            out << "The filing log keeps every attempt for at least " << floorDays << " days." << Qt::endl;
        }
        // Only a superuser may close them; the owner is told who must.
        if (const QString advice = advisoryLocksAdvice(db); !advice.isEmpty())
            err << advice << Qt::endl;
        if (demo) {
            DemoAgencySummary made;
            // The schema was already made by this point, so a failed demo is reported as refused
            // (1) and the tables stay.
            if (!CreateDemoAgency(db, options, made, error)) {
                err << "The demo agency could not be made: " << error << Qt::endl;
                db = QSqlDatabase();
                closeCentralDatabase(connection);
                return 1;
            }
            out << describeDemoAgency(made);
        }
    }
    // Runs after the block has ended, so db is already destroyed when the connection is dropped.
    closeCentralDatabase(connection);
    out << "Central database ready at " << displayAddress(address) << "." << Qt::endl;
    return 0;
}

int serverLoginCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QStringList rest = args;
    QString address;
    // After --db is taken exactly one word must remain, and it may not start with '-', so an
    // unknown option is not read as a login name.
    if (!takeDatabase(rest, address) || rest.size() != 1 || rest.first().startsWith(QLatin1Char('-'))) {
        err << "usage:\n" << ServerLoginUsage;
        return 2;
    }
    const QString login = rest.first();
    const QString connection = QStringLiteral("qvx5-agency-server-login");
    QString error;
    bool done = false;
    {
        QSqlDatabase db = openCentralDatabase(address, connection, error);
        if (!db.isValid()) {
            err << error << Qt::endl;
            return 2;
        }
        // The outcome is kept and the error printed only after the connection is closed, so a
        // failure also releases it.
        done = addUploadServerLogin(db, login, error);
    }
    closeCentralDatabase(connection);
    if (!done) {
        err << error << Qt::endl;
        return 1;
    }
    out << "The login " << login << " may now connect as the upload server (role " << UploadServerRole << ")."
        << Qt::endl;
    return 0;
}

int runAgencyTool(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err)
{
    // value(0) gives an empty command when there are no words, which ends at "No command given."
    // below.
    const QString command = args.value(0);
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        out << agencyToolHelp();
        return 0;
    }
    // The man page takes the commands from here and sets the recipe apart,
    // line for line, where help2man would run its lines together.
    if (command == QLatin1String("--usage")) {
        out << usageText();
        return 0;
    }
    if (command == QLatin1String("--version")) {
        out << "qvx5-agency (Quorix) " << QStringLiteral(QVX_VERSION) << "\n";
        return 0;
    }
    if (command == QLatin1String("init"))
        return initCommand(rest, out, err);
    if (command == QLatin1String("serve"))
        return serveCommand(rest, out, err);
    // --mail may stand anywhere among log's words; this check has to come before plain log, or log
    // would take every such call.
    if (command == QLatin1String("log") && rest.contains(QStringLiteral("--mail")))
        return receiptMailLogCommand(rest, out, err);
    if (command == QLatin1String("log"))
        return logCommand(rest, out, err);
    if (command == QLatin1String("remind"))
        return remindCommand(rest, out, err);
    if (command == QLatin1String("pin"))
        return pinCommand(rest, in, out, err);
    if (command == QLatin1String("season"))
        return seasonCommand(rest, out, err);
    if (command == QLatin1String("import"))
        return importCommand(rest, out, err);
    if (command == QLatin1String("export"))
        return exportCommand(rest, out, err);
    if (command == QLatin1String("server-login"))
        return serverLoginCommand(rest, out, err);
    if (command == QLatin1String("key"))
        return keyCommand(rest, out, err);
    if (command == QLatin1String("receipt"))
        return receiptCommand(rest, out, err);
    if (command == QLatin1String("backup"))
        return backupCommand(rest, out, err);
    if (command == QLatin1String("restore"))
        return restoreCommand(rest, out, err);
    // Staff's own function takes the address separately, so --db is taken out here wherever it
    // stands and the remaining words go on without it.
    if (command == QLatin1String("staff")) {
        QStringList staffArgs = rest;
        QString address;
        if (!takeDatabase(staffArgs, address)) {
            err << "--db ADDRESS is required.\n" << staffCommandHelp();
            return 2;
        }
        return runStaffCommand(address, staffArgs, out, err);
    }
    // An empty or unknown command prints the full usage, without the PostgreSQL set-up, and exits
    // with 2.
    err << (command.isEmpty() ? QStringLiteral("No command given.") : QStringLiteral("Unknown command: ") + command)
        << "\n"
        << usageText();
    return 2;
}

} // namespace qvx
