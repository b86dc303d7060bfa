// Write Transmission File and Courio driven end to end from the main window:
// the scripted boxes answer, the real statement and messages windows are
// clicked, and a real HTTP server on 127.0.0.1 takes the post.

#include "app/application.h"
#include "app/mdi_main.h"
#include "core/app_state.h"
#include "core/report_files.h"
#include "forms/qvxmain.h"
#include "platform/clock.h"
#include "platform/qt_dialogs.h"
#include "platform/scripted_dialogs.h"
#include "report/report_file.h"
#include "submission/connection_state.h"
#include "submission/receipt.h"
#include "support/test_support.h"
#include "validation/check_digit.h"
#include "validation/clean_report.h"

#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvx;

// QTest data columns need a registered metatype, so the answer list can be a column type.
Q_DECLARE_METATYPE(QList<qvx::MsgResult>)

namespace {

// How the report stands when the command starts. Every one but the first two
// is saved in its file and shown in the report window.
enum class Setup {
    NewReport,        // never saved, no changes
    NewReportChanged, // never saved, changed
    Saved,
    EditedOnScreen, // saved, then the name changed on the screen
    GateErrors,     // saved without a credit union name
    TwoViceChairs,
    Charter79999,
    Charter80000,
    UnreadableFile,           // the file is no report and cannot be rewritten
    LockedAfterCertification, // saved; its folder refuses writes once the certification is saved
    MissingDriveFolder        // DriveA names a folder that is not there
};

// Typed into the credit union name field after the save in EditedOnScreen, so the file keeps the
// old name and the screen shows this one.
const QString EditedName = QStringLiteral("Riverside Community Credit Union");
// The PIN as the command stores it; the rows type it with blanks around it, and it is kept
// trimmed.
const QString Pin = QStringLiteral("4711");
// The one route the local server answers; submissionUrl is built from it, so any other path gets
// no recorded request.
const QString UploadPath = QStringLiteral("/QVXAPP/QVXPage.aspx");

// One line of what the user met, in order: a box, an input box or a window.
QString box(const QString &prompt, int style, const QString &title)
{
    // Gives "title [n] prompt", where n is the numeric OR of the style flags, so two boxes
    // differing only in buttons or icon give different lines.
    return title + QStringLiteral(" [") + QString::number(style) + QStringLiteral("] ") + prompt;
}
QString inputBox(const QString &prompt, const QString &title, const QString &defaultText)
{
    // Gives "input title [default] prompt"; a masked input gets "masked " put in front by trace.
    return QStringLiteral("input ") + title + QStringLiteral(" [") + defaultText + QStringLiteral("] ") + prompt;
}
QString windowLine(const QString &name)
{
    // Windows are written in angle brackets so that they stand apart from boxes in one trace.
    return QLatin1Char('<') + name + QLatin1Char('>');
}

// Asked first by both commands when the report has a file and unsaved changes.
const QString SaveChanges = box(QStringLiteral("Save Changes?"), YesNo | Question, QStringLiteral("Vantor Quorix"));
const QString ViceChairs =
    box(QStringLiteral("You have entered more than one official as Vice-Chairperson. Is this correct?"), YesNo,
        QStringLiteral("Warning"));
const QString Preparer = box(QStringLiteral("The preparer certifies that this electronic version of the Quorix has "
                                            "been approved by the President of the Board (Chairperson)."),
                             YesNo | Question, QStringLiteral("Vantor Quorix"));
// Window names are object names; a frmMessages window also gets its title appended, as
// WindowDriver::act records it.
const QString SeoWindow = windowLine(QStringLiteral("frmSEOChange"));
const QString CertWindow = windowLine(QStringLiteral("FrmSecComp"));
const QString ErrorsWindow = windowLine(QStringLiteral("frmMessages Critical Errors"));
const QString ConfirmationWindow = windowLine(QStringLiteral("frmMessages Courio Data"));

const QString MustSaveToCreate = box(QStringLiteral("You Must Save Your Changes to Create a Transmission File!"),
                                     OKOnly | Information, QStringLiteral("Quorix"));
const QString NotCreatedRetry =
    box(QStringLiteral("Transmission File Was Not Created!  Please Retry After Correcting the Errors!"),
        OKOnly | Critical, QStringLiteral("Critical Error"));
const QString NotCreated =
    box(QStringLiteral("Transmission File Was Not Created."), OKOnly | Critical, QStringLiteral("Critical Error"));
// The default "a" is what the box offers; the rows answer through the scripted dialogs.
const QString DriveQuestion =
    inputBox(QStringLiteral("Insert the Data Diskette in floppy drive and enter the drive name(a or b) "),
             QStringLiteral("Transmission File"), QStringLiteral("a"));
// Shown for a drive other than a or b, and for Cancel.
const QString InvalidDrive = box(QStringLiteral("Invalid Drive Name"), OKOnly, QStringLiteral("QVX5"));
const QString Created =
    box(QStringLiteral("Transmission File Successfully Created!"), OKOnly | Information, QStringLiteral("Quorix"));

const QString MustSaveToSubmit = box(QStringLiteral("You Must Save Your Changes to Submit a Transmission File!"),
                                     OKOnly | Information, QStringLiteral("Quorix"));
const QString NotFederallyInsured =
    box(QStringLiteral("The report was not uploaded since Courio is only available for federally insured credit "
                       "unions. Please send the form to your State Supervisory Authority."),
        OKOnly | Critical, QStringLiteral("Quorix"));
const QString NotSubmittedRetry =
    box(QStringLiteral("Transmission File Was Not Submitted!  Please Retry After Correcting the Errors!"),
        OKOnly | Critical, QStringLiteral("Critical Error"));
const QString NotSubmitted =
    box(QStringLiteral("Transmission File Was Not Submitted."), OKOnly | Critical, QStringLiteral("Critical Error"));
// The PIN is typed into a field that hides it.
const QString PinQuestion = QStringLiteral("masked ") +
                            inputBox(QStringLiteral("Enter Your Pin Number "), QStringLiteral("Quorix' Courio"), {});
const QString InvalidPin = box(QStringLiteral("Invalid PinNumber"), OKOnly, QStringLiteral("QVX5"));

// Shown when writing the report file fails, before the "not created" or "not submitted" box.
const QString NotSaved = box(QStringLiteral("The report was not saved: Path/File access error"), OKOnly | Critical,
                             QStringLiteral("Vantor Quorix"));

// The road both commands share from the statements to the certification.
const QStringList Statements{SeoWindow, Preparer, CertWindow};

// The Courio confirmation as txtMsg shows it.
QString confirmationText(const Report &report, const QString &status)
{
    // Seven blanks go before each label; the header values come from the given report, so rows
    // with another charter compare against their own number and name.
    const QString indent(7, QLatin1Char(' '));
    return QStringLiteral("\n\n") + indent + QStringLiteral("Vantor Quorix Courio Confirmation\n\n") + indent +
           QStringLiteral("Upload Timestamp: 1/15/2006 10:30:05 AM\n\n") + indent + QStringLiteral("Charter Number: ") +
           report.header(slot::cu_number) + QStringLiteral("\n\n") + indent + QStringLiteral("Charter Name: ") +
           report.header(slot::cu_name) + QStringLiteral("\n\n") + indent + QStringLiteral("Report Date: ") +
           report.header(slot::Report_Date) + QStringLiteral("\n\n") + indent + QStringLiteral("Status: ") + status;
}

struct WindowSeen
{
    // The object name, with the title added for frmMessages windows.
    QString name;
    qsizetype boxesBefore; // boxes the user had seen when it opened
    QString text;          // txtMsg of a messages window
};

// Everything one row needs, built fresh per row. Members are constructed in declaration order, so
// ctx must stay after state, dialogs and clock, and window after ctx; reordering would hand out
// references to members not built yet.
struct Env
{
    // Holds the report file and both drive folders, and is removed when Env ends.
    QTemporaryDir dir;
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{test::checkDay()};
    Context ctx{state, dialogs, clock};
    // Starts connected; courio sets it per row.
    FixedConnectionState connection{true};
    MDImain window{ctx};
    // Remembered so the destructor can make it writable again.
    QString readOnlyFolder;
    // Set by load; read by WindowDriver after the certification answer.
    bool lockAfterCertification = false;
    QString printTo; // a PDF file the confirmation is printed to before OK
    // Recorded rather than asserted, so the test can skip the row instead of failing.
    bool lockFailed = false;

