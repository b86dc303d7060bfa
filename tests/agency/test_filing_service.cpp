/*
 * Tests FilingService's answers to filing requests, run against an in-memory FakeFilingStore and a
 * FixedClock, together with the pieces the service relies on: the Argon2id PIN hash, the checker
 * processes that verify PINs, the rule for guessable PINs, the grouping of client addresses into
 * networks, and the lockout rules per network, per address and per charter. init() replaces the
 * store and resets the clock before every test. Each test then builds its own FilingService over
 * m_store and m_clock, calls handle(), and reads the store's public fields (stored, wrongPins,
 * attempts, verified, resets) to see what the service looked up, counted or wrote. Lockout tests
 * move the clock with wait() and set() to cross windows without sleeping.
 */
#include "agency/client_network.h"
#include "agency/fake_filing_store.h"
#include "agency/filing_service.h"
#include "agency/pin_checkers.h"
#include "agency/pin_hash.h"
#include "platform/clock.h"
#include "report/report_file.h"
#include "validation/clean_report.h"

#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>

using namespace qvx;
using test::FakeFilingStore;

namespace {

// The PIN registered for Charter in init(); document() embeds it by default, so
// post(document(report)) is always the right-PIN filing.
const QString Pin = QStringLiteral("4711");
const int Charter = 12345; // the clean report's charter

// Serialises the report as a filing body with the PIN inside it; a test passes another pin to make
// a wrong-PIN or empty-PIN filing of the same report.
QByteArray document(const Report &report, const QString &pin = Pin)
{
    return reportDocument(report, pin);
}

// Every request from here comes from the loopback address; tests that care about networks
// overwrite request.client, and filingLog_acceptedOnlyWithItsRow expects this address in its log
// row.
FilingRequest post(const QByteArray &body, const QByteArray &contentType = "text/xml")
{
    return {"POST", DefaultFilingPath, contentType, body, QStringLiteral("127.0.0.1")};
}

// body with its first <tag>...</tag> element repeated until there are total of them.
QByteArray repeated(QByteArray body, const QByteArray &tag, int total)
{
    const QByteArray open = '<' + tag + '>';
    const QByteArray close = "</" + tag + '>';
    // Expects at least one element of the tag, written as a bare <tag> without attributes, since
    // body.count(open) counts only that exact spelling.
    const qsizetype at = body.indexOf(open);
    const qsizetype end = body.indexOf(close, at) + close.size();
    // Inserts the missing copies of the first element just before it. For example, with 2
    // <official> elements and total 60, it inserts 58 copies, leaving 60 in the body.
    body.insert(at, body.mid(at, end - at).repeated(total - int(body.count(open))));
    return body;
}

} // namespace

// QtTest runs each slot that has a _data twin once per row that the twin adds, with init() before
// every run.
class TestFilingService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pinHash_verifiesOnlyItsPin();
    void pinCheckers_answerAsTheHashDoes();
    void pinCheckers_goOnWithoutAFailedChecker();
    void clientNetwork_groupsAnIpv6Prefix_data();
    void clientNetwork_groupsAnIpv6Prefix();
    void notAFiling_data();
    void notAFiling();
    void answers_data();
    void answers();
    void unknownCharter_echoesLittle_data();
    void unknownCharter_echoesLittle();
    void tagsAtTheLimits_stillFile();
    void storeDown_serviceUnavailable();
    void lockout_afterFiveWrongPins();
    void lockout_onlyWithinWindow();
    void lockout_perAddress();
    void lockout_perNetwork_data();
    void lockout_perNetwork();
    void ceiling_locksEveryNetwork_data();
    void ceiling_locksEveryNetwork();
    void ceiling_countsSinceTheLastRightPin();
    void noPin_verifiedAgainstADummyOfTheSameCost();
    void guessablePin_data();
    void guessablePin();
    void filingLog_oneRowPerAttempt_data();
    void filingLog_oneRowPerAttempt();
    void filingLog_failureLeavesTheAnswer_data();
    void filingLog_failureLeavesTheAnswer();
    void filingLog_acceptedOnlyWithItsRow();

private:
    // Tests switch its behaviour through failing, refusal, logFailing and addressLimit, and check
    // the service's effects through stored, wrongPins, attempts, verified and resets.
    FakeFilingStore m_store;
    // The service reads time only from this clock, so wait() and set() move lockout windows
    // forward deterministically.
    FixedClock m_clock{test::checkDay()};
};

void TestFilingService::init()
{
    // A freshly built store also clears flags such as failing or logFailing that an earlier test
    // switched on.
    m_store = FakeFilingStore();
    m_store.addCharter(Charter, Pin);
    m_store.addCharter(500, QString()); // known, but no PIN issued
    // Tests advance the clock, so each one must start again from the same day.
    m_clock.set(test::checkDay());
}

// An IPv4 address is its own network, while IPv6 addresses group by their first 64 bits; strings
// that are not addresses pass through unchanged.
void TestFilingService::clientNetwork_groupsAnIpv6Prefix_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("network");
    QTest::newRow("IPv4 is itself") << "203.0.113.7"
                                    << "203.0.113.7";
    QTest::newRow("IPv4 neighbours differ") << "203.0.113.8"
                                            << "203.0.113.8";
    // A mapped address unwraps to plain IPv4, so lockout_perNetwork treats both spellings as one
    // network.
    QTest::newRow("IPv4 mapped into IPv6") << "::ffff:198.51.100.2"
                                           << "198.51.100.2";
    QTest::newRow("IPv6 keeps its /64") << "2001:db8:1:2:aaaa:bbbb:cccc:dddd"
                                        << "2001:db8:1:2::/64";
    QTest::newRow("another host of that /64") << "2001:db8:1:2::1"
                                              << "2001:db8:1:2::/64";
    QTest::newRow("the next /64 is another") << "2001:db8:1:3::1"
                                             << "2001:db8:1:3::/64";
    // Loopback is grouped like any other IPv6 address, with all-zero upper bits.
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "::/64";
    QTest::newRow("no address") << ""
                                << "";
    // Shows that a non-IP client string, such as a socket path, is kept whole rather than
    // rejected.
    QTest::newRow("not an address") << "/run/qvx.sock"
                                    << "/run/qvx.sock";
}

void TestFilingService::clientNetwork_groupsAnIpv6Prefix()
{
    QFETCH(QString, address);
    QFETCH(QString, network);
    QCOMPARE(clientNetwork(address), network);
}

