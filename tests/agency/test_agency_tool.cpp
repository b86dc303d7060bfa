// qvx5-agency run as a process, as an administrator runs it: its commands,
// what it refuses, and init on a new and on a used central database.

#include "agency/demo_agency.h"
#include "agency/pin_hash.h"
#include "central/central_database.h"
#include "central/report_versions.h"
#include "central/staff.h"
#include "platform/permissions.h"
#include "submission/receipt.h"
#include "submission/server_upload.h"
#include "support/agency_tool_run.h"
#include "support/central_db_support.h"
#include "validation/clean_report.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvx;

namespace {

using Run = test::ToolRun;

Run runTool(const QStringList &args, const QString &workingDir = QString())
{
    return test::runAgencyTool(args, QByteArray(), workingDir, 60000);
}

} // namespace

class TestAgencyTool : public QObject
{
    Q_OBJECT

private slots:
    void arguments_data();
    void arguments();
    void init_makesNewSqliteFile();
    void init_keepsWhatIsThere_data();
    void init_keepsWhatIsThere();
    void initDemo_printsPinsThatMatchTheirHashes();
    void everydayCommands_otherSchemaVersion_refuseAndChangeNothing_data();
    void everydayCommands_otherSchemaVersion_refuseAndChangeNothing();
    void everydayCommand_lockHeld_givesUp();
    void keyInit_makesThePairOnceAndShowShowsIt();
    void receipt_showsTheVersionItNames_data() { test::addEngineRows(); }
    void receipt_showsTheVersionItNames();
    void season_setAndShow_roundTrip_data();
    void season_setAndShow_roundTrip();
    void season_set_refusesBadDeadlines_data();
    void season_set_refusesBadDeadlines();
    void season_set_postgresStaff_refusedButReads();
};

