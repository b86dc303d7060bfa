#include "agency/sql_filing_store.h"

#include "agency/client_network.h"
#include "agency/filing_log.h"
#include "agency/pin_hash.h"
#include "agency/receipt_mail.h"
#include "central/central_database.h"
#include "central/report_store.h"
#include "submission/server_upload.h"

#include <QSqlError>
#include <QSqlQuery>

#include <limits>

namespace qvx {

namespace {

[[noreturn]] void fail(const QSqlQuery &query)
{
    throw FilingStoreError(query.lastError().text().toStdString());
}

void run(QSqlQuery &query, const QString &sql, const QVariantList &values = {})
{
    if (!query.prepare(sql))
        fail(query);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        fail(query);
}

// A transaction that is rolled back unless committed, also when a failure
// throws. On SQLite it holds the file's write lock from the start, so two
// servers over one file check PINs in turn.
class StoreTransaction
{
public:
    explicit StoreTransaction(QSqlDatabase &db) : m_db(db)
    {
        QSqlQuery begin(db);
        const bool sqlite = db.driverName() == QLatin1String("QSQLITE");
        if (sqlite ? !begin.exec(QStringLiteral("begin immediate")) : !db.transaction())
            throw FilingStoreError((sqlite ? begin.lastError() : db.lastError()).text().toStdString());
        m_open = true;
    }
    ~StoreTransaction()
    {
        if (m_open)
            m_db.rollback();
    }
    StoreTransaction(const StoreTransaction &) = delete;
    StoreTransaction &operator=(const StoreTransaction &) = delete;

    void commit()
    {
        m_open = false;
        if (m_db.commit())
            return;
        const QString error = m_db.lastError().text();
        m_db.rollback();
        throw FilingStoreError(error.toStdString());
    }

private:
    QSqlDatabase &m_db;
    bool m_open = false;
};

QVariant nullable(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

QVariant nullable(std::optional<int> number)
{
    return number ? QVariant(*number) : QVariant(QMetaType::fromType<int>());
}

// Writes one attempt into the filing log over db, folding a repeat of an
// attempt that got no further than the PIN check into its row (see
// FilingLogFoldSecs). On PostgreSQL the owner's function does it, since the
// server's login may not touch the rows; on SQLite, where the program owns
// the file, the same steps run here, in a transaction of their own unless
// the caller's is open. query (on db) must outlive the caller's transaction,
// so that its statement is freed after a rollback.
void insertAttempt(QSqlDatabase &db, QSqlQuery &query, const FilingAttempt &attempt, bool inTransaction)
{
    const QString network = clientNetwork(attempt.client);
    const QString client = attempt.client.isNull() ? QStringLiteral("") : attempt.client; // not NULL
    const QString at = isoUtc(attempt.at);
    if (db.driverName() == QLatin1String("QPSQL")) {
        run(query, QStringLiteral("select public.qvx_record_attempt(?, ?, ?, ?, ?, ?, ?, ?)"),
            {at, nullable(attempt.charter), nullable(attempt.reportDate), attempt.outcome, nullable(attempt.reason),
             client, network, attempt.bodySize});
        return;
    }
    const auto insert = [&](const FilingAttempt &row) {
        run(query,
            QStringLiteral("insert into qvx_filing_log (attempted_at, cu_number, report_date, outcome, reason, "
                           "client_address, client_network, body_size, last_attempted_at) values (?, ?, ?, ?, ?, ?, "
                           "?, ?, ?)"),
            {at, nullable(row.charter), nullable(row.reportDate), row.outcome, nullable(row.reason), client, network,
             row.bodySize, at});
    };
    if (!FilingLogFoldedOutcomes.contains(attempt.outcome)) {
        insert(attempt);
        return;
    }
    std::optional<StoreTransaction> transaction;
    if (!inTransaction)
        transaction.emplace(db);
    const QString since = isoUtc(attempt.at.addSecs(-FilingLogFoldSecs));
    // One more attempt for the latest row of the network, outcome and charter
    // begun within the window, if there is one.
    const auto fold = [&](std::optional<int> charter) {
        run(query,
            QStringLiteral("update qvx_filing_log set attempts = attempts + 1, last_attempted_at = "
                           "max(coalesce(last_attempted_at, attempted_at), ?) where attempt_id = (select attempt_id "
                           "from qvx_filing_log where client_network = ? and outcome = ? and cu_number is ? and "
                           "attempted_at >= ? order by attempt_id desc limit 1)"),
            {at, network, attempt.outcome, nullable(charter), since});
        return query.numRowsAffected() > 0;
    };
    if (!fold(attempt.charter)) {
        FilingAttempt row = attempt;
        if (attempt.charter) {
            run(query,
                QStringLiteral("select count(*) from qvx_filing_log where client_network = ? and outcome = ? and "
                               "attempted_at >= ?"),
                {network, attempt.outcome, since});
            if (query.next() && query.value(0).toInt() >= FilingLogFoldRows) {
                // The network's row for many charters names none of them.
                row.charter.reset();
                row.reportDate.clear();
            }
            query.finish();
        }
        const bool manyCharters = attempt.charter && !row.charter;
        if (!manyCharters || !fold(std::nullopt))
            insert(row);
    }
    if (transaction)
        transaction->commit();
}

} // namespace

SqlFilingStore::SqlFilingStore(QString connectionName, FilingStoreSettings settings)
    : m_connection(std::move(connectionName)), m_settings(settings)
{
}

QSqlDatabase SqlFilingStore::database(bool check)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isValid())
        throw FilingStoreError("no connection to the central database");
    if (db.isOpen() && check) {
        // A connection the server dropped shows only when it is used.
        QSqlQuery ping(db);
        if (!ping.exec(QStringLiteral("select 1"))) {
            db.close();
            m_sessionStarted = false;
        }
    }
    if (!db.isOpen()) {
        m_sessionStarted = false;
        if (!db.open())
            throw FilingStoreError(db.lastError().text().toStdString());
    }
    if (!m_sessionStarted)
        startSession(db);
    return db;
}

