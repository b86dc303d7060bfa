#pragma once

#include <QHash>
#include <QStringList>

namespace qvx {

// Each option takes one value; "--name value" and "--name=value" both work.
bool takeOptions(const QStringList &args, const QStringList &names, QHash<QString, QString> &values,
                 QStringList &positional, QString &error);

} // namespace qvx