// The checker processes give the answers verifyPin gives, from several
// threads at once, for hashes good and bad and PINs of any length.
void TestFilingService::pinCheckers_answerAsTheHashDoes()
{
    QString error;
    // start() returns null and fills error when the processes cannot be started.
    const std::unique_ptr<PinCheckers> checkers = PinCheckers::start(2, error);
    QVERIFY2(checkers, qPrintable(error));
    // One process id per checker requested.
    QCOMPARE(checkers->processIds().size(), 2);
    const QByteArray hash = hashPin(Pin);
    struct Case
    {
        QString pin;
        QByteArray hash;
        bool matches;
    };
    // Besides a wrong, empty or 8000-character PIN, the hashes cover empty, non-hash, all-'$' and
    // dummy values; only the first case matches.
    const QList<Case> cases{
        {Pin, hash, true},
        {QStringLiteral("4712"), hash, false},
        {QString(), hash, false},
        {QString(8000, QLatin1Char('7')), hash, false},
        {Pin, QByteArray(), false},
        {Pin, "not a hash", false},
        {Pin, QByteArray(300, '$'), false},
        {Pin, dummyPinHash(), false},
    };
    // The first loop shows the processes agree with the in-process verifyPin, and the second shows
    // that both give the expected answer.
    for (const Case &c : cases)
        QCOMPARE(checkers->verify(c.pin, c.hash), verifyPin(c.pin, c.hash));
    for (const Case &c : cases)
        QCOMPARE(checkers->verify(c.pin, c.hash), c.matches);

    // Four threads make three calls each, 12 in all. (t + i) % 2 picks the right PIN on odd sums
    // and "000001" on even ones; for example t = 1, i = 0 sends Pin and expects true. right counts
    // the answers that were correct.
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i)
                if (checkers->verify((t + i) % 2 ? Pin : QStringLiteral("000001"), hash) == bool((t + i) % 2))
                    ++right;
        });
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(right.load(), 12);
}

// A checker that dies is not asked again; with none left the check runs in
// the asking thread, and still answers right.
void TestFilingService::pinCheckers_goOnWithoutAFailedChecker()
{
    QString error;
    const std::unique_ptr<PinCheckers> checkers = PinCheckers::start(1, error);
    QVERIFY2(checkers, qPrintable(error));
    const QByteArray hash = hashPin(Pin);
    QVERIFY(checkers->verify(Pin, hash));
    // Kills the only checker, so the next calls must run in the calling thread.
    QCOMPARE(::kill(pid_t(checkers->processIds().first()), SIGKILL), 0);
    QVERIFY(checkers->verify(Pin, hash));
    // A wrong PIN after the fallback shows that the fallback still checks rather than always
    // agreeing.
    QVERIFY(!checkers->verify(QStringLiteral("4712"), hash));
    QVERIFY(checkers->verify(Pin, hash));
}

void TestFilingService::pinHash_verifiesOnlyItsPin()
{
    const QByteArray hash = hashPin(Pin);
    // The hash uses the encoded Argon2id form, which begins with the algorithm's name.
    QVERIFY(hash.startsWith("$argon2id$"));
    QVERIFY(!hash.contains(Pin.toUtf8()));
    QVERIFY(hashPin(Pin) != hash); // salted
    QVERIFY(verifyPin(Pin, hash));
    QVERIFY(!verifyPin(QStringLiteral("4712"), hash));
    QVERIFY(!verifyPin(QString(), hash));
    QVERIFY(!verifyPin(Pin, QByteArray()));
    // A stored hash that is just the plain PIN text must not verify.
    QVERIFY(!verifyPin(Pin, "4711"));
    QVERIFY(!verifyPin(Pin, QByteArray(300, '$')));
}

// Requests that are no filing at all get a 4xx status, and nothing is looked up.
void TestFilingService::notAFiling_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    // Every row below changes one thing in a valid filing, so its 4xx status is due to that change
    // alone.
    const QByteArray good = document(test::cleanReport());
    const QString path = DefaultFilingPath;
    QByteArray wrongSignature = good;
    // The signature differs only in the case of one letter, so the signature comparison is
    // case-sensitive.
    wrongSignature.replace("this is a valid QVX file", "This is a valid QVX file");

    QTest::newRow("GET") << QByteArray("GET") << path << QByteArray("text/xml") << good << 405
                         << QStringLiteral("Method Not Allowed");
    QTest::newRow("PUT") << QByteArray("PUT") << path << QByteArray("text/xml") << good << 405
                         << QStringLiteral("Method Not Allowed");
    QTest::newRow("other path") << QByteArray("POST") << QStringLiteral("/QVXAPP/Other.aspx") << QByteArray("text/xml")
                                << good << 404 << QStringLiteral("Not Found");
    // A lower-case path gets 404, so path matching is case-sensitive.
    QTest::newRow("path in other case") << QByteArray("POST") << path.toLower() << QByteArray("text/xml") << good << 404
                                        << QStringLiteral("Not Found");
    QTest::newRow("text/plain") << QByteArray("POST") << path << QByteArray("text/plain") << good << 415
                                << QStringLiteral("Unsupported Media Type");
    QTest::newRow("no content type") << QByteArray("POST") << path << QByteArray() << good << 415
                                     << QStringLiteral("Unsupported Media Type");
    // Pads the valid document with spaces up to exactly MaxFilingBytes + 1 bytes: a body of N
    // bytes gets MaxFilingBytes + 1 - N spaces.
    QTest::newRow("1 MiB + 1") << QByteArray("POST") << path << QByteArray("text/xml")
                               << good + QByteArray(MaxFilingBytes + 1 - good.size(), ' ') << 413
                               << QStringLiteral("Content Too Large");
    QTest::newRow("empty body") << QByteArray("POST") << path << QByteArray("text/xml") << QByteArray() << 400
                                << QStringLiteral("Bad Request");
    QTest::newRow("not XML") << QByteArray("POST") << path << QByteArray("text/xml") << QByteArray("hello") << 400
                             << QStringLiteral("Bad Request");
    QTest::newRow("wrong signature") << QByteArray("POST") << path << QByteArray("text/xml") << wrongSignature << 400
                                     << QStringLiteral("Bad Request");
    // A pipe-separated record line, which is not XML at all.
    QTest::newRow("legacy record file") << QByteArray("POST") << path << QByteArray("text/xml")
                                        << QByteArray("12345|8892|Riverside|12/31/2005\r\n") << 400
                                        << QStringLiteral("Bad Request");

    // More officials or branches than the tables hold: a run-time error in the
    // reader, which must refuse the body and not end the server.
    QByteArray emptyOfficials = "<Report cu_number=\"12345\" pin=\"4711\"><signature>this is a valid QVX file"
                                "</signature><Officials>";
    // Fifty-two empty <o/> children overflow the officials table even though none of them holds
    // data.
    emptyOfficials += QByteArray("<o/>").repeated(52) + "</Officials></Report>";
    QTest::newRow("52 empty officials") << QByteArray("POST") << path << QByteArray("text/xml") << emptyOfficials << 400
                                        << QStringLiteral("Bad Request");
    // Copies of a real official and branch, brought to 60 and 205 by repeated(), both over what
    // the tables hold.
    QTest::newRow("60 officials") << QByteArray("POST") << path << QByteArray("text/xml")
                                  << repeated(good, "official", 60) << 400 << QStringLiteral("Bad Request");
    QTest::newRow("205 branches") << QByteArray("POST") << path << QByteArray("text/xml")
                                  << repeated(good, "branch", 205) << 400 << QStringLiteral("Bad Request");

    // Tags whose parse would take a worker for seconds.
    QByteArray attributes65 = good;
    QByteArray many;
    // Builds 65 empty attributes a0 to a64; tagsAtTheLimits_stillFile adds 64 the same way and is
    // accepted, so 65 is the first count refused.
    for (int i = 0; i < 65; ++i)
        many += " a" + QByteArray::number(i) + "=\"\"";
    attributes65.replace("<cu_name>", QByteArray("<cu_name" + many + ">"));
    QTest::newRow("65 attributes on a tag")
        << QByteArray("POST") << path << QByteArray("text/xml") << attributes65 << 400 << QStringLiteral("Bad Request");
    QByteArray longTag = good;
    // One padding attribute of 64 KiB pushes the Report start tag over 64 KiB.
    longTag.replace(" pin=\"", QByteArray(" pad=\"" + QByteArray(64 * 1024, 'x') + "\" pin=\""));
    QTest::newRow("start tag over 64 KiB")
        << QByteArray("POST") << path << QByteArray("text/xml") << longTag << 400 << QStringLiteral("Bad Request");

    // A document type of any kind, and characters no report file can hold,
    // however they are written: the desktop's writer could not write them
    // back, and a retrieval would hand out a file that does not open.
    QByteArray doctype = good;
    doctype.replace("<Report ", "<!DOCTYPE Report SYSTEM \"http://example.org/qvx.dtd\">\r\n<Report ");
    QTest::newRow("document type declaration")
        << QByteArray("POST") << path << QByteArray("text/xml") << doctype << 400 << QStringLiteral("Bad Request");
    QByteArray reference = good;
    reference.replace("<cu_name>", "<cu_name>&#xFFFE;");
    QTest::newRow("U+FFFE as a reference")
        << QByteArray("POST") << path << QByteArray("text/xml") << reference << 400 << QStringLiteral("Bad Request");
    const QString utf16Text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Report cu_number=\"12345\" "
                                             "pin=\"4711\"><signature>this is a valid QVX file</signature><cu_name>") +
                              QChar(0xdc00) + QStringLiteral("</cu_name></Report>");
    // Encodes the text as UTF-16 little-endian by hand, after the FF FE byte-order mark, with the
    // low byte of each unit first; 0xdc00 is a low surrogate with no high surrogate before it.
    QByteArray utf16("\xff\xfe", 2);
    for (const QChar c : std::as_const(utf16Text)) {
        utf16 += char(c.unicode() & 0xff);
        utf16 += char(c.unicode() >> 8);
    }
    QTest::newRow("UTF-16 with a lone surrogate")
        << QByteArray("POST") << path << QByteArray("text/xml") << utf16 << 400 << QStringLiteral("Bad Request");
}

