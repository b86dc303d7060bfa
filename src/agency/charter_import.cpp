/*
 * Loads two CSV lists into the central database, charters into CU030 and their former names into
 * cu110, and writes both tables back out as CSV. Each import maps the header row to canonical
 * column names and checks each row through RowReader, gathering bad rows in one Problems list. The
 * writes run inside a transaction begun with beginWrite and ended with finish, and any problem
 * rolls that transaction back so that the outcome holds only the reasons. A dry run makes the same
 * comparison with the tables and fills the same outcome, but opens no transaction and writes
 * nothing. Charters are gathered whole and then compared with the table, while former names are
 * written row by row as they are read.
 */
#include "agency/charter_import.h"

#include "agency/csv_table.h"
#include "rules/xml_characters.h"

#include <QBuffer>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <iterator>

namespace qvx {

namespace {

// The canonical names and order of the charter file's columns. The header may name them in any
// order and letter case, and the export writes them in this order. Only Join_Number may be left
// out on import.
const QStringList CharterColumns{QStringLiteral("CU_Number"), QStringLiteral("CU_Name"),    QStringLiteral("Region"),
                                 QStringLiteral("SE"),        QStringLiteral("District"),   QStringLiteral("state"),
                                 QStringLiteral("status"),    QStringLiteral("Join_Number")};
// The former-name file's columns, both required on import and written in this order on export.
const QStringList FormerNameColumns{QStringLiteral("CU_Number"), QStringLiteral("Old_Name")};

// Declared ahead because quoted uses it before its definition further down.
QString oneLine(const QString &value);

// Double quotes around the escaped value let blanks and empty values show in a problem or change
// line; an empty name shows as "".
QString quoted(const QString &value)
{
    return QLatin1Char('"') + oneLine(value) + QLatin1Char('"');
}

QString problemLine(int line, const QString &reason)
{
    return QStringLiteral("line ") + QString::number(line) + QStringLiteral(": ") + reason;
}

// The bad rows of a file, in the order of their lines, each line's reason
// once: the first MaxListedProblems of them are kept, the others only
// counted, so that a file of a million bad rows is refused in little memory.
class Problems
{
public:
    // The walk back from the end passes every kept entry on a higher line and then looks at the
    // entries already on this line, so the same reason on the same line is dropped uncounted. Any
    // other problem is counted. When the list is full, a problem on a line before the last kept
    // one still goes in and the last one drops out, so the list holds the lowest lines seen; a
    // problem that would go after the end is only counted.
    void add(int line, const QString &reason)
    {
        // Most come in the order of their lines; one found later about an
        // earlier line (the header, once the file is read) goes where its line is.
        auto at = m_kept.end();
        while (at != m_kept.begin() && std::prev(at)->first > line)
            --at;
        for (auto same = at; same != m_kept.begin() && std::prev(same)->first == line; --same)
            if (std::prev(same)->second == reason)
                return;
        ++m_count;
        if (m_kept.size() < MaxListedProblems) {
            m_kept.insert(at, {line, reason});
        } else if (at != m_kept.end()) {
            m_kept.insert(at, {line, reason});
            m_kept.removeLast();
        }
    }
    // True after any counted problem, even one no longer in the kept list.
    bool any() const { return m_count > 0; }

