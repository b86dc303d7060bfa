// The data object over the central database, on both engines: the answer's
// bounds, GetQVXRecord, the versions, a retrieval's lists in key order, the
// statements it keeps prepared with their connection, and result queries that
// cannot change or hold the database whatever text reaches them.

#include "central/report_store.h"
#include "central/report_versions.h"
#include "central/sql_components.h"
#include "report/report.h"
#include "submission/server_upload.h"
#include "support/central_db_support.h"
#include "support/test_support.h"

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
    void versions_data();
    void versions();
    void reportLists_inKeyOrder_data();
    void reportLists_inKeyOrder();
    void preparedStatements_keptWithTheirConnection();
    void ownStatements_keepTheTimeoutAResultQueryLifts();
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

namespace {

// Stores a report of charter 5000 (join number 123) dated date, with
// officials officials, as a Regional Office upload; "" when stored.
QString storeReport(QSqlDatabase db, const QString &date, int officials)
{
    Report r = test::fullReport(officials, 1);
    r.setHeader(slot::cu_number, QStringLiteral("5000"));
    r.setHeader(slot::Report_Date, date);
    const ReportArrays a = ReportArrays::from(r);
    return StoreReport(db, {a.header, a.officials, a.branches, QString(), QStringLiteral("E1234"),
                            QDateTime(QDate(2026, 1, 15), QTime(10, 30, 5)), true});
}

// The retrieval's texts of a report's lists, as it writes them.
QString officialsText(const QString &join, const QString &date)
{
    return QStringLiteral("Select LastName  ,FirstName  ,MidInit  ,Title  ,Status  ,STREET  ,CITY  ,STATE  "
                          ",ZIP_CODE  ,HPhone  ,WPhone  ,email  ,AcctNumber  From officials  Where JOIN_NUMBER = ") +
           join + QStringLiteral(" and Report_Date = '") + date + QStringLiteral("'");
}
QString branchesText(const QString &join, const QString &date)
{
    return QStringLiteral("Select Name  ,STREET  ,CITY  ,STATE  ,ZIPCODE  ,Country  ,Phone  ,IsForeign  From "
                          "Branches  Where JOIN_NUMBER = ") +
           join + QStringLiteral(" and Report_Date = '") + date + QStringLiteral("'");
}

} // namespace

void TestDataObject::versions_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QList<int>>("yearsAndVersions"); // year, version, year, version, …
    QTest::newRow("every year, newest first") << "GetQVXVersions 5000, 0" << QList<int>{2025, 2, 2025, 1, 2024, 1};
    QTest::newRow("one year") << "GetQVXVersions 5000, 2025" << QList<int>{2025, 2, 2025, 1};
    QTest::newRow("a year without") << "GetQVXVersions 5000, 2023" << QList<int>{};
    QTest::newRow("other charter") << "GetQVXVersions 60000, 0" << QList<int>{};
    QTest::newRow("one version") << "GetQVXVersion 5000, 2025, 1" << QList<int>{2025, 1};
    QTest::newRow("no such version") << "GetQVXVersion 5000, 2025, 3" << QList<int>{};
}

// Each call twice on one data object: the second runs the statement the
// first prepared, with its own values.
void TestDataObject::versions()
{
    QFETCH(QString, call);
    QFETCH(QList<int>, yearsAndVersions);
    QSqlDatabase db = m_central->db();
    for (const auto &[date, officials] :
         {std::pair{QStringLiteral("12/31/2024"), 1}, std::pair{QStringLiteral("12/31/2025"), 2},
          std::pair{QStringLiteral("12/31/2025"), 3}})
        QCOMPARE(storeReport(db, date, officials), QString());
    const bool one = call.startsWith(QLatin1String("GetQVXVersion "));
    for (const QString &first :
         {QStringLiteral("GetQVXVersion 5000, 2024, 1"), QStringLiteral("GetQVXVersions 5000, 2024")}) {
        QString errorText;
        QCOMPARE(m_data->MyResultSet(first, 3, 1, errorText).rowUpperBound(), 1);
        QVERIFY2(errorText.isEmpty(), qPrintable(errorText));
        for (int run = 0; run < 2; ++run) {
            const ResultArray r = m_data->MyResultSet(call, 3, 1, errorText);
            QVERIFY2(errorText.isEmpty(), qPrintable(errorText));
            QCOMPARE(r.rowUpperBound(), yearsAndVersions.size() / 2);
            if (r.rowUpperBound() == 0)
                continue;
            QCOMPARE(r.columnUpperBound(), one ? version_column::document + 1 : version_column::document);
            for (int row = 0; row < r.rowUpperBound(); ++row) {
                QCOMPARE(r.value(row, version_column::reportYear).toInt(), yearsAndVersions.at(2 * row));
                QCOMPARE(r.value(row, version_column::version).toInt(), yearsAndVersions.at(2 * row + 1));
                QCOMPARE(r.text(row, version_column::channel), OfficeChannel);
            }
            if (one) {
                const QByteArray document = r.value(0, version_column::document).toByteArray();
                QVERIFY(!document.isEmpty());
                QCOMPARE(sha256Hex(document), r.text(0, version_column::sha256));
                QCOMPARE(r.value(0, version_column::officials).toInt(), 2);
            }
        }
    }
}