    Report before;             // the report as the command found it
    QString screenName;        // the credit union name on the screen then
    QByteArray savedBeforeRun; // its file as the command found it

    Env()
    {
        state.appType = QStringLiteral("1");
        // Both drive folders lie inside the temporary folder, so the transmission file is written
        // there and counted afterwards.
        state.driveA = dir.filePath(QStringLiteral("DriveA"));
        state.driveB = dir.filePath(QStringLiteral("DriveB"));
        QDir(dir.path()).mkdir(QStringLiteral("DriveA"));
        QDir(dir.path()).mkdir(QStringLiteral("DriveB"));
        // Replaced with a no-op so a call to it during a command has no effect on the test run.
        window.endProgram = [] {};
        // The commands get the fake connection state, so the upload command sees what each row
        // sets.
        registerCommands(window, connection);
    }
    ~Env()
    {
        // The destructor body runs before members are destroyed, so the folder is writable again
        // by the time QTemporaryDir removes its contents.
        if (!readOnlyFolder.isEmpty())
            test::makeFolderWritable(readOnlyFolder);
    }

    void lock(const QString &folder)
    {
        readOnlyFolder = folder;
        // makeFolderReadOnly reports failure through its result; the run then skips rather than
        // tests something that was never locked.
        lockFailed = !test::makeFolderReadOnly(folder);
    }

    // False when the set-up cannot be made on this machine.
    bool load(Setup setup)
    {
        Report r = test::cleanReport();
        // Both statements were made before, so going through the windows
        // without changing anything leaves the report as it was.
        r.setHeader(slot::official_changed, QStringLiteral("0"));
        r.setHeader(slot::comments, QStringLiteral("No change since March"));
        r.setHeader(slot::cert_name, QStringLiteral("Pat Adams"));
        r.setHeader(slot::cert_title, QStringLiteral("Chairperson"));
        r.setHeader(slot::cert_date, QStringLiteral("01/10/2006"));
        // Each set-up changes just one thing in the clean report.
        switch (setup) {
        case Setup::GateErrors: r.setHeader(slot::cu_name, QString()); break;
        case Setup::TwoViceChairs:
            r.setOfficial(test::SupervisoryChair, ocol::title, QStringLiteral("Vice-Chairperson"));
            break;
        case Setup::Charter79999:
        case Setup::Charter80000: {
            const QString charter = setup == Setup::Charter79999 ? QStringLiteral("79999") : QStringLiteral("80000");
            r.setHeader(slot::cu_number, charter);
            // The check digit is recomputed, so the charter value is the only difference between
            // the two rows; 79999 is posted and 80000 gets the not-federally-insured box.
            r.setHeader(slot::checkdigit, ComputeCheckDigit(charter));
            break;
        }
        // Only DriveA is moved, and it is the folder the "a" answer writes to.
        case Setup::MissingDriveFolder: state.driveA = dir.filePath(QStringLiteral("NoSuchDrive")); break;
        case Setup::LockedAfterCertification: lockAfterCertification = true; break;
        default: break;
        }
        state.report = r;
        // The form and the officials grid are filled from state, so the screen starts out matching
        // the report.
        window.report()->FillMainFormFromReport();
        window.report()->RefreshOfficialsGrid();
        // Only these two start changed; EditedOnScreen gets its change on the screen below, after
        // its file is written.
        state.reportChanged = setup == Setup::NewReportChanged || setup == Setup::EditedOnScreen;
        // A baseline: rows expecting "Ready" afterwards show that the command left the status bar
        // alone.
        window.setStatusText(QStringLiteral("Ready"));
        // Taken before the EditedOnScreen edit, which touches only the screen, so before is the
        // saved report.
        before = state.report;

        screenName = window.report()->txtCuName->text();
        // New reports get no file, and currentFileName stays empty.
        if (setup == Setup::NewReport || setup == Setup::NewReportChanged)
            return true;
        QString folder = dir.path();
        // A subfolder of its own is locked, so DriveA and DriveB stay writable.
        if (setup == Setup::UnreadableFile) {
            folder = dir.filePath(QStringLiteral("ReadOnly"));
            QDir(dir.path()).mkdir(QStringLiteral("ReadOnly"));
        }
        state.currentFileName = QDir(folder).filePath(QStringLiteral("report.xml"));
        // The check treats -1 as a successful write; any other result makes load return false and
        // the row is skipped.
        if (WriteReportFile(state, state.currentFileName) != -1)
            return false;
        if (setup == Setup::EditedOnScreen) {
            window.report()->txtCuName->setText(EditedName);
            screenName = EditedName;
        }
        if (setup == Setup::UnreadableFile) {
            // The saved file is overwritten with a cut-off document, so it no longer reads as a
            // report, and the folder is then locked so the command cannot rewrite it.
            if (!test::writeAll(state.currentFileName, "<Report><signature>cut off"))
                return false;
            lock(folder);
            if (lockFailed)
                return false;
        }
        // Compared after the run in the rows whose file must not change.
        savedBeforeRun = test::readAll(state.currentFileName);
        return true;
    }