void TestFilingService::notAFiling()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, reason);

    m_store.failing = true; // any look-up would show as a 503
    FilingService service(m_store, m_clock);
    // No client address; the test does not look at network handling.
    const FilingReply reply = service.handle({method, path, contentType, body, QString()});
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, reason);
    // The body must be the standard reason phrase for the status, as reasonPhrase gives it.
    QCOMPARE(reasonPhrase(status), reason.toLatin1());
    QVERIFY(m_store.stored.isEmpty());
}

// Filings that reach the checks: status 200 and a body the credit union can act
// on; only an accepted report is stored, and the PIN is in no answer.
void TestFilingService::answers_data()
{
    QTest::addColumn<Report>("report");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("outcome");
    // The number of wrong PINs on record for the report's charter after the filing.
    QTest::addColumn<int>("wrongPinsAfter");

    const Report clean = test::cleanReport();
    QTest::newRow("accepted") << clean << Pin << QString() << QStringLiteral("Transmission Successful!")
                              << QStringLiteral("accepted") << 0;
    // answers() looks up this row's tag and sends a mixed-case type with a charset parameter, so
    // the content-type check ignores case and parameters.
    QTest::newRow("content type with charset")
        << clean << Pin << QString() << QStringLiteral("Transmission Successful!") << QStringLiteral("accepted") << 0;
    QTest::newRow("wrong PIN") << clean << QStringLiteral("4712") << QString()
                               << QStringLiteral("Invalid PIN for charter 12345.") << QStringLiteral("wrong-pin") << 1;
    QTest::newRow("no PIN") << clean << QString() << QString() << QStringLiteral("Invalid PIN for charter 12345.")
                            << QStringLiteral("wrong-pin") << 1;
    // A trailing blank is not trimmed: the PIN counts as wrong.
    QTest::newRow("PIN with a blank") << clean << QStringLiteral("4711 ") << QString()
                                      << QStringLiteral("Invalid PIN for charter 12345.") << QStringLiteral("wrong-pin")
                                      << 1;

    Report unknown = clean;
    unknown.setHeader(slot::cu_number, QStringLiteral("54321"));
    QTest::newRow("unknown charter") << unknown << Pin << QString()
                                     << QStringLiteral("Charter number 54321 is not known to Vantor.")
                                     << QStringLiteral("unknown-charter") << 0;
    Report noPinIssued = clean;
    noPinIssued.setHeader(slot::cu_number, QStringLiteral("500"));
    // Charter 500 has no PIN issued, yet it is answered and counted exactly like a wrong PIN.
    QTest::newRow("no PIN issued") << noPinIssued << Pin << QString() << QStringLiteral("Invalid PIN for charter 500.")
                                   << QStringLiteral("wrong-pin") << 1;

    // Findings come after the PIN: a stranger learns nothing of the report's faults.
    Report faulty = clean;
    faulty.setHeader(slot::checkdigit, QStringLiteral("8893"));
    faulty.setHeader(slot::fax, QStringLiteral("5551234"));
    faulty.setOfficial(test::Treasurer, ocol::state, QStringLiteral("XX"));
    // Findings are joined by CR LF; the first one keeps its trailing space.
    QTest::newRow("findings") << faulty << Pin << QString()
                              << QStringLiteral("Charter Number and Check Digit Do Not Correspond! \r\n"
                                                "Invalid Fax!\r\n"
                                                "Official Number  3 has invalid State")
                              << QStringLiteral("findings") << 0;
    QTest::newRow("findings, wrong PIN") << faulty << QStringLiteral("1") << QString()
                                         << QStringLiteral("Invalid PIN for charter 12345.")
                                         << QStringLiteral("wrong-pin") << 1;

    // The store's refusal text comes back trimmed of its surrounding spaces.
    QTest::newRow("store refuses") << clean << Pin << QStringLiteral(" Malformed officials table ")
                                   << QStringLiteral("Malformed officials table") << QStringLiteral("not-stored") << 0;
}

