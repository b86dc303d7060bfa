// The program's own saves, run in a process of their own so a test can kill one
// half-way or hold it to a file-size limit (a full disk) without touching itself.
//   save_helper loop PATH            saves two reports in turn, for ever
//   save_helper save PATH LIMIT      File > Save's write of the current file
//   save_helper copy SRC DST LIMIT   the transmission file's copy
//   save_helper pdf PATH LIMIT       the report printed to PDF
// Every message the user would see goes to standard output, one a line.
#include "app/mdi_main.h"
#include "core/app_state.h"
#include "core/context.h"
#include "platform/clock.h"
#include "platform/runtime_error.h"
#include "platform/scripted_dialogs.h"
#include "printing/pdf_output.h"
#include "report/report_file.h"
#include "submission/transmission_file.h"
#include "support/test_support.h"

#include <QApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace qvx;

namespace {

// The two reports the kill test tells apart.
Report savedReport(int which)
{
    Report r = test::fullReport();
    if (which == 1) {
        r.setHeader(slot::cu_name, QStringLiteral("Second Report FCU"));
        r.setBranchCount(150);
    }
    return r;
}

// A full disk as the program meets it: writes past limit bytes fail with EFBIG
// instead of killing the process.
bool limitFileSize(const QString &limit)
{
    bool ok = false;
    const rlim_t bytes = limit.toULongLong(&ok);
    if (!ok)
        return false;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{bytes, bytes};
    return setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

int loop(const QString &path)
{
    const Report reports[2] = {savedReport(0), savedReport(1)};
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // The file starts as report 0, so the first completed save already shows.
    for (unsigned i = 1;; ++i)
        if (WriteReportFile(path, reports[i % 2], QStringLiteral("4711")) != -1)
            return 3;
}

int usage()
{
    std::fputs("usage: save_helper loop PATH | save PATH LIMIT | copy SRC DST LIMIT | pdf PATH LIMIT\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();
    const QString mode = args[0];
    if (mode == QLatin1String("loop"))
        return loop(args[1]);
    if (args.size() != (mode == QLatin1String("copy") ? 4 : 3))
        return usage();

    QTextStream out(stdout);
    if (mode == QLatin1String("save")) {
        AppState state;
        ScriptedDialogs dialogs;
        FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
        MDImain window{Context{state, dialogs, clock}};
        window.endProgram = [] {};
        state.report = savedReport(1);
        state.currentFileName = args[1];
        if (!limitFileSize(args[2]))
            return 2;
        const bool saved = window.WriteCurrentFile();
        for (const auto &m : dialogs.messages())
            out << m.prompt << '\n';
        return saved ? 0 : 1;
    }
    if (mode == QLatin1String("copy")) {
        if (!limitFileSize(args[3]))
            return 2;
        try {
            copyTransmissionFile(args[1], args[2]);
            return 0;
        } catch (const RuntimeError &e) {
            out << ' ' << e.number() << " - " << e.description() << '\n';
            return 1;
        }
    }
    if (mode == QLatin1String("pdf")) {
        if (!limitFileSize(args[2]))
            return 2;
        QString error;
        if (PrintReportToPdf(savedReport(1), args[1], &error))
            return 0;
        out << error << '\n';
        return 1;
    }
    return usage();
}
