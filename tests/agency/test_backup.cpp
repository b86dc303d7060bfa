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
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace qvx;

namespace {

test::ToolRun runTool(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("QVX5_AGENCY_CONF"), QStringLiteral("/nonexistent/agency.conf"));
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

QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
