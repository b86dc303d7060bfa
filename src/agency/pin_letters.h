#pragma once

#include <QDate>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace qvx {

class Printer;

// Who sends the PIN letters and what every letter says alike.
struct PinLetterSender
{
    QString agencyName;
    QStringList agencyAddress; // return address lines
    QString filingUrl;         // what the desktop's ASP_URL is set to
    QDate deadline;            // invalid: "the date your agency sets"
};

// One credit union's letter.
struct PinLetter
{
    int charter = 0;
    QString name;
    QStringList mailing; // street, "city, state zip"; empty when none is on file
    QString pin;
};

// The mailing address of each charter's latest report on file (QVXReport's
// street, city, state and zip_code), as the lines of an envelope; charters
// without a report, or whose report has no street nor city, are left out.
bool readMailingAddresses(QSqlDatabase &db, const QList<int> &charters, QHash<int, QStringList> &addresses,
                          QString &error);

// One page per letter, in the report printouts' fonts: the agency's name and
// return address, the credit union's name and address where a window
// envelope shows them, its charter number and PIN, the deadline, and how to
// file through Courio. Ends the document.
void PrintPinLetters(Printer &printer, const PinLetterSender &sender, const QList<PinLetter> &letters);

// The letters into a new PDF file at path, created readable by its owner
// only and never over a file that is there (O_EXCL); a file left half
// written is removed. False with error set.
bool writePinLettersPdf(const QString &path, const PinLetterSender &sender, const QList<PinLetter> &letters,
                        QString &error);

// Creates path for writing, mode 0600, failing when anything is there (a
// symbolic link included). The descriptor, or -1 with error set.
int createPrivateFile(const QString &path, QString &error);

} // namespace qvx
