/*
 * Splits a command line into option values and positional arguments, and reads the agency's
 * settings file into a key-to-value table. An unknown option or a final option with no value stops
 * the parse with an error; in the settings file, comments and lines without a key are skipped.
 */
#include "agency/command_options.h"

#include <QFile>

namespace qvx {

bool takeOptions(const QStringList &args, const QStringList &names, QHash<QString, QString> &values,
                 QStringList &positional, QString &error)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        // Anything without two leading dashes, including a lone "-x", joins positional in order.
        if (!arg.startsWith(QLatin1String("--"))) {
            positional << arg;
            continue;
        }
        QString value;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq > 0) {
            value = arg.mid(eq + 1);
            arg.truncate(eq);
        } else if (i + 1 < args.size()) {
            value = args.at(++i);
        } else {
            error = arg + QStringLiteral(" needs a value.");
            return false;
        }
        if (!names.contains(arg.mid(2))) {
            error = QStringLiteral("Unknown option ") + arg + QLatin1Char('.');
            return false;
        }
        // A repeated option keeps its last value.
        values.insert(arg.mid(2), value);
    }
    return true;
}

QHash<QString, QString> agencySettings()
{
    QHash<QString, QString> values;
    QString path = qEnvironmentVariable("QVX5_AGENCY_CONF");
    if (path.isEmpty())
        path = QStringLiteral("/etc/qvx5/agency.conf");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    while (!file.atEnd()) {
        // A line longer than the read limit comes back in pieces, each parsed as a line of its
        // own.
        const QString line = QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char('#')) || eq <= 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // One pair of matching quotes is stripped: 'x' gives x, while 'x stays as it is.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        values.insert(line.left(eq).trimmed(), value);
    }
    return values;
}

} // namespace qvx
