// The address check against a small zip table written for each case, and
// against the table the build makes from the real public data.

#include "report/report.h"
#include "validation/address_verification.h"
#include "validation/zip_table.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvx;

// Lets Report serve as a QTest data column in smallTable_data().
Q_DECLARE_METATYPE(qvx::Report)

namespace {

// Sets only the two zip code and two state slots; every other header stays empty.
Report addresses(const QString &zip, const QString &state, const QString &actualZip, const QString &actualState)
{
    Report r;
    r.setHeader(slot::zip_code, zip);
    r.setHeader(slot::state, state);
    r.setHeader(slot::actual_zip_code, actualZip);
    r.setHeader(slot::actual_state, actualState);
    return r;
}

} // namespace

class TestAddressVerification : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void smallTable_data();
    void smallTable();
    void tableIsNeverWritten();
    void unusableFile_keepsEarlierFindings();
    void builtTable_refusesBrokenCsv();
    void realTable_data();
    void realTable();

private:
    // Holds the small CSV, the table built from it and the scratch files of later tests, for the
    // whole test class.
    QTemporaryDir m_dir;
    // The path of the table that initTestCase() builds; every smallTable row reads it.
    QString m_table;
};

void TestAddressVerification::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString csv = m_dir.filePath(QStringLiteral("zip.csv"));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A duplicate zip code is judged by its first row; one state in lower case.
    f.write("zipcode,stateAbbrev,CountyName\n"
            "22030,VA,Fairfax\n"
            "20001,DC,\"District of Columbia\"\n"
            "20001,MD,Montgomery\n"
            "12345,NY,Schenectady\n"
            "55555,mn,\"Hennepin, County\"\n"
            "1234,XX,Short\n");
    // The last row has a four-digit zip code, which the "short zip" row relies on.
    f.close();
    m_table = m_dir.filePath(QStringLiteral("cl_data.sqlite"));
    QString error;
    // The build step must succeed here, because every smallTable row depends on its output.
    QVERIFY2(BuildZipTable(csv, m_table, error), qPrintable(error));
}

void TestAddressVerification::smallTable_data()
{
    QTest::addColumn<Report>("report");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("findings");

    // The result stays true whenever the table could be read, even when there are findings. Each
    // finding is one line ending in a newline, with the mailing address before the office address.
    QTest::newRow("both right") << addresses("22030", "VA", "20001", "DC") << true << QString();
    // The ZIP+4 forms are looked up by their first five digits: "12345-6789" finds 12345, NY.
    QTest::newRow("ZIP+4 looked up by five") << addresses("12345-6789", "NY", "22030-1111", "VA") << true << QString();
    QTest::newRow("lower-case state matches") << addresses("22030", "va", "22030", "Va") << true << QString();
    // A report state with a trailing blank fails the match, and the finding names the state the
    // table holds.
    QTest::newRow("state not trimmed") << addresses("22030", "VA ", "22030", "VA") << true
                                       << QStringLiteral("Mailing Address State and Zipcode do not Match! (VA)\n");
    // The report's state is matched regardless of case, yet the table's "mn" matches neither "MN"
    // nor "mn", and the finding shows it as stored.
    QTest::newRow("lower-case table value never matches")
        << addresses("55555", "MN", "55555", "mn") << true
        << QStringLiteral("Mailing Address State and Zipcode do not Match! (mn)\n"
                          "Office Address State and Zipcode do not Match! (mn)\n");
    // "2203" is neither padded nor cut, so it is simply not found.
    QTest::newRow("short zip looked up unchanged")
        << addresses("2203", "VA", "22030", "VA") << true << QStringLiteral("Mailing Address Zipcode Not Found!\n");
    // 20001 resolves to DC, its first row, so an office state of MD is reported as a mismatch
    // naming DC.
    QTest::newRow("first row of a duplicate")
        << addresses("22030", "VA", "20001", "MD") << true
        << QStringLiteral("Office Address State and Zipcode do not Match! (DC)\n");
    QTest::newRow("both wrong, mailing first")
        << addresses("22030", "MD", "99999", "VA") << true
        << QStringLiteral("Mailing Address State and Zipcode do not Match! (VA)\nOffice Address Zipcode Not Found!\n");
    QTest::newRow("empty zips") << addresses("", "", "", "") << true
                                << QStringLiteral(
                                       "Mailing Address Zipcode Not Found!\nOffice Address Zipcode Not Found!\n");
    // Text shaped like SQL must be treated as a plain value: it is not found and changes nothing.
    QTest::newRow("quotes and SQL in the zip stay text")
        << addresses("' or '1'='1", "VA", "2203'; drop table zipcodes; --", "VA") << true
        << QStringLiteral("Mailing Address Zipcode Not Found!\nOffice Address Zipcode Not Found!\n");
}

