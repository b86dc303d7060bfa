// A credit union files through the desktop program's Courio command, driven
// through its real windows, against the agency's upload server on 127.0.0.1
// over the central database.

#include "agency/filing_workers.h"
#include "agency/sql_filing_store.h"
#include "agency/upload_server.h"
#include "app/application.h"
#include "app/mdi_main.h"
#include "central/central_database.h"
#include "central/report_versions.h"
#include "core/app_state.h"
#include "core/report_files.h"
#include "forms/qvxmain.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "report/report_file.h"
#include "submission/connection_state.h"
#include "submission/receipt.h"
#include "support/central_db_support.h"
#include "support/retrieval_support.h"
#include "support/test_support.h"
#include "validation/clean_report.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvx;

namespace {

// The PIN stored for charter 12345 before each filing; the "right PIN" row types it and the "wrong
// PIN" row types 9876 instead.
const QString Pin = QStringLiteral("4711");
// The test opens a central-database connection under this name before the server starts and closes
// it when done; closing it first as well clears one left registered by an earlier row that stopped
// at a failed check.
const QString StoreConnection = QStringLiteral("courio-store");

// Acts in every modal window while it lives: closes the SEO window, certifies,
// and reads the confirmation before clicking OK.
class WindowDriver
{
public:
    // Arming at construction means the hook is in place before the command opens its first modal
    // window.
    WindowDriver() { arm(); }
    // Pending hooks hold their own copy of the flag, not the driver, so one that fires after the
    // driver is destroyed sees false and returns without touching `this`.
    ~WindowDriver() { *m_live = false; }
    // Object names of the modal windows acted on, in the order they appeared; the test compares
    // this list against the expected sequence.
    QStringList windows;
    // Text of txtMsg from frmMessages; it stays empty if that window never appears or lacks the
    // text box.
    QString confirmation;

private:
    // The callback re-arms itself after acting, so windows that open one after another are each
    // handled in turn; the captured copy of m_live is checked before `this` is used.
    void arm()
    {
        test::onNextModal([this, live = m_live](QWidget *w) {
            if (!*live)
                return;
            act(w);
            arm();
        });
    }
    // The button is chosen by window name: cmdClose for frmSEOChange and frmMessages, CmdYes for
    // FrmSecComp.
    void act(QWidget *w)
    {
        windows << w->objectName();
        const char *button = nullptr;
        if (w->objectName() == QLatin1String("frmSEOChange"))
            button = "cmdClose";
        else if (w->objectName() == QLatin1String("FrmSecComp"))
            button = "CmdYes";
        else if (w->objectName() == QLatin1String("frmMessages")) {
            if (auto *msg = w->findChild<QPlainTextEdit *>(QStringLiteral("txtMsg")))
                confirmation = msg->toPlainText();
            button = "cmdClose";
        }
        // A window with no known name, or whose button is not found, is closed directly, so the
        // modal loop still returns instead of waiting on a click.
        auto *b = button ? w->findChild<QPushButton *>(QLatin1String(button)) : nullptr;
        if (b)
            QTest::mouseClick(b, Qt::LeftButton);
        else
            w->close();
    }
    // Shared between the driver and every pending hook, so the flag outlives the driver.
    std::shared_ptr<bool> m_live = std::make_shared<bool>(true);
};

// Returns -1 when the query fails or yields no row, so a broken query can never match an expected
// count of 0 or 1.
int scalarInt(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

class TestCourioEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs every test function once for each engine row added here, and each function
    // reads the row with QFETCH_GLOBAL(engine).
    void initTestCase_data() { test::addEngineRows(); }
    void courio_data();
    void courio();
    void receipt_provesTheStoredVersion();
};

// stored is the number of reports the central database should hold afterwards; the officials and
// branch counts are checked as multiples of it, so they must be 0 when the PIN is refused.
void TestCourioEndToEnd::courio_data()
{
    QTest::addColumn<QString>("typedPin");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("stored");

    QTest::newRow("right PIN") << Pin << QStringLiteral("Data successfully uploaded") << 1;
    QTest::newRow("wrong PIN") << QStringLiteral("9876") << QStringLiteral("Invalid PIN for charter 12345.") << 0;
}

void TestCourioEndToEnd::courio()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(QString, typedPin);
    QFETCH(QString, status);
    QFETCH(int, stored);

