#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qvx {

class Printer;
struct AppState;

// The text of the printed Courio confirmation: its heading line, then the
// upload time (general date-and-time form of now), charter number, charter
// name, report date and upload status, each after an empty line; then the
// lines of the post's receipt, when one came. Lines are separated by CR LF.
QString ConfirmationPrintText(const AppState &state, const QDateTime &now);

// Prints the confirmation on one page in Arial 10 pt and ends the document:
// four empty lines, the first line of text in bold, the other lines regular.
// A line wider than the page goes on over the next lines, under its own
// beginning; only the heading is cut to the page.
void PrintConfirmation(Printer &printer, const QString &text);

// line as the lines it takes at width twips in the printer's current font,
// each after the first under the beginning of line (its leading blanks
// repeated): broken after a blank where one is, else where the width ends.
QStringList WrapToWidth(Printer &printer, const QString &line, int width);

} // namespace qvx
