#include "agency/backup_command.h"

#include "agency/command_options.h"
#include "central/central_database.h"
#include "central/schema_use.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx {

QString backupUsage()
{
    return QStringLiteral("  qvx5-agency backup [--db ADDRESS] --out FILE\n"
                          "  qvx5-agency backup [--db ADDRESS] --out-dir DIR [--keep N]\n"
                          "      Copies the central database to FILE (made with mode 0600, never over a\n"
                          "      file that is there) while the upload servers go on storing: what was\n"
                          "      stored when it began is in it, nothing half-stored. PostgreSQL: pg_dump's\n"
                          "      custom format, with owners and grants (the roles themselves belong to\n"
                          "      the cluster and are not in it); SQLite: a copy of the file. --out-dir\n"
                          "      names the file in DIR (made with mode 0700 when missing) by the UTC time\n"
                          "      it began, quorix-YYYYMMDD-HHMMSSZ.sqlite (.dump on PostgreSQL), and then\n"
                          "      removes the oldest of DIR's backups of that naming and engine beyond the\n"
                          "      newest N (default 14), and nothing else; a failed backup removes none.\n"
                          "      Without --db, the database /etc/qvx5/agency.conf names:\n"
                          "      QVX5_AGENCY_BACKUP_DB, else QVX5_AGENCY_DB.\n"
                          "  qvx5-agency restore FILE --db ADDRESS\n"
                          "      Puts a backup into an empty database (PostgreSQL: one without tables,\n"
                          "      made with createdb; SQLite: a file that is not there or is empty).\n"
                          "      Refuses (exit 1) a database with tables and a backup made by a newer\n"
                          "      qvx5-agency; an older backup is brought up to date with init.\n");
}

namespace {

const QByteArray SqliteMagic("SQLite format 3", 16); // with its terminating zero
const QByteArray PgDumpMagic("PGDMP");

const int DefaultKeep = 14;
const int MostKept = 10000;

// What a backup under way leaves behind when a signal ends it (systemctl
// stop, the unit's time-out, Ctrl-C): the partial file, the journals SQLite
// keeps beside it, and the client program writing it. The handler removes
// them, so that a stopped backup leaves nothing but what was there.
constexpr int AbandonedFiles = 4;
char abandonedPaths[AbandonedFiles][PATH_MAX];
std::atomic<int> abandonedCount{0};
std::atomic<pid_t> clientPid{0};

void abandonBackup(int signalNumber)
{
    const pid_t child = clientPid.load();
    if (child > 0)
        ::kill(child, SIGTERM);
    for (int i = 0; i < abandonedCount.load(); ++i)
        ::unlink(abandonedPaths[i]);
    // The signal's own ending, once the handler returns: the exit status says
    // what stopped it.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(signalNumber, &byDefault, nullptr);
    ::raise(signalNumber);
}

// Cleans up after the backup when a signal ends the process while it lives.
class AbandonOnSignal
{
public:
    AbandonOnSignal()
    {
        struct sigaction handler = {};
        handler.sa_handler = abandonBackup;
        sigemptyset(&handler.sa_mask);
        for (int i = 0; i < SignalCount; ++i)
            ::sigaction(Signals[i], &handler, &m_before[i]);
    }
    ~AbandonOnSignal()
    {
        for (int i = 0; i < SignalCount; ++i)
            ::sigaction(Signals[i], &m_before[i], nullptr);
        abandonedCount = 0;
    }
    AbandonOnSignal(const AbandonOnSignal &) = delete;
    AbandonOnSignal &operator=(const AbandonOnSignal &) = delete;

    static void setPartial(const QString &partial)
    {
        const QByteArray base = QFile::encodeName(partial);
        int n = 0;
        for (const char *suffix : {"", "-journal", "-wal", "-shm"}) {
            const QByteArray path = base + suffix;
            if (path.size() < PATH_MAX) {
                std::memcpy(abandonedPaths[n], path.constData(), size_t(path.size()) + 1);
                ++n;
            }
        }
        abandonedCount = n;
    }

private:
    static constexpr int SignalCount = 3;
    static constexpr int Signals[SignalCount] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction m_before[SignalCount] = {};
};

// pg_dump and pg_restore of Debian's postgresql-client: on PATH, else the
// newest of the versioned folders (a dump is read by the same or a newer one).
QString postgresProgram(const QString &name)
{
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toDouble() > b.toDouble(); });
    for (const QString &v : std::as_const(versions)) {
        const QString path = lib.filePath(v + QStringLiteral("/bin/") + name);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QString();
}

