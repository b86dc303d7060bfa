// The server upload: the name rules, the scope, the call sequence against a
// recording pool and data object, and File > Upload through the real windows.

#include "agency/demo_agency.h"
#include "app/application.h"
#include "app/mdi_main.h"
#include "central/central_database.h"
#include "central/report_store.h"
#include "central/sql_components.h"
#include "core/app_state.h"
#include "core/report_files.h"
#include "forms/frm_branch.h"
#include "forms/qvxmain.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "regional/retrieval.h"
#include "report/report_file.h"
#include "submission/connection_state.h"
#include "submission/server_fakes.h"
#include "submission/server_upload.h"
#include "submission/upload_tool.h"
#include "support/central_db_support.h"
#include "support/test_support.h"
#include "validation/check_digit.h"
#include "validation/clean_report.h"
#include "validation/zip_table.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <thread>

using namespace qvx;

namespace {

// One line per box the user met.
QString box(const QString &prompt, int style, const QString &title)
{
    // One line per box: the title, the style number in brackets, then the prompt.
    return title + QStringLiteral(" [") + QString::number(style) + QStringLiteral("] ") + prompt;
}

// All boxes shown, in order. A failed save's prompt is cut back to its fixed start plus an
// ellipsis, so tests compare against NotSaved whatever reason the system gave.
QStringList boxes(const ScriptedDialogs &dialogs)
{
    static const QString notSaved = QStringLiteral("The report was not saved: ");
    QStringList out;
    for (const auto &s : dialogs.shown())
        out << box(s.prompt.startsWith(notSaved) ? notSaved + QStringLiteral("\u2026") : s.prompt, s.style, s.title);
    return out;
}

// Expected box lines shared by several tests, each built with box() the same way boxes() builds
// what was shown.
const QString Denied = box(QStringLiteral("Permission Not Granted; Access Denied!"), OKOnly, QStringLiteral("QVX5"));
const QString SaveChanges = box(QStringLiteral("Save Changes?"), YesNo | Question, QStringLiteral("Vantor Quorix"));
const QString CertRequired = box(QStringLiteral("Security Compliance Certification is Required!"), OKOnly | Critical,
                                 QStringLiteral("Critical Error"));
// A failed save's box, whatever the system's reason.
const QString NotSaved =
    box(QStringLiteral("The report was not saved: \u2026"), OKOnly | Critical, QStringLiteral("Vantor Quorix"));
const QString NotVerified = box(QStringLiteral("Addresses Not Verifed! Do you want to continue with Upload?"),
                                YesNo | Question, QStringLiteral("Warning!"));

// The connection as every upload makes it, up to Object Created.
const QStringList Connected{
    QStringLiteral("objGetProjInstance KorvelSvr.ClsPoolInterface"),
    QStringLiteral("objGetClassInstance KorvelSvr.ClsTheRDO"),
    QStringLiteral("ComputerName="),
    QStringLiteral("UserName=E1234"),
};
// The calls that close every connection, in this order: the data object released, the pool
// instance returned, the pool released.
const QStringList Released{
    QStringLiteral("release data object"),
    QStringLiteral("ReturnProjInstance 7 3"),
    QStringLiteral("release pool"),
};

// One upload's world: app state, scripted dialogs, a fixed clock, and a fake server installed into
// the state that records every call. statuses, busy and refreshed collect what the hooks report.
struct Env
{
    AppState state;
    ScriptedDialogs dialogs;
    // A fixed clock records the waits asked of it, so retry delays are counted rather than slept.
    FixedClock clock{test::checkDay()};
    Context ctx{state, dialogs, clock};
    std::shared_ptr<test::FakeServer> server = test::installFakeServer(state);
    QStringList statuses;
    QList<bool> busy;
    int refreshed = 0;

    // A type 2 user with permission level A, region 3 and scope VA, holding a clean report. Tests
    // change single fields from here.
    Env()
    {
        state.appType = QStringLiteral("2");
        state.employeeNumber = QStringLiteral("E1234");
        state.employeeRegion = QStringLiteral("3");
        state.scopeCode = QStringLiteral("VA");
        state.permissionLevels = {QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A")};
        state.report = test::cleanReport();
    }

    // Hooks for the status text, the grid refresh and the busy flag, in that order. Each one only
    // records what it is given.
    UploadHooks hooks()
    {
        return {[this](const QString &t) { statuses << t; }, [this] { ++refreshed; }, [this](bool on) { busy << on; }};
    }
};

// Acts in every modal window that opens while it lives: Close in the SEO
// window, Yes or No in the certification, Close in the messages window.
class WindowDriver
{
public:
    // Each time the next modal window opens, the driver clicks its button and then arms itself
    // again. That way it handles every modal window that opens while it exists.
    explicit WindowDriver(bool certify) : m_certify(certify) { arm(); }
    // The handler may still be pending when the driver is destroyed. It captures m_live by value
    // and returns at once once this is false, rather than touching a destroyed driver.
    ~WindowDriver() { *m_live = false; }
    WindowDriver(const WindowDriver &) = delete;
    WindowDriver &operator=(const WindowDriver &) = delete;

    QStringList seen;

private:
    void arm()
    {
        test::onNextModal([this, live = m_live](QWidget *w) {
            if (!*live)
                return;
            seen << w->objectName();
            // The certification window gets Yes or No as the driver was built. Every other window
            // gets its cmdClose button. A window without that button is closed directly.
            const char *button =
                seen.last() == QLatin1String("FrmSecComp") ? (m_certify ? "CmdYes" : "CmdNo") : "cmdClose";
            if (auto *b = w->findChild<QPushButton *>(QLatin1String(button)))
                QTest::mouseClick(b, Qt::LeftButton);
            else
                w->close();
            arm();
        });
    }

