#pragma once

#include <QStringList>

class QTextStream;

namespace qvx {

// qvx5-agency serve --db ADDRESS [--listen HOST:PORT] [--path PATH]
//                   [--tls-cert FILE --tls-key FILE] [--read-timeout SECONDS]
// Runs the upload server until SIGTERM or SIGINT, then lets the requests under
// way finish. args are the words after "serve". The access log goes to out,
// problems to err. Exit 0 after a clean stop, 2 when the server cannot start.
int serveCommand(const QStringList &args, QTextStream &out, QTextStream &err);

// The usage lines of serve, for the tool's --help.
QString serveUsage();

} // namespace qvx
