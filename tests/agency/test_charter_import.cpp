// qvx5-agency import and export of the charter list and the former names, run
// as processes on SQLite and on the test run's PostgreSQL: what a file does to
// the tables, every refusal leaving them as they were, and the spreadsheet
// round trip.

#include "support/agency_tool_run.h"
#include "support/central_db_support.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvx;

namespace {

using Run = test::ToolRun;

// Every test starts the agency tool through this one helper, so each Run it returns carries the
// exit status and the captured standard output and error that the checks read.
Run runTool(const QStringList &args)
{
    return test::runAgencyTool(args);
}

// Every CU030 row as "number|name|region|SE|district|state|status|join", by number.
QStringList charterRows(const QSqlDatabase &db)
{
    QStringList rows;
    QSqlQuery q(db);
    // A failed select yields the single row "query failed", which no expected list holds, so the
    // comparison fails loudly instead of matching an empty table.
    if (!q.exec(QStringLiteral("select CU_Number, CU_Name, Region, SE, District, state, status, Join_Number "
                               "from CU030 order by CU_Number")))
        return {QStringLiteral("query failed")};
    while (q.next()) {
        QStringList cells;
        // All eight columns are read in the order the select names them; a null turns into the
        // word NULL, so 51000's missing District reads "S4|NULL|OH" and stays distinct from an
        // empty string.
        for (int i = 0; i < 8; ++i)
            cells << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Former names as "charter|name", by charter and name.
QStringList formerNameRows(const QSqlDatabase &db)
{
    QStringList rows;
    QSqlQuery q(db);
    // The inner join takes the charter number from CU030 through the join number, so a former name
    // whose join number belongs to no charter is left out of the list.
    if (!q.exec(QStringLiteral("select c.CU_Number, b.Old_Name from cu110 b join CU030 c "
                               "on c.Join_Number = b.join_number")))
        return {QStringLiteral("query failed")};
    while (q.next())
        rows << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
    // The query has no order by, so sorting the strings here gives both engines the same order, as
    // text: "1001|Alpha" comes before "1001|Line…" and before "24680|…".
    rows.sort();
    return rows;
}

// Two charters an agency already has: 24680 with a report, a former name and
// a PIN; 51000 with nothing attached.
const QStringList SeedRows{QStringLiteral("24680|Harbor Light FCU|3|S1|12|VA|Active|777"),
                           QStringLiteral("51000|Quarry Hill CU|2|S4|NULL|OH|Merged|900")};

// Fills the database with what SeedRows describes, plus the former name, PIN and report on 24680.
// The CU030 inserts give no column list, so they depend on the table's columns being number, name,
// region, SE, district, state, status, join, the same order charterRows selects. The report points
// at join number 777, which links it to 24680.
bool seed(test::TestCentralDatabase &central)
{
    return central.exec({
        QStringLiteral("insert into CU030 values (24680, 'Harbor Light FCU', '3', 'S1', 12, 'VA', 'Active', 777)"),
        QStringLiteral("insert into CU030 values (51000, 'Quarry Hill CU', '2', 'S4', null, 'OH', 'Merged', 900)"),
        QStringLiteral("insert into cu110 values (777, 'Harbor Lights Teachers CU')"),
        QStringLiteral("insert into cu_pin (CU_Number, pin_hash) values (24680, 'hash')"),
        QStringLiteral("insert into QVXReport (join_number, cu_number, Report_Date) values (777, '24680', "
                       "'12/31/2005')"),
    });
}

// Always writes to the same list.csv, so a second call in one directory replaces the earlier file,
// which the later tests rely on. An empty path means the open failed or the write fell short. The
// QFile closes when f goes out of scope, before the caller starts the tool on the file.
QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("list.csv"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Has the eight columns in charterRows' order and ends in a bare LF; rows are appended to it.
// Other tests drop Join_Number from the header, so that column is optional.
const QByteArray Header("CU_Number,CU_Name,Region,SE,District,state,status,Join_Number\n");

} // namespace

// Each slot builds its own database through TestCentralDatabase, so no test sees the tables
// another test left.
class TestCharterImport : public QObject
{
    Q_OBJECT

private slots:
    // Global data makes Qt run every test function once per engine row, and each function reads
    // its row with QFETCH_GLOBAL(engine).
    void initTestCase_data() { test::addEngineRows(); }
    void importCharters_data();
    void importCharters();
    void import_updatesInPlaceAndNumbersNewCharters();
    void removeMissing_keepsChartersWithReports();
    void exportEditImport_roundTrips();
    void importBothLists_eitherEncoding_data();
    void importBothLists_eitherEncoding();
    void importFormerNames();
    void manyBadRows_listsTheFirstThousand();
};

// Each row holds the raw file bytes, the expected exit status, a fragment to look for in the
// tool's output, and CU030 as charterRows should list it afterwards.
void TestCharterImport::importCharters_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // in standard output or error
    QTest::addColumn<QStringList>("after");

    // The BOM is dropped, and columns are matched whatever their order and letter case. With no
    // Join_Number column, the new charters get 901 and 902, above the seed's highest join number
    // of 900. The CRLF inside the quoted name is kept in the stored name.
    QTest::addRow("BOM, CRLF, quoted fields, columns in another order and case")
        << QByteArray("\xef\xbb\xbf"
                      "status,cu_name,CU_NUMBER,region,se,DISTRICT,State\r\n"
                      "Active,\"Lakeside, \"\"Teachers\"\" FCU\",12345,1,S2,7,MD\r\n"
                      "Active,\"Two\r\nLines CU\",60001,5,S9,,WI\r\n")
        << 0 << "2 added, 0 changed, 0 unchanged."
        << QStringList{"12345|Lakeside, \"Teachers\" FCU|1|S2|7|MD|Active|901", SeedRows.at(0), SeedRows.at(1),
                       "60001|Two\r\nLines CU|5|S9|NULL|WI|Active|902"};
    // A charter the file leaves out stays without --remove-missing.
    QTest::addRow("LF, join numbers given, one charter left out")
        << Header + "24680,Harbor Light FCU,3,S1,12,VA,Active,777\n12345,Lakeside FCU,1,S2,7,MD,Active,5\n"
        << 0 << "1 added, 0 changed, 1 unchanged." << QStringList{"12345|Lakeside FCU|1|S2|7|MD|Active|5"} + SeedRows;

    // Refused files: the tables stay as they were, good rows included.
    QTest::addRow("charter twice") << Header + "12345,A,1,S,1,VA,Active,\n12345,B,1,S,1,VA,Active,\n"
                                   << 1 << "line 3: charter 12345 is already on line 2" << SeedRows;
    QTest::addRow("bad row in the middle")
        << Header + "24680,Renamed FCU,3,S1,12,VA,Active,777\n12345,A,1,S,twelve,VA,Active,\n"
                    "12346,B,1,S,1,VA,Active,\n"
        << 1 << "line 3: District \"twelve\" is not a number from 0 to 99999" << SeedRows;
    // 900 is the join number the seed gave 51000, so a new charter may not take it.
    QTest::addRow("join number of another charter")
        << Header + "12345,A,1,S,1,VA,Active,900\n"
        << 1 << "line 2: join number 900 belongs to charter 51000" << SeedRows;
    // Neither charter exists yet; the second use of 40 is the one reported, pointing back to the
    // line of the first.
    QTest::addRow("join number given twice")
        << Header + "12345,A,1,S,1,VA,Active,40\n12346,B,1,S,1,VA,Active,40\n"
        << 1 << "line 3: join number 40 is also given to charter 12345 on line 2" << SeedRows;
    // The file gives an existing charter a join number other than its stored one; the message
    // states the stored 900.
    QTest::addRow("a charter's join number changed") << Header + "51000,Quarry Hill CU,2,S4,,OH,Merged,901\n"
                                                     << 1 << "line 2: charter 51000 has join number 900" << SeedRows;
    // A letter inside the number is refused, and the whole message names the allowed range.
    QTest::addRow("non-numeric charter") << Header + "12A45,A,1,S,1,VA,Active,\n"
                                         << 1 << "line 2: CU_Number \"12A45\" is not a number from 1 to 99999"
                                         << SeedRows;
    // The check is contains(), so "is not a number" also matches a message that goes on to name a
    // range.
    QTest::addRow("charter of six digits") << Header + "123456,A,1,S,1,VA,Active,\n"
                                           << 1 << "line 2: CU_Number \"123456\" is not a number" << SeedRows;
    // "Virginia" has eight characters against a limit of two.
    QTest::addRow("field too long") << Header + "12345,A,1,S,1,Virginia,Active,\n"
                                    << 1 << "line 2: state is longer than 2 characters" << SeedRows;
    // A name of only spaces counts as empty.
    QTest::addRow("name empty") << Header + "12345,  ,1,S,1,VA,Active,\n"
                                << 1 << "line 2: CU_Name is empty" << SeedRows;
    // The row ends after status, so it has seven fields where the header has eight, and the row is
    // refused.
    QTest::addRow("row short of a field") << Header + "12345,A,1,S,1,VA,Active\n"
                                          << 1 << "line 2: 7 fields where the header row has 8" << SeedRows;
    // The header lacks both status and Join_Number, yet only status is reported, since Join_Number
    // may be left out.
    QTest::addRow("missing column") << QByteArray("CU_Number,CU_Name,Region,SE,District,state\n1,A,1,S,1,VA\n") << 1
                                    << "line 1: the column status is missing" << SeedRows;
    // A header name the tool doesn't know is named as it was written, in quotes.
    QTest::addRow("misspelt column") << QByteArray(
                                            "CU_Number,CU_Nmae,Region,SE,District,state,status\n1,A,1,S,1,VA,Active\n")
                                     << 1 << "line 1: unknown column \"CU_Nmae\"" << SeedRows;
    QTest::addRow("empty file") << QByteArray() << 1 << "line 1: the file has no header row" << SeedRows;
    QTest::addRow("quote never closed, a bad row before it")
        << Header + "1,A,1,S,x,VA,Active,\n2,\"B,1,S,1,VA,Active,\n"
        << 1
        << "line 2: District \"x\" is not a number from 0 to 99999\n"
           "  line 3: a quoted field is not closed before the end of the file"
        << SeedRows;
    // A join number is weighed after the whole file is read, yet its line
    // takes its place among the others.
    QTest::addRow("Windows-1252, bad rows on several lines")
        << Header + "12345,Caf\xe9 CU,1,S,x,VA,Active,\n12346,Joe\x92s CU,1,S,1,VA,Active,900\n"
                    "12347,Caf\xe9 CU,1,S,1,Virginia,Active,\n"
        << 1
        << "These rows are in the way:\n"
           "  line 2: District \"x\" is not a number from 0 to 99999\n"
           "  line 3: join number 900 belongs to charter 51000\n"
           "  line 4: state is longer than 2 characters\n"
        << SeedRows;
    // The header row itself is no CSV: that is the one reason given.
    QTest::addRow("quote never closed in the header row")
        << QByteArray("\"CU_Number,CU_Name,Region,SE,District,state,status\n1,A,1,S,1,VA,Active\n") << 1
        << "One row is in the way:\n  line 1: a quoted field is not closed before the end of the file\n"
        << SeedRows;
    // PostgreSQL refuses a NUL in text with an SQL error, SQLite cuts the text
    // there; neither is a character any window or report takes.
    QTest::addRow("NUL in a name") << Header + "12345,Lake" + QByteArray(1, '\0') + "side,1,S,1,VA,Active,\n"
                                   << 1
                                   << "line 2: CU_Name holds the character U+0000, which no text of the list may "
                                      "hold"
                                   << SeedRows;
    // \xef\xbf\xbf is the UTF-8 encoding of U+FFFF, and \x1b is ESC. Each bad character is
    // reported on its own line with its code point.
    QTest::addRow("U+FFFF in a region, ESC in a status")
        << Header + "12345,A,1\xef\xbf\xbf,S,1,VA,Active,\n12346,B,1,S,1,VA,\x1b[2J,\n"
        << 1
        << "line 2: Region holds the character U+FFFF, which no text of the list may hold\n"
           "  line 3: status holds the character U+001B, which no text of the list may hold"
        << SeedRows;
}

// Besides the expected charter rows, every case checks that the former names stay exactly as
// seeded, since a charter import must not touch cu110.
void TestCharterImport::importCharters()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(QByteArray, csv);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QStringList, after);

    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QVERIFY2(seed(central), qPrintable(central.error()));
    QTemporaryDir dir;
    const QString path = writeFile(dir, csv);
    QVERIFY(!path.isEmpty());

