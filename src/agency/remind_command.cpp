/*
 * Runs qvx5-agency remind, which e-mails each credit union that is expected to file a year's
 * report and has not, at the address on its latest report. remindCommand checks the options and
 * the template before it opens the database, then reads the season's deadline, and refuses or
 * stops when the deadline or the placeholders rule out sending. Only after that does it gather the
 * non-filers through the filing status query, their addresses (readAddresses) and whom it already
 * wrote to today (markRemindedToday). Recipients are mailed in charter order through one SMTP
 * client; each success is written to qvx_reminder_sent by recordReminder, and three failures in a
 * row stop further attempts. The exit status is 2 for usage, read or record errors, 1 for a
 * refused run or a failed send, and 0 otherwise.
 */
#include "agency/remind_command.h"

#include "agency/command_options.h"
#include "agency/mail_message.h"
#include "agency/smtp_client.h"
#include "central/central_database.h"
#include "central/filing_status_query.h"
#include "central/mail_schema.h"
#include "central/schema_use.h"
#include "central/season.h"
#include "platform/blanks.h"
#include "rules/delimited_text.h"
#include "rules/filing_deadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>

namespace qvx {

namespace {

// Name of the connection used for the run; it is closed by that name at the end.
const QString Connection = QStringLiteral("qvx5-agency-remind");

// Reminders stop after this many failures in a row: a server that is down
// or refuses the agency would otherwise cost every charter its time-out.
constexpr int FailuresInARowToStop = 3;

// One non-filer: readAddresses fills the address fields, and markRemindedToday sets remindedToday;
// an empty address means unusable holds the reason.
struct Recipient
{
    int charter = 0;
    QString name;
    QString rawAddress; // as the latest report gives it
    QString address;    // usable, or empty
    QString unusable;   // why not
    bool remindedToday = false;
};

// Days shown to people, and the {deadline} value, in MM/dd/yyyy form.
QString shownDay(const QDate &d)
{
    return d.toString(QStringLiteral("MM/dd/yyyy"));
}

// The first template found: --template, QVX5_REMINDER_TEMPLATE in the
// agency's settings, the one beside the program (a build tree), the one the
// package installs.
QString templatePath(const QString &named)
{
    // An explicit --template is returned even when no such file exists, so the open reports that
    // path instead of falling back.
    if (!named.isEmpty())
        return named;
    const QString configured = agencySettings().value(QStringLiteral("QVX5_REMINDER_TEMPLATE"));
    if (!configured.isEmpty())
        return configured;
    // applicationDirPath needs a QCoreApplication; without one, the search goes straight to the
    // installed path.
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("reminder.txt"));
        if (QFileInfo::exists(beside))
            return beside;
    }
    return QStringLiteral("/usr/share/qvx5/reminder.txt");
}

// The latest report's organisational address of each charter asked for, by
// report date (MM/DD/YYYY: the year first).
bool readAddresses(QSqlDatabase &db, QHash<int, Recipient> &wanted, QString &error)
{
    // Every report row of the join is read and filtered here against the wanted charters.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select c.CU_Number, r.Report_Date, r.cuemail from CU030 c join QVXReport r on "
                               "r.join_number = c.Join_Number"))) {
        error = q.lastError().text().trimmed();
        return false;
    }
    QHash<int, QString> latestKey;
    while (q.next()) {
        const int charter = q.value(0).toInt();
        auto it = wanted.find(charter);
        if (it == wanted.end())
            continue;
        const QString date = trimBlanks(q.value(1).toString());
        // MM/DD/YYYY becomes YYYY followed by MM/DD (characters 6 to 9, then 0 to 4), so comparing
        // keys as text orders them by year, month and day; a later key replaces the address, and
        // an equal one keeps the row seen first.
        const QString key = date.mid(6, 4) + date.left(5);
        if (latestKey.contains(charter) && latestKey.value(charter) >= key)
            continue;
        latestKey.insert(charter, key);
        it->rawAddress = q.value(2).toString();
    }
    // usableMailAddress decides usability and fills in the reason, but a blank raw address instead
    // gets a reason saying whether the charter has any report on file.
    for (Recipient &r : wanted) {
        r.address = usableMailAddress(r.rawAddress, &r.unusable);
        if (r.address.isEmpty() && r.rawAddress.trimmed().isEmpty())
            r.unusable = latestKey.contains(r.charter) ? QStringLiteral("its latest report gives no address")
                                                       : QStringLiteral("no report on file");
    }
    return true;
}

