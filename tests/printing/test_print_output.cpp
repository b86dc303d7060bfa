// The printouts through the real QPainter path into PDF files, the print
// command with its questions and dialog, and the print tool.
#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/runtime_error.h"
#include "platform/scripted_dialogs.h"
#include "printing/confirmation_printout.h"
#include "printing/painter_printer.h"
#include "printing/pdf_output.h"
#include "printing/print_command.h"
#include "printing/print_tool.h"
#include "printing/report_printout.h"
#include "report/report_file.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <sys/stat.h>

using namespace qvx;

namespace {

struct PdfText
{
    // The number of form feeds that pdftotext wrote, which these tests read as the page count;
    // zero when reading failed.
    int pages = 0;
    QString text; // blanks folded, pages separated by form feeds
};

// pdftotext -layout keeps the lines but not runs of blanks, so compare with
// every run folded to one blank.
PdfText readPdf(const QString &path)
{
    // The "-" output argument makes pdftotext write the text to standard output, so no temporary
    // file is needed.
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    // A failed start, a run longer than sixty seconds or a nonzero exit all give an empty PdfText,
    // so a later page check fails on 0 instead of hanging.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    PdfText result;
    result.text = QString::fromUtf8(p.readAllStandardOutput());
    // Pages are counted before folding, which is safe because folding touches only spaces and
    // tabs, not form feeds.
    result.pages = static_cast<int>(result.text.count(QLatin1Char('\f')));
    // Static, so the pattern is compiled once and shared by every call.
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    result.text.replace(blanks, QStringLiteral(" "));
    return result;
}

// Applies the same folding as readPdf to an expected string built from the program's own output,
// so the two compare. For example, "Page:   2" becomes "Page: 2".
QString fold(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    return QString(text).replace(blanks, QStringLiteral(" "));
}

// Answers the print dialog: the printer chosen is a PDF file.
class ScriptedPrintDialog : public PrintDialogSeam
{
public:
    // accept is what exec returns, so passing false plays a user pressing Cancel.
    explicit ScriptedPrintDialog(QString pdfPath, bool accept = true) : pdfPath(std::move(pdfPath)), accept(accept) {}
    // Records the last page offered and runs the whileOpen hook. It then always points the printer
    // at the PDF path, so a test can check that a cancelled or refused print left no file there.
    bool exec(QPrinter &printer, int lastPage) override
    {
        lastPages << lastPage;
        if (whileOpen)
            whileOpen();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
        return accept;
    }
    QString pdfPath;
    bool accept;
    // One entry per exec call; empty means the dialog was never shown.
    QList<int> lastPages;
    // Lets a test act while the dialog is open, such as moving a clock; skipped when empty.
    std::function<void()> whileOpen;
};

// A legacy record file (the later layout): the signature, then header slots.
QByteArray legacyFile(const QString &name)
{
    // Pads each text with blanks to 255 bytes, so every record in the file has the same fixed
    // width.
    const auto record = [](const QByteArray &text) -> QByteArray { return text + QByteArray(255 - text.size(), ' '); };
    QByteArray bytes = record(AppState::LegacySignature.toLatin1());
    // Writes one record for each slot from 0 through slot::cuemail. Only the name and number slots
    // get text; every other slot is a blank record.
    for (int s = 0; s <= slot::cuemail; ++s)
        bytes += record(s == slot::cu_name     ? name.toLatin1()
                        : s == slot::cu_number ? QByteArray("80123")
                                               : QByteArray());
    return bytes;
}

} // namespace

class TestPrintOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void maximalReport_toPdf();
    void pdf_unwritable_reportsAndLeavesNothing();
    void faceFor();
    void textWidth_data();
    void textWidth();
    void printCommand_data();
    void printCommand();
    void printCommand_pdfThroughLink_refused();
    void printCommand_failingSave_data();
    void printCommand_failingSave();
    void printCommand_printerCannotStart();
    void printCommand_realDialogOffersAllPagesUpToEstimate();
    void proposedPdfFile_data();
    void proposedPdfFile();
    void localePaper_data();
    void localePaper();
    void confirmation_printsOnChosenPrinter();
    void confirmation_cancelPrintsNothing();
    void printTool_data();
    void printTool();
    void printTool_asProcess();

private:
    // Temporary folder shared by all test functions; rows that reuse a file name inside it remove
    // the old file first.
    QTemporaryDir m_dir;
};