    bool m_certify;
    std::shared_ptr<bool> m_live = std::make_shared<bool>(true);
};

// Right keeps the report's state in line with the zip table. Mismatch sets the report's state to
// MD against VA zip codes. NoTable points at a database file that does not exist.
enum class Zip { Right, Mismatch, NoTable };
// One upload command run. The defaults describe a saved, unchanged report that is certified and
// clean and gets a blank answer from the server, which counts as success.
struct CommandCase
{
    QString reportDate = QStringLiteral("12/31/2005");
    bool saved = true;
    // Set together with a report file name too long for the save's temporary file.
    bool saveFails = false; // the report's file can be read and moved, but not written
    bool changed = false;
    bool certify = true;
    bool gateErrors = false;
    Zip zip = Zip::Right;
    QList<MsgResult> answers;
    QString serverAnswer = QStringLiteral(" ");
};

} // namespace

// Registered so that a whole CommandCase can be a QTest data column.
Q_DECLARE_METATYPE(CommandCase)
Q_DECLARE_METATYPE(QList<qvx::MsgResult>)

class TestServerUpload : public QObject
{
    Q_OBJECT

private slots:
    void stripNamePunctuation_data();
    void stripNamePunctuation();
    void deriveSecurityFlag_data();
    void deriveSecurityFlag();
    void cleanOfficialNames();
    void reportArrays_coverTheCounts();
    void uploadReportToServer_data();
    void uploadReportToServer();
    void poolThatCannotBeCreated();
    void uploadCommand_data();
    void uploadCommand();
    void endToEnd_data() { test::addEngineRows(); }
    void endToEnd();
    void serverStoppedMidUpload_thenSucceeds();
    void uploadTool_asProcess_data() { test::addEngineRows(); }
    void uploadTool_asProcess();
    void uploadTool_judgesCertificationAsTheWindow_data();
    void uploadTool_judgesCertificationAsTheWindow();
    void lockHeld_commandsGiveUpWithMessage_data();
    void lockHeld_commandsGiveUpWithMessage();
};

namespace {

// Riverside (12345, join 7) in region 3, Virginia; Bayside (60001, join 8)
// in region 5, Maryland.
QStringList agencyRows()
{
    return {QStringLiteral("insert into CU030 values (12345, 'Riverside FCU', '3', 'S1', 4, 'VA', 'Active', 7)"),
            QStringLiteral("insert into CU030 values (60001, 'Bayside CU', '5', 'S2', 2, 'MD', 'Active', 8)")};
}

// The report of a credit union as the upload expects it: clean, certified,
// with the statements made.
Report agencyReport(const QString &charter)
{
    // The check digit is computed from the charter passed in, so a report for any charter passes
    // that check.
    Report r = test::cleanReport();
    r.setHeader(slot::cu_number, charter);
    r.setHeader(slot::checkdigit, ComputeCheckDigit(charter));
    r.setHeader(slot::official_changed, QStringLiteral("0"));
    r.setHeader(slot::comments, QStringLiteral("No change"));
    r.setHeader(slot::cert_name, QStringLiteral("Pat Adams"));
    r.setHeader(slot::cert_title, QStringLiteral("Chairperson"));
    r.setHeader(slot::cert_date, QStringLiteral("01/10/2006"));
    return r;
}

// Every row of the query, cells joined by '|' and rows by newlines; no rows give an empty string.
// When the query fails, its error text is returned instead, so a comparison with that value fails
// and shows why.
QString stored(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        return q.lastError().text();
    QStringList rows;
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char('\n'));
}

// Runs statements on a database of its own connection, after making the
// schema when asked; the first failure, or "".
QString execOn(const QString &address, const QStringList &statements, bool makeSchema = false)
{
    // The inner block ends the database and query handles before closeCentralDatabase(name). No
    // handle to the named connection is still alive when it is closed.
    const QString name = QStringLiteral("exec-on");
    QString error;
    {
        QSqlDatabase db = openCentralDatabase(address, name, error);
        // The schema is made first only when asked. The statements run in order and stop at the
        // first that fails; its text and the database's error become the result.
        if (db.isValid() && (!makeSchema || createCentralSchema(db, error))) {
            QSqlQuery q(db);
            for (const QString &s : statements) {
                if (!q.exec(s)) {
                    error = s + QStringLiteral(": ") + q.lastError().text();
                    break;
                }
            }
        }
    }
    closeCentralDatabase(name);
    return error;
}

// If the database cannot be opened, out holds the open's error text, not query rows.
QString queryOn(const QString &address, const QString &sql)
{
    const QString name = QStringLiteral("query-on");
    QString out;
    {
        QSqlDatabase db = openCentralDatabase(address, name, out);
        if (db.isValid())
            out = stored(db, sql);
    }
    closeCentralDatabase(name);
    return out;
}

// The zip table built into the build folder. It is used by the tests that run against real data.
const QString RealZipTable = QStringLiteral(QVX_BUILD_DIR "/data/cl_data.sqlite");

} // namespace

// The rows define the rule by example. "Smith, Jr." becomes "Smith Jr" and "a,,b" becomes "a  b".
// A trailing comma or stop goes together with the blanks after it, but a tab is kept: "Lee,\t"
// gives "Lee \t".
void TestServerUpload::stripNamePunctuation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("Smith, Jr.") << "Smith, Jr."
                                << "Smith Jr";
    QTest::newRow("J.R.") << "J.R."
                          << "J R";
    QTest::newRow("St.John") << "St.John"
                             << "St John";
    QTest::newRow("A.") << "A."
                        << "A";
    QTest::newRow("O'Brien, Jr.") << "O'Brien, Jr."
                                  << "O'Brien Jr";
    QTest::newRow("comma alone") << ","
                                 << "";
    QTest::newRow("two stops") << ".."
                               << " ";
    QTest::newRow("two commas") << "a,,b"
                                << "a  b";
    QTest::newRow("trailing comma and blanks go") << "Lee,   "
                                                  << "Lee";
    QTest::newRow("a tab after the last comma is no blank") << "Lee,\t"
                                                            << "Lee \t";
    // Without a comma or stop, blanks at either end are kept.
    QTest::newRow("nothing to strip") << " Ann Marie "
                                      << " Ann Marie ";
    QTest::newRow("empty") << ""
                           << "";
}

void TestServerUpload::stripNamePunctuation()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(StripNamePunctuation(text), result);
}

// The region is always passed as "3  ", so the G and R rows show the trailing blanks dropped: the
// flag is "G3". The scope loses its trailing blank but keeps a tab: "VA\t " gives "SVA\t".
void TestServerUpload::deriveSecurityFlag_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("scope");
    const QString denied = QStringLiteral("Permission Not Granted; Access Denied!");
    QTest::newRow("A: any credit union") << "A"
                                         << ""
                                         << ""
                                         << "VA ";
    QTest::newRow("G: the region") << "G"
                                   << "G3"
                                   << ""
                                   << "VA ";
    QTest::newRow("R: the region") << "R"
                                   << "R3"
                                   << ""
                                   << "VA ";
    QTest::newRow("S: the scope") << "S"
                                  << "SVA"
                                  << ""
                                  << "VA ";
    // Only N is refused. Lower case s and an empty level produce neither a flag nor an error, the
    // same as A.
    QTest::newRow("N: refused") << "N"
                                << "" << denied << "VA ";
    QTest::newRow("lower case is another level") << "s"
                                                 << ""
                                                 << ""
                                                 << "VA ";
    QTest::newRow("a tab is part of the scope") << "S"
                                                << "SVA\t"
                                                << ""
                                                << "VA\t ";
    QTest::newRow("empty level") << ""
                                 << ""
                                 << ""
                                 << "VA ";
}

void TestServerUpload::deriveSecurityFlag()
{
    QFETCH(QString, level);
    QFETCH(QString, flag);
    QFETCH(QString, error);
    QFETCH(QString, scope);
    // Preset to a value the function never produces, so each row proves the error text was set,
    // emptied on success included.
    QString errorText = QStringLiteral("left over");
    QCOMPARE(DeriveSecurityFlag(level, QStringLiteral("3  "), scope, errorText), flag);
    QCOMPARE(errorText, error);
}

// Punctuation is stripped from last name, first name and middle initial. The middle initial is
// then cut to its first character after blanks are trimmed: "  q.x " gives "q". The title column
// is left alone.
void TestServerUpload::cleanOfficialNames()
{
    Report r = test::cleanReport();
    r.setOfficial(0, ocol::lastname, QStringLiteral("O'Brien, Jr."));
    r.setOfficial(0, ocol::firstname, QStringLiteral("J.R."));
    r.setOfficial(0, ocol::midinit, QStringLiteral("B."));
    r.setOfficial(1, ocol::midinit, QStringLiteral("  q.x "));
    r.setOfficial(2, ocol::midinit, QStringLiteral("   "));
    r.setOfficial(3, ocol::title, QStringLiteral("Manager/CEO."));
    r.setOfficial(4, ocol::midinit, QStringLiteral("\u00a0K."));
    // A row beyond the count is not the report's and stays as it is.
    r.setOfficial(r.officialCount(), ocol::lastname, QStringLiteral("Old, Row."));
    CleanOfficialNames(r);
    QCOMPARE(r.official(0, ocol::lastname), QStringLiteral("O'Brien Jr"));
    QCOMPARE(r.official(0, ocol::firstname), QStringLiteral("J R"));
    QCOMPARE(r.official(0, ocol::midinit), QStringLiteral("B"));
    QCOMPARE(r.official(1, ocol::midinit), QStringLiteral("q"));
    // A middle initial of blanks only is left as it was.
    QCOMPARE(r.official(2, ocol::midinit), QStringLiteral("   "));
    QCOMPARE(r.official(3, ocol::title), QStringLiteral("Manager/CEO."));
    // Only blanks are trimmed: a no-break space is the initial's first character.
    QCOMPARE(r.official(4, ocol::midinit), QStringLiteral("\u00a0"));
    QCOMPARE(r.official(r.officialCount(), ocol::lastname), QStringLiteral("Old, Row."));
}

