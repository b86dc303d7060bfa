/*
 * Checks the report file format from end to end: EscapeXmlText, the writers WriteReportFile and
 * reportDocument, and the readers ReadReportFile and readReportDocument. Most tests build a Report
 * by hand or with test::fullReport and write it. They compare the bytes with a stored fixture or
 * another written document, then read them into a fresh Report and compare that with the original.
 * A ScriptedDialogs object records each message a reader shows, so a test can require none or an
 * exact list. Refusal tests read crafted bytes through an AppState and check that its report, file
 * name and changed flag stay as they were, and save tests check what becomes of the target path
 * itself, from its kind to its permission bits.
 */
#include "core/app_state.h"
#include "core/report_files.h"
#include "platform/runtime_error.h"
#include "platform/save_file.h"
#include "platform/scripted_dialogs.h"
#include "report/report_file.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace qvx;

namespace {

// A device that takes the first `limit` bytes and then fails, as a full disk does.
class FailingDevice : public QIODevice
{
public:
    // The device opens itself for writing when constructed, so a writer can use it at once.
    explicit FailingDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }
    // Bytes accepted so far, counted against m_limit.
    qint64 written = 0;

protected:
    // Every read fails; the device is only ever written.
    qint64 readData(char *, qint64) override { return -1; }
    // Takes as much of each write as fits under the limit and fails every write after that: with a
    // limit of 100, a 150-byte write returns 100 and the next write returns -1.
    qint64 writeData(const char *, qint64 len) override
    {
        if (written >= m_limit)
            return -1;
        const qint64 n = std::min(len, m_limit - written);
        written += n;
        return n;
    }

private:
    // Total bytes the device accepts before it fails.
    qint64 m_limit;
};

// Reads a file from the report folder of the test data directory; QVX_TEST_DATA must be a string
// literal, since it is joined to the folder name inside QStringLiteral.
QByteArray fixture(const char *name)
{
    return test::readAll(QStringLiteral(QVX_TEST_DATA "/report/") + QLatin1String(name));
}

} // namespace

class TestReportFile : public QObject
{
    Q_OBJECT

private slots:
    void escape_data();
    void escape();
    void emptyReport_matchesFixtureAndReadsBack();
    void oneOfficialOneBranch_matchesFixture();
    void maximalReport_roundTrip();
    void markupInFreeKeyFields_roundTrip();
    void markupInEveryField_readsBackAsItWas();
    void charactersXmlForbids_writtenAsReplacement_data();
    void charactersXmlForbids_writtenAsReplacement();
    void write_replacesLongerFileWholly();
    void write_failure_keepsOldFile();
    void write_deviceFailure_reportsError();
    void read_refusals_data();
    void read_refusals();
    void read_ignoresPinAndJoinNumber();
    void read_tagsAtTheLimits_data();
    void read_tagsAtTheLimits();
    void readDocument_handsBackPin_data();
    void readDocument_handsBackPin();
    void read_emptyOfficialAddsRow();
    void read_nonAsciiAndEntities();
    void unicodeSpaceValues_roundTrip_data();
    void unicodeSpaceValues_roundTrip();
    void read_unicodeSpacesFromOtherWriters_data();
    void read_unicodeSpacesFromOtherWriters();
    void write_refusesTargetThatIsNoRegularFile_data();
    void write_refusesTargetThatIsNoRegularFile();
    void write_modeOfFileWithPin_data();
    void write_modeOfFileWithPin();
};

void TestReportFile::escape_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // The five XML special characters each become their named entity, the ampersand included, so
    // text that already looks like an entity is escaped again: &amp; becomes &amp;amp;.
    QTest::newRow("example") << "a < b & 'c'"
                             << "a &lt; b &amp; &apos;c&apos;";
    QTest::newRow("all five") << "&<>'\""
                              << "&amp;&lt;&gt;&apos;&quot;";
    QTest::newRow("entity text kept literal") << "&amp;"
                                              << "&amp;amp;";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("plain") << "Credit Union"
                           << "Credit Union";
}

void TestReportFile::escape()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(EscapeXmlText(in), out);
}

void TestReportFile::emptyReport_matchesFixtureAndReadsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.xml"));
    Report empty;
    // WriteReportFile returns -1 when it succeeds, and the empty report must then match the stored
    // fixture byte for byte.
    QCOMPARE(WriteReportFile(path, empty, QString()), -1);
    const QByteArray bytes = test::readAll(path);
    QCOMPARE(bytes, fixture("empty.xml"));
    // Every line ends in CR LF, 33 of them. Splitting on LF alone leaves each CR at the end of its
    // piece, which is why the checked lines end in \r.
    QCOMPARE(bytes.count("\r\n"), 33);
    const QList<QByteArray> lines = bytes.split('\n');
    // The list counts from zero, so the opening Officials tag is the 29th line of the file and the
    // closing Branches tag the 32nd.
    QCOMPARE(lines.at(28), QByteArray("<Officials>\r"));
    QCOMPARE(lines.at(31), QByteArray("</Branches>\r"));

    ScriptedDialogs dialogs;
    // The target starts full, with three officials and three branches, so reading the empty file
    // must replace every value, not merge with the old ones, and show the user nothing.
    Report back = test::fullReport(3, 3);
    QCOMPARE(ReadReportFile(path, back, dialogs), 0);
    QCOMPARE(back, empty);
    QVERIFY(dialogs.shown().isEmpty());
}

