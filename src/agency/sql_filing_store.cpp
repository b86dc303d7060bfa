#include "agency/sql_filing_store.h"

#include "agency/pin_hash.h"
#include "regional/report_store.h"
#include "submission/server_upload.h"

#include <QSqlError>
#include <QSqlQuery>

namespace qvx {

namespace {

[[noreturn]] void fail(const QSqlQuery &query)
{
    throw FilingStoreError(query.lastError().text().toStdString());
}

} // namespace

SqlFilingStore::SqlFilingStore(QString connectionName) : m_connection(std::move(connectionName)) {}

QSqlDatabase SqlFilingStore::database(bool check)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isValid())
        throw FilingStoreError("no connection to the central database");
    if (db.isOpen() && !check)
        return db;
    if (db.isOpen()) {
        // A connection the server dropped shows only when it is used.
        QSqlQuery ping(db);
        if (ping.exec(QStringLiteral("select 1")))
            return db;
        db.close();
    }
    if (!db.open())
        throw FilingStoreError(db.lastError().text().toStdString());
    return db;
}

CharterRecord SqlFilingStore::charter(int number)
{
    QSqlDatabase db = database(true); // the first look of each filing
    CharterRecord record;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select c.CU_Number, p.pin_hash from CU030 c left join cu_pin p on p.CU_Number = "
                                 "c.CU_Number where c.CU_Number = ?"));
    query.addBindValue(number);
    if (!query.exec())
        fail(query);
    if (!query.next())
        return record;
    record.known = true;
    record.pinHash = query.value(1).toString().toLatin1();
    query.finish();

    query.prepare(QStringLiteral("select failed_at from cu_pin_failure where CU_Number = ? order by failed_at desc "
                                 "limit ") +
                  QString::number(LockoutWrongPins));
    query.addBindValue(number);
    if (!query.exec())
        fail(query);
    while (query.next())
        record.recentWrongPins << QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC);
    return record;
}

void SqlFilingStore::recordWrongPin(int number, const QDateTime &at)
{
    QSqlDatabase db = database();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("insert into cu_pin_failure (CU_Number, failed_at) values (?, ?)"));
    query.addBindValue(number);
    query.addBindValue(at.toMSecsSinceEpoch());
    if (!query.exec())
        fail(query);
    // What lies beyond the lock-out window is of no more use.
    query.prepare(QStringLiteral("delete from cu_pin_failure where CU_Number = ? and failed_at < ?"));
    query.addBindValue(number);
    query.addBindValue(at.toMSecsSinceEpoch() - 2 * (LockoutWindowSecs + LockoutSecs) * 1000);
    if (!query.exec())
        fail(query);
}

void SqlFilingStore::clearWrongPins(int number)
{
    QSqlDatabase db = database();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("delete from cu_pin_failure where CU_Number = ?"));
    query.addBindValue(number);
    if (!query.exec())
        fail(query);
}

QString SqlFilingStore::storeReport(const Report &report)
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
    const QString refused = StoreReport(db, stored);
    // A database failure is no answer for the credit union to act on; its text
    // may name the server. The filing is refused as unavailable instead.
    if (refused.startsWith(store_text::NotStored))
        throw FilingStoreError(refused.toStdString());
    return refused;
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

} // namespace qvx