void TestFilingService::answers()
{
    QFETCH(Report, report);
    QFETCH(QString, pin);
    QFETCH(QString, refusal);
    QFETCH(QString, expected);
    QFETCH(QString, outcome);
    QFETCH(int, wrongPinsAfter);

    m_store.refusal = refusal;
    const QByteArray contentType =
        QByteArray(QTest::currentDataTag()) == "content type with charset" ? "Text/XML; charset=utf-8" : "text/xml";
    FilingService service(m_store, m_clock);
    const FilingReply reply = service.handle(post(document(report, pin), contentType));

    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, expected);
    QCOMPARE(reply.outcome, outcome);
    // reply.charter carries the charter as the report's header text.
    QCOMPARE(reply.charter, report.header(slot::cu_number));
    // value() gives an empty list for a charter with no entry, so an unknown charter such as 54321
    // expects 0.
    QCOMPARE(m_store.wrongPins.value(report.header(slot::cu_number).toInt()).size(), wrongPinsAfter);
    if (outcome == QLatin1String("accepted")) {
        QCOMPARE(m_store.stored.size(), 1);
        QCOMPARE(m_store.stored.first(), report);
    } else {
        QVERIFY(m_store.stored.isEmpty());
    }
}

// An unknown charter's answer repeats at most its first 16 characters, and only
// a charter number goes to the log.
void TestFilingService::unknownCharter_echoesLittle_data()
{
    QTest::addColumn<QByteArray>("cuNumber"); // as written in the attribute
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("logged");

    QTest::newRow("unknown number") << QByteArray("54321") << QStringLiteral("54321") << QStringLiteral("54321");
    QTest::newRow("not a number") << QByteArray("12a45") << QStringLiteral("12a45") << QString();
    QTest::newRow("ten digits") << QByteArray("1234567890") << QStringLiteral("1234567890") << QString();
    // Character references put CR LF into the attribute. The answer drops the leading space and
    // keeps 16 characters: "12", CR LF, "Evil: " and six x's. Since the value is no number,
    // nothing is logged as the charter.
    QTest::newRow("long, with line ends") << QByteArray(" 12&#13;&#10;Evil: " + QByteArray(60000, 'x') + "&#10;")
                                          << QStringLiteral("12\r\nEvil: xxxxxx") << QString();
    // A character beyond 16 bits is not cut in half.
    const QByteArray emoji = "\xF0\x9F\x98\x80";
    // Fifteen a's put the four-byte character's two UTF-16 units at positions 15 and 16; cutting
    // at 16 would split them, so only the a's are shown.
    QTest::newRow("surrogate pair at 16")
        << QByteArray(QByteArray(15, 'a') + emoji + 'b') << QStringLiteral("aaaaaaaaaaaaaaa") << QString();
}

void TestFilingService::unknownCharter_echoesLittle()
{
    QFETCH(QByteArray, cuNumber);
    QFETCH(QString, shown);
    QFETCH(QString, logged);

    QByteArray body = document(test::cleanReport());
    // Edits the serialised body so that values the Report API would not hold can reach the
    // service.
    body.replace("cu_number=\"12345\"", QByteArray("cu_number=\"" + cuNumber + "\""));
    FilingService service(m_store, m_clock);
    const FilingReply reply = service.handle(post(body));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.outcome, QStringLiteral("unknown-charter"));
    QCOMPARE(reply.body, QStringLiteral("Charter number ") + shown + QStringLiteral(" is not known to Vantor."));
    QCOMPARE(reply.charter, logged);
    QVERIFY(m_store.stored.isEmpty());
}

// 64 attributes on a tag are still a report; the limit is above anything the
// writer or a hand edit puts on one.
void TestFilingService::tagsAtTheLimits_stillFile()
{
    QByteArray body = document(test::cleanReport());
    QByteArray many;
    // 64 attributes, one fewer than the 65 that notAFiling refuses.
    for (int i = 0; i < 64; ++i)
        many += " a" + QByteArray::number(i) + "=\"\"";
    body.replace("<cu_name>", QByteArray("<cu_name" + many + ">"));
    FilingService service(m_store, m_clock);
    const FilingReply reply = service.handle(post(body));
    QCOMPARE(reply.body, QStringLiteral("Transmission Successful!"));
    QCOMPARE(m_store.stored.size(), 1);
    // The stored report equals the clean report, so the extra attributes do not end up in it.
    QCOMPARE(m_store.stored.first(), test::cleanReport());
}

void TestFilingService::storeDown_serviceUnavailable()
{
    // The store fails on lookup, so even a right filing gets 503 and nothing is stored.
    m_store.failing = true;
    FilingService service(m_store, m_clock);
    const FilingReply reply = service.handle(post(document(test::cleanReport())));
    QCOMPARE(reply.status, 503);
    QCOMPARE(reply.body, QStringLiteral("Service Unavailable"));
    QVERIFY(m_store.stored.isEmpty());
}

// Five wrong PINs lock their network out of the charter for 15 minutes from
// the last of them, even with the right PIN; afterwards the right PIN files,
// and a fresh wrong PIN does not lock again at once.
void TestFilingService::lockout_afterFiveWrongPins()
{
    FilingService service(m_store, m_clock);
    const QByteArray right = document(test::cleanReport());
    const QByteArray wrong = document(test::cleanReport(), QStringLiteral("0000"));

    // Five wrong PINs one minute apart: the fifth lands at minute 4, and the loop's last wait
    // brings the clock to minute 5; three more minutes give minute 8, four minutes after the
    // fifth.
    for (int i = 0; i < LockoutWrongPins; ++i) {
        QCOMPARE(service.handle(post(wrong)).body, QStringLiteral("Invalid PIN for charter 12345."));
        m_clock.wait(60 * 1000);
    }
    // 4 minutes after the fifth: locked, whatever the PIN, and nothing counted.
    m_clock.wait(3 * 60 * 1000);
    QCOMPARE(service.handle(post(right)).body, QStringLiteral("Too many wrong PINs; try again later."));
    QCOMPARE(service.handle(post(wrong)).body, QStringLiteral("Too many wrong PINs; try again later."));
    // Still five: attempts refused by the lockout are not recorded as wrong PINs.
    QCOMPARE(m_store.wrongPins.value(Charter).size(), LockoutWrongPins);
    QVERIFY(m_store.stored.isEmpty());

    // Other charters go on filing.
    Report other = test::cleanReport();
    other.setHeader(slot::cu_number, QStringLiteral("500"));
    QCOMPARE(service.handle(post(document(other))).body, QStringLiteral("Invalid PIN for charter 500."));

    // One second before the lock ends, then at its end.
    m_clock.set(test::checkDay().addSecs(4 * 60 + LockoutSecs - 1));
    QCOMPARE(service.handle(post(right)).body, QStringLiteral("Too many wrong PINs; try again later."));
    m_clock.wait(1000);
    QCOMPARE(service.handle(post(right)).body, QStringLiteral("Transmission Successful!"));
    QCOMPARE(m_store.wrongPins.value(Charter).size(), LockoutWrongPins); // still on record

    // A fresh wrong PIN after that does not lock again at once.
    QCOMPARE(service.handle(post(wrong)).body, QStringLiteral("Invalid PIN for charter 12345."));
    QCOMPARE(service.handle(post(right)).body, QStringLiteral("Transmission Successful!"));
}

