#pragma once

#include "report/report.h"

#include <QList>
#include <QString>

namespace qvx {

// What changed between two reports of one credit union, usually last year's
// and this year's: the header fields that differ, the officials and the
// branches added, removed (a branch closed) and changed, field by field.
enum class DiffSection { Header, Officials, Branches };
enum class DiffChange { Changed, Added, Removed };

struct DiffField
{
    QString name;  // the report file's name of the field (cu_name, title, zipcode)
    QString label; // what the report's windows call it
    QString oldValue;
    QString newValue;
    // The values as the report's windows show them: a phone number
    // "(302) 555-0100" (a foreign branch's as written), the senior executive
    // officer answer "Yes" or "No"; the stored value otherwise.
    QString oldShown = QString();
    QString newShown = QString();

    bool operator==(const DiffField &) const = default;
};

struct DiffEntry
{
    DiffSection section = DiffSection::Header;
    DiffChange change = DiffChange::Changed;
    // An official's "Last, First", a branch's "Name, Street"; empty for the header.
    QString key;
    // Changed: the fields that differ. Added or removed: the row's filled
    // fields besides its key, with the other side empty.
    QList<DiffField> fields;
};

struct ReportDiff
{
    // The header first, then the officials, then the branches; within a list
    // the added, then the removed, then the changed rows, each in report order.
    QList<DiffEntry> entries;
    bool isEmpty() const { return entries.isEmpty(); }
};

// Compares older with newer. Values are compared without their surrounding
// blanks and otherwise exactly. An official is matched by last and first name,
// a branch by name and street, each without regard to letter case or
// surrounding blanks; rows sharing a key within a report are matched in their
// order, so two officials of the same name are two rows on either side. The
// account number of an official is not compared: a report file does not keep
// it, so a file compared with the central database's copy would always differ.
ReportDiff CompareReports(const Report &older, const Report &newer);

// "header", "officials", "branches".
QString diffSectionName(DiffSection section);
// "changed", "added", "removed"; a removed branch is "closed".
QString diffChangeName(DiffSection section, DiffChange change);

// The comparison as plain text: a heading per section with something in it,
// an entry per line ("added: Smith, John"), its fields indented below it
// ("Title: Secretary -> Treasurer"); "No differences." when there are none.
// Keys and values are shown as terminalText shows them: a line end in one is
// " / ", a control character \xNN, so every line is what it says it is.
QString diffText(const ReportDiff &diff);

// The comparison as CSV (RFC 4180 quoting, LF line ends): the header line
// DiffCsvHeader, then one line per field of each entry; an added or removed
// row without fields besides its key gets one line with the field empty.
// Keys and values are written as spreadsheetCsvField writes them.
QString diffCsv(const ReportDiff &diff);
inline const QString DiffCsvHeader = QStringLiteral("section,change,key,field,old,new");

} // namespace qvx
