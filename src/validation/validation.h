#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qvx {

class Clock;
class Report;
struct AppState;

// Titles whose holder must be unique, and the one that may be repeated after a
// question.
inline const QString ViceChairTitle = QStringLiteral("Vice-Chairperson");

// Where a finding's fault lies: a header slot of the report window, a cell of
// an official's or a branch's row (Report's column numbers), or nowhere.
struct FindingTarget
{
    enum Area { None, Header, Official, Branch };
    Area area = None;
    int row = -1;   // the official's or branch's row; -1 for the header
    int field = -1; // header slot or row column
    bool operator==(const FindingTarget &) const = default;
};

// One line of the checks' findings with the place it is about; the text is
// the line as shown, without its line end.
struct Finding
{
    QString text;
    FindingTarget target;
};

// The findings of ValidateReport and CheckOfficialEntries, line by line, each
// with its target; the texts are exactly the lines of those two.
QList<Finding> ReportFindings(const Report &report, const QDate &today, int *viceChairCount = nullptr);
QList<Finding> OfficialEntryFindings(const Report &report);

// The findings of the report checks, one line per finding, each ending in CR LF;
// empty when the report passes. Dates are judged against today; a date written
// without a year falls in today's year. The report is not changed. The number of
// officials titled exactly Vice-Chairperson goes to viceChairCount when given.
QString ValidateReport(const Report &report, const QDate &today, int *viceChairCount = nullptr);

// The same over the program's report, with today's date from the clock; sets
// the shared ViceChairCount as every run does.
QString ValidateReport(AppState &state, const Clock &clock);

// The officials titled exactly Vice-Chairperson.
int ViceChairCount(const Report &report);

// The officials whose title or state is not an entry of the report window's
// pick-lists (the blank first entry never matches), one line each ending in LF.
QString CheckOfficialEntries(const Report &report);
QString CheckOfficialEntries(const Report &report, const QStringList &titles, const QStringList &states);

// The lines the messages window adds to its text when it shows the Courio
// confirmation: each line but the last ends in CR LF. A status of
// "Transmission Successful!" is replaced in state itself by
// "Data successfully uploaded" first. The lines of the post's receipt, when
// one came, follow the Status line.
QString CourioConfirmationLines(AppState &state, const QDateTime &now);

// The lines of a finding text without their line ends (CR LF or LF); trailing
// blanks stay, no empty line is made up at the end.
QStringList findingLines(const QString &text);

} // namespace qvx