void TestReportFile::oneOfficialOneBranch_matchesFixture()
{
    Report r;
    r.setHeader(slot::cu_number, QStringLiteral("80123"));
    r.setHeader(slot::checkdigit, QStringLiteral("4567"));
    r.setHeader(slot::cu_name, QStringLiteral("Smith & Sons <FCU>"));
    r.setHeader(slot::Report_Date, QStringLiteral("12/31/2005"));
    r.setHeader(slot::state, QStringLiteral("VA"));
    r.setHeader(slot::cc1, QStringLiteral("False"));
    r.setHeader(slot::cc2, QStringLiteral("True"));
    r.setHeader(slot::cc3, QStringLiteral("False"));
    r.setHeader(slot::phone, QStringLiteral("7035551234"));
    r.setHeader(slot::comments, QStringLiteral("It's \"new\""));
    // The braces list all fourteen official columns in column order, with empty strings for those
    // left blank; the branch below lists its nine the same way.
    r.appendOfficial({QStringLiteral("O'Brien"), QStringLiteral("Ann"), QStringLiteral("B"),
                      QStringLiteral("Treasurer"), QStringLiteral("F"), QStringLiteral("5 Elm"),
                      QStringLiteral("Reston"), QStringLiteral("VA"), QStringLiteral("20190"),
                      QStringLiteral("7035550100"), QString(), QStringLiteral("ann@cu.org"), QString(), QString()});
    r.appendBranch({QStringLiteral("Downtown"), QStringLiteral("9 Oak"), QStringLiteral("Fairfax"),
                    QStringLiteral("VA"), QStringLiteral("22030"), QStringLiteral("USA"), QStringLiteral("7035559999"),
                    QStringLiteral("0"), QString()});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.xml"));
    // A PIN is written too. The byte-exact fixture fixes how the name's ampersand and angle
    // brackets, the comment's quotes and the apostrophe in O'Brien are escaped.
    QCOMPARE(WriteReportFile(path, r, QStringLiteral("4321")), -1);
    QCOMPARE(test::readAll(path), fixture("one_official_one_branch.xml"));

    ScriptedDialogs dialogs;
    Report back;
    QCOMPARE(ReadReportFile(path, back, dialogs), 0);
    QCOMPARE(back, r);
}

void TestReportFile::maximalReport_roundTrip()
{
    const Report full = test::fullReport(50, 200);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.xml"));
    QCOMPARE(WriteReportFile(path, full, QStringLiteral("9999")), -1);
    const QByteArray bytes = test::readAll(path);
    // The file has no UTF-8 byte order mark, decodes as UTF-8 without error, and keeps non-ASCII
    // text as characters and markup as entities.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    QVERIFY(!utf8.hasError());
    QVERIFY(text.contains(QStringLiteral("Ünïcødé")));
    QVERIFY(text.contains(QStringLiteral("&amp; &lt;x&gt; &apos;q&apos; &quot;d&quot;")));

    ScriptedDialogs dialogs;
    Report back;
    QCOMPARE(ReadReportFile(path, back, dialogs), 0);
    // All 50 officials and 200 branches read back whole and equal to what was written.
    QCOMPARE(back.officialCount(), 50);
    QCOMPARE(back.branchCount(), 200);
    QCOMPARE(back, full);
}

// The PIN, the middle initial and the branch zip code take any key; markup in
// them must neither break the file nor move any other byte.
void TestReportFile::markupInFreeKeyFields_roundTrip()
{
    // The markup holds all five XML special characters; the plain value is one letter, so the two
    // documents differ only where these values go.
    const QString markup = QStringLiteral("&<>\"'");
    const QString plain = QStringLiteral("Z");
    Report withMarkup = test::fullReport(2, 2);
    Report withPlain = withMarkup;
    for (int i = 0; i < 2; ++i) {
        withMarkup.setOfficial(i, ocol::midinit, markup);
        withPlain.setOfficial(i, ocol::midinit, plain);
        withMarkup.setBranch(i, bcol::zipcode, markup);
        withPlain.setBranch(i, bcol::zipcode, plain);
    }
    // The PIN is the same markup, so it is tested in the root's attribute as well as in element
    // text.
    const QByteArray doc = reportDocument(withMarkup, markup);

    QByteArray unescaped = doc;
    // Putting the letter back in place of each escaped copy of the markup must give exactly the
    // document written with the letter. That shows escaping touches only those fields and the PIN
    // and moves no other byte.
    unescaped.replace(EscapeXmlText(markup).toUtf8(), plain.toUtf8());
    QCOMPARE(unescaped, reportDocument(withPlain, plain));

    ScriptedDialogs dialogs;
    Report back;
    QCOMPARE(readReportDocument(doc, back, dialogs), 0);
    QCOMPARE(back, withMarkup);
    // Qt's DOM parser also reads the pin attribute back as the raw markup, so the document is
    // well-formed XML for readers other than the report reader.
    QDomDocument dom;
    QVERIFY(dom.setContent(doc));
    QCOMPARE(dom.documentElement().attribute(QStringLiteral("pin")), markup);
}

