#pragma once

#include <QHash>
#include <QStringList>

namespace qvx {

// Each option takes one value; "--name value" and "--name=value" both work.
bool takeOptions(const QStringList &args, const QStringList &names, QHash<QString, QString> &values,
                 QStringList &positional, QString &error);

// The agency's settings file (KEY=VALUE lines, as the service reads them):
// /etc/qvx5/agency.conf, or the file QVX5_AGENCY_CONF names. The commands
// take from it what their command line leaves out (the agency's name, its
// filing address). Empty when it cannot be read.
QHash<QString, QString> agencySettings();

} // namespace qvx