    // What the report should hold afterwards: as before, with the edit on the
    // screen only when the user chose to save it.
    Report expectedReport(const QList<MsgResult> &answers, Setup setup) const
    {
        Report r = before;
        // The first queued answer goes to the save-changes box, so Yes there means the edit was
        // saved.
        if (setup == Setup::EditedOnScreen && !answers.isEmpty() && answers.first() == MsgResult::Yes)
            r.setHeader(slot::cu_name, EditedName);
        return r;
    }

    // Every box, input box and window the user met, in order.
    QStringList trace(const QList<WindowSeen> &windows) const
    {
        // Merges the recorded boxes with the windows by boxesBefore. The loop runs to shown.size()
        // inclusive so that windows opened after the last box are still written. Example: SEO
        // window at 0, the preparer box as shown[0], and the certification window at 1 give
        // <frmSEOChange>, the preparer line, <FrmSecComp>, which is Statements.
        QStringList out;
        const auto &shown = dialogs.shown();
        qsizetype w = 0;
        for (qsizetype i = 0; i <= shown.size(); ++i) {
            while (w < windows.size() && windows[w].boxesBefore == i)
                out << windowLine(windows[w++].name);
            if (i == shown.size())
                break;
            const auto &s = shown[i];
            // Input boxes and message boxes are told apart by the recorded kind; a masked input
            // gets "masked " in front.
            if (s.kind == QLatin1String("input"))
                out << (s.masked ? QStringLiteral("masked ") : QString()) + inputBox(s.prompt, s.title, s.defaultText);
            else
                out << box(s.prompt, s.style, s.title);
        }
        return out;
    }
};

// Acts in every modal window that opens while it lives, as the user would:
// Close in the SEO window, Yes or No in the certification, OK in the messages
// window after reading it. Anything else is closed and recorded.
class WindowDriver
{
public:
    // Armed at construction, so the first modal window the command opens is already handled.
    WindowDriver(Env &env, bool certify) : m_env(env), m_certify(certify) { arm(); }
    // The hook's lambda holds its own copy of the flag, so a hook still waiting after the driver
    // is gone reads false and does nothing with the dangling this.
    ~WindowDriver() { *m_live = false; }
    // Copying is deleted because the hook captures this.
    WindowDriver(const WindowDriver &) = delete;
    WindowDriver &operator=(const WindowDriver &) = delete;

    // One entry per window, in the order they opened.
    QList<WindowSeen> seen;

private:
    void arm()
    {
        // Each hook handles one window and then re-arms, so every later modal window is handled
        // too. Re-arming happens only after act returns, so a hook that act set for a print dialog
        // is the one that is waiting when that dialog opens.
        test::onNextModal([this, live = m_live](QWidget *w) {
            if (!*live)
                return;
            act(w);
            arm();
        });
    }

    // Buttons are found by object name; when one is missing the window is closed, so its modal
    // loop still ends.
    void click(QWidget *w, const char *button)
    {
        if (auto *b = w->findChild<QPushButton *>(QLatin1String(button)))
            QTest::mouseClick(b, Qt::LeftButton);
        else
            w->close();
    }

    // Print Confirmation, and in the print dialog that opens a PDF file as
    // the printer. The dialog is closed as accepted without its own reading
    // of its fields, which would choose a printer of this machine instead.
    void printConfirmation(QWidget *messages)
    {
        const QString pdf = m_env.printTo;
        // Any window other than the print dialog is closed, so the run goes on and the missing
        // printout fails the check later.
        test::onNextModal([pdf](QWidget *w) {
            auto *dialog = qobject_cast<QPrintDialog *>(w);
            if (!dialog) {
                w->close();
                return;
            }
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(pdf);
            dialog->done(QDialog::Accepted);
        });
        click(messages, "cmdPrint");
    }

    void act(QWidget *w)
    {
        // boxesBefore is the number of boxes shown when this window opened, which is what trace
        // merges on.
        WindowSeen s{w->objectName(), m_env.dialogs.shown().size(), {}};
        if (s.name == QLatin1String("frmMessages")) {
            // Messages windows are told apart by title, e.g. "frmMessages Courio Data".
            s.name += QLatin1Char(' ') + w->windowTitle();
            // txtMsg is read before any button is clicked, while the window is still open.
            if (auto *msg = w->findChild<QPlainTextEdit *>(QStringLiteral("txtMsg")))
                s.text = msg->toPlainText();
        }
        seen << s;
        if (s.name == QLatin1String("frmSEOChange"))
            click(w, "cmdClose");
        else if (s.name == QLatin1String("FrmSecComp")) {
            click(w, m_certify ? "CmdYes" : "CmdNo");
            // The folder is made read-only only after the answer is clicked, so only the command's
            // later writes fail; in that row the failing save follows the PIN question.
            if (m_env.lockAfterCertification)
                m_env.lock(m_env.dir.path());
        } else if (s.name.startsWith(QLatin1String("frmMessages"))) {
            // Printing comes before Close because the print button is on this same window.
            if (!m_env.printTo.isEmpty())
                printConfirmation(w);
            click(w, "cmdClose");
        } else
            w->close();
    }