// Runs once before any test. The whole run fails without pdftotext, because nearly every check
// here reads PDFs back through readPdf.
void TestPrintOutput::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QFAIL("pdftotext (poppler-utils) is needed");
}

void TestPrintOutput::maximalReport_toPdf()
{
    // Built with the arguments 50 and 200, the largest report these tests print; the process test
    // prints the same report and expects "Lastname50" and "Branch 200".
    const Report r = test::fullReport(50, 200);
    const QString path = m_dir.filePath(QStringLiteral("max.pdf"));
    QString error;
    QVERIFY2(PrintReportToPdf(r, path, &error), qPrintable(error));
    const PdfText pdf = readPdf(path);
    // Twenty-one pages. The checks below look at the first page, the second, the eighth where the
    // branches begin, the twentieth with the last branch, and the twenty-first with the statements
    // and the certifying official.
    QCOMPARE(pdf.pages, 21);
    const QStringList pages = pdf.text.split(QLatin1Char('\f'));
    QVERIFY(pages.at(0).contains(QStringLiteral("Vantor")));
    QVERIFY(pages.at(0).contains(QStringLiteral("Charter Number: 12345")));
    // "Lastname1" is nine characters, so appending the rest of the first official's last name from
    // index 9 requires the whole name on page one.
    QVERIFY(pages.at(0).contains(QStringLiteral("Lastname1") + r.official(0, ocol::lastname).mid(9)));
    // PageLine is printed with runs of blanks that pdftotext folds, so the expected line is folded
    // the same way.
    QVERIFY(pages.at(1).contains(fold(PageLine(r, 2))));
    QVERIFY(pages.at(1).contains(QStringLiteral("Lastname6")));
    QVERIFY(pages.at(7).contains(fold(PageLine(r, 8))));
    QVERIFY(pages.at(7).contains(QStringLiteral("Branches:")));
    // The last branch is index 199, and only the first ten characters of its name are required on
    // page twenty.
    QVERIFY(pages.at(19).contains(r.branch(199, bcol::name).left(10)));
    QVERIFY(pages.at(20).contains(fold(PageLine(r, 21))));
    QVERIFY(
        pages.at(20).contains(QStringLiteral("Change in Official or Senior Executive Officer in the Credit Union")));
    QVERIFY(
        pages.at(20).contains(QStringLiteral("for the installation, maintenance, and operation of security devices")));
    QVERIFY(pages.at(20).contains(QStringLiteral("Certifying Official: Pat Smith")));
    // The final page must carry no official rows at all.
    QVERIFY(!pages.at(20).contains(QStringLiteral("Lastname")));
}

void TestPrintOutput::pdf_unwritable_reportsAndLeavesNothing()
{
    QString error;
    // The folder does not exist, so the writer cannot open the file. The call must fail, give an
    // error text and create nothing.
    const QString inMissingFolder = m_dir.filePath(QStringLiteral("missing/out.pdf"));
    QVERIFY(!PrintReportToPdf(test::fullReport(1, 1), inMissingFolder, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(inMissingFolder));

    // A failure leaves the file that was there as it was.
    const QString folder = m_dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    const QString existing = folder + QStringLiteral("/old.pdf");
    QVERIFY(test::writeAll(existing, "old printout"));
    // Skips instead of failing where the platform will not refuse writes into the folder.
    if (!test::makeFolderReadOnly(folder))
        QSKIP("cannot make a read-only folder here");
    error.clear();
    const bool written = PrintReportToPdf(test::fullReport(1, 1), existing, &error);
    // Made writable again before the checks, so an early return from a failed QVERIFY cannot leave
    // a folder the temporary directory cannot remove.
    test::makeFolderWritable(folder);
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QCOMPARE(test::readAll(existing), QByteArray("old printout"));
}

// faceFor must return the requested family when it is installed and otherwise the matching
// Liberation face. Either way, the face it returns must be installed.
void TestPrintOutput::faceFor()
{
    // The faces with the metrics the layout expects are installed with the program.
    QCOMPARE(PainterPrinter::faceFor(QStringLiteral("Times New Roman")),
             QFontDatabase::hasFamily(QStringLiteral("Times New Roman")) ? QStringLiteral("Times New Roman")
                                                                         : QStringLiteral("Liberation Serif"));
    QCOMPARE(PainterPrinter::faceFor(QStringLiteral("Arial")), QFontDatabase::hasFamily(QStringLiteral("Arial"))
                                                                   ? QStringLiteral("Arial")
                                                                   : QStringLiteral("Liberation Sans"));
    QVERIFY(QFontDatabase::hasFamily(PainterPrinter::faceFor(QStringLiteral("Times New Roman"))));
    QVERIFY(QFontDatabase::hasFamily(PainterPrinter::faceFor(QStringLiteral("Arial"))));
}

void TestPrintOutput::textWidth_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("text");
    QTest::newRow("serif") << "Times New Roman" << false << "Federal Credit Union of Springfield, VA 22314-1234";
    QTest::newRow("serif bold, pairs that kern") << "Times New Roman" << true << "AVAWAY To. Ty. office fl ff";
    QTest::newRow("sans, letters beyond ASCII") << "Arial" << false << "Ünïcødé ñ & <x> 'q' \"d\" Łódź Ħ";
    QTest::newRow("greek, shaped") << "Times New Roman" << false << "Πιστωτική Ένωση";
    QTest::newRow("combining mark, shaped") << "Arial" << false << "Cafe\u0301 Re\u0301sume\u0301";
    QTest::newRow("empty") << "Arial" << false << "";
}

