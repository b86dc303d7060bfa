#pragma once

#include "agency/filing_service.h"

#include <QSqlDatabase>

namespace qvx {

// Who the central database records as having stored a filed report.
inline const QString CourioUploader = QStringLiteral("Courio");

// The filing store over the central database: charters from CU030, PINs from
// cu_pin, wrong PINs in cu_pin_failure. A connection that breaks is opened
// again on the next filing, so a restarted database server needs no restart
// of the upload server.
class SqlFilingStore : public FilingStore
{
public:
    explicit SqlFilingStore(QString connectionName);

    CharterRecord charter(int number) override;
    void recordWrongPin(int number, const QDateTime &at) override;
    void clearWrongPins(int number) override;
    QString storeReport(const Report &report) override;

private:
    // The open connection; with check, one that still answers.
    QSqlDatabase database(bool check = false);

    QString m_connection;
};

// Issues (or replaces) the PIN of a charter that is in CU030, and forgets its
// wrong PINs. False with error set otherwise; the PIN never appears in error.
bool setCharterPin(QSqlDatabase &db, int charter, const QString &pin, QString &error);

} // namespace qvx
