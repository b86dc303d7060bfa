// The set-up that qvx5-agency --help and the README give for PostgreSQL, run
// as written against the test cluster: a database owned by a login that may
// create roles but is no superuser, then every qvx5-agency line of the recipe
// as a process (those it runs with sudo -u postgres as the cluster's
// superuser), then the upload server as its own login. And the schema's
// version: the server refuses an older PostgreSQL schema until init upgrades
// it, and brings its own SQLite file up to date; the owner's init says what
// only a superuser may do.

#include "agency/agency_tool.h"
#include "agency/upload_server.h"
#include "central/central_database.h"
#include "report/report_file.h"
#include "support/agency_tool_run.h"
#include "support/central_db_support.h"
#include "validation/clean_report.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

using namespace qvx;

namespace {

using Run = test::ToolRun;

const QString &Tool = test::AgencyTool;

Run runTool(const QStringList &args, const QByteArray &input = QByteArray())
{
    return test::runAgencyTool(args, input, QString(), 60000);
}

// The address of another database on the test server, as login.
QString addressOf(const QString &serverAddress, const QString &database, const QString &login = QString())
{
    QUrl url(serverAddress);
    url.setPath(QLatin1Char('/') + database);
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("user"));
    if (!login.isEmpty())
        query.addQueryItem(QStringLiteral("user"), login);
    url.setQuery(query);
    return url.toString();
}

// A running `qvx5-agency serve` on a free port; stopped with SIGTERM.
class Server
{
public:
    explicit Server(const QString &address)
    {
        m_process.start(Tool, {QStringLiteral("serve"), QStringLiteral("--db"), address, QStringLiteral("--listen"),
                               QStringLiteral("127.0.0.1:0"), QStringLiteral("--workers"), QStringLiteral("1")});
        static const QRegularExpression serving(QStringLiteral("Serving http://127.0.0.1:(\\d+)/"));
        while (m_process.state() != QProcess::NotRunning || m_process.bytesAvailable()) {
            m_process.waitForReadyRead(200);
            m_out += QString::fromUtf8(m_process.readAllStandardOutput());
            if (const auto m = serving.match(m_out); m.hasMatch()) {
                port = m.captured(1).toUShort();
                return;
            }
            if (m_process.state() == QProcess::NotRunning)
                break;
        }
        m_process.waitForFinished(10000);
    }
    ~Server()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(20000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }
    // What it wrote on standard error when it did not start.
    QString err() { return QString::fromUtf8(m_process.readAllStandardError()); }
    int exitCode() const { return m_process.exitCode(); }

    QByteArray file(const QByteArray &body)
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        if (!client.waitForConnected(5000))
            return QByteArray();
        client.write("POST " + DefaultFilingPath.toLatin1() +
                     " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        while (client.waitForReadyRead(10000))
            answer += client.readAll();
        return answer + client.readAll();
    }

    quint16 port = 0;

private:
    QProcess m_process;
    QString m_out;
};

} // namespace

class TestPostgresRecipe : public QObject
{
    Q_OBJECT

private slots:
    void recipe_runsAsWritten();
    void serve_olderSchema_data();
    void serve_olderSchema();
    void init_newerSchema_refusedUnchanged();
    void init_byTheOwner_saysWhatASuperuserMustRun();
};