// Each row compares PainterPrinter::textWidth with the width Qt's shaping gives for the same face,
// size and weight on a 600 dpi PDF writer, writing into memory only.
void TestPrintOutput::textWidth()
{
    QFETCH(QString, font);
    QFETCH(bool, bold);
    QFETCH(QString, text);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // The 600 here must match the divisor below, or the converted widths would be off by the
    // ratio.
    writer.setResolution(600);
    PainterPrinter printer(writer);
    printer.setFontName(font);
    printer.setFontSize(10);
    printer.setFontBold(bold);

    QFont shapedFont(PainterPrinter::faceFor(font));
    shapedFont.setPointSizeF(10);
    shapedFont.setBold(bold);
    // Converts device pixels at 600 per inch into units of 1440 per inch. For example, 600 pixels
    // is one inch, which is 1440.
    const double shaped = QFontMetricsF(shapedFont, &writer).horizontalAdvance(text) * 1440 / 600;
    const int width = printer.textWidth(text);
    // Never narrower than the text prints, and not much wider.
    QVERIFY2(width >= std::floor(shaped), qPrintable(QStringLiteral("%1 < %2").arg(width).arg(shaped)));
    QVERIFY2(width <= shaped * 1.1 + 1, qPrintable(QStringLiteral("%1 > %2").arg(width).arg(shaped)));
}

void TestPrintOutput::printCommand_data()
{
    QTest::addColumn<bool>("changed");
    // Zero means no answer is queued, for rows where no question may be asked.
    QTest::addColumn<int>("answer"); // to the save question
    QTest::addColumn<bool>("dialogAccepts");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("dialogShown");
    QTest::addColumn<bool>("printed");
    // Each row runs the command once. The columns name what must then be seen: whether save ran,
    // whether the print dialog opened, and whether a PDF appeared.
    QTest::newRow("unchanged: no question") << false << 0 << true << false << true << true;
    QTest::newRow("changed, Yes: saved, printed") << true << int(MsgResult::Yes) << true << true << true << true;
    QTest::newRow("changed, No: printed unsaved") << true << int(MsgResult::No) << true << false << true << true;
    QTest::newRow("changed, Cancel: nothing") << true << int(MsgResult::Cancel) << true << false << false << false;
    QTest::newRow("dialog cancelled: nothing") << false << 0 << false << false << true << false;
}