    // The problems of both lists, each in line order, as one list in line order.
    void merge(const Problems &other)
    {
        QList<std::pair<int, QString>> all;
        all.reserve(m_kept.size() + other.m_kept.size());
        // std::merge is stable, so on the same line this list's entries come before the other's.
        // Cutting the result to MaxListedProblems keeps the lowest lines, and the count adds every
        // problem the other counted, whether it kept them or not.
        std::merge(m_kept.cbegin(), m_kept.cend(), other.m_kept.cbegin(), other.m_kept.cend(), std::back_inserter(all),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
        if (all.size() > MaxListedProblems)
            all.resize(MaxListedProblems);
        m_kept = std::move(all);
        m_count += other.m_count;
    }

    void into(ImportOutcome &outcome) const
    {
        outcome.problems.clear();
        for (const auto &[line, reason] : m_kept)
            outcome.problems << problemLine(line, reason);
        // moreProblems is how many were counted but not listed, and it is 0 when every problem
        // fits.
        outcome.moreProblems = m_count - qint64(m_kept.size());
    }

private:
    // The listed problems as line and reason, in line order, with at most MaxListedProblems
    // entries.
    QList<std::pair<int, QString>> m_kept;
    // Every counted problem, including those dropped from m_kept.
    qint64 m_count = 0;
};

// Prefers the statement's error, falls back to the connection's, and never returns empty text, so
// a caller always has something to show.
QString dbError(const QSqlQuery &q, const QSqlDatabase &db)
{
    QString text = q.lastError().text().trimmed();
    if (text.isEmpty())
        text = db.lastError().text().trimmed();
    return text.isEmpty() ? QStringLiteral("the database did not answer.") : text;
}

// Where each column stands in the file's rows, from the header row. Column
// names match without regard to letter case; optional ones may be absent.
bool mapHeader(const CsvRecord &header, const QStringList &columns, const QStringList &optional,
               QHash<QString, qsizetype> &at, Problems &problems)
{
    // Every header cell is checked, even after a bad one, so all header problems are reported
    // together. The map's keys are the canonical names, not the file's spelling; a cell " cu_name
    // " maps CU_Name to that cell's index, so later lookups use one spelling.
    at.clear();
    bool ok = true;
    for (qsizetype i = 0; i < header.fields.size(); ++i) {
        const QString name = header.fields.at(i).trimmed();
        const auto known = std::find_if(columns.cbegin(), columns.cend(),
                                        [&](const QString &c) { return c.compare(name, Qt::CaseInsensitive) == 0; });
        if (known == columns.cend()) {
            problems.add(header.line, QStringLiteral("unknown column ") + quoted(name) +
                                          QStringLiteral(" (the columns are ") + columns.join(QStringLiteral(", ")) +
                                          QStringLiteral(")"));
            ok = false;
            continue;
        }
        // A second cell that matches a name already mapped, such as "Region" and then "REGION", is
        // refused.
        if (at.contains(*known)) {
            problems.add(header.line, QStringLiteral("the column ") + *known + QStringLiteral(" is named twice"));
            ok = false;
            continue;
        }
        at.insert(*known, i);
    }
    // Only columns that are not optional must appear.
    for (const QString &c : columns)
        if (!at.contains(c) && !optional.contains(c)) {
            problems.add(header.line, QStringLiteral("the column ") + c + QStringLiteral(" is missing"));
            ok = false;
        }
    return ok;
}

// Reads the header row from the file and maps it. False when there is no
// usable header; the problem then says why.
bool readHeader(CsvStream &csv, const QStringList &columns, const QStringList &optional, QHash<QString, qsizetype> &at,
                Problems &problems)
{
    CsvRecord header;
    if (!csv.next(header) || header.line != 1) {
        // A file that is no CSV before its first record says so itself.
        if (csv.failed())
            problems.add(csv.problem().line, csv.problem().reason);
        else
            problems.add(1, QStringLiteral("the file has no header row naming the columns ") +
                                columns.join(QLatin1Char(',')));
        return false;
    }
    return mapHeader(header, columns, optional, at, problems);
}

// After the last record: a file that stopped being CSV part way is refused
// at that line, after the bad rows before it.
void endOfFile(const CsvStream &csv, Problems &problems)
{
    // Added after the rows' own problems, and Problems::add puts it in line order among them.
    if (csv.failed())
        problems.add(csv.problem().line, csv.problem().reason);
}

// A value as one line of the tool's output: line ends and other control
// characters are shown as escapes.
QString oneLine(const QString &value)
{
    // The backslash is doubled first, so an escape in the output cannot be confused with the same
    // text in the value. Other control characters become two hex digits; a tab, for example,
    // becomes \x09.
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// A whole number within 0..max written in digits only (blanks around it
// allowed). Empty text gives ok with empty true.
int parseNumber(const QString &text, int max, bool &ok, bool &empty)
{
    const QString t = text.trimmed();
    empty = t.isEmpty();
    ok = false;
    // The 10-character limit comes before conversion, so toLongLong only ever sees digits that fit
    // a qint64. Leading zeros count towards the limit, so "00000000001" is refused while "007"
    // gives 7. A sign or an inner blank fails the digit test: "-1" and "1 000" give ok false with
    // empty false.
    if (empty || t.size() > 10 ||
        !std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return 0;
    const qint64 value = t.toLongLong();
    // A value above max gives ok false and 0; the minimum is left to the caller to check.
    ok = value <= max;
    return ok ? int(value) : 0;
}

// Counts code points rather than UTF-16 units, so a character outside the Basic Multilingual Plane
// counts once against a column's width.
qsizetype characters(const QString &text)
{
    return text.toUcs4().size();
}

// Reads one record's cells by canonical column name and reports each bad cell to the shared
// Problems under the record's line, remembering that the row failed. It holds references, so it
// must not outlive the record, the column map or the Problems it was given.
class RowReader
{
public:
    RowReader(const CsvRecord &record, const QHash<QString, qsizetype> &at, Problems &problems)
        : m_record(record), m_at(at), m_problems(problems)
    {
    }

    bool hasColumn(const QString &column) const { return m_at.contains(column); }

    QString text(const QString &column, int width, bool required)
    {
        // A column absent from the map would read index 0, which is why the optional Join_Number
        // is checked with hasColumn first. Only the first failing check of a cell is reported, and
        // the value comes back untrimmed even when it failed.
        const QString value = m_record.fields.value(m_at.value(column));
        // A NUL and the like would end the text in the database's driver or
        // be refused by it, and no report or window could show them.
        if (const XmlForbidden bad = firstXmlForbidden(value))
            fail(column + QStringLiteral(" holds the character ") + bad.name() +
                 QStringLiteral(", which no text of the list may hold"));
        else if (required && value.trimmed().isEmpty())
            fail(column + QStringLiteral(" is empty"));
        else if (characters(value) > width)
            fail(column + QStringLiteral(" is longer than ") + QString::number(width) + QStringLiteral(" characters"));
        return value;
    }

    // 0 and empty set when the cell is empty.
    int number(const QString &column, int min, int max, bool required, bool &empty)
    {
        // For example, CU_Number "0" parses but is below 1, so it is reported; "abc" fails to
        // parse, is reported, and gives 0. An empty optional cell is not a problem.
        const QString value = m_record.fields.value(m_at.value(column));
        bool ok = false;
        const int n = parseNumber(value, max, ok, empty);
        if (empty) {
            if (required)
                fail(column + QStringLiteral(" is empty"));
            return 0;
        }
        if (!ok || n < min)
            fail(column + QLatin1Char(' ') + quoted(value.trimmed()) + QStringLiteral(" is not a number from ") +
                 QString::number(min) + QStringLiteral(" to ") + QString::number(max));
        return ok ? n : 0;
    }

    // Any reason marks the row failed; the importers then drop or skip the row.
    void fail(const QString &reason)
    {
        m_problems.add(m_record.line, reason);
        m_failed = true;
    }
    bool failed() const { return m_failed; }

private:
    const CsvRecord &m_record;
    const QHash<QString, qsizetype> &m_at;
    Problems &m_problems;
    bool m_failed = false;
};

// headerSize is the number of mapped columns, which equals the header's cell count once readHeader
// has accepted it. A row with a different count is reported, as in "3 fields where the header row
// has 8", and its cells are not read.
bool fieldCountFits(const CsvRecord &record, qsizetype headerSize, Problems &problems)
{
    if (record.fields.size() == headerSize)
        return true;
    problems.add(record.line, QString::number(record.fields.size()) +
                                  (record.fields.size() == 1 ? QStringLiteral(" field") : QStringLiteral(" fields")) +
                                  QStringLiteral(" where the header row has ") + QString::number(headerSize));
    return false;
}

// One charter row, either read from the file or loaded from CU030. line is the file line and is
// used in problems about join numbers.
struct Charter
{
    int line = 0;
    int number = 0;
    QString name, region, se;
    // An empty district is kept apart from district 0 and is stored as NULL.
    bool districtEmpty = true;
    int district = 0;
    QString state, status;
    int join = 0; // 0: none given

    // A null QVariant of type int binds SQL NULL for an empty district.
    QVariant districtValue() const { return districtEmpty ? QVariant(QMetaType::fromType<int>()) : QVariant(district); }

    // The differing columns as "Column "old" -> "new"".
    QStringList differences(const Charter &now) const
    {
        // Join_Number is not compared, because a charter's join number is never changed. An empty
        // district compares as empty text, so a change from empty to 0 counts as a change. A
        // region going from North to South gives Region "North" -> "South".
        QStringList out;
        const auto compare = [&](const char *column, const QString &was, const QString &is) {
            if (was != is)
                out << QLatin1String(column) + QLatin1Char(' ') + quoted(was) + QStringLiteral(" -> ") + quoted(is);
        };
        compare("CU_Name", name, now.name);
        compare("Region", region, now.region);
        compare("SE", se, now.se);
        compare("District", districtEmpty ? QString() : QString::number(district),
                now.districtEmpty ? QString() : QString::number(now.district));
        compare("state", state, now.state);
        compare("status", status, now.status);
        return out;
    }
};

QString describe(const Charter &c)
{
    return QStringLiteral("charter ") + QString::number(c.number) + QStringLiteral(" (") + oneLine(c.name) +
           QLatin1Char(')');
}

// Begins the import's transaction so that it runs alone among writers: on
// SQLite the write lock at once (a read lock first would deadlock with a
// second writer), on PostgreSQL the tables' locks that readers pass.
bool beginWrite(QSqlDatabase &db, const QStringList &tablesToLock, const QStringList &tablesToHold, QString &error)
{
    // Every driver other than QPSQL gets SQLite's begin immediate, which takes the write lock at
    // the start, so a second importer waits or fails on this statement rather than midway.
    QSqlQuery q(db);
    if (db.driverName() != QLatin1String("QPSQL")) {
        if (!q.exec(QStringLiteral("begin immediate"))) {
            error = dbError(q, db);
            return false;
        }
        return true;
    }
    if (!db.transaction()) {
        error = db.lastError().text();
        return false;
    }
    // On PostgreSQL, share row exclusive conflicts with itself and with the lock that inserts,
    // updates and deletes take, so another import or write waits while plain selects go on. Share
    // mode on the held tables lets others read them but makes any write to them wait. Names are
    // given in lower case, which is how PostgreSQL folds the unquoted table names in the queries.
    for (const QString &t : tablesToLock)
        if (!q.exec(QStringLiteral("lock table public.") + t + QStringLiteral(" in share row exclusive mode"))) {
            error = dbError(q, db);
            // The statement is finished before the rollback so that the transaction can end with
            // nothing left active on it.
            q.finish();
            db.rollback();
            return false;
        }
    for (const QString &t : tablesToHold)
        if (!q.exec(QStringLiteral("lock table public.") + t + QStringLiteral(" in share mode"))) {
            error = dbError(q, db);
            q.finish();
            db.rollback();
            return false;
        }
    return true;
}

bool readCharters(QSqlDatabase &db, QHash<int, Charter> &byNumber, QString &error)
{
    // Loads every charter of CU030, keyed by number. A NULL district sets districtEmpty and a NULL
    // Join_Number reads as 0. An error while stepping through the rows is caught after the loop
    // through lastError.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select CU_Number, CU_Name, Region, SE, District, state, status, Join_Number "
                               "from CU030"))) {
        error = dbError(q, db);
        return false;
    }
    while (q.next()) {
        Charter c;
        c.number = q.value(0).toInt();
        c.name = q.value(1).toString();
        c.region = q.value(2).toString();
        c.se = q.value(3).toString();
        c.districtEmpty = q.value(4).isNull();
        c.district = q.value(4).toInt();
        c.state = q.value(5).toString();
        c.status = q.value(6).toString();
        c.join = q.value(7).toInt();
        byNumber.insert(c.number, c);
    }
    if (q.lastError().isValid()) {
        error = dbError(q, db);
        return false;
    }
    return true;
}

bool readChartersWithReports(QSqlDatabase &db, QSet<int> &charters, QString &error)
{
    // The charters with at least one QVXReport filed under their join number; a missing charter in
    // this set is kept, not removed.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select c.CU_Number from CU030 c where exists "
                               "(select 1 from QVXReport r where r.join_number = c.Join_Number)"))) {
        error = dbError(q, db);
        return false;
    }
    while (q.next())
        charters.insert(q.value(0).toInt());
    return true;
}

