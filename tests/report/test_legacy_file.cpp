/*
 * Tests that read legacy fixed-record report files into an AppState and move a file into a BACKUP
 * folder beside it. RecordBuilder lays out a file in layout A (128-byte records, each with a
 * 2-byte length before its text) or layout B (255-byte blank-padded records), and standardFile
 * fills the signature and the 21 header records. Each read test writes the bytes to a temporary
 * folder, reads them with ReadLegacyFile or ReadFixedRecordFile into a state set up by prepare,
 * and compares the result with expectedHeader plus the official and branch rows. The MoveToBackup
 * tests check plain moves, failures, refusals of links and pipes, and kept permission bits.
 */
#include "core/app_state.h"
#include "core/report_files.h"
#include "platform/scripted_dialogs.h"
#include "report/legacy_file.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace qvx;

namespace {

// Lays out a legacy file record by record; records not given are empty.
class RecordBuilder
{
public:
    enum Layout { A, B };
    // The layout decides the record length, the filler and what an unset record looks like, so one
    // builder never mixes layouts.
    explicit RecordBuilder(Layout layout) : m_layout(layout) {}

    // Layout A gives 2 length bytes plus at most 126 text bytes; layout B has no length field, so
    // all 255 bytes are text and padding.
    int recordLength() const { return m_layout == A ? 128 : 255; }

    // Layout A: the 2-byte little-endian length, the text, then filler of "|" so a
    // reader that looks past the length would find fields that are not there.
    // Layout B: the text padded with blanks.
    RecordBuilder &text(int record, const QByteArray &text)
    {
        // Text longer than 255 bytes would fail the size assertion in raw.
        if (m_layout == B)
            return raw(record, text + QByteArray(recordLength() - text.size(), ' '));
        // The length counts only the text and its low byte comes first: "Not|an|official|" is 16
        // bytes, so the record is 0x10, 0x00, the 16 bytes, then 110 bars.
        const auto n = static_cast<quint16>(text.size());
        return raw(record, QByteArray(1, char(n & 0xFF)) + char(n >> 8) + text);
    }
    // Bytes as given, filled up to the record length.
    RecordBuilder &raw(int record, const QByteArray &bytes)
    {
        // A Q_ASSERT only fires in debug builds; callers must keep each record within the record
        // length themselves.
        Q_ASSERT(bytes.size() <= recordLength());
        const char fill = m_layout == A ? '|' : ' ';
        // Records are keyed by their 1-based number, and setting the same number twice keeps only
        // the last bytes.
        m_records[record] = bytes + QByteArray(recordLength() - bytes.size(), fill);
        return *this;
    }

