/*
 * Issues new PINs to many charters in one run. pinIssueCommand checks its options and refuses
 * output files that already exist, reads an optional charter list, opens the central database and
 * asks chartersToIssue which charters are in scope. issuePins draws a PIN for each charter, has
 * HashWorkers hash them in forked child processes, and stores them in batches, each in its own
 * transaction. Before each commit the sink appends the batch's lines to the CSV and syncs them to
 * disk, and it cuts them off again when the commit fails. Letters are printed after the run, only
 * for the charters whose PINs were committed.
 */
#include "agency/pin_issue.h"

#include "agency/command_options.h"
#include "agency/pin_command.h"
#include "agency/pin_hash.h"
#include "agency/pin_letters.h"
#include "central/schema_use.h"
#include "rules/delimited_text.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <sodium.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvx {

namespace {

// Connection name under which the command opens the central database and under which finish closes
// it again.
const QString IssueConnection = QStringLiteral("qvx-pin-issue");

// A charter list is a few hundred kilobytes at most: 99,999 charters.
constexpr qint64 MaxCharterListBytes = 8 * 1024 * 1024;

// Joins the first shown charter numbers with commas and counts the rest; 25 charters give "1, 2,
// …, 20 and 5 more".
QString charterList(const QList<int> &charters, int shown = 20)
{
    QStringList words;
    for (qsizetype i = 0; i < charters.size() && i < shown; ++i)
        words << QString::number(charters.at(i));
    QString text = words.join(QStringLiteral(", "));
    if (charters.size() > shown)
        text += QStringLiteral(" and ") + QString::number(charters.size() - shown) + QStringLiteral(" more");
    return text;
}

// Splits at semicolons and newlines and drops blank pieces; "PO Box 1; ;Town\n" gives ["PO Box 1",
// "Town"].
QStringList addressLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[;\n]"))))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

// Writes all of data to fd and makes it durable; false with error set.
bool writeDurably(int fd, const QByteArray &data, QString &error)
{
    qsizetype done = 0;
    while (done < data.size()) {
        // A write may take only part of the buffer, so the loop resumes at done until every byte
        // has gone.
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk.
            error = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
            return false;
        }
        done += n;
    }
    // Without fsync the lines could still sit in the page cache when the batch commits, and a
    // crash would lose PINs that the database holds.
    if (::fsync(fd) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

// On drivers other than PostgreSQL no privilege is checked and issuing is allowed. A failing query
// also refuses, with the driver's error text.
bool mayIssuePins(QSqlDatabase &db, QString &error)
{
    if (db.driverName() != QLatin1String("QPSQL"))
        return true;
    QSqlQuery q(db);
    // With a list of privileges PostgreSQL answers whether any is held.
    if (!q.exec(QStringLiteral("select has_table_privilege('public.cu_pin', 'SELECT') and "
                               "has_table_privilege('public.cu_pin', 'INSERT') and "
                               "has_table_privilege('public.cu_pin', 'DELETE')")) ||
        !q.next()) {
        error = q.lastError().text();
        return false;
    }
    // has_table_privilege is called once per privilege and the answers are joined with and, so the
    // result is true only when SELECT, INSERT and DELETE are all held.
    if (q.value(0).toBool())
        return true;
    error = QStringLiteral("Permission denied: issuing PINs takes the database's owner, as pin set does.");
    return false;
}

// Child processes that hash the PINs, each taking every nth, and hand the
// hashes back through a pipe in their order. Processes rather than threads:
// libsodium maps Argon2id's 19 MiB afresh for every hash and unmaps it after,
// and the threads of one process wait for each other there (two threads
// hashed slower than one); processes each have their own mappings.
class HashWorkers
{
public:
    HashWorkers(const QStringList &pins, int count) : m_hashes(pins.size()), m_done(static_cast<size_t>(pins.size()), 0)
    {
        // Keeps between one process and one per PIN; 3 PINs with 8 requested give 3 children.
        count = int(std::clamp<qsizetype>(count, 1, std::max<qsizetype>(pins.size(), 1)));
        // With no PINs no child is forked, and a later waitFor over an empty range returns at
        // once.
        for (int k = 0; k < count && !pins.isEmpty(); ++k) {
            int fds[2];
            // If pipe2 or fork fails, the children already started stay in m_children, and the
            // destructor kills and reaps them.
            if (::pipe2(fds, O_CLOEXEC) != 0) {
                m_error = QString::fromLocal8Bit(std::strerror(errno));
                return;
            }
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                // Nothing of the parent's (its database connection, its
                // files) is touched here, and _exit leaves them alone.
                for (qsizetype i = k; i < pins.size(); i += count) {
                    QByteArray line;
                    try {
                        // Each result is one text line, "index hash", so the parent can place it
                        // however the children's outputs interleave.
                        line = QByteArray::number(i) + ' ' + hashPin(pins.at(i)) + '\n';
                    } catch (const std::exception &e) {
                        // A thrown error is sent as a line starting with "error". Its first word
                        // is no number, so the parent takes the rest of the line as its error
                        // message.
                        line = "error " + QByteArray(e.what()) + '\n';
                    }
                    QString ignored;
                    // After an error line, or once the pipe can no longer be written, the child
                    // stops with status 1. Its error text is not used because nobody would read
                    // it.
                    if (!writeAll(fds[1], line, ignored) || line.startsWith("error"))
                        ::_exit(1);
                }
                ::_exit(0);
            }
            ::close(fds[1]);
            if (pid < 0) {
                ::close(fds[0]);
                m_error = QString::fromLocal8Bit(std::strerror(errno));
                return;
            }
            m_children.push_back(Child{pid, fds[0], {}});
        }
    }

    // Runs whether the hashing finished or not: the read end is closed, the child is killed if it
    // is still running, and waitpid reaps it so no zombie is left.
    ~HashWorkers()
    {
        for (Child &c : m_children) {
            if (c.fd >= 0)
                ::close(c.fd);
            ::kill(c.pid, SIGKILL);
            ::waitpid(c.pid, nullptr, 0);
        }
    }

    HashWorkers(const HashWorkers &) = delete;
    HashWorkers &operator=(const HashWorkers &) = delete;

    // Waits until the hashes of [start, end) are in; false with error set
    // when they will not come.
    bool waitFor(qsizetype start, qsizetype end, QString &error)
    {
        // Once m_error is set it stays set, so every later call fails at once with the same
        // message.
        while (m_error.isEmpty() &&
               !std::all_of(m_done.begin() + start, m_done.begin() + end, [](char d) { return d; })) {
            std::vector<pollfd> polled;
            std::vector<Child *> whose;
            for (Child &c : m_children)
                if (c.fd >= 0) {
                    polled.push_back(pollfd{c.fd, POLLIN, 0});
                    whose.push_back(&c);
                }
            if (polled.empty()) {
                // Every child has reached end of file, yet some hashes of the range never came.
                m_error = QStringLiteral("the hashing processes ended early.");
                break;
            }
            if (::poll(polled.data(), nfds_t(polled.size()), -1) < 0) {
                if (errno != EINTR)
                    m_error = QString::fromLocal8Bit(std::strerror(errno));
                // An interrupted poll simply loops and polls again; any other failure sets
                // m_error, which ends the loop.
                continue;
            }
            for (size_t j = 0; j < polled.size(); ++j)
                if (polled[j].revents != 0)
                    readFrom(*whose[j]);
        }
        error = m_error;
        return m_error.isEmpty();
    }

    // Valid only for indices that waitFor has reported done; the others hold an empty array.
    const QByteArray &hash(qsizetype i) const { return m_hashes.at(i); }

private:
    struct Child
    {
        pid_t pid;
        int fd;
        // Bytes after the last newline read so far; they are completed by a later read.
        QByteArray pending; // a line not yet whole
    };

    // Same loop as writeDurably but without fsync; the child uses it to write into its pipe.
    static bool writeAll(int fd, const QByteArray &data, QString &error)
    {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO));
                return false;
            }
            done += n;
        }
        return true;
    }

    void readFrom(Child &c)
    {
        char buffer[16384];
        const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
        // An interrupted read returns nothing here, and waitFor's loop polls again.
        if (n < 0 && errno == EINTR)
            return;
        // Closing at end of file or on error, and setting fd to -1, takes this child out of later
        // polls.
        if (n <= 0) {
            ::close(c.fd);
            c.fd = -1;
            return;
        }
        c.pending.append(buffer, n);
        qsizetype eol;
        // One read may carry several whole lines and part of another; every whole line is parsed
        // and the remainder stays in pending.
        while ((eol = c.pending.indexOf('\n')) >= 0) {
            const QByteArray line = c.pending.left(eol);
            c.pending.remove(0, eol + 1);
            const qsizetype space = line.indexOf(' ');
            bool ok = false;
            const qsizetype i = line.left(space).toLongLong(&ok);
            // A first word that is not a valid index is taken as an error line; "error out of
            // memory" sets m_error to "out of memory".
            if (!ok || i < 0 || i >= m_hashes.size()) {
                m_error = QString::fromLocal8Bit(line.mid(space + 1));
                return;
            }
            m_hashes[i] = line.mid(space + 1);
            m_done[size_t(i)] = 1;
        }
    }

    QList<QByteArray> m_hashes;
    std::vector<char> m_done;
    std::vector<Child> m_children;
    QString m_error;
};

} // namespace

