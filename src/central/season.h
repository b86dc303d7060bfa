#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace qvx {

// The deadline the agency sets for each report year's filings (table
// qvx_season, schema version 6): the day as set, YYYY-MM-DD, when and by whom.
// The filing status moves it past weekends and holidays (filing_deadline.h)
// when it reads it; the table keeps what the agency said.
inline const QString SeasonTable = QStringLiteral("qvx_season");

struct Season
{
    int year = 0;
    QDate deadline;
    QString setAt; // ISO 8601 UTC with its Z
    QString setBy; // the database login on PostgreSQL, the system login on SQLite
};

// The table, for one engine. On PostgreSQL only its owner writes it; every
// login reads it, as the filing status of every member of staff needs it.
QStringList seasonTableStatements(bool postgres);

// The statement the filing status asks the deadline of a report year with;
// one row of one column (the day as stored) or none.
QString seasonDeadlineSql(int year);

// A deadline as the agency gives it: YYYY-MM-DD, a real day, after the end
// of the report year it closes. "" when it may be set, else why not.
QString checkSeasonDeadline(int year, const QString &text, QDate &deadline);

// Sets (or changes) the deadline of a year. False with error set when the
// database refuses; denied says that the login may not write the table.
bool writeSeason(QSqlDatabase &db, int year, const QDate &deadline, const QString &setBy, QString &error,
                 bool &denied);

// The seasons on record, newest year first; of one year only when year > 0.
bool readSeasons(QSqlDatabase &db, int year, QList<Season> &seasons, QString &error);

} // namespace qvx
