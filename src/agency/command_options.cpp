#include "agency/command_options.h"

namespace qvx {

bool takeOptions(const QStringList &args, const QStringList &names, QHash<QString, QString> &values,
                 QStringList &positional, QString &error)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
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
        values.insert(arg.mid(2), value);
    }
    return true;
}

} // namespace qvx