void SqlFilingStore::startSession(QSqlDatabase &db)
{
    // Whatever another session holds (a staff member's lock on a table, an
    // advisory lock on a charter's key) keeps a filing waiting this long at
    // most; then it is answered as unavailable and the worker is free again.
    const QString ms = QString::number(qMax(1, m_settings.dbTimeoutSeconds) * 1000);
    QSqlQuery query(db);
    const QStringList statements =
        db.driverName() == QLatin1String("QPSQL")
            ? QStringList{QStringLiteral("set lock_timeout = ") + ms, QStringLiteral("set statement_timeout = ") + ms}
            : QStringList{QStringLiteral("pragma busy_timeout = ") + ms};
    for (const QString &statement : statements)
        if (!query.exec(statement))
            fail(query);
    m_sessionStarted = true;
}

namespace {

// Times in the PIN tables are milliseconds since 1970, UTC; null is never.
QDateTime utcTime(const QVariant &ms)
{
    return ms.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms.toLongLong(), Qt::UTC);
}

// A count's start as the SQL compares it: before every row when never.
qint64 startMs(const QDateTime &start)
{
    return start.isValid() ? start.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

PinCheck SqlFilingStore::checkPin(int number, const QString &client, const QDateTime &now, const PinVerifier &verify)
{
    QSqlDatabase db = database(true); // the first look of each filing
    // The query outlives the transaction, so that its statement is freed after
    // a rollback rather than inside a transaction the server aborted.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    StoreTransaction transaction(db);
    // Filings of one charter take turns from here to the commit, on every
    // server: the wrong PINs a filing counts are the ones it adds to, so five
    // guesses are five however many servers take them, and the ceiling is
    // never passed. On PostgreSQL the charter's CU030 row is the lock, taken
    // by a function because the server's role may not lock rows of CU030
    // itself; on SQLite the transaction already holds the file.
    if (db.driverName() == QLatin1String("QPSQL"))
        run(query, QStringLiteral("select public.qvx_lock_charter(?)"), {number});

    const QString network = client.isEmpty() ? QStringLiteral("") : clientNetwork(client); // not NULL
    const qint64 nowMs = now.toMSecsSinceEpoch();
    CharterRecord record;
    PinResets resets;
    run(query,
        QStringLiteral("select p.pin_hash, p.issued_at, p.unlocked_at, p.matched_at from CU030 c "
                       "left join cu_pin p on p.CU_Number = c.CU_Number where c.CU_Number = ?"),
        {number});
    if (query.next()) {
        record.known = true;
        record.pinHash = query.value(0).toString().toLatin1();
        resets = {utcTime(query.value(1)), utcTime(query.value(2)), utcTime(query.value(3))};
    }
    const QDateTime ceilingStart = resets.ceilingCountStart(now);
    if (record.known) {
        // The ceiling's count starts no earlier than the networks' counts, so
        // one look at the rows since the latter serves both; pruning keeps
        // them few.
        run(query,
            QStringLiteral("select failed_at, network from cu_pin_failure where CU_Number = ? and failed_at > ? "
                           "order by failed_at desc"),
            {number, startMs(resets.lockCountStart(now))});
        while (query.next()) {
            const QDateTime at = utcTime(query.value(0));
            if (!ceilingStart.isValid() || at > ceilingStart)
                ++record.charterWrongPins;
            if (query.value(1).toString() == network && record.networkWrongPins.size() < LockoutWrongPins)
                record.networkWrongPins << at;
        }
        if (!network.isEmpty() && m_settings.addressWrongPins > 0) {
            run(query,
                QStringLiteral("select count(*) from cu_pin_failure where network = ? and failed_at > ? and "
                               "failed_at > coalesce((select max(unlocked_at) from cu_pin_address_unlock "
                               "where network = ? and unlocked_at <= ?), ?)"),
                {network, nowMs - LockoutWindowSecs * 1000, network, nowMs, startMs(QDateTime())});
            if (query.next())
                record.addressWrongPins = query.value(0).toInt();
        }
    }
    query.finish();

    const PinCheck check = judgePin(record, now, m_settings.addressWrongPins, verify);
    QDateTime keptFrom = ceilingStart;
    if (check == PinCheck::Wrong) {
        run(query,
            QStringLiteral("insert into cu_pin_failure (CU_Number, failed_at, client, network) values (?, ?, ?, ?)"),
            {number, nowMs, client.isNull() ? QStringLiteral("") : client, network}); // not NULL
    } else if (check == PinCheck::Matched) {
        // The record of wrong PINs stays: only the ceiling's count starts again.
        run(query, QStringLiteral("update cu_pin set matched_at = ? where CU_Number = ?"), {nowMs, number});
        keptFrom = now;
    }
    if ((check == PinCheck::Wrong || check == PinCheck::Matched) && keptFrom.isValid()) {
        // A wrong PIN from before the ceiling's count started counts for
        // nothing once it is older than any network's lock could reach back
        // (and than pin status shows); of the rest from before, the newest
        // CharterWrongPinCeiling are kept. With the ceiling's own, a charter
        // keeps at most twice that many.
        const qint64 kept = keptFrom.toMSecsSinceEpoch();
        run(query,
            QStringLiteral("delete from cu_pin_failure where CU_Number = ? and failed_at <= ? and (failed_at < ? or "
                           "failed_at < coalesce((select f.failed_at from cu_pin_failure f where f.CU_Number = ? and "
                           "f.failed_at <= ? order by f.failed_at desc limit 1 offset ?), ?))"),
            {number, kept, nowMs - (LockoutWindowSecs + LockoutSecs) * 1000, number, kept, CharterWrongPinCeiling - 1,
             startMs(QDateTime())});
    }
    transaction.commit();
    return check;
}

QString SqlFilingStore::storeReport(const Report &report, const FilingAttempt &accepted, ReportVersion &version)
{
    QSqlDatabase db = database();
    const ReportArrays arrays = ReportArrays::from(report);
    StoredReport stored;
    stored.header = arrays.header;
    stored.officials = arrays.officials;
    stored.branches = arrays.branches;
    stored.securityFlag = QString(); // filings come from every credit union
    stored.uploadedBy = CourioUploader;
    stored.uploadedAt = QDateTime::currentDateTimeUtc();
    // The filing log's row goes in on the store's connection, inside its
    // transaction: the report and its record commit together or not at all.
    QSqlQuery logQuery(db);
    const QString refused = StoreReport(db, stored, [&](QSqlDatabase &storeDb) -> QString {
        try {
            insertAttempt(storeDb, logQuery, accepted, true);
        } catch (const FilingStoreError &e) {
            const QString why = QString::fromUtf8(e.what()).trimmed();
            return QStringLiteral("the filing log: ") + (why.isEmpty() ? QStringLiteral("unknown error") : why);
        }
        return QString();
    }, &version);
    // A database failure is no answer for the credit union to act on; its text
    // may name the server. The filing is refused as unavailable instead.
    if (refused.startsWith(store_text::NotStored))
        throw FilingStoreError(refused.toStdString());
    return refused;
}

void SqlFilingStore::recordAttempt(const FilingAttempt &attempt)
{
    QSqlDatabase db = database();
    QSqlQuery query(db);
    insertAttempt(db, query, attempt, false);
}

void SqlFilingStore::queueReceiptMail(const ReportVersion &version, const QString &address)
{
    QSqlDatabase db = database();
    QString error;
    if (!qvx::queueReceiptMail(db, version, address, error))
        throw FilingStoreError(error.toStdString());
}

bool setCharterPin(QSqlDatabase &db, int charter, const QString &pin, QString &error, const QDateTime &issuedAt)
{
    if (pin.trimmed().isEmpty()) {
        error = QStringLiteral("The PIN is empty.");
        return false;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select count(*) from CU030 where CU_Number = ?"));
    query.addBindValue(charter);
    if (!query.exec() || !query.next()) {
        error = query.lastError().text();
        return false;
    }
    if (query.value(0).toInt() == 0) {
        error = QStringLiteral("Charter number ") + QString::number(charter) +
                QStringLiteral(" is not in the central database.");
        return false;
    }
    query.finish();

    const QByteArray hash = hashPin(pin);
    if (!db.transaction()) {
        error = db.lastError().text();
        return false;
    }
    // The wrong PINs stay on record: from the issue on they count toward no
    // lock-out of this charter, yet still toward their networks' limits.
    const QStringList statements{
        QStringLiteral("delete from cu_pin where CU_Number = ?"),
        QStringLiteral("insert into cu_pin (CU_Number, pin_hash, issued_at) values (?, ?, ?)")};
    for (const QString &statement : statements) {
        query.prepare(statement);
        query.addBindValue(charter);
        if (statement.startsWith(QLatin1String("insert"))) {
            query.addBindValue(QString::fromLatin1(hash));
            query.addBindValue(issuedAt.toMSecsSinceEpoch());
        }
        if (!query.exec()) {
            error = query.lastError().text();
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        error = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

const QString PinPermissionDenied = QStringLiteral(
    "Permission denied: seeing and lifting PIN lock-outs takes the database's owner or a staff login of access "
    "level A (the first of staff add's --levels).");

namespace {

bool postgres(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

// Runs a statement of pin status or unlock; false with error set, in words
// for a login that lacks the right.
bool runPinQuery(QSqlQuery &query, const QString &sql, const QVariantList &values, QString &error)
{
    bool ok = query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    ok = ok && query.exec();
    if (!ok) {
        const QSqlError e = query.lastError();
        error = e.nativeErrorCode() == QLatin1String("42501") ? PinPermissionDenied : e.text().trimmed();
    }
    return ok;
}

// One network's standing against the address limit: when it was last
// unlocked, its wrong PINs for any charter since the later of the window's
// start and that unlock (one later than now does not count yet), and the
// time of the nth newest of them.
struct AddressStanding
{
    QDateTime unlocked;
    int wrong = 0;
    QDateTime nth;
};

bool readAddressStanding(QSqlDatabase &db, const QString &network, const QDateTime &now, int nth,
                         AddressStanding &standing, QString &error)
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qint64 windowMs = LockoutWindowSecs * 1000;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (postgres(db)) {
        if (!runPinQuery(query, QStringLiteral("select * from public.qvx_pin_address(?, ?, ?, ?)"),
                         {network, nowMs, windowMs, nth}, error) ||
            !query.next())
            return false;
        standing = {utcTime(query.value(0)), query.value(1).toInt(), utcTime(query.value(2))};
        return true;
    }
    if (!runPinQuery(query, QStringLiteral("select max(unlocked_at) from cu_pin_address_unlock where network = ?"),
                     {network}, error) ||
        !query.next())
        return false;
    standing.unlocked = utcTime(query.value(0));
    qint64 since = nowMs - windowMs;
    if (standing.unlocked.isValid() && standing.unlocked <= now)
        since = qMax(since, standing.unlocked.toMSecsSinceEpoch());
    if (!runPinQuery(query,
                     QStringLiteral("select count(*), (select f.failed_at from cu_pin_failure f where f.network = ? "
                                    "and f.failed_at > ? order by f.failed_at desc limit 1 offset ?) "
                                    "from cu_pin_failure where network = ? and failed_at > ?"),
                     {network, since, qMax(nth - 1, 0), network, since}, error) ||
        !query.next())
        return false;
    standing.wrong = query.value(0).toInt();
    standing.nth = utcTime(query.value(1));
    return true;
}

} // namespace

bool readCharterPinStatus(QSqlDatabase &db, int charter, const QDateTime &now, int addressLimit,
                          CharterPinStatus &status, QString &error)
{
    status = CharterPinStatus();
    const bool pg = postgres(db);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!runPinQuery(query,
                     pg ? QStringLiteral("select * from public.qvx_pin_charter(?)")
                        : QStringLiteral("select p.CU_Number is not null, p.issued_at, p.unlocked_at, p.matched_at "
                                         "from CU030 c left join cu_pin p on p.CU_Number = c.CU_Number "
                                         "where c.CU_Number = ?"),
                     {charter}, error))
        return false;
    if (!query.next())
        return true;
    status.known = true;
    status.hasPin = query.value(0).toBool();
    status.resets = {utcTime(query.value(1)), utcTime(query.value(2)), utcTime(query.value(3))};
    status.ceilingCountStart = status.resets.ceilingCountStart(now);
    const QDateTime lockStart = status.resets.lockCountStart(now);

    if (!runPinQuery(query,
                     pg ? QStringLiteral("select * from public.qvx_pin_failures(?)")
                        : QStringLiteral("select failed_at, client, network from cu_pin_failure where CU_Number = ? "
                                         "order by failed_at desc"),
                     {charter}, error))
        return false;
    const QDateTime shownFrom = now.addSecs(-(LockoutWindowSecs + LockoutSecs));
    QHash<QString, qsizetype> networkAt;
    QHash<QString, QList<QDateTime>> counted; // toward each network's lock, newest first
    while (query.next()) {
        const WrongPinRecord wrong{utcTime(query.value(0)), query.value(1).toString()};
        const QString network = query.value(2).toString();
        if (!status.ceilingCountStart.isValid() || wrong.at > status.ceilingCountStart)
            ++status.ceilingWrongPins;
        if (wrong.at <= shownFrom)
            continue;
        if (!networkAt.contains(network)) {
            networkAt.insert(network, status.networks.size());
            status.networks << NetworkPinStatus{network, {}, {}, 0, {}, {}};
        }
        status.networks[networkAt.value(network)].wrongPins << wrong;
        if (!lockStart.isValid() || wrong.at > lockStart)
            counted[network] << wrong.at;
    }
    query.finish();

    for (NetworkPinStatus &n : status.networks) {
        const QList<QDateTime> &mine = counted.value(n.network);
        if (pinLockedOut(mine, now))
            n.lockedUntil = mine.first().addSecs(LockoutSecs);
        if (n.network.isEmpty()) // the server counts no address it does not know
            continue;
        AddressStanding standing;
        if (!readAddressStanding(db, n.network, now, addressLimit, standing, error))
            return false;
        n.addressUnlocked = standing.unlocked;
        n.addressWrongPins = standing.wrong;
        if (addressLimit > 0 && standing.wrong >= addressLimit && standing.nth.isValid())
            n.addressLockedUntil = standing.nth.addSecs(LockoutWindowSecs);
    }
    return true;
}

int unlockCharter(QSqlDatabase &db, int charter, const QDateTime &now, QString &error)
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (postgres(db)) {
        if (!runPinQuery(query, QStringLiteral("select public.qvx_pin_unlock(?, ?)"), {charter, nowMs}, error) ||
            !query.next())
            return -1;
        const int onRecord = query.value(0).toInt();
        return onRecord < 0 ? -2 : onRecord;
    }
    if (!runPinQuery(query, QStringLiteral("update cu_pin set unlocked_at = ? where CU_Number = ?"), {nowMs, charter},
                     error))
        return -1;
    if (query.numRowsAffected() == 0)
        return -2;
    if (!runPinQuery(query,
                     QStringLiteral("select count(*) from cu_pin_failure where CU_Number = ? and failed_at <= ?"),
                     {charter, nowMs}, error) ||
        !query.next())
        return -1;
    return query.value(0).toInt();
}

int unlockAddress(QSqlDatabase &db, const QString &network, const QDateTime &now, QString &error)
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qint64 windowMs = LockoutWindowSecs * 1000;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (postgres(db)) {
        if (!runPinQuery(query, QStringLiteral("select public.qvx_pin_unlock_address(?, ?, ?)"),
                         {network, nowMs, windowMs}, error) ||
            !query.next())
            return -1;
        return query.value(0).toInt();
    }
    // Unlocks a day old bear on nothing any more.
    if (!runPinQuery(query, QStringLiteral("delete from cu_pin_address_unlock where unlocked_at < ?"),
                     {nowMs - 24 * 3600 * 1000}, error) ||
        !runPinQuery(query,
                     QStringLiteral("insert into cu_pin_address_unlock (network, unlocked_at) values (?, ?) "
                                    "on conflict (network) do update set unlocked_at = excluded.unlocked_at"),
                     {network, nowMs}, error) ||
        !runPinQuery(query,
                     QStringLiteral("select count(*) from cu_pin_failure where network = ? and failed_at > ? and "
                                    "failed_at <= ?"),
                     {network, nowMs - windowMs, nowMs}, error) ||
        !query.next())
        return -1;
    return query.value(0).toInt();
}

} // namespace qvx