    Env &m_env;
    bool m_certify;
    // Shared with every armed hook; cleared by the destructor.
    std::shared_ptr<bool> m_live = std::make_shared<bool>(true);
};

// What the upload server saw.
struct Received
{
    int requests = 0;
    bool isPost = false;
    QList<QByteArray> contentTypes;
    QByteArray body;
    // Read while the request is being answered, so it shows what the command displays while it
    // waits for the server.
    QString statusBarAtArrival;
};

// Answers uses the HTTP server; ClosedPort points at a port whose listener has closed again;
// Silent accepts connections and never replies; Offline only marks the connection state as down.
enum class Server { Answers, ClosedPort, Silent, Offline };

// The receipt the upload server sends with an accepted filing. Its signature
// is not checked on the desktop, so any 64 bytes stand in for one.
Receipt sampleReceipt()
{
    Receipt r;
    r.number = QStringLiteral("QR-00001234");
    r.charter = 12345;
    r.reportDate = QStringLiteral("12/31/2005");
    r.version = 3;
    r.storedAt = QStringLiteral("2026-03-01T14:05:09Z");
    // The hash's hex text is what the confirmation's SHA-256 line has to show.
    r.sha256 = QString::fromLatin1(QCryptographicHash::hash("the report", QCryptographicHash::Sha256).toHex());
    r.keyId = QStringLiteral("0123456789abcdef");
    r.signature = QByteArray(64, '\x5a');
    r.signature[0] = '\xfb'; // a '+' or '/' in its base64
    return r;
}

// What is at the receipt's place beside the report file before the filing.
enum class ReceiptPlace { Free, EarlierReceipt, Folder };

// pdftotext -layout, every run of blanks folded to one.
QString pdfText(const QString &path)
{
    // Returns an empty text on failure, a non-zero exit, or no finish within 60 seconds;
    // waitForFinished is also false when the tool cannot be started. The caller reads empty as
    // "not printed".
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    // Compiled once and reused for every call.
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    return QString::fromUtf8(p.readAllStandardOutput()).replace(blanks, QStringLiteral(" "));
}

} // namespace

// These enums are column types in the data tables, so they need metatypes too.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Server)
Q_DECLARE_METATYPE(ReceiptPlace)

class TestFilingCommands : public QObject
{
    Q_OBJECT

private slots:
    void writeTransmissionFile_data();
    void writeTransmissionFile();
    void courio_data();
    void courio();
    void courio_receipt_data();
    void courio_receipt();
    void maskedInputBox_hidesWhatIsTyped();
};

void TestFilingCommands::writeTransmissionFile_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QList<MsgResult>>("answers"); // the boxes' answers in turn; the rest take their first button
    QTest::addColumn<bool>("certify");
    QTest::addColumn<QString>("drive"); // a null text cancels
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("written"); // "A", "B" or none

    using R = MsgResult;
    // The drive answer for rows that should get as far as writing to DriveA.
    const QString a = QStringLiteral("a");
    // The path every row that reaches the drive question goes through.
    const QStringList toDrive = QStringList() << Statements << DriveQuestion;
    const QString none;

    // Without a file or changes the command shows nothing at all and writes nothing.
    QTest::newRow("no file, no changes") << Setup::NewReport << QList<R>() << true << a << QStringList() << none;
    QTest::newRow("no file, changes") << Setup::NewReportChanged << QList<R>() << true << a
                                      << QStringList{MustSaveToCreate} << none;
    QTest::newRow("save changes Yes") << Setup::EditedOnScreen << QList<R>{R::Yes} << true << a
                                      << (QStringList{SaveChanges} << toDrive << Created) << "A";
    // The unsaved edit is dropped, yet the file as saved is still copied to the drive.
    QTest::newRow("save changes No copies the file as saved")
        << Setup::EditedOnScreen << QList<R>{R::No} << true << a << (QStringList{SaveChanges} << toDrive << Created)
        << "A";
    // Gate errors stop the command before any statement window is shown.
    QTest::newRow("gate errors") << Setup::GateErrors << QList<R>() << true << a
                                 << QStringList{ErrorsWindow, NotCreatedRetry} << none;
    // The single No goes to the warning, and the command stops there.
    QTest::newRow("two Vice-Chairpersons, No")
        << Setup::TwoViceChairs << QList<R>{R::No} << true << a << QStringList{ViceChairs} << none;
    // With no unsaved changes the first box is the preparer's, so this No lands on it.
    QTest::newRow("preparer No") << Setup::Saved << QList<R>{R::No} << true << a
                                 << QStringList{SeoWindow, Preparer, NotCreated} << none;
    // The No here is clicked in the certification window by WindowDriver, not queued as a box
    // answer.
    QTest::newRow("certification No") << Setup::Saved << QList<R>() << false << a
                                      << (QStringList() << Statements << NotCreated) << none;
    QTest::newRow("drive a") << Setup::Saved << QList<R>() << true << a << (QStringList(toDrive) << Created) << "A";
    // Both " b" and "B:" pick DriveB, so the command accepts blanks, capitals and a trailing
    // colon.
    QTest::newRow("drive ' b'") << Setup::Saved << QList<R>() << true << " b" << (QStringList(toDrive) << Created)
                                << "B";
    QTest::newRow("drive B:") << Setup::Saved << QList<R>() << true << "B:" << (QStringList(toDrive) << Created) << "B";
    QTest::newRow("drive c") << Setup::Saved << QList<R>() << true << "c" << (QStringList(toDrive) << InvalidDrive)
                             << none;
    // A null text stands for Cancel in the input box, and it counts as an invalid drive.
    QTest::newRow("drive Cancel") << Setup::Saved << QList<R>() << true << QString()
                                  << (QStringList(toDrive) << InvalidDrive) << none;
    // A certification that cannot be saved ends the command: the file on
    // disk is not the report on the screen, and the user is told nothing was made.
    QTest::newRow("certification not saved") << Setup::UnreadableFile << QList<R>() << true << a
                                             << (QStringList() << Statements << NotSaved << NotCreated) << none;
    // The path-not-found box has its own text, with a leading blank, and nothing is written
    // anywhere.
    QTest::newRow("drive folder missing")
        << Setup::MissingDriveFolder << QList<R>() << true << a
        << (QStringList(toDrive) << box(QStringLiteral(" 76 - Path not found"), OKOnly, QStringLiteral("Quorix")))
        << none;
}

