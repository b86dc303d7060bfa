#pragma once

// A small agency with a known filing season for report year 2025: filed
// through Courio, filed by an office, not filed, filed but no longer active,
// inactive and not filed, and refused attempts in the upload server's filing
// log (made here with the log's columns, as the upload server keeps it).

#include "agency_fixture.h"

#include <QSqlQuery>
#include <QVariant>

namespace qvx::test {

inline bool setUploader(TestCentralDatabase &db, int join, const QString &date, const QString &by, const QString &at)
{
    QSqlQuery q(db.db());
    q.prepare(QStringLiteral("update QVXReport set uploaded_by = ?, uploaded_at = ? where join_number = ? and "
                             "Report_Date = ?"));
    q.addBindValue(by);
    q.addBindValue(at);
    q.addBindValue(join);
    q.addBindValue(date);
    return q.exec() && q.numRowsAffected() == 1;
}

// The schema brings the filing log; a database from before it has none.
inline bool dropFilingLog(TestCentralDatabase &db)
{
    return db.exec({QStringLiteral("drop table if exists qvx_filing_log")});
}

inline bool logAttempt(TestCentralDatabase &db, int id, const QString &at, const QVariant &charter,
                       const QVariant &reportDate, const QString &outcome, const QVariant &reason)
{
    QSqlQuery q(db.db());
    q.prepare(QStringLiteral("insert into qvx_filing_log (attempt_id, attempted_at, cu_number, report_date, outcome, "
                             "reason, client_address, body_size) values (?, ?, ?, ?, ?, ?, '192.0.2.7', 1200)"));
    for (const QVariant &v : {QVariant(id), QVariant(at), charter, reportDate, QVariant(outcome), reason})
        q.addBindValue(v);
    return q.exec();
}

// Region 1 is Virginia, region 2 Maryland.
//   1001 Alpha FCU      Active      filed through Courio; one refusal before it
//   1002 Beta FCU       Active      two reports in 2025: the later one, by an office, counts
//   1003 Gamma CU       Active      filed 2024 only; three refused attempts in the 2025 season
//   1004 Delta CU       Merged      filed 2025 by an office: listed although no longer active
//   1005 Epsilon CU     Liquidated  not filed: not listed
//   1006 Zeta CU        Active      filed through Courio, time stored without a zone
//   60001 Harbor State  " active "  not filed, no district
inline bool fillFilingSeason(TestCentralDatabase &db, bool withLog = true)
{
    const QString va = QStringLiteral("VA");
    const QString md = QStringLiteral("MD");
    const QString one = QStringLiteral("1");
    const QString two = QStringLiteral("2");
    bool ok = addCreditUnion(db, 1001, QStringLiteral("Alpha FCU"), one, QStringLiteral("S1"), 3, va,
                             QStringLiteral("Active"), 1) &&
              addCreditUnion(db, 1002, QStringLiteral("Beta FCU"), one, QStringLiteral("S2"), 4, va,
                             QStringLiteral("Active"), 2) &&
              addCreditUnion(db, 1003, QStringLiteral("Gamma CU"), one, QStringLiteral("S1"), 5, va,
                             QStringLiteral("Active"), 3) &&
              addCreditUnion(db, 1004, QStringLiteral("Delta CU"), two, QStringLiteral("S3"), 6, md,
                             QStringLiteral("Merged"), 4) &&
              addCreditUnion(db, 1005, QStringLiteral("Epsilon CU"), two, QStringLiteral("S3"), 6, md,
                             QStringLiteral("Liquidated"), 5) &&
              addCreditUnion(db, 1006, QStringLiteral("Zeta CU"), two, QStringLiteral("S3"), 7, md,
                             QStringLiteral("Active"), 6) &&
              addCreditUnion(db, 60001, QStringLiteral("Harbor State CU"), two, QStringLiteral("S4"), 0, md,
                             QStringLiteral(" active "), 7) &&
              db.exec({QStringLiteral("update CU030 set District = null where CU_Number = 60001")});
    ok = ok && addReport(db, 1, QStringLiteral("1001"), QStringLiteral("12/31/2025"), va, 4, 1) &&
         setUploader(db, 1, QStringLiteral("12/31/2025"), QStringLiteral("Courio"),
                     QStringLiteral("2026-02-10T15:30:00Z"));
    ok = ok && addReport(db, 2, QStringLiteral("1002"), QStringLiteral("06/30/2025"), va, 4, 0) &&
         setUploader(db, 2, QStringLiteral("06/30/2025"), QStringLiteral("Courio"),
                     QStringLiteral("2025-08-01T10:00:00Z")) &&
         addReport(db, 2, QStringLiteral("1002"), QStringLiteral("12/31/2025"), va, 4, 0) &&
         setUploader(db, 2, QStringLiteral("12/31/2025"), QStringLiteral("va123"),
                     QStringLiteral("2026-02-12T09:00:00Z"));
    ok = ok && addReport(db, 3, QStringLiteral("1003"), QStringLiteral("12/31/2024"), va, 4, 0) &&
         setUploader(db, 3, QStringLiteral("12/31/2024"), QStringLiteral("Courio"),
                     QStringLiteral("2025-02-01T10:00:00Z"));
    ok = ok && addReport(db, 4, QStringLiteral("1004"), QStringLiteral("12/31/2025"), md, 4, 0) &&
         setUploader(db, 4, QStringLiteral("12/31/2025"), QStringLiteral("md001"),
                     QStringLiteral("2026-01-30T11:00:00Z"));
    ok = ok && addReport(db, 6, QStringLiteral("1006"), QStringLiteral("12/31/2025"), md, 4, 0) &&
         setUploader(db, 6, QStringLiteral("12/31/2025"), QStringLiteral("Courio"),
                     QStringLiteral("2026-03-01T12:00:00"));
    if (!ok || !withLog)
        return ok && (withLog || dropFilingLog(db));
    const QVariant none{QMetaType(QMetaType::QString)};
    const QVariant noCharter{QMetaType(QMetaType::Int)};
    const QString date25 = QStringLiteral("12/31/2025");
    return logAttempt(db, 1, QStringLiteral("2026-02-01T10:00:00Z"), 1003, date25, QStringLiteral("wrong_pin"),
                      QStringLiteral("Wrong PIN")) &&
           logAttempt(db, 2, QStringLiteral("2026-02-01T10:05:00Z"), 1003, date25, QStringLiteral("locked_out"),
                      none) &&
           // The 2024 season's refusal is not counted for 2025.
           logAttempt(db, 3, QStringLiteral("2025-02-01T10:00:00Z"), 1003, QStringLiteral("12/31/2024"),
                      QStringLiteral("wrong_pin"), QStringLiteral("Wrong PIN")) &&
           // No report date: counted in the season it was made in.
           logAttempt(db, 4, QStringLiteral("2026-01-20T08:00:00Z"), 1003, none, QStringLiteral("bad_request"),
                      QStringLiteral("Not a report")) &&
           logAttempt(db, 5, QStringLiteral("2026-02-10T15:29:00Z"), 1001, date25, QStringLiteral("findings"),
                      QStringLiteral("Check digit")) &&
           logAttempt(db, 6, QStringLiteral("2026-02-10T15:30:00Z"), 1001, date25, QStringLiteral("accepted"), none) &&
           logAttempt(db, 7, QStringLiteral("2026-02-11T00:00:00Z"), noCharter, none, QStringLiteral("unknown_charter"),
                      QStringLiteral("Charter Number Not Found."));
}

// A version of a report as the version table keeps it, stored at a given
// time (the test's connection is the owner's, whose versions the database
// takes as written).
inline bool addVersion(TestCentralDatabase &db, int charter, int join, const QString &date, int version,
                       const QString &storedAt, const QString &by)
{
    QSqlQuery q(db.db());
    q.prepare(QStringLiteral("insert into qvx_report_version (cu_number, join_number, report_year, report_date, "
                             "version, stored_at, uploaded_by, channel, sha256, officials, branches, document) "
                             "values (?, ?, ?, ?, ?, ?, ?, ?, '', 0, 0, ?)"));
    for (const QVariant &v : {QVariant(charter), QVariant(join), QVariant(date.right(4).toInt()), QVariant(date),
                              QVariant(version), QVariant(storedAt), QVariant(by),
                              QVariant(by == QLatin1String("Courio") ? by : QStringLiteral("Office")),
                              QVariant(QByteArray("<Report/>"))})
        q.addBindValue(v);
    return q.exec();
}

// The 2025 season's deadline, Saturday 02/28/2026: in effect Monday
// 03/02/2026 until 05:00 UTC on 03/03 (midnight US Eastern). Against it:
//   1001 first version 02/10, a later one 03/05: on time by its first
//   1002 first version (its 06/30 report) 04:59:59 UTC on 03/03: on time
//   1004 first version at 05:00:00 UTC on 03/03: late
//   1006 no version: its report's time, 03/01, says on time
inline bool setFilingDeadline(TestCentralDatabase &db)
{
    return db.exec({QStringLiteral("insert into qvx_season (year, deadline, set_at, set_by) values (2025, "
                                   "'2026-02-28', '2026-01-05T10:00:00Z', 'owner')")}) &&
           addVersion(db, 1001, 1, QStringLiteral("12/31/2025"), 1, QStringLiteral("2026-02-10T15:30:00Z"),
                      QStringLiteral("Courio")) &&
           addVersion(db, 1001, 1, QStringLiteral("12/31/2025"), 2, QStringLiteral("2026-03-05T10:00:00Z"),
                      QStringLiteral("Courio")) &&
           setUploader(db, 1, QStringLiteral("12/31/2025"), QStringLiteral("Courio"),
                       QStringLiteral("2026-03-05T10:00:00Z")) &&
           addVersion(db, 1002, 2, QStringLiteral("06/30/2025"), 1, QStringLiteral("2026-03-03T04:59:59Z"),
                      QStringLiteral("Courio")) &&
           addVersion(db, 1002, 2, QStringLiteral("12/31/2025"), 2, QStringLiteral("2026-03-10T09:00:00Z"),
                      QStringLiteral("va123")) &&
           addVersion(db, 1004, 4, QStringLiteral("12/31/2025"), 1, QStringLiteral("2026-03-03T05:00:00Z"),
                      QStringLiteral("md001")) &&
           // Another year's first version says nothing of 2025.
           addVersion(db, 1003, 3, QStringLiteral("12/31/2024"), 1, QStringLiteral("2026-05-01T10:00:00Z"),
                      QStringLiteral("Courio"));
}

} // namespace qvx::test
