// Backups of the central database taken while reports are being stored, on
// both engines, restored into a new database: everything stored before the
// backup began is there, nothing half-stored, and the restore refuses what
// it must not touch.

#include "agency/backup_command.h"
#include "central/central_database.h"
#include "central/filing_status_query.h"
#include "central/report_store.h"
#include "central/report_versions.h"
#include "report/report.h"
#include "submission/server_upload.h"
#include "support/agency_tool_run.h"
#include "support/central_db_support.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace qvx;

namespace {

// settings: the agency.conf the tool reads (none unless given).
test::ToolRun runTool(const QStringList &args, const QString &settings = QStringLiteral("/nonexistent/agency.conf"))
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("QVX5_AGENCY_CONF"), settings);
    p.setProcessEnvironment(env);
    p.start(test::AgencyTool, args);
    p.closeWriteChannel();
    test::ToolRun r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Each charter's report has its own number of officials and branches, so a
// report restored with part of its rows shows.
int officialsOf(int charter) { return charter % 5 + 1; }
int branchesOf(int charter) { return charter % 3; }

StoredReport reportOf(int charter)
{
    Report r = test::fullReport(officialsOf(charter), branchesOf(charter));
    r.setHeader(slot::cu_number, QString::number(charter));
    r.setHeader(slot::Report_Date, QStringLiteral("2005-12-31"));
    for (int i = 0; i < officialsOf(charter); ++i)
        r.setOfficial(i, ocol::acctnumber, QStringLiteral("A%1").arg(i));
    const ReportArrays a = ReportArrays::from(r);
    return {a.header, a.officials, a.branches, QString(), CourioUploader, QDateTime::currentDateTimeUtc(), true};
}

QStringList rowsOf(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    QStringList rows;
    if (!q.exec(sql))
        return {QStringLiteral("failed: ") + q.lastError().text()};
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The files of a folder, as "name" for a regular file, "name/" for a folder
// and "name -> target" for a link, sorted.
QStringList folderEntries(const QString &path)
{
    QStringList entries;
    const QDir dir(path);
    for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name))
        entries << (info.isSymLink() ? info.fileName() + QStringLiteral(" -> ") + info.symLinkTarget().section('/', -1)
                    : info.isDir()   ? info.fileName() + QLatin1Char('/')
                                     : info.fileName());
    return entries;
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// The name a backup begun at time gets in a folder.
QString backupName(const QDateTime &time, const QString &extension)
{
    return QStringLiteral("quorix-") + time.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral("Z.") +
           extension;
}

const QString VersionRows = QStringLiteral(
    "select version_id, cu_number, report_year, version, stored_at, sha256, officials, branches from "
    "qvx_report_version order by version_id");

// A new, empty place to restore into: an SQLite path that is not there, or
// a PostgreSQL database without tables, dropped when the test ends.
class EmptyTarget
{
public:
    explicit EmptyTarget(bool postgres) : m_postgres(postgres)
    {
        static int n = 0;
        if (!postgres) {
            m_address = m_dir.filePath(QStringLiteral("restored.sqlite"));
            return;
        }
        m_name = QStringLiteral("qvx_restore_%1_%2").arg(QCoreApplication::applicationPid()).arg(++n);
        admin(QStringLiteral("create database ") + m_name);
        QUrl url(test::postgresAddress());
        url.setPath(QLatin1Char('/') + m_name);
        m_address = url.toString();
    }
    ~EmptyTarget()
    {
        if (m_postgres)
            admin(QStringLiteral("drop database if exists ") + m_name + QStringLiteral(" with (force)"));
    }
    QString address() const { return m_address; }

private:
    void admin(const QString &sql)
    {
        const QString name = QStringLiteral("restore-admin");
        {
            QString error;
            QSqlDatabase db = openCentralDatabase(test::postgresAddress(), name, error);
            QSqlQuery q(db);
            if (!q.exec(sql))
                qWarning() << sql << q.lastError().text() << error;
        }
        closeCentralDatabase(name);
    }
    bool m_postgres;
    QString m_name;
    QString m_address;
    QTemporaryDir m_dir;
};

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase_data() { test::addEngineRows(); }
    void backupWhileStoring_restoresWhatWasStored();
    void restoreRefuses();
    void backupRefusesExistingFile();
    void backupToFolder_keepsTheNewest_data();
    void backupToFolder_keepsTheNewest();
    void backupToFolder_failedRemovesNothing();
    void backupToFolder_neverOverAnExistingFile();
    void backupDatabaseFromSettings_data();
    void backupDatabaseFromSettings();
    void backupArguments_refused_data();
    void backupArguments_refused();
    void backupStopped_leavesNothing();
};