    QByteArray bytes() const
    {
        QByteArray out;
        // The file runs to the highest record given, so an empty builder yields no bytes at all.
        const int last = m_records.isEmpty() ? 0 : m_records.lastKey();
        for (int n = 1; n <= last; ++n)
            out +=
                m_records.value(n, m_layout == A ? QByteArray("\0\0", 2) + QByteArray(126, '|') : QByteArray(255, ' '));
        return out;
    }

private:
    Layout m_layout;
    QMap<int, QByteArray> m_records;
};

// Windows-1252 header texts with the blanks around them that the reader trims.
const QList<QByteArray> headerBytes = {
    "80123",
    "4567",
    "  Caf\xE9 \x93Union\x94 \x80  ",
    "12/31/2005",
    "03/15/2005",
    "1 Main St",
    "Reston",
    "VA",
    "20190",
    "Mon-Fri",
    "9-5",
    "2 Oak St",
    "Herndon",
    "VA",
    "20170-1234",
    "True",
    "False",
    "False",
    " (703) 555-1234 ",
    "703.555.9999 ext",
    "  info@cu.org  ",
};

// The signature, the header, and records 23 and 24 holding fields no reader takes.
RecordBuilder standardFile(RecordBuilder::Layout layout, const QByteArray &email = "  info@cu.org  ")
{
    // Records are numbered as the readers expect: 1 the signature, 2 to 22 the header, 25 onwards
    // the tables.
    RecordBuilder b(layout);
    // The blanks around the signature test that the readers trim it before comparing.
    b.text(1, "   This is a Valid QVX File. Zel   ");
    // Header slot s goes to record 2 + s; only slot 20, the e-mail, can be replaced by the caller.
    for (int s = 0; s <= 20; ++s)
        b.text(2 + s, s == 20 ? email : headerBytes[s]);
    // Records 23 and 24 hold bar-separated text, so a reader that started its tables too early
    // would turn them into an official.
    b.text(23, "Not|an|official|");
    b.text(24, "Not|one|either|");
    return b;
}

// The report a read of standardFile should give. In layout B the first phone keeps only its digits
// and the second loses its trailing word; in layout A both are only trimmed of blanks.
Report expectedHeader(bool layoutB, const QString &email = QStringLiteral("info@cu.org"))
{
    Report r;
    const QStringList values = {
        QStringLiteral("80123"),
        QStringLiteral("4567"),
        QStringLiteral("Café “Union” €"),
        QStringLiteral("12/31/2005"),
        QStringLiteral("03/15/2005"),
        QStringLiteral("1 Main St"),
        QStringLiteral("Reston"),
        QStringLiteral("VA"),
        QStringLiteral("20190"),
        QStringLiteral("Mon-Fri"),
        QStringLiteral("9-5"),
        QStringLiteral("2 Oak St"),
        QStringLiteral("Herndon"),
        QStringLiteral("VA"),
        QStringLiteral("20170-1234"),
        QStringLiteral("True"),
        QStringLiteral("False"),
        QStringLiteral("False"),
        layoutB ? QStringLiteral("7035551234") : QStringLiteral("(703) 555-1234"),
        layoutB ? QStringLiteral("703.555.9999") : QStringLiteral("703.555.9999 ext"),
        email,
    };
    // The values list has one entry per header slot, in the same order as headerBytes.
    for (int s = 0; s <= 20; ++s)
        r.setHeader(s, values[s]);
    return r;
}

// Fills only the first cells.size() columns, leaving the rest of the row as a default OfficialRow
// holds it.
Report::OfficialRow officialRow(const QStringList &cells)
{
    Report::OfficialRow row;
    for (qsizetype c = 0; c < cells.size(); ++c)
        row[c] = cells[c];
    return row;
}

// Returns an empty path when the write fails, so the read that follows fails instead of reading
// another file.
QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("legacy.qvx"));
    if (!test::writeAll(path, bytes))
        return QString();
    return path;
}

// A state holding another report, so a read that replaces too little or too much shows.
void prepare(AppState &state)
{
    // Every field differs from what a read would produce: a successful read must replace the
    // report and clear reportChanged, while a refusal must leave all four as set here.
    state.legacySignature = AppState::LegacySignature;
    state.report = test::fullReport(4, 5);
    state.reportChanged = true;
    state.currentFileName = QStringLiteral("/reports/chosen.qvx");
}

// Fourteen fields: layout A keeps the first thirteen and drops "more", layout B also drops "A-77",
// as the expected rows below show.
const QByteArray officialA =
    "Smith|Ann|B|President|F|1 Elm|Reston|VA|20190|555-555-0100|555-555-0199|ann@cu.org|A-77|more|";

} // namespace

class TestLegacyFile : public QObject
{
    Q_OBJECT

private slots:
    void layoutA_headerAndOfficials();
    void layoutB_headerOfficialsAndBranches_data();
    void layoutB_headerOfficialsAndBranches();
    void lastRowsOfTheTables_data();
    void lastRowsOfTheTables();
    void refusals_data();
    void refusals();
    void moveToBackup_data();
    void moveToBackup();
    void moveToBackup_failures_data();
    void moveToBackup_failures();
    void moveToBackup_refusesLinksAndDevices_data();
    void moveToBackup_refusesLinksAndDevices();
    void moveToBackup_keepsSourceMode();
};