void TestFilingService::lockout_onlyWithinWindow()
{
    // Wrong PINs 4 minutes apart: the fifth falls 16 minutes after the first.
    QList<QDateTime> spread;
    QList<QDateTime> close;
    for (int i = 0; i < LockoutWrongPins; ++i) {
        // prepend keeps both lists newest first, the order pinLockedOut takes: spread holds
        // minutes 16, 12, 8, 4, 0 and close holds minutes 4, 3, 2, 1, 0.
        spread.prepend(test::checkDay().addSecs(i * 4 * 60));
        close.prepend(test::checkDay().addSecs(i * 60));
    }
    // The newest of close, at minute 4; the lock is measured from it.
    const QDateTime fifth = close.first();
    QVERIFY(!pinLockedOut(spread, spread.first()));
    QVERIFY(pinLockedOut(close, fifth));
    QVERIFY(pinLockedOut(close, fifth.addSecs(LockoutSecs - 1)));
    // The lock ends exactly LockoutSecs after the fifth wrong PIN, so that instant is no longer
    // locked.
    QVERIFY(!pinLockedOut(close, fifth.addSecs(LockoutSecs)));
    // Four wrong PINs never lock, however close together they are.
    QVERIFY(!pinLockedOut(close.mid(0, LockoutWrongPins - 1), fifth));
    // Exactly 15 minutes from first to fifth still counts as within.
    QList<QDateTime> edge = close;
    // Moves the oldest entry to exactly LockoutWindowSecs before the fifth, so the window includes
    // its end.
    edge.last() = fifth.addSecs(-LockoutWindowSecs);
    QVERIFY(pinLockedOut(edge, fifth));
}

// One address guessing across many charters is stopped before it locks them
// all out: past the limit its guesses are neither checked nor counted, while
// other addresses and the charters themselves file on.
void TestFilingService::lockout_perAddress()
{
    // A limit of 8 is reached by the four charters below with two wrong PINs each.
    m_store.addressLimit = 8;
    const int charters[] = {12345, 20001, 20002, 20003};
    for (int charter : charters)
        m_store.addCharter(charter, Pin);
    FilingService service(m_store, m_clock);
    const auto file = [&](int charter, const QString &pin, const QString &client) {
        Report report = test::cleanReport();
        report.setHeader(slot::cu_number, QString::number(charter));
        FilingRequest request = post(document(report, pin));
        request.client = client;
        return service.handle(request);
    };
    // The one address that guesses across all four charters.
    const QString attacker = QStringLiteral("192.0.2.66");
    // Past the PIN, another charter's filing of the clean report has findings:
    // its check digit is 12345's.
    const QString pastThePin = QStringLiteral("findings");
    // Eight wrong PINs in all, two per charter, fewer than LockoutWrongPins for any single
    // charter, so only the address limit can stop the next one.
    for (int charter : charters)
        for (int i = 0; i < 2; ++i)
            QCOMPARE(file(charter, QStringLiteral("000000"), attacker).outcome, QStringLiteral("wrong-pin"));

    // Over the limit, even the right PIN is not looked at, and nothing more is
    // counted against any charter.
    for (const QString &pin : {QStringLiteral("000000"), Pin}) {
        const FilingReply reply = file(20001, pin, attacker);
        QCOMPARE(reply.body, QStringLiteral("Too many wrong PINs; try again later."));
        QCOMPARE(reply.outcome, QStringLiteral("address-locked-out"));
    }
    for (int charter : charters)
        QCOMPARE(m_store.wrongPins.value(charter).size(), 2);
    // Unknown charters stay unknown; other addresses, and requests whose
    // address is not known, go on.
    QCOMPARE(file(54321, Pin, attacker).outcome, QStringLiteral("unknown-charter"));
    QCOMPARE(file(20001, QStringLiteral("000000"), QStringLiteral("198.51.100.1")).outcome,
             QStringLiteral("wrong-pin"));
    // A request without a client address is not counted by address.
    QCOMPARE(file(20002, Pin, QString()).outcome, pastThePin);
    QCOMPARE(file(20003, Pin, QStringLiteral("2001:db8::1")).outcome, pastThePin);

    // The limit looks back one window only.
    m_clock.wait(LockoutWindowSecs * 1000);
    QCOMPARE(file(12345, Pin, attacker).outcome, QStringLiteral("accepted"));

    // Without a limit the address is not counted.
    m_store.addressLimit = 0;
    for (int i = 0; i < 10; ++i)
        file(charters[i % 2], QStringLiteral("000000"), attacker);
    QCOMPARE(file(20003, Pin, attacker).outcome, pastThePin);
}

// Wrong PINs lock out the network they came from (an IPv4 address, an IPv6
// /64), not the charter: the credit union files from anywhere else.
void TestFilingService::lockout_perNetwork_data()
{
    QTest::addColumn<QString>("attacker");
    QTest::addColumn<QString>("creditUnion");
    QTest::addColumn<bool>("lockedOut");
    QTest::newRow("another address") << "192.0.2.66"
                                     << "198.51.100.7" << false;
    QTest::newRow("the next IPv4 address") << "192.0.2.66"
                                           << "192.0.2.67" << false;
    QTest::newRow("the same address") << "192.0.2.66"
                                      << "192.0.2.66" << true;
    QTest::newRow("the same IPv6 /64") << "2001:db8:1:2::66"
                                       << "2001:db8:1:2:aaaa::7" << true;
    QTest::newRow("another IPv6 /64") << "2001:db8:1:2::66"
                                      << "2001:db8:1:3::7" << false;
    QTest::newRow("IPv4 mapped into IPv6") << "::ffff:192.0.2.66"
                                           << "192.0.2.66" << true;
}

void TestFilingService::lockout_perNetwork()
{
    QFETCH(QString, attacker);
    QFETCH(QString, creditUnion);
    QFETCH(bool, lockedOut);

    FilingService service(m_store, m_clock);
    const auto file = [&](const QString &pin, const QString &client) {
        FilingRequest request = post(document(test::cleanReport(), pin));
        request.client = client;
        return service.handle(request);
    };
    // LockoutWrongPins wrong PINs from one network lock that network out of Charter.
    for (int i = 0; i < LockoutWrongPins; ++i)
        QCOMPARE(file(QStringLiteral("000000"), attacker).outcome, QStringLiteral("wrong-pin"));
    // verified counts PIN verifications; a snapshot taken here shows whether the locked attempt
    // verified anything.
    const int verified = m_store.verified;
    const FilingReply locked = file(Pin, attacker);
    QCOMPARE(locked.body, QStringLiteral("Too many wrong PINs; try again later."));
    QCOMPARE(locked.outcome, QStringLiteral("locked-out"));
    QCOMPARE(m_store.verified, verified); // the PIN was not looked at

    // Whether the credit union is refused depends only on whether clientNetwork puts its address
    // in the guessing network.
    const FilingReply reply = file(Pin, creditUnion);
    QCOMPARE(reply.outcome, lockedOut ? QStringLiteral("locked-out") : QStringLiteral("accepted"));
    QCOMPARE(m_store.stored.size(), lockedOut ? 0 : 1);
    // The refused attempts add no wrong PIN to the count.
    QCOMPARE(m_store.wrongPins.value(Charter).size(), LockoutWrongPins);
}

