#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class QTextStream;

namespace qvx {

// Which charters pin issue gives a new PIN.
enum class PinIssueScope { Missing, All, Listed };

// A charter of CU030 that is to get a PIN, and the PIN it got once issued.
struct IssuedPin
{
    int charter = 0;
    QString name; // CU_Name
    QString pin;
};

// The charters of CU030 in scope, by charter number: those without a PIN
// (Missing), all of them (All), or those listed (Listed, each once); listed
// charters that are not in CU030 go to unknown, and then nothing else is
// returned. False with error set when the database cannot be read.
bool chartersToIssue(QSqlDatabase &db, PinIssueScope scope, const QList<int> &listed, QList<IssuedPin> &charters,
                     QList<int> &unknown, QString &error);

// Reads the charter numbers of a --charters file: one a line, blank lines
// and lines starting with # skipped, blanks around a number allowed. False
// with error naming the bad lines (at most ten, then a count).
bool readCharterList(const QString &path, QList<int> &charters, QString &error);

struct PinIssueSettings
{
    int batchSize = 200; // charters per transaction
    int processes = 0;   // hashing processes; 0: one per core
    // Missing: a charter that got a PIN from elsewhere since it was chosen
    // keeps it (and is left out of what is issued).
    bool onlyWithoutPin = false;
};

struct PinIssueOutcome
{
    QList<IssuedPin> issued; // committed, in the order of charters
    QList<int> keptOwnPin;   // onlyWithoutPin: charters that had one by then
    QString error;           // why it stopped; empty when every batch went in
};

// Where a batch's PINs go besides the database: write (false with error
// set stops the run) runs inside the batch's transaction, before its commit;
// unwrite takes the last write back when that commit fails.
struct PinIssueSink
{
    std::function<bool(const QList<IssuedPin> &batch, QString &error)> write;
    std::function<void()> unwrite;
};

// Draws a PIN for each charter (as pin set --generate does), hashes them in
// child processes on every core (Argon2id), and stores them a batch at a time, each batch in one
// transaction that replaces the batch's PINs: a charter has its old PIN or
// its new one, never none. A failing batch ends the run; the batches before
// it stay issued.
PinIssueOutcome issuePins(QSqlDatabase &db, QList<IssuedPin> charters, const PinIssueSettings &settings,
                          const PinIssueSink &sink = {});

// qvx5-agency pin issue (--missing | --all | --charters FILE) --out PINS.csv
// [--letters LETTERS.pdf ...] --db ADDRESS. args are the words after
// "issue". Exit 0 when every PIN was issued, 1 when refused (an existing
// output file, unknown charters) or stopped part-way, 2 when misused or the
// database cannot be used.
int pinIssueCommand(const QStringList &args, QTextStream &out, QTextStream &err);

// The usage lines of pin issue, for the tool's --help.
QString pinIssueUsage();

// Whether the words after the program name make letters, so that main makes
// a QGuiApplication (fonts, painting) rather than a QCoreApplication.
bool agencyCommandNeedsGui(const QStringList &args);

} // namespace qvx
