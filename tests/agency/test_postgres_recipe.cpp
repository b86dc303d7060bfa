// The administrator's guide run as written against the test cluster: its
// PostgreSQL set-up (the one qvx5-agency --help gives) on a database owned by a
// login that may create roles but is no superuser, every qvx5-agency line as a
// process in the folder that holds its files (those it runs with runuser -u
// postgres as the cluster's superuser), the upload server as its own login,
// then the filing season's commands and those that watch it. And the schema's
// version: the server refuses an older PostgreSQL schema until init upgrades
// it, and brings its own SQLite file up to date; the owner's init says what
// only a superuser may do.

#include "agency/agency_tool.h"
#include "agency/upload_server.h"
#include "central/central_database.h"
#include "report/report_file.h"
#include "support/agency_tool_run.h"
#include "support/central_db_support.h"
#include "support/smtp_fixture.h"
#include "validation/clean_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

#include <unistd.h>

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

// The test server's superuser: the address's login, else the account that
// started it; empty when neither can be told.
QString superuserOf(const QString &server)
{
    const QString user = QUrlQuery(QUrl(server)).queryItemValue(QStringLiteral("user"));
    if (!user.isEmpty())
        return user;
    QProcess whoami;
    whoami.start(QStringLiteral("id"), {QStringLiteral("-un")});
    return whoami.waitForFinished() ? QString::fromUtf8(whoami.readAllStandardOutput()).trimmed() : QString();
}

// Runs statements on the test server as its superuser, on a connection of
// their own; the first failure's statement and message, or "".
QString runAsSuperuser(const QString &server, const QString &connection, const QStringList &statements)
{
    QString error;
    {
        QSqlDatabase admin = openCentralDatabase(server, connection, error);
        QSqlQuery q(admin);
        for (const QString &sql : statements)
            if (error.isEmpty() && !q.exec(sql))
                error = sql + QStringLiteral(": ") + q.lastError().text();
    }
    closeCentralDatabase(connection);
    return error;
}