void TestFilingCommands::writeTransmissionFile()
{
    QFETCH(Setup, setup);
    QFETCH(QList<MsgResult>, answers);
    QFETCH(bool, certify);
    QFETCH(QString, drive);
    QFETCH(QStringList, expected);
    QFETCH(QString, written);

    // A fresh Env per row, so no file, answer or hook carries over.
    Env env;
    // Rows whose set-up cannot be made here are skipped.
    if (!env.load(setup))
        QSKIP("cannot make a folder read-only here");
    // Answers are queued before the run; the dialogs hand them out in the order the boxes appear.
    for (MsgResult r : answers)
        env.dialogs.answerMessage(r);
    // The one input answer is the drive; a null text cancels.
    env.dialogs.answerInput(drive);
    {
        // Scoped so the driver stops acting before the checks below; the trace is compared inside
        // while seen is still alive.
        WindowDriver driver(env, certify);
        env.window.runCommand(QStringLiteral("mnuWTF"));
        QCOMPARE(env.trace(driver.seen), expected);
    }

    // Nothing typed is lost, saved or not.
    QCOMPARE(env.window.report()->txtCuName->text(), env.screenName);
    const Report report = env.expectedReport(answers, setup);
    QVERIFY(env.state.report == report);
    // After a failed save the file keeps its cut-off bytes; any other saved report must read as
    // the expected report written with no PIN.
    if (setup == Setup::UnreadableFile)
        QCOMPARE(test::readAll(env.state.currentFileName), env.savedBeforeRun);
    else if (!env.state.currentFileName.isEmpty())
        QCOMPARE(test::readAll(env.state.currentFileName), reportDocument(report, QString()));

    // The transmission file is named after the charter number.
    const QString name = report.header(slot::cu_number) + QStringLiteral(".xml");
    // Hidden files are listed too, so a stray file in either drive fails the check.
    const QStringList inA = QDir(env.state.driveA).entryList(QDir::Files | QDir::Hidden);
    const QStringList inB = QDir(env.state.driveB).entryList(QDir::Files | QDir::Hidden);
    // Exactly one file in the chosen drive and none in the other; rows with no drive leave both
    // empty.
    QCOMPARE(inA, written == QLatin1String("A") ? QStringList{name} : QStringList());
    QCOMPARE(inB, written == QLatin1String("B") ? QStringList{name} : QStringList());
    if (!written.isEmpty()) {
        const QString folder = written == QLatin1String("A") ? env.state.driveA : env.state.driveB;
        const QByteArray copy = test::readAll(QDir(folder).filePath(name));
        // The drive copy is the report file byte for byte.
        QCOMPARE(copy, test::readAll(env.state.currentFileName));
        // value(0) gives a default-constructed answer instead of failing when no answers were
        // queued. When the first answer was No, the copy must equal the file as it was before the
        // run.
        if (answers.value(0) == MsgResult::No)
            QCOMPARE(copy, env.savedBeforeRun);
    }
}

