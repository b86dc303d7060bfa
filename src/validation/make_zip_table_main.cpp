// Build step: data/zipcodes.csv into the zip-code database beside the program.
#include "validation/zip_table.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    // Takes exactly two arguments, the CSV path and the output path. The exit status is 2 for
    // wrong usage, 1 when the build fails, with its error on stderr, and 0 on success.
    if (args.size() != 3) {
        err << "usage: qvx-make-zip-table ZIPCODES.csv OUT.sqlite" << Qt::endl;
        return 2;
    }
    QString error;
    if (!qvx::BuildZipTable(args.at(1), args.at(2), error)) {
        err << "qvx-make-zip-table: " << error << Qt::endl;
        return 1;
    }
    return 0;
}