// The administrator's guide, whose commands the test runs.
QString administratorsGuide()
{
    QFile f(QStringLiteral(QVX_SOURCE_DIR "/docs/administrator.md"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The first ```sh block after the heading line, as typed; empty when the
// heading or the block is missing.
QString shellBlock(const QString &guide, const QString &heading)
{
    const qsizetype at = guide.indexOf(QLatin1Char('\n') + heading + QLatin1Char('\n'));
    if (at < 0)
        return QString();
    const QString open = QStringLiteral("\n```sh\n");
    const qsizetype start = guide.indexOf(open, at);
    const qsizetype end = start < 0 ? -1 : guide.indexOf(QStringLiteral("\n```\n"), start + open.size() - 1);
    if (end < 0)
        return QString();
    return guide.mid(start + open.size(), end - start - open.size() + 1);
}

// Every ```sh block of the section that starts with the heading line, up to
// the next heading of its level or above.
QStringList shellBlocks(const QString &guide, const QString &heading)
{
    QStringList blocks;
    const qsizetype at = guide.indexOf(QLatin1Char('\n') + heading + QLatin1Char('\n'));
    if (at < 0)
        return blocks;
    const QString level = heading.section(QLatin1Char(' '), 0, 0);
    qsizetype end = guide.size();
    for (QString h = level; !h.isEmpty(); h.chop(1)) {
        const qsizetype next = guide.indexOf(QLatin1Char('\n') + h + QLatin1Char(' '), at + heading.size());
        if (next >= 0 && next < end)
            end = next;
    }
    const QString section = guide.mid(at, end - at + 1);
    const QString open = QStringLiteral("\n```sh\n");
    for (qsizetype start = section.indexOf(open); start >= 0; start = section.indexOf(open, start + 1)) {
        const qsizetype close = section.indexOf(QStringLiteral("\n```\n"), start + open.size() - 1);
        if (close < 0)
            break;
        blocks << section.mid(start + open.size(), close - start - open.size() + 1);
        start = close;
    }
    return blocks;
}

// The fenced block (of any language) whose first line is firstLine, that
// line included; empty when there is none.
QString commentedBlock(const QString &guide, const QString &firstLine)
{
    const qsizetype at = guide.indexOf(QLatin1Char('\n') + firstLine + QLatin1Char('\n'));
    if (at < 0 || guide.lastIndexOf(QStringLiteral("\n```"), at) != guide.lastIndexOf(QLatin1Char('\n'), at - 1))
        return QString();
    const qsizetype end = guide.indexOf(QStringLiteral("\n```\n"), at);
    return end < 0 ? QString() : guide.mid(at + 1, end - at);
}

// The lines of a block with each backslash-newline joined into one line.
QStringList commandLines(const QString &block)
{
    return QString(block).replace(QStringLiteral("\\\n"), QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A line's words as the shell splits them: blanks apart, quotes keep
// together what they hold. Nothing the guide's qvx5-agency lines do not use.
QStringList shellWords(const QString &line)
{
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    for (const QChar c : line) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            inWord = true;
        } else if (c == QLatin1Char(' ')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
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
    void backupAndRestore_asWritten();
    void nightlyBackupOnPostgres_asWritten();
    void serve_olderSchema_data();
    void serve_olderSchema();
    void init_newerSchema_refusedUnchanged();
    void init_byTheOwner_saysWhatASuperuserMustRun();
};

void TestPostgresRecipe::recipe_runsAsWritten()
{
    const QString guide = administratorsGuide();
    QVERIFY2(!guide.isEmpty(), "docs/administrator.md cannot be read");
    const QString recipe = shellBlock(guide, QStringLiteral("## Setting up PostgreSQL"));
    // The man page and --help give the guide's lines, line for line.
    QCOMPARE(recipe, postgresSetupRecipe());

    // Its first line leaves root without sudo, which a minimal Debian lacks,
    // and gives everyone else sudo.
    {
        const QString setSudo = commandLines(recipe).value(0);
        QProcess shell;
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sudo=unset; ") + setSudo +
                                                                     QStringLiteral("; printf '[%s]' \"$sudo\"")});
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()),
                 geteuid() == 0 ? QStringLiteral("[]") : QStringLiteral("[sudo]"));
    }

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
    const QByteArray charters("CU_Number,CU_Name,Region,SE,District,state,status\r\n"
                              "1003,First Demo Credit Union,1,S1,4,VA,Active\r\n"
                              "12345,Riverside Federal Credit Union,1,S1,4,VA,Active\r\n");
    QVERIFY(write(QStringLiteral("charters.csv"), charters));
    QVERIFY(write(QStringLiteral("former-names.csv"), "CU_Number,Old_Name\r\n12345,Riverside Teachers CU\r\n"));
    // Next season's list: one charter more.
    QVERIFY(write(QStringLiteral("charters-2026.csv"), charters + "1010,Harbor Point Credit Union,1,S1,4,VA,Active\r\n"));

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

    // A block's qvx5-agency lines as typed in the folder of their files, as
    // the owner; those after "$sudo runuser -u postgres --" as the cluster's
    // superuser. What each printed, by its first words.
    const QString asSuperuser = addressOf(server, database);
    const QStringList asPostgres{"$sudo", "runuser", "-u", "postgres", "--"};
    QHash<QString, Run> ran;
    int ranAsSuperuser = 0;
    // Words of the guide that stand for what only the test has (the agency's
    // mail relay, say), and what stands in for them here.
    QHash<QString, QString> standIns;
    const auto runBlock = [&](const QString &block) -> QString {
        QStringList lines;
        for (const QString &line : commandLines(block)) {
            QStringList words = shellWords(line);
            const bool superuser = words.mid(0, asPostgres.size()) == asPostgres;
            if (superuser)
                words.remove(0, asPostgres.size());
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
                else if (standIns.contains(word))
                    word = standIns.value(word);
            }
            const Run r = test::runAgencyTool(words, QByteArray(), dir.path(), 120000);
            // Nothing is left for a superuser to do, either. (Qt's word on a
            // missing runtime folder is the test's surroundings, not the tool's.)
            const QString said = QString(r.err).remove(
                QRegularExpression(QStringLiteral("^QStandardPaths: XDG_RUNTIME_DIR[^\n]*\n"),
                                   QRegularExpression::MultilineOption));
            if (r.status != 0 || !said.isEmpty())
                return line + QStringLiteral(": exit ") + QString::number(r.status) + QLatin1Char('\n') + r.out + r.err;
            ran.insert(words.mid(0, 2).join(QLatin1Char(' ')) + QLatin1Char(' ') + words.value(2), r);
            lines << line;
        }
        return lines.isEmpty() ? QStringLiteral("no qvx5-agency line") : QString();
    };
    const auto pinsIn = [&](const QString &name) {
        QHash<int, QString> pins;
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return pins;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines.mid(lines.value(0).startsWith(QStringLiteral("charter,")) ? 1 : 0))
            pins.insert(line.section(QLatin1Char(','), 0, 0).toInt(), line.section(QLatin1Char(','), -1).trimmed());
        return pins;
    };

    QString failed = runBlock(recipe);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(ran.size(), 6); // init, server-login, staff add, two imports, pin issue
    QCOMPARE(ranAsSuperuser, 1); // init
    // Every charter of the list got a PIN of 8 digits.
    const QHash<int, QString> pins = pinsIn(QStringLiteral("pins.csv"));
    QCOMPARE(pins.size(), 2);
    for (const int charter : {1003, 12345})
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{8}$")).match(pins.value(charter)).hasMatch(),
                 qPrintable(QString::number(charter) + QStringLiteral(": ") + pins.value(charter)));
    QCOMPARE(QFile(dir.filePath(QStringLiteral("pins.csv"))).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFileDevice::Permissions());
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

    // The service's login starts the server without a word about the schema,
    // and the credit union files with the PIN the recipe issued it.
    {
        Server serve(addressOf(server, database, serverLogin));
        QVERIFY2(serve.port != 0, qPrintable(serve.err()));
        const QByteArray answer = serve.file(reportDocument(test::cleanReport(), pins.value(12345)));
        QVERIFY2(answer.endsWith("Transmission Successful!"), answer.constData());
        QCOMPARE(serve.err(), QString());
    }

    // The next season: the new list, a PIN and a letter for its new charter
    // alone, the deadline.
    ran.clear();
    ranAsSuperuser = 0;
    failed = runBlock(shellBlock(guide, QStringLiteral("## The filing season")));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(ranAsSuperuser, 0);
    QVERIFY2(ran.value(QStringLiteral("import charters charters-2026.csv")).out.contains(QStringLiteral("1 added")),
             qPrintable(ran.value(QStringLiteral("import charters charters-2026.csv")).out));
    const QHash<int, QString> newPins = pinsIn(QStringLiteral("pins-2026.csv"));
    QCOMPARE(QList<int>(newPins.keyBegin(), newPins.keyEnd()), QList<int>{1010});
    {
        QFile letters(dir.filePath(QStringLiteral("letters-2026.pdf")));
        QVERIFY2(letters.open(QIODevice::ReadOnly), qPrintable(letters.fileName()));
        QVERIFY(letters.read(5) == "%PDF-");
    }
    const QString shown = ran.value(QStringLiteral("season show --year")).out;
    QVERIFY2(shown.startsWith(QStringLiteral("2026: deadline 2027-03-31 Wednesday")), qPrintable(shown));

    // Reminders, through a mail server on loopback in the relay's place: the
    // one credit union with an address on file is written to, once, however
    // often the block runs that day; the others are to be called.
    {
        test::SmtpTestServer relay;
        QVERIFY2(relay.start(test::SmtpTestServer::Mode::Accept), qPrintable(relay.error()));
        standIns.insert(QStringLiteral("smtp://mail.vantor.example:25"), relay.url());
        const QString reminders = shellBlock(guide, QStringLiteral("### Reminders"));
        for (int run = 0; run < 2; ++run) {
            ran.clear();
            failed = runBlock(reminders);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        const QList<test::ArrivedMail> arrived = relay.messages();
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived.first().to, QStringList{test::cleanReport().header(slot::cuemail)});
        QVERIFY2(arrived.first().body.contains(QStringLiteral("12345")) &&
                     arrived.first().body.contains(QStringLiteral("03/31/2027")),
                 qPrintable(arrived.first().body));
        const QString second = ran.value(QStringLiteral("remind --year 2026")).out;
        QVERIFY2(second.contains(QStringLiteral("reminded today already")), qPrintable(second));
        for (const char *charter : {"1003", "1010"})
            QVERIFY2(second.contains(QLatin1String(charter)), qPrintable(second));
    }

    // Watching it: the filing log and, from a Regional Office program folder
    // over the same database, the filing status.
    const QString watch = shellBlock(guide, QStringLiteral("### Watching the season"));
    ran.clear();
    failed = runBlock(watch);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString charterLog = ran.value(QStringLiteral("log --charter 12345")).out;
    QVERIFY2(charterLog.contains(QStringLiteral("accepted")) && charterLog.contains(QStringLiteral("12345")),
             qPrintable(charterLog));

    QDir office(dir.filePath(QStringLiteral("office")));
    QVERIFY(office.mkpath(QStringLiteral(".")));
    QVERIFY(QFile::copy(QStringLiteral(QVX_BUILD_DIR "/qvx5"), office.filePath(QStringLiteral("qvx5"))));
    QProcess whoami;
    whoami.start(QStringLiteral("id"), {QStringLiteral("-un")});
    QVERIFY(whoami.waitForFinished());
    QVERIFY(write(QStringLiteral("office/qvx5.INI"), "[QVX5]\nApp_Type=2\nServerDB=" + asOwner.toUtf8() + "\n"));
    QVERIFY(write(QStringLiteral("office/permissions.ini"),
                  "[" + whoami.readAllStandardOutput().trimmed() +
                      "]\nEmployeeNumber=HQ01\nEmployeeRegion=1\nQVX=A\nQVXADD=A\nQVXUPDATE=A\nQVXDELETE=N\n"));
    int statusLines = 0;
    for (const QString &line : commandLines(watch)) {
        QStringList words = shellWords(line);
        if (words.value(0) != QLatin1String("qvx5"))
            continue;
        words.removeFirst();
        QProcess qvx5;
        qvx5.start(office.filePath(QStringLiteral("qvx5")), words);
        QVERIFY(qvx5.waitForFinished(60000));
        const QString out = QString::fromUtf8(qvx5.readAllStandardOutput());
        QVERIFY2(qvx5.exitStatus() == QProcess::NormalExit && qvx5.exitCode() == 0,
                 qPrintable(line + QStringLiteral(": ") + out + QString::fromUtf8(qvx5.readAllStandardError())));
        if (words.contains(QStringLiteral("--not-filed"))) {
            // Nobody has filed for 2026 yet; the new charter is expected too.
            for (const char *charter : {"1003", "1010", "12345"})
                QVERIFY2(out.contains(QLatin1String(charter)), qPrintable(out));
        }
        ++statusLines;
    }
    QVERIFY2(statusLines > 0, "the guide watches the season without qvx5 status");
}