// 100 wrong PINs for one charter, from any networks, lock it for every
// network: refused without a look at the PIN and without a row more, logged
// apart from the other lock-outs, until it is unlocked or a new PIN issued.
void TestFilingService::ceiling_locksEveryNetwork_data()
{
    QTest::addColumn<QString>("lift");
    QTest::addColumn<bool>("lifted");
    QTest::newRow("pin unlock") << "unlock" << true;
    QTest::newRow("a new PIN") << "issue" << true;
    QTest::newRow("a day passes") << "wait" << false;
    QTest::newRow("an unlock dated ahead of the clock") << "unlock ahead" << false;
}

void TestFilingService::ceiling_locksEveryNetwork()
{
    QFETCH(QString, lift);
    QFETCH(bool, lifted);

    // 99 wrong PINs over the last hours, from 33 networks, three each.
    for (int i = 0; i < CharterWrongPinCeiling - 1; ++i)
        m_store.wrongPins[Charter] << FakeFilingStore::WrongPin{m_clock.now().addSecs(-3600 * 5 + i * 60),
                                                                QStringLiteral("203.0.113.%1").arg(i / 3)};
    FilingService service(m_store, m_clock);
    const auto file = [&](const QString &pin, const QString &client) {
        FilingRequest request = post(document(test::cleanReport(), pin));
        request.client = client;
        return service.handle(request);
    };
    // The hundredth wrong PIN, from a fresh network, is still answered as a wrong PIN and brings
    // the count to the ceiling.
    QCOMPARE(file(QStringLiteral("000000"), QStringLiteral("192.0.2.1")).outcome, QStringLiteral("wrong-pin"));
    const int verified = m_store.verified;
    const FilingReply reply = file(Pin, QStringLiteral("198.51.100.7")); // a network that never guessed
    QCOMPARE(reply.body, QStringLiteral("Too many wrong PINs; try again later."));
    QCOMPARE(reply.outcome, QStringLiteral("charter-locked-out"));
    // The reply names the charter-wide lock, while the log row uses the same locked_out outcome as
    // the other lockouts.
    QCOMPARE(m_store.attempts.last().outcome, QStringLiteral("locked_out"));
    QCOMPARE(file(QStringLiteral("000000"), QStringLiteral("198.51.100.8")).outcome,
             QStringLiteral("charter-locked-out"));
    // Neither attempt past the ceiling verified a PIN, and neither added a row; the count stays at
    // the ceiling.
    QCOMPARE(m_store.verified, verified);
    QCOMPARE(m_store.wrongPins.value(Charter).size(), CharterWrongPinCeiling);

    // One minute on, so that the unlock or issue time falls after the last wrong PIN.
    m_clock.wait(60 * 1000);
    // An unlock or a new PIN dated now lifts the ceiling; an unlock dated an hour ahead of the
    // clock does not, and a day passing does not either.
    if (lift == QLatin1String("unlock"))
        m_store.resets[Charter].unlocked = m_clock.now();
    else if (lift == QLatin1String("issue"))
        m_store.resets[Charter].issued = m_clock.now();
    else if (lift == QLatin1String("unlock ahead"))
        m_store.resets[Charter].unlocked = m_clock.now().addSecs(3600);
    else
        m_clock.wait(24 * 3600 * 1000);
    QCOMPARE(file(Pin, QStringLiteral("198.51.100.7")).outcome,
             lifted ? QStringLiteral("accepted") : QStringLiteral("charter-locked-out"));
}

// The ceiling counts consecutive wrong PINs: a right PIN starts its count
// again, though the wrong PINs before it stay on record.
void TestFilingService::ceiling_countsSinceTheLastRightPin()
{
    FilingService service(m_store, m_clock);
    // Adds count wrong PINs one second apart, starting an hour back, four per network.
    const auto guess = [&](int count) {
        for (int i = 0; i < count; ++i)
            m_store.wrongPins[Charter] << FakeFilingStore::WrongPin{m_clock.now().addSecs(-3600 + i),
                                                                    QStringLiteral("203.0.113.%1").arg(i / 4)};
    };
    // Ninety-nine wrong PINs and then the right PIN; two hours later another 99, so 198 are on
    // record but only 99 since the last right PIN, and it still files. The last round of 100
    // reaches the ceiling.
    guess(CharterWrongPinCeiling - 1);
    QCOMPARE(service.handle(post(document(test::cleanReport()))).outcome, QStringLiteral("accepted"));
    m_clock.wait(2 * 3600 * 1000);
    guess(CharterWrongPinCeiling - 1);
    QCOMPARE(service.handle(post(document(test::cleanReport()))).outcome, QStringLiteral("accepted"));
    QCOMPARE(m_store.wrongPins.value(Charter).size(), 2 * (CharterWrongPinCeiling - 1));
    m_clock.wait(2 * 3600 * 1000);
    guess(CharterWrongPinCeiling);
    QCOMPARE(service.handle(post(document(test::cleanReport()))).outcome, QStringLiteral("charter-locked-out"));
}

// A charter without a PIN costs the same Argon2id verification as one with:
// the verifier gets a hash of the same algorithm and cost, made once, and even
// its "yes" is no match.
void TestFilingService::noPin_verifiedAgainstADummyOfTheSameCost()
{
    // A charter that is known but has no PIN hash.
    CharterRecord noPin;
    noPin.known = true;
    QList<QByteArray> seen;
    // A verifier that records each hash it is given and always says yes; judgePin must still
    // answer Wrong.
    const auto yes = [&seen](const QByteArray &hash) {
        seen << hash;
        return true;
    };
    QCOMPARE(judgePin(noPin, m_clock.now(), DefaultAddressWrongPins, yes), PinCheck::Wrong);
    QCOMPARE(judgePin(noPin, m_clock.now(), DefaultAddressWrongPins, yes), PinCheck::Wrong);
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0), seen.at(1));
    // Splitting the encoded hash on '$' gives an empty first part, then the algorithm, the version
    // and the cost parameters; mid(0, 4) keeps those and drops the salt and the digest.
    const auto algorithmAndCost = [](const QByteArray &hash) { return hash.split('$').mid(0, 4); };
    QCOMPARE(algorithmAndCost(seen.first()), algorithmAndCost(hashPin(Pin)));
    // The dummy matches neither an empty PIN nor the real one.
    QVERIFY(!verifyPin(QString(), seen.first()) && !verifyPin(Pin, seen.first()));

    // Through the service: charter 500 has no PIN, and its PIN is looked at.
    Report report = test::cleanReport();
    report.setHeader(slot::cu_number, QStringLiteral("500"));
    FilingService service(m_store, m_clock);
    QCOMPARE(service.handle(post(document(report))).outcome, QStringLiteral("wrong-pin"));
    // One verification took place, as for a charter that has a PIN.
    QCOMPARE(m_store.verified, 1);
}

