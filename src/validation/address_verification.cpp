/*
 * Checks the report's mailing and office addresses against a zip-code table in an SQLite file.
 * VerifyAddresses opens a read-only connection under a fresh name, verifyWith prepares one query,
 * and verifyOne runs it for each address in turn, appending finding lines. The office address is
 * looked up only when the mailing look-up did not fail.
 */
#include "validation/address_verification.h"

#include "report/report.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace qvx {

namespace {

enum class Lookup { Failed, NotFound, Found };

Lookup lookUpState(QSqlQuery &query, const QString &zip, QString &stateAbbrev)
{
    query.bindValue(0, zip.left(5));
    if (!query.exec())
        return Lookup::Failed;
    // No row after a successful exec means a missing zip code only while the query stays active;
    // an inactive query means the read itself failed.
    if (!query.next())
        return query.isActive() ? Lookup::NotFound : Lookup::Failed;
    stateAbbrev = query.value(0).toString();
    return Lookup::Found;
}

// One address: false when the table could not be read.
bool verifyOne(QSqlQuery &query, const QString &zip, const QString &state, const QString &notFound,
               const QString &mismatch, QString &findings)
{
    QString tableState;
    switch (lookUpState(query, zip, tableState)) {
    case Lookup::Failed: return false;
    case Lookup::NotFound: findings += notFound + QLatin1Char('\n'); break;
    case Lookup::Found:
        // For example, state "va" matches table value "VA". A mismatch appends the table's state
        // and ")", which closes the "(" that ends the message.
        if (state.toUpper() != tableState)
            findings += mismatch + tableState + QStringLiteral(")\n");
        break;
    }
    // Releases the result so that the same prepared query can be executed again for the second
    // address.
    query.finish();
    return true;
}

bool verifyWith(QSqlDatabase &db, const Report &report, QString &findings)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("select stateAbbrev, CountyName from zipcodes where zipcode = ?")))
        return false;
    return verifyOne(query, report.header(slot::zip_code), report.header(slot::state), MailingZipNotFound,
                     MailingStateMismatch, findings) &&
           verifyOne(query, report.header(slot::actual_zip_code), report.header(slot::actual_state), OfficeZipNotFound,
                     OfficeStateMismatch, findings);
}

} // namespace

bool VerifyAddresses(const Report &report, const QString &databasePath, QString &findings)
{
    if (databasePath.isEmpty())
        return false;
    // SQLite would create a missing file, and a folder or device is no table.
    if (!QFileInfo(databasePath).isFile())
        return false;

    static QAtomicInt serial;
    // Each call gets a new connection name from the atomic counter, so calls on different threads
    // never share or remove each other's connection.
    const QString name = QStringLiteral("qvx_zipcodes_") + QString::number(serial.fetchAndAddRelaxed(1));
    bool verified = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open())
            verified = verifyWith(db, report, findings);
        db.close();
    }
    // The connection object went out of scope in the block above, so no handle still refers to the
    // connection when it is removed.
    QSqlDatabase::removeDatabase(name);
    return verified;
}

} // namespace qvx