// A report reaches the writer from a filing or a database row as well as from
// the windows, so no field relies on the entry rules to keep markup out: every
// value, the root's attributes included, reads back as it was, and a crafted
// closing tag adds no branch.
void TestReportFile::markupInEveryField_readsBackAsItWas()
{
    const QString markup = QStringLiteral("<&\"'>");
    Report r;
    // Each header slot up to slot::comments, each official column and each branch column gets the
    // markup plus its own index. A value that landed in the wrong field would then fail to compare
    // equal.
    for (int s = 0; s <= slot::comments; ++s)
        r.setHeader(s, markup + QString::number(s));
    Report::OfficialRow official{};
    for (int c = 0; c < int(OfficialFieldNames.size()); ++c)
        official[c] = markup + QString::number(c);
    r.appendOfficial(official);
    Report::BranchRow branch{};
    for (int c = 0; c < int(BranchFieldNames.size()); ++c)
        branch[c] = markup + QString::number(c);
    // Written without escaping, this value would close its tag and open a new branch. Reading back
    // two branches, not three, shows it stayed text.
    branch[bcol::isforeign] = QStringLiteral("0</isforeign></branch><branch><name>x");
    r.appendBranch(branch);
    r.appendBranch(branch);

    const QByteArray doc = reportDocument(r, markup);
    ScriptedDialogs dialogs;
    Report back;
    QString pin;
    // The optional last argument receives the root's pin attribute, which must come back as the
    // raw markup.
    QCOMPARE(readReportDocument(doc, back, dialogs, &pin), 0);
    QCOMPARE(back.branchCount(), 2);
    QCOMPARE(back.officialCount(), 1);
    QCOMPARE(back, r);
    QCOMPARE(pin, markup);
    QVERIFY(dialogs.shown().isEmpty());
}

// A character that no XML document may hold can still reach the report (an
// old record file, an old database row); the file is written all the same,
// with U+FFFD in its place, and opens.
void TestReportFile::charactersXmlForbids_writtenAsReplacement_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("readBack");
    // U+FFFD, the Unicode replacement character, which each forbidden character becomes.
    const QString fffd(QChar(QChar::ReplacementCharacter));
    QTest::newRow("U+FFFE") << QStringLiteral("Ac") + QChar(0xfffe) + QStringLiteral("me")
                            << QStringLiteral("Ac") + fffd + QStringLiteral("me");
    QTest::newRow("U+FFFF and NUL") << QString(QChar(0xffff)) + QChar(0) << fffd + fffd;
    QTest::newRow("ESC") << QStringLiteral("a") + QChar(0x1b) + QStringLiteral("[31m")
                         << QStringLiteral("a") + fffd + QStringLiteral("[31m");
    // 0xDC00 is a low surrogate with no high surrogate before it, so it cannot stand in
    // well-formed text.
    QTest::newRow("a lone surrogate") << QStringLiteral("x") + QChar(0xdc00) << QStringLiteral("x") + fffd;
}

void TestReportFile::charactersXmlForbids_writtenAsReplacement()
{
    QFETCH(QString, value);
    QFETCH(QString, readBack);
    Report r = test::fullReport(1, 1);
    // The same value goes into two header fields, an official, a branch and the PIN, and the write
    // must still succeed.
    r.setHeader(slot::cu_name, value);
    r.setHeader(slot::Report_Date, value);
    r.setOfficial(0, ocol::lastname, value);
    r.setBranch(0, bcol::isforeign, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xml"));
    QCOMPARE(WriteReportFile(path, r, value), -1);

    ScriptedDialogs dialogs;
    Report back;
    QCOMPARE(ReadReportFile(path, back, dialogs), 0);
    QCOMPARE(back.header(slot::cu_name), readBack);
    QCOMPARE(back.header(slot::Report_Date), readBack);
    QCOMPARE(back.official(0, ocol::lastname), readBack);
    QCOMPARE(back.branch(0, bcol::isforeign), readBack);
    // The city beside them is untouched, so a replacement does not spread to other fields.
    QCOMPARE(back.header(slot::city), r.header(slot::city));
}

void TestReportFile::write_replacesLongerFileWholly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xml"));
    QCOMPARE(WriteReportFile(path, test::fullReport(50, 200), QString()), -1);
    // Writing an empty report over one with 50 officials and 200 branches must leave exactly the
    // empty fixture, with no tail left over from the longer file.
    QCOMPARE(WriteReportFile(path, Report(), QString()), -1);
    QCOMPARE(test::readAll(path), fixture("empty.xml"));
}

