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
    // Wrong PINs from one client network within the lock-out window, for
    // any charters, after which that network is answered as locked out; 0
    // for no limit.
    int addressWrongPins = DefaultAddressWrongPins;
};

// The filing store over the central database: charters from CU030, PINs from
// cu_pin, wrong PINs in cu_pin_failure (unlocked networks in
// cu_pin_address_unlock), attempts in qvx_filing_log (an accepted one in the
// report's own transaction; repeats of a refused one folded into a count). A
// connection that breaks is opened again on the next filing, so a restarted
// database server needs no restart of the upload server.
class SqlFilingStore : public FilingStore
{
public:
    explicit SqlFilingStore(QString connectionName, FilingStoreSettings settings = {});

    PinCheck checkPin(int number, const QString &client, const QDateTime &now, const PinVerifier &verify) override;
    QString storeReport(const Report &report, const FilingAttempt &accepted, ReportVersion &version) override;
    void recordAttempt(const FilingAttempt &attempt) override;
    void queueReceiptMail(const ReportVersion &version, const QString &address) override;

private:
    // The open connection with the session's time-outs set; with check, one
    // that still answers.
    QSqlDatabase database(bool check = false);
    void startSession(QSqlDatabase &db);

    QString m_connection;
    FilingStoreSettings m_settings;
    bool m_sessionStarted = false;
};

// Issues (or replaces) the PIN of a charter that is in CU030 at issuedAt: its
// wrong PINs so far stay on record but count toward no lock-out any more.
// False with error set otherwise; the PIN never appears in error.
bool setCharterPin(QSqlDatabase &db, int charter, const QString &pin, QString &error,
                   const QDateTime &issuedAt = QDateTime::currentDateTimeUtc());

struct WrongPinRecord
{
    QDateTime at; // UTC
    QString client;
};

// One network that sent a charter wrong PINs lately, as pin status shows it.
struct NetworkPinStatus
{
    QString network;
    // Its wrong PINs for the charter in the last LockoutWindowSecs +
    // LockoutSecs, newest first.
    QList<WrongPinRecord> wrongPins;
    QDateTime lockedUntil; // out of this charter; invalid when not
    // Its wrong PINs for any charter within the window, since it was last
    // unlocked by hand, and until when they keep it out of every charter
    // (invalid when they do not).
    int addressWrongPins = 0;
    QDateTime addressLockedUntil;
    QDateTime addressUnlocked; // invalid when never
};

// What an administrator sees of one charter's PIN and lock-outs.
struct CharterPinStatus
{
    bool known = false; // in CU030
    bool hasPin = false;
    PinResets resets;
    // Wrong PINs toward the charter-wide ceiling, and since when they count
    // (invalid: since the first on record).
    int ceilingWrongPins = 0;
    QDateTime ceilingCountStart;
    // The networks with wrong PINs in the last LockoutWindowSecs +
    // LockoutSecs, the one with the newest first.
    QList<NetworkPinStatus> networks;

    bool charterLockedOut() const { return ceilingWrongPins >= CharterWrongPinCeiling; }
};

// Reads a charter's status at now, the address limits judged against
// addressLimit (0: no limit). On PostgreSQL through the owner's functions,
// so staff of access level A may read it. False with error set when the
// database cannot be read or the login may not.
bool readCharterPinStatus(QSqlDatabase &db, int charter, const QDateTime &now, int addressLimit,
                          CharterPinStatus &status, QString &error);

// Starts a charter's counts of wrong PINs again at now (or, on PostgreSQL,
// the database's now when that is earlier), which lifts its lock-outs; its
// wrong PINs stay on record. The number it had on record, -2 when it has no
// PIN (nothing to unlock), or -1 with error set.
int unlockCharter(QSqlDatabase &db, int charter, const QDateTime &now, QString &error);

// Starts a network's count of wrong PINs for any charter again at now, which
// lifts its address lock-out; no charter's own counts change. The number of
// its wrong PINs in the window, or -1 with error set.
int unlockAddress(QSqlDatabase &db, const QString &network, const QDateTime &now, QString &error);

// The message for a login that may not see or lift lock-outs.
extern const QString PinPermissionDenied;

} // namespace qvx
