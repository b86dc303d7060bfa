/*
 * Renders a printout into PDF through a PainterPrinter over a QPdfWriter, either into a device the
 * caller has opened or into a file that is replaced only on success. printToPdf refuses an
 * unsuitable target, opens a QSaveFile, renders through printToPdfDevice and commits;
 * PrintReportToPdf only wraps the report printout for it.
 */
#include "printing/pdf_output.h"

#include "platform/save_file.h"
#include "printing/painter_printer.h"
#include "printing/report_printout.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>

namespace qvx {

bool printToPdf(const QString &path, const std::function<void(Printer &)> &printout, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // The target is checked before anything is opened, so a refused name leaves no temporary file
    // behind.
    if (const QString refusal = saveTargetRefusal(path); !refusal.isEmpty())
        return fail(refusal);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (!printToPdfDevice(file, printout)) {
        // Discards the temporary file, so whatever was at path before stays as it was.
        file.cancelWriting();
        return fail(QStringLiteral("The printout could not be rendered."));
    }
    QString why;
    if (!commitWhole(file, nullptr, &why))
        return fail(why);
    return true;
}

bool printToPdfDevice(QIODevice &device, const std::function<void(Printer &)> &printout)
{
    // The flag is read inside the block and returned after it: leaving the block destroys the
    // printer and then the writer, which ends the painter and finishes the PDF in device before
    // the caller commits it.
    bool failed = false;
    {
        QPdfWriter writer(&device);
        writer.setResolution(600);
        writer.setCreator(QStringLiteral("Quorix"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                         QMarginsF(0.25, 0.25, 0.25, 0.25), QPageLayout::Inch));
        PainterPrinter printer(writer);
        printout(printer);
        failed = printer.failed();
    }
    return !failed;
}

bool PrintReportToPdf(const Report &report, const QString &path, QString *error)
{
    return printToPdf(
        path, [&report](Printer &printer) { PrintReport(report, printer); }, error);
}

} // namespace qvx