void TestPrintOutput::printCommand()
{
    // Fetched in the column order of printCommand_data, which QFETCH requires by name and type.
    QFETCH(bool, changed);
    QFETCH(int, answer);
    QFETCH(bool, dialogAccepts);
    QFETCH(bool, saved);
    QFETCH(bool, dialogShown);
    QFETCH(bool, printed);

    AppState state;
    state.report = test::fullReport(14, 3);
    state.reportChanged = changed;
    ScriptedDialogs dialogs;
    // Queued only when a question is expected, so the unchanged rows can also check that none was
    // asked.
    if (answer)
        dialogs.answerMessage(MsgResult(answer));
    const QString pdf = m_dir.filePath(QStringLiteral("command.pdf"));
    // Every row writes to the same path, so a file left by an earlier row is removed; otherwise
    // the exists check would pass without printing.
    QFile::remove(pdf);
    ScriptedPrintDialog printDialog(pdf, dialogAccepts);
    QStringList events;
    PrintCommandHooks hooks;
    // The hooks only log into events, so their order and presence can be compared. The gather hook
    // must run first in every row, even the Cancel row.
    hooks.gatherMainForm = [&] { events << QStringLiteral("gather"); };
    hooks.save = [&] { events << QStringLiteral("save"); };
    hooks.setStatus = [&](const QString &s) { events << s; };

    PrintCommand(state, dialogs, printDialog, hooks);

    if (changed) {
        QCOMPARE(dialogs.messages().size(), 1);
        QCOMPARE(dialogs.messages().first().prompt, QStringLiteral("Save Changes Before Printing?"));
        QCOMPARE(dialogs.messages().first().style, int(YesNoCancel | Question));
        QCOMPARE(dialogs.messages().first().title, QStringLiteral("Vantor Quorix"));
    } else {
        QVERIFY(dialogs.messages().isEmpty());
    }
    // This runs in every row, including those where the command stops early.
    QCOMPARE(events.first(), QStringLiteral("gather"));
    QCOMPARE(events.contains(QStringLiteral("save")), saved);
    // Shown exactly once with 2 as the last page, or never, as the row says.
    QCOMPARE(printDialog.lastPages, dialogShown ? QList<int>{2} : QList<int>{});
    QCOMPARE(QFile::exists(pdf), printed);
    if (printed) {
        // The status must end with "Printing..." and then "Ready"; a printed 14-official, 3-branch
        // report reads back as five pages.
        QCOMPARE(events.mid(events.size() - 2), QStringList({QStringLiteral("Printing..."), QStringLiteral("Ready")}));
        QCOMPARE(readPdf(pdf).pages, 5);
    } else {
        QVERIFY(!events.contains(QStringLiteral("Printing...")));
    }
    QVERIFY(state.reportChanged == changed); // saving leaves the flag set
}

// A PDF file chosen in the dialog whose name is a link would be written
// wherever the link leads.
void TestPrintOutput::printCommand_pdfThroughLink_refused()
{
    // The link points at an ordinary file. Afterwards the file keeps its text, the link is still a
    // link, and no status was ever set, so printing never began.
    const QString target = m_dir.filePath(QStringLiteral("someone-elses.txt"));
    const QString link = m_dir.filePath(QStringLiteral("link.pdf"));
    QVERIFY(test::writeAll(target, "not a printout"));
    // QFile::link does not replace an existing entry, so a leftover link is removed first.
    QFile::remove(link);
    QVERIFY(QFile::link(target, link));
    AppState state;
    state.report = test::fullReport(1, 1);
    ScriptedDialogs dialogs;
    ScriptedPrintDialog printDialog(link);
    QStringList statuses;
    PrintCommandHooks hooks;
    hooks.setStatus = [&](const QString &s) { statuses << s; };

    PrintCommand(state, dialogs, printDialog, hooks);

    QCOMPARE(dialogs.messages().size(), 1);
    // The single message must begin with " 75 - " followed by the link's own path, and must say
    // why it was refused.
    QVERIFY2(dialogs.messages().first().prompt.startsWith(QStringLiteral(" 75 - ") + link),
             qPrintable(dialogs.messages().first().prompt));
    QVERIFY(dialogs.messages().first().prompt.contains(QStringLiteral("symbolic link")));
    QCOMPARE(test::readAll(target), QByteArray("not a printout"));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(statuses.isEmpty());
}

void TestPrintOutput::printCommand_failingSave_data()
{
    // The save hook throws a RuntimeError built from this number. The row says which second
    // message, if any, must follow the save question.
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message"); // empty: none, and printing goes on
    QTest::newRow("Save As cancelled") << int(RuntimeError::DialogCancelled) << QString();
    QTest::newRow("file not found") << int(RuntimeError::FileNotFound) << QStringLiteral(" 53 - File not found");
}

void TestPrintOutput::printCommand_failingSave()
{
    QFETCH(int, error);
    QFETCH(QString, message);
    AppState state;
    state.report = test::fullReport(1, 0);
    state.reportChanged = true;
    ScriptedDialogs dialogs;
    dialogs.answerMessage(MsgResult::Yes);
    const QString pdf = m_dir.filePath(QStringLiteral("failing-save.pdf"));
    QFile::remove(pdf);
    ScriptedPrintDialog printDialog(pdf);
    PrintCommandHooks hooks;
    // "QVX5" is given as the error's source; the file-not-found row expects it to appear as the
    // message title.
    hooks.save = [error] { throw RuntimeError::fromNumber(error, QStringLiteral("QVX5")); };
    PrintCommand(state, dialogs, printDialog, hooks);
    // A cancelled Save As asks nothing more and still prints. A missing file adds an OK-only
    // message and prints nothing.
    if (message.isEmpty()) {
        QCOMPARE(dialogs.messages().size(), 1);
        QVERIFY(QFile::exists(pdf));
    } else {
        QCOMPARE(dialogs.messages().size(), 2);
        QCOMPARE(dialogs.messages().last().prompt, message);
        QCOMPARE(dialogs.messages().last().style, int(OKOnly));
        QCOMPARE(dialogs.messages().last().title, QStringLiteral("QVX5")); // no title of its own
        QVERIFY(!QFile::exists(pdf));
    }
}