// The guide's backup and restore, run by the shell as written: pg_dump as the
// database's owner while it is in use, the restore into a new database as the
// superuser, init again; then the SQLite file's .backup and its copy back. The
// few commands that would reach beyond the test (the service, the packages,
// the cluster's roles, the key pair's folder) stand in as shell functions.
void TestPostgresRecipe::backupAndRestore_asWritten()
{
    const QString guide = administratorsGuide();
    const QStringList blocks = shellBlocks(guide, QStringLiteral("## Backup and restore"));
    QCOMPARE(blocks.size(), 4); // PostgreSQL backup and restore, SQLite backup and restore

    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString owner = QStringLiteral("qvx_backup_owner_") + pid;
    const QString database = QStringLiteral("qvx_backup_") + pid;
    const QString server = test::postgresAddress();
    const QString socket = QUrlQuery(QUrl(server)).queryItemValue(QStringLiteral("host"));
    QVERIFY2(!socket.isEmpty(), qPrintable(server));
    const QString superuser = superuserOf(server);
    QVERIFY(!superuser.isEmpty());
    const auto asAdmin = [&](const QStringList &statements) {
        return runAsSuperuser(server, QStringLiteral("backup-admin"), statements);
    };
    QCOMPARE(asAdmin({QStringLiteral("create role ") + owner + QStringLiteral(" login createrole"),
                      QStringLiteral("create database ") + database + QStringLiteral(" owner ") + owner}),
             QString());
    const auto cleanUp = qScopeGuard([&] {
        asAdmin({QStringLiteral("drop database if exists ") + database + QStringLiteral(" with (force)"),
                 QStringLiteral("drop role if exists ") + owner});
    });
    const QString asOwner = addressOf(server, database, owner);
    const QString asSuperuser = addressOf(server, database);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile list(dir.filePath(QStringLiteral("charters.csv")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("CU_Number,CU_Name,Region,SE,District,state,status\r\n1003,First Demo Credit Union,1,S1,4,VA,Active\r\n"
               "12345,Riverside Federal Credit Union,1,S1,4,VA,Active\r\n");
    list.close();
    QCOMPARE(runTool({"init", "--db", asSuperuser}).status, 0);
    QCOMPARE(test::runAgencyTool({"import", "charters", "charters.csv", "--db", asOwner}, {}, dir.path()).status, 0);
    QCOMPARE(test::runAgencyTool({"pin", "issue", "--missing", "--out", "pins.csv", "--db", asOwner}, {}, dir.path()).status, 0);
    const Run before = runTool({"export", "charters", "--db", asOwner});
    QCOMPARE(before.status, 0);

    // The SQLite default in a state folder of the test's own.
    QDir state(dir.filePath(QStringLiteral("state")));
    QVERIFY(state.mkpath(QStringLiteral(".")));
    const QString sqlite = state.filePath(QStringLiteral("central.sqlite"));
    QCOMPARE(runTool({"init", "--db", sqlite}).status, 0);
    QCOMPARE(test::runAgencyTool({"import", "charters", "charters.csv", "--db", sqlite}, {}, dir.path()).status, 0);

    const auto runShell = [&](const QString &block) {
        QString script = block;
        script.replace(QStringLiteral("postgresql:///quorix"),
                       QStringLiteral("postgresql:///") + database + QStringLiteral("?host=") + socket);
        script.replace(QRegularExpression(QStringLiteral("([ =])quorix(?= |\\n|$)")), QStringLiteral("\\1") + database);
        script.replace(QStringLiteral("/var/lib/qvx5-agency"), state.path());
        script.replace(QRegularExpression(QStringLiteral("\\bqvx5-agency ")), test::AgencyTool + QLatin1Char(' '));
        const QString prelude = QStringLiteral(
            "set -e\n"
            "sudo() { \"$@\"; }\n"
            "runuser() { shift 3; PGUSER=\"$QVX_SUPERUSER\" \"$@\"; }\n" // -u postgres --
            "id() { if [ \"$1\" = -un ]; then echo \"$PGUSER\"; else command id \"$@\"; fi; }\n"
            "systemctl() { :; }\napt-get() { :; }\ntar() { :; }\n"
            "psql() { :; }\n"); // the test cluster has its roles already
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGHOST"), socket);
        env.insert(QStringLiteral("PGUSER"), owner);
        env.insert(QStringLiteral("QVX_SUPERUSER"), superuser);
        shell.setProcessEnvironment(env);
        shell.setWorkingDirectory(dir.path());
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), prelude + script});
        shell.waitForFinished(120000);
        const QString out = QString::fromUtf8(shell.readAllStandardOutput());
        const QString err = QString::fromUtf8(shell.readAllStandardError());
        return std::make_pair(shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1, QString(out + err));
    };

    // Backed up while in use, restored over it.
    {
        const QString busyConnection = QStringLiteral("backup-busy");
        QString error;
        QSqlDatabase busy = openCentralDatabase(asOwner, busyConnection, error);
        QVERIFY2(busy.isValid(), qPrintable(error));
        QSqlQuery q(busy);
        QVERIFY(q.exec(QStringLiteral("select count(*) from CU030")) && q.next());
        const auto [status, said] = runShell(blocks.at(0));
        QVERIFY2(status == 0, qPrintable(said));
        q.finish();
    }
    closeCentralDatabase(QStringLiteral("backup-busy"));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("quorix.dump"))).size() > 0);
    {
        const auto [status, said] = runShell(blocks.at(1));
        QVERIFY2(status == 0, qPrintable(said));
        // init after the restore had nothing to make and nothing to say.
        QVERIFY2(!said.contains(QStringLiteral("superuser")), qPrintable(said));
    }
    const Run after = runTool({"export", "charters", "--db", asOwner});
    QCOMPARE(after.status, 0);
    QCOMPARE(after.out, before.out);
    {
        const QString restored = QStringLiteral("backup-restored");
        QString error;
        {
            QSqlDatabase db = openCentralDatabase(asOwner, restored, error);
            QVERIFY2(db.isValid(), qPrintable(error));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("select count(*) from cu_pin")) && q.next());
            QCOMPARE(q.value(0).toInt(), 2);
            // The owner's restored database is as init leaves it: no advisory locks.
            QVERIFY(!q.exec(QStringLiteral("select pg_advisory_lock(1)")));
        }
        closeCentralDatabase(restored);
    }

    // SQLite: a copy that checks whole, and back over the file with its mode.
    {
        const auto [status, said] = runShell(blocks.at(2));
        QVERIFY2(status == 0, qPrintable(said));
        QCOMPARE(said.trimmed(), QStringLiteral("ok"));
    }
    QVERIFY(QFile::remove(sqlite)); // lost
    {
        const auto [status, said] = runShell(blocks.at(3));
        QVERIFY2(status == 0, qPrintable(said));
    }
    QCOMPARE(QFile(sqlite).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
             QFileDevice::Permissions());
    const Run restored = runTool({"export", "charters", "--db", sqlite});
    QCOMPARE(restored.status, 0);
    QCOMPARE(restored.out, before.out);
}