    // The agency: the credit union is known and has its PIN.
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    // The trailing 7 is the join number that the count queries below filter on.
    QVERIFY(central.exec({QStringLiteral("insert into CU030 values (12345, 'Riverside Federal Credit Union', '1', "
                                         "'S1', 4, 'VA', 'Active', 7)")}));
    QSqlDatabase db = central.db();
    QString error;
    QVERIFY2(setCharterPin(db, 12345, Pin, error), qPrintable(error));
    closeCentralDatabase(StoreConnection); // left over by a failed row
    // The connection opened here stays registered under StoreConnection for the rest of the row.
    QSqlDatabase storeDb = openCentralDatabase(central.address(), StoreConnection, error);
    QVERIFY2(storeDb.isValid(), qPrintable(error));
    // Releases this handle while the named registration remains; Qt warns when a connection is
    // removed while a handle to it is still held.
    storeDb = QSqlDatabase();
    FixedClock serverClock(test::checkDay());
    QStringList log;
    // Every line the server logs is collected, so the test can later count the lines and check
    // that no PIN appears in them.
    UploadServer server(sqlFilingHandlers(central.address(), serverClock),
                        [&log](const QString &line) { log << line; });
    // Port 0 lets the system pick a free port; the check treats a returned 0 as a failed listen
    // and shows the error.
    const quint16 port = server.listenOn(QHostAddress::LocalHost, 0, nullptr, error);
    QVERIFY2(port != 0, qPrintable(error));

    {
        // The credit union's desktop program, with its report saved.
        QTemporaryDir dir;
        AppState state;
        ScriptedDialogs dialogs;
        FixedClock clock(test::checkDay());
        Context ctx{state, dialogs, clock};
        FixedConnectionState connection(true);
        MDImain window(ctx);
        // Replaced with a no-op, so nothing the command does can end the test process.
        window.endProgram = [] {};
        registerCommands(window, connection);
        state.appType = QStringLiteral("1");
        state.submissionUrl = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(DefaultFilingPath);
        Report report = test::cleanReport();
        report.setHeader(slot::official_changed, QStringLiteral("0"));
        // These header values are compared later with what the central database stored.
        report.setHeader(slot::comments, QStringLiteral("No change since March"));
        report.setHeader(slot::cert_name, QStringLiteral("Pat Adams"));
        report.setHeader(slot::cert_title, QStringLiteral("Chairperson"));
        report.setHeader(slot::cert_date, QStringLiteral("01/10/2006"));
        state.report = report;
        window.report()->FillMainFormFromReport();
        window.report()->RefreshOfficialsGrid();
        state.currentFileName = dir.filePath(QStringLiteral("report.xml"));
        // The report must be saved to disk before the command runs; the row stops here unless the
        // write returns -1.
        QCOMPARE(WriteReportFile(state, state.currentFileName), -1);

        // The PIN answer is queued before the command starts, because the command asks for it
        // while it runs.
        dialogs.answerInput(typedPin);
        WindowDriver driver;
        // The checks that follow expect the command to have finished, with every window already
        // handled, by the time this call returns.
        window.runCommand(QStringLiteral("mnuCourio"));

        // Both rows expect the same three windows, so a refused PIN still reaches the message
        // window.
        QCOMPARE(driver.windows, (QStringList{QStringLiteral("frmSEOChange"), QStringLiteral("FrmSecComp"),
                                              QStringLiteral("frmMessages")}));
        // The confirmation must end with the server's status, which is the success text or the
        // refusal naming charter 12345.
        QVERIFY2(driver.confirmation.endsWith(QStringLiteral("Status: ") + status), qPrintable(driver.confirmation));

        // The report is in the central database as the credit union saved it.
        QCOMPARE(scalarInt(db, QStringLiteral("select count(*) from QVXReport where join_number = 7 and "
                                              "Report_Date = '12/31/2005' and uploaded_by = 'Courio'")),
                 stored);
        // A refused filing must leave no officials or branches, and an accepted one must store
        // exactly as many as the report holds.
        QCOMPARE(scalarInt(db, QStringLiteral("select count(*) from officials where JOIN_NUMBER = 7")),
                 stored * report.officialCount());
        QCOMPARE(scalarInt(db, QStringLiteral("select count(*) from Branches where JOIN_NUMBER = 7")),
                 stored * report.branchCount());
        QSqlQuery q(db);
        // Only this filing writes to QVXReport in a fresh database, so when the report was stored,
        // the first row is the filed report.
        QVERIFY(q.exec(QStringLiteral("select cu_name, cert_name, comments from QVXReport")));
        if (stored) {
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), report.header(slot::cu_name));
            QCOMPARE(q.value(1).toString(), report.header(slot::cert_name));
            QCOMPARE(q.value(2).toString(), report.header(slot::comments));
            // A regional office retrieves what the credit union filed, whole.
            const test::RetrievedReport filed =
                test::retrieveReport(central.address(), QStringLiteral("12345"), QStringLiteral("2005"));
            QCOMPARE(filed.outcome, RetrievalOutcome::Loaded);
            QCOMPARE(filed.report, state.report);
        }
    }
    // One log line per filing, whether accepted or refused, and the typed PIN is never written to
    // it.
    QCOMPARE(log.size(), 1);
    QVERIFY(!log.first().contains(typedPin));
    closeCentralDatabase(StoreConnection);
}

