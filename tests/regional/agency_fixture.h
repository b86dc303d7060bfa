/*
 * Puts credit unions, old names and reports into a test's central database through prepared
 * queries with positional bind values. Each insert has no column list, so the order of the bound
 * values must match the table's column order. addCreditUnion and addOldName each run one insert
 * and return whether it succeeded. addReport runs its header, officials and branches inserts
 * inside one transaction, so a failure partway leaves none of that report stored.
 */
#pragma once

// Small helpers that put credit unions and reports into a test's central
// database with bound values.

#include "support/central_db_support.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace qvx::test {

inline bool addCreditUnion(TestCentralDatabase &db, int charter, const QString &name, const QString &region,
                           const QString &se, int district, const QString &state, const QString &status, int join)
{
    QSqlQuery q(db.db());
    q.prepare(QStringLiteral("insert into CU030 values (?, ?, ?, ?, ?, ?, ?, ?)"));
    // The eight values go into CU030 in this order, because the insert names no columns.
    for (const QVariant &v : {QVariant(charter), QVariant(name), QVariant(region), QVariant(se), QVariant(district),
                              QVariant(state), QVariant(status), QVariant(join)})
        q.addBindValue(v);
    return q.exec();
}

inline bool addOldName(TestCentralDatabase &db, int join, const QString &oldName)
{
    QSqlQuery q(db.db());
    q.prepare(QStringLiteral("insert into cu110 values (?, ?)"));
    q.addBindValue(join);
    q.addBindValue(oldName);
    return q.exec();
}

// A report whose header slot i holds "h<i>" except the charter, name, date and
// state; officials "Last<r>" .. and branches "Branch<r>" .., inserted in
// reverse so that only the stored order can put them right.
inline bool addReport(TestCentralDatabase &db, int join, const QString &charter, const QString &date,
                      const QString &state, int officials, int branches)
{
    // If a later officials or branches insert fails, the rollback below also discards the header
    // row inserted here.
    db.db().transaction();
    QSqlQuery q(db.db());
    QString marks = QStringLiteral("?");
    // The starting mark plus 26 more gives 27 placeholders, one for join_number and one for each
    // of the 26 header columns.
    for (int i = 0; i < 26; ++i)
        marks += QStringLiteral(", ?");
    q.prepare(QStringLiteral("insert into QVXReport (join_number, cu_number, checkdigit, cu_name, Report_Date, "
                             "am_date, street, city, state, zip_code, when_open, hours, actual_street, actual_city, "
                             "actual_state, actual_zip_code, cc1, cc2, cc3, phone, fax, cuemail, cert_name, "
                             "cert_title, cert_date, official_changed, comments) values (") +
              marks + QStringLiteral(")"));
    q.addBindValue(join);
    // i counts the columns after join_number, so 0 is cu_number, 3 is Report_Date and 7 is state;
    // for example, i = 1 puts "h1" into checkdigit.
    for (int i = 0; i < 26; ++i) {
        QString v = QStringLiteral("h") + QString::number(i);
        if (i == 0)
            v = charter;
        else if (i == 3)
            v = date;
        else if (i == 7)
            v = state;
        q.addBindValue(v);
    }
    bool ok = q.exec();
    // Each officials row takes join, date and row index, then 13 text values, for 16 placeholders
    // in all.
    q.prepare(QStringLiteral("insert into officials values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // With officials = 4, rows 3, 2, 1 and 0 are inserted in that order. The ok test stops the
    // loop at the first failed insert.
    for (int r = officials - 1; ok && r >= 0; --r) {
        q.addBindValue(join);
        q.addBindValue(date);
        q.addBindValue(r);
        for (int c = 0; c < 13; ++c)
            q.addBindValue(QStringLiteral("o%1.%2").arg(r).arg(c));
        ok = q.exec();
    }
    // Each branches row takes join, date and row index, then 8 text values, for 11 placeholders in
    // all.
    q.prepare(QStringLiteral("insert into Branches values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (int r = branches - 1; ok && r >= 0; --r) {
        q.addBindValue(join);
        q.addBindValue(date);
        q.addBindValue(r);
        for (int c = 0; c < 8; ++c)
            q.addBindValue(QStringLiteral("b%1.%2").arg(r).arg(c));
        ok = q.exec();
    }
    if (!ok) {
        qWarning("addReport: %s", qPrintable(q.lastError().text()));
        db.db().rollback();
        return false;
    }
    // Returns true only when every insert and the commit succeed.
    return db.db().commit();
}

} // namespace qvx::test