void TestServerUpload::reportArrays_coverTheCounts()
{
    // 50 officials and 200 branches. The arrays have exactly those counts: 26 header slots, 13
    // columns per official and 8 per branch.
    const Report r = test::fullReport(50, 200);
    const ReportArrays a = ReportArrays::from(r);
    QCOMPARE(a.header.size(), 26);
    QCOMPARE(a.header.at(slot::comments), r.header(slot::comments));
    QCOMPARE(a.officials.size(), 50);
    QCOMPARE(a.officials.at(49).size(), 13);
    QCOMPARE(a.officials.at(49).at(ocol::acctnumber), r.official(49, ocol::acctnumber));
    QCOMPARE(a.branches.size(), 200);
    QCOMPARE(a.branches.at(199).size(), 8);
    QCOMPARE(a.branches.at(199).at(bcol::isforeign), r.branch(199, bcol::isforeign));
}

// projectFailures and classFailures are how many attempts the fake refuses before it answers.
// waits is the number of seconds the clock was asked to wait.
void TestServerUpload::uploadReportToServer_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("projectFailures");
    QTest::addColumn<int>("classFailures");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("addRaises");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("lastStatus");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("waits");

    // What an upload sends after connecting, in order: the security flag, computer and user names,
    // the report, then CloseIt. The level A flag is empty.
    const QStringList sent{QStringLiteral("SecurityFlag="), QStringLiteral("ComputerName="),
                           QStringLiteral("UserName=E1234"), QStringLiteral("AddReport error text [ ]"),
                           QStringLiteral("CloseIt")};
    QStringList sentAsState = sent;
    // Level S sends S followed by the state's scope.
    sentAsState[0] = QStringLiteral("SecurityFlag=SVA");

    // Empty and blank answers both count as success. The next row shows that any number of blanks
    // does too.
    QTest::newRow("blank answer is success") << "A" << 0 << 0 << " " << false << true << QStringList()
                                             << "Upload Successful" << Connected + sent + Released << 0;
    QTest::newRow("empty answer is success") << "A" << 0 << 0 << "" << false << true << QStringList()
                                             << "Upload Successful" << Connected + sent + Released << 0;
    QTest::newRow("state scope sent") << "S" << 0 << 0 << "  " << false << true << QStringList() << "Upload Successful"
                                      << Connected + sentAsState + Released << 0;
    QTest::newRow("refused, text as received")
        << "S" << 0 << 0 << " Report Belongs to Another State. " << false << false
        << QStringList{box(QStringLiteral(" Report Belongs to Another State. "), OKOnly, QStringLiteral("QVX5"))}
        << "Upload Failed" << Connected + sentAsState + Released << 0;
    // A tab is not trimmed, so the answer is not blank: it is refused and shown exactly as
    // received.
    QTest::newRow("a tab is no blank: refused")
        << "A" << 0 << 0 << "\t" << false << false
        << QStringList{box(QStringLiteral("\t"), OKOnly, QStringLiteral("QVX5"))} << "Upload Failed"
        << Connected + sent + Released << 0;
    // Level N still connects and releases, but sends nothing. The last status is the one set on
    // connecting.
    QTest::newRow("level N: connected, nothing sent") << "N" << 0 << 0 << " " << false << false << QStringList{Denied}
                                                      << "Object Created" << Connected + Released << 0;
    // AddReport raises, so CloseIt is never called, yet the connection is still released in full.
    // The first four sent calls are all that reach the server.
    QTest::newRow("lost during AddReport")
        << "A" << 0 << 0 << " " << true << false
        << QStringList{box(QStringLiteral("-2147467259 - Connection lost"), OKOnly, QStringLiteral("QVX5"))}
        << "Object Created" << Connected + sent.mid(0, 4) + Released << 0;

    // Two project failures add two more project calls after the first, and one class failure adds
    // one more class call. That makes three retries, each waiting one second: waits is 3.
    QStringList retried = Connected;
    retried.insert(1, QStringLiteral("objGetProjInstance KorvelSvr.ClsPoolInterface"));
    retried.insert(1, QStringLiteral("objGetProjInstance KorvelSvr.ClsPoolInterface"));
    retried.insert(4, QStringLiteral("objGetClassInstance KorvelSvr.ClsTheRDO"));
    QTest::newRow("retries then success") << "A" << 2 << 1 << " " << false << true << QStringList()
                                          << "Upload Successful" << retried + sent + Released << 3;

    // After eleven refused project requests the upload gives up. No data object is ever made, and
    // only the pool is returned and released.
    QStringList projectGaveUp;
    for (int i = 0; i < 11; ++i)
        projectGaveUp << QStringLiteral("objGetProjInstance KorvelSvr.ClsPoolInterface");
    QTest::newRow("project instance gives up after 11")
        << "A" << 11 << 0 << " " << false << false << QStringList()
        << "Requesting Project Instance. Please Wait For Retry  11..."
        << projectGaveUp + QStringList{QStringLiteral("ReturnProjInstance -1 -1"), QStringLiteral("release pool")}
        << 11;
    // One project request succeeds, then eleven class requests fail. The last status shown is the
    // retry text in its own wording.
    QStringList classGaveUp{QStringLiteral("objGetProjInstance KorvelSvr.ClsPoolInterface")};
    for (int i = 0; i < 11; ++i)
        classGaveUp << QStringLiteral("objGetClassInstance KorvelSvr.ClsTheRDO");
    QTest::newRow("data object gives up after 11")
        << "A" << 0 << 11 << " " << false << false << QStringList()
        << "Requesting Object From Zembra. Please Wait For Retry  12..."
        << classGaveUp + QStringList{QStringLiteral("ReturnProjInstance 7 -1"), QStringLiteral("release pool")} << 11;
}

