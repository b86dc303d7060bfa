// The data object over the central database, on both engines: the answer's
// bounds, GetQVXRecord, and result queries that cannot change or hold the
// database whatever text reaches them.

#include "central/sql_components.h"
#include "support/central_db_support.h"

#include <QSqlQuery>
#include <QtTest>

using namespace qvx;

class TestDataObject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data() { test::addEngineRows(); }
    void init();
    void cleanup();

    void resultSet_boundsAndCells();
    void getQvxRecord_data();
    void getQvxRecord();
    void resultQueries_neverChangeTheDatabase_data();
    void resultQueries_neverChangeTheDatabase();
    void longQuery_givenUpAfterTimeout();
    void secondStatement_detection_data();
    void secondStatement_detection();

private:
    std::unique_ptr<test::TestCentralDatabase> m_central;
    std::unique_ptr<DataObject> m_data;
};

void TestDataObject::init()
{
    QFETCH_GLOBAL(QString, engine);
    m_central = std::make_unique<test::TestCentralDatabase>(engine);
    QVERIFY2(m_central->isValid(), qPrintable(m_central->error()));
    QVERIFY2(m_central->exec({
                 QStringLiteral("insert into CU030 values (5000, 'First Teachers FCU', '3', 'S1', 12, 'VA', "
                                "'Active', 123)"),
                 QStringLiteral("insert into CU030 values (60000, 'Harbor State CU', '1', 'S2', 4, 'MD', "
                                "'Active', 124)"),
                 QStringLiteral("insert into QVXReport (join_number, cu_number, checkdigit, cu_name, Report_Date, "
                                "state, comments) values (123, '5000', '7', 'First Teachers FCU', '12/31/2024', "
                                "'VA', 'older')"),
                 QStringLiteral("insert into QVXReport (join_number, cu_number, checkdigit, cu_name, Report_Date, "
                                "state, comments) values (123, '5000', '7', 'First Teachers FCU', '12/31/2025', "
                                "'VA', 'newest')"),
                 QStringLiteral("insert into QVXReport (join_number, cu_number, cu_name, Report_Date, state) "
                                "values (124, '60000', 'Harbor State CU', '06/30/2025', 'MD')"),
             }),
             qPrintable(m_central->error()));
    SqlObjectPool pool(m_central->address());
    qint16 project = -1;
    qint16 cls = -1;
    pool.objGetProjInstance(ObjectPool::ProjectName, project);
    m_data = pool.objGetClassInstance(DataObject::ClassName, project, cls);
    QVERIFY2(m_data && cls >= 0, qPrintable(pool.lastError()));
}

void TestDataObject::cleanup()
{
    m_data.reset();
    m_central.reset();
}

void TestDataObject::resultSet_boundsAndCells()
{
    QString error;
    ResultArray r = m_data->MyResultSet(
        QStringLiteral("Select CU_Number, CU_Name, District from CU030 order by CU_Number"), 3, 1, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(r.rowUpperBound(), 2);
    QCOMPARE(r.columnUpperBound(), 3);
    QCOMPARE(r.text(1, 1), QStringLiteral("Harbor State CU"));
    QCOMPARE(r.value(0, 2).toInt(), 12);

    r = m_data->MyResultSet(QStringLiteral("Select CU_Number from CU030 where CU_Number = 1"), 3, 1, error);
    QVERIFY(error.isEmpty());
    QCOMPARE(r.rowUpperBound(), 0);

    r = m_data->MyResultSet(QStringLiteral("Select nothing from nowhere"), 3, 1, error);
    QVERIFY(!error.trimmed().isEmpty());
    QCOMPARE(r.rowUpperBound(), 0);
}

void TestDataObject::getQvxRecord_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("comments");
    QTest::addColumn<bool>("error");
    QTest::newRow("latest of the year") << "GetQVXRecord 5000, 2025" << 1 << "newest" << false;
    QTest::newRow("earlier year") << "GetQVXRecord 5000, 2024" << 1 << "older" << false;
    QTest::newRow("no report that year") << "GetQVXRecord 5000, 2023" << 0 << "" << false;
    QTest::newRow("unknown charter") << "GetQVXRecord 4999, 2025" << 0 << "" << false;
    QTest::newRow("any letter case") << "getqvxrecord 60000, 2025" << 1 << "" << false;
    QTest::newRow("no year") << "GetQVXRecord 5000" << 0 << "" << true;
    QTest::newRow("sql for a year") << "GetQVXRecord 5000, 2025 or 1=1" << 0 << "" << true;
}

