#pragma once

#include "report/report_diff.h"

#include <QString>

namespace qvx {

class Printer;

// What a printed comparison shows above its lines.
struct ComparisonPrintHeading
{
    QString heading;    // which reports these are, as the window says it
    QString olderTitle; // the captions of the two value columns
    QString newerTitle;
    QString printedOn; // MM/DD/YYYY
};

// Prints the comparison on portrait pages and ends the document: the heading
// on the first page, the column captions at the top of every page, then each
// section with its rows. Added and removed rows are printed with all their
// fields (paper cannot be expanded); values are shown as the window shows them
// and wrapped within their column, never cut. The job goes on past any
// printer operation that fails.
void PrintComparison(Printer &printer, const ComparisonPrintHeading &heading, const ReportDiff &diff);

// "Officials (1 added, 2 changed)": a section's heading with its counts, as
// the window and the printout show it.
QString comparisonSectionHeading(const ReportDiff &diff, DiffSection section);

// A row's line: an added or removed official as "Last, First — Title", as an
// examiner reads a list of officials; any other row by its key.
QString comparisonEntryLine(const DiffEntry &e);

} // namespace qvx
