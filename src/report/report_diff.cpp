#include "report/report_diff.h"

#include <QHash>
#include <QStringList>

namespace qvx {

namespace {

struct FieldDef
{
    int index; // header slot or row column
    const char *name;
    const char *label;
    const char *unset = ""; // the value of a field never filled in
};

// The header as the report window shows it. The three credit-committee slots
// are one choice on the window, so they are compared as one field below.
const FieldDef HeaderFields[] = {
    {slot::cu_number, "cu_number", "Charter Number"},
    {slot::checkdigit, "checkdigit", "Check Digit"},
    {slot::cu_name, "cu_name", "Credit Union Name"},
    {slot::Report_Date, "Report_Date", "Report Date"},
    {slot::am_date, "am_date", "Election of Officials"},
    {slot::street, "street", "Mailing Address"},
    {slot::city, "city", "Mailing City"},
    {slot::state, "state", "Mailing State"},
    {slot::zip_code, "zip_code", "Mailing Zip Code"},
    {slot::when_open, "when_open", "Days Open"},
    {slot::hours, "hours", "Hours"},
    {slot::actual_street, "actual_street", "Office Location"},
    {slot::actual_city, "actual_city", "Office City"},
    {slot::actual_state, "actual_state", "Office State"},
    {slot::actual_zip_code, "actual_zip_code", "Office Zip Code"},
    {-1, "credit_committee", "Credit Committee"},
    {slot::phone, "phone", "Telephone"},
    {slot::fax, "fax", "Fax"},
    {slot::cuemail, "cuemail", "Organizational Email Address"},
    {slot::cert_name, "cert_name", "Certifying Official"},
    {slot::cert_title, "cert_title", "Certifying Official's Title"},
    {slot::cert_date, "cert_date", "Certification Date"},
    {slot::official_changed, "official_changed", "Senior Executive Officer Changed"},
    {slot::comments, "comments", "Comments"},
};

const FieldDef OfficialFields[] = {
    {ocol::lastname, "lastname", "Last Name"},
    {ocol::firstname, "firstname", "First Name"},
    {ocol::midinit, "midinit", "Middle Initial"},
    {ocol::title, "title", "Title"},
    {ocol::status, "status", "Status"},
    {ocol::street, "street", "Address"},
    {ocol::city, "city", "City"},
    {ocol::state, "state", "State"},
    {ocol::zip_code, "zip_code", "Zip Code"},
    {ocol::hpone, "hpone", "Home Phone"},
    {ocol::wphone, "wphone", "Work Phone"},
    {ocol::email, "email", "Email Address"},
};

const FieldDef BranchFields[] = {
    {bcol::name, "name", "Branch Name"},    {bcol::street, "street", "Street Address"},
    {bcol::city, "city", "City"},           {bcol::state, "state", "State"},
    {bcol::zipcode, "zipcode", "Zip Code"}, {bcol::country, "country", "Country"},
    {bcol::phone, "phone", "Phone"},        {bcol::isforeign, "isforeign", "Foreign Office", "0"},
};

QString creditCommittee(const Report &r)
{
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
    return f.index < 0 ? creditCommittee(r) : r.header(f.index).trimmed();
}

// A foreign-office box never ticked is a branch at home, however it was kept.
QString branchValue(const Report::BranchRow &row, int column)
{
    const QString v = row[column].trimmed();
    return column == bcol::isforeign && v.isEmpty() ? QStringLiteral("0") : v;
}

QString officialValue(const Report::OfficialRow &row, int column)
{
    return row[column].trimmed();
}

QString matchKey(const QString &a, const QString &b)
{
    return a.trimmed().toCaseFolded() + QChar(0x1f) + b.trimmed().toCaseFolded();
}

QString shownKey(const QString &a, const QString &b)
{
    const QString first = a.trimmed();
    const QString second = b.trimmed();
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
    return f.index != keyA && f.index != keyB && !v.isEmpty() && v != QLatin1String(f.unset);
}

// One list of rows (officials or branches) of both reports, matched by key.
template <typename Row, size_t N>
void compareRows(DiffSection section, const QList<Row> &older, const QList<Row> &newer, const FieldDef (&fields)[N],
                 int keyA, int keyB, QString (*value)(const Row &, int), QList<DiffEntry> &out)
{
    QHash<QString, QList<int>> unmatched; // key -> the older rows not yet matched, in order
    unmatched.reserve(older.size());
    for (int i = 0; i < older.size(); ++i)
        unmatched[matchKey(older[i][keyA], older[i][keyB])].append(i);

    QList<DiffEntry> added;
    QList<DiffEntry> changed;
    QList<bool> matched(older.size(), false);
    for (const Row &row : newer) {
        QList<int> &candidates = unmatched[matchKey(row[keyA], row[keyB])];
        if (candidates.isEmpty()) {
            DiffEntry e{section, DiffChange::Added, shownKey(row[keyA], row[keyB]), {}};
            for (const FieldDef &f : fields) {
                const QString v = value(row, f.index);
                if (filledBesidesKey(f, v, keyA, keyB))
                    e.fields.append({QLatin1String(f.name), QLatin1String(f.label), QString(), v});
            }
            added.append(e);
            continue;
        }
        const int o = candidates.takeFirst();
        matched[o] = true;
        DiffEntry e{section, DiffChange::Changed, shownKey(row[keyA], row[keyB]), {}};
        for (const FieldDef &f : fields) {
            const QString before = value(older[o], f.index);
            const QString after = value(row, f.index);
            if (before != after)
                e.fields.append({QLatin1String(f.name), QLatin1String(f.label), before, after});
        }
        if (!e.fields.isEmpty())
            changed.append(e);
    }
    out.append(added);
    for (int i = 0; i < older.size(); ++i) {
        if (matched[i])
            continue;
        const Row &row = older[i];
        DiffEntry e{section, DiffChange::Removed, shownKey(row[keyA], row[keyB]), {}};
        for (const FieldDef &f : fields) {
            const QString v = value(row, f.index);
            if (filledBesidesKey(f, v, keyA, keyB))
                e.fields.append({QLatin1String(f.name), QLatin1String(f.label), v, QString()});
        }
        out.append(e);
    }
    out.append(changed);
}

QList<Report::OfficialRow> officialRows(const Report &r)
{
    QList<Report::OfficialRow> rows;
    rows.reserve(r.officialCount());
    for (int i = 0; i < r.officialCount(); ++i)
        rows.append(r.officialRow(i));
    return rows;
}

QList<Report::BranchRow> branchRows(const Report &r)
{
    QList<Report::BranchRow> rows;
    rows.reserve(r.branchCount());
    for (int i = 0; i < r.branchCount(); ++i)
        rows.append(r.branchRow(i));
    return rows;
}

QString shown(const QString &v)
{
    return v.isEmpty() ? QStringLiteral("(blank)") : v;
}

QString csvField(const QString &v)
{
    static const QString special = QStringLiteral(",\"\r\n");
    bool quote = v != v.trimmed();
    for (const QChar c : v)
        quote = quote || special.contains(c);
    if (!quote)
        return v;
    QString q = v;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

ReportDiff CompareReports(const Report &older, const Report &newer)
{
    ReportDiff diff;
    DiffEntry header{DiffSection::Header, DiffChange::Changed, QString(), {}};
    for (const FieldDef &f : HeaderFields) {
        const QString before = headerValue(older, f);
        const QString after = headerValue(newer, f);
        if (before != after)
            header.fields.append({QLatin1String(f.name), QLatin1String(f.label), before, after});
    }
    if (!header.fields.isEmpty())
        diff.entries.append(header);
    compareRows(DiffSection::Officials, officialRows(older), officialRows(newer), OfficialFields, ocol::lastname,
                ocol::firstname, &officialValue, diff.entries);
    compareRows(DiffSection::Branches, branchRows(older), branchRows(newer), BranchFields, bcol::name, bcol::street,
                &branchValue, diff.entries);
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
        if (first || e.section != section) {
            text += headings[int(e.section)] + QLatin1Char('\n');
            section = e.section;
            first = false;
        }
        QString indent = QStringLiteral("  ");
        if (e.section != DiffSection::Header) {
            text += indent + diffChangeName(e.section, e.change) + QStringLiteral(": ") + e.key + QLatin1Char('\n');
            indent = QStringLiteral("      ");
        }
        for (const DiffField &f : e.fields) {
            text += indent + f.label + QStringLiteral(": ");
            switch (e.change) {
            case DiffChange::Changed: text += shown(f.oldValue) + QStringLiteral(" -> ") + shown(f.newValue); break;
            case DiffChange::Added: text += f.newValue; break;
            case DiffChange::Removed: text += f.oldValue; break;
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
        const QString lead = diffSectionName(e.section) + QLatin1Char(',') + diffChangeName(e.section, e.change) +
                             QLatin1Char(',') + csvField(e.key) + QLatin1Char(',');
        if (e.fields.isEmpty())
            csv += lead + QStringLiteral(",,\n");
        for (const DiffField &f : e.fields)
            csv += lead + f.name + QLatin1Char(',') + csvField(f.oldValue) + QLatin1Char(',') + csvField(f.newValue) +
                   QLatin1Char('\n');
    }
    return csv;
}

} // namespace qvx
