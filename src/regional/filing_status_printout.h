#pragma once

#include "regional/filing_status.h"

#include <QImage>
#include <QList>
#include <QString>

namespace qvx {

class Printer;

// What a printed filing status shows above its table.
struct FilingStatusPrintHeading
{
    int year = 0;
    QString counts;    // the counts line, as the window shows it
    QString filter;    // what is listed, e.g. "Shown: not filed; state VA"; may be empty
    QString printedOn; // MM/DD/YYYY
    bool logAvailable = false;
    QString deadline = QString(); // the year's deadline as deadlineText says it; empty when none (no column either)
    // The window's two charts as drawn; a null image leaves its place empty.
    QImage daysChart = QImage();
    QImage placesChart = QImage();
};

// Prints the rows in the order given on landscape pages and ends the document:
// a heading on the first page (the deadline under the counts, then the two
// charts side by side), the column captions at the top of every page,
// one line per credit union (the name and the last refusal wrapped over up
// to eight lines, other texts too wide for their column ending in an
// ellipsis) and the page number at the top right. The job goes on past any
// printer operation that fails.
void PrintFilingStatus(Printer &printer, const FilingStatusPrintHeading &heading, const QList<FilingStatusRow> &rows);

} // namespace qvx
