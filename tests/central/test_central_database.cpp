// The central database on both engines: one schema, names that find each other
// in any letter case, and addresses that never show a password.

#include "central/central_database.h"
#include "central/sql_components.h"
#include "central/staff.h"
#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "regional/charter_search.h"
#include "support/central_db_support.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace qvx;

class TestCentralDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data() { test::addEngineRows(); }

    void schema_hasEveryTableWithItsColumnsInOrder();
    void schema_secondRunKeepsRows();
    void names_matchInAnyLetterCase();
    void keys_refuseDuplicates();
    void search_ignoresLetterCase_data();
    void search_ignoresLetterCase();
    void olderSchema_upgradeKeepsRowsAndIgnoresCase_data();
    void olderSchema_upgradeKeepsRowsAndIgnoresCase();

    void missingSqliteFile_isCreatedWithSchema();
    void displayAddress_dropsPassword_data();
    void displayAddress_dropsPassword();
    void unreachableServer_messageWithoutPassword();
    void postgresAddress_parts_data();
    void postgresAddress_parts();
    void severalHosts_connectToTheOneThatAnswers();
};

static QStringList columnsOf(const QSqlDatabase &db, const QString &table)
{
    const QSqlRecord record = db.record(table);
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i).toLower();
    return names;
}

void TestCentralDatabase::schema_hasEveryTableWithItsColumnsInOrder()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    const QSqlDatabase db = central.db();

    // PostgreSQL folds unquoted names to lower case; compare that way on both.
    const auto expect = [](const char *list) { return QString::fromLatin1(list).toLower().split(QLatin1Char(' ')); };
    QCOMPARE(columnsOf(db, QStringLiteral("cu030")),
             expect("CU_Number CU_Name Region SE District state status Join_Number"));
    QCOMPARE(columnsOf(db, QStringLiteral("cu110")), expect("join_number Old_Name"));
    QCOMPARE(columnsOf(db, QStringLiteral("qvxreport")),
             expect("join_number cu_number checkdigit cu_name Report_Date am_date street city state zip_code when_open "
                    "hours actual_street actual_city actual_state actual_zip_code cc1 cc2 cc3 phone fax cuemail "
                    "cert_name cert_title cert_date official_changed comments uploaded_at uploaded_by"));
    QCOMPARE(columnsOf(db, QStringLiteral("officials")),
             expect("JOIN_NUMBER Report_Date seq LastName FirstName MidInit Title Status STREET CITY STATE ZIP_CODE "
                    "HPhone WPhone email AcctNumber"));
    QCOMPARE(columnsOf(db, QStringLiteral("branches")),
             expect("JOIN_NUMBER Report_Date seq Name STREET CITY STATE ZIPCODE Country Phone IsForeign"));

    // Unquoted identifiers: the old SQL texts find the tables in their own spelling.
    QSqlQuery q(db);
    QVERIFY2(q.exec(QStringLiteral("Select CU_Number, CU_Name from CU030")), qPrintable(q.lastError().text()));
    QVERIFY2(q.exec(QStringLiteral("Select LastName  ,FirstName  From officials  Where JOIN_NUMBER =  1")),
             qPrintable(q.lastError().text()));
}

void TestCentralDatabase::schema_secondRunKeepsRows()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QVERIFY2(central.exec({QStringLiteral("insert into CU030 values (123, 'A', '1', 'S1', 4, 'VA', 'Active', 7)")}),
             qPrintable(central.error()));
    QSqlDatabase db = central.db();
    QString error;
    QVERIFY2(createCentralSchema(db, error), qPrintable(error));
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("select count(*) from cu030")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