void TestAgencyTool::arguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // --help names every command the tool has.
    QTest::addRow("help") << QStringList{"--help"} << 0 << "qvx5-agency init --db ADDRESS"
                          << "";
    QTest::addRow("help lists serve") << QStringList{"--help"} << 0 << "qvx5-agency serve --db ADDRESS"
                                      << "";
    QTest::addRow("help lists pin") << QStringList{"--help"} << 0 << "qvx5-agency pin set CHARTER"
                                    << "";
    QTest::addRow("help lists pin unlock of an address")
        << QStringList{"--help"} << 0 << "qvx5-agency pin unlock --address IP --db ADDRESS"
        << "";
    QTest::addRow("help lists staff") << QStringList{"--help"} << 0 << "qvx5-agency staff list"
                                      << "";
    QTest::addRow("help lists server-login") << QStringList{"--help"} << 0 << "qvx5-agency server-login LOGIN"
                                             << "";
    QTest::addRow("help lists import") << QStringList{"--help"} << 0
                                       << "qvx5-agency import charters FILE.csv --db ADDRESS"
                                       << "";
    QTest::addRow("help lists export") << QStringList{"--help"} << 0
                                       << "qvx5-agency export charters|former-names --db ADDRESS"
                                       << "";
    QTest::addRow("help lists log") << QStringList{"--help"} << 0
                                    << "qvx5-agency log [--charter N] [--since YYYY-MM-DD | --all] [--csv]"
                                    << "";
    QTest::addRow("help lists staff remove")
        << QStringList{"--help"} << 0 << "qvx5-agency staff remove LOGIN --db ADDRESS"
        << "";
    QTest::addRow("usage, the man page's source") << QStringList{"--usage"} << 0 << "qvx5-agency serve --db ADDRESS"
                                                  << "";
    QTest::addRow("import of an unknown list")
        << QStringList{"import", "branches", "a.csv", "--db", "x.sqlite"} << 2 << ""
        << "qvx5-agency import charters FILE.csv";
    QTest::addRow("import of a missing file")
        << QStringList{"import", "charters", "none.csv", "--db", "x.sqlite"} << 2 << ""
        << "Cannot read none.csv";
    // A mistyped path is not taken for a new, empty agency.
    QTest::addRow("export from no database") << QStringList{"export", "charters", "--db", "x.sqlite"} << 2 << ""
                                             << "There is no central database at x.sqlite";
    QTest::addRow("--size without --demo") << QStringList{"init", "--db", "x.sqlite", "--size", "5"} << 2 << ""
                                           << "qvx5-agency init --db ADDRESS";
    QTest::addRow("no command") << QStringList{} << 2 << ""
                                << "No command given.";
    QTest::addRow("unknown command") << QStringList{"drop"} << 2 << ""
                                     << "Unknown command: drop";
    QTest::addRow("init without --db") << QStringList{"init"} << 2 << ""
                                       << "qvx5-agency init --db ADDRESS";
    QTest::addRow("init with a stray word") << QStringList{"init", "--db", "x.sqlite", "now"} << 2 << ""
                                            << "qvx5-agency init --db ADDRESS";
    QTest::addRow("log without --db") << QStringList{"log", "--charter", "12345"} << 2 << ""
                                      << "--db ADDRESS is required.";
    QTest::addRow("log of every attempt and a charter")
        << QStringList{"log", "--all", "--charter", "12345", "--db", "x.sqlite"} << 2 << ""
        << "--all lists every attempt; give it without --charter and --since.";
    // The last day's attempts need no choice, but a database.
    QTest::addRow("log of the last day from no database") << QStringList{"log", "--csv", "--db", "x.sqlite"} << 2 << ""
                                                          << "There is no central database at x.sqlite";
    QTest::addRow("log of a charter that is no number")
        << QStringList{"log", "--charter", "12a45", "--db", "x.sqlite"} << 2 << ""
        << "--charter wants a charter number.";
    for (const char *day : {"2026-02-30", "03/01/2026", "2026-3-1", "yesterday"})
        QTest::addRow("log since %s", day) << QStringList{"log", "--since", day, "--db", "x.sqlite"} << 2 << ""
                                           << "--since wants a day as YYYY-MM-DD";
    QTest::addRow("log with a stray word")
        << QStringList{"log", "--since", "2026-03-01", "all", "--db", "x.sqlite"} << 2 << ""
        << "Unexpected argument all.";
    QTest::addRow("log of an unknown option")
        << QStringList{"log", "--since", "2026-03-01", "--tsv", "--db", "x.sqlite"} << 2 << ""
        << "Unknown option --tsv.";
    QTest::addRow("log from no database") << QStringList{"log", "--since", "2026-03-01", "--db", "x.sqlite"} << 2 << ""
                                          << "There is no central database at x.sqlite";
    QTest::addRow("log from an unreachable server")
        << QStringList{"log", "--charter", "1", "--db", "postgresql://clerk:s3cret@127.0.0.1:1/agency"} << 2 << ""
        << "127.0.0.1";
    QTest::addRow("help lists key") << QStringList{"--help"} << 0 << "qvx5-agency key init [--dir DIR]"
                                    << "";
    QTest::addRow("help lists receipt") << QStringList{"--help"} << 0 << "qvx5-agency receipt NUMBER --db ADDRESS"
                                        << "";
    QTest::addRow("help lists backup") << QStringList{"--help"} << 0
                                       << "qvx5-agency backup [--db ADDRESS] --out-dir DIR [--keep N]"
                                       << "";
    QTest::addRow("backup without --out") << QStringList{"backup", "--db", "x.sqlite"} << 2 << ""
                                          << "backup wants --out FILE or --out-dir DIR.";
    QTest::addRow("backup of no database") << QStringList{"backup", "--db", "x.sqlite", "--out", "x.backup"} << 2
                                           << "" << "There is no central database at x.sqlite.";
    QTest::addRow("restore without a file") << QStringList{"restore", "--db", "x.sqlite"} << 2 << ""
                                            << "restore wants a backup file and --db ADDRESS.";
    QTest::addRow("restore of no backup") << QStringList{"restore", "nothing.backup", "--db", "x.sqlite"} << 2 << ""
                                          << "nothing.backup is no backup of qvx5-agency backup";
    QTest::addRow("key without a verb") << QStringList{"key"} << 2 << ""
                                        << "key wants init or show.";
    QTest::addRow("key of an unknown verb") << QStringList{"key", "rotate"} << 2 << ""
                                            << "key wants init or show.";
    QTest::addRow("key init into no folder") << QStringList{"key", "init", "--dir", "nowhere"} << 2 << ""
                                             << "The folder nowhere is not there";
    QTest::addRow("key show of no key") << QStringList{"key", "show", "--dir", "."} << 2 << ""
                                        << "receipt.pub cannot be read";
    QTest::addRow("key show of both") << QStringList{"key", "show", "--dir", ".", "--key", "a.pub"} << 2 << ""
                                      << "key show takes --dir or --key, not both.";
    QTest::addRow("receipt without --db") << QStringList{"receipt", "QR-00000001"} << 2 << ""
                                          << "receipt wants a receipt number and --db ADDRESS.";
    QTest::addRow("receipt of no number") << QStringList{"receipt", "QR-12a", "--db", "x.sqlite"} << 2 << ""
                                          << "QR-12a is no receipt number (QR-00001234).";
    QTest::addRow("receipt from no database") << QStringList{"receipt", "QR-00000001", "--db", "x.sqlite"} << 2 << ""
                                              << "There is no central database at x.sqlite";
    QTest::addRow("staff without --db") << QStringList{"staff", "list"} << 2 << ""
                                        << "--db ADDRESS is required.";
    // The password of an address that cannot be reached is never shown.
    QTest::addRow("unreachable server") << QStringList{"init", "--db", "postgresql://clerk:s3cret@127.0.0.1:1/agency"}
                                        << 2 << ""
                                        << "127.0.0.1";
}