void TestBackup::backupWhileStoring_restoresWhatWasStored()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase source(engine);
    QVERIFY2(source.isValid(), qPrintable(source.error()));
    QStringList agency;
    for (int charter = 1001; charter <= 1400; ++charter)
        agency << QStringLiteral("insert into CU030 values (%1, 'CU %1', '3', 'S1', 4, 'VA', 'Active', %1)")
                      .arg(charter);
    QVERIFY2(source.exec(agency), qPrintable(source.error()));
    QSqlDatabase db = source.db();
    for (int charter = 1001; charter <= 1020; ++charter)
        QCOMPARE(StoreReport(db, reportOf(charter)), QString());
    const QStringList before = rowsOf(db, VersionRows);

    // Another connection stores report after report, new charters and new
    // versions of old ones, until the backup has ended.
    std::atomic<bool> stop{false};
    std::atomic<int> stored{0};
    QString writerError;
    std::thread writer([&] {
        const QString name = QStringLiteral("backup-writer");
        {
            QString error;
            QSqlDatabase w = openCentralDatabase(source.address(), name, error);
            for (int i = 0; !stop && error.isEmpty(); ++i) {
                const int charter = 1001 + (i * 7) % 400;
                error = w.isValid() ? StoreReport(w, reportOf(charter)) : error;
                if (error.isEmpty())
                    ++stored;
            }
            writerError = error;
        }
        closeCentralDatabase(name);
    });
    while (stored < 5)
        QThread::msleep(5);
    const int storedBefore = stored;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("central.backup"));
    const test::ToolRun backup = runTool({QStringLiteral("backup"), QStringLiteral("--db"), source.address(),
                                          QStringLiteral("--out"), file});
    const int storedDuring = stored;
    stop = true;
    writer.join();
    QVERIFY2(writerError.isEmpty(), qPrintable(writerError));
    QVERIFY2(backup.status == 0, qPrintable(backup.err));
    QVERIFY2(storedDuring > storedBefore, "the writer stored nothing while the backup ran");

    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("central.backup")});

    EmptyTarget target(source.isPostgres());
    const test::ToolRun restore =
        runTool({QStringLiteral("restore"), file, QStringLiteral("--db"), target.address()});
    QVERIFY2(restore.status == 0, qPrintable(restore.err));
    if (!source.isPostgres()) {
        QCOMPARE(::stat(QFile::encodeName(target.address()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    const QString connection = QStringLiteral("restored");
    {
        QString error;
        QSqlDatabase restored = openCentralDatabase(target.address(), connection, error);
        QVERIFY2(restored.isValid(), qPrintable(error));
        QCOMPARE(centralSchemaVersion(restored, error), CentralSchemaVersion);
        // Every version stored before the backup began, as stored; any
        // later one exactly as the source still holds it.
        const QStringList got = rowsOf(restored, VersionRows);
        const QStringList now = rowsOf(db, VersionRows);
        QCOMPARE(got.mid(0, before.size()), before);
        QCOMPARE(got, now.mid(0, got.size()));
        // Each version's document is whole, and the report tables hold the
        // latest version of each charter with all its rows: none half-stored.
        QSqlQuery docs(restored);
        QVERIFY(docs.exec(QStringLiteral("select sha256, document from qvx_report_version")));
        while (docs.next())
            QCOMPARE(sha256Hex(docs.value(1).toByteArray()), docs.value(0).toString());
        const QStringList counts = rowsOf(
            restored,
            QStringLiteral("select r.JOIN_NUMBER, (select count(*) from officials o where o.JOIN_NUMBER = "
                           "r.JOIN_NUMBER), (select count(*) from Branches b where b.JOIN_NUMBER = r.JOIN_NUMBER) "
                           "from QVXReport r order by r.JOIN_NUMBER"));
        QVERIFY(counts.size() >= 20);
        for (const QString &row : counts) {
            const QStringList c = row.split(QLatin1Char('|'));
            QCOMPARE(c.value(1).toInt(), officialsOf(c.value(0).toInt()));
            QCOMPARE(c.value(2).toInt(), branchesOf(c.value(0).toInt()));
        }
    }
    closeCentralDatabase(connection);
}

// A quiet backup restored holds the year's filing status as the source
// answers it; it is not restored over a database with tables, nor when a
// newer program made it, and the target is left as it was.
void TestBackup::restoreRefuses()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase source(engine);
    QVERIFY2(source.isValid(), qPrintable(source.error()));
    QVERIFY(source.exec({QStringLiteral("insert into CU030 values (1001, 'CU 1001', '3', 'S1', 4, 'VA', 'Active', 1001)"),
                         QStringLiteral("insert into CU030 values (1002, 'CU 1002', '3', 'S1', 4, 'VA', 'Active', 1002)")}));
    QSqlDatabase db = source.db();
    QCOMPARE(StoreReport(db, reportOf(1001)), QString());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("now.backup"));
    QCOMPARE(runTool({QStringLiteral("backup"), QStringLiteral("--db"), source.address(), QStringLiteral("--out"), file})
                 .status,
             0);

    // Into a database with the schema in it already.
    test::TestCentralDatabase full(engine);
    QVERIFY2(full.isValid(), qPrintable(full.error()));
    const test::ToolRun intoFull = runTool({QStringLiteral("restore"), file, QStringLiteral("--db"), full.address()});
    QCOMPARE(intoFull.status, 1);
    QVERIFY2(intoFull.err.contains(QStringLiteral("is restored only into an empty one")), qPrintable(intoFull.err));
    QCOMPARE(rowsOf(full.db(), QStringLiteral("select count(*) from QVXReport")), QStringList{QStringLiteral("0")});

    // The filing status as the source answers it, once restored.
    {
        EmptyTarget target(source.isPostgres());
        QCOMPARE(runTool({QStringLiteral("restore"), file, QStringLiteral("--db"), target.address()}).status, 0);
        QString error;
        {
            QSqlDatabase restored = openCentralDatabase(target.address(), QStringLiteral("status"), error);
            const QStringList status = rowsOf(restored, filingStatusSql(2005, true, true));
            QCOMPARE(status.size(), 2);
            QCOMPARE(status, rowsOf(db, filingStatusSql(2005, true, true)));
        }
        closeCentralDatabase(QStringLiteral("status"));
    }

    // A backup of a schema newer than this program's.
    QVERIFY(source.exec({QStringLiteral("update qvx_schema set version = %1").arg(CentralSchemaVersion + 1)}));
    const QString newer = dir.filePath(QStringLiteral("newer.backup"));
    QCOMPARE(runTool({QStringLiteral("backup"), QStringLiteral("--db"), source.address(), QStringLiteral("--out"), newer})
                 .status,
             0);
    EmptyTarget target(source.isPostgres());
    const test::ToolRun fromNewer = runTool({QStringLiteral("restore"), newer, QStringLiteral("--db"), target.address()});
    QCOMPARE(fromNewer.status, 1);
    QVERIFY2(fromNewer.err.contains(QStringLiteral("A newer qvx5-agency made it")), qPrintable(fromNewer.err));
    if (source.isPostgres()) {
        QString error;
        {
            QSqlDatabase t = openCentralDatabase(target.address(), QStringLiteral("untouched"), error);
            QCOMPARE(rowsOf(t, QStringLiteral("select count(*) from pg_tables where schemaname = 'public'")),
                     QStringList{QStringLiteral("0")});
        }
        closeCentralDatabase(QStringLiteral("untouched"));
    } else {
        QVERIFY(!QFile::exists(target.address()));
    }
}

// An existing file under the name is kept as it was, and a failed backup
// leaves no file under the name.
void TestBackup::backupRefusesExistingFile()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase source(engine);
    QVERIFY2(source.isValid(), qPrintable(source.error()));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kept"));
    QFile kept(file);
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("yesterday's backup");
    kept.close();
    const test::ToolRun again =
        runTool({QStringLiteral("backup"), QStringLiteral("--db"), source.address(), QStringLiteral("--out"), file});
    QCOMPARE(again.status, 1);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("yesterday's backup"));

    // A database that cannot be read: nothing under the name, no partial file.
    const QString missing = dir.filePath(QStringLiteral("none"));
    const QString bad = source.isPostgres() ? source.address() + QStringLiteral("_no_such_db")
                                            : dir.filePath(QStringLiteral("no.sqlite"));
    QCOMPARE(runTool({QStringLiteral("backup"), QStringLiteral("--db"), bad, QStringLiteral("--out"), missing}).status,
             2);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept")});
}

