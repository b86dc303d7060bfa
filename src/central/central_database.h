#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace qvx {

// The agency's central database: an SQLite file (the built-in default, for one
// office or a demo) or a PostgreSQL server named by a libpq address
// (postgresql://[user@]host[:port]/dbname or postgresql:///dbname?host=/socket).

bool isPostgresAddress(const QString &serverDb);

// The address as it may appear in a message: any password and user
// information are left out.
QString displayAddress(const QString &serverDb);

// The statements that create every table and index of the central database
// that is not there yet, for one engine. The texts the charter search compares
// (names, former names, region, SE, state, status) compare without regard to
// letter case on both engines. New tables go here.
QStringList centralSchemaStatements(bool postgres);

// The version of the schema this program makes and relies on, recorded in the
// one-row table qvx_schema. Raised with every change to the tables, functions
// or grants that a program of this version needs; a database made before the
// table existed counts as version 0.
// 1: the version table; 2: the filing log; 3: CU030's region, SE, state and
// status compare without regard to letter case.
inline constexpr int CentralSchemaVersion = 3;

// The upload server's record of every filing attempt, one row each (version
// 2). attempted_at is text on both engines, ISO 8601 UTC to the second with a
// trailing Z, so that one SQL text compares and sorts it on either.
inline const QString FilingLogTable = QStringLiteral("qvx_filing_log");

// A flood of attempts that got no further than the PIN check (bad_request,
// unknown_charter, wrong_pin, locked_out) is kept as a count, not as a row
// each: such an attempt from a client network with the outcome and charter of
// a row begun at most FilingLogFoldSecs before it adds one to that row's
// attempts and moves its last_attempted_at. Once a network has
// FilingLogFoldRows rows of one outcome begun within that time, its further
// attempts of that outcome share one row without a charter, so that naming a
// new charter each time adds no rows either. Accepted and findings rows,
// and those the store refused, are never folded.
inline constexpr int FilingLogFoldSecs = 60;
inline constexpr int FilingLogFoldRows = 32;
inline const QStringList FilingLogFoldedOutcomes{QStringLiteral("bad_request"), QStringLiteral("unknown_charter"),
                                                 QStringLiteral("wrong_pin"), QStringLiteral("locked_out")};

// The fewest days the filing log keeps an attempt whatever the upload server
// asks, until the database's owner sets otherwise (qvx_settings.keep_log_days,
// `qvx5-agency init --keep-log-days N`).
inline constexpr int DefaultFilingLogFloorDays = 400;

// Runs centralSchemaStatements in one transaction and records
// CentralSchemaVersion. False with error set when a statement fails, or when
// the database records a newer version than this program knows (a newer
// program made it; an older one must not take back its grants); nothing is
// left half-made then.
bool createCentralSchema(QSqlDatabase &db, QString &error);

// The version the database records: 0 when it has no version table, -1 with
// error set when it cannot be read.
int centralSchemaVersion(QSqlDatabase &db, QString &error);

// Opens the central database under connectionName (which must be unused). A
// missing SQLite file is created with the empty schema. On failure the
// connection is removed again, error says why (never with a password in it)
// and the returned database is invalid.
QSqlDatabase openCentralDatabase(const QString &serverDb, const QString &connectionName, QString &error,
                                 int connectTimeoutSeconds = 5);

// Closes and removes a connection opened by openCentralDatabase.
void closeCentralDatabase(const QString &connectionName);

} // namespace qvx