void TestPostgresRecipe::recipe_runsAsWritten()
{
    // Roles belong to the whole cluster; these are the test's own.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString owner = QStringLiteral("qvx_recipe_owner_") + pid;
    const QString serverLogin = QStringLiteral("qvx_recipe_server_") + pid;
    const QString staffLogin = QStringLiteral("qvx_recipe_staff_") + pid;
    const QString database = QStringLiteral("qvx_recipe_") + pid;
    const QString server = test::postgresAddress();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    QVERIFY(write(QStringLiteral("charters.csv"), "CU_Number,CU_Name,Region,SE,District,state,status\r\n"
                                                  "1003,First Demo Credit Union,1,S1,4,VA,Active\r\n"
                                                  "12345,Riverside Federal Credit Union,1,S1,4,VA,Active\r\n"));
    QVERIFY(write(QStringLiteral("former-names.csv"), "CU_Number,Old_Name\r\n12345,Riverside Teachers CU\r\n"));

    QString error;
    const QString adminConnection = QStringLiteral("recipe-admin");
    {
        QSqlDatabase admin = openCentralDatabase(server, adminConnection, error);
        QVERIFY2(admin.isValid(), qPrintable(error));
        QSqlQuery q(admin);
        // What the recipe's createuser and createdb do, as the cluster's
        // superuser does them.
        const QStringList statements{
            QString(QStringLiteral("create role ") + owner + QStringLiteral(" login createrole")),
            QString(QStringLiteral("create database ") + database + QStringLiteral(" owner ") + owner)};
        for (const QString &sql : statements)
            QVERIFY2(q.exec(sql), qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
    }
    closeCentralDatabase(adminConnection);
    const auto cleanUp = qScopeGuard([&] {
        {
            QString ignored;
            QSqlDatabase admin = openCentralDatabase(server, adminConnection, ignored);
            QSqlQuery q(admin);
            q.exec(QStringLiteral("drop database if exists ") + database + QStringLiteral(" with (force)"));
            for (const QString &role : {serverLogin, staffLogin, owner})
                q.exec(QStringLiteral("drop role if exists ") + role);
        }
        closeCentralDatabase(adminConnection);
    });

    const QString asOwner = addressOf(server, database, owner);
    // Before its database is made, init says where to look.
    const Run missing = runTool({"init", "--db", addressOf(server, database + QStringLiteral("_missing"), owner)});
    QCOMPARE(missing.status, 2);
    QVERIFY2(missing.err.contains(QStringLiteral("qvx5-agency --help shows how")), qPrintable(missing.err));

    // The recipe's qvx5-agency lines, continuation lines joined, as the owner;
    // those it runs with "sudo -u postgres" as the cluster's superuser.
    const QString recipe = postgresSetupRecipe().replace(QStringLiteral("\\\n"), QString());
    const QString asSuperuser = addressOf(server, database);
    int ran = 0;
    int ranAsSuperuser = 0;
    QString generatedPin;
    for (const QString &line : recipe.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const bool superuser = words.mid(0, 3) == QStringList{"sudo", "-u", "postgres"};
        if (superuser)
            words.remove(0, 3);
        if (words.value(0) != QLatin1String("qvx5-agency"))
            continue;
        words.removeFirst();
        ranAsSuperuser += superuser ? 1 : 0;
        for (QString &word : words) {
            if (word == QLatin1String("postgresql:///quorix"))
                word = superuser ? asSuperuser : asOwner;
            else if (word == QLatin1String("qvx5-agency"))
                word = serverLogin;
            else if (word == QLatin1String("jdoe"))
                word = staffLogin;
            else if (word.endsWith(QLatin1String(".csv")))
                word = dir.filePath(word);
        }
        const Run r = runTool(words);
        QVERIFY2(r.status == 0, qPrintable(line + QStringLiteral(": ") + r.out + r.err));
        // Nothing is left for a superuser to do.
        QVERIFY2(r.err.isEmpty(), qPrintable(line + QStringLiteral(": ") + r.err));
        if (words.startsWith(QStringLiteral("pin")))
            generatedPin = r.out.trimmed();
        ++ran;
    }
    QCOMPARE(ran, 6); // init, server-login, staff add, two imports, pin set
    QCOMPARE(ranAsSuperuser, 1); // init
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{8}$")).match(generatedPin).hasMatch(), qPrintable(generatedPin));
    // init as the superuser made everything as the database's owner, which
    // runs it again after an upgrade without a superuser's locks.
    {
        const Run again = runTool({"init", "--db", asOwner});
        QVERIFY2(again.status == 0 && again.err.isEmpty(), qPrintable(again.out + again.err));
    }

    // The staff login reads what the import put in.
    const QString staffConnection = QStringLiteral("recipe-staff");
    {
        QSqlDatabase staff = openCentralDatabase(addressOf(server, database, staffLogin), staffConnection, error);
        QVERIFY2(staff.isValid(), qPrintable(error));
        QSqlQuery q(staff);
        QVERIFY2(q.exec(QStringLiteral("select count(*) from CU030 join cu110 using (join_number)")) && q.next(),
                 qPrintable(q.lastError().text()));
        QCOMPARE(q.value(0).toInt(), 1);
        // No advisory lock is open to it, in any form.
        for (const QString &sql :
             {QStringLiteral("select pg_advisory_lock(1)"), QStringLiteral("select pg_advisory_xact_lock(1, 2)"),
              QStringLiteral("select pg_try_advisory_lock_shared(1)"), QStringLiteral("select pg_advisory_unlock_all()")}) {
            QVERIFY2(!q.exec(sql) && q.lastError().text().contains(QStringLiteral("permission denied")),
                     qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
        }
    }
    closeCentralDatabase(staffConnection);

    // The service's login starts the server without a word about the schema
    // and files a report.
    QCOMPARE(runTool({"pin", "set", "12345", "--db", asOwner}, "48213907\n").status, 0);
    Server serve(addressOf(server, database, serverLogin));
    QVERIFY2(serve.port != 0, qPrintable(serve.err()));
    const QByteArray answer = serve.file(reportDocument(test::cleanReport(), QStringLiteral("48213907")));
    QVERIFY2(answer.endsWith("Transmission Successful!"), answer.constData());
    QCOMPARE(serve.err(), QString());
    // The filing is on record, written by the service's login.
    const Run log = runTool({"log", "--charter", "12345", "--csv", "--db", asOwner});
    QCOMPARE(log.status, 0);
    QVERIFY2(log.out.contains(QStringLiteral(",12345,12/31/2005,accepted,Transmission Successful!,127.0.0.1,")),
             qPrintable(log.out + log.err));
}

void TestPostgresRecipe::serve_olderSchema_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("version");
    for (const char *engine : {"sqlite", "postgresql"}) {
        QTest::addRow("%s, before the version table", engine) << QString::fromLatin1(engine) << 0;
        QTest::addRow("%s, before the filing log", engine) << QString::fromLatin1(engine) << 1;
        QTest::addRow("%s, before staff were held to their scope", engine) << QString::fromLatin1(engine) << 3;
    }
}

// A database whose recorded version is older than the server's: PostgreSQL's
// server login may not change it, so the server refuses to start and says how
// to upgrade, and after init it starts; an SQLite file is the server's own and
// it upgrades it itself. Either way the filing log is there afterwards.
void TestPostgresRecipe::serve_olderSchema()
{
    QFETCH(QString, engine);
    QFETCH(int, version);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    if (version == 0) {
        QVERIFY(central.exec({QStringLiteral("delete from qvx_schema")})); // as made before the version table
    } else if (version == 1) {
        QVERIFY(central.exec({QStringLiteral("drop table qvx_filing_log"),
                              QStringLiteral("update qvx_schema set version = ") + QString::number(version)}));
    } else {
        // Without the store's functions and the trigger of staff uploads.
        QStringList older{QStringLiteral("update qvx_schema set version = ") + QString::number(version)};
        if (central.isPostgres())
            older << QStringLiteral("drop trigger qvx_stamp_upload on qvxreport")
                  << QStringLiteral("drop function qvx_clear_report(integer, text)")
                  << QStringLiteral("drop function qvx_store_lock(integer)");
        QVERIFY2(central.exec(older), qPrintable(central.error()));
    }
    {
        Server serve(central.address());
        if (central.isPostgres()) {
            QCOMPARE(serve.port, quint16(0));
            QCOMPARE(serve.exitCode(), 2);
            const QString err = serve.err();
            QVERIFY2(err.contains(QStringLiteral("has schema version ") + QString::number(version) +
                                  QStringLiteral("; this program needs version ") +
                                  QString::number(CentralSchemaVersion)) &&
                         err.contains(QStringLiteral("brings it up to date with: qvx5-agency init --db")),
                     qPrintable(err));
            QVERIFY2(!err.contains(QStringLiteral("permission")), qPrintable(err));
            const Run init = runTool({"init", "--db", central.address()});
            QVERIFY2(init.status == 0, qPrintable(init.err));
        } else {
            QVERIFY2(serve.port != 0, qPrintable(serve.err()));
        }
    }
    QSqlQuery q(central.db());
    QVERIFY(q.exec(QStringLiteral("select version from qvx_schema")) && q.next());
    QCOMPARE(q.value(0).toInt(), CentralSchemaVersion);
    QVERIFY(!q.next());
    QVERIFY(q.exec(QStringLiteral("select count(*) from qvx_filing_log")) && q.next());
    if (central.isPostgres()) {
        QVERIFY(q.exec(QStringLiteral("select to_regprocedure('public.qvx_store_lock(integer)') is not null and "
                                      "to_regprocedure('public.qvx_clear_report(integer, text)') is not null and "
                                      "exists (select 1 from pg_trigger where tgname = 'qvx_stamp_upload')")) &&
                q.next());
        QVERIFY(q.value(0).toBool());
    }
    q.finish();
    Server serve(central.address());
    QVERIFY2(serve.port != 0, qPrintable(serve.err()));
}

// A database a newer program upgraded is left to it: an older init would take
// back grants and functions the newer one relies on.
void TestPostgresRecipe::init_newerSchema_refusedUnchanged()
{
    test::TestCentralDatabase central(QStringLiteral("sqlite"));
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    const QString newer = QString::number(CentralSchemaVersion + 1);
    QVERIFY(central.exec({QStringLiteral("update qvx_schema set version = ") + newer}));
    const Run init = runTool({"init", "--db", central.address()});
    QCOMPARE(init.status, 2);
    QVERIFY2(init.err.contains(QStringLiteral("has schema version ") + newer + QStringLiteral(", newer than")),
             qPrintable(init.err));
    QSqlQuery q(central.db());
    QVERIFY(q.exec(QStringLiteral("select version from qvx_schema")) && q.next());
    QCOMPARE(q.value(0).toString(), newer);
}

// The database's owner, no superuser, cannot take the advisory locks from
// every login: its init says so with the statement a superuser runs, and says
// nothing more once that ran. Its own init still takes turns without them.
void TestPostgresRecipe::init_byTheOwner_saysWhatASuperuserMustRun()
{
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString owner = QStringLiteral("qvx_locks_owner_") + pid;
    const QString database = QStringLiteral("qvx_locks_") + pid;
    const QString server = test::postgresAddress();
    const QString adminConnection = QStringLiteral("locks-admin");
    const auto asAdmin = [&](const QString &db, const QStringList &statements) {
        QString error;
        {
            QSqlDatabase admin = openCentralDatabase(addressOf(server, db), adminConnection, error);
            QSqlQuery q(admin);
            for (const QString &sql : statements) {
                if (error.isEmpty() && !q.exec(sql))
                    error = sql + QStringLiteral(": ") + q.lastError().text();
            }
        }
        closeCentralDatabase(adminConnection);
        return error;
    };
    const QString adminDb = QUrl(server).path().mid(1);
    QCOMPARE(asAdmin(adminDb, {QStringLiteral("create role ") + owner + QStringLiteral(" login createrole"),
                               QStringLiteral("create database ") + database + QStringLiteral(" owner ") + owner}),
             QString());
    const auto cleanUp = qScopeGuard([&] {
        asAdmin(adminDb, {QStringLiteral("drop database if exists ") + database + QStringLiteral(" with (force)"),
                          QStringLiteral("drop role if exists ") + owner});
    });
    const QString asOwner = addressOf(server, database, owner);

    const Run first = runTool({"init", "--db", asOwner});
    QVERIFY2(first.status == 0, qPrintable(first.err));
    QVERIFY2(first.err.contains(QStringLiteral("A superuser closes them")), qPrintable(first.err));
    const QString statement = first.err.section(QLatin1Char('\n'), 1).trimmed();
    QCOMPARE(statement, closeAdvisoryLocksStatement());

    QCOMPARE(asAdmin(database, {statement}), QString());
    const Run second = runTool({"init", "--db", asOwner});
    QVERIFY2(second.status == 0, qPrintable(second.err));
    QCOMPARE(second.err, QString());
    const QString ownerConnection = QStringLiteral("locks-owner");
    {
        QString error;
        QSqlDatabase db = openCentralDatabase(asOwner, ownerConnection, error);
        QSqlQuery q(db);
        QVERIFY2(!q.exec(QStringLiteral("select pg_advisory_xact_lock(7193001)")) &&
                     q.lastError().text().contains(QStringLiteral("permission denied")),
                 qPrintable(q.lastError().text()));
    }
    closeCentralDatabase(ownerConnection);
}

QTEST_GUILESS_MAIN(TestPostgresRecipe)
#include "test_postgres_recipe.moc"