void TestReportFile::write_failure_keepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xml"));
    QCOMPARE(WriteReportFile(path, test::fullReport(2, 2), QString()), -1);
    const QByteArray before = test::readAll(path);
    // Where the file system cannot make the folder read-only there is nothing to test, so the test
    // is skipped.
    if (!test::makeFolderReadOnly(dir.path()))
        QSKIP("this file system cannot make a folder read-only");
    const int result = WriteReportFile(path, Report(), QString());
    // The folder is made writable again before any check, because a failing QVERIFY returns at
    // once and QTemporaryDir could then not remove the folder.
    test::makeFolderWritable(dir.path());
    // Any result other than -1 counts as failure here, and the file must still hold its old bytes.
    QVERIFY(result != -1);
    QCOMPARE(test::readAll(path), before);
}

void TestReportFile::write_deviceFailure_reportsError()
{
    FailingDevice device(100);
    // A limit of 100 bytes is far short of a five-official document, so the writer must notice the
    // failed write and not return -1.
    QVERIFY(writeReportDocument(device, test::fullReport(5, 5), QString()) != -1);

    QTemporaryDir dir;
    // A path inside a folder that does not exist gives 76, and no file appears there.
    QCOMPARE(WriteReportFile(dir.filePath(QStringLiteral("missing/r.xml")), Report(), QString()), 76);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing/r.xml"))));
}

