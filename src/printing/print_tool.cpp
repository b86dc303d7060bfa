/*
 * Prints a report file to PDF from the command line with no screen and nobody to answer questions.
 * runPrintTool starts an offscreen GUI application for fonts and hands the arguments to
 * runPrintCommand, which parses them, reads the file with the same readers as the interactive
 * open, and writes the PDF. StreamDialogs stands in for the dialogs so the readers' messages go to
 * standard error. Every failure returns 2 after a line on err.
 */
#include "printing/print_tool.h"

#include "core/app_state.h"
#include "core/report_files.h"
#include "platform/dialogs.h"
#include "platform/file_problem.h"
#include "platform/runtime_error.h"
#include "printing/pdf_output.h"
#include "report/legacy_file.h"
#include "report/report_file.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

namespace qvx {

namespace {

constexpr int ExitFailure = 2;

// What the readers would show in a box goes to standard error instead; nobody
// is there to answer, so every box is taken as OK and every file dialog as
// cancelled.
class StreamDialogs : public Dialogs
{
public:
    explicit StreamDialogs(QTextStream &err) : m_err(err) {}
    // Prompts are written out and answered OK, since no one can choose another button.
    MsgResult message(const QString &prompt, int, const QString &) override
    {
        m_err << prompt << Qt::endl;
        return MsgResult::OK;
    }
    QString input(const QString &, const QString &, const QString &) override { return QString(); }
    // Throwing the cancel error makes a reader that asks for a file behave as if the user had
    // cancelled.
    QString openFile(const FileDialogRequest &) override { throw cancelled(); }
    QString saveFile(const FileDialogRequest &) override { throw cancelled(); }

private:
    static RuntimeError cancelled()
    {
        return RuntimeError::fromNumber(RuntimeError::DialogCancelled, QStringLiteral("qvx5"));
    }
    QTextStream &m_err;
};

const char *const Usage = "usage: qvx5 print FILE --pdf OUT.pdf";

} // namespace

int runPrintCommand(const QStringList &args, QTextStream &err)
{
    QString input;
    QString output;
    bool ok = !args.isEmpty() && args.first() == QLatin1String("print");
    // Options and the input may come in any order: print in.dat --pdf out.pdf and print --pdf
    // out.pdf in.dat both parse. A second input, a repeated or trailing --pdf, or any other --
    // option stops parsing with ok false.
    for (qsizetype i = 1; ok && i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--pdf") && i + 1 < args.size() && output.isEmpty())
            output = args.at(++i);
        else if (!a.startsWith(QLatin1String("--")) && input.isEmpty())
            input = a;
        else
            ok = false;
    }
    if (!ok || input.isEmpty() || output.isEmpty()) {
        err << Usage << Qt::endl;
        return ExitFailure;
    }

    const QString label = QStringLiteral("qvx5 print: ");
    // Checked first, so a missing or unreadable file gets its own reason rather than being called
    // not a report.
    if (const QString problem = fileReadProblem(input); !problem.isEmpty()) {
        err << label << input << QStringLiteral(": ") << problem << QStringLiteral("; nothing printed") << Qt::endl;
        return ExitFailure;
    }
    AppState state;
    StreamDialogs dialogs(err);
    try {
        // The legacy reader is tried only when the report reader returns nonzero; the file is
        // rejected only when both do.
        if (ReadReportFile(state, dialogs, input) != 0 && ReadLegacyFile(state, dialogs, input) != 0) {
            err << label << input << QStringLiteral(": not a Quorix report file; nothing printed") << Qt::endl;
            return ExitFailure;
        }
    } catch (const RuntimeError &e) {
        err << label << input << QStringLiteral(": ") << e.description() << QStringLiteral("; nothing printed")
            << Qt::endl;
        return ExitFailure;
    }

    QString error;
    if (!PrintReportToPdf(state.report, output, &error)) {
        err << label << output << QStringLiteral(": ") << error << Qt::endl;
        return ExitFailure;
    }
    return 0;
}

int runPrintTool(int argc, char **argv)
{
    // Printing needs fonts but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    // mid(1) drops the program name, so the first argument must be the word print.
    return runPrintCommand(QCoreApplication::arguments().mid(1), err);
}

} // namespace qvx