// Help text for pin issue, printed with --help and after a misused command.
QString pinIssueUsage()
{
    return QStringLiteral("  qvx5-agency pin issue (--missing | --all | --charters FILE) --out PINS.csv\n"
                          "                        [--letters LETTERS.pdf [--deadline YYYY-MM-DD]\n"
                          "                         [--agency-name NAME] [--agency-address 'LINE;LINE']\n"
                          "                         [--filing-url URL]] [--batch N] --db ADDRESS\n"
                          "      Issues random 8-digit PINs to many charters at once: those without a PIN\n"
                          "      (--missing), every charter (--all) or those of FILE (one charter number a\n"
                          "      line; blank lines and # comments skipped; unknown charters refuse the\n"
                          "      whole list). PINS.csv (charter,name,pin) and LETTERS.pdf are new files,\n"
                          "      readable by their owner only; a name that is taken is refused. The PINs\n"
                          "      are stored N charters (default 200) to a transaction, each batch written\n"
                          "      to PINS.csv before it is committed. --letters prints one letter per\n"
                          "      credit union with its PIN, its address from its latest report, the\n"
                          "      deadline (without --deadline: the date your agency sets) and how to file;\n"
                          "      name, return address (lines split at ;) and the address Courio posts to\n"
                          "      (the desktop's ASP_URL) come from the options or else from\n"
                          "      QVX5_AGENCY_NAME, QVX5_AGENCY_ADDRESS and QVX5_FILING_URL in\n"
                          "      /etc/qvx5/agency.conf. On PostgreSQL only the owner issues PINs.\n");
}