// The same connection, sending and cleaning path for every row, checked against the fake's call
// log.
void TestServerUpload::uploadReportToServer()
{
    QFETCH(QString, level);
    QFETCH(int, projectFailures);
    QFETCH(int, classFailures);
    QFETCH(QString, answer);
    QFETCH(bool, addRaises);
    QFETCH(bool, result);
    QFETCH(QStringList, messages);
    QFETCH(QString, lastStatus);
    QFETCH(QStringList, calls);
    QFETCH(int, waits);

    Env env;
    env.state.permissionLevels[0] = level;
    env.server->projectFailures = projectFailures;
    env.server->classFailures = classFailures;
    env.server->answer = answer;
    env.server->addRaises = addRaises;
    env.state.report.setOfficial(0, ocol::lastname, QStringLiteral("O'Brien, Jr."));
    env.state.report.setOfficial(0, ocol::midinit, QStringLiteral("B."));
    // The leading zeros of the account number must reach the server unchanged.
    env.state.report.setOfficial(0, ocol::acctnumber, QStringLiteral("000123"));
    // Cleaning the names must not mark the report as changed. This is checked after the upload.
    env.state.reportChanged = false;

    QCOMPARE(UploadReportToServer(env.ctx, env.hooks()), result);
    QCOMPARE(boxes(env.dialogs), messages);
    QCOMPARE(env.server->calls, calls);
    QCOMPARE(env.statuses.value(0), QStringLiteral("Connecting to Korvel server..."));
    QCOMPARE(env.statuses.last(), lastStatus);
    // The fake clock counts in milliseconds.
    QCOMPARE(env.clock.waited(), qint64(waits) * 1000);
    // Busy is set once and cleared once, in every row, whether the upload succeeded or failed.
    QCOMPARE(env.busy, (QList<bool>{true, false}));
    // No pool or data object stays alive after the upload.
    QCOMPARE(env.server->pools, 0);
    QCOMPARE(env.server->dataObjects, 0);
    QVERIFY(!env.state.reportChanged);

    // Rows that never reached CloseIt have no received report to check.
    if (env.server->count(QStringLiteral("CloseIt")) == 0)
        return;
    // What reached the server: the report in memory with cleaned names, the
    // grid redrawn from it, and the fixed constants.
    QCOMPARE(env.refreshed, 1);
    // Three fixed constants, compared exactly as the fake recorded them.
    QCOMPARE(env.server->constants, (QList<int>{2, 4, 1}));
    const ReportArrays expected = ReportArrays::from(env.state.report);
    QCOMPARE(env.server->received.header, expected.header);
    QCOMPARE(env.server->received.officials, expected.officials);
    QCOMPARE(env.server->received.branches, expected.branches);
    QCOMPARE(env.server->received.officials.at(0).at(ocol::lastname), QStringLiteral("O'Brien Jr"));
    QCOMPARE(env.server->received.officials.at(0).at(ocol::midinit), QStringLiteral("B"));
    QCOMPARE(env.server->received.officials.at(0).at(ocol::acctnumber), QStringLiteral("000123"));
}

// An empty ObjectFactory replaces the fake, so the pool cannot be created. That failure is
// reported at once, without any waiting or retrying.
void TestServerUpload::poolThatCannotBeCreated()
{
    Env env;
    env.state.factory = ObjectFactory();
    QVERIFY(!UploadReportToServer(env.ctx, env.hooks()));
    QCOMPARE(boxes(env.dialogs), QStringList{box(QStringLiteral(" 429 - ActiveX component can't create object"), OKOnly,
                                                 QStringLiteral("QVX5"))});
    QCOMPARE(env.clock.waited(), 0);
    QCOMPARE(env.busy, (QList<bool>{true, false}));
}

// Each row changes the CommandCase left by the previous row until c is reset. Moving a row changes
// what it tests.
void TestServerUpload::uploadCommand_data()
{
    QTest::addColumn<CommandCase>("c");
    QTest::addColumn<QStringList>("windows");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("backedUp");

    const QStringList both{QStringLiteral("frmSEOChange"), QStringLiteral("FrmSecComp")};
    const QString mismatch = box(QStringLiteral("Mailing Address State and Zipcode do not Match! (VA)\n"
                                                "Do you want to continue with Upload?"),
                                 YesNo | Question, QStringLiteral("Warning!"));
    CommandCase c;
    // The report date decides which windows appear. Any 2005 date, 01/01/2005 included, shows both
    // windows; 12/31/2004 shows only the certification; 06/30/2003 shows neither.
    QTest::newRow("2005: both statements, file into BACKUP") << c << both << QStringList() << true << true;
    c.reportDate = QStringLiteral("01/01/2005");
    QTest::newRow("01/01/2005 shows the SEO window") << c << both << QStringList() << true << true;
    c.reportDate = QStringLiteral("12/31/2004");
    QTest::newRow("12/31/2004: certification only")
        << c << QStringList{QStringLiteral("FrmSecComp")} << QStringList() << true << true;
    c.reportDate = QStringLiteral("06/30/2003");
    c.certify = false;
    // No certification window appears for this date, so certify false refuses nothing.
    QTest::newRow("2003: neither, no certification needed") << c << QStringList() << QStringList() << true << true;

    c = CommandCase();
    c.saved = false;
    // With no report file, the report is sent but nothing can go into BACKUP.
    QTest::newRow("never saved: no backup") << c << both << QStringList() << true << false;
    c = CommandCase();
    c.certify = false;
    // Answering No in the certification stops the command before anything is sent.
    QTest::newRow("not certified") << c << both << QStringList{CertRequired} << false << false;
    c = CommandCase();
    c.gateErrors = true;
    // A report with errors opens the messages window and stops with a critical box.
    QTest::newRow("gate stops")
        << c << QStringList{QStringLiteral("frmMessages")}
        << QStringList{box(QStringLiteral("File Was Not Uploaded!  Please Retry After Correcting the Errors!"),
                           OKOnly | Critical, QStringLiteral("Critical Error"))}
        << false << false;
    c = CommandCase();
    c.zip = Zip::Mismatch;
    c.answers = {MsgResult::No};
    // The address question is answered from the queued answers: No stops the upload, Yes lets it
    // go on.
    QTest::newRow("address finding, No") << c << both << QStringList{mismatch} << false << false;
    c.answers = {MsgResult::Yes};
    QTest::newRow("address finding, Yes") << c << both << QStringList{mismatch} << true << true;
    c.zip = Zip::NoTable;
    c.answers = {MsgResult::No};
    QTest::newRow("no zip table, No") << c << both << QStringList{NotVerified} << false << false;
    c.answers = {MsgResult::Yes};
    QTest::newRow("no zip table, Yes") << c << both << QStringList{NotVerified} << true << true;
    c = CommandCase();
    c.serverAnswer = QStringLiteral("Report Belongs to Another Region.");
    // The server's refusal is shown as a box, and the report file stays where it was.
    QTest::newRow("refused: the file stays")
        << c << both << QStringList{box(c.serverAnswer, OKOnly, QStringLiteral("QVX5"))} << true << false;
    c = CommandCase();
    c.changed = true;
    c.answers = {MsgResult::No};
    // Unsaved changes answered No: the report is still sent, and the file as last saved goes into
    // BACKUP.
    QTest::newRow("unsaved changes, No") << c << both << QStringList{SaveChanges} << true << true;

    // A save that fails leaves the older file, which must not go into BACKUP
    // after an upload of the newer report: the command stops after the save's
    // own box, and nothing is sent.
    c = CommandCase();
    c.saveFails = true;
    c.changed = true;
    c.answers = {MsgResult::Yes};
    QTest::newRow("Save Changes? Yes, save fails")
        << c << QStringList() << QStringList{SaveChanges, NotSaved} << false << false;
    c.answers = {MsgResult::No};
    // Save Changes? is answered No, yet the certification still writes the file, and that write
    // fails.
    QTest::newRow("certification's write fails") << c << both << QStringList{SaveChanges, NotSaved} << false << false;
    c.changed = false;
    // Nothing unsaved, but the certification's own save fails.
    QTest::newRow("certification's save fails") << c << both << QStringList{NotSaved} << false << false;
    c.reportDate = QStringLiteral("06/30/2003");
    // No certification is needed here, so nothing is saved, and the long file name does no harm.
    QTest::newRow("2003: nothing saved, so nothing fails") << c << QStringList() << QStringList() << true << true;
}