QString todayStartUtc()
{
    // Start of today in UTC, in the same text shape recordReminder writes, so the text comparison
    // sent_at >= it picks out today's sends.
    return QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate) + QStringLiteral("T00:00:00Z");
}

bool markRemindedToday(QSqlDatabase &db, int year, QHash<int, Recipient> &wanted, QString &error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Only sends for this report year count; a reminder for another year on the same day does not
    // hold this one back.
    q.prepare(QStringLiteral("select distinct cu_number from qvx_reminder_sent where report_year = ? and "
                             "sent_at >= ?"));
    q.addBindValue(year);
    q.addBindValue(todayStartUtc());
    if (!q.exec()) {
        error = q.lastError().text().trimmed();
        return false;
    }
    while (q.next()) {
        auto it = wanted.find(q.value(0).toInt());
        if (it != wanted.end())
            it->remindedToday = true;
    }
    return true;
}

bool recordReminder(QSqlDatabase &db, int charter, int year, const QString &address, const QString &answer,
                    QString &error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into qvx_reminder_sent (cu_number, report_year, address, sent_at, "
                             "server_answer) values (?, ?, ?, ?, ?)"));
    q.addBindValue(charter);
    q.addBindValue(year);
    q.addBindValue(address);
    q.addBindValue(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    // The server's answer is cut to 500 characters.
    q.addBindValue(answer.left(500));
    if (q.exec())
        return true;
    error = q.lastError().text().trimmed();
    return false;
}

// Placeholders the default template knows; one left in a filled message
// means its value is not known here.
const QStringList KnownPlaceholders{QStringLiteral("year"),     QStringLiteral("deadline"),
                                    QStringLiteral("charter"),  QStringLiteral("name"),
                                    QStringLiteral("agency"),   QStringLiteral("filing_url")};

// Gives the known placeholders still left in braces in filled text, joined with commas, or an
// empty string when none remain.
QString lacking(const QString &filled)
{
    QStringList names;
    for (const QString &p : KnownPlaceholders)
        if (filled.contains(QLatin1Char('{') + p + QLatin1Char('}')))
            names << QLatin1Char('{') + p + QLatin1Char('}');
    return names.join(QStringLiteral(", "));
}

} // namespace

QString remindUsage()
{
    return QStringLiteral(
        "  qvx5-agency remind --year YYYY [--days-before N] [--dry-run] [--template FILE]\n"
        "                     [--agency-name NAME] [--filing-url URL]\n"
        "                     --smtp URL --from ADDRESS [--smtp-auth FILE] [--smtp-timeout SECONDS]\n"
        "                     --db ADDRESS\n"
        "      E-mails each credit union that is expected to file the year's report and\n"
        "      has not filed it (as qvx5 status counts them) at the organisational\n"
        "      address of its latest report on file, through the mail server --smtp:\n"
        "      smtp://HOST[:PORT] (STARTTLS when the server offers it, always with a\n"
        "      login) or smtps://HOST[:PORT] (TLS). --smtp-auth names a file of the\n"
        "      login's user (first line) and password (second), readable by its owner\n"
        "      only. A credit union reminded once on a day (UTC) is not written to again\n"
        "      that day; each reminder sent is recorded with the server's answer. Those\n"
        "      without a usable address are listed to be called. --days-before N writes\n"
        "      only when the year's deadline (season set; a weekend or holiday moves it\n"
        "      to the next working day) is N days away or fewer. --dry-run lists whom it\n"
        "      would write to and sends nothing (it needs no --smtp). The text comes from\n"
        "      --template FILE, QVX5_REMINDER_TEMPLATE in /etc/qvx5/agency.conf, or\n"
        "      /usr/share/qvx5/reminder.txt: a first line \"Subject: ...\", a blank line,\n"
        "      the text, with {year}, {deadline}, {charter}, {name}, {agency} and\n"
        "      {filing_url} filled in (the last two from --agency-name and --filing-url,\n"
        "      or QVX5_AGENCY_NAME and QVX5_FILING_URL in agency.conf). Without a deadline\n"
        "      set for the year, a template that uses {deadline} is refused. Exit 0 when\n"
        "      every reminder due went out, 1 when one could not be sent (it stops after\n"
        "      3 failures in a row) or the run was refused.\n");
}

int remindCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QStringList rest = args;
    // --dry-run is a bare flag, so it is taken out before takeOptions reads the named options.
    const bool dryRun = rest.removeAll(QStringLiteral("--dry-run")) > 0;
    QHash<QString, QString> v;
    QStringList positional;
    QString error;
    QStringList names{QStringLiteral("db"),       QStringLiteral("year"),        QStringLiteral("days-before"),
                      QStringLiteral("template"), QStringLiteral("agency-name"), QStringLiteral("filing-url")};
    names << smtpOptionNames();
    if (!takeOptions(rest, names, v, positional, error)) {
        err << error << Qt::endl << "Usage:\n" << remindUsage();
        return 2;
    }
    bool yearOk = false;
    const int year = v.value(QStringLiteral("year")).toInt(&yearOk);
    // The year must parse and lie from 1900 to 9999, and --db must have a value; any stray word is
    // a usage error.
    if (!positional.isEmpty() || v.value(QStringLiteral("db")).isEmpty() || !yearOk || year < 1900 || year > 9999) {
        err << "Usage:\n" << remindUsage();
        return 2;
    }
    // -1 stands for no --days-before, meaning send whatever the date.
    int daysBefore = -1;
    if (v.contains(QStringLiteral("days-before"))) {
        bool ok = false;
        daysBefore = v.value(QStringLiteral("days-before")).toInt(&ok);
        if (!ok || daysBefore < 0 || daysBefore > 366) {
            err << "--days-before wants a number of days from 0 to 366." << Qt::endl;
            return 2;
        }
    }
    SmtpSettings smtp;
    bool mailOn = false;
    if (!smtpSettingsFromOptions(v, smtp, mailOn, error)) {
        err << error << Qt::endl;
        return 2;
    }
    // A dry run sends nothing and so needs no mail settings.
    if (!dryRun && (!mailOn || smtp.url.isEmpty())) {
        err << "remind needs the mail server and the sender: --smtp URL --from ADDRESS (or --dry-run)." << Qt::endl;
        return 2;
    }

    // The template first: nothing is read or sent with a text that cannot be made.
    const QString path = templatePath(v.value(QStringLiteral("template")));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "The reminder's text " << path << " cannot be read: " << file.errorString() << Qt::endl;
        return 2;
    }
    QString subjectTemplate, bodyTemplate, why;
    // At most 256 KiB of the template is read.
    if (!splitMailTemplate(QString::fromUtf8(file.read(256 * 1024)), subjectTemplate, bodyTemplate, why)) {
        err << "The reminder's text " << path << " is not usable: " << why << '.' << Qt::endl;
        return 2;
    }
    const QHash<QString, QString> settings = agencySettings();
    // A command-line option wins over the agency setting with the same meaning; either way blanks
    // are collapsed, and an empty result leaves that placeholder unfilled.
    const auto setting = [&](const char *option, const char *key) {
        const QString name = QString::fromLatin1(option);
        return (v.contains(name) ? v.value(name) : settings.value(QString::fromLatin1(key))).simplified();
    };
    QHash<QString, QString> common{{QStringLiteral("year"), QString::number(year)}};
    if (const QString agency = setting("agency-name", "QVX5_AGENCY_NAME"); !agency.isEmpty())
        common.insert(QStringLiteral("agency"), agency);
    if (const QString url = setting("filing-url", "QVX5_FILING_URL"); !url.isEmpty())
        common.insert(QStringLiteral("filing_url"), url);

    int status = 0;
    {
        QSqlDatabase db = openCentralDatabaseForUse(v.value(QStringLiteral("db")), Connection, error);
        if (!db.isValid()) {
            err << error << Qt::endl;
            return 2;
        }
        // fail prints the message and gives 2, the exit status for errors, for the caller to store
        // in status.
        const auto fail = [&](const QString &what) {
            err << what << Qt::endl;
            return 2;
        };
        QList<Season> seasons;
        // A failed read sets status and leaves seasons empty, so every later step, each guarded by
        // status == 0, is skipped.
        if (!readSeasons(db, year, seasons, error))
            status = fail(QStringLiteral("The deadline could not be read: ") + error);
        // Only the first season read for the year is used; today is taken in the agency's time
        // zone, so the day count follows its calendar.
        const QDate deadline = seasons.isEmpty() ? QDate() : seasons.first().deadline;
        const QDate effective = deadline.isValid() ? effectiveDeadline(deadline) : QDate();
        const QDate today = QDateTime::currentDateTime().toTimeZone(agencyTimeZone()).date();
        if (status == 0 && deadline.isValid()) {
            common.insert(QStringLiteral("deadline"), shownDay(effective));
            // days counts up to the effective deadline, and a negative count is shown as days
            // passed.
            const qint64 days = today.daysTo(effective);
            out << deadlineText(deadline) << "; "
                << (days >= 0 ? QString(QString::number(days) + QStringLiteral(" days from today"))
                              : QString(QStringLiteral("passed ") + QString::number(-days) + QStringLiteral(" days ago")))
                << " (" << shownDay(today) << ")." << Qt::endl;
        }
        // Placeholders that nothing fills refuse the run before a single
        // reminder goes out with "{deadline}" in it.
        const QString probe = fillPlaceholders(subjectTemplate + bodyTemplate, common);
        // charter and name are filled for each recipient, so filling them with empty text here
        // leaves only the placeholders that nothing will fill: with no season set, {deadline}
        // remains and the run is refused.
        QString cannot = lacking(fillPlaceholders(probe, {{QStringLiteral("charter"), QString()},
                                                          {QStringLiteral("name"), QString()}}));
        // The branches, in order: --days-before without a deadline refuses with 1, unfilled
        // placeholders refuse with 1, a deadline further off than --days-before sends nothing and
        // leaves 0, and otherwise reminders go out.
        if (status == 0 && daysBefore >= 0 && !deadline.isValid()) {
            out << "No deadline is set for the " << year << " reports (qvx5-agency season set), so --days-before "
                << daysBefore << " has nothing to count from; nothing was sent." << Qt::endl;
            status = 1;
        } else if (status == 0 && !cannot.isEmpty()) {
            err << "The reminder's text " << path << " uses " << cannot << ", which "
                << "nothing here fills: the deadline comes from season set, the agency's name from --agency-name or "
                   "QVX5_AGENCY_NAME, the filing address from --filing-url or QVX5_FILING_URL "
                   "(/etc/qvx5/agency.conf). Nothing was sent."
                << Qt::endl;
            status = 1;
        } else if (status == 0 && daysBefore >= 0 && today.daysTo(effective) > daysBefore) {
            out << "Nothing is due: reminders go out from " << shownDay(effective.addDays(-daysBefore)) << ", "
                << daysBefore << " days before the deadline; nothing was sent." << Qt::endl;
        } else if (status == 0) {
            // Who is expected and has not filed: the filing status's own query.
            QHash<int, Recipient> wanted;
            {
                QSqlQuery q(db);
                q.setForwardOnly(true);
                // A failed query sets status, and the loop's condition then reads no row.
                if (!q.exec(filingStatusSql(year, false)))
                    status = fail(QStringLiteral("The filing status could not be read: ") +
                                  q.lastError().text().trimmed());
                while (status == 0 && q.next()) {
                    if (!isExpectedToFile(q.value(6).toString()) || !trimBlanks(q.value(7).toString()).isEmpty())
                        continue;
                    Recipient r;
                    r.charter = q.value(0).toInt();
                    r.name = q.value(1).toString().simplified();
                    wanted.insert(r.charter, r);
                }
            }
            if (status == 0 && !readAddresses(db, wanted, error))
                status = fail(QStringLiteral("The addresses could not be read: ") + error);
            if (status == 0 && !markRemindedToday(db, year, wanted, error))
                status = fail(QStringLiteral("The reminders sent could not be read: ") + error);
            // QHash order is arbitrary, so recipients are sorted by charter to give a stable order
            // of sends and listings.
            QList<Recipient> list = wanted.values();
            std::sort(list.begin(), list.end(),
                      [](const Recipient &a, const Recipient &b) { return a.charter < b.charter; });
            int due = 0, already = 0, unusable = 0, sent = 0, failed = 0, failuresInARow = 0;
            std::unique_ptr<SmtpClient> client;
            // No client is made in a dry run, so the SMTP settings may be empty there.
            if (!dryRun)
                client = std::make_unique<SmtpClient>(smtp);
            const QString who = QStringLiteral("%1 %2");
            for (const Recipient &r : std::as_const(list)) {
                // A status set by an earlier read failure, or by a record that could not be
                // written, ends the loop.
                if (status != 0)
                    break;
                const QString named = terminalText(who.arg(r.charter).arg(r.name));
                // Reminded today is checked before an unusable address, so each recipient falls
                // into exactly one of already, unusable and due.
                if (r.remindedToday) {
                    ++already;
                    continue;
                }
                if (r.address.isEmpty()) {
                    ++unusable;
                    continue;
                }
                ++due;
                if (dryRun) {
                    out << "Would remind " << named << " at " << r.address << ": expected to file " << year
                        << ", not filed." << Qt::endl;
                    continue;
                }
                // After FailuresInARowToStop failures in a row, the rest still count as due but
                // are not tried: with 10 due and the first 3 failing, 7 are not tried.
                if (failuresInARow >= FailuresInARowToStop)
                    continue;
                QHash<QString, QString> values = common;
                values.insert(QStringLiteral("charter"), QString::number(r.charter));
                values.insert(QStringLiteral("name"), r.name);
                MailMessage message{smtp.from, r.address, fillPlaceholders(subjectTemplate, values),
                                    fillPlaceholders(bodyTemplate, values)};
                const SmtpResult result = client->send(r.address, composeMail(message, QDateTime::currentDateTimeUtc()));
                if (!result.sent) {
                    ++failed;
                    ++failuresInARow;
                    err << "Not sent to " << named << " at " << r.address << ": " << terminalText(result.answer)
                        << Qt::endl;
                    continue;
                }
                failuresInARow = 0;
                ++sent;
                // Sent but not recorded would be sent again: say so loudly.
                if (!recordReminder(db, r.charter, year, r.address, result.answer, error)) {
                    err << "Sent to " << named << " at " << r.address
                        << ", but the record of it could not be written: " << error << Qt::endl;
                    // Status 2 ends the loop at the next recipient and leaves out the summary
                    // below.
                    status = 2;
                    continue;
                }
                out << "Reminded " << named << " at " << r.address << ": " << terminalText(result.answer)
                    << Qt::endl;
            }
            if (unusable > 0) {
                out << "No usable address (call them):" << Qt::endl;
                // The same rule as in the loop picks out those not reminded today and without an
                // address, each shown with at most 80 characters of what its report gave.
                for (const Recipient &r : std::as_const(list))
                    if (!r.remindedToday && r.address.isEmpty())
                        out << "  " << terminalText(who.arg(r.charter).arg(r.name)) << ": " << r.unusable
                            << (r.rawAddress.trimmed().isEmpty() ? QString()
                                                                 : QStringLiteral(" (") +
                                                                       terminalText(r.rawAddress.left(80)) +
                                                                       QLatin1Char(')'))
                            << Qt::endl;
            }
            // due − sent − failed is the number the failures-in-a-row stop left untried; a dry run
            // never counts a failure, so it ends with 0.
            if (status == 0) {
                if (dryRun)
                    out << due << " to remind, " << already << " reminded today already, " << unusable
                        << " without a usable address; nothing was sent (dry run)." << Qt::endl;
                else
                    out << sent << " reminders sent, " << failed << " not sent"
                        << (due - sent - failed > 0
                                ? QStringLiteral(" (") + QString::number(due - sent - failed) +
                                      QStringLiteral(" not tried after ") + QString::number(FailuresInARowToStop) +
                                      QStringLiteral(" failures in a row)")
                                : QString())
                        << ", " << already << " reminded today already, " << unusable
                        << " without a usable address." << Qt::endl;
                // Any failed send makes the exit status 1, even when others went out.
                if (failed > 0)
                    status = 1;
            }
        }
    }
    // The handle from the scope above is gone by now, so the connection can be removed by name.
    closeCentralDatabase(Connection);
    return status;
}

} // namespace qvx