    // No --dry-run is passed, so a refused file is one the tool was free to write, and the
    // unchanged tables show the refusal held.
    const Run r = runTool({"import", "charters", path, "--db", central.address()});
    QCOMPARE(r.status, status);
    // Counts go to standard output and refusals to standard error, as the other tests show, so
    // both are joined before searching for the fragment.
    const QString said = r.out + r.err;
    QVERIFY2(said.contains(message), qPrintable(said));
    // The expected list is in charter number order, so a new 12345 comes before the seeded 24680.
    QCOMPARE(charterRows(central.db()), after);
    QCOMPARE(formerNameRows(central.db()), QStringList{"24680|Harbor Lights Teachers CU"});
}

// A charter already in the table is changed where it stands: its join number,
// and with it its report and former names, stay. A dry run says the same and
// writes nothing.
void TestCharterImport::import_updatesInPlaceAndNumbersNewCharters()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QVERIFY2(seed(central), qPrintable(central.error()));
    QTemporaryDir dir;
    // The header has no Join_Number column, so 24680 and 51000 must keep 777 and 900, and the new
    // 30001 is given 901.
    const QString path = writeFile(dir, "CU_Number,CU_Name,Region,SE,District,state,status\n"
                                        "24680,Harbor Light Federal Credit Union,3,S1,14,VA,Active\n"
                                        "51000,Quarry Hill CU,2,S4,,OH,Merged\n"
                                        "30001,Elm Crossing FCU,1,S1,3,NY,Active\n");

    const Run dry = runTool({"import", "charters", path, "--db", central.address(), "--dry-run"});
    QCOMPARE(dry.status, 0);
    QVERIFY2(dry.out.contains("add charter 30001 (Elm Crossing FCU), join number 901"), qPrintable(dry.out));
    // Only the fields that differ are listed, each as old -> new. District is shown as the text
    // "12" even though the column holds a number.
    QVERIFY2(dry.out.contains("change charter 24680: CU_Name \"Harbor Light FCU\" -> \"Harbor Light Federal Credit "
                              "Union\", District \"12\" -> \"14\""),
             qPrintable(dry.out));
    QVERIFY2(dry.out.endsWith("1 added, 1 changed, 1 unchanged (dry run).\n"), qPrintable(dry.out));
    // The dry run printed its plan but left CU030 exactly as seeded.
    QCOMPARE(charterRows(central.db()), SeedRows);

    const Run r = runTool({"import", "charters", path, "--db", central.address()});
    QCOMPARE(r.status, 0);
    // Without --dry-run the output is exactly the summary line, with no line per charter.
    QCOMPARE(r.out, QStringLiteral("1 added, 1 changed, 1 unchanged.\n"));
    QCOMPARE(charterRows(central.db()), (QStringList{"24680|Harbor Light Federal Credit Union|3|S1|14|VA|Active|777",
                                                     "30001|Elm Crossing FCU|1|S1|3|NY|Active|901", SeedRows.at(1)}));
    QSqlQuery q(central.db());
    // The report is found through join number 777. Had the update given 24680 a new join number,
    // the count would be 0.
    QVERIFY(q.exec("select count(*) from QVXReport r join CU030 c on c.Join_Number = r.join_number "
                   "where c.CU_Number = 24680"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(formerNameRows(central.db()), QStringList{"24680|Harbor Lights Teachers CU"});
}

// --remove-missing takes out charters the file leaves out, with their former
// names and PINs, but never one that has reports.
void TestCharterImport::removeMissing_keepsChartersWithReports()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QVERIFY2(seed(central), qPrintable(central.error()));
    // Gives 51000 a former name and a PIN, so the test can see that removing the charter takes
    // both with it.
    QVERIFY(central.exec({"insert into cu110 values (900, 'Old Quarry CU')",
                          "insert into cu_pin (CU_Number, pin_hash) values (51000, 'h')"}));
    QTemporaryDir dir;
    // The file names only the new 12345, so both seeded charters are missing from it. 24680 has a
    // report and 51000 has none.
    const QString path = writeFile(dir, Header + "12345,Lakeside FCU,1,S2,7,MD,Active,\n");

    const Run dry = runTool({"import", "charters", path, "--db", central.address(), "--remove-missing", "--dry-run"});
    QCOMPARE(dry.status, 0);
    QVERIFY2(dry.out.contains("  remove charter 51000 (Quarry Hill CU)\n"), qPrintable(dry.out));
    QVERIFY2(dry.out.contains("Kept, since they have reports:\n  charter 24680 (Harbor Light FCU)\n"),
             qPrintable(dry.out));
    QCOMPARE(charterRows(central.db()), SeedRows);

    const Run r = runTool({"import", "charters", path, "--db", central.address(), "--remove-missing"});
    QCOMPARE(r.status, 0);
    // The exact comparison shows that a real run lists the kept charters but prints no "remove
    // charter" lines, then adds the removed count to the summary.
    QCOMPARE(r.out, QStringLiteral("Kept, since they have reports:\n  charter 24680 (Harbor Light FCU)\n"
                                   "1 added, 0 changed, 0 unchanged, 1 removed.\n"));
    // 12345 gets 901 even though 51000, which held 900, is removed in the same run.
    QCOMPARE(charterRows(central.db()), (QStringList{"12345|Lakeside FCU|1|S2|7|MD|Active|901", SeedRows.at(0)}));
    QCOMPARE(formerNameRows(central.db()), QStringList{"24680|Harbor Lights Teachers CU"});
    QSqlQuery q(central.db());
    // Only 24680's PIN is left, since 51000's PIN went with its charter.
    QVERIFY(q.exec("select CU_Number from cu_pin order by CU_Number"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 24680);
    QVERIFY(!q.next());
    // 51000's former name under join number 900 is gone, while 24680's stays.
    QVERIFY(q.exec("select count(*) from cu110 where join_number = 900"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

// Export writes what import takes, ordered by charter number; importing it
// again changes nothing, and the next export is the same bytes.
void TestCharterImport::exportEditImport_roundTrips()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QVERIFY2(seed(central), qPrintable(central.error()));
    // The name holds a comma, double quotes, an apostrophe (doubled for SQL) and a non-ASCII
    // letter. The two former names under join number 5 include one with a bare LF.
    QVERIFY(central.exec({"insert into CU030 values (1001, 'Smith, \"Jr\" Zoë''s CU', '1', 'S1', 0, 'CA', "
                          "'Active', 5)",
                          "insert into cu110 values (5, 'Line\nBreak CU')", "insert into cu110 values (5, 'Alpha')"}));

    const Run exported = runTool({"export", "charters", "--db", central.address()});
    QCOMPARE(exported.status, 0);
    // Rows end in CRLF, and the name with a comma is quoted with its inner quotes doubled.
    // District 0 is written as 0, while 51000's null District is written as an empty field.
    QCOMPARE(exported.out, QStringLiteral("CU_Number,CU_Name,Region,SE,District,state,status,Join_Number\r\n"
                                          "1001,\"Smith, \"\"Jr\"\" Zoë's CU\",1,S1,0,CA,Active,5\r\n"
                                          "24680,Harbor Light FCU,3,S1,12,VA,Active,777\r\n"
                                          "51000,Quarry Hill CU,2,S4,,OH,Merged,900\r\n"));
    const Run names = runTool({"export", "former-names", "--db", central.address()});
    QCOMPARE(names.status, 0);
    // The names are ordered by charter and then by name, so Alpha comes first. The LF inside the
    // quoted name stays a bare LF, while each row ends in CRLF.
    QCOMPARE(names.out, QStringLiteral("CU_Number,Old_Name\r\n1001,Alpha\r\n1001,\"Line\nBreak CU\"\r\n"
                                       "24680,Harbor Lights Teachers CU\r\n"));

    QTemporaryDir dir;
    // The export came back as decoded text, so it is encoded again as UTF-8 before it becomes the
    // import file.
    const QString path = writeFile(dir, exported.out.toUtf8());
    // With --remove-missing, every charter in the table is in the file, so nothing is removed and
    // all three count as unchanged.
    const Run again = runTool({"import", "charters", path, "--db", central.address(), "--remove-missing"});
    QCOMPARE(again.status, 0);
    QCOMPARE(again.out, QStringLiteral("0 added, 0 changed, 3 unchanged, 0 removed.\n"));
    // The names file is written in its own block so the QFile closes and flushes before the tool
    // reads it.
    const QString namesPath = dir.filePath("names.csv");
    {
        QFile f(namesPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(names.out.toUtf8());
    }
    const Run namesAgain = runTool({"import", "former-names", namesPath, "--db", central.address()});
    QCOMPARE(namesAgain.status, 0);
    QCOMPARE(namesAgain.out, QStringLiteral("0 added, 0 changed, 3 unchanged.\n"));
    // Exporting again after both imports gives the same text, so the imports rewrote nothing that
    // export shows.
    QCOMPARE(runTool({"export", "charters", "--db", central.address()}).out, exported.out);
    QCOMPARE(runTool({"export", "former-names", "--db", central.address()}).out, names.out);
}

// Former names go under the charter's join number; one already recorded
// counts as unchanged whatever its letter case, a new spelling of its case as
// changed; an unknown charter refuses the file.
// The same names saved by a spreadsheet in UTF-8, with a byte-order mark or
// without, or in Windows-1252: é, a right single quote and a no-break space
// are stored as the same text whichever way the file came.
void TestCharterImport::importBothLists_eitherEncoding_data()
{
    // "name" holds the bytes of one name in a given encoding, and "bom" holds what precedes the
    // header, which may be nothing.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bom");
    // The literal is split before "CU" because a \x escape would otherwise take in the hex digit
    // C. In UTF-8, é is C3 A9, the right quote is E2 80 99 and the no-break space is C2 A0.
    QTest::addRow("UTF-8") << QByteArray("Caf\xc3\xa9 Joe\xe2\x80\x99s\xc2\xa0"
                                         "CU")
                           << QByteArray();
    QTest::addRow("UTF-8 with BOM") << QByteArray("Caf\xc3\xa9 Joe\xe2\x80\x99s\xc2\xa0"
                                                  "CU")
                                    << QByteArray("\xef\xbb\xbf");
    // The same three characters in Windows-1252 take one byte each: E9, 92 and A0.
    QTest::addRow("Windows-1252") << QByteArray("Caf\xe9 Joe\x92s\xa0"
                                                "CU")
                                  << QByteArray();
}

void TestCharterImport::importBothLists_eitherEncoding()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bom);
    // Nothing is seeded, so the one charter imported gets join number 1.
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QTemporaryDir dir;
    const QString expected = QStringLiteral("Caf\u00e9 Joe\u2019s\u00a0"
                                            "CU");

    // The name is quoted and followed by ", Inc.", so the comma stays part of the name and doesn't
    // split the field.
    QString path = writeFile(dir, bom + Header + "12345,\"" + name + ", Inc.\",1,S2,7,MD,Active,\r\n");
    Run r = runTool({"import", "charters", path, "--db", central.address()});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(charterRows(central.db()), QStringList{"12345|" + expected + ", Inc.|1|S2|7|MD|Active|1"});

    // This overwrites list.csv with a two-column former-names file. Its charter 12345 exists only
    // because of the import just above.
    path = writeFile(dir, bom + "CU_Number,Old_Name\r\n12345,Old " + name + "\r\n");
    r = runTool({"import", "former-names", path, "--db", central.address()});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(formerNameRows(central.db()), QStringList{"12345|Old " + expected});
}

void TestCharterImport::importFormerNames()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QVERIFY2(seed(central), qPrintable(central.error()));
    QTemporaryDir dir;

    QString path = writeFile(dir, "old_name,cu_number\n"
                                  "Harbor Lights Teachers CU,24680\n"
                                  "Quarry Hill Mill Workers CU,51000\n"
                                  "Old Name,12345\n"
                                  ",51000\n");
    Run r = runTool({"import", "former-names", path, "--db", central.address()});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains("  line 4: charter 12345 is not in CU030\n  line 5: Old_Name is empty\n"),
             qPrintable(r.err));
    QCOMPARE(formerNameRows(central.db()), QStringList{"24680|Harbor Lights Teachers CU"});

    // 24680's name differs only in case, so it counts as changed. 51000's name appears twice,
    // differing only in case: the first is added, the second counts as unchanged, and the first
    // spelling is the one stored.
    path = writeFile(dir, "CU_Number,Old_Name\n"
                          "24680,HARBOR LIGHTS TEACHERS CU\n"
                          "51000,Quarry Hill Mill Workers CU\n"
                          "51000,quarry hill mill workers cu\n");
    r = runTool({"import", "former-names", path, "--db", central.address()});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, QStringLiteral("1 added, 1 changed, 1 unchanged.\n"));
    QCOMPARE(formerNameRows(central.db()),
             (QStringList{"24680|HARBOR LIGHTS TEACHERS CU", "51000|Quarry Hill Mill Workers CU"}));
    QSqlQuery q(central.db());
    // The name is stored under 900, the join number of 51000, not under the charter number.
    QVERIFY(q.exec("select join_number from cu110 where Old_Name = 'Quarry Hill Mill Workers CU'"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 900);
    q.finish(); // an open read would hold SQLite's lock against the next import

    path = writeFile(dir, "CU_Number,Old_Name\n51000,Quarry Hill Mill Workers CU\n");
    // 24680's former name is not in the file, so --remove-missing deletes it, even though 24680
    // itself has a report.
    r = runTool({"import", "former-names", path, "--db", central.address(), "--remove-missing"});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, QStringLiteral("0 added, 0 changed, 1 unchanged, 1 removed.\n"));
    QCOMPARE(formerNameRows(central.db()), QStringList{"51000|Quarry Hill Mill Workers CU"});
}

