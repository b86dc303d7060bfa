/*
 * Keeps the agency's filing deadline for each report year in qvx_season. seasonTableStatements
 * creates the table, checkSeasonDeadline validates a typed day before writeSeason upserts it, and
 * readSeasons and seasonDeadlineSql read it back. Each year holds at most one row, because year is
 * the primary key and a later write replaces the earlier one. On PostgreSQL the database fills
 * set_by from the login, and other logins get read access only.
 */
#include "central/season.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace qvx {

QStringList seasonTableStatements(bool postgres)
{
    QStringList s{QStringLiteral("create table if not exists qvx_season (year integer not null primary key, "
                                 "deadline text not null, set_at text not null, set_by text not null)")};
    // Nothing but the owner's own rights to write it: staff and the upload
    // server get no more than reading.
    if (postgres)
        s << QStringLiteral("grant select on public.qvx_season to public");
    return s;
}

QString seasonDeadlineSql(int year)
{
    // The statement is returned as text rather than prepared, so the year is spliced in as digits;
    // an int cannot carry quotes into it.
    return QStringLiteral("select deadline from qvx_season where year = ") + QString::number(year);
}

QString checkSeasonDeadline(int year, const QString &text, QDate &deadline)
{
    // The pattern fixes the shape to four, two and two digits. fromString then rejects days that
    // do not exist, such as a February 30, and leaves deadline invalid.
    static const QRegularExpression iso(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    const QString t = text.trimmed();
    deadline = iso.match(t).hasMatch() ? QDate::fromString(t, Qt::ISODate) : QDate();
    if (!deadline.isValid())
        return QStringLiteral("The deadline \"") + t + QStringLiteral("\" is not a day written YYYY-MM-DD.");
    // The deadline must fall in a later calendar year: for year Y, the last day of December of Y
    // is refused and the first of January of Y+1 is accepted.
    if (deadline.year() <= year)
        return QStringLiteral("The deadline of the ") + QString::number(year) +
               QStringLiteral(" reports must fall after the end of ") + QString::number(year) + QStringLiteral(".");
    return QString();
}

bool writeSeason(QSqlDatabase &db, int year, const QDate &deadline, const QString &setBy, QString &error,
                 bool &denied)
{
    denied = false;
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    // Second precision in UTC, with a literal Z appended after the seconds.
    const QString at = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    QSqlQuery q(db);
    // The login is the database's to say on PostgreSQL, not the caller's.
    q.prepare(QStringLiteral("insert into qvx_season (year, deadline, set_at, set_by) values (?, ?, ?, ") +
              (postgres ? QStringLiteral("current_user::text") : QStringLiteral("?")) +
              QStringLiteral(") on conflict (year) do update set deadline = excluded.deadline, set_at = "
                             "excluded.set_at, set_by = excluded.set_by"));
    q.addBindValue(year);
    q.addBindValue(deadline.toString(Qt::ISODate));
    q.addBindValue(at);
    // The bound values must match the placeholders. PostgreSQL has only three, so setBy is bound
    // only for SQLite.
    if (!postgres)
        q.addBindValue(setBy);
    if (q.exec())
        return true;
    // 42501 is PostgreSQL's insufficient_privilege code, which a login other than the owner gets
    // because only select was granted on the table.
    denied = q.lastError().nativeErrorCode() == QLatin1String("42501");
    error = q.lastError().text().trimmed();
    return false;
}

bool readSeasons(QSqlDatabase &db, int year, QList<Season> &seasons, QString &error)
{
    seasons.clear();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The year filter and its bound value are added together, so the placeholder count stays right
    // whether or not a year is given.
    q.prepare(QStringLiteral("select year, deadline, set_at, set_by from qvx_season") +
              (year > 0 ? QStringLiteral(" where year = ?") : QString()) + QStringLiteral(" order by year desc"));
    if (year > 0)
        q.addBindValue(year);
    if (!q.exec()) {
        error = q.lastError().text().trimmed();
        return false;
    }
    while (q.next())
        seasons.append({q.value(0).toInt(), QDate::fromString(q.value(1).toString(), Qt::ISODate),
                        q.value(2).toString(), q.value(3).toString()});
    return true;
}

} // namespace qvx