void TestReportFile::read_refusals_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");        // -9 for error 9
    QTest::addColumn<QStringList>("shown"); // messages the user sees

    const QByteArray good = reportDocument(test::fullReport(1, 1), QString());
    QByteArray capitalT = good;
    // The capital T must be reported with "Invalid file type!", while a missing signature is
    // refused with no message.
    capitalT.replace("this is a valid QVX file", "This is a valid QVX file");
    QByteArray noSignature = good;
    noSignature.replace("<signature>this is a valid QVX file</signature>", "");

    // Fifty officials plus two added by hand make 52, and 200 branches plus two make 202. Both are
    // refused with error 9, while 50 and 200 read back in maximalReport_roundTrip.
    QByteArray officials52 = reportDocument(test::fullReport(50, 0), QString());
    const QByteArray oneOfficial = "<official><lastname>Extra</lastname></official>\r\n";
    officials52.replace("</Officials>", QByteArray(oneOfficial + oneOfficial + "</Officials>"));
    QByteArray branches202 = reportDocument(test::fullReport(0, 200), QString());
    const QByteArray oneBranch = "<branch><name>Extra</name></branch>\r\n";
    branches202.replace("</Branches>", QByteArray(oneBranch + oneBranch + "</Branches>"));

    QByteArray binary(4096, '\0');
    // A fixed formula fills 4096 bytes, so the input is the same on every run and is no text at
    // all.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131 + 7) % 256);

    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE Report [\n<!ENTITY a "
                      "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n";
    const char *names = "abcdefghij";
    // Each entity from b to j holds ten references to the one before it, so the single &j; in
    // cu_name would expand to 10^9 copies of a's text.
    for (int i = 1; i < 10; ++i) {
        bomb += "<!ENTITY " + QByteArray(1, names[i]) + " \"";
        for (int k = 0; k < 10; ++k)
            bomb += "&" + QByteArray(1, names[i - 1]) + ";";
        bomb += "\">\n";
    }
    bomb += "]>\n<Report><signature>this is a valid QVX file</signature><cu_name>&j;</cu_name></Report>\n";

    QByteArray deep = "<Report><signature>this is a valid QVX file</signature>";
    // 100000 nested elements inside an otherwise valid report.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    deep += "</Report>";

    QByteArray huge = good;
    // Inserting MaxReportFileSize + 10 bytes into the comments puts the file over the size limit
    // whatever the rest of it holds.
    huge.insert(huge.indexOf("</comments>"), QByteArray(MaxReportFileSize + 10, 'x'));

    // The DOM parser's time grows with the square of one tag's attributes.
    QByteArray attributes65 = good;
    // Each of the 65 attributes holds > in single quotes, so a scan that ended the tag at the
    // first > would count one attribute, not 65.
    QByteArray many;
    for (int i = 0; i < 65; ++i)
        many += " a" + QByteArray::number(i) + "='>'";
    attributes65.replace("<cu_name>", QByteArray("<cu_name" + many + ">"));
    // Defaults from an attribute-list declaration add attributes no tag shows;
    // an entity makes an attribute value longer than its tag.
    QByteArray attributeList = good;
    // The declared default would give cu_name an attribute its tag does not show.
    attributeList.replace("<Report ", "<!DOCTYPE Report [<!ATTLIST cu_name a CDATA \"v\">]>\r\n<Report ");
    QByteArray entity = good;
    entity.replace("<Report ", "<!DOCTYPE Report [<!ENTITY n \"12345\">]>\r\n<Report ");
    // The entity is used at the start of the cu_number attribute, so the value read would be
    // longer than the attribute as written.
    entity.replace("cu_number=\"", "cu_number=\"&n;");
    QByteArray longTag = good;
    // A 64 KiB attribute value alone makes this start tag longer than 64 KiB.
    longTag.replace("<cu_name>", QByteArray("<cu_name a=\"" + QByteArray(64 * 1024, 'x') + "\">"));
    // No report declares a document type, not even an empty one.
    QByteArray doctype = good;
    doctype.replace("<Report ", "<!DOCTYPE Report>\r\n<Report ");
    QByteArray externalDoctype = good;
    externalDoctype.replace("<Report ", "<!DOCTYPE Report SYSTEM \"http://example.org/qvx.dtd\">\r\n<Report ");
    // Characters that no XML document may hold, however they are written.
    const auto withName = [&good](const QByteArray &name) {
        QByteArray doc = good;
        doc.replace("<cu_name>", QByteArray("<cu_name>" + name));
        return doc;
    };
    // A short document: the look at the bytes takes UTF-16's every tag for a
    // start tag, so a long one is refused for its nesting before the parser.
    const QString utf16Text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Report><signature>this is "
                                             "a valid QVX file</signature><cu_name>") +
                              QChar(0xd800) + QStringLiteral("</cu_name></Report>");
    // The bytes FF FE mark little-endian UTF-16, and each character is then written low byte
    // first; the U+D800 has no low surrogate after it.
    QByteArray utf16("\xff\xfe", 2);
    for (const QChar c : std::as_const(utf16Text)) {
        utf16 += char(c.unicode() & 0xff);
        utf16 += char(c.unicode() >> 8);
    }

    QTest::newRow("not xml") << QByteArray("just some text\r\n") << 1 << QStringList();
    QTest::newRow("no signature") << noSignature << 1 << QStringList();
    QTest::newRow("signature with capital T") << capitalT << 1 << QStringList{QStringLiteral("Invalid file type!")};
    QTest::newRow("52 officials") << officials52 << -9 << QStringList();
    QTest::newRow("202 branches") << branches202 << -9 << QStringList();
    QTest::newRow("binary data") << binary << 1 << QStringList();
    QTest::newRow("entity bomb") << bomb << 1 << QStringList();
    QTest::newRow("deep nesting") << deep << 1 << QStringList();
    QTest::newRow("over 16 MiB") << huge << 1 << QStringList();
    QTest::newRow("65 attributes on a tag") << attributes65 << 1 << QStringList();
    QTest::newRow("start tag over 64 KiB") << longTag << 1 << QStringList();
    QTest::newRow("attribute-list declaration") << attributeList << 1 << QStringList();
    QTest::newRow("entity declaration") << entity << 1 << QStringList();
    QTest::newRow("empty file") << QByteArray() << 1 << QStringList();
    QTest::newRow("document type declaration") << doctype << 1 << QStringList();
    QTest::newRow("document type with an external id") << externalDoctype << 1 << QStringList();
    QTest::newRow("U+FFFE as a reference") << withName("&#xFFFE;") << 1 << QStringList();
    QTest::newRow("NUL as a reference") << withName("&#0;") << 1 << QStringList();
    QTest::newRow("raw U+FFFF") << withName("\xEF\xBF\xBF") << 1 << QStringList();
    QTest::newRow("raw ESC") << withName("\x1b[31m") << 1 << QStringList();
    QTest::newRow("UTF-16 with a lone surrogate") << utf16 << 1 << QStringList();
}

void TestReportFile::read_refusals()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(QStringList, shown);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.xml"));
    QVERIFY(test::writeAll(path, content));

    // The state holds a report with three officials and four branches, another file name and a set
    // changed flag, so the test can see that a refused read changes none of them.
    AppState state;
    state.report = test::fullReport(3, 4);
    const Report before = state.report;
    state.currentFileName = QStringLiteral("/somewhere/else.xml");
    state.reportChanged = true;
    ScriptedDialogs dialogs;
    int got = 0;
    // The reader either returns a code or throws RuntimeError, and a throw becomes its negated
    // number so both kinds fit one column.
    try {
        got = ReadReportFile(state, dialogs, path);
    } catch (const RuntimeError &e) {
        got = -e.number();
    }
    QCOMPARE(got, result);
    // The prompts must match the row's list exactly, and every message shown must carry the title
    // QVX5.
    QCOMPARE(dialogs.prompts(), shown);
    for (const auto &s : dialogs.shown())
        QCOMPARE(s.title, QStringLiteral("QVX5"));
    QVERIFY(state.report == before);
    QCOMPARE(state.currentFileName, QStringLiteral("/somewhere/else.xml"));
    QVERIFY(state.reportChanged);
}