// Only "pin issue" with --letters, written as "--letters X" or as "--letters=X", needs a GUI
// application.
bool agencyCommandNeedsGui(const QStringList &args)
{
    if (args.value(0) != QLatin1String("pin") || args.value(1) != QLatin1String("issue"))
        return false;
    return std::any_of(args.cbegin(), args.cend(), [](const QString &a) {
        return a == QLatin1String("--letters") || a.startsWith(QLatin1String("--letters="));
    });
}

// Reads the charter list, keeping only the first occurrence of each number in the order it
// appears, and refuses the whole list if any line is bad.
bool readCharterList(const QString &path, QList<int> &charters, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + QStringLiteral(" could not be read: ") + file.errorString();
        return false;
    }
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > MaxCharterListBytes) {
        error = path + QStringLiteral(" is over 8 MiB; a list of charter numbers never is.");
        return false;
    }
    const QByteArray bytes = file.readAll();
    QStringList bad;
    int badCount = 0;
    QSet<int> seen;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Lines are split at newline only; trimmed also strips the carriage return of CRLF files
        // and blanks around the number.
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        bool ok = false;
        const int charter = line.toInt(&ok);
        // "0", "100000" and "12a" are refused; toInt accepts only a whole number, so "12a" fails.
        if (!ok || charter < 1 || charter > 99999) {
            // Only the first ten bad lines are named; the others are only counted for the "and N
            // more" tail.
            if (++badCount <= 10)
                bad << QStringLiteral("line ") + QString::number(i + 1) + QStringLiteral(": ") +
                           terminalText(line.left(40));
            continue;
        }
        if (!seen.contains(charter))
            charters << charter;
        seen.insert(charter);
    }
    if (badCount > 0) {
        error = path + QStringLiteral(" holds lines that are no charter number (1 to 99999): ") +
                bad.join(QStringLiteral("; ")) +
                (badCount > 10 ? QStringLiteral("; and ") + QString::number(badCount - 10) + QStringLiteral(" more")
                               : QString());
        return false;
    }
    return true;
}

