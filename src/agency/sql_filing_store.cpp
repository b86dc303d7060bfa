#include "agency/sql_filing_store.h"

#include "agency/client_network.h"
#include "agency/filing_log.h"
#include "agency/pin_hash.h"
#include "central/central_database.h"
#include "central/report_store.h"
#include "submission/server_upload.h"

#include <QSqlError>
#include <QSqlQuery>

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
    // guesses are five however many servers take them. On PostgreSQL the
    // charter's CU030 row is the lock, taken by a function because the
    // server's role may not lock rows of CU030 itself; on SQLite the
    // transaction already holds the file.
    if (db.driverName() == QLatin1String("QPSQL"))
        run(query, QStringLiteral("select public.qvx_lock_charter(?)"), {number});

    CharterRecord record;
    run(query,
        QStringLiteral("select p.pin_hash from CU030 c left join cu_pin p on p.CU_Number = c.CU_Number "
                       "where c.CU_Number = ?"),
        {number});
    if (query.next()) {
        record.known = true;
        record.pinHash = query.value(0).toString().toLatin1();
    }
    if (record.known) {
        run(query,
            QStringLiteral("select failed_at from cu_pin_failure where CU_Number = ? order by failed_at desc limit ") +
                QString::number(LockoutWrongPins),
            {number});
        while (query.next())
            record.recentWrongPins << QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC);
        if (!client.isEmpty() && m_settings.addressWrongPins > 0) {
            run(query, QStringLiteral("select count(*) from cu_pin_failure where client = ? and failed_at > ?"),
                {client, now.toMSecsSinceEpoch() - LockoutWindowSecs * 1000});
            if (query.next())
                record.addressWrongPins = query.value(0).toInt();
        }
    }
    query.finish();

    const PinCheck check = judgePin(record, now, m_settings.addressWrongPins, verify);
    if (check == PinCheck::Wrong) {
        run(query, QStringLiteral("insert into cu_pin_failure (CU_Number, failed_at, client) values (?, ?, ?)"),
            {number, now.toMSecsSinceEpoch(), client.isNull() ? QStringLiteral("") : client}); // not NULL
        // What lies beyond the lock-out window is of no more use.
        run(query, QStringLiteral("delete from cu_pin_failure where CU_Number = ? and failed_at < ?"),
            {number, now.toMSecsSinceEpoch() - 2 * (LockoutWindowSecs + LockoutSecs) * 1000});
    } else if (check == PinCheck::Matched && !record.recentWrongPins.isEmpty()) {
        run(query, QStringLiteral("delete from cu_pin_failure where CU_Number = ?"), {number});
    }
    transaction.commit();
    return check;
}

QString SqlFilingStore::storeReport(const Report &report, const FilingAttempt &accepted)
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
    });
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

bool setCharterPin(QSqlDatabase &db, int charter, const QString &pin, QString &error)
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
    const QStringList statements{QStringLiteral("delete from cu_pin where CU_Number = ?"),
                                 QStringLiteral("delete from cu_pin_failure where CU_Number = ?"),
                                 QStringLiteral("insert into cu_pin (CU_Number, pin_hash) values (?, ?)")};
    for (const QString &statement : statements) {
        query.prepare(statement);
        query.addBindValue(charter);
        if (statement.startsWith(QLatin1String("insert")))
            query.addBindValue(QString::fromLatin1(hash));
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

bool readCharterPinStatus(QSqlDatabase &db, int charter, const QDateTime &now, CharterPinStatus &status, QString &error)
{
    status = CharterPinStatus();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select p.CU_Number from CU030 c left join cu_pin p on p.CU_Number = c.CU_Number "
                                 "where c.CU_Number = ?"));
    query.addBindValue(charter);
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    if (!query.next())
        return true;
    status.known = true;
    status.hasPin = !query.value(0).isNull();

    query.prepare(QStringLiteral("select failed_at, client from cu_pin_failure where CU_Number = ? and failed_at > ? "
                                 "order by failed_at desc"));
    query.addBindValue(charter);
    query.addBindValue(now.toMSecsSinceEpoch() - (LockoutWindowSecs + LockoutSecs) * 1000);
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    QList<QDateTime> recent;
    while (query.next()) {
        const WrongPinRecord wrong{QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC),
                                   query.value(1).toString()};
        status.wrongPins << wrong;
        if (recent.size() < LockoutWrongPins)
            recent << wrong.at;
    }
    if (pinLockedOut(recent, now))
        status.lockedUntil = recent.first().addSecs(LockoutSecs);
    return true;
}

int forgetWrongPins(QSqlDatabase &db, int charter, QString &error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("delete from cu_pin_failure where CU_Number = ?"));
    query.addBindValue(charter);
    if (!query.exec()) {
        error = query.lastError().text();
        return -1;
    }
    return query.numRowsAffected();
}

} // namespace qvx
