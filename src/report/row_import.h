#pragma once

#include "report/report.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qvx {

// The two row lists of the report that rows can be pasted or imported into.
enum class RowList { Officials, Branches };

// The most entries the windows let a list hold (50 officials, 200 branches).
int rowListLimit(RowList list);
// "official" or "branch", and their plurals, for the texts that name a list's entries.
QString rowEntryName(RowList list);
QString rowEntriesName(RowList list);

// A column of a list as pasted rows fill it: its name in the report file,
// which a header row uses, and the caption it is shown under.
struct ImportColumn
{
    QString fieldName;
    QString caption;
};
// The list's columns in the order rows without a header row give them: the
// order of the list and of the report file, which the grid's columns follow.
const QList<ImportColumn> &importColumns(RowList list);

// One cell of a pasted row, judged as typing it into its field would judge it.
struct ImportCell
{
    QString given;        // the text pasted, blanks around it removed
    QString stored;       // what the list will hold
    QString refusal;      // why the field cannot take it; empty when it can
    bool blanked = false; // refused, and taken blank as asked
};

// One pasted row: its cells in the list's column order and what becomes of it.
struct ImportRow
{
    int line = 0; // the line of the text the row starts on
    QList<ImportCell> cells;
    QString rowRefusal; // why the row as a whole is not taken, beside its cells
    int target = -1;    // the list row it will take; -1 when it is not taken

    bool taken() const { return target >= 0; }
    // Every reason the row is not taken, each cell's under its column's caption.
    QStringList reasons(RowList list) const;
};

// What a paste would do to one list, worked out before anything changes.
struct ImportPlan
{
    RowList list = RowList::Officials;
    // Why the text cannot be taken at all; no rows are given then.
    QString problem;
    bool headerRow = false;
    QList<ImportRow> rows; // the text's rows in order, empty lines left out
    int firstTarget = 0;   // the list row the first row taken goes to

    int takenCount() const;
    int refusedCount() const;
};

// The largest text a paste or import reads, and the most rows it considers:
// no list holds more than 200, so more than this is no list of the report.
inline constexpr qsizetype MaxImportCharacters = 1024 * 1024;
inline constexpr int MaxImportRows = 1000;

// Reads text (tab-separated or CSV, with or without a header row naming the
// report file's fields in any letter case) as rows for list, which holds
// countNow entries. Each value goes through its field's entry rules; rows
// whose cells all pass are taken, in order, while the list has room. With
// blankRefused a row refused only for some of its cells (not its name, not its
// shape) is taken with those cells blank instead.
ImportPlan planRowImport(const QString &text, RowList list, int countNow, bool blankRefused = false);

// The text of a file chosen for an import: UTF-8 with or without a byte-order
// mark, or else Windows-1252, as older spreadsheets save CSV. A file that is
// not there, not a regular file, larger than an import reads or unreadable
// gives an empty text and says why in problem.
QString readImportFile(const QString &path, QString &problem);

// Appends the rows plan takes to the report's list, in order. A plan made for
// another count of entries changes nothing and answers false.
bool applyRowImport(const ImportPlan &plan, Report &report);

// Puts the rows plan takes in place of the whole list, for this year's list
// pasted over last year's. plan is made for an empty list (countNow 0); one
// made otherwise, or that takes no row, changes nothing and answers false.
bool replaceWithRowImport(const ImportPlan &plan, Report &report);

} // namespace qvx