// Binds by position in list order, so the list must follow the statement's ? placeholders.
bool execBound(QSqlQuery &q, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    return q.exec();
}

// Commits, or rolls back with error set when a step failed.
ImportResult finish(QSqlDatabase &db, bool ok, QList<QSqlQuery *> queries, QString &error)
{
    // Every statement is finished first, so none is still active when the transaction ends. When
    // ok is false the caller's error stands. When only the commit fails, the connection's error is
    // taken. In both cases the transaction is rolled back.
    for (QSqlQuery *q : queries)
        q->finish();
    if (ok && db.commit())
        return ImportResult::Done;
    if (ok)
        error = db.lastError().text();
    db.rollback();
    return ImportResult::Failed;
}

} // namespace

ImportResult importCharters(QSqlDatabase &db, QIODevice &file, const ImportOptions &options, ImportOutcome &outcome,
                            QString &error)
{
    outcome = ImportOutcome();
    Problems problems;
    // Copies the problems into the outcome and reports Refused; a begun transaction must already
    // have been rolled back.
    const auto refuse = [&](const Problems &all) {
        all.into(outcome);
        return ImportResult::Refused;
    };
    CsvStream csv(file);
    QHash<QString, qsizetype> at;
    // When Join_Number is missing from the header, every row has join 0 and a new charter is given
    // the next free number.
    if (!readHeader(csv, CharterColumns, {QStringLiteral("Join_Number")}, at, problems))
        return refuse(problems);
    const qsizetype headerSize = at.size();

    // The rows as the file gives them, each checked on its own and against
    // the rows before it, as they are read. Only the good ones are kept, at
    // most one per charter number, whatever the length of the file.
    QList<Charter> rows;
    // Maps each charter number to the first line it appeared on, for good and bad rows alike, so a
    // repeat is reported against that line. It also decides later which charters in the table are
    // missing from the file.
    QHash<int, int> lineOfCharter;
    CsvRecord record;
    while (csv.next(record)) {
        if (!fieldCountFits(record, headerSize, problems))
            continue;
        RowReader r(record, at, problems);
        Charter c;
        c.line = record.line;
        bool empty = false;
        // All cells are read even after one fails, so every bad cell of the row is reported.
        c.number = r.number(QStringLiteral("CU_Number"), 1, charter_width::MaxCharter, true, empty);
        c.name = r.text(QStringLiteral("CU_Name"), charter_width::CU_Name, true);
        c.region = r.text(QStringLiteral("Region"), charter_width::Region, false);
        c.se = r.text(QStringLiteral("SE"), charter_width::SE, false);
        c.district = r.number(QStringLiteral("District"), 0, charter_width::MaxDistrict, false, c.districtEmpty);
        c.state = r.text(QStringLiteral("state"), charter_width::state, false);
        c.status = r.text(QStringLiteral("status"), charter_width::status, false);
        if (r.hasColumn(QStringLiteral("Join_Number")))
            c.join = r.number(QStringLiteral("Join_Number"), 1, INT_MAX, false, empty);
        // An empty or bad CU_Number gives 0, which matches no charter, so such a row skips the
        // repeat check.
        if (c.number <= 0)
            continue;
        // A row with a bad cell still counts when a later row repeats its charter.
        if (const auto first = lineOfCharter.constFind(c.number); first != lineOfCharter.cend()) {
            problems.add(c.line, QStringLiteral("charter ") + QString::number(c.number) +
                                     QStringLiteral(" is already on line ") + QString::number(*first));
            continue;
        }
        lineOfCharter.insert(c.number, c.line);
        if (!r.failed())
            rows << c;
    }
    endOfFile(csv, problems);

    const bool write = !options.dryRun;
    // The transaction begins before CU030 is read, even when the file already has problems, so the
    // join checks and the comparison see the table as the writes will find it. cu030 and cu110 are
    // written, and with removeMissing QVXReport is held as well.
    if (write) {
        QStringList hold;
        if (options.removeMissing) // no report may arrive for a charter while it is weighed for removal
            hold << QStringLiteral("qvxreport");
        if (!beginWrite(db, {QStringLiteral("cu030"), QStringLiteral("cu110")}, hold, error))
            return ImportResult::Failed;
    }
    // Rolls back only when a transaction was begun; a dry run has none to end.
    const auto abandon = [&](ImportResult result) {
        if (write)
            db.rollback();
        return result;
    };

    QHash<int, Charter> existing;
    if (!readCharters(db, existing, error))
        return abandon(ImportResult::Failed);
    // Charters whose join number is NULL all share key 0, which the join checks never look up
    // because rows with join 0 are skipped.
    QHash<int, int> joinOwner; // join number -> charter number in the table
    int highestJoin = 0;
    for (const Charter &c : std::as_const(existing)) {
        joinOwner.insert(c.join, c.number);
        highestJoin = std::max(highestJoin, c.join);
    }

    // The join numbers given, against the table and each other.
    Problems joinProblems;
    QHash<int, const Charter *> joinInFile;
    // A given join number is refused if another charter in the table owns it, if it differs from
    // the charter's own number in the table, or if an earlier row of the file already gave it. The
    // checks run in that order and only the first that applies is reported.
    for (const Charter &c : std::as_const(rows)) {
        if (c.join == 0)
            continue;
        const auto owner = joinOwner.constFind(c.join);
        const auto mine = existing.constFind(c.number);
        if (owner != joinOwner.cend() && *owner != c.number) {
            joinProblems.add(c.line, QStringLiteral("join number ") + QString::number(c.join) +
                                         QStringLiteral(" belongs to charter ") + QString::number(*owner));
        } else if (mine != existing.cend() && mine->join != c.join) {
            joinProblems.add(c.line, QStringLiteral("charter ") + QString::number(c.number) +
                                         QStringLiteral(" has join number ") + QString::number(mine->join) +
                                         QStringLiteral(", which does not change (its reports are filed under it)"));
        } else if (const auto other = joinInFile.constFind(c.join); other != joinInFile.cend()) {
            joinProblems.add(c.line, QStringLiteral("join number ") + QString::number(c.join) +
                                         QStringLiteral(" is also given to charter ") +
                                         QString::number((*other)->number) + QStringLiteral(" on line ") +
                                         QString::number((*other)->line));
        } else {
            // The pointer into rows stays valid because rows is not changed after the read loop.
            // Raising highestJoin keeps assigned numbers above every join given in the file: with
            // 40 the highest in the table and a file join of 55, the next new charter without one
            // gets 56.
            joinInFile.insert(c.join, &c);
            highestJoin = std::max(highestJoin, c.join);
        }
    }
    // Join problems are found only after the whole file has been read, so they are gathered apart
    // and merged into line order. Any problem at all refuses the file after a rollback.
    problems.merge(joinProblems);
    if (problems.any()) {
        abandon(ImportResult::Refused);
        return refuse(problems);
    }

    // What changes.
    QList<Charter> added, changed, removed;
    // Each row is copied so that an assigned join number stays in the copy that is added.
    for (Charter c : std::as_const(rows)) {
        const auto was = existing.constFind(c.number);
        if (was == existing.cend()) {
            if (c.join == 0) {
                // The check before the increment keeps the number from overflowing, and a single
                // charter left without a number refuses the whole file.
                if (highestJoin == INT_MAX) {
                    problems.add(c.line,
                                 QStringLiteral("no join number is left for charter ") + QString::number(c.number));
                    abandon(ImportResult::Refused);
                    return refuse(problems);
                }
                c.join = ++highestJoin;
            }
            added << c;
            outcome.changes << QStringLiteral("add ") + describe(c) + QStringLiteral(", join number ") +
                                   QString::number(c.join);
            continue;
        }
        // An existing charter keeps its join number from the table, whether its row gave the same
        // number or none.
        c.join = was->join;
        const QStringList differences = was->differences(c);
        if (differences.isEmpty()) {
            ++outcome.unchanged;
            continue;
        }
        changed << c;
        outcome.changes << QStringLiteral("change charter ") + QString::number(c.number) + QStringLiteral(": ") +
                               differences.join(QStringLiteral(", "));
    }
    // Missing means in the table but on no line of the file. Sorting by number gives the listing a
    // fixed order. Charters with a report are listed as kept.
    if (options.removeMissing) {
        QSet<int> withReports;
        if (!readChartersWithReports(db, withReports, error))
            return abandon(ImportResult::Failed);
        QList<Charter> missing;
        for (const Charter &c : std::as_const(existing))
            if (!lineOfCharter.contains(c.number))
                missing << c;
        std::sort(missing.begin(), missing.end(),
                  [](const Charter &a, const Charter &b) { return a.number < b.number; });
        for (const Charter &c : std::as_const(missing)) {
            if (withReports.contains(c.number)) {
                outcome.kept << describe(c);
                continue;
            }
            removed << c;
            outcome.changes << QStringLiteral("remove ") + describe(c);
        }
    }
    // The counts are set before writing; a charter that the guarded delete below leaves in place
    // lowers removed again.
    outcome.added = int(added.size());
    outcome.changed = int(changed.size());
    outcome.removed = int(removed.size());
    // A dry run ends here with no transaction to close.
    if (!write)
        return ImportResult::Done;

    QSqlQuery insert(db), update(db), q(db);
    // Both statements are prepared before anything is written. If one of them fails, last points
    // at the one with the error so that the message comes from it.
    bool ok = insert.prepare(QStringLiteral("insert into CU030 (CU_Number, CU_Name, Region, SE, District, state, "
                                            "status, Join_Number) values (?, ?, ?, ?, ?, ?, ?, ?)")) &&
              update.prepare(QStringLiteral("update CU030 set CU_Name = ?, Region = ?, SE = ?, District = ?, "
                                            "state = ?, status = ? where CU_Number = ?"));
    QSqlQuery *last = ok ? nullptr : (insert.lastError().isValid() ? &insert : &update);
    // Updates run first, then inserts, then removals. The first failing step stops all later ones,
    // and finish rolls the transaction back.
    for (qsizetype i = 0; ok && i < changed.size(); ++i) {
        const Charter &c = changed.at(i);
        ok = execBound(update, {c.name, c.region, c.se, c.districtValue(), c.state, c.status, c.number});
        last = &update;
    }
    for (qsizetype i = 0; ok && i < added.size(); ++i) {
        const Charter &c = added.at(i);
        ok = execBound(insert, {c.number, c.name, c.region, c.se, c.districtValue(), c.state, c.status, c.join});
        last = &insert;
    }
    // A removed charter takes its former names and PIN with it; a charter
    // that has gained a report since it was weighed stays.
    for (qsizetype i = 0; ok && i < removed.size(); ++i) {
        const Charter &c = removed.at(i);
        last = &q;
        // q is prepared again for each statement because it serves several. The not exists guard
        // is checked once more at delete time. If no row is deleted, the charter now has a report,
        // so it moves to kept and no longer counts as removed.
        ok = q.prepare(QStringLiteral("delete from CU030 where CU_Number = ? and not exists "
                                      "(select 1 from QVXReport r where r.join_number = ?)")) &&
             execBound(q, {c.number, c.join});
        if (ok && q.numRowsAffected() == 0) {
            outcome.kept << describe(c);
            --outcome.removed;
            continue;
        }
        // cu110 is keyed by join number and the PIN tables by charter number; the value to bind is
        // chosen by whether the statement's text mentions join.
        for (const char *sql : {"delete from cu110 where join_number = ?", "delete from cu_pin where CU_Number = ?",
                                "delete from cu_pin_failure where CU_Number = ?"}) {
            if (!ok)
                break;
            ok = q.prepare(QLatin1String(sql)) &&
                 execBound(q, {QLatin1String(sql).contains(QLatin1String("join")) ? c.join : c.number});
        }
    }
    // last is the statement that failed, so its error, or else the connection's, is reported.
    if (!ok)
        error = dbError(*last, db);
    return finish(db, ok, {&insert, &update, &q}, error);
}