// The guide's lines that give the nightly backup on PostgreSQL a login of its
// own, run by the shell as written (the owner's psql for real, the
// superuser's createuser through runuser's stand-in, the drop-in and
// agency.conf in a folder of the test's): the backup the unit then makes
// with that agency.conf copies every row past the row-level security, also
// of a table a later init makes, and restores; the upload server's login
// still cannot make one, and its failure removes no older backup.
void TestPostgresRecipe::nightlyBackupOnPostgres_asWritten()
{
    const QString guide = administratorsGuide();
    const QString block = commentedBlock(guide, QStringLiteral("# The nightly backup on PostgreSQL"));
    QVERIFY2(!block.isEmpty(), "the guide has no lines for the nightly backup on PostgreSQL");
    const qsizetype heading = guide.indexOf(QStringLiteral("\n### The nightly backup\n"));
    QVERIFY2(heading >= 0 && guide.indexOf(block) > heading, "the lines are not under The nightly backup");

    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString owner = QStringLiteral("qvx_nightly_owner_") + pid;
    const QString backupLogin = QStringLiteral("qvx_nightly_backup_") + pid;
    const QString serverLogin = QStringLiteral("qvx_nightly_server_") + pid;
    const QString database = QStringLiteral("qvx_nightly_") + pid;
    const QString restoredDatabase = QStringLiteral("qvx_nightly_restored_") + pid;
    const QString server = test::postgresAddress();
    const QString socket = QUrlQuery(QUrl(server)).queryItemValue(QStringLiteral("host"));
    const QString superuser = superuserOf(server);
    QVERIFY(!superuser.isEmpty());
    const auto asAdmin = [&](const QStringList &statements) {
        return runAsSuperuser(server, QStringLiteral("nightly-admin"), statements);
    };
    QCOMPARE(asAdmin({QStringLiteral("create role ") + owner + QStringLiteral(" login createrole"),
                      QStringLiteral("create database ") + database + QStringLiteral(" owner ") + owner}),
             QString());
    const auto cleanUp = qScopeGuard([&] {
        asAdmin({QStringLiteral("drop database if exists ") + database + QStringLiteral(" with (force)"),
                 QStringLiteral("drop database if exists ") + restoredDatabase + QStringLiteral(" with (force)"),
                 QStringLiteral("drop role if exists ") + backupLogin,
                 QStringLiteral("drop role if exists ") + serverLogin, QStringLiteral("drop role if exists ") + owner});
    });
    const QString asOwner = addressOf(server, database, owner);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile list(dir.filePath(QStringLiteral("charters.csv")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("CU_Number,CU_Name,Region,SE,District,state,status\r\n12345,Riverside Federal Credit Union,1,S1,4,VA,"
               "Active\r\n");
    list.close();
    QCOMPARE(runTool({"init", "--db", addressOf(server, database)}).status, 0);
    QCOMPARE(runTool({"server-login", serverLogin, "--db", asOwner}).status, 0);
    QCOMPARE(test::runAgencyTool({"import", "charters", "charters.csv", "--db", asOwner}, {}, dir.path()).status, 0);
    const Run pin = runTool({"pin", "set", "--generate", "12345", "--db", asOwner});
    QCOMPARE(pin.status, 0);
    // A filing: a report version and a filing log row, both behind
    // row-level security.
    {
        Server serve(addressOf(server, database, serverLogin));
        QVERIFY2(serve.port != 0, qPrintable(serve.err()));
        const QByteArray answer = serve.file(reportDocument(
            test::cleanReport(), QRegularExpression(QStringLiteral("\\d{8}")).match(pin.out).captured()));
        QVERIFY2(answer.endsWith("Transmission Successful!"), answer.constData());
    }

    // The machine's files, in the test's folder.
    const QString etc = dir.filePath(QStringLiteral("etc"));
    QVERIFY(QDir().mkpath(etc + QStringLiteral("/qvx5")));
    QVERIFY(QFile::copy(QStringLiteral(QVX_SOURCE_DIR "/packaging/agency.conf"),
                        etc + QStringLiteral("/qvx5/agency.conf")));
    QString script = block;
    script.replace(QStringLiteral("qvx5-agency-backup"), backupLogin)
        .replace(QStringLiteral(" /etc/"), QLatin1Char(' ') + etc + QLatin1Char('/'))
        .replace(QStringLiteral("-d quorix "), QStringLiteral("-d ") + database + QLatin1Char(' '))
        .replace(QStringLiteral("@/quorix?host=/run/postgresql"),
                 QStringLiteral("@/") + database + QStringLiteral("?host=") + socket);
    const QString prelude =
        QStringLiteral("set -e\n"
                       "sudo() { \"$@\"; }\n"
                       "runuser() { shift 3; PGUSER=\"$QVX_SUPERUSER\" \"$@\"; }\n" // -u postgres --
                       "systemctl() { echo \"systemctl $*\" >> systemctl.log; }\n");
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGHOST"), socket);
    env.insert(QStringLiteral("PGUSER"), owner);
    env.insert(QStringLiteral("QVX_SUPERUSER"), superuser);
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(dir.path());
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), prelude + script});
    QVERIFY(shell.waitForFinished(120000));
    QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0,
             qPrintable(QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError())));
    {
        QFile calls(dir.filePath(QStringLiteral("systemctl.log")));
        QVERIFY(calls.open(QIODevice::ReadOnly));
        const QByteArray last = QByteArray("systemctl enable --now ") + backupLogin.toUtf8() + ".timer\n";
        QVERIFY2(calls.readAll().endsWith(last), "the lines do not end by switching the timer on");
    }

    // The drop-in runs the unit as the login's own user, in the folder that
    // agency.conf names.
    const QString conf = etc + QStringLiteral("/qvx5/agency.conf");
    QHash<QString, QString> settings; // the last line of each key, as systemd reads the file
    {
        QFile f(conf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
            if (!line.startsWith(QLatin1Char('#')) && line.contains(QLatin1Char('=')))
                settings.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    const QString backupDb = settings.value(QStringLiteral("QVX5_AGENCY_BACKUP_DB"));
    const QString backupDir = settings.value(QStringLiteral("QVX5_AGENCY_BACKUP_DIR"));
    QCOMPARE(QUrl(backupDb).userName(), backupLogin);
    QFile dropIn(etc + QStringLiteral("/systemd/system/") + backupLogin + QStringLiteral(".service.d/postgresql.conf"));
    QVERIFY2(dropIn.open(QIODevice::ReadOnly), qPrintable(dropIn.fileName()));
    const QString unit = QString::fromUtf8(dropIn.readAll());
    QCOMPARE(unit, QStringLiteral("[Service]\nUser=%1\nStateDirectory=\nStateDirectory=%1\n").arg(backupLogin));
    QCOMPARE(backupDir, QStringLiteral("/var/lib/") + backupLogin);

    // The unit's command, with that agency.conf, into a folder of the test's.
    const QString folder = dir.filePath(QStringLiteral("backups"));
    const auto nightly = [&](const QStringList &more = {}) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QVX5_AGENCY_CONF"), conf);
        p.setProcessEnvironment(e);
        p.start(Tool, QStringList{QStringLiteral("backup"), QStringLiteral("--out-dir"), folder,
                                  QStringLiteral("--keep"), QStringLiteral("1")} +
                          more);
        Run r;
        if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit)
            r.status = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    };
    const Run first = nightly();
    QVERIFY2(first.status == 0, qPrintable(first.err));
    const QStringList made = QDir(folder).entryList(QDir::Files);
    QCOMPARE(made.size(), 1);

    // A table a later init makes, as the owner, is in the next night's.
    const QString ownerConnection = QStringLiteral("nightly-owner");
    {
        QString error;
        QSqlDatabase db = openCentralDatabase(addressOf(server, database, owner), ownerConnection, error);
        QVERIFY2(db.isValid(), qPrintable(error));
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral("create table public.qvx_later (id serial primary key, note text)")) &&
                     q.exec(QStringLiteral("insert into public.qvx_later (note) values ('made later')")),
                 qPrintable(q.lastError().text()));
    }
    closeCentralDatabase(ownerConnection);
    QThread::sleep(1); // the next backup's name is a second later
    const Run second = nightly();
    QVERIFY2(second.status == 0, qPrintable(second.err));
    const QStringList kept = QDir(folder).entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY(kept != made);

    QCOMPARE(asAdmin({QStringLiteral("create database ") + restoredDatabase + QStringLiteral(" owner ") + owner}),
             QString());
    const Run restore =
        runTool({"restore", QDir(folder).filePath(kept.first()), "--db", addressOf(server, restoredDatabase)});
    QVERIFY2(restore.status == 0, qPrintable(restore.err));
    const auto rows = [&](const QString &address) {
        const QString connection = QStringLiteral("nightly-rows");
        QStringList found;
        {
            QString error;
            QSqlDatabase db = openCentralDatabase(address, connection, error);
            QSqlQuery q(db);
            for (const QString &sql : {QStringLiteral("select count(*) || ' ' || max(sha256) from qvx_report_version"),
                                       QStringLiteral("select count(*) || ' ' || max(outcome) from qvx_filing_log"),
                                       QStringLiteral("select note from qvx_later")})
                found << ((q.exec(sql) && q.next()) ? q.value(0).toString() : q.lastError().text());
        }
        closeCentralDatabase(connection);
        return found;
    };
    const QStringList source = rows(addressOf(server, database));
    QVERIFY2(source.value(0).startsWith(QStringLiteral("1 ")) && source.value(1).startsWith(QStringLiteral("1 ")),
             qPrintable(source.join(QStringLiteral(", "))));
    QCOMPARE(rows(addressOf(server, restoredDatabase)), source);

    // The upload server's login is as narrow as before: no backup, and the
    // one there stays.
    const Run asServer = nightly({QStringLiteral("--db"), addressOf(server, database, serverLogin)});
    QCOMPARE(asServer.status, 2);
    QVERIFY2(asServer.err.contains(QStringLiteral("may not read every row")), qPrintable(asServer.err));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), kept);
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
