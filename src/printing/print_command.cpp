/*
 * Runs File > Print and the confirmation printouts over a print dialog behind a seam, so a test
 * can answer it. PrintCommand gathers the form, offers to save, sets locale paper and a proposed
 * PDF name, shows the dialog with a page estimate, refuses an unsuitable PDF target, then prints
 * through a PainterPrinter. PrintWithDialog does the same for any printout without the save offer
 * or page range, reporting an outcome instead of showing a box. Any RuntimeError in PrintCommand
 * ends it with a box showing its number and description.
 */
#include "printing/print_command.h"

#include "core/app_state.h"
#include "core/context.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "platform/save_file.h"
#include "printing/confirmation_printout.h"
#include "printing/painter_printer.h"
#include "printing/report_printout.h"
#include "report/next_year_report.h"

#include <QDate>
#include <QLineEdit>
#include <QLocale>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

namespace qvx {

namespace {

constexpr int PrinterErrorNumber = 482;

// The one error both PrintCommand and the confirmation hook report when the document could not be
// started.
RuntimeError printerError()
{
    return RuntimeError(PrinterErrorNumber, QStringLiteral("Printer"), QStringLiteral("Printer error"));
}

// A PDF file chosen in the dialog is drawn at an office printer's resolution,
// so the rules keep the weight they have on paper.
void prepareOutput(QPrinter &printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat)
        printer.setResolution(600);
}

} // namespace

bool QtPrintDialogSeam::exec(QPrinter &printer, int lastPage)
{
    QPrintDialog dialog(&printer, m_parent);
    // Qt's own proposal is print.pdf in the working folder; the line it is
    // kept in is the dialog's only way to be given another.
    if (!proposedFile.isEmpty())
        if (auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("filename")))
            name->setText(proposedFile);
    // setMinMax must come first, so that the all-pages range refers to pages 1 to lastPage.
    if (lastPage > 0) {
        dialog.setMinMax(1, lastPage);
        dialog.setPrintRange(QAbstractPrintDialog::AllPages);
    }
    return dialog.exec() == QDialog::Accepted;
}

QString proposedPdfFile(const AppState &state, int referenceYear)
{
    const QString &path = state.currentFileName;
    if (path.isEmpty())
        return QString();
    // Example: a charter of " 123 " trims to "123", is padded to "00123", and gives
    // cu00123-YEAR.pdf in the report's folder; a charter of ten digits, or one holding a letter,
    // falls back to the file's title.
    const QString charter = state.report.header(slot::cu_number).trimmed();
    bool number = !charter.isEmpty() && charter.size() <= 9;
    for (const QChar c : charter)
        number = number && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // A year of zero or below also selects the fallback.
    const int year = reportYear(state.report, referenceYear);
    if (number && year > 0)
        return folderOf(path) + QStringLiteral("cu") + charter.rightJustified(5, QLatin1Char('0')) + QLatin1Char('-') +
               QString::number(year) + QStringLiteral(".pdf");
    QString title = fileTitle(path);
    // Only the last extension is cut: budget.old.dat gives budget.old.pdf; a dot at position 0 is
    // kept, so .dat gives .dat.pdf.
    if (const qsizetype dot = title.lastIndexOf(QLatin1Char('.')); dot > 0)
        title.truncate(dot);
    return folderOf(path) + title + QStringLiteral(".pdf");
}

QPageSize localePaper(const QLocale &locale)
{
    // The listed territories get Letter regardless of their measurement system; any other locale
    // gets Letter only when it uses the US imperial system.
    switch (locale.territory()) {
    case QLocale::UnitedStates:
    case QLocale::Canada:
    case QLocale::Mexico:
    case QLocale::Philippines:
    case QLocale::Chile:
    case QLocale::Colombia:
    case QLocale::Venezuela:
    case QLocale::CostaRica:
    case QLocale::Guatemala:
    case QLocale::PuertoRico: return QPageSize(QPageSize::Letter);
    default: break;
    }
    return QPageSize(locale.measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4);
}