ImportResult importFormerNames(QSqlDatabase &db, QIODevice &file, const ImportOptions &options, ImportOutcome &outcome,
                               QString &error)
{
    outcome = ImportOutcome();
    Problems problems;
    CsvStream csv(file);
    QHash<QString, qsizetype> at;
    // Both columns are required, so a missing one refuses the file before any transaction begins.
    if (!readHeader(csv, FormerNameColumns, {}, at, problems)) {
        problems.into(outcome);
        return ImportResult::Refused;
    }

    const bool write = !options.dryRun;
    // The charters stay as they are while their former names are weighed.
    if (write && !beginWrite(db, {QStringLiteral("cu110")}, {QStringLiteral("cu030")}, error))
        return ImportResult::Failed;
    const auto abandon = [&](ImportResult result) {
        if (write)
            db.rollback();
        return result;
    };

    QHash<int, Charter> charters;
    if (!readCharters(db, charters, error))
        return abandon(ImportResult::Failed);

    // The recorded former names, keyed by join number and the name in one
    // letter case, as the table compares them; a name the file adds joins
    // them, so that the same name again counts as unchanged. One flat table:
    // a file may hold a million names.
    struct Recorded
    {
        int charter = 0;
        int join = 0;
        QString name;
        bool inFile = false;
    };
    // Case folding makes names that differ only in letter case share one key: join 12 and "Main St
    // CU" give 12, a tab, then "main st cu".
    const auto keyOf = [](int join, const QString &name) -> QString {
        return QString::number(join) + QLatin1Char('\t') + name.toCaseFolded();
    };
    QHash<QString, Recorded> recorded;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The inner join loads only former names whose join number belongs to a charter in CU030;
        // any other name is neither matched nor removed.
        if (!q.exec(QStringLiteral("select c.CU_Number, b.Old_Name, b.join_number from cu110 b "
                                   "join CU030 c on c.Join_Number = b.join_number"))) {
            error = dbError(q, db);
            return abandon(ImportResult::Failed);
        }
        while (q.next()) {
            const QString name = q.value(1).toString();
            const int join = q.value(2).toInt();
            recorded.insert(keyOf(join, name), {q.value(0).toInt(), join, name, false});
        }
    }

    // The file's rows are written as they are read, inside the transaction,
    // so that no list of them is held: a bad row stops the writing, and the
    // transaction is rolled back at the end. A dry run only compares.
    QSqlQuery insert(db), update(db), remove(db);
    // A dry run prepares nothing and ok stays true. last starts at insert so that an error always
    // has a statement to read from.
    bool ok = !write ||
              (insert.prepare(QStringLiteral("insert into cu110 (join_number, Old_Name) values (?, ?)")) &&
               update.prepare(QStringLiteral("update cu110 set Old_Name = ? where join_number = ? and Old_Name = ?")) &&
               remove.prepare(QStringLiteral("delete from cu110 where join_number = ? and Old_Name = ?")));
    QSqlQuery *last = &insert;
    CsvRecord record;
    while (ok && csv.next(record)) {
        // A row with a wrong field count, a bad cell or an unknown charter is reported and
        // skipped, and reading goes on so that every problem is found.
        if (!fieldCountFits(record, at.size(), problems))
            continue;
        RowReader r(record, at, problems);
        bool empty = false;
        const int number = r.number(QStringLiteral("CU_Number"), 1, charter_width::MaxCharter, true, empty);
        const QString name = r.text(QStringLiteral("Old_Name"), charter_width::Old_Name, true);
        if (r.failed())
            continue;
        const auto charter = charters.constFind(number);
        if (charter == charters.cend()) {
            r.fail(QStringLiteral("charter ") + QString::number(number) + QStringLiteral(" is not in CU030"));
            continue;
        }
        // Writing stops at the first problem in the file, but checking and counting go on;
        // whatever was already written is rolled back further down.
        const bool writing = write && !problems.any();
        const QString key = keyOf(charter->join, name);
        const auto known = recorded.find(key);
        if (known == recorded.end()) {
            // Its spelling is not needed again: a repeat is unchanged, and
            // a name of the file is never removed.
            recorded.insert(key, {number, charter->join, QString(), true});
            // Only a dry run lists each change, so a write builds no list however long the file
            // is.
            ++outcome.added;
            if (!write)
                outcome.changes << QStringLiteral("add former name ") + quoted(name) + QStringLiteral(" of charter ") +
                                       QString::number(number);
            if (writing) {
                ok = execBound(insert, {charter->join, name});
                last = &insert;
            }
            continue;
        }
        // The same former name twice in the file is recorded once.
        if (known->inFile || known->name == name) {
            known->inFile = true;
            ++outcome.unchanged;
            continue;
        }
        // The same name in another letter case replaces the recorded spelling, so "Main St CU"
        // becomes "MAIN ST CU". The update finds the row by its old spelling exactly.
        known->inFile = true;
        ++outcome.changed;
        if (!write)
            outcome.changes << QStringLiteral("change former name ") + quoted(known->name) + QStringLiteral(" -> ") +
                                   quoted(name) + QStringLiteral(" of charter ") + QString::number(number);
        if (writing) {
            ok = execBound(update, {name, charter->join, known->name});
            last = &update;
        }
        known->name = name;
    }
    // A failed statement ends the import at once with the database's error, before the end of the
    // file is checked.
    if (!ok) {
        error = dbError(*last, db);
        return finish(db, false, {&insert, &update, &remove}, error);
    }
    endOfFile(csv, problems);
    // With any problem nothing is kept: the statements are finished, the transaction is rolled
    // back, and the counts and changes are cleared so that the outcome holds only the problems.
    if (problems.any()) {
        for (QSqlQuery *q : {&insert, &update, &remove})
            q->finish();
        abandon(ImportResult::Refused);
        problems.into(outcome);
        outcome.added = outcome.changed = outcome.unchanged = 0;
        outcome.changes.clear();
        return ImportResult::Refused;
    }

    struct Row
    {
        int charter;
        int join;
        QString name;
    };
    QList<Row> removed;
    // Recorded names that the file did not give, sorted by charter and then name for a fixed
    // order. Each is deleted by its stored spelling, matched exactly.
    if (options.removeMissing) {
        for (const Recorded &r : std::as_const(recorded))
            if (!r.inFile && r.charter != 0)
                removed << Row{r.charter, r.join, r.name};
        std::sort(removed.begin(), removed.end(), [](const Row &a, const Row &b) {
            return a.charter != b.charter ? a.charter < b.charter : a.name < b.name;
        });
        if (!write)
            for (const Row &r : std::as_const(removed))
                outcome.changes << QStringLiteral("remove former name ") + quoted(r.name) +
                                       QStringLiteral(" of charter ") + QString::number(r.charter);
    }
    outcome.removed = int(removed.size());
    if (!write)
        return ImportResult::Done;

    // Removals run after every row has been written, inside the same transaction, and the first
    // failure stops them.
    for (qsizetype i = 0; ok && i < removed.size(); ++i) {
        ok = execBound(remove, {removed.at(i).join, removed.at(i).name});
        last = &remove;
    }
    if (!ok)
        error = dbError(*last, db);
    return finish(db, ok, {&insert, &update, &remove}, error);
}