namespace {

// receipt holds the raw header value, which is base64-decoded before parsing; hasReceipt separates
// an absent header from an empty one.
struct Posted
{
    QByteArray body;
    bool hasReceipt = false;
    QByteArray receipt;
};

// Blocks in a local event loop until the reply finishes; the 30-second transfer timeout aborts a
// stalled reply, which then finishes too, so the loop cannot wait forever.
Posted postFiling(quint16 port, const QByteArray &document)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(DefaultFilingPath)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml"));
    request.setTransferTimeout(30000);
    QNetworkReply *reply = manager.post(request, document);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Posted p{reply->readAll(), reply->hasRawHeader(ReceiptHeader), reply->rawHeader(ReceiptHeader)};
    delete reply;
    return p;
}

} // namespace

// A server with a receipt key: each accepted filing's receipt verifies with
// the agency's public key and names the version the central database stored,
// whose SHA-256 is that of the filed report's canonical document. A refused
// filing gets none.
void TestCourioEndToEnd::receipt_provesTheStoredVersion()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase central(engine);
    QVERIFY2(central.isValid(), qPrintable(central.error()));
    QVERIFY(central.exec({QStringLiteral("insert into CU030 values (12345, 'Riverside Federal Credit Union', '1', "
                                         "'S1', 4, 'VA', 'Active', 7)")}));
    QSqlDatabase db = central.db();
    QString error;
    QVERIFY2(setCharterPin(db, 12345, Pin, error), qPrintable(error));

    QTemporaryDir dir;
    // Shared with the filing handlers, which sign receipts with the secret key read into it below.
    auto keys = std::make_shared<ReceiptKeys>();
    QVERIFY2(makeReceiptKeys(dir.filePath(QStringLiteral("receipt.key")), dir.filePath(QStringLiteral("receipt.pub")),
                             error),
             qPrintable(error));
    QVERIFY2(readSecretKey(dir.filePath(QStringLiteral("receipt.key")), *keys, error), qPrintable(error));
    QByteArray publicKey;
    // The public key is kept apart from the server's keys and is used only to verify the receipts.
    QVERIFY(readPublicKey(dir.filePath(QStringLiteral("receipt.pub")), publicKey, error));

    FixedClock serverClock(test::checkDay());
    QStringList log;
    {
        UploadServer server(sqlFilingHandlers(central.address(), serverClock, DefaultFilingPath, {}, {}, keys),
                            [&log](const QString &line) { log << line; });
        const quint16 port = server.listenOn(QHostAddress::LocalHost, 0, nullptr, error);
        QVERIFY2(port != 0, qPrintable(error));

        // The refused filing comes first and must store nothing, so the two accepted filings that
        // follow become versions 1 and 2.
        const Posted wrong = postFiling(port, reportDocument(test::cleanReport(), QStringLiteral("9876")));
        QCOMPARE(wrong.body, QByteArray("Invalid PIN for charter 12345."));
        QVERIFY(!wrong.hasReceipt);

        Report report = test::cleanReport();
        for (int filing = 1; filing <= 2; ++filing) {
            // Each filing changes the comments, so the two stored versions differ in content and
            // in hash.
            report.setHeader(slot::comments, QStringLiteral("Filing %1").arg(filing));
            const Posted accepted = postFiling(port, reportDocument(report, Pin));
            QCOMPARE(accepted.body, QByteArray("Transmission Successful!"));
            QVERIFY(accepted.hasReceipt);
            Receipt receipt;
            QVERIFY2(parseReceipt(QByteArray::fromBase64(accepted.receipt), receipt, error), qPrintable(error));
            QVERIFY2(verifyReceipt(receipt, publicKey, error), qPrintable(error));

            ReportVersion version;
            // The receipt number maps to a version id, which ties the receipt to one stored row.
            QVERIFY2(readVersionById(db, versionIdOfReceipt(receipt.number), version, error), qPrintable(error));
            QVERIFY(version.id > 0);
            QCOMPARE(receipt.charter, 12345);
            QCOMPARE(receipt.reportDate, QStringLiteral("12/31/2005"));
            QCOMPARE(receipt.version, filing);
            QCOMPARE(version.version, filing);
            QCOMPARE(receipt.storedAt, version.storedAt);
            QCOMPARE(receipt.sha256, version.sha256);
            // The hash is recomputed from the filed report using the year from the first four
            // characters of storedAt; a storedAt that begins with 2006 passes 2006.
            QCOMPARE(receipt.sha256, sha256Hex(canonicalReportDocument(report, receipt.storedAt.left(4).toInt())));
        }
    }
    // The joined log must hold no receipt-failed line, and the whole log is printed if it does.
    QVERIFY2(!log.join(QLatin1Char('\n')).contains(QStringLiteral("receipt-failed")), qPrintable(log.join(u'\n')));
    closeCentralDatabase(StoreConnection);
}

QTEST_MAIN(TestCourioEndToEnd)
#include "test_courio_end_to_end.moc"