void TestDataObject::getQvxRecord()
{
    QFETCH(QString, call);
    QFETCH(int, rows);
    QFETCH(QString, comments);
    QFETCH(bool, error);
    QString errorText;
    const ResultArray r = m_data->MyResultSet(call, 3, 1, errorText);
    QCOMPARE(!errorText.trimmed().isEmpty(), error);
    QCOMPARE(r.rowUpperBound(), rows);
    if (rows == 0)
        return;
    // The 26 slots after the join number, then who uploaded the report and when.
    QCOMPARE(r.columnUpperBound(), 29);
    QCOMPARE(r.value(0, 0).toInt(), r.text(0, 1) == QLatin1String("5000") ? 123 : 124);
    QCOMPARE(r.text(0, 8), r.text(0, 1) == QLatin1String("5000") ? QStringLiteral("VA") : QStringLiteral("MD"));
    QCOMPARE(r.text(0, 26), comments);
}

void TestDataObject::resultQueries_neverChangeTheDatabase_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("delete") << "delete from CU030";
    QTest::newRow("update") << "update CU030 set CU_Name = 'x'";
    QTest::newRow("drop") << "drop table CU030";
    QTest::newRow("second statement") << "Select CU_Number from CU030; delete from CU030";
    QTest::newRow("second statement after a quoted ;")
        << "Select CU_Number from CU030 where CU_Name = 'a;b'; drop table CU030";
    QTest::newRow("insert returning") << "insert into CU030 values (7, 'X', '1', 'S', 1, 'VA', 'A', 9)";
    QTest::newRow("create") << "create table evil (a integer)";
}

void TestDataObject::resultQueries_neverChangeTheDatabase()
{
    QFETCH(QString, sql);
    QString error;
    const ResultArray r = m_data->MyResultSet(sql, 3, 1, error);
    QVERIFY2(!error.trimmed().isEmpty(), qPrintable(sql));
    QCOMPARE(r.rowUpperBound(), 0);
    QSqlQuery q(m_central->db());
    QVERIFY(q.exec(QStringLiteral("select count(*), min(CU_Name) from CU030")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 2);
    QCOMPARE(q.value(1).toString(), QStringLiteral("First Teachers FCU"));
    QVERIFY(!m_central->db().tables().contains(QStringLiteral("evil")));

    // The data object still answers, and still only reads.
    m_data->MyResultSet(QStringLiteral("Select CU_Number from CU030"), 3, 1, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(m_central->exec({QStringLiteral("update CU030 set status = 'Merged' where CU_Number = 5000")}));
}

void TestDataObject::longQuery_givenUpAfterTimeout()
{
    static_cast<SqlDataObject &>(*m_data).setStatementTimeout(300);
    QFETCH_GLOBAL(QString, engine);
    const QString slow =
        engine == QLatin1String("postgresql")
            ? QStringLiteral("select pg_sleep(30)")
            : QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n) select count(*) from n");
    QElapsedTimer timer;
    timer.start();
    QString error;
    m_data->MyResultSet(slow, 3, 1, error);
    QVERIFY(!error.trimmed().isEmpty());
    QVERIFY2(timer.elapsed() < 20000, "the query was not given up");
    m_data->MyResultSet(QStringLiteral("select count(*) from CU030"), 3, 1, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestDataObject::secondStatement_detection_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("second");
    QTest::newRow("one") << "select 1" << false;
    QTest::newRow("trailing semicolon") << "select 1;  " << false;
    QTest::newRow("two") << "select 1; select 2" << true;
    QTest::newRow("in quotes") << "select 1 where a = 'x;y'" << false;
    QTest::newRow("doubled quote then two") << "select 1 where a = 'O''Neil'; delete from t" << true;
    QTest::newRow("in line comment") << "select 1 -- ; drop\n" << false;
    QTest::newRow("in block comment") << "select 1 /* ; drop */" << false;
    QTest::newRow("after comment") << "select 1 /* x */; drop table t" << true;
    QTest::newRow("in double quotes") << "select \"a;b\" from t" << false;
}

void TestDataObject::secondStatement_detection()
{
    QFETCH(QString, sql);
    QFETCH(bool, second);
    QCOMPARE(holdsSecondStatement(sql), second);
}

QTEST_GUILESS_MAIN(TestDataObject)
#include "test_data_object.moc"