void TestFilingService::guessablePin_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("guessable");
    // Guessable are runs of a single character, case aside, and straight ascending or descending
    // runs of digits or letters. A run that crosses into punctuation, wraps from 9 to 0, goes in
    // pairs or steps by two, or is one digit off, is not.
    QTest::newRow("000000") << "000000" << true;
    QTest::newRow("aaaaaa") << "aaaaaa" << true;
    QTest::newRow("AaAaAa") << "AaAaAa" << true;
    QTest::newRow("123456") << "123456" << true;
    QTest::newRow("654321") << "654321" << true;
    QTest::newRow("abcdef") << "abcdef" << true;
    QTest::newRow("FEDCBA") << "FEDCBA" << true;
    QTest::newRow("0123456789") << "0123456789" << true;
    QTest::newRow("87654321") << "87654321" << true;
    QTest::newRow("12345678 with one off") << "12345679" << false;
    QTest::newRow("471108") << "471108" << false;
    QTest::newRow("135791") << "135791" << false;
    QTest::newRow("digits into punctuation") << "789:;<" << false;
    QTest::newRow("890123 wraps") << "890123" << false;
    QTest::newRow("112233") << "112233" << false;
}

void TestFilingService::guessablePin()
{
    QFETCH(QString, pin);
    QFETCH(bool, guessable);
    QCOMPARE(qvx::guessablePin(pin), guessable);
}

// Every POST to the filing path is one row of the filing log, whatever its
// answer; other paths and methods are no filing attempts.
void TestFilingService::filingLog_oneRowPerAttempt_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    // -1 when the body is the one passed in; otherwise the size the server read before discarding
    // the body.
    QTest::addColumn<qint64>("oversize"); // as the server hands over a body it threw away
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("outcome"); // "" when no row is expected
    QTest::addColumn<int>("charter");     // -1: null
    QTest::addColumn<QString>("reportDate");
    QTest::addColumn<QString>("reason");

    const QString path = DefaultFilingPath;
    const QByteArray xml = "text/xml";
    const Report clean = test::cleanReport();
    const QString date = QStringLiteral("12/31/2005");
    // Fills in a POST to the filing path as text/xml with no oversize, for the rows that differ
    // only in body, setup and expected row.
    const auto row = [&](const char *name, const QByteArray &body, const QString &setup, const QString &outcome,
                         int charter, const QString &reportDate, const QString &reason) {
        QTest::newRow(name) << QByteArray("POST") << path << xml << body << qint64(-1) << setup << outcome << charter
                            << reportDate << reason;
    };
    row("accepted", document(clean), "", "accepted", Charter, date, "Transmission Successful!");
    Report faulty = clean;
    faulty.setHeader(slot::checkdigit, QStringLiteral("8893"));
    // Only the check digit is wrong, so the whole reason is that one finding with its trailing
    // space.
    row("findings", document(faulty), "", "findings", Charter, date,
        "Charter Number and Check Digit Do Not Correspond! ");
    // Six officials with a bad state: over 200 characters of findings, cut.
    Report manyFindings = clean;
    for (int i = 0; i < manyFindings.officialCount(); ++i)
        manyFindings.setOfficial(i, ocol::state, QStringLiteral("XX"));
    QString findings;
    // arg(i, 2) pads the number to width two, e.g. " 1", which gives the two spaces in "Number
    // 1".
    for (int i = 1; i <= manyFindings.officialCount(); ++i)
        findings += QStringLiteral("Official Number %1 has invalid State\r\n").arg(i, 2);
    QVERIFY(findings.size() > MaxLoggedReason + 10);
    // The logged reason is the first MaxLoggedReason characters of the findings.
    row("findings cut to 200", document(manyFindings), "", "findings", Charter, date, findings.left(MaxLoggedReason));
    row("wrong PIN", document(clean, QStringLiteral("0000")), "", "wrong_pin", Charter, date,
        "Invalid PIN for charter 12345.");
    row("charter locked out", document(clean), "locked", "locked_out", Charter, date,
        "Too many wrong PINs; try again later.");
    // Locked by the address limit, yet logged with the same locked_out outcome as a charter
    // lockout.
    row("address locked out", document(clean), "address-locked", "locked_out", Charter, date,
        "Too many wrong PINs; try again later.");
    row("store refuses", document(clean), "refuse", "not_stored", Charter, date, "Malformed officials table");
    // A store that is down is logged as not_stored, with the 503 phrase as its reason.
    row("store down", document(clean), "down", "not_stored", Charter, date, "Service Unavailable");
    Report unknown = clean;
    unknown.setHeader(slot::cu_number, QStringLiteral("54321"));
    row("unknown charter number", document(unknown), "", "unknown_charter", 54321, date,
        "Charter number 54321 is not known to Vantor.");
    unknown.setHeader(slot::cu_number, QStringLiteral("12a45"));
    unknown.setHeader(slot::Report_Date, QStringLiteral("soon"));
    // A non-numeric charter is logged as null and an unparsable date as empty, while the answer
    // still echoes what was sent.
    row("no charter number, no date", document(unknown), "", "unknown_charter", -1, QString(),
        "Charter number 12a45 is not known to Vantor.");
    Report isoDate = clean;
    isoDate.setHeader(slot::Report_Date, QStringLiteral("2005-12-31"));
    // A report dated 2005-12-31 is logged as 12/31/2005, the MM/DD/YYYY form.
    row("date as the report gives it, MM/DD/YYYY", document(isoDate, QStringLiteral("0000")), "", "wrong_pin", Charter,
        date, "Invalid PIN for charter 12345.");
    row("not XML", QByteArray("hello"), "", "bad_request", -1, QString(), "Bad Request");
    // The clean document plus MaxFilingBytes spaces is over the limit, and is logged as
    // bad_request with the 413 phrase.
    row("1 MiB + 1", document(clean) + QByteArray(MaxFilingBytes, ' '), "", "bad_request", -1, QString(),
        "Content Too Large");
    QTest::newRow("text/plain") << QByteArray("POST") << path << QByteArray("text/plain") << document(clean)
                                << qint64(-1) << ""
                                << "bad_request" << -1 << QString() << "Unsupported Media Type";
    // An empty body with oversizeBody set stands for a body the server discarded; its logged size
    // is the 5 MiB it read.
    QTest::newRow("thrown away by the server")
        << QByteArray("POST") << path << xml << QByteArray() << qint64(5 * 1024 * 1024) << ""
        << "bad_request" << -1 << QString() << "Content Too Large";
    QTest::newRow("GET") << QByteArray("GET") << path << xml << QByteArray() << qint64(-1) << ""
                         << "" << -1 << QString() << QString();
    QTest::newRow("other path") << QByteArray("POST") << QStringLiteral("/other") << xml << document(clean)
                                << qint64(-1) << ""
                                << "" << -1 << QString() << QString();
    // A discarded body on another path is still no filing attempt, and writes no row.
    QTest::newRow("thrown away, other path")
        << QByteArray("POST") << QStringLiteral("/other") << xml << QByteArray() << qint64(5 * 1024 * 1024) << ""
        << "" << -1 << QString() << QString();
}

