#pragma once

#include <QStringList>

class QTextStream;

namespace qvx {

// qvx5-agency: the agency's own tool over the central database. args are the
// words after the program name. Exit 0 when done, 1 when refused, 2 when the
// arguments or the database could not be used.
int runAgencyTool(const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);

// What "qvx5-agency --help" prints: every command, then the set-up of a
// PostgreSQL central database (postgresSetupRecipe).
QString agencyToolHelp();

// The commands that take a fresh Debian machine with the package installed to
// a running upload server on PostgreSQL, one per line, each as it is typed
// (a line ending in a backslash goes on in the next). The manual page and the
// administrator's guide show them; a test runs the qvx5-agency ones.
QString postgresSetupRecipe();

// qvx5-agency init --db ADDRESS: creates whatever part of the central
// database's schema is not there yet (a missing SQLite file is made) and
// brings an older schema up to date.
int initCommand(const QStringList &args, QTextStream &out, QTextStream &err);

// qvx5-agency server-login LOGIN --db ADDRESS: the PostgreSQL login an
// upload server connects as.
int serverLoginCommand(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace qvx