// The output folder is missing, so the printer cannot open its file, yet the status still moves
// through "Printing..." to "Ready". The only message is " 482 - Printer error".
void TestPrintOutput::printCommand_printerCannotStart()
{
    AppState state;
    state.report = test::fullReport(1, 0);
    ScriptedDialogs dialogs;
    ScriptedPrintDialog printDialog(m_dir.filePath(QStringLiteral("missing/out.pdf")));
    QStringList status;
    PrintCommandHooks hooks;
    hooks.setStatus = [&](const QString &s) { status << s; };
    PrintCommand(state, dialogs, printDialog, hooks);
    QCOMPARE(status, QStringList({QStringLiteral("Printing..."), QStringLiteral("Ready")}));
    QCOMPARE(dialogs.prompts(), QStringList{QStringLiteral(" 482 - Printer error")});
}

// Opens the real QPrintDialog and inspects it from the modal hook before closing it unaccepted.
// The test checks the offered page range, the proposed PDF name and the paper the printer starts
// with.
void TestPrintOutput::printCommand_realDialogOffersAllPagesUpToEstimate()
{
    AppState state;
    state.report = test::fullReport(23, 0);
    // Charter 1055 and the 2025 date lead to the proposed name cu01055-2025.pdf checked at the
    // end.
    state.report.setHeader(slot::cu_number, QStringLiteral("1055"));
    state.report.setHeader(slot::Report_Date, QStringLiteral("12/31/2025"));
    state.currentFileName = m_dir.filePath(QStringLiteral("report.xml"));
    ScriptedDialogs dialogs;
    QtPrintDialogSeam printDialog;
    int maxPage = -1;
    int range = -1;
    bool seen = false;
    QString fileName;
    QPageSize::PageSizeId paper = QPageSize::Custom;
    // The United States: Letter, not Qt's A4.
    const QLocale before;
    // Set before the command builds its printer, so the paper it picks comes from the United
    // States locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Reads the dialog's state while it is open, since once the command returns the dialog no
    // longer exists.
    test::onNextModal([&](QWidget *w) {
        auto *d = qobject_cast<QPrintDialog *>(w);
        if (d) {
            seen = true;
            maxPage = d->maxPage();
            range = int(d->printRange());
            if (const auto *name = d->findChild<QLineEdit *>(QStringLiteral("filename")))
                fileName = name->text();
            paper = d->printer()->pageLayout().pageSize().id();
        }
        // Any modal widget is closed, print dialog or not, so the command cannot block the test.
        w->close();
    });
    bool statusSet = false;
    PrintCommandHooks hooks;
    hooks.setStatus = [&](const QString &) { statusSet = true; };
    PrintCommand(state, dialogs, printDialog, hooks);
    QVERIFY(seen);
    // With 23 officials and no branches the dialog offers pages up to 3, and the whole range is
    // preselected.
    QCOMPARE(maxPage, 3);
    QCOMPARE(range, int(QAbstractPrintDialog::AllPages));
    QVERIFY(!statusSet); // closed without printing
    QVERIFY(dialogs.messages().isEmpty());
    // The default locale is restored before the last two comparisons, which use only values
    // captured earlier.
    QLocale::setDefault(before);
    QCOMPARE(fileName, m_dir.filePath(QStringLiteral("cu01055-2025.pdf")));
    QCOMPARE(paper, QPageSize::Letter);
}