void TestFilingCommands::courio_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QList<MsgResult>>("answers");
    QTest::addColumn<bool>("certify");
    QTest::addColumn<QString>("pin"); // a null text cancels
    QTest::addColumn<Server>("server");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("status"); // on the confirmation; none when it is not reached
    QTest::addColumn<QString>("statusBar");

    using R = MsgResult;
    // Blanks around the digits show that the command trims the PIN before storing it as Pin.
    const QString pin = QStringLiteral(" 4711 ");
    const QByteArray ok("Transmission Successful!");
    // The path of every row that posts, or tries to: statements, PIN, then the confirmation
    // window.
    const QStringList posted = QStringList() << Statements << PinQuestion << ConfirmationWindow;
    const QString ready = QStringLiteral("Ready");
    // The status for an accepted filing; the other rows show their own text in its place.
    const QString done = QStringLiteral("Data successfully uploaded");
    const QString none;
    // Shared by the closed-port and silent rows: the user gets the same text for both.
    const QString sending = QStringLiteral("Problem Sending the Transmission File!");

    // Rows that stop before the statements leave the status bar at "Ready" from load; the rows
    // that reach the certification end with it empty.
    QTest::newRow("no file, no changes") << Setup::NewReport << QList<R>() << true << pin << Server::Answers << 200
                                         << ok << QStringList() << none << ready;
    QTest::newRow("no file, changes") << Setup::NewReportChanged << QList<R>() << true << pin << Server::Answers << 200
                                      << ok << QStringList{MustSaveToSubmit} << none << ready;
    QTest::newRow("save changes Yes") << Setup::EditedOnScreen << QList<R>{R::Yes} << true << pin << Server::Answers
                                      << 200 << ok << (QStringList{SaveChanges} << posted) << done << QString();
    QTest::newRow("save changes No posts what was checked")
        << Setup::EditedOnScreen << QList<R>{R::No} << true << pin << Server::Answers << 200 << ok
        << (QStringList{SaveChanges} << posted) << done << QString();
    // Charter 79999 is posted and 80000 is refused, so the line between them is tested on both
    // sides.
    QTest::newRow("charter 79999") << Setup::Charter79999 << QList<R>() << true << pin << Server::Answers << 200 << ok
                                   << posted << done << QString();
    QTest::newRow("charter 80000") << Setup::Charter80000 << QList<R>() << true << pin << Server::Answers << 200 << ok
                                   << QStringList{NotFederallyInsured} << none << ready;
    QTest::newRow("gate errors") << Setup::GateErrors << QList<R>() << true << pin << Server::Answers << 200 << ok
                                 << QStringList{ErrorsWindow, NotSubmittedRetry} << none << ready;
    QTest::newRow("two Vice-Chairpersons, No")
        << Setup::TwoViceChairs << QList<R>{R::No} << true << pin << Server::Answers << 200 << ok
        << QStringList{ViceChairs} << none << ready;
    QTest::newRow("preparer No") << Setup::Saved << QList<R>{R::No} << true << pin << Server::Answers << 200 << ok
                                 << QStringList{SeoWindow, Preparer, NotSubmitted} << none << ready;
    QTest::newRow("certification No") << Setup::Saved << QList<R>() << false << pin << Server::Answers << 200 << ok
                                      << (QStringList() << Statements << NotSubmitted) << none << QString();
    // A PIN of blanks is treated like Cancel: the invalid-PIN box, and no PIN stored.
    QTest::newRow("PIN of blanks") << Setup::Saved << QList<R>() << true << "   " << Server::Answers << 200 << ok
                                   << (QStringList() << Statements << PinQuestion << InvalidPin) << none << ready;
    QTest::newRow("PIN Cancel") << Setup::Saved << QList<R>() << true << QString() << Server::Answers << 200 << ok
                                << (QStringList() << Statements << PinQuestion << InvalidPin) << none << ready;
    QTest::newRow("accepted") << Setup::Saved << QList<R>() << true << pin << Server::Answers << 200 << ok << posted
                              << done << QString();
    // A 200 answer with another body is shown as the status unchanged, blanks and markup included.
    QTest::newRow("200 with another body") << Setup::Saved << QList<R>() << true << pin << Server::Answers << 200
                                           << QByteArray("  Already filed <b>today</b>  ") << posted
                                           << QStringLiteral("  Already filed <b>today</b>  ") << QString();
    // A status code other than 200 is shown with its reason phrase, e.g. 404 as "Not Found".
    QTest::newRow("404") << Setup::Saved << QList<R>() << true << pin << Server::Answers << 404 << ok << posted
                         << QStringLiteral("Error returned from Upload server: Not Found") << QString();
    QTest::newRow("500") << Setup::Saved << QList<R>() << true << pin << Server::Answers << 500 << ok << posted
                         << QStringLiteral("Error returned from Upload server: Internal Server Error") << QString();
    // Both failures to get an answer end at the confirmation with the sending text.
    QTest::newRow("closed port") << Setup::Saved << QList<R>() << true << pin << Server::ClosedPort << 0 << ok << posted
                                 << sending << QString();
    QTest::newRow("server never answers")
        << Setup::Saved << QList<R>() << true << pin << Server::Silent << 0 << ok << posted << sending << QString();
    // A save that fails ends the command before anything is posted; the user
    // is told nothing was sent and the status bar ends as after a refusal.
    QTest::newRow("certification not saved")
        << Setup::UnreadableFile << QList<R>() << true << pin << Server::Answers << 200 << ok
        << (QStringList() << Statements << NotSaved << NotSubmitted) << none << QString();
    // The PIN is asked for, then saving it fails, so nothing is posted.
    QTest::newRow("PIN not saved") << Setup::LockedAfterCertification << QList<R>() << true << pin << Server::Answers
                                   << 200 << ok
                                   << (QStringList() << Statements << PinQuestion << NotSaved << NotSubmitted) << none
                                   << QString();
    // Offline still reaches the confirmation window; its status says there is no connection.
    QTest::newRow("no connection") << Setup::Saved << QList<R>() << true << pin << Server::Offline << 200 << ok
                                   << posted << QStringLiteral("You Do Not Have an Internet Connection!") << QString();
}

void TestFilingCommands::courio()
{
    QFETCH(Setup, setup);
    QFETCH(QList<MsgResult>, answers);
    QFETCH(bool, certify);
    QFETCH(QString, pin);
    QFETCH(Server, server);
    QFETCH(int, code);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, expected);
    QFETCH(QString, status);
    QFETCH(QString, statusBar);

    Env env;
    if (!env.load(setup))
        QSKIP("cannot make a folder read-only here");

    // Filled in by the route below while the command runs its post.
    Received received;
    QHttpServer http;
    // The handler records the request and answers with the row's code and body; it captures locals
    // by reference, which is sound because http lives to the end of this function.
    http.route(UploadPath, [&](const QHttpServerRequest &request) {
        ++received.requests;
        received.isPost = request.method() == QHttpServerRequest::Method::Post;
        // Header names are compared case-insensitively, and every content-type value is kept, so a
        // repeated header also shows up.
        for (const auto &[name, value] : request.headers())
            if (name.compare("content-type", Qt::CaseInsensitive) == 0)
                received.contentTypes << value;
        received.body = request.body();
        received.statusBarAtArrival = env.window.statusText();
        return QHttpServerResponse("text/html", answer, QHttpServerResponse::StatusCode(code));
    });
    // listen returns 0 on failure; otherwise the system's free port.
    const quint16 httpPort = http.listen(QHostAddress::LocalHost);
    QVERIFY(httpPort != 0);
    quint16 port = httpPort;
    QTcpServer silent;
    QList<QTcpSocket *> heldOpen;
    // The probe only obtains a free port; it closes when the block ends, leaving nothing listening
    // there.
    if (server == Server::ClosedPort) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    } else if (server == Server::Silent) {
        // Connections are accepted and held open without a reply, so the client has to give up by
        // its timeout.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = silent.nextPendingConnection())
                heldOpen << s;
        });
        port = silent.serverPort();
        // A one-second timeout keeps the silent row short.
        env.state.postTimeoutSeconds = 1;
    }
    // Offline only changes the connection state; the HTTP server is still listening.
    env.connection.setConnected(server != Server::Offline);
    env.state.submissionUrl = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(UploadPath);

    for (MsgResult r : answers)
        env.dialogs.answerMessage(r);
    env.dialogs.answerInput(pin);
    // Unlike the other test, the driver lives to the end of the function.
    WindowDriver driver(env, certify);
    env.window.runCommand(QStringLiteral("mnuCourio"));
    // lockFailed can only be set during the run, in LockedAfterCertification, so the skip is
    // checked after the command.
    if (env.lockFailed)
        QSKIP("cannot make a folder read-only here");

    QCOMPARE(env.trace(driver.seen), expected);
    const Report report = env.expectedReport(answers, setup);
    // A null status means the confirmation is never reached; otherwise the last window seen is the
    // confirmation, and its text is checked.
    if (!status.isNull()) {
        QCOMPARE(driver.seen.last().text, confirmationText(report, status));
        QCOMPARE(env.state.UploadStatus, status);
    }
    QCOMPARE(env.window.statusText(), statusBar);
    // Every row leaves resultKind at None.
    QCOMPARE(env.state.resultKind, ResultKind::None);
    QCOMPARE(env.window.report()->txtCuName->text(), env.screenName);

    // Only the PIN, and a save the user chose, change anything.
    const bool pinTaken = expected.contains(PinQuestion) && !pin.trimmed().isEmpty();
    QCOMPARE(env.state.PinNumber, pinTaken ? Pin : QString());
    QVERIFY(env.state.report == report);
    if (setup == Setup::UnreadableFile)
        QCOMPARE(test::readAll(env.state.currentFileName), env.savedBeforeRun);
    else if (setup == Setup::LockedAfterCertification)
        QCOMPARE(test::readAll(env.state.currentFileName), reportDocument(report, QString()));
    else if (!env.state.currentFileName.isEmpty())
        QCOMPARE(test::readAll(env.state.currentFileName), reportDocument(report, pinTaken ? Pin : QString()));

    // Neither failing save lets the command post.
    const bool saveFails = setup == Setup::UnreadableFile || setup == Setup::LockedAfterCertification;
    // Silent and ClosedPort never reach the HTTP server, so they also count zero requests here.
    const bool reachesServer = pinTaken && server == Server::Answers && !saveFails;
    QCOMPARE(received.requests, reachesServer ? 1 : 0);
    if (server == Server::Silent)
        QCOMPARE(heldOpen.size(), 1);
    if (reachesServer) {
        QVERIFY(received.isPost);
        // Exactly one content-type header, with the value "text/xml".
        QCOMPARE(received.contentTypes, QList<QByteArray>{"text/xml"});
        QCOMPARE(received.statusBarAtArrival, QStringLiteral("Submitting the Data on the Web. Please wait..."));
        // An empty result means the posted body matches the report with the PIN.
        QCOMPARE(test::postedReportMismatch(received.body, Pin, report), QString());
    }
}