void TestLegacyFile::layoutA_headerAndOfficials()
{
    RecordBuilder b = standardFile(RecordBuilder::A);
    b.text(25, officialA);
    // The blanks outside the fields are trimmed and the empty third field stays empty.
    b.text(26, "  Doe|John||Treasurer|P|  ");
    // A record with no bar leaves its row empty and is not counted, so Roe at record 28 lands in
    // row 3 with row 2 empty.
    b.text(27, "no fields in this record");
    // Text after the last bar is not a field and is dropped.
    b.text(28, "Roe|Rita|text after the last bar");
    QTemporaryDir dir;
    const QString path = writeFile(dir, b.bytes());

    AppState state;
    prepare(state);
    ScriptedDialogs dialogs;
    // A return of 0 means the file was read; refusals return 2.
    QCOMPARE(ReadLegacyFile(state, dialogs, path), 0);

    Report expected = expectedHeader(false);
    expected.setOfficialRow(0, officialRow({"Smith", "Ann", "B", "President", "F", "1 Elm", "Reston", "VA", "20190",
                                            "555-555-0100", "555-555-0199", "ann@cu.org", "A-77"}));
    expected.setOfficialRow(1, officialRow({"Doe", "John", "", "Treasurer", "P"}));
    expected.setOfficialRow(3, officialRow({"Roe", "Rita"}));
    // Three of the four rows hold fields, so the count is 3, not the index of the last row.
    expected.setOfficialCount(3);
    QCOMPARE(state.report, expected);
    QVERIFY(!state.reportChanged);
    // A read changes the report, not which file the user chose.
    QCOMPARE(state.currentFileName, QStringLiteral("/reports/chosen.qvx"));
    QVERIFY(dialogs.shown().isEmpty());
}

void TestLegacyFile::layoutB_headerOfficialsAndBranches_data()
{
    QTest::addColumn<bool>("throughLegacyReader");
    QTest::addColumn<QByteArray>("email");
    QTest::addColumn<QString>("storedEmail");
    QTest::addColumn<QString>("configuredSignature");
    QTest::addColumn<QString>("ending"); // "whole", "line end added" or "last record cut short"

    // Record 1 of a layout B file reads as a layout A length far above 126 (error 59).
    QTest::newRow("open falls back through error 59, e-mail with @")
        << true << QByteArray("  info@cu.org  ") << QStringLiteral("info@cu.org") << AppState::LegacySignature
        << "whole";
    QTest::newRow("layout B reader, e-mail without @ kept")
        << false << QByteArray(" info at cu ") << QStringLiteral("info at cu") << AppState::LegacySignature << "whole";
    // With no configured signature the file still reads through the built-in one, and an empty
    // e-mail stays empty.
    QTest::newRow("no configured signature: the built-in one")
        << true << QByteArray("") << QString() << QString() << "whole";
    // A transfer that adds a line end, or cuts the padding off the last record.
    QTest::newRow("line end added") << true << QByteArray("  info@cu.org  ") << QStringLiteral("info@cu.org")
                                    << AppState::LegacySignature << "line end added";
    QTest::newRow("last record cut short") << true << QByteArray("  info@cu.org  ") << QStringLiteral("info@cu.org")
                                           << AppState::LegacySignature << "last record cut short";
}

