// The CSV reader the charter imports use: what spreadsheets write (quoted
// fields with commas, quotes and line ends; BOM; CRLF, LF or CR) and where a
// record starts, since every refused row is named by its line.

#include "agency/csv_table.h"

#include <QBuffer>
#include <QtTest>

#include <cstring>

using namespace qvx;

class TestCsvTable : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void refuse_data();
    void refuse();
    void writeThenRead_roundTrips();
    void stream_readsALongFileAPieceAtATime();
    void stream_windows1252FarDown_readsTheWholeFileAsIt();
};

namespace {

// Bytes that come as through a pipe: no going back to the start.
class Pipe : public QIODevice
{
public:
    explicit Pipe(QByteArray bytes) : m_bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, qint64(m_bytes.size()) - m_at);
        std::memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

} // namespace

using Records = QList<QStringList>;
using Lines = QList<int>;

void TestCsvTable::read_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Records>("records");
    QTest::addColumn<Lines>("lines");

    QTest::addRow("plain LF") << QByteArray("a,b\n1,2\n") << Records{{"a", "b"}, {"1", "2"}} << Lines{1, 2};
    QTest::addRow("CRLF, no end at the last line")
        << QByteArray("a,b\r\n1,2") << Records{{"a", "b"}, {"1", "2"}} << Lines{1, 2};
    QTest::addRow("lone CR") << QByteArray("a\r1\r") << Records{{"a"}, {"1"}} << Lines{1, 2};
    QTest::addRow("BOM is not part of the first name") << QByteArray("\xef\xbb\xbf"
                                                                     "a,b\n")
                                                       << Records{{"a", "b"}} << Lines{1};
    QTest::addRow("quoted comma and doubled quote")
        << QByteArray("\"Smith, \"\"Jr\"\"\",x\n") << Records{{"Smith, \"Jr\"", "x"}} << Lines{1};
    // The next record's line counts the line ends inside the quotes.
    QTest::addRow("line ends inside quotes") << QByteArray("\"one\r\ntwo\nthree\",x\r\nnext,y\r\n")
                                             << Records{{"one\r\ntwo\nthree", "x"}, {"next", "y"}} << Lines{1, 4};
    QTest::addRow("empty fields kept, empty lines skipped")
        << QByteArray("a,,\n\n\r\n,b\n\n") << Records{{"a", "", ""}, {"", "b"}} << Lines{1, 4};
    QTest::addRow("quoted empty field is a record") << QByteArray("\"\"\n") << Records{{""}} << Lines{1};
    QTest::addRow("quote inside an unquoted field stays")
        << QByteArray("5 \"Main\" St,b\n") << Records{{"5 \"Main\" St", "b"}} << Lines{1};
    QTest::addRow("UTF-8 text") << QByteArray("Caf\xc3\xa9,\xe2\x82\xac\n") << Records{{"Café", "€"}} << Lines{1};
    // What an older spreadsheet saves: é, a right single quote (0x92) and a
    // no-break space, read as that code page rather than refused.
    QTest::addRow("Windows-1252 text") << QByteArray("a\r\nCaf\xe9,Joe\x92s\xa0"
                                                     "CU\r\n")
                                       << Records{{"a"}, {"Café", QStringLiteral("Joe\u2019s\u00a0CU")}} << Lines{1, 2};
    // One reading for the whole file: bytes that are UTF-8 on their own are
    // not read as UTF-8 when a later line is not.
    QTest::addRow("UTF-8 sequence before a Windows-1252 byte")
        << QByteArray("Z\xc3\xb6\n\xe9\n") << Records{{QStringLiteral("Z\u00c3\u00b6")}, {"é"}} << Lines{1, 2};
}

void TestCsvTable::read()
{
    QFETCH(QByteArray, data);
    QFETCH(Records, records);
    QFETCH(Lines, lines);

    QList<CsvRecord> got;
    CsvProblem problem;
    QVERIFY2(readCsv(data, got, problem), qPrintable(problem.reason));
    Records fields;
    Lines at;
    for (const CsvRecord &r : std::as_const(got)) {
        fields << r.fields;
        at << r.line;
    }
    QCOMPARE(fields, records);
    QCOMPARE(at, lines);
}

void TestCsvTable::refuse_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("recordsBefore");

    QTest::addRow("quote never closed") << QByteArray("a,b\n1,2\n3,\"open\n4,5\n") << 3
                                        << "a quoted field is not closed before the end of the file" << 2;
    QTest::addRow("text after the closing quote")
        << QByteArray("a\n\"x\"y\n") << 2 << "text follows the closing quote of a field" << 1;
}

