#pragma once

#include <QDateTime>
#include <QString>

namespace qvx {

class Printer;
struct AppState;

// The text of the printed Courio confirmation: its heading line, then the
// upload time (general date-and-time form of now), charter number, charter
// name, report date and upload status, each after an empty line. Lines are
// separated by CR LF.
QString ConfirmationPrintText(const AppState &state, const QDateTime &now);

// Prints the confirmation on one page in Arial 10 pt and ends the document:
// four empty lines, the first line of text in bold, the other lines regular.
void PrintConfirmation(Printer &printer, const QString &text);

} // namespace qvx