void TestLegacyFile::layoutB_headerOfficialsAndBranches()
{
    QFETCH(bool, throughLegacyReader);
    QFETCH(QByteArray, email);
    QFETCH(QString, storedEmail);
    QFETCH(QString, configuredSignature);
    QFETCH(QString, ending);

    RecordBuilder b = standardFile(RecordBuilder::B, email);
    // Blanks before the first field of a layout B record are trimmed as well as the padding after
    // it.
    b.text(25, "  " + officialA + "  ");
    b.text(26, "no fields in this record");
    b.text(27, "Doe|John||Treasurer|P|5 Oak|Herndon|VA|20170|(555) 555 0101|555.555.0102 x|");
    // Record 74 becomes official row 49, the last row of the layout B table, as the expectation
    // shows.
    b.text(74, "Last|Row|");
    // Record 75 is branch row 0; "spare", a ninth field, is not kept, so column 8 stays empty.
    b.text(75, "Downtown|9 Oak|Fairfax|VA|22030|USA|703-555-0000|1|spare|");
    b.text(76, "not a branch");
    // No bar ends this record, so the "1" after the last bar is dropped and column 7 comes out
    // empty, the same as when the record is cut.
    b.text(77, "Abroad||Paris||75001|France||1");
    QByteArray bytes = b.bytes();
    if (ending == QLatin1String("line end added"))
        bytes += "\r\n";
    else if (ending == QLatin1String("last record cut short"))
        bytes.chop(255 - 28); // record 77 ends after "France|"
    QTemporaryDir dir;
    const QString path = writeFile(dir, bytes);

    AppState state;
    prepare(state);
    state.legacySignature = configuredSignature;
    ScriptedDialogs dialogs;
    // Both readers must give the same report for a layout B file.
    const int result =
        throughLegacyReader ? ReadLegacyFile(state, dialogs, path) : ReadFixedRecordFile(state, dialogs, path);
    QCOMPARE(result, 0);

    Report expected = expectedHeader(true, storedEmail);
    expected.setOfficialRow(0, officialRow({"Smith", "Ann", "B", "President", "F", "1 Elm", "Reston", "VA", "20190",
                                            "5555550100", "5555550199", "ann@cu.org"}));
    expected.setOfficialRow(2, officialRow({"Doe", "John", "", "Treasurer", "P", "5 Oak", "Herndon", "VA", "20170",
                                            "5555550101", "555.555.0102"}));
    expected.setOfficialRow(49, officialRow({"Last", "Row"}));
    // Three official rows and two branch rows hold fields; the field-less records 26 and 76 count
    // toward neither.
    expected.setOfficialCount(3);
    expected.setBranchRow(0, {"Downtown", "9 Oak", "Fairfax", "VA", "22030", "USA", "703-555-0000", "1", ""});
    expected.setBranchRow(2, {"Abroad", "", "Paris", "", "75001", "France", "", "", ""});
    expected.setBranchCount(2);
    QCOMPARE(state.report, expected);
    QVERIFY(!state.reportChanged);
    QVERIFY(dialogs.shown().isEmpty());
}

void TestLegacyFile::lastRowsOfTheTables_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("officialRow");
    QTest::addColumn<int>("branchRow");
    // Record 75 is official row 50 in layout A, whose table is one row longer than layout B's.
    QTest::newRow("layout A official at record 75")
        << standardFile(RecordBuilder::A).text(75, "Last|").bytes() << 50 << -1;
    // Record 275 is branch row 200, the last a layout B file may hold.
    QTest::newRow("layout B branch at record 275")
        << standardFile(RecordBuilder::B).text(275, "Last|").bytes() << -1 << 200;
}

void TestLegacyFile::lastRowsOfTheTables()
{
    QFETCH(QByteArray, content);
    QFETCH(int, officialRow);
    QFETCH(int, branchRow);
    QTemporaryDir dir;
    AppState state;
    prepare(state);
    ScriptedDialogs dialogs;
    QCOMPARE(ReadLegacyFile(state, dialogs, writeFile(dir, content)), 0);
    // Exactly one row lands in the table being tested and none in the other.
    QCOMPARE(state.report.officialCount(), officialRow >= 0 ? 1 : 0);
    QCOMPARE(state.report.branchCount(), branchRow >= 0 ? 1 : 0);
    if (officialRow >= 0)
        QCOMPARE(state.report.official(officialRow, ocol::lastname), QStringLiteral("Last"));
    if (branchRow >= 0)
        QCOMPARE(state.report.branch(branchRow, bcol::name), QStringLiteral("Last"));
}