// Runs a PostgreSQL client program with its arguments as they are, never
// through a shell; "" when it ended well, else what it said.
QString runClient(const QString &name, const QStringList &args, QByteArray *output = nullptr,
                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    const QString program = postgresProgram(name);
    if (program.isEmpty())
        return name + QStringLiteral(" was not found; it comes with the package postgresql-client.");
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, args);
    if (p.waitForStarted(-1))
        clientPid = pid_t(p.processId());
    p.closeWriteChannel();
    // A large database takes what it takes; the program's end is the limit.
    const bool finished = p.waitForFinished(-1);
    clientPid = 0;
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return name + QStringLiteral(" failed") + (said.isEmpty() ? QString() : QStringLiteral(": ") + said);
    }
    if (output)
        *output = p.readAllStandardOutput();
    return QString();
}

// The address for a client program's --dbname, as libpq's keyword=value
// string (which, unlike a URI, every client reads with several hosts as well),
// with any password taken out into PGPASSWORD of its environment: a command
// line is readable by every user of the machine, the environment by its owner
// only.
QString addressForClient(const QString &address, QProcessEnvironment &environment)
{
    environment = QProcessEnvironment::systemEnvironment();
    PostgresAddress parts;
    QString error;
    if (!parsePostgresAddress(address, parts, error))
        return address;
    if (!parts.password.isEmpty())
        environment.insert(QStringLiteral("PGPASSWORD"), parts.password);
    return postgresConninfo(parts);
}

QByteArray fileStart(const QString &path, int bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(bytes) : QByteArray();
}

// A new file beside target for the copy to be written to, mode 0600; "" when
// none could be made.
QString makePartialFile(const QString &target, QString &error)
{
    QByteArray name = QFile::encodeName(target) + ".partial-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = QStringLiteral("No file could be made beside ") + target + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    return QFile::decodeName(name);
}

// Gives the whole copy its name; link() fails rather than replace a file
// that appeared there meanwhile. The partial file goes either way.
bool publish(const QString &partial, const QString &target, QString &error)
{
    const QByteArray from = QFile::encodeName(partial);
    const bool linked = ::link(from.constData(), QFile::encodeName(target).constData()) == 0;
    const int why = errno;
    ::unlink(from.constData());
    if (!linked)
        error = QStringLiteral("The backup could not be named ") + target + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(why));
    return linked;
}

// Copies one SQLite database into another with the online backup. Steps of
// pages let writers of the source commit between them; a write restarts the
// copy, so after a few restarts the rest goes in one step, during which a
// writer waits (within its busy time-out) rather than the copy for ever.
bool copySqlite(sqlite3 *from, sqlite3 *to, QString &error)
{
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        error = QString::fromUtf8(sqlite3_errmsg(to));
        return false;
    }
    int restarts = 0;
    int lastRemaining = -1;
    int rc = SQLITE_OK;
    while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        rc = sqlite3_backup_step(backup, restarts >= 8 ? -1 : 256);
        const int remaining = sqlite3_backup_remaining(backup);
        if (lastRemaining >= 0 && remaining > lastRemaining)
            ++restarts;
        lastRemaining = remaining;
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(20);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        error = QString::fromUtf8(sqlite3_errstr(rc));
        return false;
    }
    return true;
}

struct SqliteHandle
{
    sqlite3 *db = nullptr;
    ~SqliteHandle() { sqlite3_close_v2(db); }
    bool open(const QString &path, int flags, QString &error)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 10000);
            return true;
        }
        error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        return false;
    }
    // The first column of the first row; "" when the statement fails.
    QString scalar(const char *sql, bool *ok = nullptr) const
    {
        sqlite3_stmt *st = nullptr;
        QString value;
        bool done = sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK;
        const int rc = done ? sqlite3_step(st) : SQLITE_ERROR;
        done = rc == SQLITE_ROW || rc == SQLITE_DONE;
        if (rc == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        if (ok)
            *ok = done;
        return value;
    }
};

bool backupSqlite(const QString &address, const QString &partial, QString &error)
{
    SqliteHandle from, to;
    if (!from.open(address, SQLITE_OPEN_READONLY, error) || !to.open(partial, SQLITE_OPEN_READWRITE, error))
        return false;
    return copySqlite(from.db, to.db, error);
}

