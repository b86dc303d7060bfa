#pragma once

#include <QStringList>

class QTextStream;

namespace qvx {

// "print FILE --pdf OUT.pdf": reads FILE as File > Open does (a report
// document, else a legacy record file) and writes its printout to OUT.pdf.
// args are the command-line arguments after the program name. 0 when the PDF
// was written; 2 with a message on err when the arguments are wrong, FILE
// cannot be read as a report, or OUT.pdf cannot be written. Needs a running
// QGuiApplication (fonts).
int runPrintCommand(const QStringList &args, QTextStream &err);

// The whole tool for main(): starts a window-less application (offscreen unless
// a platform is chosen) and runs the command on argv.
int runPrintTool(int argc, char **argv);

} // namespace qvx
