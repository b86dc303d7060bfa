#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QIODevice;
class QTextStream;

namespace qvx {

// The widest value each text column of the charter list takes on import. The
// tables hold unbounded text; these keep a slip in a spreadsheet (a cell
// pasted into the wrong column) out of the search results.
namespace charter_width {
constexpr int CU_Name = 100;
constexpr int Region = 10;
constexpr int SE = 10;
constexpr int state = 2;
constexpr int status = 20;
constexpr int Old_Name = 100;
// Charter numbers are what the entry form's five digits hold; districts are
// numbers of the same size.
constexpr int MaxCharter = 99999;
constexpr int MaxDistrict = 99999;
} // namespace charter_width

// The most bad rows an import lists; a file with more is refused all the
// same, and the rest are counted.
constexpr int MaxListedProblems = 1000;

struct ImportOptions
{
    bool dryRun = false;        // read and compare only; nothing is written
    bool removeMissing = false; // rows not in the file go (charters only when they have no reports)
};

// What an import did, or would do on a dry run.
struct ImportOutcome
{
    int added = 0;
    int changed = 0;
    int unchanged = 0;
    int removed = 0;
    QStringList kept;    // charters not in the file that stay because they have reports
    QStringList changes; // on a dry run, one line per row added, changed or removed
    // "line N: reason" for the bad rows of a refused file, in the order of
    // their lines: the first MaxListedProblems, and how many more there are.
    QStringList problems;
    qint64 moreProblems = 0;
};

enum class ImportResult {
    Done,    // written (or, on a dry run, compared)
    Refused, // the file has bad rows; problems lists them and nothing changed
    Failed,  // the database failed; error says why and nothing changed
};

// Imports the charter list (CU030) from CSV whose first row names the columns
// CU_Number, CU_Name, Region, SE, District, state, status and, optionally,
// Join_Number, in any order and letter case. A charter in the table is
// updated in place and keeps its join number; a new one gets the join number
// given, or the next free one. All or nothing, in one transaction. The file
// is read as a stream, in the memory of the good rows (at most one per
// charter number) and of the problems listed; a text with a character that
// XML does not allow (a NUL, say) is a bad row.
ImportResult importCharters(QSqlDatabase &db, QIODevice &csv, const ImportOptions &options, ImportOutcome &outcome,
                            QString &error);

// Imports former names (cu110) from CSV with the columns CU_Number and
// Old_Name; each charter must be in CU030, whose join number the row is
// stored under. A former name already recorded for the charter (letter case
// aside) counts as unchanged, or changed when only its letter case differs.
// The rows are written as they are read, inside the one transaction, which
// a bad row anywhere rolls back.
ImportResult importFormerNames(QSqlDatabase &db, QIODevice &csv, const ImportOptions &options, ImportOutcome &outcome,
                               QString &error);

// The same imports of CSV already in memory.
ImportResult importCharters(QSqlDatabase &db, const QByteArray &csv, const ImportOptions &options,
                            ImportOutcome &outcome, QString &error);
ImportResult importFormerNames(QSqlDatabase &db, const QByteArray &csv, const ImportOptions &options,
                               ImportOutcome &outcome, QString &error);

// The charter list, or the former names with their charter numbers, as CSV
// with the header row the imports take, ordered by charter number.
bool exportCharters(QSqlDatabase &db, QTextStream &out, QString &error);
bool exportFormerNames(QSqlDatabase &db, QTextStream &out, QString &error);

} // namespace qvx