void TestAgencyTool::arguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Relative paths in the arguments land in the temporary folder.
    const Run r = runTool(args, dir.path());
    QCOMPARE(r.status, status);
    QVERIFY2(r.out.contains(out), qPrintable(r.out));
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    QVERIFY(!r.out.contains(QLatin1String("s3cret")) && !r.err.contains(QLatin1String("s3cret")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.sqlite"))));
}

void TestAgencyTool::init_makesNewSqliteFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("agency/central.sqlite"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("agency"))));

    const Run r = runTool({"init", "--db", path});
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.contains(QLatin1String("Central database ready at")), qPrintable(r.out + r.err));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        const QStringList tables = db.tables();
        for (const char *name : {"CU030", "cu110", "QVXReport", "officials", "Branches"}) {
            const bool found = std::any_of(tables.cbegin(), tables.cend(), [name](const QString &t) {
                return t.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
            });
            QVERIFY2(found, name);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

void TestAgencyTool::init_keepsWhatIsThere_data()
{
    test::addEngineRows();
}

void TestAgencyTool::init_keepsWhatIsThere()
{
    QFETCH(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QVERIFY2(central.exec({QStringLiteral("insert into CU030 (CU_Number, CU_Name, Region, SE, District, state, status, "
                                          "Join_Number) values (24680, 'Harbor Light Federal Credit Union', '3', "
                                          "'SE1', 12, 'VA', 'Active', 777)")}),
             qPrintable(central.error()));

    const Run r = runTool({"init", "--db", central.address()});
    QCOMPARE(r.status, 0);

    QSqlQuery q(central.db());
    QVERIFY(q.exec(QStringLiteral("select CU_Name from CU030 where CU_Number = 24680")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Harbor Light Federal Credit Union"));
}

// The demo's PINs are printed for trying Courio; each one printed is the PIN
// whose hash the database holds for that charter. A second demo into the
// same database is refused and changes nothing.
void TestAgencyTool::initDemo_printsPinsThatMatchTheirHashes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("central.sqlite"));
    const Run r = runTool({"init", "--db", path, "--demo", "--size", "40"});
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.contains(QLatin1String("Courio PINs issued (demo data):")), qPrintable(r.out + r.err));
    QVERIFY2(r.out.startsWith(QLatin1String("Demo agency: 40 credit unions (")), qPrintable(r.out));
    QVERIFY2(r.out.endsWith(QLatin1String("Central database ready at ") + path + QLatin1String(".\n")),
             qPrintable(r.out));

    QHash<int, QString> printed;
    QRegularExpressionMatchIterator lines =
        QRegularExpression(QStringLiteral("^  charter (\\d+), PIN (\\d{6}) \\(.+\\)$"),
                           QRegularExpression::MultilineOption)
            .globalMatch(r.out);
    while (lines.hasNext()) {
        const QRegularExpressionMatch m = lines.next();
        printed.insert(m.captured(1).toInt(), m.captured(2));
    }
    QCOMPARE(printed.size(), DemoPinCount);

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo-check"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("select CU_Number, pin_hash from cu_pin")));
        int hashes = 0;
        while (q.next()) {
            ++hashes;
            QVERIFY2(verifyPin(printed.value(q.value(0).toInt()), q.value(1).toString().toLatin1()),
                     qPrintable(q.value(0).toString()));
        }
        QCOMPARE(hashes, DemoPinCount);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo-check"));

    const Run again = runTool({"init", "--db", path, "--demo", "--size", "40"});
    QCOMPARE(again.status, 1);
    QVERIFY2(again.err.contains(QLatin1String("already holds credit unions")), qPrintable(again.err));
    QVERIFY(!again.out.contains(QLatin1String("PIN")));
}

// pin, import, export, log and staff use the schema as init left it: on a
// database of another version they say who brings it up to date and change
// nothing, neither its tables nor its rows (a PIN, a charter, a member).
void TestAgencyTool::everydayCommands_otherSchemaVersion_refuseAndChangeNothing_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    const QList<std::pair<const char *, QStringList>> commands{
        {"pin set", {"pin", "set", "12345"}},
        {"pin status", {"pin", "status", "12345"}},
        {"pin unlock", {"pin", "unlock", "12345"}},
        {"import", {"import", "charters", "CSV"}},
        {"export", {"export", "charters"}},
        {"log", {"log", "--charter", "12345"}},
        {"staff add", {"staff", "add", "qvx_test_clerk", "--number", "HQ09", "--levels", "A,A,A,N"}},
        {"season set", {"season", "set", "--year", "2025", "--deadline", "2026-03-31"}},
        {"season show", {"season", "show"}},
    };
    for (const char *engine : {"sqlite", "postgresql"}) {
        for (const int version : {CentralSchemaVersion - 1, CentralSchemaVersion + 1}) {
            for (const auto &[name, args] : commands)
                QTest::addRow("%s, version %d, %s", engine, version, name)
                    << QString::fromLatin1(engine) << version << args << QByteArray("48213907\n");
        }
    }
}