void TestCsvTable::refuse()
{
    QFETCH(QByteArray, data);
    QFETCH(int, line);
    QFETCH(QString, reason);
    QFETCH(int, recordsBefore);

    QList<CsvRecord> got;
    CsvProblem problem;
    QVERIFY(!readCsv(data, got, problem));
    QCOMPARE(problem.line, line);
    QCOMPARE(problem.reason, reason);
    QCOMPARE(got.size(), recordsBefore);
}

void TestCsvTable::writeThenRead_roundTrips()
{
    const QStringList values{"plain", "", "a,b", "say \"hi\"", "two\nlines", "cr\r\nlf", " blanks ", "Zoë"};
    const QString text = csvLine(values) + csvLine({"next"});
    QVERIFY(text.endsWith(QLatin1String("\r\nnext\r\n")));
    QList<CsvRecord> got;
    CsvProblem problem;
    QVERIFY(readCsv(text.toUtf8(), got, problem));
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(0).fields, values);
    QCOMPARE(got.at(1).line, 4);
}

// A file far longer than one piece read from the device: records, quoted
// line ends and characters of several bytes that straddle the pieces come
// out as the whole text read at once gives them, with their lines; a bad
// byte far down is named by its line.
void TestCsvTable::stream_readsALongFileAPieceAtATime()
{
    QByteArray csv = "\xef\xbb\xbf"
                     "CU_Number,CU_Name\r\n";
    for (int i = 0; csv.size() < 300 * 1024; ++i) {
        csv += QByteArray::number(i) + ",";
        csv += i % 7 == 0 ? QByteArray("\"Caf\xc3\xa9, \"\"two\"\"\r\nlines \xe2\x82\xac\"\r\n")
                          : QByteArray("Z\xc3\xb6"
                                       "e ") +
                                QByteArray(i % 13, 'x') + "\r\n";
    }
    QList<DelimitedRecord> expected;
    DelimitedProblem unexpected;
    QVERIFY(readDelimited(QString::fromUtf8(csv), QLatin1Char(','), expected, unexpected));

    QBuffer device(&csv);
    QVERIFY(device.open(QIODevice::ReadOnly));
    CsvStream stream(device);
    CsvRecord record;
    qsizetype n = 0;
    while (stream.next(record)) {
        QVERIFY(n < expected.size());
        QCOMPARE(record.line, expected.at(n).line);
        QCOMPARE(record.fields, expected.at(n).cells);
        ++n;
    }
    QVERIFY(!stream.failed());
    QCOMPARE(n, expected.size());
    QVERIFY(expected.last().line > 10000);

    // A pipe cannot be read twice to judge the whole: it is UTF-8 or
    // refused, and the lines before the bad byte are still read, so that
    // their bad rows are named too.
    QByteArray bad = csv;
    const int badLine = int(csv.count('\n')) + 1;
    bad += "1,Caf\xe9\r\n2,after\r\n";
    Pipe pipe(bad);
    CsvStream badStream(pipe);
    n = 0;
    while (badStream.next(record))
        ++n;
    QVERIFY(badStream.failed());
    QCOMPARE(n, expected.size());
    QCOMPARE(badStream.problem().line, badLine);
    QCOMPARE(badStream.problem().reason, QStringLiteral("the file is not UTF-8 text"));
}

// A list saved in Windows-1252 whose only byte beyond ASCII stands pieces
// down the file: the lines before it are read the same way as the rest.
void TestCsvTable::stream_windows1252FarDown_readsTheWholeFileAsIt()
{
    QByteArray csv = "CU_Number,CU_Name\r\n";
    for (int i = 0; csv.size() < 200 * 1024; ++i)
        csv += QByteArray::number(i) + ",\"Lakeside, \x93Teachers\x94\"\r\n";
    // The quotes above are the code page's curly ones only if the file is
    // read as Windows-1252; a lone é past the third piece decides it.
    csv += "99999,Caf\xe9\r\n";
    QBuffer device(&csv);
    QVERIFY(device.open(QIODevice::ReadOnly));
    CsvStream stream(device);
    CsvRecord record;
    QList<CsvRecord> got;
    while (stream.next(record))
        got << record;
    QVERIFY2(!stream.failed(), qPrintable(stream.problem().reason));
    QCOMPARE(got.size(), csv.count('\n'));
    QCOMPARE(got.at(1).fields, (QStringList{"0", QStringLiteral("Lakeside, \u201cTeachers\u201d")}));
    QCOMPARE(got.last().fields, (QStringList{"99999", "Café"}));
    QCOMPARE(got.last().line, int(csv.count('\n')));
}

QTEST_GUILESS_MAIN(TestCsvTable)
#include "test_csv_table.moc"