// An accepted filing's receipt, end to end: the server's header, the lines
// under the Status line in the confirmation window and on its printout, and
// the file beside the report. The filing is reported accepted in every row.
void TestFilingCommands::courio_receipt_data()
{
    QTest::addColumn<QList<QByteArray>>("header"); // ReceiptHeader values the answer carries
    QTest::addColumn<ReceiptPlace>("place");
    // The lines under Status, "label|value" where the screen shows "label:
    // value" and the paper "label - value"; %FILE% stands for the receipt file.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("fileWritten");

    const Receipt receipt = sampleReceipt();
    // The receipt text encoded as base64, as the server sends it in the header.
    const QByteArray header = receipt.text().toBase64();
    // The empty strings at both ends become blank lines; storedAt is shown with the T turned into
    // a blank and the Z into " UTC".
    const QStringList receiptLines{QString(), QStringLiteral("Receipt Number|QR-00001234"),
                                   QStringLiteral("Stored At|2026-03-01 14:05:09 UTC"),
                                   QStringLiteral("SHA-256|") + receipt.sha256, QString()};

    // Without the header nothing is added, no file is written, and the printout must not mention a
    // receipt.
    QTest::newRow("older server: no receipt") << QList<QByteArray>() << ReceiptPlace::Free << QStringList() << false;
    QTest::newRow("receipt") << QList<QByteArray>{header} << ReceiptPlace::Free
                             << (QStringList(receiptLines) << QStringLiteral("Receipt saved to %FILE%")) << true;
    // A later filing's receipt takes the place of the earlier one's.
    QTest::newRow("receipt over an earlier one")
        << QList<QByteArray>{header} << ReceiptPlace::EarlierReceipt
        << (QStringList(receiptLines) << QStringLiteral("Receipt saved to %FILE%")) << true;
    // Plain text in the header fails to decode as base64.
    QTest::newRow("header not base64")
        << QList<QByteArray>{"Quorix filing receipt"} << ReceiptPlace::Free
        << QStringList{QString(), QStringLiteral("The receipt sent with this filing is unreadable: it is not base64. "
                                                 "The filing itself was accepted.")}
        << false;
    // Valid base64 that decodes to something other than a receipt.
    QTest::newRow("header no receipt")
        << QList<QByteArray>{QByteArray("Transmission Successful!\n").toBase64()} << ReceiptPlace::Free
        << QStringList{QString(), QStringLiteral("The receipt sent with this filing is unreadable: it is not a Quorix "
                                                 "filing receipt. The filing itself was accepted.")}
        << false;
    // A folder where the file belongs: the receipt cannot be kept there, so
    // its whole text is shown and printed instead, and the folder stays.
    QTest::newRow("folder in the receipt's place")
        << QList<QByteArray>{header} << ReceiptPlace::Folder
        << (QStringList(receiptLines)
            << QStringLiteral(
                   "The receipt was not saved: %FILE% is a folder, not a regular file; it was left as it is.")
            << QStringLiteral("Copy its text below, or print this confirmation, to keep it.") << QString()
            << QStringLiteral("%TEXT%"))
        << false;
}

