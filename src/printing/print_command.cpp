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

#include <QPrintDialog>
#include <QPrinter>

namespace qvx {

namespace {

constexpr int PrinterErrorNumber = 482;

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
    if (lastPage > 0) {
        dialog.setMinMax(1, lastPage);
        dialog.setPrintRange(QAbstractPrintDialog::AllPages);
    }
    return dialog.exec() == QDialog::Accepted;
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
            if (answer == MsgResult::Yes && hooks.save) {
                // A Save As the user cancels ends the save, not the printing.
                try {
                    hooks.save();
                } catch (const RuntimeError &e) {
                    if (e.number() != RuntimeError::DialogCancelled)
                        throw;
                }
            }
        }
        const int pages = CountPrintPages(state.report.officialCount());
        QPrinter printer(QPrinter::HighResolution);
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
        dialogs.message(signedNumberText(e.number()) + QStringLiteral(" - ") + e.description(), OKOnly);
    }
}

PrintOutcome PrintWithDialog(PrintDialogSeam &printDialog, const std::function<void(Printer &)> &printout,
                             QString *error)
{
    QPrinter printer(QPrinter::HighResolution);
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
    return [ctx, owner = QPointer<QWidget>(parent)](const QString &) {
        QtPrintDialogSeam printDialog(owner);
        if (PrintConfirmationWithDialog(printDialog, ctx.state, ctx.clock) == PrintOutcome::Failed) {
            const RuntimeError e = printerError();
            ctx.dialogs.message(signedNumberText(e.number()) + QStringLiteral(" - ") + e.description(), OKOnly);
        }
    };
}

} // namespace qvx