void TestLegacyFile::refusals_data()
{
    QTest::addColumn<QString>("reader"); // "legacy" or "fixed"
    QTest::addColumn<QString>("file");   // "bytes", "missing" or "folder"
    QTest::addColumn<QByteArray>("content");

    using L = RecordBuilder;
    // A sound layout A file with one official, cut short by several of the rows below.
    const QByteArray a = standardFile(L::A).text(25, officialA).bytes();
    // Sound files but for their size: whole empty records past the limit.
    QByteArray tooLargeA = standardFile(L::A).bytes();
    // NUL bytes read as empty layout A records of length 0, so the file is sound apart from
    // running one whole record past MaxLegacyFileSize / 128 records.
    tooLargeA += QByteArray((MaxLegacyFileSize / 128 + 1) * 128 - tooLargeA.size(), '\0');
    QByteArray tooLargeB = standardFile(L::B).bytes();
    tooLargeB += QByteArray((MaxLegacyFileSize / 255 + 1) * 255 - tooLargeB.size(), ' ');

    auto row = [](const char *name, const char *reader, const QByteArray &content, const char *file = "bytes") {
        QTest::newRow(name) << QString::fromLatin1(reader) << QString::fromLatin1(file) << content;
    };
    // The signature without its last word does not match.
    row("layout A, other signature", "legacy", L(L::A).text(1, "This is a Valid QVX File.").bytes());
    // The signature must match in letter case as well as letters.
    row("layout A, signature in other letter case", "legacy", L(L::A).text(1, "this is a valid qvx file. zel").bytes());
    row("layout B, signature in other letter case", "legacy", L(L::B).text(1, "THIS IS A VALID QVX FILE. ZEL").bytes());
    // One record past the last layout A official row is refused rather than dropped.
    row("layout A, official at record 76", "legacy", standardFile(L::A).text(25, officialA).text(76, "X|").bytes());
    // Record 276 is one past the last branch row that record 275 reaches.
    row("layout B, branch at record 276", "legacy", standardFile(L::B).text(75, "B|").text(276, "X|").bytes());
    // 24 * 128 ends record 24; 2 more pass record 25's length field and 10 more stop inside its
    // text.
    row("layout A, cut in a record's text", "legacy", a.left(24 * 128 + 2 + 10));
    // One byte past the end of record 24 stops inside the two-byte length field.
    row("layout A, cut in a length field", "legacy", a.left(24 * 128 + 1));
    row("layout A, cut in the signature", "legacy", a.left(20));
    // A length above 126 is a refusal past record 1, where it does not lead to layout B.
    row("layout A, length above 126 after record 1", "legacy",
        standardFile(L::A).raw(3, QByteArray("\xC8\x00", 2)).bytes());
    // The layout B reader does not fall back to layout A.
    row("layout B reader given layout A", "fixed", a);
    row("empty file", "legacy", QByteArray());
    row("layout A larger than any report", "legacy", tooLargeA);
    row("layout B larger than any report", "legacy", tooLargeB);
    row("missing file", "legacy", QByteArray(), "missing");
    row("a folder", "legacy", QByteArray(), "folder");
}

void TestLegacyFile::refusals()
{
    QFETCH(QString, reader);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("absent.qvx"));
    if (file == QLatin1String("bytes"))
        path = writeFile(dir, content);
    else if (file == QLatin1String("folder"))
        path = dir.path();

    AppState state;
    prepare(state);
    const Report before = state.report;
    ScriptedDialogs dialogs;
    // Every refusal goes through the reader named in its row.
    const int result = reader == QLatin1String("legacy") ? ReadLegacyFile(state, dialogs, path)
                                                         : ReadFixedRecordFile(state, dialogs, path);
    QCOMPARE(result, 2);
    // Every kind of bad file shows exactly one message, with the same text, title and style.
    QCOMPARE(dialogs.shown().size(), 1);
    const ScriptedDialogs::Shown &box = dialogs.shown().first();
    QCOMPARE(box.prompt, QStringLiteral("This is not a Valid Quorix File"));
    QCOMPARE(box.title, QStringLiteral("File Access Error"));
    QCOMPARE(box.style, OKOnly | Critical);
    // A refused read leaves the report, reportChanged and the chosen file name exactly as prepare
    // set them.
    QVERIFY(state.report == before);
    QVERIFY(state.reportChanged);
    QCOMPARE(state.currentFileName, QStringLiteral("/reports/chosen.qvx"));
}