void TestAgencyTool::everydayCommands_otherSchemaVersion_refuseAndChangeNothing()
{
    QFETCH(QString, engine);
    QFETCH(int, version);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("charters.csv"));
    {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("CU_Number,CU_Name,Region,SE,District,state,status\r\n70001,Harbor CU,3,S1,4,VA,Active\r\n");
    }
    // As a database of another version would be: its own version, and on
    // PostgreSQL without the trigger this version adds.
    QStringList older{QStringLiteral("insert into CU030 values (12345, 'Riverside FCU', '3', 'S1', 4, 'VA', "
                                     "'Active', 7)"),
                      QStringLiteral("update qvx_schema set version = ") + QString::number(version)};
    if (central.isPostgres())
        older << QStringLiteral("drop trigger qvx_stamp_upload on qvxreport");
    QVERIFY2(central.exec(older), qPrintable(central.error()));
    const auto schema = [&] {
        QSqlQuery q(central.db());
        q.exec(central.isPostgres()
                   ? QStringLiteral("select string_agg(tgname, ',' order by tgname) || ';' || (select count(*) from "
                                    "pg_policies) || ';' || (select string_agg(proname, ',' order by proname) from "
                                    "pg_proc where proname like 'qvx%') from pg_trigger where not tgisinternal")
                   : QStringLiteral("select group_concat(sql, ';') from sqlite_master"));
        return q.next() ? q.value(0).toString() : QStringLiteral("(unreadable)");
    };
    const auto rows = [&] {
        QSqlQuery q(central.db());
        q.exec(QStringLiteral("select (select version from qvx_schema), (select count(*) from CU030), (select "
                              "count(*) from cu_pin), (select count(*) from staff)"));
        return q.next() ? q.value(0).toString() + QLatin1Char('/') + q.value(1).toString() + QLatin1Char('/') +
                              q.value(2).toString() + QLatin1Char('/') + q.value(3).toString()
                        : QStringLiteral("(unreadable)");
    };
    const QString schemaBefore = schema();
    const QString rowsBefore = rows();

    if (const qsizetype at = args.indexOf(QStringLiteral("CSV")); at >= 0)
        args[at] = csv;
    const Run r = test::runAgencyTool(args + QStringList{QStringLiteral("--db"), central.address()}, input);
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains(QStringLiteral("has schema version ") + QString::number(version) +
                            QStringLiteral("; this program needs version ") + QString::number(CentralSchemaVersion)),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(version < CentralSchemaVersion
                                ? QStringLiteral("The database's owner brings it up to date with: qvx5-agency init")
                                : QStringLiteral("A newer qvx5-agency made it")),
             qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QCOMPARE(schema(), schemaBefore);
    QCOMPARE(rows(), rowsBefore);
}

