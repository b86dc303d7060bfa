/*
 * Compares two reports field by field and renders the result as text or CSV. CompareReports
 * compares the header through HeaderFields, then hands each row list to compareRows with that
 * list's row and count getters, its two key columns and its value and foreign-mark functions. Each
 * FieldDef pairs a slot or column with its file name and window label; diffField keeps both raw
 * values and their window forms from shownValue. diffText and diffCsv only read the finished
 * ReportDiff, and diffText relies on its entries being grouped by section as CompareReports
 * appends them.
 */
#include "report/report_diff.h"
#include "rules/delimited_text.h"
#include "rules/field_rules.h"

#include <QHash>
#include <QStringList>

namespace qvx {

namespace {

struct FieldDef
{
    int index; // header slot or row column
    QString name;
    QString label;
    // Consulted only for added or removed rows: a value equal to it is left out of their field
    // lists, as an empty one is. Only the foreign-office mark sets it, to "0".
    QString unset = QString(); // the value of a field never filled in
};

// The header as the report window shows it. The three credit-committee slots
// are one choice on the window, so they are compared as one field below.
const FieldDef HeaderFields[] = {
    {slot::cu_number, QStringLiteral("cu_number"), QStringLiteral("Charter Number")},
    {slot::checkdigit, QStringLiteral("checkdigit"), QStringLiteral("Check Digit")},
    {slot::cu_name, QStringLiteral("cu_name"), QStringLiteral("Credit Union Name")},
    {slot::Report_Date, QStringLiteral("Report_Date"), QStringLiteral("Report Date")},
    {slot::am_date, QStringLiteral("am_date"), QStringLiteral("Election of Officials")},
    {slot::street, QStringLiteral("street"), QStringLiteral("Mailing Address")},
    {slot::city, QStringLiteral("city"), QStringLiteral("Mailing City")},
    {slot::state, QStringLiteral("state"), QStringLiteral("Mailing State")},
    {slot::zip_code, QStringLiteral("zip_code"), QStringLiteral("Mailing Zip Code")},
    {slot::when_open, QStringLiteral("when_open"), QStringLiteral("Days Open")},
    {slot::hours, QStringLiteral("hours"), QStringLiteral("Hours")},
    {slot::actual_street, QStringLiteral("actual_street"), QStringLiteral("Office Location")},
    {slot::actual_city, QStringLiteral("actual_city"), QStringLiteral("Office City")},
    {slot::actual_state, QStringLiteral("actual_state"), QStringLiteral("Office State")},
    {slot::actual_zip_code, QStringLiteral("actual_zip_code"), QStringLiteral("Office Zip Code")},
    {-1, QStringLiteral("credit_committee"), QStringLiteral("Credit Committee")},
    {slot::phone, QStringLiteral("phone"), QStringLiteral("Telephone")},
    {slot::fax, QStringLiteral("fax"), QStringLiteral("Fax")},
    {slot::cuemail, QStringLiteral("cuemail"), QStringLiteral("Organizational Email Address")},
    {slot::cert_name, QStringLiteral("cert_name"), QStringLiteral("Certifying Official")},
    {slot::cert_title, QStringLiteral("cert_title"), QStringLiteral("Certifying Official's Title")},
    {slot::cert_date, QStringLiteral("cert_date"), QStringLiteral("Certification Date")},
    {slot::official_changed, QStringLiteral("official_changed"), QStringLiteral("Senior Executive Officer Changed")},
    {slot::comments, QStringLiteral("comments"), QStringLiteral("Comments")},
};

// No entry for acctnumber, so that column is never read or compared; the order here is the order
// in which an entry lists its fields.
const FieldDef OfficialFields[] = {
    {ocol::lastname, QStringLiteral("lastname"), QStringLiteral("Last Name")},
    {ocol::firstname, QStringLiteral("firstname"), QStringLiteral("First Name")},
    {ocol::midinit, QStringLiteral("midinit"), QStringLiteral("Middle Initial")},
    {ocol::title, QStringLiteral("title"), QStringLiteral("Title")},
    {ocol::status, QStringLiteral("status"), QStringLiteral("Status")},
    {ocol::street, QStringLiteral("street"), QStringLiteral("Address")},
    {ocol::city, QStringLiteral("city"), QStringLiteral("City")},
    {ocol::state, QStringLiteral("state"), QStringLiteral("State")},
    {ocol::zip_code, QStringLiteral("zip_code"), QStringLiteral("Zip Code")},
    {ocol::hpone, QStringLiteral("hpone"), QStringLiteral("Home Phone")},
    {ocol::wphone, QStringLiteral("wphone"), QStringLiteral("Work Phone")},
    {ocol::email, QStringLiteral("email"), QStringLiteral("Email Address")},
};

const FieldDef BranchFields[] = {
    {bcol::name, QStringLiteral("name"), QStringLiteral("Branch Name")},
    {bcol::street, QStringLiteral("street"), QStringLiteral("Street Address")},
    {bcol::city, QStringLiteral("city"), QStringLiteral("City")},
    {bcol::state, QStringLiteral("state"), QStringLiteral("State")},
    {bcol::zipcode, QStringLiteral("zipcode"), QStringLiteral("Zip Code")},
    {bcol::country, QStringLiteral("country"), QStringLiteral("Country")},
    {bcol::phone, QStringLiteral("phone"), QStringLiteral("Phone")},
    {bcol::isforeign, QStringLiteral("isforeign"), QStringLiteral("Foreign Office"), QStringLiteral("0")},
};

// A stored foreign-office mark is a number; 1 is foreign, anything else at home.
bool foreignMark(const QString &mark)
{
    bool ok = false;
    // Read as a number after trimming, so "1", " 1 " and "1.0" are foreign; "True", "yes" or an
    // empty mark are not.
    const double v = mark.trimmed().toDouble(&ok);
    return ok && v == 1;
}

// A value as the report's windows show it, so the comparison reads as the
// report does. A foreign branch's number is kept as written there.
QString shownValue(const QString &name, const QString &v, bool foreignBranch = false)
{
    // The name alone picks the format, and "phone" is both the header's and a branch's telephone;
    // only branch rows can pass foreignBranch, so the header's number is always formatted.
    if (name == QLatin1String("phone") || name == QLatin1String("fax") || name == QLatin1String("hpone") ||
        name == QLatin1String("wphone"))
        return foreignBranch ? v : FormatPhone(v);
    // The statement window asks it as a question answered Yes or No.
    if (name == QLatin1String("official_changed") || name == QLatin1String("isforeign")) {
        // Only exactly "1" or "0" is translated; any other answer is shown as stored.
        if (v == QLatin1String("1"))
            return QStringLiteral("Yes");
        if (v == QLatin1String("0"))
            return QStringLiteral("No");
    }
    return v;
}

DiffField diffField(const FieldDef &f, const QString &before, const QString &after, bool olderForeign = false,
                    bool newerForeign = false)
{
    // The raw values go in oldValue and newValue; an empty side stays empty in its shown form
    // instead of passing through shownValue.
    return {f.name,
            f.label,
            before,
            after,
            before.isEmpty() ? QString() : shownValue(f.name, before, olderForeign),
            after.isEmpty() ? QString() : shownValue(f.name, after, newerForeign)};
}

QString creditCommittee(const Report &r)
{
    // Each of cc1..cc3 counts only when it is "True" after trimming: cc1 and cc3 ticked give
    // "Appointed, None", none ticked gives an empty string.
    QStringList chosen;
    if (r.header(slot::cc1).trimmed() == QLatin1String("True"))
        chosen << QStringLiteral("Appointed");
    if (r.header(slot::cc2).trimmed() == QLatin1String("True"))
        chosen << QStringLiteral("Elected");
    if (r.header(slot::cc3).trimmed() == QLatin1String("True"))
        chosen << QStringLiteral("None");
    return chosen.join(QStringLiteral(", "));
}

QString headerValue(const Report &r, const FieldDef &f)
{
    // Index -1 marks the credit-committee entry, whose three slots become one value; every other
    // field is its trimmed slot.
    return f.index < 0 ? creditCommittee(r) : r.header(f.index).trimmed();
}

// A foreign-office box never ticked is a branch at home, however it was kept.
QString branchValue(const Report::BranchRow &row, int column)
{
    const QString v = row[column].trimmed();
    // An empty mark becomes "0", so a branch kept with a blank box matches one kept with 0 and no
    // change is reported.
    return column == bcol::isforeign && v.isEmpty() ? QStringLiteral("0") : v;
}

QString officialValue(const Report::OfficialRow &row, int column)
{
    return row[column].trimmed();
}

bool branchForeign(const Report::BranchRow &row)
{
    return foreignMark(row[bcol::isforeign]);
}

bool officialForeign(const Report::OfficialRow &)
{
    return false;
}

QString matchKey(const QString &a, const QString &b)
{
    // Both parts are trimmed and case-folded, so " SMITH" and "smith" match; the 0x1f separator
    // keeps ("ab","c") and ("a","bc") apart.
    return a.trimmed().toCaseFolded() + QChar(0x1f) + b.trimmed().toCaseFolded();
}

QString shownKey(const QString &a, const QString &b)
{
    const QString first = a.trimmed();
    const QString second = b.trimmed();
    // ("Smith","John") gives "Smith, John", ("Smith","") gives "Smith", and both blank give "(no
    // name)", so a shown key is never empty.
    if (first.isEmpty() && second.isEmpty())
        return QStringLiteral("(no name)");
    if (second.isEmpty())
        return first;
    if (first.isEmpty())
        return second;
    return first + QStringLiteral(", ") + second;
}

// What an added or removed row lists: its fields besides the key that were filled in.
bool filledBesidesKey(const FieldDef &f, const QString &v, int keyA, int keyB)
{
    // The key columns already appear in the entry's key, so they are not listed again as fields.
    return f.index != keyA && f.index != keyB && !v.isEmpty() && v != f.unset;
}

// One list of rows (officials or branches) of both reports, matched by key.
template <typename Row, size_t N>
void compareRows(DiffSection section, const Report &olderReport, const Report &newerReport,
                 const Row &(Report::*rowOf)(int) const, int (Report::*countOf)() const, const FieldDef (&fields)[N],
                 int keyA, int keyB, QString (*value)(const Row &, int), bool (*foreign)(const Row &),
                 QList<DiffEntry> &out)
{
    const int olderCount = (olderReport.*countOf)();
    const int newerCount = (newerReport.*countOf)();
    // Older rows grouped by key in ascending row order; each newer row takes the first still
    // unmatched one, so duplicates pair off in order. Example: older rows 0 and 3 are both Smith,
    // John and newer has one; it pairs with row 0 and row 3 is reported removed.
    QHash<QString, QList<int>> unmatched; // key -> the older rows not yet matched, in order
    unmatched.reserve(olderCount);
    for (int i = 0; i < olderCount; ++i) {
        const Row &row = (olderReport.*rowOf)(i);
        unmatched[matchKey(row[keyA], row[keyB])].append(i);
    }

    QList<DiffEntry> added;
    QList<DiffEntry> changed;
    // Older rows claimed by some newer row; those still false after the loop are the removed rows.
    QList<bool> matched(olderCount, false);
    for (int n = 0; n < newerCount; ++n) {
        const Row &row = (newerReport.*rowOf)(n);
        QList<int> &candidates = unmatched[matchKey(row[keyA], row[keyB])];
        if (candidates.isEmpty()) {
            // No older row left under this key: the row is added, listing its filled fields with
            // an empty old side.
            DiffEntry e{section, DiffChange::Added, shownKey(row[keyA], row[keyB]), {}};
            for (const FieldDef &f : fields) {
                const QString v = value(row, f.index);
                if (filledBesidesKey(f, v, keyA, keyB))
                    e.fields.append(diffField(f, QString(), v, false, foreign(row)));
            }
            added.append(e);
            continue;
        }
        // takeFirst removes the candidate, so a second newer row with the same key reaches the
        // next older one or, when none is left, is added.
        const int o = candidates.takeFirst();
        matched[o] = true;
        const Row &before = (olderReport.*rowOf)(o);
        DiffEntry e{section, DiffChange::Changed, shownKey(row[keyA], row[keyB]), {}};
        for (const FieldDef &f : fields) {
            const QString old = value(before, f.index);
            const QString now = value(row, f.index);
            if (old != now)
                e.fields.append(diffField(f, old, now, foreign(before), foreign(row)));
        }
        if (!e.fields.isEmpty())
            changed.append(e);
    }
    // Entries go out added, then removed, then changed: added and changed in newer's row order,
    // removed in older's.
    out.append(added);
    for (int i = 0; i < olderCount; ++i) {
        if (matched[i])
            continue;
        const Row &row = (olderReport.*rowOf)(i);
        DiffEntry e{section, DiffChange::Removed, shownKey(row[keyA], row[keyB]), {}};
        for (const FieldDef &f : fields) {
            const QString v = value(row, f.index);
            if (filledBesidesKey(f, v, keyA, keyB))
                e.fields.append(diffField(f, v, QString(), foreign(row)));
        }
        out.append(e);
    }
    out.append(changed);
}

// A value as one line of the text: what a filing put into a field cannot
// start a line of its own or reach the terminal as a control character.
QString shown(const QString &v)
{
    // Used only for changed fields, where either side may be empty; "(blank)" makes an emptied
    // field visible in "old -> new". Added and removed values are never empty, since
    // filledBesidesKey skips empty ones.
    return v.isEmpty() ? QStringLiteral("(blank)") : terminalText(v);
}

} // namespace

ReportDiff CompareReports(const Report &older, const Report &newer)
{
    ReportDiff diff;
    // All header differences go into one entry with an empty key, appended only when at least one
    // field differs, so an unchanged header leaves no entry and no heading.
    DiffEntry header{DiffSection::Header, DiffChange::Changed, QString(), {}};
    for (const FieldDef &f : HeaderFields) {
        const QString before = headerValue(older, f);
        const QString after = headerValue(newer, f);
        if (before != after)
            header.fields.append(diffField(f, before, after));
    }
    if (!header.fields.isEmpty())
        diff.entries.append(header);
    // Officials are keyed by last and first name, branches by name and street; the order of these
    // calls puts header, officials and branches in that order in entries.
    compareRows(DiffSection::Officials, older, newer, &Report::officialRow, &Report::officialCount, OfficialFields,
                ocol::lastname, ocol::firstname, &officialValue, &officialForeign, diff.entries);
    compareRows(DiffSection::Branches, older, newer, &Report::branchRow, &Report::branchCount, BranchFields, bcol::name,
                bcol::street, &branchValue, &branchForeign, diff.entries);
    return diff;
}

QString diffSectionName(DiffSection section)
{
    switch (section) {
    case DiffSection::Header: return QStringLiteral("header");
    case DiffSection::Officials: return QStringLiteral("officials");
    case DiffSection::Branches: return QStringLiteral("branches");
    }
    return QString();
}

QString diffChangeName(DiffSection section, DiffChange change)
{
    switch (change) {
    case DiffChange::Changed: return QStringLiteral("changed");
    case DiffChange::Added: return QStringLiteral("added");
    case DiffChange::Removed:
        return section == DiffSection::Branches ? QStringLiteral("closed") : QStringLiteral("removed");
    }
    return QString();
}

QString diffText(const ReportDiff &diff)
{
    if (diff.isEmpty())
        return QStringLiteral("No differences.\n");
    static const QString headings[] = {QStringLiteral("Header"), QStringLiteral("Officials"),
                                       QStringLiteral("Branches")};
    QString text;
    bool first = true;
    DiffSection section = DiffSection::Header;
    for (const DiffEntry &e : diff.entries) {
        // A heading is written whenever the section differs from the previous entry's; headings is
        // indexed by the enum's order Header, Officials, Branches.
        if (first || e.section != section) {
            text += headings[int(e.section)] + QLatin1Char('\n');
            section = e.section;
            first = false;
        }
        QString indent = QStringLiteral("  ");
        // Header fields sit two blanks in under their heading; row entries get their own "change:
        // key" line with their fields six blanks in.
        if (e.section != DiffSection::Header) {
            text += indent + diffChangeName(e.section, e.change) + QStringLiteral(": ") + terminalText(e.key) +
                    QLatin1Char('\n');
            indent = QStringLiteral("      ");
        }
        for (const DiffField &f : e.fields) {
            text += indent + f.label + QStringLiteral(": ");
            // The text shows the stored oldValue and newValue, not the window forms oldShown and
            // newShown.
            switch (e.change) {
            case DiffChange::Changed: text += shown(f.oldValue) + QStringLiteral(" -> ") + shown(f.newValue); break;
            case DiffChange::Added: text += terminalText(f.newValue); break;
            case DiffChange::Removed: text += terminalText(f.oldValue); break;
            }
            text += QLatin1Char('\n');
        }
    }
    return text;
}

QString diffCsv(const ReportDiff &diff)
{
    QString csv = DiffCsvHeader + QLatin1Char('\n');
    for (const DiffEntry &e : diff.entries) {
        // People open it in a spreadsheet, where a filed value must never
        // run as a formula.
        const QString lead = diffSectionName(e.section) + QLatin1Char(',') + diffChangeName(e.section, e.change) +
                             QLatin1Char(',') + spreadsheetCsvField(e.key) + QLatin1Char(',');
        // Each line repeats section, change and key; an entry without fields still gets one line
        // with field, old and new empty, so an added row with only its key filled still appears.
        if (e.fields.isEmpty())
            csv += lead + QStringLiteral(",,\n");
        for (const DiffField &f : e.fields)
            csv += lead + f.name + QLatin1Char(',') + spreadsheetCsvField(f.oldValue) + QLatin1Char(',') +
                   spreadsheetCsvField(f.newValue) + QLatin1Char('\n');
    }
    return csv;
}

} // namespace qvx