void TestServerUpload::uploadCommand()
{
    QFETCH(CommandCase, c);
    QFETCH(QStringList, windows);
    QFETCH(QStringList, messages);
    QFETCH(bool, sent);
    QFETCH(bool, backedUp);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Env env;
    // The connection is always reported as up.
    FixedConnectionState connection{true};
    MDImain window{env.ctx};
    // A no-op, so that closing the program from a command cannot end the test run.
    window.endProgram = [] {};
    registerCommands(window, connection);

    const QString csv = dir.filePath(QStringLiteral("zip.csv"));
    // A zip table of two Virginia zip codes. A report whose state is MD therefore draws the
    // mismatch warning.
    QVERIFY(test::writeAll(csv, "zipcode,stateAbbrev,CountyName\n22314,VA,Alexandria\n22315,VA,Fairfax\n"));
    QString error;
    QVERIFY(BuildZipTable(csv, dir.filePath(QStringLiteral("cl_data.sqlite")), error));
    env.state.zipDatabasePath = c.zip == Zip::NoTable ? dir.filePath(QStringLiteral("none.sqlite"))
                                                      : dir.filePath(QStringLiteral("cl_data.sqlite"));

    Report &r = env.state.report;
    r.setHeader(slot::Report_Date, c.reportDate);
    r.setHeader(slot::am_date, QStringLiteral("01/15/2003"));
    r.setHeader(slot::official_changed, QStringLiteral("0"));
    r.setHeader(slot::cert_name, QStringLiteral("Pat Adams"));
    r.setHeader(slot::cert_title, QStringLiteral("Chairperson"));
    r.setHeader(slot::cert_date, QStringLiteral("01/10/2006"));
    r.setOfficial(0, ocol::lastname, QStringLiteral("O'Brien, Jr."));
    // An empty credit union name makes the report fail the error check before any upload.
    if (c.gateErrors)
        r.setHeader(slot::cu_name, QString());
    if (c.zip == Zip::Mismatch)
        r.setHeader(slot::state, QStringLiteral("MD"));
    window.report()->FillMainFormFromReport();
    window.report()->RefreshOfficialsGrid();
    // A name so long that the save's temporary name beside it cannot be
    // made, while the file itself can be read, copied and removed.
    const QString name =
        c.saveFails ? QString(246, QLatin1Char('r')) + QStringLiteral(".xml") : QStringLiteral("report.xml");
    const QString file = dir.filePath(name);
    // A saved report has a file on disk holding known text, and the program knows its path.
    if (c.saved) {
        env.state.currentFileName = file;
        QVERIFY(test::writeAll(file, "the report as last saved"));
    }
    env.state.reportChanged = c.changed;
    env.server->answer = c.serverAnswer;
    // Answers are queued in order and used by the message boxes that ask a question.
    for (MsgResult a : c.answers)
        env.dialogs.answerMessage(a);

    WindowDriver driver(c.certify);
    window.setStatusText(QStringLiteral("Upload Successful")); // an earlier upload's
    window.runCommand(QStringLiteral("mnuUpload"));

    QCOMPARE(driver.seen, windows);
    QCOMPARE(boxes(env.dialogs), messages);
    QCOMPARE(env.server->count(QStringLiteral("AddReport error text [ ]")), sent ? 1 : 0);
    if (sent) {
        // The cleaned name went out and shows in the grid.
        QCOMPARE(env.server->received.officials.at(0).at(ocol::lastname), QStringLiteral("O'Brien Jr"));
        QCOMPARE(env.server->received.header.at(slot::Report_Date), c.reportDate);
    }
    // BACKUP is a folder beside the report file. A backed-up file is moved, so it no longer exists
    // at its old path.
    const QString backup = dir.filePath(QStringLiteral("BACKUP/") + name);
    QCOMPARE(QFile::exists(backup), backedUp);
    QCOMPARE(QFile::exists(file), c.saved && !backedUp);
    // After a failed save, whichever copy remains must still hold the text last saved.
    if (c.saveFails)
        QCOMPARE(test::readAll(backedUp ? backup : file), QByteArray("the report as last saved"));
    // Every end of the command leaves its own final status, never an earlier one.
    QCOMPARE(window.statusText(), sent && c.serverAnswer.trimmed().isEmpty() ? QStringLiteral("Upload Successful")
                                                                             : QStringLiteral("Upload Failed"));
}