void TestCentralDatabase::names_matchInAnyLetterCase()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QVERIFY2(central.exec({QStringLiteral("insert into CU030 values (1, 'Lakeside Teachers Federal Credit Union', "
                                          "'3', 'S1', 12, 'VA', 'Active', 11)"),
                           QStringLiteral("insert into cu110 values (11, 'Old Lakeside FCU')")}),
             qPrintable(central.error()));
    const struct
    {
        const char *sql;
        int count;
    } cases[] = {
        {"select count(*) from CU030 where CU_Name Like 'lakeside%'", 1},
        {"select count(*) from CU030 where CU_Name = 'LAKESIDE TEACHERS FEDERAL CREDIT UNION'", 1},
        {"select count(*) from cu110 where Old_Name Like '%LAKESIDE%'", 1},
        {"select count(*) from cu110 where Old_Name = 'old lakeside fcu'", 1},
        {"select count(*) from CU030 where CU_Name Like 'riverside%'", 0},
    };
    QSqlQuery q(central.db());
    for (const auto &c : cases) {
        QVERIFY2(q.exec(QLatin1String(c.sql)), qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QVERIFY2(q.value(0).toInt() == c.count, c.sql);
    }
}

void TestCentralDatabase::keys_refuseDuplicates()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QVERIFY(central.exec({QStringLiteral("insert into CU030 values (1, 'A', '1', 'S', 1, 'VA', 'A', 10)")}));
    QVERIFY(!central.exec({QStringLiteral("insert into CU030 values (1, 'B', '1', 'S', 1, 'VA', 'A', 11)")}));
    QVERIFY(!central.exec({QStringLiteral("insert into CU030 values (2, 'B', '1', 'S', 1, 'VA', 'A', 10)")}));
    QVERIFY(
        central.exec({QStringLiteral("insert into QVXReport (join_number, Report_Date) values (10, '12/31/2025')")}));
    QVERIFY(
        !central.exec({QStringLiteral("insert into QVXReport (join_number, Report_Date) values (10, '12/31/2025')")}));
    QVERIFY(central.exec(
        {QStringLiteral("insert into officials (JOIN_NUMBER, Report_Date, seq) values (10, '12/31/2025', 0)")}));
    QVERIFY(!central.exec(
        {QStringLiteral("insert into officials (JOIN_NUMBER, Report_Date, seq) values (10, '12/31/2025', 0)")}));
}

void TestCentralDatabase::missingSqliteFile_isCreatedWithSchema()
{
    QFETCH_GLOBAL(QString, engine);
    if (engine != QLatin1String("sqlite"))
        return; // a file of its own is the SQLite engine's case only
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/folder/central.sqlite"));
    QString error;
    {
        QSqlDatabase db = openCentralDatabase(path, QStringLiteral("fresh"), error);
        QVERIFY2(db.isOpen(), qPrintable(error));
        QVERIFY(db.tables().contains(QStringLiteral("QVXReport"), Qt::CaseInsensitive));
    }
    closeCentralDatabase(QStringLiteral("fresh"));
    QVERIFY(QFileInfo::exists(path));
    // It holds the PIN hashes, which can be tried offline: its owner's alone,
    // whatever the umask.
    QCOMPARE(QFileInfo(path).permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("fresh")));
}

void TestCentralDatabase::displayAddress_dropsPassword_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    QTest::newRow("file") << "/srv/central.sqlite"
                          << "/srv/central.sqlite";
    QTest::newRow("user and password") << "postgresql://vantor:s3cret@db.example:5433/agency"
                                       << "postgresql://db.example:5433/agency";
    QTest::newRow("password parameter") << "postgresql:///agency?host=/run/pg&password=s3cret"
                                        << "postgresql:///agency?host=/run/pg";
    QTest::newRow("socket") << "postgresql:///agency?host=/run/pg"
                            << "postgresql:///agency?host=/run/pg";
    // The client key's passphrase is as secret as the password, in any case.
    QTest::newRow("sslpassword parameter") << "postgresql:///agency?sslkey=/k.pem&SSLPassword=s3cret&sslmode=require"
                                           << "postgresql:///agency?sslkey=/k.pem&sslmode=require";
    QTest::newRow("primary and standby")
        << "postgresql://vantor:s3cret@db1:5432,[2001:db8::2]:5433/agency?target_session_attrs=read-write&password=x"
        << "postgresql://db1:5432,[2001:db8::2]:5433/agency?target_session_attrs=read-write";
    QTest::newRow("broken escape") << "postgresql://vantor:s3cret@db1/agency%G1"
                                   << "postgresql://(address not shown)";
}

