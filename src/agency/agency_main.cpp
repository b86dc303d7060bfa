#include "agency/agency_tool.h"
#include "agency/pin_issue.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Letters are painted, which takes a QGuiApplication; they are made on
    // servers without a display, so unless told otherwise Qt draws offscreen
    // (it would abort looking for a display that is not there). Every other
    // command stays a plain QCoreApplication.
    std::unique_ptr<QCoreApplication> app;
    if (qvx::agencyCommandNeedsGui(args)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("qvx5-agency"));
    QTextStream in(stdin);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int status = qvx::runAgencyTool(QCoreApplication::arguments().mid(1), in, out, err);
    out.flush();
    err.flush();
    return status;
}
