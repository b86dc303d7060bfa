#include "agency/agency_tool.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qvx5-agency"));
    QTextStream in(stdin);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int status = qvx::runAgencyTool(QCoreApplication::arguments().mid(1), in, out, err);
    out.flush();
    err.flush();
    return status;
}