void TestCentralDatabase::displayAddress_dropsPassword()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    QCOMPARE(displayAddress(address), shown);
}

void TestCentralDatabase::unreachableServer_messageWithoutPassword()
{
    QFETCH_GLOBAL(QString, engine);
    if (engine != QLatin1String("postgresql"))
        return;
    QTemporaryDir dir;
    const QString address = QStringLiteral("postgresql://vantor:s3cret@/agency?host=") + dir.path();
    QString error;
    const QSqlDatabase db = openCentralDatabase(address, QStringLiteral("unreachable"), error, 2);
    QVERIFY(!db.isValid());
    QVERIFY(!error.isEmpty());
    QVERIFY2(!error.contains(QLatin1String("s3cret")), qPrintable(error));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("unreachable")));
}

// What libpq is handed for an address: several hosts with a port each, in the
// URI or in the query (which wins), IPv6 and socket folders, every part
// percent-decoded; and the addresses libpq would refuse, refused here first.
void TestCentralDatabase::postgresAddress_parts_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("conninfo"); // or the error
    QTest::addColumn<QString>("password");
    QTest::newRow("one host") << "postgresql://db.example:5433/agency" << "host='db.example' port='5433' dbname='agency'"
                              << "";
    QTest::newRow("primary and standby")
        << "postgresql://qvx5-agency:pa%3Ass@db1:5432,db2:5433/quorix?target_session_attrs=read-write"
        << "host='db1,db2' port='5432,5433' user='qvx5-agency' dbname='quorix' target_session_attrs='read-write'"
        << "pa:ss";
    QTest::newRow("one port given of two") << "postgresql://db1,db2:5433/quorix"
                                           << "host='db1,db2' port=',5433' dbname='quorix'" << "";
    QTest::newRow("IPv6 hosts") << "postgresql://[::1]:5432,[2001:db8::2]/quorix"
                                << "host='::1,2001:db8::2' port='5432,' dbname='quorix'" << "";
    QTest::newRow("sockets in the URI") << "postgresql://%2Frun%2Fpg1,%2Frun%2Fpg2/quorix"
                                        << "host='/run/pg1,/run/pg2' dbname='quorix'" << "";
    QTest::newRow("sockets in the query")
        << "postgresql:///quorix?host=/run/pg1,/run/pg2&port=5432,5433&target_session_attrs=read-write"
        << "host='/run/pg1,/run/pg2' port='5432,5433' dbname='quorix' target_session_attrs='read-write'" << "";
    QTest::newRow("the query wins") << "postgresql://u@db1:1/a?host=db9&dbname=b&user=v&password=p"
                                    << "host='db9' port='1' user='v' dbname='b'"
                                    << "p";
    QTest::newRow("quote in a value") << "postgresql:///a?application_name=it%27s"
                                      << "dbname='a' application_name='it\\'s'" << "";
    const QString invalid = QStringLiteral("not a valid postgresql:// address");
    QTest::newRow("broken escape") << "postgresql://db1/a%2" << invalid << "";
    QTest::newRow("blank") << "postgresql://db1/a b" << invalid << "";
    QTest::newRow("unclosed bracket") << "postgresql://[::1:5432/a" << invalid << "";
    QTest::newRow("parameter without a name") << "postgresql:///a?=x" << invalid << "";
    QTest::newRow("port not a number") << "postgresql://db1:54x/a" << "port that is not a number" << "";
    QTest::newRow("port out of range") << "postgresql://db1:70000/a" << "port that is not a number" << "";
    QTest::newRow("more ports than hosts") << "postgresql:///a?host=h1,h2&port=1,2,3" << "one port for each host"
                                           << "";
}