// An everyday command waits for a lock that another session holds (an init
// under way, say) only so long, then ends with the database's reason.
void TestAgencyTool::everydayCommand_lockHeld_givesUp()
{
    test::TestCentralDatabase central(QStringLiteral("postgresql"));
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    const QString holderName = QStringLiteral("charter-holder");
    {
        QString error;
        QSqlDatabase holder = openCentralDatabase(central.address(), holderName, error);
        QVERIFY2(holder.isValid(), qPrintable(error));
        QSqlQuery q(holder);
        QVERIFY(q.exec(QStringLiteral("begin")));
        QVERIFY(q.exec(QStringLiteral("lock table CU030 in access exclusive mode")));
        const Run r =
            test::runAgencyTool({"export", "charters", "--db", central.address()}, QByteArray(), QString(), 120000);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QStringLiteral("lock timeout")), qPrintable(r.err));
        QVERIFY(q.exec(QStringLiteral("rollback")));
    }
    closeCentralDatabase(holderName);
}

// key init makes the secret key 0600 and the public key beside it once; a
// second init keeps both as they are. key show prints the public key's line
// and its id, from the folder or from either key file.
void TestAgencyTool::keyInit_makesThePairOnceAndShowShowsIt()
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("receipt.key"));
    const QString pub = dir.filePath(QStringLiteral("receipt.pub"));
    Run r = runTool({"key", "init", "--dir", dir.path()});
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("Made the receipt key ")), qPrintable(r.out + r.err));
    QCOMPARE(QFileInfo(secret).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QVERIFY(QFileInfo(pub).permissions().testFlag(QFile::ReadOther));
    QFile secretFile(secret), pubFile(pub);
    QVERIFY(secretFile.open(QIODevice::ReadOnly) && pubFile.open(QIODevice::ReadOnly));
    const QByteArray secretBytes = secretFile.readAll();
    const QByteArray publicLine = pubFile.readAll();
    secretFile.close();
    QByteArray publicKey;
    QString why;
    QVERIFY(readPublicKey(pub, publicKey, why));

    r = runTool({"key", "init", "--dir", dir.path()});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(QStringLiteral("A receipt key is already at ") + secret), qPrintable(r.err));
    QVERIFY(secretFile.open(QIODevice::ReadOnly));
    QCOMPARE(secretFile.readAll(), secretBytes);

    const QString shown = QString::fromLatin1(publicLine) + QStringLiteral("Key id: ") + keyIdOf(publicKey) + u'\n';
    for (const QStringList &args :
         {QStringList{"key", "show", "--dir", dir.path()}, QStringList{"key", "show", "--key", pub},
          QStringList{"key", "show", "--key", secret}}) {
        r = runTool(args);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, shown);
    }
}

