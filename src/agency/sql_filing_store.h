#pragma once

#include "agency/filing_service.h"
#include "central/report_store.h"

#include <QSqlDatabase>

namespace qvx {

// What the upload server's command line may change in its store.
struct FilingStoreSettings
{
    // How long one statement may run, or wait for a lock another session
    // holds, before the filing is answered as unavailable: PostgreSQL's
    // lock_timeout and statement_timeout, SQLite's busy time-out.
    int dbTimeoutSeconds = 5;
    // Wrong PINs from one address within the lock-out window, for any
    // charters, after which that address is answered as locked out; 0 for
    // no limit.
    int addressWrongPins = DefaultAddressWrongPins;
};

// The filing store over the central database: charters from CU030, PINs from
// cu_pin, wrong PINs in cu_pin_failure, attempts in qvx_filing_log (an
// accepted one in the report's own transaction; repeats of a refused one
// folded into a count). A connection that breaks is opened again on the next
// filing, so a restarted database server needs no restart of the upload
// server.
class SqlFilingStore : public FilingStore
{
public:
    explicit SqlFilingStore(QString connectionName, FilingStoreSettings settings = {});

    PinCheck checkPin(int number, const QString &client, const QDateTime &now, const PinVerifier &verify) override;
    QString storeReport(const Report &report, const FilingAttempt &accepted) override;
    void recordAttempt(const FilingAttempt &attempt) override;

private:
    // The open connection with the session's time-outs set; with check, one
    // that still answers.
    QSqlDatabase database(bool check = false);
    void startSession(QSqlDatabase &db);

    QString m_connection;
    FilingStoreSettings m_settings;
    bool m_sessionStarted = false;
};

// Issues (or replaces) the PIN of a charter that is in CU030, and forgets its
// wrong PINs. False with error set otherwise; the PIN never appears in error.
bool setCharterPin(QSqlDatabase &db, int charter, const QString &pin, QString &error);

struct WrongPinRecord
{
    QDateTime at; // UTC
    QString client;
};

// What an administrator sees of one charter's PIN and lock-out.
struct CharterPinStatus
{
    bool known = false; // in CU030
    bool hasPin = false;
    QDateTime lockedUntil; // invalid when not locked out
    // The wrong PINs that bear on a lock-out at now or later (those of the
    // last LockoutWindowSecs + LockoutSecs), newest first.
    QList<WrongPinRecord> wrongPins;
};

// False with error set when the database cannot be read.
bool readCharterPinStatus(QSqlDatabase &db, int charter, const QDateTime &now, CharterPinStatus &status,
                          QString &error);

// Forgets every wrong PIN of a charter, which lifts its lock-out. The number
// forgotten, or -1 with error set.
int forgetWrongPins(QSqlDatabase &db, int charter, QString &error);

} // namespace qvx
