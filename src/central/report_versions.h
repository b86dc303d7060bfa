#pragma once

#include "central/report_store.h"
#include "report/report.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace qvx {

// Every store of a report adds a version of it for its credit union and
// report year; nothing deletes or changes a version once written. The
// tables QVXReport, officials and Branches hold the latest version of each
// report date, which is what every window and command reads as before.
inline const QString VersionTable = QStringLiteral("qvx_report_version");

// Channels a version arrived by.
inline const QString CourioChannel = QStringLiteral("Courio");
inline const QString OfficeChannel = QStringLiteral("Office");

// One version as the version table records it.
struct ReportVersion
{
    qint64 id = 0; // unique across the database; the receipt number is made from it
    int charter = 0;
    int joinNumber = 0;
    int year = 0;       // the report's year, which numbers the versions
    QString reportDate; // MM/DD/YYYY
    int version = 0;    // 1, 2, … for the credit union and year
    QString storedAt;   // ISO 8601 UTC with its Z
    QString uploadedBy; // "Courio", or the employee number of the office's login
    QString channel;    // CourioChannel or OfficeChannel
    QString sha256;     // of the document, 64 lower-case hex digits
    int officials = 0;
    int branches = 0;
};

// The receipt number of a version: "QR-" and its id, at least 8 digits.
QString receiptNumber(qint64 versionId);
// The version id of a receipt number (with or without "QR-"); 0 when it is none.
qint64 versionIdOfReceipt(const QString &number);

// The report as the central database keeps it: the stored header (its
// report date as dateKey), officials and branches.
Report reportFromStored(const StoredReport &stored, const QString &dateKey);

// The one canonical form of a stored report, whose SHA-256 a version and a
// receipt carry: the document the writer writes for the report as it is
// stored, without a PIN. canonicalReportDocument gives the same bytes for a
// report in memory (a filed report file read back), its report date taken as
// the store takes it; empty when its date is no date.
QByteArray storedDocument(const StoredReport &stored, const QString &dateKey);
QByteArray canonicalReportDocument(const Report &report, int referenceYear);

QString sha256Hex(const QByteArray &bytes);

// The version table's statements (after the report tables, before the
// staff's policies), for one engine.
QStringList reportVersionTableStatements(bool postgres);
// PostgreSQL: the trigger that numbers a version, stamps a staff member's
// upload with the login's employee number and the time, and hashes the
// document itself, so that no login but the owner can record a version
// other than the one it stores; and the row-level security and grants
// (staff and the upload server insert and read within scope, nobody but the
// owner updates or deletes).
QStringList reportVersionPostgresStatements();

// Makes version 1 of every stored report that has no version yet (a database
// of an older schema), from what the report tables hold, with its
// uploaded_by and uploaded_at. Inside createCentralSchema's transaction.
bool addFirstVersions(QSqlDatabase &db, QString &error);

// Inserts the version of a report just written by StoreReport, on db inside
// its transaction; fills version (id, number, time, hash) as recorded.
// An invalid error when done, else the database's.
QSqlError insertReportVersion(QSqlDatabase &db, const StoredReport &stored, int charter, int joinNumber,
                              const QString &dateKey, ReportVersion &version);

// The versions of a charter's reports, newest first: of one year, or of all
// years with year 0. On PostgreSQL the login's row-level security decides
// which it may read. False with error set when the database fails.
bool readReportVersions(QSqlDatabase &db, int charter, int year, QList<ReportVersion> &versions, QString &error);

// One version's document; false with error set when it fails, true with an
// empty document when there is no such version (or it lies beyond the
// login's reading).
bool readVersionDocument(QSqlDatabase &db, int charter, int year, int version, QByteArray &document,
                         ReportVersion &found, QString &error);

// The version a receipt number names; false with error set on failure, true
// with found.id 0 when there is none.
bool readVersionById(QSqlDatabase &db, qint64 id, ReportVersion &found, QString &error);

} // namespace qvx