void TestCentralDatabase::postgresAddress_parts()
{
    QFETCH_GLOBAL(QString, engine);
    if (engine != QLatin1String("postgresql"))
        return;
    QFETCH(QString, address);
    QFETCH(QString, conninfo);
    QFETCH(QString, password);
    PostgresAddress parts;
    QString error;
    if (parsePostgresAddress(address, parts, error)) {
        QCOMPARE(postgresConninfo(parts), conninfo);
        QCOMPARE(parts.password, password);
    } else {
        QVERIFY2(error.contains(conninfo), qPrintable(error));
    }
}

// A primary that is gone is passed over for the next host that answers, in
// either form of the address.
void TestCentralDatabase::severalHosts_connectToTheOneThatAnswers()
{
    QFETCH_GLOBAL(QString, engine);
    if (engine != QLatin1String("postgresql"))
        return;
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    PostgresAddress live;
    QString error;
    QVERIFY2(parsePostgresAddress(central.address(), live, error), qPrintable(error));
    QCOMPARE(live.hosts.size(), 1);
    QTemporaryDir gone; // a socket folder where no server listens
    const QString socket = live.hosts.first();
    const QString port = live.ports.value(0, QStringLiteral("5432"));
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(socket));
    const QString goneEncoded = QString::fromLatin1(QUrl::toPercentEncoding(gone.path()));
    const QStringList addresses{
        QStringLiteral("postgresql://%1:%2,%3:%2/%4?target_session_attrs=read-write")
            .arg(goneEncoded, port, encoded, live.dbname),
        QStringLiteral("postgresql:///%1?host=%2,%3&port=%4,%4&target_session_attrs=read-write")
            .arg(live.dbname, gone.path(), socket, port),
    };
    for (const QString &address : addresses) {
        {
            QSqlDatabase db = openCentralDatabase(address, QStringLiteral("several"), error, 2);
            QVERIFY2(db.isValid(), qPrintable(address + QStringLiteral(": ") + error));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("select count(*) from CU030")) && q.next());
        }
        closeCentralDatabase(QStringLiteral("several"));
    }
}

namespace {

// Two credit unions, one in New York with texts in mixed case, one former name.
const QStringList TwoCreditUnions{
    QStringLiteral("insert into CU030 values (1, 'Empire State FCU', 'Ne3', 'Se7', 4, 'NY', 'Active', 11)"),
    QStringLiteral("insert into CU030 values (2, 'Old Dominion CU', '2', 'S1', 5, 'VA', 'Merged', 12)"),
    QStringLiteral("insert into cu110 values (11, 'Empire Teachers CU')"),
};

// The charters the charter search (GetCharters, as the Browse window and
// qvx5 search run it) finds for the fields, or the message it showed.
QStringList searchCharters(const QString &address, const SearchFields &f)
{
    AppState state;
    state.serverDb = address;
    registerServerComponents(state);
    ScriptedDialogs dialogs;
    FixedClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    Context ctx{state, dialogs, clock};
    SearchResult result;
    QString label;
    GetCharters(ctx, ServerHooks{[](const QString &) {}, {}}, f.oldNames,
                f.oldNames ? MakeWhereClause2(f) : MakeWhereClause(f), result, label);
    QStringList charters;
    for (int r = 0; r < result.shownRows; ++r)
        charters << result.cells[size_t(r)][0];
    for (const auto &shown : dialogs.shown())
        charters << shown.prompt;
    return charters;
}

} // namespace

Q_DECLARE_METATYPE(qvx::SearchFields)

// Region, SE, state and status find their credit union typed in any letter
// case, in the plain search and among former names.
void TestCentralDatabase::search_ignoresLetterCase_data()
{
    QTest::addColumn<SearchFields>("f");
    const QStringList cases[] = {
        {"ne3", "NE3", "nE3"}, {"se7", "SE7", "sE7"}, {"ny", "NY", "Ny"}, {"active", "ACTIVE", "aCtIvE"}};
    const char *fields[] = {"region", "SE", "state", "status"};
    for (int field = 0; field < 4; ++field) {
        for (const QString &typed : cases[field]) {
            for (const bool oldNames : {false, true}) {
                SearchFields f;
                (field == 0 ? f.region : field == 1 ? f.se : field == 2 ? f.state : f.status) = typed;
                f.oldNames = oldNames;
                QTest::addRow("%s %s%s", fields[field], qPrintable(typed), oldNames ? ", former names" : "") << f;
            }
        }
    }
}