void PrintCommand(AppState &state, Dialogs &dialogs, PrintDialogSeam &printDialog, const PrintCommandHooks &hooks)
{
    try {
        if (hooks.gatherMainForm)
            hooks.gatherMainForm();
        if (state.reportChanged) {
            const MsgResult answer = dialogs.message(QStringLiteral("Save Changes Before Printing?"),
                                                     YesNoCancel | Question, QStringLiteral("Vantor Quorix"));
            if (answer == MsgResult::Cancel)
                return;
            // Answering No goes on to print the unsaved report; with no save hook set, Yes does
            // the same.
            if (answer == MsgResult::Yes && hooks.save) {
                // A Save As the user cancels ends the save, not the printing.
                try {
                    hooks.save();
                } catch (const RuntimeError &e) {
                    // Any other error from the save leaves through the outer catch and stops the
                    // printing.
                    if (e.number() != RuntimeError::DialogCancelled)
                        throw;
                }
            }
        }
        // The page count only bounds the dialog's page range; the printout decides its own pages.
        const int pages = CountPrintPages(state.report.officialCount());
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageSize(localePaper(QLocale()));
        // Set before exec, because the dialog reads it while opening.
        printDialog.proposedFile = proposedPdfFile(state, QDate::currentDate().year());
        if (!printDialog.exec(printer, pages))
            return;
        // A PDF file goes over whatever its name stands for: not over a device
        // or through a link.
        if (printer.outputFormat() == QPrinter::PdfFormat)
            if (const QString refusal = saveTargetRefusal(printer.outputFileName()); !refusal.isEmpty())
                throw RuntimeError(75, QStringLiteral("Printer"), refusal);
        prepareOutput(printer);
        PainterPrinter painter(printer);
        PrintReport(state.report, painter, hooks.setStatus);
        // The job itself goes on past a fault; one that never started is
        // still said, rather than passed off as printed.
        if (painter.failed())
            throw printerError();
    } catch (const RuntimeError &e) {
        // Only RuntimeError is turned into a box; any other exception leaves PrintCommand.
        dialogs.message(signedNumberText(e.number()) + QStringLiteral(" - ") + e.description(), OKOnly);
    }
}

PrintOutcome PrintWithDialog(PrintDialogSeam &printDialog, const std::function<void(Printer &)> &printout,
                             QString *error)
{
    QPrinter printer(QPrinter::HighResolution);
    // Zero asks the dialog for no page range.
    if (!printDialog.exec(printer, 0))
        return PrintOutcome::Cancelled;
    if (printer.outputFormat() == QPrinter::PdfFormat)
        if (const QString refusal = saveTargetRefusal(printer.outputFileName()); !refusal.isEmpty()) {
            if (error)
                *error = refusal;
            return PrintOutcome::Failed;
        }
    prepareOutput(printer);
    PainterPrinter painter(printer);
    printout(painter);
    if (painter.failed()) {
        if (error)
            *error = printerError().description();
        return PrintOutcome::Failed;
    }
    return PrintOutcome::Printed;
}

namespace {

PrintOutcome printConfirmation(PrintDialogSeam &printDialog, const std::function<QString()> &text)
{
    // text is called inside the printout, so it runs only after the dialog has been accepted.
    return PrintWithDialog(printDialog, [&text](Printer &printer) { PrintConfirmation(printer, text()); });
}

} // namespace

PrintOutcome PrintConfirmationWithDialog(PrintDialogSeam &printDialog, const QString &text)
{
    return printConfirmation(printDialog, [&text] { return text; });
}

PrintOutcome PrintConfirmationWithDialog(PrintDialogSeam &printDialog, const AppState &state, const Clock &clock)
{
    return printConfirmation(printDialog, [&] { return ConfirmationPrintText(state, clock.now()); });
}

std::function<void(const QString &)> makeConfirmationPrintHook(Context ctx, QWidget *parent)
{
    // ctx is copied into the hook and the parent held by QPointer, so the hook stays usable after
    // the caller's frame is gone and sees a null parent once the widget is deleted.
    return [ctx, owner = QPointer<QWidget>(parent)](const QString &) {
        QtPrintDialogSeam printDialog(owner);
        // Cancelled shows nothing; any Failed outcome is shown as the printer error.
        if (PrintConfirmationWithDialog(printDialog, ctx.state, ctx.clock) == PrintOutcome::Failed) {
            const RuntimeError e = printerError();
            ctx.dialogs.message(signedNumberText(e.number()) + QStringLiteral(" - ") + e.description(), OKOnly);
        }
    };
}

} // namespace qvx