// receipt NUMBER shows the version the number names; a number nobody was
// given is "no such receipt", exit 1.
void TestAgencyTool::receipt_showsTheVersionItNames()
{
    QFETCH(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QVERIFY(central.exec({QStringLiteral("insert into CU030 values (12345, 'Riverside Federal Credit Union', '1', "
                                         "'S1', 4, 'VA', 'Active', 7)")}));
    const ReportArrays filing = ReportArrays::from(test::cleanReport());
    QSqlDatabase db = central.db();
    ReportVersion version;
    for (int i = 0; i < 2; ++i)
        QCOMPARE(StoreReport(db,
                             {filing.header, filing.officials, filing.branches, QString(), CourioUploader,
                              QDateTime::currentDateTimeUtc(), true},
                             {}, &version),
                 QString());
    QCOMPARE(version.version, 2);

    Run r = runTool({"receipt", receiptNumber(version.id), "--db", central.address()});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, QStringLiteral("Receipt ") + receiptNumber(version.id) +
                        QStringLiteral("\nCharter: 12345\nYear: 2005\nReport date: 12/31/2005\nVersion: 2\n"
                                       "Stored at: ") +
                        version.storedAt +
                        QStringLiteral("\nBy: Courio\nChannel: Courio\nOfficials: %1\nBranches: %2\nSHA-256: ")
                            .arg(filing.officials.size())
                            .arg(filing.branches.size()) +
                        version.sha256 + u'\n');

    r = runTool({"receipt", receiptNumber(version.id + 100), "--db", central.address()});
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err, receiptNumber(version.id + 100) + QStringLiteral(": no such receipt.\n"));
}

namespace {

QString seasonRows(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select year, deadline, set_by from qvx_season order by year")))
        return QStringLiteral("(unreadable: ") + q.lastError().text() + QLatin1Char(')');
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString() + QLatin1Char(' ') +
                    q.value(2).toString();
    return rows.join(QLatin1Char(';'));
}

} // namespace

void TestAgencyTool::season_setAndShow_roundTrip_data()
{
    test::addEngineRows();
}

// A deadline set is kept as given, changed by a second set, and shown newest
// year first with the day it takes effect; set_by is who set it.
void TestAgencyTool::season_setAndShow_roundTrip()
{
    QFETCH(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    const QStringList db{QStringLiteral("--db"), central.address()};

    const Run none = runTool(QStringList{"season", "show"} + db);
    QCOMPARE(none.status, 1);
    QVERIFY2(none.err.contains(QLatin1String("No filing deadline is set.")), qPrintable(none.err));

    const Run first = runTool(QStringList{"season", "set", "--year", "2025", "--deadline", "2026-04-30"} + db);
    QCOMPARE(first.status, 0);
    QVERIFY2(first.out.startsWith(QLatin1String("2025: deadline 2026-04-30 Thursday; set ")), qPrintable(first.out));
    // Changed: a Saturday, which the show moves to the Monday after.
    QCOMPARE(runTool(QStringList{"season", "set", "--year", "2025", "--deadline", "2026-03-28"} + db).status, 0);
    QCOMPARE(runTool(QStringList{"season", "set", "--deadline", "2025-05-26", "--year", "2024"} + db).status, 0);

    // The login the tool connected as: the test's own, the database's owner.
    QString who = IniPermissions::currentLoginName();
    if (central.isPostgres()) {
        QSqlQuery q(central.db());
        QVERIFY(q.exec(QStringLiteral("select current_user::text")) && q.next());
        who = q.value(0).toString();
    }
    QCOMPARE(seasonRows(central.db()), QStringLiteral("2024 2025-05-26 %1;2025 2026-03-28 %1").arg(who));

    const Run all = runTool(QStringList{"season", "show"} + db);
    QCOMPARE(all.status, 0);
    const QStringList lines = all.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(QLatin1String(
                 "2025: deadline 2026-03-28 Saturday, in effect 2026-03-30 Monday, the next working day; set ")),
             qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).startsWith(QLatin1String("2024: deadline 2025-05-26 Monday, in effect 2025-05-27 Tuesday, "
                                                  "the next working day after Memorial Day; set ")),
             qPrintable(lines.at(1)));
    QVERIFY2(QRegularExpression(QStringLiteral("; set 20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z by ."))
                 .match(lines.at(0))
                 .hasMatch(),
             qPrintable(lines.at(0)));

    const Run one = runTool(QStringList{"season", "show", "--year", "2024"} + db);
    QCOMPARE(one.status, 0);
    QCOMPARE(one.out.count(QLatin1Char('\n')), 1);
    QVERIFY(one.out.startsWith(QLatin1String("2024: ")));
    const Run missing = runTool(QStringList{"season", "show", "--year", "2023"} + db);
    QCOMPARE(missing.status, 1);
    QVERIFY2(missing.err.contains(QLatin1String("No filing deadline is set for 2023.")), qPrintable(missing.err));
}