void TestReportFile::read_ignoresPinAndJoinNumber()
{
    QByteArray doc = reportDocument(test::fullReport(1, 0), QStringLiteral("1234"));
    // The document carries PIN 1234, and its Join_Number is set to 77 by editing the bytes.
    doc.replace("Join_Number=\"\"", "Join_Number=\"77\"");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.xml"));
    QVERIFY(test::writeAll(path, doc));
    AppState state;
    state.PinNumber = QStringLiteral("5555");
    ScriptedDialogs dialogs;
    QCOMPARE(ReadReportFile(state, dialogs, path), 0);
    // The state's PIN stays 5555, so reading a file does not take its PIN. The report still equals
    // fullReport(1, 0), so the 77 does not show in it.
    QCOMPARE(state.PinNumber, QStringLiteral("5555"));
    QCOMPARE(state.report, test::fullReport(1, 0));
}

// Tags just inside the limits still read; markup inside quoted values and
// comments counts neither as an attribute nor as a tag.
void TestReportFile::read_tagsAtTheLimits_data()
{
    QTest::addColumn<QByteArray>("content");

    const QByteArray good = reportDocument(test::fullReport(1, 1), QString());
    QByteArray attributes64 = good;
    QByteArray many;
    // There are 64 attributes, one fewer than the 65 that are refused, each holding a single quote
    // inside double quotes.
    for (int i = 0; i < 64; ++i)
        many += " a" + QByteArray::number(i) + "=\"'\"";
    attributes64.replace("<cu_name>", QByteArray("<cu_name" + many + ">"));
    QTest::newRow("64 attributes") << attributes64;

    const QByteArray open = "<cu_name a=\"";
    QByteArray tag64KiB = good;
    // The opening is 12 bytes and the close 2, so 65536 - 12 - 2 x's make a start tag of exactly
    // 64 KiB, and that must still read.
    tag64KiB.replace("<cu_name>", QByteArray(open + QByteArray(64 * 1024 - open.size() - 2, 'x') + "\">"));
    QTest::newRow("start tag of 64 KiB") << tag64KiB;

    QByteArray quotesInComment = good;
    // Two hundred double quotes inside a comment must not be taken as opening a quoted value,
    // which would keep the cu_name tag after them from being seen.
    quotesInComment.replace("<cu_name>", QByteArray("<!--" + QByteArray(200, '"') + "--><cu_name>"));
    QTest::newRow("quotes in a comment") << quotesInComment;
}

void TestReportFile::read_tagsAtTheLimits()
{
    QFETCH(QByteArray, content);
    Report r;
    ScriptedDialogs dialogs;
    QCOMPARE(readReportDocument(content, r, dialogs), 0);
    QCOMPARE(r, test::fullReport(1, 1));
}

// The server checks the PIN the reader found in the same parse.
void TestReportFile::readDocument_handsBackPin_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("pin");

    const Report r = test::fullReport(1, 1);
    QTest::newRow("digits") << reportDocument(r, QStringLiteral("4711")) << QStringLiteral("4711");
    // Markup and blanks come back exactly, neither trimmed nor left escaped.
    QTest::newRow("markup and blanks") << reportDocument(r, QStringLiteral(" a&<\"'> ")) << QStringLiteral(" a&<\"'> ");
    QTest::newRow("empty") << reportDocument(r, QString()) << QString();
    QByteArray none = reportDocument(r, QStringLiteral("4711"));
    // With the pin attribute removed from the root, the PIN handed back is empty.
    none.replace(" pin=\"4711\"", "");
    QTest::newRow("no pin attribute") << none << QString();
    QByteArray onChild = reportDocument(r, QString());
    // A pin attribute on another element is not taken; only the root's counts.
    onChild.replace("<Officials>", "<Officials pin=\"4711\">");
    QTest::newRow("pin on another element") << onChild << QString();
}

void TestReportFile::readDocument_handsBackPin()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, pin);
    Report r;
    ScriptedDialogs dialogs;
    // The variable starts as "unset", so a reader that never wrote it would fail each row, even
    // those whose expected PIN is empty.
    QString got = QStringLiteral("unset");
    QCOMPARE(readReportDocument(content, r, dialogs, &got), 0);
    QCOMPARE(got, pin);
    QCOMPARE(r, test::fullReport(1, 1));

    // A document that does not read leaves it alone.
    got = QStringLiteral("unset");
    // Half a document does not parse, so the read returns 1 and leaves the PIN variable as it was.
    QCOMPARE(readReportDocument(content.left(content.size() / 2), r, dialogs, &got), 1);
    QCOMPARE(got, QStringLiteral("unset"));
}

