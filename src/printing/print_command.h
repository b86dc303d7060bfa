#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QLocale;
class QPageSize;
class QPrinter;

namespace qvx {

class Printer;
struct AppState;
struct Context;
class Clock;
class Dialogs;

// The system print dialog, behind a seam so a test can answer it.
class PrintDialogSeam
{
public:
    virtual ~PrintDialogSeam() = default;
    // Shows the dialog for printer; the printer chosen in it is the one
    // printed on. lastPage > 0 opens it with all pages chosen and lastPage as
    // the upper end of its page range; 0 opens it with no options set. False
    // when the user cancelled.
    virtual bool exec(QPrinter &printer, int lastPage) = 0;
    // The file the dialog proposes for printing to PDF; empty: its own choice.
    QString proposedFile;
};

// Qt's print dialog, which also offers printing to a PDF file.
class QtPrintDialogSeam : public PrintDialogSeam
{
public:
    explicit QtPrintDialogSeam(QWidget *parent = nullptr) : m_parent(parent) {}
    bool exec(QPrinter &printer, int lastPage) override;

private:
    QPointer<QWidget> m_parent;
};

struct PrintCommandHooks
{
    std::function<void()> gatherMainForm; // GatherMainFormIntoReport
    std::function<void()> save;           // File > Save
    std::function<void(const QString &)> setStatus;
};

// File > Print: the header fields into the report, the offer to save a changed
// report, the print dialog with the page estimate, then the printout. A cancel
// ends it silently; any error ends it with the error number and description.
void PrintCommand(AppState &state, Dialogs &dialogs, PrintDialogSeam &printDialog, const PrintCommandHooks &hooks);

// The PDF file File > Print proposes for the report in state: cuNNNNN-YYYY.pdf
// (charter number and the report date's year) beside the report's file, or
// the file's own name with .pdf where the report lacks either; empty for a
// report that has no file.
QString proposedPdfFile(const AppState &state, int referenceYear);

// The paper the printout is set up for: Letter where it is the usual paper
// (the United States, Canada, Mexico and a few more), A4 elsewhere.
QPageSize localePaper(const QLocale &locale);

enum class PrintOutcome { Printed, Cancelled, Failed };

// The print dialog (no page range), then printout on the printer chosen in
// it; Cancel prints nothing. A PDF file chosen there is drawn at an office
// printer's resolution and refused, with *error saying why, when its name
// stands for anything but a regular file.
PrintOutcome PrintWithDialog(PrintDialogSeam &printDialog, const std::function<void(Printer &)> &printout,
                             QString *error = nullptr);

// The print dialog, then the confirmation printout of text on the printer
// chosen; Cancel prints nothing.
PrintOutcome PrintConfirmationWithDialog(PrintDialogSeam &printDialog, const QString &text);

// The same for the confirmation of the report in state: its text is built
// once the dialog is closed, so the upload time is the moment of printing.
PrintOutcome PrintConfirmationWithDialog(PrintDialogSeam &printDialog, const AppState &state, const Clock &clock);

// For the messages window's Print Confirmation button, over Qt's print dialog.
// The window hands over the text it shows; the printout has lines of its own
// (ConfirmationPrintText), so that text is not used. A printer that cannot
// print is reported in a box.
std::function<void(const QString &)> makeConfirmationPrintHook(Context ctx, QWidget *parent);

} // namespace qvx