// From a real retrieval to a second one through the program's own windows, on
// a demo agency: File > Open > Charter Number, the credit union's name, an
// official and a branch changed in their windows, File > Upload, and the
// changes found by retrieving the report again. Then the same state-level
// user opens the report file of a credit union in another state: its upload
// is refused, nothing of it is stored and the file stays where it is.
void TestServerUpload::endToEnd()
{
    // One row per database engine from test::addEngineRows.
    QFETCH(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QSqlDatabase db = central.db();
    DemoAgencyOptions options;
    // A demo agency of 40 credit unions with reports up to 2025. Its addresses are checked against
    // the real zip table.
    options.size = 40;
    options.zipTablePath = RealZipTable;
    options.lastReportYear = 2025;
    DemoAgencySummary summary;
    QString error;
    QVERIFY2(CreateDemoAgency(db, options, summary, error), qPrintable(error));

    // A state-chartered credit union whose 2025 report has branches, and a
    // credit union of another state.
    const QStringList candidates =
        stored(db, QStringLiteral("select c.CU_Number, c.state from CU030 c join QVXReport r on r.join_number = "
                                  "c.Join_Number where r.Report_Date = '12/31/2025' and c.CU_Number >= 60000 and "
                                  "exists (select 1 from Branches b where b.JOIN_NUMBER = c.Join_Number and "
                                  "b.Report_Date = r.Report_Date) order by c.CU_Number"))
            .split(QLatin1Char('\n'));
    // Splitting an empty result yields a single empty string, so an empty first entry means the
    // query found no row.
    QVERIFY2(!candidates.first().isEmpty(), "the demo agency has no state credit union with branches");
    // Each row is charter|state. The first row gives the charter and its home state.
    const QString charter = candidates.first().section(QLatin1Char('|'), 0, 0);
    const QString home = candidates.first().section(QLatin1Char('|'), 1, 1);
    // The lowest charter of another state that has a 2025 report.
    const QString away =
        stored(db, QStringLiteral("select min(c.CU_Number) from CU030 c join QVXReport r on r.join_number = "
                                  "c.Join_Number where r.Report_Date = '12/31/2025' and c.state <> '") +
                       home + QLatin1Char('\''));
    QVERIFY(!away.isEmpty());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
    Context ctx{state, dialogs, clock};
    state.appType = QStringLiteral("2");
    state.modeText = QStringLiteral("Regional Office ");
    state.employeeNumber = QStringLiteral("st01");
    state.employeeRegion = QStringLiteral("3");
    state.scopeCode = home;
    // Levels S, S, S and N make a user limited to the home state's scope.
    state.permissionLevels = {QStringLiteral("S"), QStringLiteral("S"), QStringLiteral("S"), QStringLiteral("N")};
    state.zipDatabasePath = RealZipTable;
    state.serverDb = central.address();
    // Points the program at the real central database instead of a fake.
    registerServerComponents(state);
    FixedConnectionState connection{true};
    MDImain window{ctx};
    window.endProgram = [] {};
    registerCommands(window, connection);
    window.show();
    Qvxmain &form = *window.report();

    // Opens File > Open > Charter Number and fills in the charter and the year 2025. reached tells
    // whether the window appeared at all.
    const auto retrieve = [&] {
        bool reached = false;
        test::onNextModal([&](QWidget *open) {
            QTest::keyClicks(open->findChild<QLineEdit *>(QStringLiteral("txtCuNumber")), charter);
            open->findChild<QSpinBox *>(QStringLiteral("UpDown1"))->setValue(2025);
            reached = true;
            QTest::mouseClick(open->findChild<QPushButton *>(QStringLiteral("cmdOk")), Qt::LeftButton);
        });
        window.runCommand(QStringLiteral("mnuOpenCharter"));
        return reached;
    };
    // selectAll first, so the typed text replaces the field's content instead of adding to it.
    const auto type = [](QLineEdit *field, const QString &text) {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        QTest::keyClicks(field, text);
    };
    // Scrolls the row into view first, so that its rectangle lies inside the viewport when it is
    // clicked.
    const auto clickRow = [](QTableView *grid, int row) {
        const QModelIndex index = grid->model()->index(row, 0);
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    };

    QVERIFY(retrieve());
    QCOMPARE(state.report.header(slot::cu_number), charter);
    QCOMPARE(form.windowTitle(), QStringLiteral("Quorix - Charter Number ") + charter);
    const int officials = state.report.officialCount();
    const int branches = state.report.branchCount();
    QVERIFY(officials >= 4 && branches >= 1);
    // A report retrieved from the server has no file.
    QVERIFY(state.currentFileName.isEmpty());

    // The changes, each in its own window: the name on the report window, the
    // treasurer (third row) through the officials grid and Update, the first
    // branch in the branches window.
    type(form.txtCuName, QStringLiteral("Harbor Teachers CU"));
    // Row 2 is the third official.
    clickRow(form.DBGrid1, 2);
    type(form.txtLastName, QStringLiteral("O'Brien, Jr."));
    QTest::mouseClick(form.cmdUpdate, Qt::LeftButton);
    bool branchesShown = false;
    test::onNextModal([&](QWidget *w) {
        auto *branchForm = qobject_cast<frmBranch *>(w);
        QVERIFY(branchForm);
        clickRow(branchForm->DBGrid1, 0);
        type(branchForm->txtBCity, QStringLiteral("Fairfax"));
        QTest::mouseClick(branchForm->cmdUpdate, Qt::LeftButton);
        branchesShown = true;
        QTest::mouseClick(branchForm->cmdExit, Qt::LeftButton);
    });
    window.runCommand(QStringLiteral("mnuBranch"));
    QVERIFY(branchesShown);
    // None of the edits raised a box.
    QCOMPARE(boxes(dialogs), QStringList());
    QVERIFY(state.reportChanged);

    // Save Changes? Yes gathers the screen into the report; with no file
    // there is nothing to write. The address question, when the demo made a
    // mismatch here, is answered Yes as well.
    {
        WindowDriver driver(true);
        window.runCommand(QStringLiteral("mnuUpload"));
        QCOMPARE(driver.seen, (QStringList{QStringLiteral("frmSEOChange"), QStringLiteral("FrmSecComp")}));
    }
    QCOMPARE(boxes(dialogs).value(0), SaveChanges);
    QCOMPARE(window.statusText(), QStringLiteral("Upload Successful"));
    // No file was written and no BACKUP folder was made in the folder.
    QVERIFY(QDir(dir.path()).isEmpty());

    // Retrieved again into an emptied window.
    window.runCommand(QStringLiteral("mnuNew"));
    QCOMPARE(state.report.officialCount(), 0);
    QVERIFY(retrieve());
    QCOMPARE(state.report.header(slot::cu_name), QStringLiteral("Harbor Teachers CU"));
    QCOMPARE(form.txtCuName->text(), QStringLiteral("Harbor Teachers CU"));
    // The server holds the cleaned name, without the comma and stop that were typed.
    QCOMPARE(state.report.official(2, ocol::lastname), QStringLiteral("O'Brien Jr"));
    QCOMPARE(state.report.branch(0, bcol::city), QStringLiteral("Fairfax"));
    QCOMPARE(state.report.officialCount(), officials);
    QCOMPARE(state.report.branchCount(), branches);
    // uploaded_by holds the uploading user's employee number.
    QCOMPARE(stored(db, QStringLiteral("select uploaded_by from QVXReport where cu_number = '") + charter +
                            QStringLiteral("' and Report_Date = '12/31/2025'")),
             QStringLiteral("st01"));

    // The other state's report as a credit union sends it on diskette: made
    // from the central database by a user of the whole agency.
    const QString file = dir.filePath(QStringLiteral("away.xml"));
    {
        // A second session with level A everywhere fetches the other state's report and writes it
        // to a file. WriteReportFile returns -1 on success, as the comparison shows.
        AppState hq;
        ScriptedDialogs hqDialogs;
        Context hqCtx{hq, hqDialogs, clock};
        hq.permissionLevels = {QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A")};
        hq.serverDb = central.address();
        registerServerComponents(hq);
        QCOMPARE(RetrieveServerReport(hqCtx, RetrievalHooks{}, away, QStringLiteral("2025")), RetrievalOutcome::Loaded);
        QCOMPARE(WriteReportFile(hq, file), -1);
    }
    // The other credit union's stored reports before the upload: name, uploader and officials
    // count, for comparison afterwards.
    const QString awayBefore =
        stored(db, QStringLiteral("select r.cu_name, r.uploaded_by, (select count(*) from officials o where "
                                  "o.JOIN_NUMBER = r.join_number) from QVXReport r where r.cu_number = '") +
                       away + QStringLiteral("' order by r.Report_Date"));
    // Earlier boxes are cleared, and the next file dialog is answered with the away file.
    dialogs.clear();
    dialogs.answerFile(file);
    window.runCommand(QStringLiteral("mnuOpenDataFile"));
    QCOMPARE(state.report.header(slot::cu_number), away);
    {
        WindowDriver driver(true);
        window.runCommand(QStringLiteral("mnuUpload"));
    }
    QCOMPARE(boxes(dialogs).last(),
             box(QStringLiteral("Report Belongs to Another State."), OKOnly, QStringLiteral("QVX5")));
    QCOMPARE(window.statusText(), QStringLiteral("Upload Failed"));
    QVERIFY(QFile::exists(file));
    // The refused upload creates no BACKUP folder.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("BACKUP"))));
    QCOMPARE(stored(db, QStringLiteral("select r.cu_name, r.uploaded_by, (select count(*) from officials o where "
                                       "o.JOIN_NUMBER = r.join_number) from QVXReport r where r.cu_number = '") +
                            away + QStringLiteral("' order by r.Report_Date")),
             awayBefore);
}

// The PostgreSQL server stopped by its administrator while an upload waits in
// the middle of writing the branches (a trigger sleeps there): the user is told
// why, nothing of the report is there once the server is back, and the same
// upload then goes through.
void TestServerUpload::serverStoppedMidUpload_thenSucceeds()
{
    // A PostgreSQL server run only for this test. The scope guard stops it however the test ends.
    test::PrivateServer server;
    QVERIFY(server.start());
    const auto stopServer = qScopeGuard([&] { server.stop(); });
    // The trigger sleeps 30 s when branch 1 is inserted while hold has a row. This holds the
    // upload in the middle of its write for the server to be stopped.
    QCOMPARE(execOn(server.address,
                    QStringList{QStringLiteral("create table hold (on_hold boolean)"),
                                QStringLiteral("create function hold_branches() returns trigger language plpgsql as "
                                               "$$ begin if new.seq = 1 and exists (select 1 from hold) then "
                                               "perform pg_sleep(30); end if; return new; end $$"),
                                QStringLiteral("create trigger hold before insert on Branches for each row execute "
                                               "function hold_branches()"),
                                QStringLiteral("insert into hold values (true)")} +
                        agencyRows(),
                    true),
             QString());

    Env env;
    // The fake from Env is dropped and the real components are registered, so this upload talks to
    // the private server.
    env.state.factory = ObjectFactory();
    env.state.employeeNumber = QStringLiteral("HQ01");
    env.state.serverDb = server.address;
    registerServerComponents(env.state);
    env.state.report = agencyReport(QStringLiteral("12345"));

    // Stops the server once the upload's session sleeps in the trigger; after
    // 30 s without seeing it, stops it all the same, so nothing can hang.
    bool sawWait = false;
    bool halted = false;
    // Polls every 50 ms, on a connection of its own, for a session waiting in pg_sleep, then halts
    // the server. sawWait and halted are only read after join, so the main thread sees their final
    // values.
    std::thread stopper([&] {
        const QString name = QStringLiteral("stopped-server-watch");
        {
            QString error;
            QSqlDatabase db = openCentralDatabase(server.address, name, error);
            QElapsedTimer waited;
            waited.start();
            while (db.isValid() && !sawWait && waited.elapsed() < 30000) {
                QSqlQuery q(db);
                sawWait =
                    q.exec(QStringLiteral("select count(*) from pg_stat_activity where wait_event = 'PgSleep'")) &&
                    q.next() && q.value(0).toInt() > 0;
                if (!sawWait)
                    QThread::msleep(50);
            }
        }
        closeCentralDatabase(name);
        halted = server.halt();
    });
    // This call blocks in the trigger until the server is halted under it.
    const bool uploaded = UploadReportToServer(env.ctx, env.hooks());
    stopper.join();
    QVERIFY(sawWait);
    QVERIFY(halted);
    QVERIFY(!uploaded);
    QCOMPARE(env.statuses.last(), QStringLiteral("Upload Failed"));
    // Exactly one box: the reason the report was not stored.
    QCOMPARE(env.dialogs.messages().size(), 1);
    const QString told = env.dialogs.messages().first().prompt;
    QVERIFY2(told.startsWith(QStringLiteral("Report Not Stored: ")) &&
                 told.contains(QStringLiteral("terminating connection due to administrator command")),
             qPrintable(told));

    QVERIFY(server.restart());
    // After the restart, none of the three tables holds a row, so no part of the report was kept.
    for (const char *table : {"QVXReport", "officials", "Branches"})
        QCOMPARE(queryOn(server.address, QStringLiteral("select count(*) from ") + QLatin1String(table)),
                 QStringLiteral("0"));

    // With hold empty the trigger no longer sleeps, and the same upload is run again.
    QCOMPARE(execOn(server.address, {QStringLiteral("delete from hold")}), QString());
    env.dialogs.clear();
    QVERIFY(UploadReportToServer(env.ctx, env.hooks()));
    QCOMPARE(boxes(env.dialogs), QStringList());
    // Every official and branch of the report is stored.
    QCOMPARE(queryOn(server.address, QStringLiteral("select count(*) from officials")), QStringLiteral("6"));
    QCOMPARE(queryOn(server.address, QStringLiteral("select count(*) from Branches")), QStringLiteral("2"));
}

// qvx5 upload run as the program itself, beside its own qvx5.INI: a clean
// file, a faulty one and another state's, then the clean one alone.
void TestServerUpload::uploadTool_asProcess()
{
    // The real program is copied into a temporary folder, so it reads the qvx5.INI and
    // permissions.ini written beside it. The permissions section is named after the current login.
    QFETCH(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid() && central.exec(agencyRows()), qPrintable(central.error()));
    QSqlDatabase db = central.db();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("qvx5"));
    QVERIFY(QFile::copy(QStringLiteral(QVX_BUILD_DIR "/qvx5"), program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeUser));
    QVERIFY(test::writeAll(dir.filePath(QStringLiteral("qvx5.INI")),
                           "[QVX5]\nApp_Type=2\nDBFile=" + RealZipTable.toUtf8() +
                               "\nServerDB=" + central.address().toUtf8() + "\n"));
    QVERIFY(test::writeAll(dir.filePath(QStringLiteral("permissions.ini")),
                           "[" + IniPermissions::currentLoginName().toUtf8() +
                               "]\nEmployeeNumber=va77\nEmployeeRegion=3\nQVX=S\nQVXADD=S\nQVXUPDATE=S\n"
                               "QVXDELETE=N\n"));

    QDir(dir.path()).mkdir(QStringLiteral("in"));
    const auto writeReport = [&](const QString &name, const Report &r) {
        AppState s;
        s.report = r;
        const QString path = dir.filePath(QStringLiteral("in/") + name);
        return WriteReportFile(s, path) == -1 ? path : QString();
    };
    Report faultyReport = agencyReport(QStringLiteral("12345"));
    faultyReport.setHeader(slot::cu_name, QString());
    Report mismatched = agencyReport(QStringLiteral("12345"));
    mismatched.setHeader(slot::state, QStringLiteral("MD"));
    // clean.xml holds a report whose state is MD against a Virginia zip code. It draws a warning
    // but is still sent.
    const QString clean = writeReport(QStringLiteral("clean.xml"), mismatched);
    const QString faulty = writeReport(QStringLiteral("faulty.xml"), faultyReport);
    const QString otherState = writeReport(QStringLiteral("bayside.xml"), agencyReport(QStringLiteral("60001")));
    QVERIFY(!clean.isEmpty() && !faulty.isEmpty() && !otherState.isEmpty());

    const auto run = [&](const QStringList &files, QString &out) {
        QProcess p;
        // No display and the minimal platform, so the program runs without a screen.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
        // An office five hours behind UTC: the time recorded must still be UTC.
        env.insert(QStringLiteral("TZ"), QStringLiteral("EST5EDT"));
        p.setProcessEnvironment(env);
        p.start(program, QStringList{QStringLiteral("upload")} + files);
        // A run that does not finish within 60 s returns -1, and the comparisons then fail.
        if (!p.waitForFinished(60000))
            return -1;
        out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    };
    QString out;
    // Exit code 1: some files were sent and some refused.
    QCOMPARE(run({clean, faulty, otherState}, out), 1);
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(clean + QStringLiteral(": warning: Mailing Address State and Zipcode do not Match! (VA)")),
             qPrintable(out));
    QVERIFY2(lines.contains(clean + QStringLiteral(": Upload Successful")), qPrintable(out));
    QVERIFY2(lines.contains(faulty + QStringLiteral(": not uploaded")), qPrintable(out));
    QVERIFY2(lines.contains(otherState + QStringLiteral(": Report Belongs to Another State.")), qPrintable(out));
    // The faulty file is refused before any upload, so no upload line names it.
    QVERIFY2(!out.contains(faulty + QStringLiteral(": Upload")), qPrintable(out));
    // The uploaded file went into BACKUP, the others stay.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("in/BACKUP/clean.xml"))));
    QVERIFY(!QFile::exists(clean));
    QVERIFY(QFile::exists(faulty) && QFile::exists(otherState));
    // A single row is stored: the clean file's, with the state from the file despite the warning,
    // and the user from permissions.ini.
    QCOMPARE(stored(db, QStringLiteral("select state, uploaded_by from QVXReport")), QStringLiteral("MD|va77"));
    QCOMPARE(stored(db, QStringLiteral("select count(*) from QVXReport where join_number = 8")), QStringLiteral("0"));
    // Stored in UTC with its Z, as the upload server stores Courio filings,
    // so the times of both channels compare wherever each was written.
    const QString uploadedAt = stored(db, QStringLiteral("select uploaded_at from QVXReport"));
    QVERIFY2(uploadedAt.endsWith(QLatin1Char('Z')), qPrintable(uploadedAt));
    // Uploaded within the last ten minutes by the UTC clock.
    QVERIFY(qAbs(QDateTime::fromString(uploadedAt, Qt::ISODate).secsTo(QDateTime::currentDateTimeUtc())) < 600);

    // A file that is not there; then nothing but a clean file.
    QCOMPARE(run({dir.filePath(QStringLiteral("in/none.xml"))}, out), 2);
    QVERIFY2(out.contains(QStringLiteral("none.xml: no such file")), qPrintable(out));
    const QString again = writeReport(QStringLiteral("again.xml"), agencyReport(QStringLiteral("12345")));
    // Exit code 0 when every file is sent. The stored row now has the VA state, so this upload
    // took the place of the earlier one.
    QCOMPARE(run({again}, out), 0);
    QCOMPARE(stored(db, QStringLiteral("select state from QVXReport")), QStringLiteral("VA"));
}

