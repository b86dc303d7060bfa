#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace qvx {

class Printer;
class Report;

// Where the printout's positions come from (twips).
namespace printlayout {
inline constexpr int TwoInches = 2880;
inline constexpr int OneInch = 1440;
inline constexpr int HalfInch = 720;
// The comments are wrapped at this many characters, indented by this much.
inline constexpr int CommentWidth = 70;
inline constexpr int CommentIndent = OneInch;
// The width of the printable area the printout is laid out for (8 inches).
inline constexpr int PrintableWidth = 4 * TwoInches;
} // namespace printlayout

// The page estimate the print dialog offers: 1 for up to five officials, then
// one more page per nine. It leaves out the branch and closing pages.
qint16 CountPrintPages(int officialCount);

// Prints the whole report and ends the document: page 1 with the heading, the
// framed header block and five officials, eight officials on each further page,
// the branches two abreast sixteen to a page, then the closing statements.
// setStatus gets "Printing..." first and "Ready" last. The job goes on past any
// printer operation that fails.
void PrintReport(const Report &report, Printer &printer, const std::function<void(const QString &)> &setStatus = {});

// Prints text in pieces of at most maximum characters, each on its own line at
// x = indent, breaking after the last blank of a piece or after a carriage
// return and the character following it. A run of more than maximum characters
// with neither is cut at maximum. A piece wider than the printable area is
// shortened to fit.
void PrintWrappedText(Printer &printer, const QString &text, int maximum, int indent);

// text as it fits into available twips in the printer's current font: whole,
// or its longest beginning followed by an ellipsis.
QString FitText(Printer &printer, const QString &text, int available);

// A list printout's page heading: title in bold at 12 points on the left,
// "Printed <printedOn>    Page N" (or just "Page N") at 8 points flush with
// width on the right; the printer is left at the line under the title, at x 0.
void PrintListPageHeading(Printer &printer, int width, const QString &title, const QString &printedOn, int page);

// The first line of every page after page 1.
QString PageLine(const Report &report, int page);

// A number as the old conversion wrote it: a blank where a minus sign would stand.
QString signedNumberText(int number);

} // namespace qvx