// The schema version a SQLite backup records (0 without the table); -1 with
// error set when the file is no sound database.
int sqliteBackupVersion(const QString &file, QString &error)
{
    SqliteHandle h;
    if (!h.open(file, SQLITE_OPEN_READONLY, error))
        return -1;
    bool ok = false;
    const QString integrity = h.scalar("pragma integrity_check", &ok);
    if (!ok || integrity != QLatin1String("ok")) {
        error = QStringLiteral("The backup ") + file + QStringLiteral(" is damaged: ") +
                (integrity.isEmpty() ? QString::fromUtf8(sqlite3_errmsg(h.db)) : integrity);
        return -1;
    }
    if (h.scalar("select count(*) from sqlite_master where type = 'table' and name = 'qvx_schema'").toInt() == 0)
        return 0;
    return h.scalar("select max(version) from qvx_schema").toInt();
}

// The schema version in a pg_dump archive, read from its qvx_schema rows
// without restoring anything; 0 when it has none.
int pgBackupVersion(const QString &file, QString &error)
{
    QByteArray sql;
    error = runClient(QStringLiteral("pg_restore"),
                      {QStringLiteral("--data-only"), QStringLiteral("--table=qvx_schema"), QStringLiteral("--file=-"),
                       file},
                      &sql);
    if (!error.isEmpty())
        return -1;
    static const QRegularExpression copy(QStringLiteral("COPY public\\.qvx_schema \\(version\\) FROM stdin;\\n(\\d+)\\n"));
    const QRegularExpressionMatch m = copy.match(QString::fromUtf8(sql));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString versionRefusal(int version)
{
    return QStringLiteral("The backup has schema version ") + QString::number(version) +
           QStringLiteral("; this program knows version ") + QString::number(CentralSchemaVersion) +
           QStringLiteral(". A newer qvx5-agency made it; restore it with that one.");
}

// Restores into the SQLite file at target when it is not there or holds no
// table; 1 refused, 2 failed, 0 done.
int restoreSqlite(const QString &file, const QString &target, QString &error)
{
    const bool existed = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    // PIN hashes and reports: readable by their owner only, as init makes it.
    if (!existed) {
        const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600);
        if (fd < 0) {
            error = QStringLiteral("The file ") + target + QStringLiteral(" could not be made: ") +
                    QString::fromLocal8Bit(std::strerror(errno));
            return 2;
        }
        ::close(fd);
    }
    SqliteHandle to;
    if (!to.open(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error))
        return 2;
    bool ok = false;
    const int tables = to.scalar("select count(*) from sqlite_master", &ok).toInt();
    if (!ok || tables > 0) {
        error = QStringLiteral("The database at ") + target +
                (ok ? QStringLiteral(" is not empty; a backup is restored only into an empty one.")
                    : QStringLiteral(" is no SQLite database: ") + QString::fromUtf8(sqlite3_errmsg(to.db)));
        return ok ? 1 : 2;
    }
    SqliteHandle from;
    if (from.open(file, SQLITE_OPEN_READONLY, error) && copySqlite(from.db, to.db, error))
        return 0;
    if (!existed)
        QFile::remove(target);
    return 2;
}

int restorePostgres(const QString &file, const QString &address, QString &error)
{
    const QString connection = QStringLiteral("qvx5-agency-restore");
    int tables = -1;
    {
        QSqlDatabase db = openCentralDatabase(address, connection, error);
        if (!db.isValid())
            return 2;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select count(*) from pg_tables where schemaname = 'public'")) && q.next())
            tables = q.value(0).toInt();
        else
            error = q.lastError().text();
    }
    closeCentralDatabase(connection);
    if (tables != 0) {
        if (tables > 0)
            error = QStringLiteral("The database at ") + displayAddress(address) +
                    QStringLiteral(" has tables; a backup is restored only into an empty one (createdb makes one).");
        return tables > 0 ? 1 : 2;
    }
    // One transaction: a restore that fails leaves the database empty.
    QProcessEnvironment environment;
    const QString dbname = addressForClient(address, environment);
    error = runClient(QStringLiteral("pg_restore"),
                      {QStringLiteral("--exit-on-error"), QStringLiteral("--single-transaction"),
                       QStringLiteral("--dbname=") + dbname, file},
                      nullptr, environment);
    return error.isEmpty() ? 0 : 2;
}

// The folder the backups go to, made for its owner alone when missing; its
// parent must be there, so a mistyped path makes no tree of folders.
bool prepareFolder(const QString &dir, QString &error)
{
    const QFileInfo info(dir);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink()) {
        error = QStringLiteral("The backup folder ") + dir + QStringLiteral(" is no folder.");
        return false;
    }
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) == 0)
        return true;
    error = QStringLiteral("The backup folder ") + dir + QStringLiteral(" could not be made: ") +
            QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

QRegularExpression backupNamePattern(const QString &extension)
{
    return QRegularExpression(QStringLiteral("^quorix-\\d{8}-\\d{6}Z\\.") + QRegularExpression::escape(extension) +
                              QLatin1Char('$'));
}