// qvx5 upload takes a stored certification exactly when the certification
// window would take the same entries: the date must read as one. (A name of
// blanks cannot reach it: a report file reads blank values back empty.)
void TestServerUpload::uploadTool_judgesCertificationAsTheWindow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QStringList>("refusal"); // the lines before the refusal; empty when sent

    const QString name = QStringLiteral("Pat Adams");
    const QString title = QStringLiteral("Chairperson");
    const QString date = QStringLiteral("01/10/2006");
    const QString badDate = QStringLiteral("Valid Certification Date is Required!");
    QTest::newRow("valid") << name << title << date << QStringList();
    QTest::newRow("month-name date") << name << title << "Jan 10, 2006" << QStringList();
    QTest::newRow("impossible date 13/45/2005") << name << title << "13/45/2005" << QStringList{badDate};
    QTest::newRow("date of blanks") << name << title << "   " << QStringList{badDate};
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << QStringList{QStringLiteral("Certifying Official Name is Required!"),
                                            QStringLiteral("Certifying Official Tite is Required!"), badDate};
}

void TestServerUpload::uploadTool_judgesCertificationAsTheWindow()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QString, date);
    QFETCH(QStringList, refusal);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AppState state;
    state.permissionLevels = {QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A")};
    const auto server = test::installFakeServer(state);
    AppState writer;
    writer.report = agencyReport(QStringLiteral("12345"));
    writer.report.setHeader(slot::cert_name, name);
    writer.report.setHeader(slot::cert_title, title);
    writer.report.setHeader(slot::cert_date, date);
    const QString file = dir.filePath(QStringLiteral("report.xml"));
    QCOMPARE(WriteReportFile(writer, file), -1);

    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    FixedClock clock{test::checkDay()};
    // Runs the upload command in the test's own process against a fake server, with the file as
    // its only argument.
    const int rc = runUploadCommand(state, {file}, out, err, clock);
    out.flush();

    const QStringList lines = outText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList certificationLines;
    // Keeps only certification lines, stripped of the "PATH: " prefix: file.size() + 2 covers the
    // path, the colon and the blank.
    for (const QString &line : lines)
        if (!line.contains(QLatin1String(": warning: ")) && !line.contains(QLatin1String(": Upload ")))
            certificationLines << line.mid(file.size() + 2);
    if (refusal.isEmpty()) {
        QCOMPARE(certificationLines, QStringList());
        QCOMPARE(server->count(QStringLiteral("AddReport error text [ ]")), 1);
        QCOMPARE(rc, int(UploadAllSent));
    } else {
        // The refusal lines in order, followed by the general certification line. Nothing is sent
        // and the code is UploadSomeRefused.
        QCOMPARE(certificationLines, QStringList(refusal)
                                         << QStringLiteral("Security Compliance Certification is Required!"));
        QCOMPARE(server->count(QStringLiteral("AddReport error text [ ]")), 0);
        QCOMPARE(rc, int(UploadSomeRefused));
    }
}