ImportResult importCharters(QSqlDatabase &db, const QByteArray &csv, const ImportOptions &options,
                            ImportOutcome &outcome, QString &error)
{
    // QBuffer needs a non-const array, so the bytes are copied into a local one and read through
    // the stream overload.
    QByteArray bytes = csv;
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    return importCharters(db, file, options, outcome, error);
}

ImportResult importFormerNames(QSqlDatabase &db, const QByteArray &csv, const ImportOptions &options,
                               ImportOutcome &outcome, QString &error)
{
    QByteArray bytes = csv;
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    return importFormerNames(db, file, options, outcome, error);
}

bool exportCharters(QSqlDatabase &db, QTextStream &out, QString &error)
{
    // Writes the header and then each charter in charter-number order, using the column order the
    // charter import reads. A NULL value, such as an empty district or a NULL Join_Number, becomes
    // an empty cell. An error while stepping through the rows is caught after the loop, by which
    // time some lines may already have been written.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select CU_Number, CU_Name, Region, SE, District, state, status, Join_Number "
                               "from CU030 order by CU_Number"))) {
        error = dbError(q, db);
        return false;
    }
    out << csvLine(CharterColumns);
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < 8; ++i) // a charter without a district has an empty cell, not 0
            fields << (q.value(i).isNull() ? QString() : q.value(i).toString());
        out << csvLine(fields);
    }
    if (q.lastError().isValid()) {
        error = dbError(q, db);
        return false;
    }
    return true;
}

bool exportFormerNames(QSqlDatabase &db, QTextStream &out, QString &error)
{
    // Former names whose join number belongs to no charter are left out by the inner join. Rows
    // come in charter order and then name order under the charter's current number.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select c.CU_Number, b.Old_Name from cu110 b join CU030 c "
                               "on c.Join_Number = b.join_number order by c.CU_Number, b.Old_Name"))) {
        error = dbError(q, db);
        return false;
    }
    out << csvLine(FormerNameColumns);
    while (q.next())
        out << csvLine({q.value(0).toString(), q.value(1).toString()});
    if (q.lastError().isValid()) {
        error = dbError(q, db);
        return false;
    }
    return true;
}

} // namespace qvx