void TestBackup::backupToFolder_keepsTheNewest_data()
{
    // older: backups of this engine in the folder before (EXT its extension);
    // keep: --keep (0: not given); left: those of them still there after.
    QTest::addColumn<bool>("folderThere");
    QTest::addColumn<QStringList>("older");
    QTest::addColumn<int>("keep");
    QTest::addColumn<QStringList>("left");
    const QString a = QStringLiteral("quorix-20250101-030000Z.EXT");
    const QString b = QStringLiteral("quorix-20250102-030000Z.EXT");
    const QString c = QStringLiteral("quorix-20250103-030000Z.EXT");
    QTest::newRow("the newest two, the new one among them") << true << QStringList{b, a, c} << 2 << QStringList{c};
    QTest::newRow("fewer than the default keeps") << true << QStringList{a, b} << 0 << QStringList{a, b};
    QTest::newRow("only the new one") << true << QStringList{a, b} << 1 << QStringList{};
    // A clock that once ran ahead: the new backup stays all the same.
    QTest::newRow("a name from a clock set ahead")
        << true << QStringList{a, QStringLiteral("quorix-29991231-235959Z.EXT"), b} << 2
        << QStringList{QStringLiteral("quorix-29991231-235959Z.EXT")};
    QTest::newRow("a folder that is not there yet") << false << QStringList{} << 3 << QStringList{};
}