// Another session holds the reports table (an init, a member of staff in
// psql; on SQLite a writer of the file) and keeps it: qvx5 upload and qvx5
// retrieve give up after ServerDBTimeout seconds with a message that says so,
// and the upload's file stays where it was.
void TestServerUpload::lockHeld_commandsGiveUpWithMessage_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("command");
    // Four rows: each engine with each command.
    for (const char *engine : {"sqlite", "postgresql"}) {
        for (const char *command : {"upload", "retrieve"})
            QTest::addRow("%s, %s", engine, command) << QString::fromLatin1(engine) << QString::fromLatin1(command);
    }
}

void TestServerUpload::lockHeld_commandsGiveUpWithMessage()
{
    QFETCH(QString, engine);
    QFETCH(QString, command);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid() && central.exec(agencyRows()), qPrintable(central.error()));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("qvx5"));
    QVERIFY(QFile::copy(QStringLiteral(QVX_BUILD_DIR "/qvx5"), program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeUser));
    QVERIFY(test::writeAll(dir.filePath(QStringLiteral("qvx5.INI")),
                           "[QVX5]\nApp_Type=2\nDBFile=" + RealZipTable.toUtf8() + "\nServerDB=" +
                               central.address().toUtf8() + "\nServerDBTimeout=2\n"));
    QVERIFY(test::writeAll(dir.filePath(QStringLiteral("permissions.ini")),
                           "[" + IniPermissions::currentLoginName().toUtf8() +
                               "]\nEmployeeNumber=HQ01\nEmployeeRegion=3\nQVX=A\nQVXADD=A\nQVXUPDATE=A\n"
                               "QVXDELETE=N\n"));
    AppState writer;
    writer.report = agencyReport(QStringLiteral("12345"));
    const QString file = dir.filePath(QStringLiteral("report.xml"));
    QCOMPARE(WriteReportFile(writer, file), -1);
    // Stored already, so that a retrieval has a report to wait for.
    const ReportArrays a = ReportArrays::from(writer.report);
    QSqlDatabase db = central.db();
    // The report is stored beforehand, so that a retrieval has a report it must wait for.
    QCOMPARE(StoreReport(db, {a.header, a.officials, a.branches, QString(), QStringLiteral("HQ01"),
                                        QDateTime::currentDateTimeUtc(), true}),
             QString());
    const QStringList args = command == QLatin1String("upload")
                                 ? QStringList{QStringLiteral("upload"), file}
                                 : QStringList{QStringLiteral("retrieve"), QStringLiteral("12345"),
                                               QStringLiteral("2005"), QStringLiteral("--out"),
                                               dir.filePath(QStringLiteral("out.xml"))};

    const QString holderName = QStringLiteral("reports-holder");
    {
        QString error;
        QSqlDatabase holder = openCentralDatabase(central.address(), holderName, error);
        QVERIFY2(holder.isValid(), qPrintable(error));
        QSqlQuery q(holder);
        // PostgreSQL takes an access exclusive lock on the reports table. SQLite takes an
        // exclusive transaction on the whole file.
        const QStringList hold = central.isPostgres()
                                     ? QStringList{QStringLiteral("begin"),
                                                   QStringLiteral("lock table QVXReport in access exclusive mode")}
                                     : QStringList{QStringLiteral("begin exclusive")};
        for (const QString &sql : hold)
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
        p.setProcessEnvironment(env);
        p.start(program, args);
        // Without its time-out the command would wait as long as the lock is held.
        const bool ended = p.waitForFinished(60000);
        if (!ended)
            p.kill();
        // Waits for the process to end after a kill, so its output can be read.
        p.waitForFinished();
        // Rolling back releases the lock. This happens before any check that could end the test.
        QVERIFY(q.exec(QStringLiteral("rollback")));
        QVERIFY2(ended, "the command waited behind the lock");
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        // upload ends with 1 and retrieve with 2.
        QCOMPARE(p.exitCode(), command == QLatin1String("upload") ? 1 : 2);
        QVERIFY2(out.contains(QStringLiteral("he central database did not answer within 2 seconds: another session "
                                             "holds what this needs")),
                 qPrintable(out));
    }
    // Runs after the block has ended the holder's handles.
    closeCentralDatabase(holderName);
    // The upload's file was not moved, and the retrieval wrote no output file.
    QVERIFY(QFile::exists(file));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.xml"))));
}

QTEST_MAIN(TestServerUpload)
#include "test_server_upload.moc"