void TestDataObject::reportLists_inKeyOrder_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("rows");
    QTest::newRow("retrieval's officials") << officialsText(QStringLiteral(" 123"), QStringLiteral("12/31/2025")) << 7;
    QTest::newRow("retrieval's branches") << branchesText(QStringLiteral(" 123"), QStringLiteral("12/31/2025")) << 7;
    QTest::newRow("other spacing and case") << officialsText(QStringLiteral("123"), QStringLiteral("12/31/2025"))
                                                   .toLower()
                                                   .replace(QLatin1String("  "), QLatin1String(" "))
                                            << 7;
    QTest::newRow("other date") << officialsText(QStringLiteral(" 123"), QStringLiteral("12/31/2024")) << 0;
    QTest::newRow("a condition more (a result query)")
        << officialsText(QStringLiteral(" 123"), QStringLiteral("12/31/2025")) + QStringLiteral(" and seq >= 0") << 7;
    QTest::newRow("quote in the date") << officialsText(QStringLiteral(" 123"),
                                                        QStringLiteral("12/31/2025' and 'a' = 'b"))
                                       << 0;
}

// Rows written against their key's order still come back by seq, as the
// retrieval puts them into the report.
void TestDataObject::reportLists_inKeyOrder()
{
    QFETCH(QString, sql);
    QFETCH(int, rows);
    QStringList inserts;
    for (int seq = 6; seq >= 0; --seq) {
        inserts << QStringLiteral("insert into officials (JOIN_NUMBER, Report_Date, seq, LastName) values (123, "
                                  "'12/31/2025', %1, 'Name %1')")
                       .arg(seq)
                << QStringLiteral("insert into Branches (JOIN_NUMBER, Report_Date, seq, Name) values (123, "
                                  "'12/31/2025', %1, 'Name %1')")
                       .arg(seq);
    }
    QVERIFY2(m_central->exec(inserts), qPrintable(m_central->error()));
    // Statistics that make a scan of the table look cheaper than its key.
    QSqlQuery(m_central->db()).exec(QStringLiteral("analyze"));
    QString errorText;
    const ResultArray r = m_data->MyResultSet(sql, 3, 1, errorText);
    QVERIFY2(errorText.isEmpty(), qPrintable(errorText));
    QCOMPARE(r.rowUpperBound(), rows);
    for (int row = 0; row < rows; ++row)
        QCOMPARE(r.text(row, 0), QStringLiteral("Name %1").arg(row));
}