// Rows for the proposed PDF name. A trimmed all-digit charter is padded to five digits and joined
// with the four-digit year of the report date; for example, "1055" with "12/31/2025" gives
// cu01055-2025.pdf.
void TestPrintOutput::proposedPdfFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("charter");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("charter and year") << "/d/r.xml"
                                      << "1055"
                                      << "12/31/2025"
                                      << "/d/cu01055-2025.pdf";
    QTest::newRow("five digits, blanks") << "/d/r.xml"
                                         << " 61003 "
                                         << "6/30/24"
                                         << "/d/cu61003-2024.pdf";
    // Without a usable charter or date, the current file's name is kept and only its last suffix
    // becomes .pdf, as "r.v2.xml" becomes "r.v2.pdf". A name without a suffix gains one.
    QTest::newRow("no charter number: the file's name") << "/d/my report.xml"
                                                        << ""
                                                        << "12/31/2025"
                                                        << "/d/my report.pdf";
    QTest::newRow("charter not a number") << "/d/r.v2.xml"
                                          << "12a"
                                          << "12/31/2025"
                                          << "/d/r.v2.pdf";
    QTest::newRow("no date") << "/d/r"
                             << "1055"
                             << ""
                             << "/d/r.pdf";
    // With no current file, nothing is proposed, even though the charter and date are set.
    QTest::newRow("no file") << ""
                             << "1055"
                             << "12/31/2025"
                             << "";
}

void TestPrintOutput::proposedPdfFile()
{
    QFETCH(QString, file);
    QFETCH(QString, charter);
    QFETCH(QString, date);
    QFETCH(QString, proposed);
    AppState state;
    state.currentFileName = file;
    state.report.setHeader(slot::cu_number, charter);
    state.report.setHeader(slot::Report_Date, date);
    // The current year is passed in as 2026, so the two-digit-year row gives the same result on
    // any day the test runs.
    QCOMPARE(qvx::proposedPdfFile(state, 2026), proposed);
}

// Letter is expected for the United States and Canada whatever the language; the United Kingdom,
// Germany and the C locale expect A4.
void TestPrintOutput::localePaper_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("paper");
    QTest::newRow("United States") << QLocale(QLocale::English, QLocale::UnitedStates) << int(QPageSize::Letter);
    QTest::newRow("United States, Spanish")
        << QLocale(QLocale::Spanish, QLocale::UnitedStates) << int(QPageSize::Letter);
    QTest::newRow("Canada") << QLocale(QLocale::French, QLocale::Canada) << int(QPageSize::Letter);
    QTest::newRow("United Kingdom") << QLocale(QLocale::English, QLocale::UnitedKingdom) << int(QPageSize::A4);
    QTest::newRow("Germany") << QLocale(QLocale::German, QLocale::Germany) << int(QPageSize::A4);
    QTest::newRow("C") << QLocale::c() << int(QPageSize::A4);
}

void TestPrintOutput::localePaper()
{
    QFETCH(QLocale, locale);
    QFETCH(int, paper);
    QCOMPARE(int(qvx::localePaper(locale).id()), paper);
}

void TestPrintOutput::confirmation_printsOnChosenPrinter()
{
    AppState state;
    state.report = test::fullReport(0, 0);
    state.UploadStatus = QStringLiteral("Data successfully uploaded");
    // The clock starts at 9:08:07 on 2 January 2006. The dialog hook moves it on by 60000 ms, so
    // the confirmation must show 9:09:07, the time after the dialog closed.
    FixedClock clock(QDateTime(QDate(2006, 1, 2), QTime(9, 8, 7)));
    const QString pdf = m_dir.filePath(QStringLiteral("confirmation.pdf"));
    ScriptedPrintDialog printDialog(pdf);
    // The user takes a minute over the dialog: the time printed is when it closed.
    printDialog.whileOpen = [&clock] { clock.wait(60000); };
    QCOMPARE(PrintConfirmationWithDialog(printDialog, state, clock), PrintOutcome::Printed);
    // The confirmation opens the dialog with 0 as the last page.
    QCOMPARE(printDialog.lastPages, QList<int>{0}); // no options set
    const PdfText out = readPdf(pdf);
    QCOMPARE(out.pages, 1);
    QVERIFY(out.text.contains(QStringLiteral("Vantor Quorix Courio Confirmation")));
    QVERIFY(out.text.contains(QStringLiteral("Upload Timestamp - 1/2/2006 9:09:07 AM")));
    QVERIFY(out.text.contains(QStringLiteral("Charter Number - 12345")));
    QVERIFY(out.text.contains(QStringLiteral("Charter Name - Federal Credit Union")));
    // The charter, its name and the report date come from the header that test::fullReport fills,
    // even with no officials or branches.
    QVERIFY(out.text.contains(QStringLiteral("Report Date - 12/31/2005")));
    QVERIFY(out.text.contains(QStringLiteral("Status - Data successfully uploaded")));
}