void TestCentralDatabase::search_ignoresLetterCase()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(SearchFields, f);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QVERIFY2(central.exec(TwoCreditUnions), qPrintable(central.error()));
    QCOMPARE(searchCharters(central.address(), f), QStringList{QStringLiteral("1")});
}

// A database made before letter case stopped mattering in these columns is
// brought up to date by the schema routine (what init runs): every row stays
// as it was, and the search finds "ny" afterwards.
void TestCentralDatabase::olderSchema_upgradeKeepsRowsAndIgnoresCase_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 2") << 2;
}

void TestCentralDatabase::olderSchema_upgradeKeepsRowsAndIgnoresCase()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(int, version);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    // CU030 as those versions made it: only its name ignores case.
    QStringList older;
    if (central.isPostgres()) {
        older << QStringLiteral("drop policy qvx_read on qvx_filing_log")
              << QStringLiteral("alter table cu030 alter column region type text, alter column se type text, "
                                "alter column state type text, alter column status type text");
        if (version == 2)
            older << staffSchemaStatements(true); // its read policy of the filing log again
    } else {
        older << QStringLiteral("drop table CU030")
              << QStringLiteral("create table CU030 (CU_Number integer not null, CU_Name text collate nocase, Region "
                                "text, SE text, District integer, state text, status text, Join_Number integer not "
                                "null unique, primary key (CU_Number))");
    }
    if (version == 1)
        older << QStringLiteral("drop table qvx_filing_log");
    older << QStringLiteral("update qvx_schema set version = ") + QString::number(version) << TwoCreditUnions
          << QStringLiteral("insert into QVXReport (join_number, cu_number, Report_Date) values (11, '1', "
                            "'12/31/2025')");
    QVERIFY2(central.exec(older), qPrintable(central.error()));
    SearchFields ny;
    ny.state = QStringLiteral("ny");
    QCOMPARE(searchCharters(central.address(), ny), QStringList{search_text::NoMatch}); // as it was

    QSqlDatabase db = central.db();
    const auto rows = [&db] {
        QSqlQuery q(db);
        q.exec(QStringLiteral("select CU_Number, CU_Name, Region, SE, District, state, status, Join_Number from "
                              "CU030 order by CU_Number"));
        QStringList out;
        while (q.next()) {
            QStringList row;
            for (int c = 0; c < 8; ++c)
                row << q.value(c).toString();
            out << row.join(QLatin1Char('|'));
        }
        return out;
    };
    const QStringList before = rows();
    QCOMPARE(before.size(), 2);
    QString error;
    QVERIFY2(createCentralSchema(db, error), qPrintable(error));
    QCOMPARE(rows(), before);
    QCOMPARE(centralSchemaVersion(db, error), CentralSchemaVersion);
    QCOMPARE(searchCharters(central.address(), ny), QStringList{QStringLiteral("1")});
    ny.oldNames = true;
    QCOMPARE(searchCharters(central.address(), ny), QStringList{QStringLiteral("1")});
    QSqlQuery q(db);
    for (const char *sql : {"select count(*) from QVXReport where join_number = 11", "select count(*) from cu110",
                            "select count(*) from CU030 where status = 'MERGED' and Region = '2' and SE = 's1'"}) {
        QVERIFY2(q.exec(QLatin1String(sql)) && q.next(), sql);
        QVERIFY2(q.value(0).toInt() == 1, sql);
    }
    if (central.isPostgres()) {
        QVERIFY(q.exec(QStringLiteral("select count(*) from pg_policies where tablename = 'qvx_filing_log' and "
                                      "policyname = 'qvx_read'")) &&
                q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }
    // Once more changes nothing.
    q.finish();
    QVERIFY2(createCentralSchema(db, error), qPrintable(error));
    QCOMPARE(rows(), before);
}

QTEST_GUILESS_MAIN(TestCentralDatabase)
#include "test_central_database.moc"
