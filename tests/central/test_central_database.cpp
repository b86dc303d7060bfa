// The central database on both engines: one schema, names that find each other
// in any letter case, and addresses that never show a password.

#include "central/central_database.h"
#include "support/central_db_support.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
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

    void missingSqliteFile_isCreatedWithSchema();
    void displayAddress_dropsPassword_data();
    void displayAddress_dropsPassword();
    void unreachableServer_messageWithoutPassword();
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
        // Other columns keep exact comparison.
        {"select count(*) from CU030 where state = 'va'", 0},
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

QTEST_GUILESS_MAIN(TestCentralDatabase)
#include "test_central_database.moc"