void TestReportFile::read_emptyOfficialAddsRow()
{
    // An empty official element still makes a row. The person element, with an unknown child, is
    // read as the second official. A branch holding only isforeign makes a branch, and cu_number
    // is taken from the root's attribute.
    const QByteArray doc =
        "<?xml version=\"1.0\"?><Report cu_number=\"1\"><signature>this is a valid QVX file</signature>"
        "<Officials><official/><person><lastname>Two</lastname><bogus>x</bogus></person></Officials>"
        "<Branches><branch><isforeign>1</isforeign></branch></Branches></Report>";
    Report r;
    ScriptedDialogs dialogs;
    QCOMPARE(readReportDocument(doc, r, dialogs), 0);
    QCOMPARE(r.officialCount(), 2);
    QCOMPARE(r.official(0, ocol::lastname), QString());
    QCOMPARE(r.official(1, ocol::lastname), QStringLiteral("Two"));
    QCOMPARE(r.branchCount(), 1);
    QCOMPARE(r.branch(0, bcol::isforeign), QStringLiteral("1"));
    QCOMPARE(r.header(slot::cu_number), QStringLiteral("1"));
}

void TestReportFile::read_nonAsciiAndEntities()
{
    // The root carries a namespace, the é is written as two UTF-8 bytes, and the ampersand and
    // angle brackets come as entity references.
    const QByteArray doc =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Report xmlns=\"http://www.vantor.gov/QVX1.xsd\">\r\n"
        "<signature>this is a valid QVX file</signature>\r\n<cu_name>Caf\xC3\xA9 &amp; Co "
        "&lt;1&gt;</cu_name>\r\n</Report>\r\n";
    Report r;
    ScriptedDialogs dialogs;
    QCOMPARE(readReportDocument(doc, r, dialogs), 0);
    QCOMPARE(r.header(slot::cu_name), QStringLiteral("Café & Co <1>"));
}

// Values made only of spaces other than the blank (a legacy file's 0xA0 is the
// usual source) must survive a save and a reopen, in the header, an official
// and a branch alike; text around them was never at risk and stays as written.
void TestReportFile::unicodeSpaceValues_roundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::addRow("no-break space") << QStringLiteral("\u00A0");
    QTest::addRow("no-break spaces and blanks") << QStringLiteral(" \u00A0 \u00A0");
    QTest::addRow("em and ideographic space") << QStringLiteral("\u2003\u3000");
    QTest::addRow("next line") << QStringLiteral("\u0085");
    QTest::addRow("no-break space in text") << QStringLiteral("Suite\u00A04");
}

void TestReportFile::unicodeSpaceValues_roundTrip()
{
    QFETCH(QString, value);
    Report r = test::fullReport(2, 2);
    r.setHeader(slot::city, value);
    r.setHeader(slot::hours, value);
    r.setOfficial(1, ocol::street, value);
    r.setBranch(1, bcol::name, value);
    const QByteArray doc = reportDocument(r, QString());
    QCOMPARE(doc.contains("<![CDATA["), value.trimmed().isEmpty());

    ScriptedDialogs dialogs;
    Report back;
    QCOMPARE(readReportDocument(doc, back, dialogs), 0);
    QCOMPARE(back.header(slot::city), value);
    QCOMPARE(back.header(slot::hours), value);
    QCOMPARE(back.official(1, ocol::street), value);
    QCOMPARE(back.branch(1, bcol::name), value);
    // The whole report compares equal as well, so no other field moved.
    QCOMPARE(back, r);
}

// Another program's file states such values as plain text, not as the CDATA
// our writer uses; the reader keeps them wherever it takes a value, and drops
// only XML's own white space.
void TestReportFile::read_unicodeSpacesFromOtherWriters_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("value");
    QTest::newRow("no-break space") << QByteArray("utf-8") << QByteArray("\xC2\xA0") << QStringLiteral("\u00A0");
    QTest::newRow("ideographic space") << QByteArray("utf-8") << QByteArray("\xE3\x80\x80") << QStringLiteral("\u3000");
    QTest::newRow("character references")
        << QByteArray("utf-8") << QByteArray("&#160;&#x3000;") << QStringLiteral("\u00A0\u3000");
    QTest::newRow("blank and tab around a no-break space")
        << QByteArray("utf-8") << QByteArray(" \xC2\xA0\t") << QStringLiteral(" \u00A0\t");
    QTest::newRow("Latin-1 file's 0xA0") << QByteArray("ISO-8859-1") << QByteArray("\xA0") << QStringLiteral("\u00A0");
    // Blanks, tabs and line breaks only, which are XML's own white space, read back as an empty
    // value.
    QTest::newRow("XML white space only") << QByteArray("utf-8") << QByteArray(" \t\r\n ") << QString();
}

