#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <utility>

namespace qvx {

// The agency's central database: an SQLite file (the built-in default, for one
// office or a demo) or a PostgreSQL server named by a libpq address
// (postgresql://[user@]host[:port][,host[:port]...]/dbname or
// postgresql:///dbname?host=/socket).

bool isPostgresAddress(const QString &serverDb);

// A postgresql:// address taken apart as libpq reads it, percent-decoding
// done. Several hosts may be named (host1:5432,host2:5433, or host= and port=
// with comma-separated lists), for a primary and its standbys: libpq tries them
// in turn, and target_session_attrs=read-write keeps only the one that takes
// writes. The query's host, port, user, password and dbname win over the
// URI's own parts; every other parameter is kept in order, for libpq.
struct PostgresAddress
{
    QStringList hosts; // empty items mean libpq's default (the local socket)
    QStringList ports; // one per host, or one for all; empty when none given
    QString user;
    QString password;
    QString dbname;
    QList<std::pair<QString, QString>> options;
};

// False, with the message for the user, when the address is not one libpq
// would take.
bool parsePostgresAddress(const QString &address, PostgresAddress &parts, QString &error);

// The parts as a libpq keyword=value string (for a client program's
// --dbname), without the password, which belongs in the environment.
QString postgresConninfo(const PostgresAddress &parts);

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
// status compare without regard to letter case; 4: no staff login can hold
// up filings (the store locks the charter's CU030 row and clears reports
// through functions of the owner, staff insert reports but neither update
// nor delete them), the database records who stored a staff upload and
// when, a blank scope matches nothing, and level S reads only the reports
// its retrieval allows; 5: every store adds a version of the report, which
// nobody but the owner may change or delete (report_versions.h); the
// reports stored before become their version 1; 6: each report year's
// filing deadline (qvx_season, season.h), which only the owner sets and every
// login reads; 7: the reminders sent and the queue of receipts by e-mail
// (mail_schema.h).
inline constexpr int CentralSchemaVersion = 7;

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
// left half-made then. On PostgreSQL two of them at once run one after the
// other, and each locks the tables a store locks, in the store's order
// (storeLockOrder), before it alters any, so stores under way finish first
// and none waits on it for ever. Run by a superuser, it also closes the
// advisory locks (closeAdvisoryLocksStatement) and makes everything as the
// database's owner, whose tables they stay.
bool createCentralSchema(QSqlDatabase &db, QString &error);

// The version the database records: 0 when it has no version table, -1 with
// error set when it cannot be read.
int centralSchemaVersion(QSqlDatabase &db, QString &error);

// Sets how long each statement of the session may wait for a lock and run:
// lock_timeout and statement_timeout on PostgreSQL (0 leaves one unset), the
// busy time-out on SQLite (which has no statement time-out of its own).
bool setSessionTimeouts(QSqlDatabase &db, int lockTimeoutMs, int statementTimeoutMs, QString &error);

// Whether a statement failed because the database did not answer in time: a
// lock or statement time-out on PostgreSQL, a busy file or an interrupted
// statement on SQLite.
bool isTimeoutError(const QSqlError &error);

// PostgreSQL: the statement, for a superuser, that takes EXECUTE on every
// advisory-lock function (session and transaction, shared, try, unlock) from
// PUBLIC in the database it runs in. Open, they let any login hold up every
// filing, or take so many locks that the server refuses new connections.
QString closeAdvisoryLocksStatement();

// Whether PUBLIC may still run any advisory-lock function in the database:
// 1 yes, 0 no, -1 when that cannot be read (and on SQLite, which has none).
int advisoryLocksOpen(QSqlDatabase &db);

// Opens the central database under connectionName (which must be unused). A
// missing SQLite file is created with the empty schema. On failure the
// connection is removed again, error says why (never with a password in it)
// and the returned database is invalid.
QSqlDatabase openCentralDatabase(const QString &serverDb, const QString &connectionName, QString &error,
                                 int connectTimeoutSeconds = 5);

// Closes and removes a connection opened by openCentralDatabase.
void closeCentralDatabase(const QString &connectionName);

} // namespace qvx