// The backup lands in the folder under the UTC time it began, whole, for its
// owner alone; of the folder's backups of its naming and engine only the
// newest are kept, and everything else in it stays as it was.
void TestBackup::backupToFolder_keepsTheNewest()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(bool, folderThere);
    QFETCH(QStringList, older);
    QFETCH(int, keep);
    QFETCH(QStringList, left);
    test::TestCentralDatabase source(engine);
    QVERIFY2(source.isValid(), qPrintable(source.error()));
    const QString extension = source.isPostgres() ? QStringLiteral("dump") : QStringLiteral("sqlite");
    const QString otherExtension = source.isPostgres() ? QStringLiteral("sqlite") : QStringLiteral("dump");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("backups"));
    // What is no backup of this engine's naming: the other engine's, a name
    // near it, an unfinished copy, a folder and a link named like one.
    QStringList others{QStringLiteral("notes.txt"),
                       QStringLiteral("quorix-20200101-000000Z.") + otherExtension,
                       QStringLiteral("quorix-2020-01-01.") + extension,
                       QStringLiteral("quorix-20200101-000000Z.") + extension + QStringLiteral(".partial-Ab12Cd"),
                       QStringLiteral("quorix-20190101-000000Z.") + extension + QLatin1Char('/'),
                       QStringLiteral("quorix-20180101-000000Z.") + extension + QStringLiteral(" -> notes.txt")};
    if (folderThere) {
        QVERIFY(QDir().mkpath(folder));
        for (const QString &name : older)
            QVERIFY(writeFile(folder + QLatin1Char('/') + QString(name).replace(QLatin1String("EXT"), extension),
                              "an older backup"));
        QVERIFY(writeFile(folder + QStringLiteral("/notes.txt"), "the administrator's notes"));
        for (const QString &entry : others.mid(1)) {
            const QString path = folder + QLatin1Char('/') + entry.section(QStringLiteral(" -> "), 0, 0);
            if (entry.contains(QLatin1String(" -> ")))
                QVERIFY(QFile::link(entry.section(QStringLiteral(" -> "), 1), path));
            else if (entry.endsWith(QLatin1Char('/')))
                QVERIFY(QDir().mkpath(path));
            else
                QVERIFY(writeFile(path, "not a backup of this engine"));
        }
    } else {
        others.clear();
    }

    QStringList args{QStringLiteral("backup"), QStringLiteral("--db"), source.address(), QStringLiteral("--out-dir"),
                     folder};
    if (keep > 0)
        args << QStringLiteral("--keep") << QString::number(keep);
    const QDateTime began = QDateTime::currentDateTimeUtc().addSecs(-1);
    const test::ToolRun run = runTool(args);
    const QDateTime ended = QDateTime::currentDateTimeUtc().addSecs(1);
    QVERIFY2(run.status == 0, qPrintable(run.err));

    const QRegularExpression named(QStringLiteral("^quorix-\\d{8}-\\d{6}Z\\.") + extension + QLatin1Char('$'));
    QStringList made;
    for (const QString &entry : folderEntries(folder))
        if (named.match(entry).hasMatch() && !older.contains(QString(entry).replace(extension, QStringLiteral("EXT"))))
            made << entry;
    QCOMPARE(made.size(), 1);
    const QString file = folder + QLatin1Char('/') + made.first();
    QDateTime stamp = QDateTime::fromString(made.first().mid(7, 15), QStringLiteral("yyyyMMdd-HHmmss"));
    stamp.setTimeZone(QTimeZone::utc());
    QVERIFY2(stamp >= began.addMSecs(-began.time().msec()) && stamp <= ended, qPrintable(made.first()));
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    if (!folderThere)
        QCOMPARE(int(st.st_mode & 0777), 0700);
    QFile backup(file);
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QVERIFY(backup.read(16).startsWith(source.isPostgres() ? QByteArray("PGDMP") : QByteArray("SQLite format 3")));

    QStringList expected = others;
    for (const QString &name : left)
        expected << QString(name).replace(QLatin1String("EXT"), extension);
    expected << made.first();
    expected.sort();
    QCOMPARE(folderEntries(folder), expected);
    // Each removed backup is named.
    QCOMPARE(run.out.count(QStringLiteral("Removed the older backup ")), older.size() - left.size());
}

