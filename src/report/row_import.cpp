#include "report/row_import.h"

#include "platform/blanks.h"
#include "platform/file_problem.h"
#include "platform/text_encoding.h"
#include "rules/delimited_text.h"
#include "rules/field_rules.h"
#include "rules/xml_characters.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

namespace qvx {

namespace {

// How a column's field takes its value: typed text through a key filter, a
// phone with its leaving check, or a choice from a list or of an option.
enum class Entry { Text, OfficialPhone, BranchPhone, Title, State, Status, Foreign };

struct ColumnRule
{
    Entry entry = Entry::Text;
    KeyRule keys = KeyRule::Any;
    int maxLength = 0; // 0: no limit
};

// The officials' fields as the report window takes them; the zip code is the
// only one of them with a key filter and a length.
const ColumnRule OfficialRules[] = {
    {},                                                // lastname
    {},                                                // firstname
    {},                                                // midinit
    {Entry::Title},                                    // title
    {Entry::Status},                                   // status
    {},                                                // street
    {},                                                // city
    {Entry::State},                                    // state
    {Entry::Text, KeyRule::ZipCode, ZipCodeMaxLength}, // zip_code
    {Entry::OfficialPhone},                            // hpone
    {Entry::OfficialPhone},                            // wphone
    {},                                                // email
};
static_assert(std::size(OfficialRules) == OfficialFieldNames.size());

// The branch window's fields have neither key filters nor lengths.
const ColumnRule BranchRules[] = {
    {},                   // name
    {},                   // street
    {},                   // city
    {Entry::State},       // state
    {},                   // zipcode
    {},                   // country
    {Entry::BranchPhone}, // phone
    {Entry::Foreign},     // isforeign
};
static_assert(std::size(BranchRules) == BranchFieldNames.size());

const ColumnRule &ruleOf(RowList list, int column)
{
    return list == RowList::Officials ? OfficialRules[column] : BranchRules[column];
}

int keyColumn(RowList list)
{
    return list == RowList::Officials ? int(ocol::lastname) : int(bcol::name);
}

// A cell of white space alone holds nothing: a line of such cells is an
// empty line, and such a cell beyond the list's columns is no extra value.
bool isEmptyCell(const QString &cell)
{
    return cell.trimmed().isEmpty();
}

// "an official", "a branch".
QString anEntry(RowList list)
{
    return list == RowList::Officials ? QStringLiteral("an official") : QStringLiteral("a branch");
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString keysAllowed(KeyRule rule)
{
    switch (rule) {
    case KeyRule::Digits: return QStringLiteral("takes only digits");
    case KeyRule::ZipCode: return QStringLiteral("takes only digits and \"-\"");
    case KeyRule::Date: return QStringLiteral("takes only digits, \"/\" and \"-\"");
    case KeyRule::None: return QStringLiteral("takes no typed text");
    case KeyRule::Any: break;
    }
    return QString();
}

// The entry of a pick-list that text names, letters in any case, as choosing
// it by keyboard in the list would find it; -1 for none. The blank entry is
// never named: a blank cell means no choice.
qsizetype listEntry(const QStringList &entries, const QString &text)
{
    for (qsizetype i = 1; i < entries.size(); ++i)
        if (entries[i].compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The code of a state, district or territory on the list written out
// ("Virginia", "district of columbia"); empty for none. Lists kept elsewhere
// give names where the field wants the code.
QString stateCodeOf(const QString &name)
{
    static const QHash<QString, QString> codes = [] {
        const std::pair<const char *, const char *> names[] = {
            {"alaska", "AK"},         {"alabama", "AL"},
            {"arkansas", "AR"},       {"american samoa", "AS"},
            {"arizona", "AZ"},        {"california", "CA"},
            {"colorado", "CO"},       {"connecticut", "CT"},
            {"canal zone", "CZ"},     {"district of columbia", "DC"},
            {"delaware", "DE"},       {"florida", "FL"},
            {"georgia", "GA"},        {"guam", "GU"},
            {"hawaii", "HI"},         {"iowa", "IA"},
            {"idaho", "ID"},          {"illinois", "IL"},
            {"indiana", "IN"},        {"kansas", "KS"},
            {"kentucky", "KY"},       {"louisiana", "LA"},
            {"massachusetts", "MA"},  {"maryland", "MD"},
            {"maine", "ME"},          {"michigan", "MI"},
            {"minnesota", "MN"},      {"missouri", "MO"},
            {"mississippi", "MS"},    {"montana", "MT"},
            {"north carolina", "NC"}, {"north dakota", "ND"},
            {"nebraska", "NE"},       {"new hampshire", "NH"},
            {"new jersey", "NJ"},     {"new mexico", "NM"},
            {"nevada", "NV"},         {"new york", "NY"},
            {"ohio", "OH"},           {"oklahoma", "OK"},
            {"oregon", "OR"},         {"pennsylvania", "PA"},
            {"puerto rico", "PR"},    {"rhode island", "RI"},
            {"south carolina", "SC"}, {"south dakota", "SD"},
            {"tennessee", "TN"},      {"texas", "TX"},
            {"utah", "UT"},           {"virginia", "VA"},
            {"virgin islands", "VI"}, {"u.s. virgin islands", "VI"},
            {"vermont", "VT"},        {"washington", "WA"},
            {"wisconsin", "WI"},      {"west virginia", "WV"},
            {"wyoming", "WY"},
        };
        QHash<QString, QString> out;
        for (const auto &[n, code] : names)
            out.insert(QLatin1String(n), QLatin1String(code));
        return out;
    }();
    return codes.value(name.simplified().toLower());
}

bool oneOf(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool hasLineBreakOrTab(const QString &text)
{
    for (const QChar c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return true;
    return false;
}

ImportCell judge(const ColumnRule &rule, const QString &pasted)
{
    ImportCell cell;
    cell.given = trimBlanks(pasted);
    const QString &v = cell.given;
    // No key puts a line end or a tab into a field.
    if (hasLineBreakOrTab(v)) {
        cell.refusal = QStringLiteral("holds a line break or a tab, which the field cannot take");
        return cell;
    }
    // Nor any other control character; and a character that no XML document
    // may hold would leave a report file that no longer opens.
    if (const XmlForbidden bad = firstXmlForbidden(v)) {
        cell.refusal =
            QStringLiteral("holds ") + bad.name() + QStringLiteral(", a character a report file cannot hold");
        return cell;
    }
    if (v.contains(QChar(0x7f))) {
        cell.refusal = QStringLiteral("holds U+007F, a control character the field cannot take");
        return cell;
    }
    switch (rule.entry) {
    case Entry::Text: {
        // A character the field's key filter refuses is dropped, as typing it
        // would drop it: "VA 22314" becomes 22314, as keyed.
        QString kept;
        kept.reserve(v.size());
        for (const QChar c : v)
            if (KeyPasses(rule.keys, c))
                kept += c;
        if (kept.isEmpty() && !v.isEmpty()) {
            cell.refusal = quoted(v) + QLatin1Char(' ') + keysAllowed(rule.keys);
            return cell;
        }
        if (rule.maxLength > 0 && kept.size() > rule.maxLength) {
            cell.refusal = quoted(v) + QStringLiteral(" is longer than ") + QString::number(rule.maxLength) +
                           QStringLiteral(" characters");
            return cell;
        }
        cell.stored = kept;
        break;
    }
    case Entry::OfficialPhone:
        // As leaving the field and then storing it: a blank stays blank, ten
        // stored characters are rewritten in the standard form, which is
        // stored as its digits; anything else cannot leave the field.
        switch (CheckPhoneOnLeaving(v)) {
        case PhoneLeaving::Nothing: cell.stored = StripPhone(v); break;
        case PhoneLeaving::Rewrite: cell.stored = StripPhone(FormatPhone(v)); break;
        case PhoneLeaving::Refuse: cell.refusal = quoted(v) + QStringLiteral(": ") + PhoneRefusal; break;
        }
        break;
    case Entry::BranchPhone: cell.stored = StripBranchPhone(v); break;
    case Entry::Title:
    case Entry::State: {
        if (v.isEmpty())
            break;
        const QStringList &entries = rule.entry == Entry::Title ? TitleListEntries() : StateListEntries();
        qsizetype i = listEntry(entries, v);
        if (i < 0 && rule.entry == Entry::State)
            i = listEntry(entries, stateCodeOf(v));
        if (i < 0)
            cell.refusal = quoted(v) + (rule.entry == Entry::Title ? QStringLiteral(" is not on the list of titles")
                                                                   : QStringLiteral(" is not a state on the list"));
        else
            cell.stored = entries[i];
        break;
    }
    case Entry::Status:
        if (oneOf(v, {"F", "Full Time"}))
            cell.stored = QStringLiteral("F");
        else if (oneOf(v, {"P", "Part Time"}))
            cell.stored = QStringLiteral("P");
        else if (!v.isEmpty())
            cell.refusal = quoted(v) + QStringLiteral(" is neither F (Full Time), P (Part Time) nor empty");
        break;
    case Entry::Foreign:
        if (v.isEmpty() || oneOf(v, {"0", "No", "False"}))
            cell.stored = QStringLiteral("0");
        else if (oneOf(v, {"1", "Yes", "True"}))
            cell.stored = QStringLiteral("1");
        else
            cell.refusal = quoted(v) + QStringLiteral(" is neither 1 (foreign), 0 nor empty");
        break;
    }
    return cell;
}

// Other names the windows give a column beside the grid's caption: a header
// row copied from a spreadsheet made after them uses those.
QStringList windowCaptions(RowList list, int column)
{
    if (list == RowList::Officials) {
        switch (column) {
        case ocol::lastname: return {QStringLiteral("Name (Last)"), QStringLiteral("Last")};
        case ocol::firstname: return {QStringLiteral("First")};
        case ocol::midinit: return {QStringLiteral("Middle Initial")};
        case ocol::street: return {QStringLiteral("Address")};
        case ocol::zip_code: return {QStringLiteral("Zip")};
        case ocol::hpone: return {QStringLiteral("Phone (Home)")};
        case ocol::wphone: return {QStringLiteral("Work")};
        case ocol::email: return {QStringLiteral("Email")};
        default: return {};
        }
    }
    switch (column) {
    case bcol::name: return {QStringLiteral("Branch Name")};
    case bcol::street: return {QStringLiteral("Street")};
    case bcol::zipcode: return {QStringLiteral("Zipcode")};
    default: return {};
    }
}

// The column a header cell names, -1 for none: its field's name in the
// report file, the grid's caption or a window's, in any letter case and with
// or without the colon a window puts after it.
int namedColumn(RowList list, const QString &cell)
{
    QString name = cell.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name = name.chopped(1).trimmed();
    const QList<ImportColumn> &columns = importColumns(list);
    for (int c = 0; c < columns.size(); ++c) {
        QStringList names = windowCaptions(list, c);
        names << columns[c].fieldName << columns[c].caption;
        for (const QString &n : names)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return c;
    }
    return -1;
}

// A first row is a header when most of its filled cells name fields: a row of
// data may hold a word such as "City" by chance, a header with a misspelt name
// still names the rest.
bool looksLikeHeader(RowList list, const QStringList &cells)
{
    int filled = 0;
    int names = 0;
    for (const QString &cell : cells) {
        if (isBlank(cell))
            continue;
        ++filled;
        if (namedColumn(list, cell) >= 0)
            ++names;
    }
    return names * 2 > filled;
}

QString fieldNameList(RowList list)
{
    QStringList names;
    for (const ImportColumn &c : importColumns(list))
        names << c.fieldName;
    return names.join(QStringLiteral(", "));
}

// The header's cells as columns of the list; a blank header cell names none.
// A name that is no field or comes twice is a problem of the whole text.
QString mapHeader(RowList list, const QStringList &header, QList<int> &columnOfCell)
{
    columnOfCell.clear();
    QList<bool> named(importColumns(list).size(), false);
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (isBlank(header[i])) {
            columnOfCell << -1;
            continue;
        }
        const int c = namedColumn(list, header[i]);
        if (c < 0)
            return QStringLiteral("Column ") + QString::number(i + 1) + QStringLiteral(" of the header row, ") +
                   quoted(header[i].trimmed()) + QStringLiteral(", names no field of ") + anEntry(list) +
                   QStringLiteral(". The names are: ") + fieldNameList(list) + QLatin1Char('.');
        if (named[c])
            return QStringLiteral("The header row names ") + quoted(importColumns(list)[c].fieldName) +
                   QStringLiteral(" twice.");
        named[c] = true;
        columnOfCell << c;
    }
    return QString();
}

int lastFilledCell(const QStringList &cells)
{
    for (qsizetype i = cells.size() - 1; i >= 0; --i)
        if (!isEmptyCell(cells[i]))
            return static_cast<int>(i);
    return -1;
}

} // namespace

int rowListLimit(RowList list)
{
    return list == RowList::Officials ? Report::MaxOfficials : Report::MaxBranches;
}

QString rowEntryName(RowList list)
{
    return list == RowList::Officials ? QStringLiteral("official") : QStringLiteral("branch");
}

QString rowEntriesName(RowList list)
{
    return list == RowList::Officials ? QStringLiteral("officials") : QStringLiteral("branches");
}

const QList<ImportColumn> &importColumns(RowList list)
{
    static const QList<ImportColumn> officials = [] {
        const char *const captions[] = {"Last Name", "First Name", "Mid",        "Title",
                                        "Status",    "Street",     "City",       "State",
                                        "Zip Code",  "Home Phone", "Work Phone", "Email Address"};
        QList<ImportColumn> out;
        for (size_t c = 0; c < OfficialFieldNames.size(); ++c)
            out.append({QLatin1String(OfficialFieldNames[c]), QLatin1String(captions[c])});
        return out;
    }();
    static const QList<ImportColumn> branches = [] {
        const char *const captions[] = {"Branch Name/ID", "Street Address", "City",  "State",
                                        "Zip code",       "Country",        "Phone", "Foreign"};
        QList<ImportColumn> out;
        for (size_t c = 0; c < BranchFieldNames.size(); ++c)
            out.append({QLatin1String(BranchFieldNames[c]), QLatin1String(captions[c])});
        return out;
    }();
    return list == RowList::Officials ? officials : branches;
}

QStringList ImportRow::reasons(RowList list) const
{
    QStringList out;
    const QList<ImportColumn> &columns = importColumns(list);
    for (qsizetype c = 0; c < cells.size(); ++c)
        if (!cells[c].refusal.isEmpty())
            out << columns[c].caption + QStringLiteral(": ") + cells[c].refusal;
    if (!rowRefusal.isEmpty())
        out << rowRefusal;
    return out;
}

int ImportPlan::takenCount() const
{
    int n = 0;
    for (const ImportRow &r : rows)
        n += r.taken() ? 1 : 0;
    return n;
}

int ImportPlan::refusedCount() const
{
    return static_cast<int>(rows.size()) - takenCount();
}

ImportPlan planRowImport(const QString &text, RowList list, int countNow, bool blankRefused)
{
    ImportPlan plan;
    plan.list = list;
    plan.firstTarget = countNow;
    if (text.size() > MaxImportCharacters) {
        plan.problem = QStringLiteral("The text is larger than 1 MB, far more than ") +
                       QString::number(rowListLimit(list)) + QLatin1Char(' ') + rowEntriesName(list) +
                       QStringLiteral(" take. Nothing was added.");
        return plan;
    }
    QList<DelimitedRecord> records;
    DelimitedProblem failure;
    if (!readDelimited(text, guessSeparator(text), records, failure)) {
        plan.problem = QStringLiteral("Line ") + QString::number(failure.line) + QStringLiteral(": ") +
                       failure.reason(QStringLiteral("text")) + QStringLiteral(". Nothing was added.");
        return plan;
    }
    // Lines of blanks and separators alone are empty lines too.
    records.removeIf([](const DelimitedRecord &r) { return lastFilledCell(r.cells) < 0; });

    const QList<ImportColumn> &columns = importColumns(list);
    QList<int> columnOfCell;
    if (!records.isEmpty() && looksLikeHeader(list, records.first().cells)) {
        plan.headerRow = true;
        plan.problem = mapHeader(list, records.first().cells, columnOfCell);
        if (!plan.problem.isEmpty()) {
            plan.problem += QStringLiteral(" Nothing was added.");
            return plan;
        }
        records.removeFirst();
    } else {
        for (int c = 0; c < columns.size(); ++c)
            columnOfCell << c;
    }
    if (records.isEmpty()) {
        plan.problem = QStringLiteral("The text holds no rows of ") + rowEntriesName(list) + QLatin1Char('.');
        return plan;
    }
    if (records.size() > MaxImportRows) {
        plan.problem = QStringLiteral("The text holds ") + QLocale(QLocale::English).toString(records.size()) +
                       QStringLiteral(" rows; the report takes at most ") + QString::number(rowListLimit(list)) +
                       QLatin1Char(' ') + rowEntriesName(list) + QStringLiteral(". Nothing was added.");
        return plan;
    }

    int next = countNow;
    const int limit = rowListLimit(list);
    const int key = keyColumn(list);
    for (const DelimitedRecord &record : records) {
        ImportRow row;
        row.line = record.line;
        QStringList given(columns.size());
        int beyond = -1; // the first filled cell that no column takes
        for (qsizetype i = 0; i < record.cells.size(); ++i) {
            const int c = i < columnOfCell.size() ? columnOfCell[i] : -1;
            if (c >= 0)
                given[c] = record.cells[i];
            else if (beyond < 0 && !isEmptyCell(record.cells[i]))
                beyond = static_cast<int>(i);
        }
        for (int c = 0; c < columns.size(); ++c)
            row.cells << judge(ruleOf(list, c), given[c]);

        if (beyond >= 0 && plan.headerRow) {
            row.rowRefusal = QStringLiteral("text in column ") + QString::number(beyond + 1) +
                             QStringLiteral(", which the header row does not name");
        } else if (beyond >= 0) {
            row.rowRefusal = QStringLiteral("the row has ") + QString::number(lastFilledCell(record.cells) + 1) +
                             QStringLiteral(" cells; ") + anEntry(list) + QStringLiteral(" has ") +
                             QString::number(columns.size());
        } else if (row.cells[key].refusal.isEmpty() && row.cells[key].stored.trimmed().isEmpty()) {
            // The list keeps an entry only while its key holds more than
            // blanks; one without would vanish at the next delete.
            row.cells[key].refusal =
                QStringLiteral("is empty; ") + anEntry(list) + QStringLiteral(" needs ") +
                (list == RowList::Officials ? QStringLiteral("a last name") : QStringLiteral("a name")) +
                QStringLiteral(" to stay on the list");
        }
        // A cell left blank is what the user would key for a value they do
        // not have; a row without its name or of another shape is no entry.
        if (blankRefused && row.rowRefusal.isEmpty() && row.cells[key].refusal.isEmpty())
            for (ImportCell &cell : row.cells)
                if (!cell.refusal.isEmpty()) {
                    cell.stored.clear();
                    cell.refusal.clear();
                    cell.blanked = true;
                }
        bool good = row.rowRefusal.isEmpty();
        for (const ImportCell &cell : row.cells)
            good = good && cell.refusal.isEmpty();
        if (good && next >= limit)
            row.rowRefusal = QStringLiteral("the list is full: the report takes at most ") + QString::number(limit) +
                             QLatin1Char(' ') + rowEntriesName(list);
        else if (good)
            row.target = next++;
        plan.rows << row;
    }
    return plan;
}

QString readImportFile(const QString &path, QString &problem)
{
    const QFileInfo info(path);
    const QString name = QLatin1Char('"') + path + QLatin1Char('"');
    // A pipe or a device would not end, or not open at all, before it is read.
    if (info.exists() && !info.isDir() && !info.isFile()) {
        problem = name + QStringLiteral(" is not a regular file.");
        return QString();
    }
    if (const QString why = fileReadProblem(path); !why.isEmpty()) {
        problem = name + QLatin1Char(' ') + why + QLatin1Char('.');
        return QString();
    }
    QFile file(path);
    // Four bytes a character at the most; anything longer is refused unread.
    constexpr qint64 MaxBytes = qint64(MaxImportCharacters) * 4;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.read(MaxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        problem = name + QStringLiteral(" cannot be read (") + file.errorString() + QStringLiteral(").");
        return QString();
    }
    if (bytes.size() > MaxBytes) {
        problem = name + QStringLiteral(" is larger than 4 MB; no list of the report needs that much.");
        return QString();
    }
    return decodeSpreadsheetText(bytes);
}

bool applyRowImport(const ImportPlan &plan, Report &report)
{
    const int count = plan.list == RowList::Officials ? report.officialCount() : report.branchCount();
    if (!plan.problem.isEmpty() || count != plan.firstTarget)
        return false;
    for (const ImportRow &row : plan.rows) {
        if (!row.taken())
            continue;
        if (plan.list == RowList::Officials) {
            Report::OfficialRow values{};
            for (qsizetype c = 0; c < row.cells.size(); ++c)
                values[c] = row.cells[c].stored;
            report.appendOfficial(values);
        } else {
            Report::BranchRow values{};
            for (qsizetype c = 0; c < row.cells.size(); ++c)
                values[c] = row.cells[c].stored;
            report.appendBranch(values);
        }
    }
    return true;
}

bool replaceWithRowImport(const ImportPlan &plan, Report &report)
{
    if (!plan.problem.isEmpty() || plan.firstTarget != 0 || plan.takenCount() == 0)
        return false;
    // The rows left behind are emptied too: an entry's account number is
    // kept in columns the paste does not fill.
    if (plan.list == RowList::Officials) {
        for (int i = 0; i < report.officialCount(); ++i)
            report.setOfficialRow(i, Report::OfficialRow{});
        report.setOfficialCount(0);
    } else {
        for (int i = 0; i < report.branchCount(); ++i)
            report.setBranchRow(i, Report::BranchRow{});
        report.setBranchCount(0);
    }
    return applyRowImport(plan, report);
}

} // namespace qvx