void TestReportFile::read_unicodeSpacesFromOtherWriters()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, raw);
    QFETCH(QString, value);
    Report r = test::fullReport(2, 2);
    // Marker values mark the places where the raw bytes are put in after the document is written.
    r.setHeader(slot::city, QStringLiteral("@H@"));
    r.setOfficial(1, ocol::street, QStringLiteral("@O@"));
    r.setBranch(1, bcol::name, QStringLiteral("@B@"));
    QByteArray doc = reportDocument(r, QString());
    // For Latin-1, the whole document is converted before the declaration is changed, so the
    // declaration matches the bytes and the raw A0 byte put in afterwards is a Latin-1 character.
    if (encoding != "utf-8")
        doc = QString::fromUtf8(doc).toLatin1();
    doc.replace("encoding=\"utf-8\"", QByteArray("encoding=\"" + encoding + "\""));
    doc.replace("@H@", raw).replace("@O@", raw).replace("@B@", raw);

    ScriptedDialogs dialogs;
    Report back;
    QCOMPARE(readReportDocument(doc, back, dialogs), 0);
    QCOMPARE(back.header(slot::city), value);
    QCOMPARE(back.official(1, ocol::street), value);
    QCOMPARE(back.branch(1, bcol::name), value);
    // cu_name keeps its value, so only the three marked fields were affected.
    QCOMPARE(back.header(slot::cu_name), test::fullReport(2, 2).header(slot::cu_name));
}

// A save renames its new file over the name: over a pipe or device it would put
// a plain file in its place, through a link it would write wherever that leads.
void TestReportFile::write_refusesTargetThatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("link to a file") << "link";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("folder") << "folder";
}

void TestReportFile::write_refusesTargetThatIsNoRegularFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    // The save goes to target; elsewhere is what a link points at.
    const QString path = dir.filePath(QStringLiteral("target"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("target")));
    else {
        if (kind == QLatin1String("link"))
            QVERIFY(test::writeAll(elsewhere, "someone else's"));
        // For a link, elsewhere gets content first; for a dangling link it is never created.
        QVERIFY(QFile::link(elsewhere, path));
    }
    // The listing includes System entries, so the pipe and a broken link show up in it.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

    // Each kind of target is refused with 75.
    QCOMPARE(WriteReportFile(path, test::fullReport(1, 1), QStringLiteral("1234")), 75);
    // The refusal message is not empty and starts with the path, so the user can see which name
    // was refused.
    QVERIFY(!saveTargetRefusal(path).isEmpty());
    QVERIFY(saveTargetRefusal(path).startsWith(path));

    struct stat info;
    // lstat, not stat, so the link itself is inspected, not what it leads to.
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    if (kind == QLatin1String("fifo"))
        QVERIFY(S_ISFIFO(info.st_mode));
    else if (kind == QLatin1String("folder"))
        QVERIFY(S_ISDIR(info.st_mode));
    else
        QVERIFY(S_ISLNK(info.st_mode));
    // The linked file keeps its content, and for a dangling link nothing is created at its target.
    if (kind == QLatin1String("link"))
        QCOMPARE(test::readAll(elsewhere), QByteArray("someone else's"));
    else
        QVERIFY(!QFileInfo::exists(elsewhere));
    // The folder holds exactly what it held before the save, so no new or temporary file is left
    // behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
}

// A file that holds a PIN is made for its owner alone, whatever mode it had;
// a file without a PIN keeps the mode its owner gave it.
void TestReportFile::write_modeOfFileWithPin_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<int>("existingMode"); // 0: no file there
    QTest::addColumn<int>("mode");         // -1: whatever the umask gives
    QTest::newRow("new file with PIN") << "4711" << 0 << 0600;
    QTest::newRow("new file without PIN") << "" << 0 << -1;
    QTest::newRow("existing 0644 file, PIN") << "59044501" << 0644 << 0600;
    QTest::newRow("existing 0640 file, PIN") << "4711" << 0640 << 0600;
    QTest::newRow("existing 0640 file, no PIN") << "" << 0640 << 0640;
    QTest::newRow("existing 0600 file, no PIN") << "" << 0600 << 0600;
}

void TestReportFile::write_modeOfFileWithPin()
{
    QFETCH(QString, pin);
    QFETCH(int, existingMode);
    QFETCH(int, mode);
    // The umask is fixed at 022 so that a new file without a PIN gets 0644, the mode the -1 row
    // expects.
    const mode_t mask = ::umask(022);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xml"));
    // An existing file is created with a placeholder content and the row's mode before the save
    // writes over it.
    if (existingMode) {
        QVERIFY(test::writeAll(path, "old"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existingMode)), 0);
    }
    const int result = WriteReportFile(path, test::fullReport(1, 1), pin);
    ::umask(mask);
    // The umask was put back before this check, because a failing QCOMPARE returns at once and
    // would leave the test's mask for later tests.
    QCOMPARE(result, -1);
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // A -1 row expects 0644. A PIN gives 0600 whatever the old mode was, while without one an
    // existing file keeps its mode.
    QCOMPARE(int(info.st_mode & 0777), mode == -1 ? 0644 : mode);
}

// The tests need no GUI, so the test runs with a core application only.
QTEST_GUILESS_MAIN(TestReportFile)
#include "test_report_file.moc"