void TestPrintOutput::confirmation_cancelPrintsNothing()
{
    const QString pdf = m_dir.filePath(QStringLiteral("cancelled.pdf"));
    ScriptedPrintDialog printDialog(pdf, false);
    // The overload that takes plain text is used here. The scripted dialog still points the
    // printer at the file, so the missing file shows that cancelling wrote nothing.
    QCOMPARE(PrintConfirmationWithDialog(printDialog, QStringLiteral("text")), PrintOutcome::Cancelled);
    QVERIFY(!QFile::exists(pdf));
}

void TestPrintOutput::printTool_data()
{
    QTest::addColumn<QString>("input");
    // The placeholder %missing points into a folder that does not exist, and %pipe points at a
    // named pipe.
    QTest::addColumn<QStringList>("args"); // %in and %out are replaced
    QTest::addColumn<int>("exitCode");
    // Checked in the PDF text on exit code 0, and in the error output otherwise.
    QTest::addColumn<QString>("found"); // in the PDF, or in the message
    const QStringList usual = {QStringLiteral("print"), QStringLiteral("%in"), QStringLiteral("--pdf"),
                               QStringLiteral("%out")};
    QTest::newRow("report file") << "report.xml" << usual << 0 << "Federal Credit Union";
    QTest::newRow("options first") << "report.xml"
                                   << QStringList{QStringLiteral("print"), QStringLiteral("--pdf"),
                                                  QStringLiteral("%out"), QStringLiteral("%in")}
                                   << 0 << "Federal Credit Union";
    QTest::newRow("legacy file") << "legacy.qvx" << usual << 0 << "Legacy Union";
    // Every failing row exits with 2, and its text must say what went wrong with the input or
    // output.
    QTest::newRow("missing file") << "missing.xml" << usual << 2 << "missing.xml: no such file; nothing printed";
    QTest::newRow("a folder") << "folder" << usual << 2 << "folder: is a folder, not a file; nothing printed";
    QTest::newRow("not a report") << "garbage.xml" << usual << 2 << "not a Quorix report file";
    // The overfull file carries 52 officials, built in printTool; the tool must refuse it rather
    // than print part of it.
    QTest::newRow("too many officials") << "overfull.xml" << usual << 2 << "nothing printed";
    QTest::newRow("no output") << "report.xml" << QStringList{QStringLiteral("print"), QStringLiteral("%in")} << 2
                               << "usage: qvx5 print FILE --pdf OUT.pdf";
    QTest::newRow("unknown option") << "report.xml" << (usual + QStringList{QStringLiteral("--x")}) << 2 << "usage:";
    QTest::newRow("unwritable output") << "report.xml"
                                       << QStringList{QStringLiteral("print"), QStringLiteral("%in"),
                                                      QStringLiteral("--pdf"), QStringLiteral("%missing")}
                                       << 2 << "out.pdf";
    // The output path is a FIFO. The tool must refuse it, and the check at the end of printTool
    // requires it to remain a FIFO.
    QTest::newRow("output is a named pipe")
        << "report.xml"
        << QStringList{QStringLiteral("print"), QStringLiteral("%in"), QStringLiteral("--pdf"), QStringLiteral("%pipe")}
        << 2 << "not a regular file";
}