void TestFilingService::filingLog_oneRowPerAttempt()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(qint64, oversize);
    QFETCH(QString, setup);
    QFETCH(QString, outcome);
    QFETCH(int, charter);
    QFETCH(QString, reportDate);
    QFETCH(QString, reason);

    const QString client = QStringLiteral("192.0.2.9");
    if (setup == QLatin1String("refuse"))
        m_store.refusal = QStringLiteral("Malformed officials table");
    if (setup == QLatin1String("down"))
        m_store.failing = true;
    // Five wrong PINs from this client one minute ago lock its network out of Charter.
    if (setup == QLatin1String("locked"))
        for (int i = 0; i < LockoutWrongPins; ++i)
            m_store.wrongPins[Charter] << FakeFilingStore::WrongPin{m_clock.now().addSecs(-60), client};
    // A limit of 1, reached by one wrong PIN for charter 500 from the same client.
    if (setup == QLatin1String("address-locked")) {
        m_store.addressLimit = 1;
        m_store.wrongPins[500] << FakeFilingStore::WrongPin{m_clock.now().addSecs(-60), client};
    }
    FilingService service(m_store, m_clock);
    FilingRequest request{method, path, contentType, body, client};
    request.oversizeBody = oversize;
    const FilingReply reply = service.handle(request);

    // The log is working in every row, so no failure is reported.
    QCOMPARE(reply.logFailure, QString());
    if (outcome.isEmpty()) {
        QVERIFY(m_store.attempts.isEmpty());
        return;
    }
    QCOMPARE(m_store.attempts.size(), 1);
    const FilingAttempt &a = m_store.attempts.first();
    QCOMPARE(a.outcome, outcome);
    QCOMPARE(a.reason, reason);
    // The reply body begins with the logged reason; when the findings were cut, the reason is a
    // prefix of the body.
    QVERIFY(reply.body.startsWith(a.reason));
    QCOMPARE(a.charter, charter < 0 ? std::optional<int>() : std::optional<int>(charter));
    QCOMPARE(a.reportDate, reportDate);
    QCOMPARE(a.client, client);
    // The logged size is the discarded body's size when one is given, and otherwise the size of
    // the body handed over.
    QCOMPARE(a.bodySize, oversize >= 0 ? oversize : body.size());
    QCOMPARE(a.at, m_clock.now().toUTC());
    // The time is stored in UTC, not merely converted to the same instant.
    QCOMPARE(a.at.timeSpec(), Qt::UTC);
}

// The filing log cannot be written: the answer to a filing that was not
// accepted is as it would have been; the reply carries why, for the text log.
void TestFilingService::filingLog_failureLeavesTheAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("wrong PIN") << document(test::cleanReport(), QStringLiteral("0000"));
    Report faulty = test::cleanReport();
    faulty.setHeader(slot::fax, QStringLiteral("5551234"));
    QTest::newRow("findings") << document(faulty);
    QTest::newRow("not XML") << QByteArray("hello");
}

void TestFilingService::filingLog_failureLeavesTheAnswer()
{
    QFETCH(QByteArray, body);

    FilingService service(m_store, m_clock);
    const FilingReply logged = service.handle(post(body));
    // The working log wrote one row for the first request.
    QCOMPARE(m_store.attempts.size(), 1);
    // Rebuilds m_store in place and resets the clock; service keeps using this same store, which
    // is now empty.
    init();
    // Every log write now fails, and the reply's logFailure carries the store's message.
    m_store.logFailing = true;
    const FilingReply unlogged = service.handle(post(body));

    QCOMPARE(unlogged.status, logged.status);
    QCOMPARE(unlogged.body, logged.body);
    QCOMPARE(unlogged.outcome, logged.outcome);
    QCOMPARE(unlogged.charter, logged.charter);
    QVERIFY(m_store.stored.isEmpty());
    QVERIFY(m_store.attempts.isEmpty());
    QCOMPARE(logged.logFailure, QString());
    QCOMPARE(unlogged.logFailure, QStringLiteral("filing log: disk full"));
}

// An accepted filing is stored with its row of the filing log, by the store,
// or not at all: when the row cannot be written the credit union is told to
// file again later, and nothing is stored. Its row is written once.
void TestFilingService::filingLog_acceptedOnlyWithItsRow()
{
    FilingService service(m_store, m_clock);
    m_store.logFailing = true;
    // An accepted report whose row cannot be written is answered as unavailable, and nothing is
    // stored.
    const FilingReply unlogged = service.handle(post(document(test::cleanReport())));
    QCOMPARE(unlogged.status, 503);
    QCOMPARE(unlogged.body, QStringLiteral("Service Unavailable"));
    QVERIFY(m_store.stored.isEmpty());
    QVERIFY(m_store.attempts.isEmpty());
    QCOMPARE(unlogged.logFailure, QStringLiteral("filing log: disk full")); // its not_stored row failed too

    m_store.logFailing = false;
    // With the log working again the same filing is accepted, and exactly one row is written for
    // it.
    const FilingReply logged = service.handle(post(document(test::cleanReport())));
    QCOMPARE(logged.body, filing_text::Accepted);
    QCOMPARE(logged.logFailure, QString());
    QCOMPARE(m_store.stored.size(), 1);
    QCOMPARE(m_store.attempts.size(), 1);
    const FilingAttempt &row = m_store.attempts.first();
    // The row is checked field by field against the accepted filing: outcome, reason, charter,
    // report date, client address and time.
    QCOMPARE(row.outcome, filing_outcome::Accepted);
    QCOMPARE(row.reason, filing_text::Accepted);
    QCOMPARE(row.charter, std::optional<int>(Charter));
    QCOMPARE(row.reportDate, QStringLiteral("12/31/2005"));
    QCOMPARE(row.client, QStringLiteral("127.0.0.1"));
    QCOMPARE(row.at, m_clock.now().toUTC());
}

QTEST_GUILESS_MAIN(TestFilingService)
#include "test_filing_service.moc"