// Reads all of CU030 once, in charter order, and filters in memory by scope, so the result comes
// out sorted by charter.
bool chartersToIssue(QSqlDatabase &db, PinIssueScope scope, const QList<int> &listed, QList<IssuedPin> &charters,
                     QList<int> &unknown, QString &error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The left join leaves p.CU_Number null for a charter without a PIN row, which is how hasPin
    // is read.
    if (!q.exec(QStringLiteral("select c.CU_Number, c.CU_Name, p.CU_Number from CU030 c left join cu_pin p on "
                               "p.CU_Number = c.CU_Number order by c.CU_Number"))) {
        error = q.lastError().text();
        return false;
    }
    const QSet<int> wanted(listed.cbegin(), listed.cend());
    QSet<int> found;
    while (q.next()) {
        const int charter = q.value(0).toInt();
        const bool hasPin = !q.value(2).isNull();
        // Every charter seen in CU030 is recorded, whatever the scope, so listed numbers can be
        // checked against it afterwards.
        found.insert(charter);
        const bool take = scope == PinIssueScope::All || (scope == PinIssueScope::Missing && !hasPin) ||
                          (scope == PinIssueScope::Listed && wanted.contains(charter));
        if (take)
            charters << IssuedPin{charter, q.value(1).toString(), QString()};
    }
    for (const int charter : listed)
        if (!found.contains(charter))
            unknown << charter;
    std::sort(unknown.begin(), unknown.end());
    // A single unknown listed charter empties the result, so the caller issues nothing.
    if (!unknown.isEmpty())
        charters.clear();
    return true;
}