// A file of a great many bad rows is refused in little memory: the first
// thousand are named, in the order of their lines, and the rest counted.
void TestCharterImport::manyBadRows_listsTheFirstThousand()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    // No seed is needed, since the file is refused on its own rows.
    QByteArray csv = Header;
    for (int i = 0; i < 1005; ++i)
        csv += "12345,Lakeside FCU,1,S2,7,MD,Active,\n";
    // Both rows ask for join number 1; the second is refused for that, bringing the bad rows to
    // 1005.
    csv += "12346,Join Taken FCU,1,S2,7,MD,Active,1\n12347,Join Taken Too FCU,1,S2,7,MD,Active,1\n";
    QTemporaryDir dir;
    const QString path = writeFile(dir, csv);
    QVERIFY(!path.isEmpty());

    // Even with --dry-run a refused file ends with status 1.
    const Run r = runTool({"import", "charters", path, "--db", central.address(), "--dry-run"});
    QCOMPARE(r.status, 1);
    // SkipEmptyParts drops the empty piece after the final newline.
    QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.takeFirst(), path + " was not imported; nothing was changed. These rows are in the way:");
    // This is 1000 listed rows plus the closing "and 5 more" line.
    QCOMPARE(lines.size(), 1001);
    QCOMPARE(lines.first(), QStringLiteral("  line 3: charter 12345 is already on line 2"));
    QCOMPARE(lines.at(999), QStringLiteral("  line 1002: charter 12345 is already on line 2"));
    // 1,004 repeats and a join number given twice: five beyond the thousand.
    QCOMPARE(lines.last(), QStringLiteral("  and 5 more"));
    // A refusal writes nothing to standard output.
    QCOMPARE(r.out, QString());
}

QTEST_GUILESS_MAIN(TestCharterImport)
#include "test_charter_import.moc"