void TestLegacyFile::moveToBackup_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("backupExists");
    QTest::addColumn<bool>("sameNameThere");
    QTest::newRow("new BACKUP folder") << "/" << false << false;
    QTest::newRow("existing BACKUP folder") << "/" << true << false;
    QTest::newRow("a file of the same name there") << "/" << true << true;
    QTest::newRow("backslash separators") << "\\" << false << false;
}

void TestLegacyFile::moveToBackup()
{
    QFETCH(QString, separator);
    QFETCH(bool, backupExists);
    QFETCH(bool, sameNameThere);

    QTemporaryDir dir;
    QDir folder(dir.path());
    const QString backup = dir.filePath(QStringLiteral("BACKUP"));
    if (backupExists) {
        QVERIFY(folder.mkdir(QStringLiteral("BACKUP")));
        QVERIFY(test::writeAll(backup + QStringLiteral("/other.xml"), "other"));
    }
    if (sameNameThere)
        QVERIFY(test::writeAll(backup + QStringLiteral("/cu123.xml"), "an older and longer backup"));
    QVERIFY(test::writeAll(dir.filePath(QStringLiteral("cu123.xml")), "report"));

    QString path = dir.path() + QStringLiteral("/cu123.xml");
    // The same move with backslashes tests that either separator finds the folder and the file.
    path.replace(QLatin1Char('/'), separator);
    // The file moves to BACKUP beside it; BACKUP is made when missing and a backup of the same
    // name is overwritten.
    MoveToBackup(path);

    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("cu123.xml"))));
    // The older and longer backup is fully replaced, not written over in place.
    QCOMPARE(test::readAll(backup + QStringLiteral("/cu123.xml")), QByteArray("report"));
    if (backupExists)
        QCOMPARE(test::readAll(backup + QStringLiteral("/other.xml")), QByteArray("other"));
    // Only the moved file and, when present, other.xml are in BACKUP.
    QCOMPARE(QDir(backup).entryList(QDir::Files).size(), backupExists ? 2 : 1);
}

void TestLegacyFile::moveToBackup_failures_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("file missing: the folder is still made") << "missing";
    QTest::newRow("BACKUP is a file") << "backup is a file";
    QTest::newRow("the path names a folder") << "folder";
}

void TestLegacyFile::moveToBackup_failures()
{
    QFETCH(QString, situation);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cu123.xml"));
    const QString backup = dir.filePath(QStringLiteral("BACKUP"));
    // A plain file named BACKUP blocks the folder, so the report must stay where it was.
    if (situation == QLatin1String("backup is a file")) {
        QVERIFY(test::writeAll(backup, "in the way"));
        QVERIFY(test::writeAll(path, "report"));
    } else if (situation == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cu123.xml")));
    }

    MoveToBackup(path);

    // With no file to move, BACKUP is still made and stays empty.
    if (situation == QLatin1String("missing")) {
        QVERIFY(QFileInfo(backup).isDir());
        QVERIFY(QDir(backup).isEmpty());
    } else if (situation == QLatin1String("backup is a file")) {
        QCOMPARE(test::readAll(path), QByteArray("report"));
        QCOMPARE(test::readAll(backup), QByteArray("in the way"));
    } else {
        // A folder at the path is not moved, and nothing is put in BACKUP.
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QDir(backup).isEmpty());
    }
}