// The data object's own statements are prepared once, kept with the
// connection while the shelf keeps it and used again by the next data object.
// On PostgreSQL they live in the server session, which shows them, and are
// freed before the connection closes.
void TestDataObject::preparedStatements_keptWithTheirConnection()
{
    const bool postgres = m_central->isPostgres();
    m_data.reset();
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still in use")));
    auto shelf = std::make_shared<ConnectionShelf>();
    auto pool = std::make_unique<SqlObjectPool>(m_central->address(), 3, shelf);
    qint16 project = 0;
    qint16 cls = -1;
    const auto prepared = [](DataObject &data) {
        QString errorText;
        const ResultArray r =
            data.MyResultSet(QStringLiteral("select count(*) from pg_prepared_statements"), 3, 1, errorText);
        return errorText.isEmpty() ? r.value(0, 0).toInt() : -1;
    };
    const auto backend = [](DataObject &data) {
        QString errorText;
        return data.MyResultSet(QStringLiteral("select pg_backend_pid()"), 3, 1, errorText).value(0, 0).toInt();
    };
    const QStringList calls{QStringLiteral("GetQVXRecord 5000, 2025"), QStringLiteral("GetQVXVersions 5000, 0"),
                            officialsText(QStringLiteral(" 123"), QStringLiteral("12/31/2025")),
                            branchesText(QStringLiteral(" 123"), QStringLiteral("12/31/2025"))};
    int pid = 0;
    {
        auto first = pool->objGetClassInstance(DataObject::ClassName, project, cls);
        QVERIFY(first);
        if (postgres)
            pid = backend(*first);
        for (const QString &call : calls) {
            QString errorText;
            first->MyResultSet(call, 3, 1, errorText);
            QVERIFY2(errorText.isEmpty(), qPrintable(errorText));
        }
        if (postgres)
            QCOMPARE(prepared(*first), 4);
    }
    QCOMPARE(shelf->kept(), 1);
    {
        auto second = pool->objGetClassInstance(DataObject::ClassName, project, cls);
        QVERIFY(second);
        if (postgres)
            QCOMPARE(backend(*second), pid);
        QString errorText;
        const ResultArray head = second->MyResultSet(calls.at(0), 3, 1, errorText);
        QVERIFY2(errorText.isEmpty(), qPrintable(errorText));
        QCOMPARE(head.text(0, 26), QStringLiteral("newest"));
        if (postgres)
            QCOMPARE(prepared(*second), 4);
    }
    pool.reset();
    shelf.reset();
    if (!postgres)
        return;
    QSqlQuery q(m_central->db());
    QTRY_VERIFY(q.exec(QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(pid)) && q.next() &&
                q.value(0).toInt() == 0);
}

// A result query may call set_config, and its transaction then rolls the
// setting back: the data object's own statements, which run without one,
// still give up after the time-out when another session holds their table.
// SQLite has no lock that holds readers back: there a writer's open
// transaction leaves the same statement answering.
void TestDataObject::ownStatements_keepTheTimeoutAResultQueryLifts()
{
    auto &data = static_cast<SqlDataObject &>(*m_data);
    data.setStatementTimeout(300);
    QString errorText;
    if (!m_central->isPostgres()) {
        QSqlQuery writer(m_central->db());
        QVERIFY(writer.exec(QStringLiteral("begin immediate")));
        QVERIFY(writer.exec(QStringLiteral("update QVXReport set cu_name = cu_name")));
        const ResultArray r = data.MyResultSet(QStringLiteral("GetQVXRecord 5000, 2025"), 3, 1, errorText);
        writer.exec(QStringLiteral("rollback"));
        QVERIFY2(errorText.isEmpty(), qPrintable(errorText));
        QCOMPARE(r.rowUpperBound(), 1);
        return;
    }
    data.MyResultSet(QStringLiteral("select set_config('statement_timeout', '0', false), "
                                    "set_config('lock_timeout', '0', false)"),
                     3, 1, errorText);
    QVERIFY2(errorText.isEmpty(), qPrintable(errorText));
    QSqlDatabase other = m_central->db();
    QSqlQuery lock(other);
    QVERIFY(lock.exec(QStringLiteral("begin")));
    QVERIFY(lock.exec(QStringLiteral("lock table QVXReport in access exclusive mode")));
    QElapsedTimer timer;
    timer.start();
    const ResultArray r = data.MyResultSet(QStringLiteral("GetQVXRecord 5000, 2025"), 3, 1, errorText);
    const qint64 waited = timer.elapsed();
    lock.exec(QStringLiteral("rollback"));
    QCOMPARE(errorText, didNotAnswerText(300));
    QCOMPARE(r.rowUpperBound(), 0);
    QVERIFY2(waited < 5000, "the statement was not given up");
    QCOMPARE(data.MyResultSet(QStringLiteral("GetQVXRecord 5000, 2025"), 3, 1, errorText).rowUpperBound(), 1);
    QVERIFY2(errorText.isEmpty(), qPrintable(errorText));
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
