/*
 * Parses the words after "season", opens the central database and either writes a year's filing
 * deadline, then reads it back to print it, or prints the deadlines stored for one year or for
 * all. Each printed line gives the deadline's weekday and, when effectiveDeadline moves it, the
 * working day it takes effect, with the holiday name federalHolidayName gives for it, if any. The
 * database handle lives in an inner scope so that it is gone before the connection is closed by
 * name. Status is 0 when done, 1 when refused or nothing is on record, and 2 when the arguments or
 * the database cannot be used.
 */
#include "agency/season_command.h"

#include "agency/command_options.h"
#include "central/central_database.h"
#include "central/schema_use.h"
#include "central/season.h"
#include "platform/permissions.h"
#include "rules/delimited_text.h"
#include "rules/filing_deadline.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextStream>

namespace qvx {

namespace {

// One name both opens and closes the connection, so the two calls must agree on it.
const QString SeasonConnection = QStringLiteral("qvx5-agency-season");

bool yearOf(const QString &text, int &year)
{
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    // Only exactly four digits pass once trimmed: " 2025 " gives 2025, while "25" or "2025a" give
    // 0. "0000" also gives 0 and is refused.
    year = fourDigits.match(text.trimmed()).hasMatch() ? text.trimmed().toInt() : 0;
    return year > 0;
}

QString shownDay(const QDate &d)
{
    // The C locale keeps the weekday in English whatever the system's locale, as in "2026-03-28
    // Saturday".
    return d.toString(Qt::ISODate) + QLatin1Char(' ') + QLocale::c().dayName(d.dayOfWeek(), QLocale::LongFormat);
}

// "2025: deadline 2026-03-28 Saturday, in effect 2026-03-30 Monday, the next
// working day; set 2026-01-05T10:00:00Z by jdoe"
QString seasonLine(const Season &s)
{
    QString line = QString::number(s.year) + QStringLiteral(": deadline ");
    if (!s.deadline.isValid())
        line += QStringLiteral("(unreadable)");
    else {
        line += shownDay(s.deadline);
        const QDate effective = effectiveDeadline(s.deadline);
        // The "in effect" clause is added only when a weekend or holiday moves the day; otherwise
        // the line shows the deadline alone.
        if (effective != s.deadline) {
            const QString holiday = federalHolidayName(s.deadline);
            line += QStringLiteral(", in effect ") + shownDay(effective) + QStringLiteral(", the next working day") +
                    (holiday.isEmpty() ? QString() : QStringLiteral(" after ") + holiday);
        }
    }
    return terminalText(line + QStringLiteral("; set ") + s.setAt + QStringLiteral(" by ") + s.setBy);
}

} // namespace

QString seasonUsage()
{
    return QStringLiteral("  qvx5-agency season set --year YYYY --deadline YYYY-MM-DD --db ADDRESS\n"
                          "      Sets or changes the filing deadline of a report year, a day after the\n"
                          "      year's end. A deadline on a weekend or a US federal holiday takes effect\n"
                          "      on the next working day; a filing is on time when its first version is\n"
                          "      stored by the end of that day, US Eastern time. On PostgreSQL only the\n"
                          "      database's owner sets it; every login reads it.\n"
                          "  qvx5-agency season show [--year YYYY] --db ADDRESS\n"
                          "      The deadlines on record, newest year first, each with the day it takes\n"
                          "      effect, when and by whom it was set.\n");
}

int seasonCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    const QString verb = args.value(0);
    QHash<QString, QString> v;
    QStringList positional;
    QString error;
    const bool set = verb == QLatin1String("set");
    const QStringList names = set ? QStringList{QStringLiteral("db"), QStringLiteral("year"), QStringLiteral("deadline")}
                                  : QStringList{QStringLiteral("db"), QStringLiteral("year")};
    // The verb must be set or show, --db is always needed, set also needs --year and --deadline,
    // and stray words are refused. Any failure prints the parser's error, if there is one, then
    // the usage, with status 2.
    if ((!set && verb != QLatin1String("show")) || !takeOptions(args.mid(1), names, v, positional, error) ||
        !positional.isEmpty() || v.value(QStringLiteral("db")).isEmpty() ||
        (set && (!v.contains(QStringLiteral("year")) || !v.contains(QStringLiteral("deadline"))))) {
        if (!error.isEmpty())
            err << error << '\n';
        err << "usage:\n" << seasonUsage();
        return 2;
    }
    int year = 0;
    // --year is optional for show; when it is absent, year stays 0 and the message for an empty
    // result names no year.
    if (v.contains(QStringLiteral("year")) && !yearOf(v.value(QStringLiteral("year")), year)) {
        err << "--year takes a year of four digits." << Qt::endl;
        return 2;
    }
    QDate deadline;
    if (set) {
        // The date is checked before the database is opened, and a bad one is a refusal (status
        // 1), not an unusable argument.
        if (const QString why = checkSeasonDeadline(year, v.value(QStringLiteral("deadline")), deadline);
            !why.isEmpty()) {
            err << terminalText(why) << Qt::endl;
            return 1;
        }
    }

    const QString address = v.value(QStringLiteral("db"));
    int status = 0;
    {
        QSqlDatabase db = openCentralDatabaseForUse(address, SeasonConnection, error);
        if (!db.isValid()) {
            err << error << Qt::endl;
            return 2;
        }
        if (set) {
            bool denied = false;
            if (writeSeason(db, year, deadline, IniPermissions::currentLoginName(), error, denied)) {
                QList<Season> written;
                // The stored row is read back so that the printed line shows the recorded time and
                // login. If that read fails, nothing is printed and the status stays 0.
                if (readSeasons(db, year, written, error) && !written.isEmpty())
                    out << seasonLine(written.first()) << Qt::endl;
            } else if (denied) {
                err << "Permission denied: setting a report year's filing deadline takes the database's owner."
                    << Qt::endl;
                status = 1;
            } else {
                err << "The deadline could not be set: " << error << Qt::endl;
                status = 2;
            }
        } else {
            QList<Season> seasons;
            if (!readSeasons(db, year, seasons, error)) {
                err << "The deadlines could not be read: " << error << Qt::endl;
                status = 2;
            } else if (seasons.isEmpty()) {
                err << (year > 0 ? QStringLiteral("No filing deadline is set for ") + QString::number(year) +
                                       QLatin1Char('.')
                                 : QStringLiteral("No filing deadline is set."))
                    << Qt::endl;
                status = 1;
            }
            for (const Season &s : std::as_const(seasons))
                out << seasonLine(s) << '\n';
        }
    }
    // This is reached on every path once the database has opened, including the failures that set
    // status.
    closeCentralDatabase(SeasonConnection);
    out.flush();
    return status;
}

} // namespace qvx