// The backup's name in dir by the UTC time it begins. A backup of the same
// second that is there already is never written over: the copy then begins
// in the next second, and takes that second's name.
QString nameInFolder(const QString &dir, const QString &extension, QString &error)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString path =
            QDir(dir).filePath(QStringLiteral("quorix-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                               QStringLiteral("Z.") + extension);
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return path;
        QThread::msleep(1000 - now.time().msec());
    }
    error = QStringLiteral("The names of the last five seconds are taken in ") + dir +
            QStringLiteral("; no backup was made.");
    return QString();
}

// Removes the oldest backups of dir beyond keep: regular files named as
// nameInFolder names them for this engine, by the time in their names. The
// one just made stays whatever the others are called (a clock that once ran
// ahead leaves later names). A backup of the other engine (a database moved
// from SQLite to PostgreSQL) is the last copy of that one, and stays too.
bool pruneFolder(const QString &dir, const QString &made, const QString &extension, int keep, QStringList &removed,
                 QString &error)
{
    const QRegularExpression pattern = backupNamePattern(extension);
    const QString madeName = QFileInfo(made).fileName();
    QStringList older;
    for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::NoSymLinks))
        if (name != madeName && pattern.match(name).hasMatch())
            older << name;
    std::sort(older.begin(), older.end(), std::greater<QString>());
    QStringList failed;
    for (qsizetype i = keep - 1; i < older.size(); ++i) {
        const QString path = QDir(dir).filePath(older.at(i));
        if (::unlink(QFile::encodeName(path).constData()) == 0)
            removed << path;
        else
            failed << path + QStringLiteral(" could not be removed: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    error = failed.join(QStringLiteral("; "));
    return failed.isEmpty();
}

} // namespace

int backupCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QHash<QString, QString> v;
    QStringList positional;
    QString error;
    const bool parsed = takeOptions(
        args, {QStringLiteral("db"), QStringLiteral("out"), QStringLiteral("out-dir"), QStringLiteral("keep")}, v,
        positional, error);
    const bool toFolder = v.contains(QStringLiteral("out-dir"));
    const QString where = v.value(toFolder ? QStringLiteral("out-dir") : QStringLiteral("out"));
    if (!parsed || !positional.isEmpty() || toFolder == v.contains(QStringLiteral("out")) || where.isEmpty() ||
        (!toFolder && v.contains(QStringLiteral("keep"))) ||
        (v.contains(QStringLiteral("db")) && v.value(QStringLiteral("db")).isEmpty())) {
        err << (error.isEmpty() ? QStringLiteral("backup wants --out FILE or --out-dir DIR.") : error) << '\n'
            << backupUsage();
        return 2;
    }
    int keep = DefaultKeep;
    if (v.contains(QStringLiteral("keep"))) {
        bool ok = false;
        keep = v.value(QStringLiteral("keep")).toInt(&ok);
        if (!ok || keep < 1 || keep > MostKept) {
            err << "--keep takes the number of backups to keep, 1 to " << MostKept << ", not \""
                << v.value(QStringLiteral("keep")) << "\"." << Qt::endl;
            return 2;
        }
    }
    QString address = v.value(QStringLiteral("db"));
    if (address.isEmpty()) {
        // The nightly unit names no database: the one the upload server
        // uses, unless the backup has a login of its own.
        const QHash<QString, QString> settings = agencySettings();
        address = settings.value(QStringLiteral("QVX5_AGENCY_BACKUP_DB"));
        if (address.isEmpty())
            address = settings.value(QStringLiteral("QVX5_AGENCY_DB"));
        if (address.isEmpty()) {
            err << "backup wants --db ADDRESS: the agency's settings (/etc/qvx5/agency.conf, or the file "
                   "QVX5_AGENCY_CONF names) give neither QVX5_AGENCY_BACKUP_DB nor QVX5_AGENCY_DB."
                << Qt::endl;
            return 2;
        }
    }
    const bool postgres = isPostgresAddress(address);
    if (!toFolder && (QFileInfo::exists(where) || QFileInfo(where).isSymLink())) {
        err << "There is a file at " << where << " already; it is kept. Name a new file." << Qt::endl;
        return 1;
    }
    // A missing SQLite file is a mistyped path, not a database to make. Any
    // schema version is copied (an older one is backed up before init
    // upgrades it); the restore checks it.
    if (!postgres && !QFileInfo::exists(address)) {
        err << "There is no central database at " << address << "." << Qt::endl;
        return 2;
    }
    const QString connection = QStringLiteral("qvx5-agency-backup");
    bool known = false;
    {
        QSqlDatabase db = openCentralDatabase(address, connection, error);
        known = db.isValid() && centralSchemaVersion(db, error) >= 0;
    }
    closeCentralDatabase(connection);
    if (!known) {
        err << error << Qt::endl;
        return 2;
    }
    const QString extension = postgres ? QStringLiteral("dump") : QStringLiteral("sqlite");
    QString target = where;
    if (toFolder && (!prepareFolder(where, error) || (target = nameInFolder(where, extension, error)).isEmpty())) {
        err << error << Qt::endl;
        return 2;
    }

    bool copied = false;
    {
        const AbandonOnSignal cleanUp;
        const QString partial = makePartialFile(target, error);
        if (partial.isEmpty()) {
            err << error << Qt::endl;
            return 2;
        }
        AbandonOnSignal::setPartial(partial);
        if (postgres) {
            // Owners and grants stay in the archive: row-level security and
            // the roles' rights come back with it.
            QProcessEnvironment environment;
            const QString dbname = addressForClient(address, environment);
            error = runClient(QStringLiteral("pg_dump"),
                              {QStringLiteral("--format=custom"), QStringLiteral("--file=") + partial,
                               QStringLiteral("--dbname=") + dbname},
                              nullptr, environment);
            copied = error.isEmpty();
            if (error.contains(QLatin1String("permission denied")) ||
                error.contains(QLatin1String("row-level security")))
                error += QStringLiteral("\nThe login the backup connects as may not read every row of ") +
                         displayAddress(address) +
                         QStringLiteral(": a backup is made by the database's owner or by a login made for backups "
                                        "(see \"The nightly backup\" in the administrator's guide).");
        } else {
            copied = backupSqlite(address, partial, error);
        }
        if (!copied) {
            ::unlink(QFile::encodeName(partial).constData());
            error = QStringLiteral("No backup was made: ") + error;
        } else if (!publish(partial, target, error)) {
            copied = false;
        }
    }
    if (!copied) {
        err << error << Qt::endl;
        return 2;
    }
    out << "Backed up " << displayAddress(address) << " to " << target << " (" << QFileInfo(target).size()
        << " bytes)." << Qt::endl;
    if (!toFolder)
        return 0;
    QStringList removed;
    const bool pruned = pruneFolder(where, target, extension, keep, removed, error);
    for (const QString &path : std::as_const(removed))
        out << "Removed the older backup " << path << "." << Qt::endl;
    if (!pruned) {
        err << "The backup is whole, but " << error << Qt::endl;
        return 2;
    }
    return 0;
}

int restoreCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QHash<QString, QString> v;
    QStringList positional;
    QString error;
    if (!takeOptions(args, {QStringLiteral("db")}, v, positional, error) || positional.size() != 1 ||
        v.value(QStringLiteral("db")).isEmpty()) {
        err << (error.isEmpty() ? QStringLiteral("restore wants a backup file and --db ADDRESS.") : error) << '\n'
            << backupUsage();
        return 2;
    }
    const QString file = positional.first();
    const QString address = v.value(QStringLiteral("db"));
    const bool postgres = isPostgresAddress(address);
    const QByteArray start = fileStart(file, 16);
    const bool isSqlite = start == SqliteMagic;
    const bool isPgDump = start.startsWith(PgDumpMagic);
    if (!isSqlite && !isPgDump) {
        err << file << " is no backup of qvx5-agency backup (neither a pg_dump archive nor an SQLite database)."
            << Qt::endl;
        return 2;
    }
    if (isSqlite == postgres) {
        err << "The backup " << file << " is of " << (isSqlite ? "an SQLite" : "a PostgreSQL")
            << " database; it is restored into one of the same kind." << Qt::endl;
        return 2;
    }
    const int version = isSqlite ? sqliteBackupVersion(file, error) : pgBackupVersion(file, error);
    if (version < 0) {
        err << error << Qt::endl;
        return 2;
    }
    if (version > CentralSchemaVersion) {
        err << versionRefusal(version) << Qt::endl;
        return 1;
    }
    const int status = isSqlite ? restoreSqlite(file, address, error) : restorePostgres(file, address, error);
    if (status != 0) {
        err << (status == 1 ? error : QStringLiteral("The backup was not restored: ") + error) << Qt::endl;
        return status;
    }
    out << "Restored " << file << " into " << displayAddress(address) << "." << Qt::endl;
    if (version < CentralSchemaVersion)
        out << "It has schema version " << version << "; the database's owner brings it up to date with: "
            << "qvx5-agency init --db " << displayAddress(address) << Qt::endl;
    return 0;
}

} // namespace qvx