// A backup that fails removes none of the older ones and leaves no file.
void TestBackup::backupToFolder_failedRemovesNothing()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase source(engine);
    QVERIFY2(source.isValid(), qPrintable(source.error()));
    const QString extension = source.isPostgres() ? QStringLiteral("dump") : QStringLiteral("sqlite");
    QTemporaryDir dir;
    QStringList before;
    for (const char *stamp : {"20250101-030000Z.", "20250102-030000Z.", "20250103-030000Z."}) {
        before << QStringLiteral("quorix-") + QLatin1String(stamp) + extension;
        QVERIFY(writeFile(dir.filePath(before.last()), "an older backup"));
    }
    const QString bad = source.isPostgres()
                            ? source.address().replace(QRegularExpression(QStringLiteral("/([^/?]+)(\\?|$)")),
                                                       QStringLiteral("/\\1_no_such_db\\2"))
                            : dir.filePath(QStringLiteral("gone.sqlite"));
    const test::ToolRun run =
        runTool({QStringLiteral("backup"), QStringLiteral("--db"), bad, QStringLiteral("--out-dir"), dir.path(),
                 QStringLiteral("--keep"), QStringLiteral("1")});
    QCOMPARE(run.status, 2);
    QCOMPARE(folderEntries(dir.path()), before);
}