// A link at BACKUP or at BACKUP/<name>, or a pipe there, would take the copy
// somewhere else (over a private file, say) or put a file in a device's place.
void TestLegacyFile::moveToBackup_refusesLinksAndDevices_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("BACKUP links to another folder") << "folder link";
    QTest::newRow("BACKUP/<name> links to a private file") << "file link";
    QTest::newRow("BACKUP/<name> is a named pipe") << "fifo";
}

void TestLegacyFile::moveToBackup_refusesLinksAndDevices()
{
    QFETCH(QString, situation);
    QTemporaryDir dir;
    QDir folder(dir.path());
    const QString path = dir.filePath(QStringLiteral("cu123.xml"));
    const QString backup = dir.filePath(QStringLiteral("BACKUP"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(folder.mkdir(QStringLiteral("elsewhere")));
    const QString privateFile = elsewhere + QStringLiteral("/cu123.xml");
    QVERIFY(test::writeAll(privateFile, "private"));
    // Owner-only permissions let the test see whether the refused copy changed the private file's
    // mode.
    QVERIFY(QFile::setPermissions(privateFile, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(test::writeAll(path, "report"));
    if (situation == QLatin1String("folder link")) {
        QVERIFY(QFile::link(elsewhere, backup));
    } else {
        QVERIFY(folder.mkdir(QStringLiteral("BACKUP")));
        if (situation == QLatin1String("file link"))
            QVERIFY(QFile::link(privateFile, backup + QStringLiteral("/cu123.xml")));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(backup + QStringLiteral("/cu123.xml")).constData(), 0600), 0);
    }

    // The returned message names the path and what was found in the way.
    const QString refusal = MoveToBackup(path);

    QVERIFY(refusal.contains(path));
    QVERIFY2(refusal.contains(QStringLiteral("symbolic link")) || refusal.contains(QStringLiteral("pipe")),
             qPrintable(refusal));
    // After a refusal the report stays in place and the private file keeps its contents.
    QCOMPARE(test::readAll(path), QByteArray("report"));
    QCOMPARE(test::readAll(privateFile), QByteArray("private"));
    struct stat info;
    // The private file's permission bits must still be 0600, untouched by any write through the
    // link.
    QCOMPARE(::stat(QFile::encodeName(privateFile).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0600);
    // Nothing was added to elsewhere, the folder a BACKUP link leads to.
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("cu123.xml")});
    // lstat checks the link or pipe itself, not what it leads to, so the test confirms it is still
    // there unreplaced.
    QCOMPARE(
        ::lstat(QFile::encodeName(
                    backup + (situation == QLatin1String("folder link") ? QString() : QStringLiteral("/cu123.xml")))
                    .constData(),
                &info),
        0);
    QVERIFY(situation == QLatin1String("fifo") ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode));
}

// A report kept from other eyes (it may hold a PIN) is kept so in BACKUP, even
// over an older backup that was open to all.
void TestLegacyFile::moveToBackup_keepsSourceMode()
{
    // With umask 022 a freshly made file would be 0644, so a copy that took the default mode would
    // fail the check below.
    const mode_t mask = ::umask(022);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cu123.xml"));
    QVERIFY(test::writeAll(path, "report with a PIN"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("BACKUP")));
    const QString copy = dir.filePath(QStringLiteral("BACKUP/cu123.xml"));
    QVERIFY(test::writeAll(copy, "older"));
    // The older backup is readable by all; overwriting it must not keep those permission bits.
    QCOMPARE(::chmod(QFile::encodeName(copy).constData(), 0644), 0);

    const QString refusal = MoveToBackup(path);
    ::umask(mask);

    // An empty message means the file was moved.
    QCOMPARE(refusal, QString());
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(test::readAll(copy), QByteArray("report with a PIN"));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &info), 0);
    // The copy has the source's 0600 mode, not the older backup's 0644 or the umask default.
    QCOMPARE(int(info.st_mode & 0777), 0600);
}

QTEST_GUILESS_MAIN(TestLegacyFile)
#include "test_legacy_file.moc"
