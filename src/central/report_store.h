#pragma once

#include "central/server_components.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace qvx {

struct ReportVersion;

// One report as the data object's AddReport receives it, with who sends it
// and within which scope.
struct StoredReport
{
    QStringList header;  // the 26 header slots
    TextTable officials; // 12 cells each, optionally the account number as a 13th; at most 50
    TextTable branches;  // 8 cells each; at most 200
    // "" any credit union; "G" or "R" + region: credit unions of that Region;
    // "S" + scope: credit unions whose state is the scope.
    QString securityFlag;
    QString uploadedBy; // the employee number, or the name of the service
    QDateTime uploadedAt;
    bool replace = true; // a report already stored for that date is replaced
};

// After store_text::NotStored when a lock or statement time-out gave the
// store up; each caller says it in its own words (the data object with its
// time-out, the upload server as unavailable).
inline const QString StoreDidNotAnswer = QStringLiteral("the central database did not answer in time.");

// The refusals, as the uploader sees them.
namespace store_text {
inline const QString CharterNotFound = QStringLiteral("Charter Number Not Found.");
inline const QString OtherRegion = QStringLiteral("Report Belongs to Another Region.");
inline const QString OtherState = QStringLiteral("Report Belongs to Another State.");
inline const QString UnknownScope = QStringLiteral("Permission Not Granted; Access Denied!");
inline const QString AlreadyStored = QStringLiteral("Report Already Exists.");
inline const QString Malformed = QStringLiteral("Malformed Report: ");
inline const QString NotStored = QStringLiteral("Report Not Stored: ");
} // namespace store_text

// Who the central database records as having stored a report the upload
// server took from Courio; an office upload records the employee number.
inline const QString CourioUploader = QStringLiteral("Courio");

// A stored time as UTC. The upload server writes UTC with a Z; a time without
// a zone was written in the local time of the machine that wrote it.
QDateTime storedTimeUtc(const QString &text);
// ISO 8601 in UTC to the second with a trailing Z (2026-03-01T14:05:09Z),
// which sorts and compares as text, as uploaded_at and the filing log keep
// it; "" for an invalid time.
QString isoUtc(const QDateTime &utc);

// The empty text when the credit union (its Region and state) lies within the
// scope of a security flag as StoredReport holds it, otherwise the refusal.
QString checkScope(const QString &flag, const QString &region, const QString &state);

// Stores the report in the central database under its credit union's join
// number and its report date (kept as MM/DD/YYYY): header, officials and
// branches in one transaction, replacing what was stored under that key.
// Returns the empty text when stored, otherwise why not; then nothing of the
// report was written (a lost connection included: the transaction is rolled
// back by the server, and the same call succeeds on a new connection).
// beforeCommit, when given, runs on db inside that transaction once the
// report is written: what it writes commits with the report or not at all.
// It answers "" when done, else why not, and then nothing is stored and the
// answer starts with store_text::NotStored.
using StoreStep = std::function<QString(QSqlDatabase &db)>;
//
// Each store also adds a version of the report for its credit union and year
// (report_versions.h), in the same transaction and before beforeCommit runs;
// version, when given, receives it as recorded.
QString StoreReport(QSqlDatabase &db, const StoredReport &report, const StoreStep &beforeCommit = {},
                    ReportVersion *version = nullptr);

// The order in which a store takes its locks on PostgreSQL: the charter's
// CU030 row (qvx_store_lock), then QVXReport, officials and Branches (the
// clearing of the old report and the inserts both go in this order), then
// the version table, then the filing log (the upload server's row of an
// accepted filing). Whatever
// else locks several of these tables in one transaction takes them in the
// same order, or a store and it can wait for each other for ever: init locks
// the existing ones in this order before it alters any. Qualified names.
const QStringList &storeLockOrder();

// PostgreSQL: the functions a store goes through and the trigger that stamps
// staff uploads, owned by the schema's owner. After the tables they name and
// before the grants and policies that name them.
//  - qvx_store_lock(charter) locks the charter's CU030 row, which nobody
//    else may lock (row locks need UPDATE on CU030); staff lock only the
//    charters within their add level's scope, so none can hold up filings
//    beyond it, and advisory locks are closed to all (see
//    closeAdvisoryLocksStatement);
//  - qvx_clear_report(join, date) removes a stored report, so that staff
//    need no UPDATE or DELETE on the report tables (either would let them
//    LOCK TABLE and hold up every filing); staff clear only within scope;
//  - a trigger on QVXReport records who stored a report and when for every
//    writer but the owner and the upload server: the staff member's employee
//    number and the time, so no staff login can pass a correction off as a
//    Courio filing or back-date it.
QStringList reportStoreStatements();

// How many officials or branches one insert statement of StoreReport writes.
// On a server every statement is a round trip, and rows in groups of 25 cost
// it and the program the least time (longer statements take longer to parse
// and plan than they save); SQLite runs in the program, where one prepared
// statement run row by row is cheapest.
int rowsPerInsert(const QSqlDatabase &db);

// The report date as the key is stored: MM/DD/YYYY, from any date form the
// report may hold; "" when it is no date.
QString reportDateKey(const QString &reportDate, int referenceYear);

} // namespace qvx
