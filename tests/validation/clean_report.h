/*
 * A fixed report and check date for the validation tests. cleanReport builds a report meant to
 * pass every check on checkDay(). Its officials are appended in CleanOfficial order and its
 * branches in CleanBranch order, so a test can change one row or slot by its enum name and expect
 * only the matching finding. officialRow gives every official the same first name, address, phones
 * and empty trailing columns, varying only last name, title, status and the email made from the
 * last name.
 */
#pragma once

#include "report/report.h"

#include <QDate>
#include <QDateTime>

namespace qvx::test {

// The day the reports below are checked on.
inline QDateTime checkDay()
{
    // Fixed down to the second, so date checks give the same result on any day the tests run. It
    // falls fifteen days after the report date set below.
    return QDateTime(QDate(2006, 1, 15), QTime(10, 30, 5));
}

// Official rows of cleanReport(), by index.
enum CleanOfficial : int { Chair = 0, ViceChair, Treasurer, Manager, CreditMember, SupervisoryChair };
// Branch rows: one at home, one abroad without state, zip code or phone.
enum CleanBranch : int { Domestic = 0, Foreign };

inline Report::OfficialRow officialRow(const QString &last, const QString &title,
                                       const QString &status = QStringLiteral("P"))
{
    return {last,
            QStringLiteral("Pat"),
            QStringLiteral("Q"),
            title,
            status,
            QStringLiteral("1 Elm St"),
            QStringLiteral("Fairfax"),
            QStringLiteral("VA"),
            QStringLiteral("22030"),
            QStringLiteral("7035550101"),
            QStringLiteral("7035550102"),
            last.toLower() + QStringLiteral("@example.org"),
            QString(),
            QString()};
}

// A report that passes every check on checkDay(), with the pick-list entries
// right as well.
inline Report cleanReport()
{
    Report r;
    r.setHeader(slot::cu_number, QStringLiteral("12345"));
    r.setHeader(slot::checkdigit, QStringLiteral("8892"));
    r.setHeader(slot::cu_name, QStringLiteral("Riverside Federal Credit Union"));
    r.setHeader(slot::Report_Date, QStringLiteral("12/31/2005"));
    r.setHeader(slot::am_date, QStringLiteral("03/15/2005"));
    r.setHeader(slot::street, QStringLiteral("PO Box 12"));
    r.setHeader(slot::city, QStringLiteral("Alexandria"));
    r.setHeader(slot::state, QStringLiteral("VA"));
    r.setHeader(slot::zip_code, QStringLiteral("22314"));
    r.setHeader(slot::when_open, QStringLiteral("Mon-Fri"));
    r.setHeader(slot::hours, QStringLiteral("9-5"));
    r.setHeader(slot::actual_street, QStringLiteral("2 Office Rd"));
    r.setHeader(slot::actual_city, QStringLiteral("Alexandria"));
    r.setHeader(slot::actual_state, QStringLiteral("VA"));
    r.setHeader(slot::actual_zip_code, QStringLiteral("22315-0001"));
    r.setHeader(slot::cc1, QStringLiteral("True"));
    r.setHeader(slot::cc2, QStringLiteral("False"));
    r.setHeader(slot::cc3, QStringLiteral("False"));
    r.setHeader(slot::phone, QStringLiteral("7035551234"));
    r.setHeader(slot::fax, QStringLiteral("7035554321"));
    r.setHeader(slot::cuemail, QStringLiteral("info@riverside.org"));
    // The order of these appends must match CleanOfficial: Adams is Chair (0) through Foster, who
    // is SupervisoryChair (5).
    r.appendOfficial(officialRow(QStringLiteral("Adams"), QStringLiteral("Chairperson")));
    r.appendOfficial(officialRow(QStringLiteral("Baker"), QStringLiteral("Vice-Chairperson")));
    r.appendOfficial(officialRow(QStringLiteral("Clark"), QStringLiteral("Treasurer")));
    // Only the manager has status "F"; every other official keeps the default "P".
    r.appendOfficial(officialRow(QStringLiteral("Davis"), QStringLiteral("Manager/CEO"), QStringLiteral("F")));
    r.appendOfficial(officialRow(QStringLiteral("Evans"), QStringLiteral("Credit Com. Member")));
    r.appendOfficial(officialRow(QStringLiteral("Foster"), QStringLiteral("Supervisory Com. Chairperson")));
    // The domestic branch has state, zip code and phone, an empty country, and "0" in the flag
    // column.
    r.appendBranch({QStringLiteral("Main Branch"), QStringLiteral("3 Oak Ave"), QStringLiteral("Arlington"),
                    QStringLiteral("VA"), QStringLiteral("22201"), QString(), QStringLiteral("7035559876"),
                    QStringLiteral("0"), QString()});
    // The foreign branch leaves state, zip code and phone empty, names its country, and has "1" in
    // the flag column.
    r.appendBranch({QStringLiteral("Toronto Office"), QStringLiteral("10 King St"), QStringLiteral("Toronto"),
                    QString(), QString(), QStringLiteral("Canada"), QString(), QStringLiteral("1"), QString()});
    return r;
}

} // namespace qvx::test