// A backup of this second in the folder already is never written over: the
// new one takes a later second's name.
void TestBackup::backupToFolder_neverOverAnExistingFile()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase source(engine);
    QVERIFY2(source.isValid(), qPrintable(source.error()));
    const QString extension = source.isPostgres() ? QStringLiteral("dump") : QStringLiteral("sqlite");
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList taken;
    for (int s = 0; s < 3; ++s) {
        taken << backupName(now.addSecs(s), extension);
        QVERIFY(writeFile(dir.filePath(taken.last()), "a backup of this second"));
    }
    const test::ToolRun run =
        runTool({QStringLiteral("backup"), QStringLiteral("--db"), source.address(), QStringLiteral("--out-dir"),
                 dir.path(), QStringLiteral("--keep"), QStringLiteral("10")});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    const QStringList entries = folderEntries(dir.path());
    QCOMPARE(entries.size(), 4);
    for (const QString &name : taken) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("a backup of this second"));
    }
}

void TestBackup::backupDatabaseFromSettings_data()
{
    // settings: agency.conf's lines, @DB@ standing for the database, @GONE@ for
    // one that is not there; option: --db given (DB or GONE), or none.
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("status");
    QTest::newRow("the backup's own address first")
        << QStringLiteral("QVX5_AGENCY_DB=@GONE@\nQVX5_AGENCY_BACKUP_DB=@DB@\n") << QString() << 0;
    QTest::newRow("else the server's") << QStringLiteral("QVX5_AGENCY_DB=@DB@\n") << QString() << 0;
    QTest::newRow("an empty backup address is none")
        << QStringLiteral("QVX5_AGENCY_BACKUP_DB=\nQVX5_AGENCY_DB=\"@DB@\"\n") << QString() << 0;
    QTest::newRow("the command line wins")
        << QStringLiteral("QVX5_AGENCY_BACKUP_DB=@GONE@\n") << QStringLiteral("DB") << 0;
    QTest::newRow("no address anywhere") << QStringLiteral("QVX5_AGENCY_LISTEN=127.0.0.1:8080\n") << QString() << 2;
}

// Without --db the backup takes its database from agency.conf, as the
// nightly unit runs it.
void TestBackup::backupDatabaseFromSettings()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(QString, settings);
    QFETCH(QString, option);
    QFETCH(int, status);
    test::TestCentralDatabase source(engine);
    QVERIFY2(source.isValid(), qPrintable(source.error()));
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone.sqlite"));
    const QString conf = dir.filePath(QStringLiteral("agency.conf"));
    QVERIFY(writeFile(conf, QString(settings)
                                .replace(QLatin1String("@GONE@"), gone)
                                .replace(QLatin1String("@DB@"), source.address())
                                .toUtf8()));
    QStringList args{QStringLiteral("backup"), QStringLiteral("--out-dir"), dir.filePath(QStringLiteral("backups"))};
    if (!option.isEmpty())
        args << QStringLiteral("--db") << (option == QLatin1String("DB") ? source.address() : gone);
    const test::ToolRun run = runTool(args, conf);
    QVERIFY2(run.status == status, qPrintable(run.err));
    if (status == 0) {
        QVERIFY2(run.out.startsWith(QStringLiteral("Backed up ") + displayAddress(source.address()) +
                                    QStringLiteral(" to ")),
                 qPrintable(run.out));
        QCOMPARE(folderEntries(dir.filePath(QStringLiteral("backups"))).size(), 1);
    } else {
        QVERIFY2(run.err.contains(QStringLiteral("neither QVX5_AGENCY_BACKUP_DB nor QVX5_AGENCY_DB")),
                 qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("backups"))));
    }
}