PinIssueOutcome issuePins(QSqlDatabase &db, QList<IssuedPin> charters, const PinIssueSettings &settings,
                          const PinIssueSink &sink)
{
    PinIssueOutcome outcome;
    // libsodium must be initialised before randombytes_uniform draws the PINs.
    if (sodium_init() < 0) {
        outcome.error = QStringLiteral("No random PIN could be made: libsodium could not be initialised.");
        return outcome;
    }
    for (IssuedPin &c : charters)
        c.pin = drawPin([](quint32 bound) { return randombytes_uniform(bound); });

    // Argon2id is what takes the time, and one hash uses one core: the hashes
    // are made on every core, in charter order, while batches go in.
    QStringList pins;
    for (const IssuedPin &c : std::as_const(charters))
        pins << c.pin;
    // hardware_concurrency may report 0 when it cannot tell; at least one process is then used.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const qsizetype n = charters.size();
    // The children are forked before any batch starts, so the hashing of later batches overlaps
    // the storing of earlier ones.
    HashWorkers workers(pins, settings.processes > 0 ? settings.processes : int(cores));

    // Every PIN of the run gets the same issue time, whichever batch stores it.
    const qint64 issuedAt = QDateTime::currentMSecsSinceEpoch();
    const int batchSize = qMax(1, settings.batchSize);
    QSqlQuery remove(db);
    QSqlQuery insert(db);
    // With 450 charters and batches of 200 the ranges are [0,200), [200,400) and [400,450). Any
    // error stops the loop after the failing batch.
    for (qsizetype start = 0; start < n && outcome.error.isEmpty(); start += batchSize) {
        const qsizetype end = qMin(n, start + batchSize);
        // Blocks only until this batch's hashes are in; the children go on hashing later PINs in
        // the meantime.
        if (QString why; !workers.waitFor(start, end, why)) {
            outcome.error = QStringLiteral("A PIN could not be hashed: ") + why;
            break;
        }
        QList<IssuedPin> batch;
        QList<int> kept;
        // Rolls back the open transaction and records why; used for failures after the transaction
        // has begun.
        const auto failed = [&](const QString &why) {
            outcome.error = why;
            db.rollback();
        };
        if (!db.transaction()) {
            outcome.error = db.lastError().text();
            break;
        }
        // Replacing in one transaction: each charter has its old PIN or its
        // new one, never none. The wrong PINs stay on record; the issue time
        // starts their counts again, as pin set does.
        bool ok = remove.prepare(QStringLiteral("delete from cu_pin where CU_Number = ?")) &&
                  insert.prepare(settings.onlyWithoutPin
                                     ? QStringLiteral("insert into cu_pin (CU_Number, pin_hash, issued_at) values "
                                                      "(?, ?, ?) on conflict (CU_Number) do nothing")
                                     : QStringLiteral("insert into cu_pin (CU_Number, pin_hash, issued_at) values "
                                                      "(?, ?, ?)"));
        // Under --missing nothing is deleted first; the insert's conflict clause leaves any PIN
        // that appeared meanwhile.
        for (qsizetype i = start; ok && i < end; ++i) {
            const int charter = charters.at(i).charter;
            if (!settings.onlyWithoutPin) {
                remove.addBindValue(charter);
                ok = remove.exec();
                if (!ok)
                    break;
            }
            insert.addBindValue(charter);
            insert.addBindValue(QString::fromLatin1(workers.hash(i)));
            insert.addBindValue(issuedAt);
            ok = insert.exec();
            // No row inserted means the charter already had a PIN. It is listed as kept, and its
            // drawn PIN goes neither to the file nor to the letters.
            if (ok && settings.onlyWithoutPin && insert.numRowsAffected() == 0)
                kept << charter;
            else if (ok)
                batch << charters.at(i);
        }
        if (!ok) {
            // The delete's error is reported when it has one; otherwise the insert's.
            const QSqlError e = (remove.lastError().isValid() ? remove : insert).lastError();
            failed(e.text().trimmed());
            break;
        }
        QString error;
        // The sink runs while the transaction is still open, so a failed file write rolls back the
        // batch and the file never holds PINs the database lacks.
        if (sink.write && !sink.write(batch, error)) {
            failed(error);
            break;
        }
        // A failed commit rolls back and calls unwrite, so the file drops the lines it had just
        // written for this batch.
        if (!db.commit()) {
            const QString why = db.lastError().text().trimmed();
            db.rollback();
            if (sink.unwrite)
                sink.unwrite();
            outcome.error = why;
            break;
        }
        outcome.issued << batch;
        outcome.keptOwnPin << kept;
    }
    // Releases the prepared statements' result sets before the caller closes the connection.
    remove.finish();
    insert.finish();
    return outcome;
}

int pinIssueCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QStringList rest = args;
    // The two flags take no value, so they are taken out before takeOptions parses the options
    // that do.
    const bool missing = rest.removeAll(QStringLiteral("--missing")) > 0;
    const bool all = rest.removeAll(QStringLiteral("--all")) > 0;
    QHash<QString, QString> v;
    QStringList positional;
    QString error;
    const QStringList names{QStringLiteral("db"),
                            QStringLiteral("out"),
                            QStringLiteral("charters"),
                            QStringLiteral("letters"),
                            QStringLiteral("deadline"),
                            QStringLiteral("agency-name"),
                            QStringLiteral("agency-address"),
                            QStringLiteral("filing-url"),
                            QStringLiteral("batch")};
    if (!takeOptions(rest, names, v, positional, error)) {
        err << error << Qt::endl << "Usage:\n" << pinIssueUsage();
        return 2;
    }
    const bool listed = v.contains(QStringLiteral("charters"));
    const QString outPath = v.value(QStringLiteral("out"));
    const QString lettersPath = v.value(QStringLiteral("letters"));
    const bool letters = v.contains(QStringLiteral("letters"));
    const bool letterOptions = v.contains(QStringLiteral("deadline")) || v.contains(QStringLiteral("agency-name")) ||
                               v.contains(QStringLiteral("agency-address")) || v.contains(QStringLiteral("filing-url"));
    // Exactly one of --missing, --all and --charters is required, along with --out and --db.
    // Letter options without --letters are refused.
    if (int(missing) + int(all) + int(listed) != 1 || !positional.isEmpty() || outPath.isEmpty() ||
        v.value(QStringLiteral("db")).isEmpty() || (letters && lettersPath.isEmpty()) || (letterOptions && !letters) ||
        (listed && v.value(QStringLiteral("charters")).isEmpty())) {
        err << "Usage:\n" << pinIssueUsage();
        return 2;
    }
    PinIssueSettings settings;
    settings.onlyWithoutPin = missing;
    if (v.contains(QStringLiteral("batch"))) {
        bool ok = false;
        settings.batchSize = v.value(QStringLiteral("batch")).toInt(&ok);
        // 1 to 10000 charters per transaction; "0" and "abc" are refused with exit 2.
        if (!ok || settings.batchSize < 1 || settings.batchSize > 10000) {
            err << "--batch wants a number of charters from 1 to 10000." << Qt::endl;
            return 2;
        }
    }
    PinLetterSender sender;
    if (letters) {
        // Absolute paths are compared so that "pins.csv" and "./pins.csv" are caught as the same
        // file.
        if (QFileInfo(outPath).absoluteFilePath() == QFileInfo(lettersPath).absoluteFilePath()) {
            err << "--out and --letters name the same file." << Qt::endl;
            return 2;
        }
        const QString deadline = v.value(QStringLiteral("deadline"));
        if (!deadline.isEmpty()) {
            // QDate::fromString gives an invalid date for impossible days such as 2027-02-30, and
            // those are refused too.
            sender.deadline = QDate::fromString(deadline, QStringLiteral("yyyy-MM-dd"));
            if (!sender.deadline.isValid()) {
                err << "--deadline wants a date as YYYY-MM-DD, such as 2027-03-31." << Qt::endl;
                return 2;
            }
        }
        const QHash<QString, QString> settingsFile = agencySettings();
        // An option that was given wins over the settings file even when its value is empty, and
        // an empty value is then reported as lacking.
        const auto setting = [&](const char *option, const char *key) {
            const QString name = QString::fromLatin1(option);
            return v.contains(name) ? v.value(name) : settingsFile.value(QString::fromLatin1(key));
        };
        sender.agencyName = setting("agency-name", "QVX5_AGENCY_NAME").simplified();
        sender.agencyAddress = addressLines(setting("agency-address", "QVX5_AGENCY_ADDRESS"));
        sender.filingUrl = setting("filing-url", "QVX5_FILING_URL").trimmed();
        QStringList lacking;
        if (sender.agencyName.isEmpty())
            lacking << QStringLiteral("the agency's name (--agency-name or QVX5_AGENCY_NAME)");
        if (sender.agencyAddress.isEmpty())
            lacking << QStringLiteral("its return address (--agency-address or QVX5_AGENCY_ADDRESS)");
        if (sender.filingUrl.isEmpty())
            lacking << QStringLiteral("the address Courio posts to (--filing-url or QVX5_FILING_URL)");
        if (!lacking.isEmpty()) {
            err << "The letters need " << lacking.join(QStringLiteral(", ")) << "; /etc/qvx5/agency.conf may hold "
                << "the keys." << Qt::endl;
            return 2;
        }
        // Printing the letters needs the QGuiApplication that main makes when
        // agencyCommandNeedsGui says so; under a QCoreApplication the command stops here.
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            err << "Letters are printed only by qvx5-agency itself." << Qt::endl;
            return 2;
        }
    }
    // Neither file is ever written over: each holds PINs that someone may
    // still need, and nothing is hashed or stored before this is known.
    for (const QString &path : {outPath, lettersPath}) {
        // QFileInfo::exists follows symbolic links, so a link pointing at nothing reads as absent;
        // isSymLink catches that case too.
        if (!path.isEmpty() && (QFileInfo::exists(path) || QFileInfo(path).isSymLink())) {
            err << path << " is there already; pin issue never writes over a file, so give a name that is not taken."
                << Qt::endl;
            return 1;
        }
    }
    QList<int> wanted;
    // The list is read and checked before the database is opened, so a bad file costs no
    // connection.
    if (listed && !readCharterList(v.value(QStringLiteral("charters")), wanted, error)) {
        err << error << Qt::endl;
        return 1;
    }

    QSqlDatabase db = openCentralDatabaseForUse(v.value(QStringLiteral("db")), IssueConnection, error);
    if (!db.isValid()) {
        err << error << Qt::endl;
        return 2;
    }
    // The QSqlDatabase copy held here is dropped before the connection is closed. Every return
    // after a successful open goes through finish.
    const auto finish = [&db](int status) {
        db = QSqlDatabase();
        closeCentralDatabase(IssueConnection);
        return status;
    };
    if (!mayIssuePins(db, error)) {
        err << error << Qt::endl;
        return finish(2);
    }
    QList<IssuedPin> charters;
    QList<int> unknown;
    if (!chartersToIssue(db,
                         missing ? PinIssueScope::Missing
                         : all   ? PinIssueScope::All
                                 : PinIssueScope::Listed,
                         wanted, charters, unknown, error)) {
        err << error << Qt::endl;
        return finish(2);
    }
    // Unknown charters refuse the whole list before any PIN is drawn or any file is made.
    if (!unknown.isEmpty()) {
        err << (unknown.size() == 1 ? "A charter" : "Charters") << " of the list "
            << (unknown.size() == 1 ? "is" : "are") << " not in the central database: " << charterList(unknown)
            << ". No PIN was issued." << Qt::endl;
        return finish(1);
    }
    if (charters.isEmpty()) {
        out << (missing  ? "Every charter has a PIN"
                : listed ? "The list names no charter"
                         : "There is no charter")
            << "; no PIN was issued and no file made." << Qt::endl;
        return finish(0);
    }
    // Mailing addresses are read before the CSV is created and before any PIN is stored, so a
    // failure here leaves no trace.
    QHash<int, QStringList> mailing;
    if (letters) {
        QList<int> numbers;
        for (const IssuedPin &c : std::as_const(charters))
            numbers << c.charter;
        if (!readMailingAddresses(db, numbers, mailing, error)) {
            err << error << Qt::endl;
            return finish(2);
        }
    }

    const int fd = createPrivateFile(outPath, error);
    if (fd < 0) {
        err << error << Qt::endl;
        return finish(1);
    }
    // written is the file's length so far; before is where the last batch's lines begin, kept so
    // that unwrite can cut back to it.
    off_t written = 0;
    off_t before = 0;
    PinIssueSink sink;
    // A batch's lines are in the file, on disk, before it commits, and are
    // cut off again when the commit fails: the file never lacks a stored PIN
    // and never keeps one that was not stored.
    sink.write = [&](const QList<IssuedPin> &batch, QString &why) {
        QByteArray lines;
        // The header goes in only with the first batch that reaches the file; if that batch is
        // taken back, written returns to 0 and the next batch writes the header again.
        if (written == 0)
            lines += "charter,name,pin\n";
        for (const IssuedPin &c : batch)
            lines += QByteArray::number(c.charter) + ',' + spreadsheetCsvField(c.name).toUtf8() + ',' +
                     c.pin.toLatin1() + '\n';
        before = written;
        if (!writeDurably(fd, lines, why)) {
            why = outPath + QStringLiteral(" could not be written: ") + why;
            // Cuts off a partly written batch. The lseek moves the offset back as well; otherwise
            // the next write would land past the cut and leave a gap of zero bytes.
            if (::ftruncate(fd, before) == 0)
                ::lseek(fd, before, SEEK_SET);
            return false;
        }
        written += off_t(lines.size());
        return true;
    };
    sink.unwrite = [&] {
        if (::ftruncate(fd, before) == 0 && ::lseek(fd, before, SEEK_SET) >= 0)
            ::fsync(fd);
        written = before;
    };
    const PinIssueOutcome outcome = issuePins(db, charters, settings, sink);
    ::close(fd);
    // The database is closed before the report and before the letters, which need only what is
    // already in memory.
    const int status = finish(outcome.error.isEmpty() ? 0 : 1);

    const qsizetype issued = outcome.issued.size();
    if (!outcome.keptOwnPin.isEmpty())
        out << "Kept the PIN " << (outcome.keptOwnPin.size() == 1 ? "that charter " : "that charters ")
            << charterList(outcome.keptOwnPin) << " got elsewhere meanwhile." << Qt::endl;
    if (!outcome.error.isEmpty()) {
        // Issued and kept charters come from whole committed batches, so with 450 charters in
        // batches of 200 and the second batch failing, handled is 200 and charters.at(200) is the
        // first charter that keeps its old PIN.
        const qsizetype handled = issued + outcome.keptOwnPin.size();
        err << "Stopped: " << outcome.error << Qt::endl;
        if (issued == 0) {
            err << "No PIN was issued; every charter keeps the PIN it had." << Qt::endl;
            // With nothing committed, the file holds no stored PIN (at most the header), so it is
            // removed.
            QFile::remove(outPath);
        } else {
            err << issued << (issued == 1 ? " charter" : " charters") << " got new PINs, all in " << outPath
                << " (charter " << outcome.issued.first().charter << " to " << outcome.issued.last().charter << "); "
                << "the other " << charters.size() - handled << ", from charter " << charters.at(handled).charter
                << " on, keep the PIN they had." << Qt::endl;
        }
    } else {
        out << "Issued " << issued << (issued == 1 ? " PIN" : " PINs") << " into " << outPath << '.' << Qt::endl;
    }
    // After a run that stopped part-way, letters are still made for the batches that committed,
    // while the exit status stays 1.
    if (!letters || issued == 0)
        return status;
    QList<PinLetter> pages;
    for (const IssuedPin &c : outcome.issued)
        pages << PinLetter{c.charter, c.name, mailing.value(c.charter), c.pin};
    // A failure here returns 1 even after a complete run, because the PINs are stored but their
    // letters are missing.
    if (!writePinLettersPdf(lettersPath, sender, pages, error)) {
        err << "The PINs are issued and in " << outPath << ", but the letters were not made: " << error << Qt::endl;
        return 1;
    }
    out << "Wrote " << pages.size() << (pages.size() == 1 ? " letter" : " letters") << " into " << lettersPath << '.'
        << Qt::endl;
    return status;
}

} // namespace qvx
