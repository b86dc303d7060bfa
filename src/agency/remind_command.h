#pragma once

#include <QStringList>

class QTextStream;

namespace qvx {

// qvx5-agency remind --year YYYY [--days-before N] [--dry-run] [--template FILE]
//     [--agency-name NAME] [--filing-url URL]
//     --smtp URL --from ADDRESS [--smtp-auth FILE] [--smtp-timeout SECONDS] --db ADDRESS
// E-mails each credit union that is expected to file the year and has not
// (as the filing status counts them) at the organisational address of its
// latest report on file, once a day at most; lists those without a usable
// address for the agency to call. 0 when every reminder due was sent (or
// none was due), 1 when some could not be sent or the run was refused (no
// deadline, a template that cannot be filled), 2 when the arguments, the
// template file or the database could not be used.
int remindCommand(const QStringList &args, QTextStream &out, QTextStream &err);

QString remindUsage();

} // namespace qvx