void TestBackup::backupArguments_refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    const QString usage = QStringLiteral("backup wants --out FILE or --out-dir DIR.");
    const QString keep = QStringLiteral("--keep takes the number of backups to keep, 1 to 10000");
    QTest::newRow("a file and a folder") << QStringList{"--out", "FILE", "--out-dir", "DIR"} << usage;
    QTest::newRow("neither") << QStringList{} << usage;
    QTest::newRow("--keep with a file") << QStringList{"--out", "FILE", "--keep", "3"} << usage;
    QTest::newRow("an empty folder name") << QStringList{"--out-dir", ""} << usage;
    QTest::newRow("keep none") << QStringList{"--out-dir", "DIR", "--keep", "0"} << keep;
    QTest::newRow("keep too many") << QStringList{"--out-dir", "DIR", "--keep", "10001"} << keep;
    QTest::newRow("keep no number") << QStringList{"--out-dir", "DIR", "--keep", "all"} << keep;
}

// Arguments that make no sense are refused before anything is read or made.
void TestBackup::backupArguments_refused()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    test::TestCentralDatabase source(engine);
    QVERIFY2(source.isValid(), qPrintable(source.error()));
    QTemporaryDir dir;
    for (QString &arg : args)
        arg.replace(QLatin1String("FILE"), dir.filePath(QStringLiteral("one.backup")))
            .replace(QLatin1String("DIR"), dir.filePath(QStringLiteral("backups")));
    const test::ToolRun run =
        runTool(QStringList{QStringLiteral("backup"), QStringLiteral("--db"), source.address()} + args);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QCOMPARE(folderEntries(dir.path()), QStringList{});
}

// A backup stopped by SIGTERM (systemctl stop, the unit's time-out) ends
// pg_dump and leaves no partial file. pg_dump is held at a table another
// session has locked, with its file begun.
void TestBackup::backupStopped_leavesNothing()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase source(engine);
    QVERIFY2(source.isValid(), qPrintable(source.error()));
    if (!source.isPostgres())
        return; // SQLite's copy runs in the process itself, and nothing outside can hold it half-way
    QSqlDatabase db = source.db();
    QVERIFY(db.transaction());
    QSqlQuery lock(db);
    QVERIFY2(lock.exec(QStringLiteral("lock table CU030 in access exclusive mode")),
             qPrintable(lock.lastError().text()));
    const auto release = qScopeGuard([&] { db.rollback(); });

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("backups"));
    QProcess backup;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVX5_AGENCY_CONF"), QStringLiteral("/nonexistent/agency.conf"));
    backup.setProcessEnvironment(env);
    backup.start(test::AgencyTool, {QStringLiteral("backup"), QStringLiteral("--db"), source.address(),
                                    QStringLiteral("--out-dir"), folder});
    // Seen from a session of its own: a transaction sees the server's
    // activity as it was at its first look.
    QString error;
    QSqlDatabase watch = openCentralDatabase(source.address(), QStringLiteral("backup-watch"), error);
    QVERIFY2(watch.isValid(), qPrintable(error));
    const auto closeWatch = qScopeGuard([&] {
        watch = QSqlDatabase();
        closeCentralDatabase(QStringLiteral("backup-watch"));
    });
    const auto dumping = [&] {
        QSqlQuery q(watch);
        return q.exec(QStringLiteral("select count(*) from pg_stat_activity where application_name = 'pg_dump' "
                                     "and datname = current_database()")) &&
                       q.next()
                   ? q.value(0).toInt()
                   : -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(dumping() == 1 && folderEntries(folder).size() == 1, 60000);
    QVERIFY2(folderEntries(folder).first().contains(QStringLiteral(".partial-")),
             qPrintable(folderEntries(folder).first()));
    backup.terminate();
    QVERIFY(backup.waitForFinished(30000));
    QCOMPARE(backup.exitStatus(), QProcess::CrashExit);
    QCOMPARE(folderEntries(folder), QStringList{});
    // pg_dump ended too, while the lock it waited for was still held.
    QTRY_COMPARE_WITH_TIMEOUT(dumping(), 0, 30000);
}

QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