void TestFilingCommands::courio_receipt()
{
    QFETCH(QList<QByteArray>, header);
    QFETCH(ReceiptPlace, place);
    QFETCH(QStringList, lines);
    QFETCH(bool, fileWritten);

    Env env;
    // The Saved set-up locks no folder, so a failure here is a real failure rather than a skip.
    QVERIFY(env.load(Setup::Saved));
    // The receipt's place is the report path with ".receipt" added.
    const QString receiptFile = env.state.currentFileName + QStringLiteral(".receipt");
    // Stands for an earlier filing's receipt, which the new one has to replace.
    const QByteArray earlier("Quorix filing receipt\nReceipt: QR-00000001\n");
    if (place == ReceiptPlace::EarlierReceipt)
        QVERIFY(test::writeAll(receiptFile, earlier));
    if (place == ReceiptPlace::Folder)
        QVERIFY(QDir().mkdir(receiptFile));

    QHttpServer http;
    http.route(UploadPath, [&](const QHttpServerRequest &) {
        QHttpServerResponse response("text/html", "Transmission Successful!");
        // One header per listed value, and none when the list is empty.
        for (const QByteArray &value : header)
            response.addHeader(ReceiptHeader, value);
        return response;
    });
    const quint16 port = http.listen(QHostAddress::LocalHost);
    QVERIFY(port != 0);
    env.state.submissionUrl = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(UploadPath);
    // Setting printTo makes WindowDriver print the confirmation to this PDF.
    env.printTo = env.dir.filePath(QStringLiteral("confirmation.pdf"));

    // The PIN with no blanks; only the input box is answered, as no other box is expected.
    env.dialogs.answerInput(QStringLiteral("4711"));
    WindowDriver driver(env, true);
    env.window.runCommand(QStringLiteral("mnuCourio"));

    const QStringList posted = QStringList() << Statements << PinQuestion << ConfirmationWindow;
    QCOMPARE(env.trace(driver.seen), posted);
    const QString done = QStringLiteral("Data successfully uploaded");
    const QString indent(7, QLatin1Char(' '));
    // Built from before because nothing in the report changes in these rows.
    QString onScreen = confirmationText(env.before, done);
    // The paper uses " - " between label and value where the screen uses ": ".
    QStringList onPaper{QStringLiteral("Status - ") + done};
    // Splitting "a\nb\n" gives a, b and an empty last item, which is dropped because the receipt
    // ends with a newline.
    QStringList wholeText = QString::fromUtf8(QByteArray::fromBase64(header.value(0))).split(QLatin1Char('\n'));
    wholeText.removeLast();
    for (QString line : lines) {
        // The receipt's whole text shows as it is, without the indent, so
        // that a copy of it from the window reads as the receipt.
        if (line == QLatin1String("%TEXT%")) {
            // chopped(1) drops the receipt's final newline, so the screen text ends with its last
            // line.
            onScreen += QLatin1Char('\n') + QString::fromUtf8(QByteArray::fromBase64(header.value(0))).chopped(1);
            onPaper << wholeText;
            continue;
        }
        line.replace(QStringLiteral("%FILE%"), receiptFile);
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        // Replaces the first '|' with the separator: "SHA-256|abc" becomes "SHA-256: abc" on
        // screen and "SHA-256 - abc" on paper; lines without '|' stay as they are.
        const auto joined = [&](const QString &separator) {
            return bar < 0 ? line : QString(line).replace(bar, 1, separator);
        };
        // Empty lines add a bare newline with no indent on screen and nothing on paper.
        onScreen += QLatin1Char('\n') + (line.isEmpty() ? line : QString(indent + joined(QStringLiteral(": "))));
        if (!line.isEmpty())
            onPaper << joined(QStringLiteral(" - "));
    }
    QCOMPARE(driver.seen.last().text, onScreen);
    QCOMPARE(env.state.UploadStatus, done);

    switch (place) {
    // The folder is left in place and is still a directory.
    case ReceiptPlace::Folder: QVERIFY(QFileInfo(receiptFile).isDir()); break;
    case ReceiptPlace::EarlierReceipt:
    case ReceiptPlace::Free:
        if (fileWritten)
            QCOMPARE(test::readAll(receiptFile), QByteArray::fromBase64(header.value(0)));
        else
            QVERIFY(!QFileInfo::exists(receiptFile));
        break;
    }
    // Nothing but the report, its receipt and the printout is left in the folder.
    QStringList names{QStringLiteral("DriveA"), QStringLiteral("DriveB"), QStringLiteral("confirmation.pdf"),
                      QStringLiteral("report.xml")};
    // The receipt name is present when the file was written or when something stood there before
    // the run.
    if (fileWritten || place != ReceiptPlace::Free)
        names << QStringLiteral("report.xml.receipt");
    names.sort();
    // Sorted by name on both sides, and hidden entries listed too, so any leftover file fails the
    // comparison.
    QCOMPARE(QDir(env.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), names);

    const QString paper = pdfText(env.printTo);
    // Empty text means pdftotext failed or there was no PDF to read.
    QVERIFY2(!paper.isEmpty(), "the confirmation was not printed");
    // A line too wide for the page goes on over the next: compared with
    // every run of white space, line ends included, as one blank.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Every whitespace run, line ends included, becomes one blank, so a line wrapped across the
    // page still matches.
    const QString flowed = QString(paper).replace(space, QStringLiteral(" "));
    for (QString line : onPaper)
        QVERIFY2(flowed.contains(line.replace(space, QStringLiteral(" "))), qPrintable(line));
    if (lines.isEmpty())
        QVERIFY(!paper.contains(QStringLiteral("eceipt")));
}

// The box the PIN is typed into shows no character of it, and answers with
// what was typed.
void TestFilingCommands::maskedInputBox_hidesWhatIsTyped()
{
    // The real Qt dialogs, not the scripted ones, so the actual input widget is examined.
    QtDialogs dialogs;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString title;
    // If the field or the buttons are missing, the window is closed, so the test fails on the
    // compared values instead of hanging.
    test::onNextModal([&](QWidget *modal) {
        title = modal->windowTitle();
        auto *field = modal->findChild<QLineEdit *>();
        auto *buttons = modal->findChild<QDialogButtonBox *>();
        if (!field || !buttons) {
            modal->close();
            return;
        }
        echo = field->echoMode();
        // The leading blank is typed on purpose: the box returns the text untrimmed.
        QTest::keyClicks(field, QStringLiteral(" 4711"));
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QCOMPARE(dialogs.maskedInput(QStringLiteral("Enter Your Pin Number "), QStringLiteral("Quorix' Courio")),
             QStringLiteral(" 4711"));
    // Password echo mode is what keeps the typed characters from showing.
    QCOMPARE(echo, QLineEdit::Password);
    QCOMPARE(title, QStringLiteral("Quorix' Courio"));
}

// QTEST_MAIN creates the application object and runs the slots; the moc include is needed because
// the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestFilingCommands)
#include "test_filing_commands.moc"