void TestAddressVerification::smallTable()
{
    QFETCH(Report, report);
    QFETCH(bool, result);
    QFETCH(QString, findings);
    QString found;
    // The return value and the findings are checked separately, since they can disagree, as shown
    // above.
    QCOMPARE(VerifyAddresses(report, m_table, found), result);
    QCOMPARE(found, findings);
}

void TestAddressVerification::tableIsNeverWritten()
{
    // The file's bytes are taken before the lookup; a zip holding a delete statement must leave
    // them exactly the same.
    const QByteArray before = [&] {
        QFile f(m_table);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QString found;
    VerifyAddresses(addresses("22030'; delete from zipcodes; --", "VA", "22030", "VA"), m_table, found);
    QFile f(m_table);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestAddressVerification::unusableFile_keepsEarlierFindings()
{
    // A database without the table,
    // a text file, a folder, a missing file, an empty path.
    const QString noTable = m_dir.filePath(QStringLiteral("other.sqlite"));
    {
        // A connection name of its own, so this does not clash with any connection the check
        // opens.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        db.setDatabaseName(noTable);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("create table other (zipcode text)")));
        db.close();
    }
    // Removed only after the block has destroyed the last handle to the connection, which
    // QSqlDatabase needs.
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    const QString text = m_dir.filePath(QStringLiteral("zip.csv"));
    const QString missing = m_dir.filePath(QStringLiteral("missing.sqlite"));

    const Report report = addresses("22030", "VA", "22030", "VA");
    for (const QString &path : {noTable, text, m_dir.path(), missing, QString()}) {
        // found starts with text: for every unusable path the call must return false and leave
        // that text untouched.
        QString found = QStringLiteral("earlier\n");
        QVERIFY2(!VerifyAddresses(report, path, found), qPrintable(path));
        QCOMPARE(found, QStringLiteral("earlier\n"));
    }
    // The SQLite driver would create a missing file on open, so this proves the check did not open
    // it that way.
    QVERIFY2(!QFile::exists(missing), "a missing table file must not be created");
}

void TestAddressVerification::builtTable_refusesBrokenCsv()
{
    const QString csv = m_dir.filePath(QStringLiteral("broken.csv"));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("zipcode,stateAbbrev,CountyName\n22030,VA,Fairfax\n22031,VA\n");
    f.close();
    const QString out = m_dir.filePath(QStringLiteral("broken.sqlite"));
    QString error;
    QVERIFY(!BuildZipTable(csv, out, error));
    QVERIFY(error.contains(QStringLiteral("line 3")));
    QVERIFY(!QFile::exists(out));
    // A CSV that does not exist also fails, again leaving no output file.
    QVERIFY(!BuildZipTable(m_dir.filePath(QStringLiteral("none.csv")), out, error));
    QVERIFY(!QFile::exists(out));
}

void TestAddressVerification::realTable_data()
{
    QTest::addColumn<QString>("zip");
    QTest::addColumn<QString>("state");
    // Real rows across a state, Alaska, Puerto Rico, New York and the military code AE; 00901 and
    // 09001 need their leading zeros kept.
    QTest::newRow("Springfield, Virginia") << "22151"
                                           << "VA";
    QTest::newRow("Anchorage") << "99501"
                               << "AK";
    QTest::newRow("San Juan") << "00901"
                              << "PR";
    QTest::newRow("New York") << "10001"
                              << "NY";
    QTest::newRow("military mail") << "09001"
                                   << "AE";
}

void TestAddressVerification::realTable()
{
    QFETCH(QString, zip);
    QFETCH(QString, state);
    const QString table = QStringLiteral(QVX_BUILD_DIR "/data/cl_data.sqlite");
    QVERIFY2(QFile::exists(table), "the build makes data/cl_data.sqlite");
    QString found;
    // A ZIP+4 office zip and a lower-case office state both pass against the built table.
    QVERIFY(VerifyAddresses(addresses(zip, state, zip + QStringLiteral("-0001"), state.toLower()), table, found));
    QCOMPARE(found, QString());
    // found is not cleared here; the previous call left it empty, so only this call's finding is
    // in it.
    QVERIFY(VerifyAddresses(addresses(zip, QStringLiteral("ZZ"), zip, state), table, found));
    QCOMPARE(found,
             QStringLiteral("Mailing Address State and Zipcode do not Match! (") + state + QStringLiteral(")\n"));
}

QTEST_GUILESS_MAIN(TestAddressVerification)
#include "test_address_verification.moc"
