/*
 * Runs the import and export commands against the central database. importCommand strips the two
 * flags, takes --db and exactly two words, and accepts a regular file of at most 64 MiB. It then
 * opens the database, runs the charter or former-name import, closes the connection and reports
 * the outcome, exiting 0, 1 or 2. exportCommand parses --db and one word the same way, writes the
 * CSV into a string and copies it to out only when the export succeeded. openFor and close share
 * one fixed connection name, and a connection that was opened is closed before any result is
 * printed.
 */
#include "agency/import_command.h"

#include "agency/charter_import.h"
#include "agency/command_options.h"
#include "central/central_database.h"
#include "central/schema_use.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace qvx {

namespace {

// The one connection name that openFor opens and close removes.
const QString ImportConnection = QStringLiteral("qvx5-agency-import");

// Far beyond any agency's charter list; a larger file is a wrong file.
constexpr qint64 MaxImportBytes = 64 * 1024 * 1024;

bool knownList(const QString &what)
{
    // Exact, case-sensitive match: "Charters" is not a known list.
    return what == QLatin1String("charters") || what == QLatin1String("former-names");
}

// Opens the database the command names, as init left it: a missing SQLite
// file is not made here (a mistyped path is no new agency), and a schema of
// another version is init's to bring up to date.
bool openFor(const QString &address, QSqlDatabase &db, QTextStream &err)
{
    QString error;
    db = openCentralDatabaseForUse(address, ImportConnection, error);
    // An invalid handle means the open failed, and error holds the reason to print.
    if (!db.isValid()) {
        err << error << Qt::endl;
        return false;
    }
    return true;
}

void close(QSqlDatabase &db)
{
    // The handle is dropped before the connection is removed, since Qt warns when a connection is
    // removed while a QSqlDatabase still refers to it.
    db = QSqlDatabase();
    closeCentralDatabase(ImportConnection);
}

} // namespace

QString importExportUsage()
{
    // The help text for both commands, shown on misuse and by the tool's --help.
    return QStringLiteral("  qvx5-agency import charters FILE.csv --db ADDRESS [--dry-run]\n"
                          "                    [--remove-missing]\n"
                          "      Loads the charter list (CU030) from CSV whose first row names the\n"
                          "      columns CU_Number,CU_Name,Region,SE,District,state,status and,\n"
                          "      optionally, Join_Number, in any order and letter case. A charter in the\n"
                          "      table is updated and keeps its join number; a new one gets the\n"
                          "      Join_Number given or the next free one. --remove-missing removes the\n"
                          "      charters not in the file that have no reports. A file with a bad row\n"
                          "      changes nothing; the bad rows are listed by line (the first 1,000,\n"
                          "      then how many more). A text holding NUL or another character that XML\n"
                          "      does not allow is a bad row. The file (at most 64 MiB) is read as it\n"
                          "      goes, not held whole: as UTF-8 (a byte-order mark or none) when all of\n"
                          "      it is, else as Windows-1252, as older spreadsheets save it (both lists).\n"
                          "  qvx5-agency import former-names FILE.csv --db ADDRESS [--dry-run]\n"
                          "                    [--remove-missing]\n"
                          "      Loads former names (cu110) from CSV with the columns CU_Number,Old_Name;\n"
                          "      each charter must be in CU030. --remove-missing removes the former\n"
                          "      names that the file does not name. --dry-run (both) lists what the\n"
                          "      import would change and writes nothing.\n"
                          "  qvx5-agency export charters|former-names --db ADDRESS\n"
                          "      Writes the same CSV to standard output, ordered by CU_Number. Every cell\n"
                          "      is written exactly as stored (a leading =, +, - or @ included), so that\n"
                          "      export, edit and import change only what was edited.\n");
}

int importCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QStringList rest = args;
    ImportOptions options;
    // removeAll returns how many were removed, so a flag given twice still counts once. Flags are
    // removed first, so takeOptions sees only --db and the words.
    options.dryRun = rest.removeAll(QStringLiteral("--dry-run")) > 0;
    options.removeMissing = rest.removeAll(QStringLiteral("--remove-missing")) > 0;
    QHash<QString, QString> v;
    QStringList positional;
    QString error;
    if (!takeOptions(rest, {QStringLiteral("db")}, v, positional, error)) {
        err << error << Qt::endl << "Usage:\n" << importExportUsage();
        return 2;
    }
    const QString address = v.value(QStringLiteral("db"));
    // Exactly the list name and the file; a missing --db value is misuse too.
    if (positional.size() != 2 || !knownList(positional.at(0)) || address.isEmpty()) {
        err << "Usage:\n" << importExportUsage();
        return 2;
    }
    const QString what = positional.at(0);
    const QString path = positional.at(1);

    // The file is read as the import goes, a piece at a time; only what
    // stands at path as a regular file is taken, since a pipe or a device
    // has no size to judge it by.
    QFile file(path);
    // A missing path falls through to open, which reports the system's reason; a folder, pipe or
    // device that exists is refused here.
    if (QFileInfo(path).exists() && !QFileInfo(path).isFile()) {
        err << "Cannot read " << path << ": it is not a regular file." << Qt::endl;
        return 2;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        err << "Cannot read " << path << ": " << file.errorString() << Qt::endl;
        return 2;
    }
    // A file of 70,000,000 bytes is over 67,108,864 and is refused; the message prints the limit
    // as 64 MiB.
    if (file.size() > MaxImportBytes) {
        err << path << " is larger than " << MaxImportBytes / (1024 * 1024) << " MiB; it is not a charter list."
            << Qt::endl;
        return 2;
    }

    QSqlDatabase db;
    if (!openFor(address, db, err))
        return 2;
    ImportOutcome outcome;
    // what has passed knownList, so anything but "charters" is former-names.
    const ImportResult result = what == QLatin1String("charters")
                                    ? importCharters(db, file, options, outcome, error)
                                    : importFormerNames(db, file, options, outcome, error);
    // Closed before reporting, so the connection is gone whatever the result.
    close(db);

    // Failed means the import could not run; Refused, below, means rows were rejected and nothing
    // was written.
    if (result == ImportResult::Failed) {
        err << "Nothing was imported: " << error << Qt::endl;
        return 2;
    }
    if (result == ImportResult::Refused) {
        // One problem reads "One row is"; two or more read "These rows are".
        err << path << " was not imported; nothing was changed. "
            << (outcome.problems.size() == 1 ? "One row is" : "These rows are") << " in the way:" << Qt::endl;
        for (const QString &problem : std::as_const(outcome.problems))
            err << "  " << problem << '\n';
        if (outcome.moreProblems > 0)
            err << "  and " << outcome.moreProblems << " more" << '\n';
        // The lines end in '\n', which does not flush, so the stream is flushed before returning.
        err.flush();
        return 1;
    }
    if (options.dryRun) {
        out << "Dry run: nothing was written. The import would:" << Qt::endl;
        for (const QString &change : std::as_const(outcome.changes))
            out << "  " << change << '\n';
    }
    // Charters listed as kept because they have reports.
    if (!outcome.kept.isEmpty()) {
        out << "Kept, since they have reports:" << '\n';
        for (const QString &kept : std::as_const(outcome.kept))
            out << "  " << kept << '\n';
    }
    out << outcome.added << " added, " << outcome.changed << " changed, " << outcome.unchanged << " unchanged";
    // The removed count is printed only when --remove-missing was given, e.g. "3 added, 1 changed,
    // 10 unchanged, 2 removed (dry run)."
    if (options.removeMissing)
        out << ", " << outcome.removed << " removed";
    out << (options.dryRun ? " (dry run)." : ".") << Qt::endl;
    return 0;
}

int exportCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QHash<QString, QString> v;
    QStringList positional;
    QString error;
    if (!takeOptions(args, {QStringLiteral("db")}, v, positional, error)) {
        err << error << Qt::endl << "Usage:\n" << importExportUsage();
        return 2;
    }
    const QString address = v.value(QStringLiteral("db"));
    // Export takes exactly one word, the list name.
    if (positional.size() != 1 || !knownList(positional.at(0)) || address.isEmpty()) {
        err << "Usage:\n" << importExportUsage();
        return 2;
    }
    QSqlDatabase db;
    if (!openFor(address, db, err))
        return 2;
    // The whole list is written to a string first, so that a failed query
    // never leaves half a file on standard output.
    QString csv;
    QTextStream text(&csv);
    const bool ok = positional.at(0) == QLatin1String("charters") ? exportCharters(db, text, error)
                                                                  : exportFormerNames(db, text, error);
    close(db);
    if (!ok) {
        err << "Nothing was exported: " << error << Qt::endl;
        return 2;
    }
    // The text stream buffers, so it is flushed into csv before csv is written out.
    text.flush();
    out << csv;
    out.flush();
    return 0;
}

} // namespace qvx