void TestAgencyTool::season_set_refusesBadDeadlines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    const auto set = [](const char *year, const char *deadline) {
        return QStringList{"season", "set", "--year", year, "--deadline", deadline};
    };
    QTest::newRow("no such day") << set("2025", "2026-02-30") << 1
                                 << "The deadline \"2026-02-30\" is not a day written YYYY-MM-DD.";
    QTest::newRow("month first") << set("2025", "03/31/2026") << 1 << "is not a day written YYYY-MM-DD";
    QTest::newRow("within the report year")
        << set("2025", "2025-12-31") << 1 << "The deadline of the 2025 reports must fall after the end of 2025.";
    QTest::newRow("a year of two digits") << set("25", "2026-03-31") << 2 << "--year takes a year of four digits";
    QTest::newRow("no deadline") << QStringList{"season", "set", "--year", "2025"} << 2 << "usage:";
    QTest::newRow("no year") << QStringList{"season", "set", "--deadline", "2026-03-31"} << 2 << "usage:";
    QTest::newRow("an unknown option") << QStringList{"season", "show", "--deadline", "2026-03-31"} << 2
                                       << "Unknown option --deadline.";
    QTest::newRow("an unknown verb") << QStringList{"season", "clear", "--year", "2025"} << 2 << "usage:";
}

// Nothing is written for a deadline that is refused, and the year's
// deadline set before stays.
void TestAgencyTool::season_set_refusesBadDeadlines()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, err);
    test::TestCentralDatabase central(QStringLiteral("sqlite"));
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    const QStringList db{QStringLiteral("--db"), central.address()};
    QCOMPARE(runTool(QStringList{"season", "set", "--year", "2025", "--deadline", "2026-03-31"} + db).status, 0);
    const QString before = seasonRows(central.db());
    const Run r = runTool(args + db);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QCOMPARE(seasonRows(central.db()), before);
}

// On PostgreSQL the deadline is the owner's: a member of staff, even of level
// A, is refused and changes nothing, but reads it.
void TestAgencyTool::season_set_postgresStaff_refusedButReads()
{
    test::TestCentralDatabase central(QStringLiteral("postgresql"));
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QSqlDatabase owner = central.db();
    QString error;
    const StaffMember chief{QStringLiteral("qvx_test_season_chief"),
                            QStringLiteral("HQ02"),
                            QStringLiteral("1"),
                            QStringLiteral("A"),
                            QStringLiteral("A"),
                            QStringLiteral("A"),
                            QStringLiteral("N")};
    QVERIFY2(addStaffMember(owner, chief, error), qPrintable(error));
    QCOMPARE(runTool({"season", "set", "--year", "2025", "--deadline", "2026-03-31", "--db", central.address()}).status,
             0);
    const QString before = seasonRows(owner);

    const QString asChief = central.address() + QStringLiteral("&user=") + chief.login;
    const Run refused = runTool({"season", "set", "--year", "2025", "--deadline", "2026-06-30", "--db", asChief});
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains(QLatin1String(
                 "Permission denied: setting a report year's filing deadline takes the database's owner.")),
             qPrintable(refused.err));
    const Run added = runTool({"season", "set", "--year", "2026", "--deadline", "2027-03-31", "--db", asChief});
    QCOMPARE(added.status, 1);
    QCOMPARE(seasonRows(owner), before);

    const Run shown = runTool({"season", "show", "--db", asChief});
    QCOMPARE(shown.status, 0);
    QVERIFY2(shown.out.startsWith(QLatin1String("2025: deadline 2026-03-31 Tuesday; set ")), qPrintable(shown.out));
}

QTEST_GUILESS_MAIN(TestAgencyTool)
#include "test_agency_tool.moc"