// Runs the tool in-process through runPrintCommand, catching its error text in a string instead of
// the process's standard error.
void TestPrintOutput::printTool()
{
    QFETCH(QString, input);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, found);

    // Each row rebuilds the same input files. mkpath succeeds when the folder already exists, and
    // writeAll replaces earlier content.
    const QString folder = m_dir.filePath(QStringLiteral("tool"));
    QDir().mkpath(folder);
    // WriteReportFile returns -1 when it succeeds, as this check requires.
    QVERIFY(WriteReportFile(folder + QStringLiteral("/report.xml"), test::fullReport(7, 3), QString()) == -1);
    QVERIFY(test::writeAll(folder + QStringLiteral("/legacy.qvx"), legacyFile(QStringLiteral("Legacy Union"))));
    QVERIFY(test::writeAll(folder + QStringLiteral("/garbage.xml"), "not a report at all"));
    QDir().mkpath(folder + QStringLiteral("/folder"));
    // Takes the first <official> element, opening tag through closing tag, and inserts two copies
    // of it before the original, so the 50 officials become 52.
    QByteArray overfull = reportDocument(test::fullReport(50, 0), QString());
    const qsizetype from = overfull.indexOf("<official>");
    const qsizetype to = overfull.indexOf("</official>") + qsizetype(strlen("</official>"));
    QVERIFY(from > 0 && to > from);
    overfull.insert(from, overfull.mid(from, to - from).repeated(2)); // 52: more than the table holds
    QVERIFY(test::writeAll(folder + QStringLiteral("/overfull.xml"), overfull));

    const QString out = folder + QStringLiteral("/out.pdf");
    // Removed so the failing rows can check that no output was created.
    QFile::remove(out);
    const QString pipe = folder + QStringLiteral("/pipe.pdf");
    // mkfifo fails on an existing path, and the pipe is made anew for each row, so the old one is
    // removed first.
    QFile::remove(pipe);
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Plain text substitution in every argument, so the same row data works wherever the
    // placeholders stand in the argument list.
    for (QString &a : args) {
        a.replace(QStringLiteral("%in"), folder + QLatin1Char('/') + input);
        a.replace(QStringLiteral("%out"), out);
        a.replace(QStringLiteral("%missing"), folder + QStringLiteral("/missing/out.pdf"));
        a.replace(QStringLiteral("%pipe"), pipe);
    }
    QString err;
    QTextStream errStream(&err);
    QCOMPARE(runPrintCommand(args, errStream), exitCode);
    // Flushed so err holds everything the tool wrote before it is searched.
    errStream.flush();
    if (exitCode == 0) {
        QVERIFY2(err.isEmpty(), qPrintable(err));
        const PdfText pdf = readPdf(out);
        // The 7-official, 3-branch report takes at least two pages.
        QVERIFY(pdf.pages >= 2);
        QVERIFY(pdf.text.contains(found));
    } else {
        QVERIFY2(err.contains(found), qPrintable(err));
        QVERIFY(!QFile::exists(out));
    }
    // lstat looks at the path itself, not where it leads. Every row, not just the pipe row, must
    // leave the FIFO in place.
    struct stat info;
    QCOMPARE(::lstat(QFile::encodeName(pipe).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
}

// Runs the built qvx5 program as a separate process on the largest report, then on a missing
// input. The test is skipped when that program is not in the build folder.
void TestPrintOutput::printTool_asProcess()
{
    const QString program = QStringLiteral(QVX_BUILD_DIR "/qvx5");
    if (!QFileInfo::exists(program))
        QSKIP("qvx5 is not built in this build folder");
    const QString input = m_dir.filePath(QStringLiteral("process.xml"));
    QVERIFY(WriteReportFile(input, test::fullReport(50, 200), QString()) == -1);
    const QString out = m_dir.filePath(QStringLiteral("process.pdf"));

    QProcess qvx5;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the tool needs no display of its own
    qvx5.setProcessEnvironment(env);
    qvx5.start(program, {QStringLiteral("print"), input, QStringLiteral("--pdf"), out});
    // Allows two minutes for the full report; the test fails if the program is still running by
    // then.
    QVERIFY(qvx5.waitForFinished(120000));
    QCOMPARE(qvx5.exitStatus(), QProcess::NormalExit);
    QCOMPARE(qvx5.exitCode(), 0);
    const PdfText pdf = readPdf(out);
    // The same 21 pages as the in-process printout of this report.
    QCOMPARE(pdf.pages, 21);
    QVERIFY(pdf.text.contains(QStringLiteral("Vantor")));
    QVERIFY(pdf.text.contains(QStringLiteral("Page: 2 Quorix (Federal Credit Union")));
    QVERIFY(pdf.text.contains(QStringLiteral("Lastname50")));
    QVERIFY(pdf.text.contains(QStringLiteral("Branch 200")));
    QVERIFY(pdf.text.contains(QStringLiteral("Statement of Compliance - Minimum Security Devices and Procedures")));

    const QString missing = m_dir.filePath(QStringLiteral("no-such.xml"));
    // The same QProcess is reused once the first run has finished. A missing input must give exit
    // code 2 and an error text that names its path.
    qvx5.start(program, {QStringLiteral("print"), missing, QStringLiteral("--pdf"), out});
    QVERIFY(qvx5.waitForFinished(60000));
    QCOMPARE(qvx5.exitCode(), 2);
    QVERIFY(QString::fromLocal8Bit(qvx5.readAllStandardError()).contains(missing));
}

QTEST_MAIN(TestPrintOutput)
#include "test_print_output.moc"
