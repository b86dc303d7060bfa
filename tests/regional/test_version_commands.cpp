// The versions of a charter's reports through the Regional Office's
// commands, on both engines: qvx5 history, retrieve --version and
// diff --version, and what a user's scope lets each of them hand over.

#include "agency_fixture.h"
#include "central/report_store.h"
#include "central/report_versions.h"
#include "central/sql_components.h"
#include "core/app_state.h"
#include "platform/clock.h"
#include "regional/diff_tool.h"
#include "regional/history_command.h"
#include "regional/regional_tool.h"
#include "regional/stream_dialogs.h"
#include "report/report_file.h"
#include "rules/delimited_text.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qvx;

namespace {

// Drives the Regional Office commands runHistoryCommand, runRetrieveCommand and runDiffCommand
// against a test central database, once per engine row added globally by test::addEngineRows. Each
// test builds a fresh Agency, files Harbor State reports into it through store at times counted
// from FirstStore, then runs a command through Agency::run, which captures the command's stdout
// and stderr and returns its exit code. Expected history rows are rebuilt from the very Report
// objects stored, so their SHA-256 comes from canonicalReportDocument rather than a fixed string.
// Agency::scope is called after the stores and before the command, so it narrows only what the
// command may hand over. FirstStore is the moment of the first store; later stores add whole
// seconds to it, so each version's stored time is known exactly.
const QDateTime FirstStore(QDate(2026, 3, 1), QTime(14, 5, 9), Qt::UTC);

// Charter 60000's report of a year in one of its forms: "a" as first filed,
// "b" with an official added and a new phone.
Report harbor(int year, const QString &form, int charter = 60000, const QString &state = QStringLiteral("MD"))
{
    Report r;
    r.setHeader(slot::cu_number, QString::number(charter));
    r.setHeader(slot::cu_name, QStringLiteral("Harbor State CU"));
    // The report date is June 30 of the given year, and that year is the one history and retrieve
    // number the versions under.
    r.setHeader(slot::Report_Date, QStringLiteral("06/30/") + QString::number(year));
    r.setHeader(slot::state, state);
    // Only form "b" gets the phone ending 0199, so diffing form a against form b shows exactly one
    // header change.
    r.setHeader(slot::phone, form == QLatin1String("b") ? QStringLiteral("3025550199") : QStringLiteral("3025550100"));
    Report::OfficialRow o{};
    o[ocol::lastname] = QStringLiteral("Brown");
    o[ocol::firstname] = QStringLiteral("Tom");
    o[ocol::title] = QStringLiteral("Treasurer");
    r.appendOfficial(o);
    // The row o is reused, and only lastname, firstname and title are overwritten; since o started
    // value-initialized, the other columns stay empty for both officials.
    if (form == QLatin1String("b")) {
        o[ocol::lastname] = QStringLiteral("Green");
        o[ocol::firstname] = QStringLiteral("Ann");
        o[ocol::title] = QStringLiteral("Director");
        r.appendOfficial(o);
    }
    Report::BranchRow b{};
    b[bcol::name] = QStringLiteral("Main Office");
    b[bcol::street] = QStringLiteral("1 Main St");
    // Both forms carry this single branch, so every version reports 1 branch.
    b[bcol::isforeign] = QStringLiteral("0");
    r.appendBranch(b);
    return r;
}

// Copies a Report into a StoredReport column by column and files it through StoreReport, returning
// StoreReport's message, which the tests treat as a refusal unless it is empty. Header slots run
// from 0 through slot::comments, official columns through ocol::email and branch columns through
// bcol::isforeign, all inclusive; any column past those bounds is not carried into the store.
QString store(test::TestCentralDatabase &db, const Report &r, const QString &by, const QDateTime &at)
{
    StoredReport s;
    for (int i = 0; i <= slot::comments; ++i)
        s.header << r.header(i);
    for (int o = 0; o < r.officialCount(); ++o) {
        QStringList row;
        for (int c = 0; c <= ocol::email; ++c)
            row << r.official(o, c);
        s.officials << row;
    }
    for (int b = 0; b < r.branchCount(); ++b) {
        QStringList row;
        for (int c = 0; c <= bcol::isforeign; ++c)
            row << r.branch(b, c);
        s.branches << row;
    }
    s.uploadedBy = by;
    s.uploadedAt = at;
    QSqlDatabase handle = db.db();
    return StoreReport(handle, s);
}

// A central database with charters 60000 (MD), 60001 (a report of MD in
// 2024, of VA in 2025) and 4100 (federal), and a Regional Office user over it.
struct Agency
{
    test::TestCentralDatabase db;
    AppState state;
    // run passes this fixed clock to each command, so anything a command dates comes from this
    // moment rather than from the wall clock.
    FixedClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
    // out and err hold only the text of the most recent run, because run clears them first.
    QString out;
    QString err;

    // Sets up a Regional Office session (appType "2") with level "A" in all four permission slots,
    // points it at the test database and registers the server components before the charters are
    // added. The states given here, MD for 60000 and 4100 and VA for 60001, are the ones the
    // state-level scope rows rely on.
    explicit Agency(const QString &engine) : db(engine)
    {
        state.appType = QStringLiteral("2");
        state.permissionLevels = {QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A")};
        state.serverDb = db.address();
        registerServerComponents(state);
        test::addCreditUnion(db, 60000, QStringLiteral("Harbor State CU"), QStringLiteral("1"), QStringLiteral("S2"), 4,
                             QStringLiteral("MD"), QStringLiteral("Active"), 124);
        test::addCreditUnion(db, 60001, QStringLiteral("Border State CU"), QStringLiteral("1"), QStringLiteral("S2"), 4,
                             QStringLiteral("VA"), QStringLiteral("Active"), 126);
        test::addCreditUnion(db, 4100, QStringLiteral("Granite FCU"), QStringLiteral("1"), QStringLiteral("S2"), 4,
                             QStringLiteral("MD"), QStringLiteral("Active"), 125);
    }

    // Changes only the first permission level, which the tests vary among "A", "G" and "S",
    // together with the scope code and the employee region; the other three levels stay "A".
    void scope(const QString &addLevel, const QString &code, const QString &region = QStringLiteral("1"))
    {
        state.permissionLevels[0] = addLevel;
        state.scopeCode = code;
        state.employeeRegion = region;
    }

    using Command = int (*)(AppState &, const QStringList &, QTextStream &, QTextStream &, Clock &);
    // Runs the command with text streams writing into out and err and flushes both before
    // returning, so once run returns the strings hold exactly this run's text. The return value is
    // the command's exit code, unchanged.
    int run(Command command, const QStringList &args)
    {
        out.clear();
        err.clear();
        QTextStream o(&out);
        QTextStream e(&err);
        const int rc = command(state, args, o, e, clock);
        o.flush();
        e.flush();
        return rc;
    }
};

} // namespace

// Each private slot is a test; a slot with a _data partner runs once per row of that table,
// crossed with the engine rows from initTestCase_data.
class TestVersionCommands : public QObject
{
    Q_OBJECT

private slots:
    // Points XDG_RUNTIME_DIR at the existing temp directory before any test runs, so code that
    // looks up a runtime directory finds one.
    void initTestCase() { qputenv("XDG_RUNTIME_DIR", QDir::tempPath().toLocal8Bit()); }
    // Every test reads its engine row with QFETCH_GLOBAL(QString, engine) and builds its Agency on
    // that engine.
    void initTestCase_data() { test::addEngineRows(); }
    void history_afterStores_data();
    void history_afterStores();
    void history_textTableAndRefusals();
    void history_scope_data();
    void history_scope();
    void retrieveVersion_writesTheVersionAsStored();
    void retrieveVersion_refusals_data();
    void retrieveVersion_refusals();
    void diffVersion_data();
    void diffVersion();
};

void TestVersionCommands::history_afterStores_data()
{
    // Each store: "BY YEAR FORM" (BY Courio is a filing, else an office upload by that employee).
    QTest::addColumn<QStringList>("stores");
    QTest::addColumn<QString>("year"); // "" for every year
    // The rows expected, newest first: "YEAR VERSION STORE", STORE the index of
    // the store whose report, time and sender the version must carry.
    QTest::addColumn<QStringList>("rows");
    // The channel of a store does not affect its number: in both orders the second store is
    // version 2, and its row points at store 1.
    QTest::newRow("a filing, then an office upload")
        << QStringList{"Courio 2025 a", "md12 2025 b"} << "2025" << QStringList{"2025 2 1", "2025 1 0"};
    QTest::newRow("an office upload, then a filing")
        << QStringList{"md12 2025 a", "Courio 2025 b"} << "2025" << QStringList{"2025 2 1", "2025 1 0"};
    // Numbered by the report's own year, whenever it was filed.
    QTest::newRow("a filing dated another year, one year asked")
        << QStringList{"Courio 2025 a", "Courio 2024 b", "md12 2025 b"} << "2025"
        << QStringList{"2025 2 2", "2025 1 0"};
    // With no year given, years are listed newest first and each year is numbered on its own.
    // Store 1, the filing dated 2024, is version 1 of 2024, while stores 0 and 2 become versions 1
    // and 2 of 2025.
    QTest::newRow("a filing dated another year, every year")
        << QStringList{"Courio 2025 a", "Courio 2024 b", "md12 2025 b"} << ""
        << QStringList{"2025 2 2", "2025 1 0", "2024 1 1"};
    // The same report filed twice still yields two versions; the test body also checks that their
    // hashes match.
    QTest::newRow("two filings of one report")
        << QStringList{"Courio 2025 a", "Courio 2025 a"} << "2025" << QStringList{"2025 2 1", "2025 1 0"};
}

void TestVersionCommands::history_afterStores()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(QStringList, stores);
    QFETCH(QString, year);
    QFETCH(QStringList, rows);
    Agency agency(engine);
    QVERIFY2(agency.db.isValid(), qPrintable(agency.db.error()));
    QList<Report> reports;
    // Store i is dated FirstStore plus i hours, so store 0 lands at 14:05:09Z and store 1 at
    // 15:05:09Z; the expected stored_at is rebuilt from the store index in the same way.
    for (int i = 0; i < stores.size(); ++i) {
        const QStringList step = stores.at(i).split(QLatin1Char(' '));
        reports << harbor(step.at(1).toInt(), step.at(2));
        const QString refused = store(agency.db, reports.last(), step.at(0), FirstStore.addSecs(3600 * i));
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
    }

    // The year argument is optional, and --csv always comes after the year when both are given.
    QStringList args{QStringLiteral("60000")};
    if (!year.isEmpty())
        args << year;
    QCOMPARE(agency.run(runHistoryCommand, args << QStringLiteral("--csv")), 0);
    QVERIFY2(agency.err.isEmpty(), qPrintable(agency.err));
    QStringList lines = agency.out.split(QLatin1Char('\n'));
    QCOMPARE(lines.takeFirst(),
             QStringLiteral("year,version,report_date,stored_at,uploaded_by,channel,officials,branches,sha256"));
    // Output ending in a newline leaves an empty last element after the split; taking it off
    // checks that the output does end that way and leaves only data rows.
    QCOMPARE(lines.takeLast(), QString());
    QStringList expected;
    for (const QString &row : rows) {
        const QStringList r = row.split(QLatin1Char(' '));
        const int at = r.at(2).toInt();
        // The sender is the first word of that store's spec. Only "Courio" maps to the Courio
        // channel; any other sender maps to Office.
        const QString by = stores.at(at).section(QLatin1Char(' '), 0, 0);
        const Report &report = reports.at(at);
        // The SHA-256 is that of the report's one canonical document.
        expected << QStringList{r.at(0),
                                r.at(1),
                                report.header(slot::Report_Date),
                                isoUtc(FirstStore.addSecs(3600 * at)),
                                by,
                                by == QLatin1String("Courio") ? QStringLiteral("Courio") : QStringLiteral("Office"),
                                QString::number(report.officialCount()),
                                QString::number(report.branchCount()),
                                sha256Hex(canonicalReportDocument(report, 2026))}
                        .join(QLatin1Char(','));
    }
    QCOMPARE(lines, expected);
    // Identical content must hash identically: everything from field 8 on, which is the sha256
    // column, matches for both versions.
    if (QTest::currentDataTag() == QLatin1String("two filings of one report"))
        QCOMPARE(lines.at(0).section(QLatin1Char(','), 8), lines.at(1).section(QLatin1Char(','), 8));
}

void TestVersionCommands::history_textTableAndRefusals()
{
    QFETCH_GLOBAL(QString, engine);
    Agency agency(engine);
    QVERIFY2(agency.db.isValid(), qPrintable(agency.db.error()));
    QVERIFY(store(agency.db, harbor(2025, QStringLiteral("a")), QStringLiteral("Courio"), FirstStore).isEmpty());
    // What a login named is shown as plain text, and arrives in a spreadsheet as text.
    const QString forged = QStringLiteral("=cmd\x1b[2J\nmd12");
    // Stored 60 seconds after the first, at 14:06:09Z, this is version 2, and its sender holds a
    // leading =, an escape byte and a newline.
    QVERIFY(store(agency.db, harbor(2025, QStringLiteral("b")), forged, FirstStore.addSecs(60)).isEmpty());
    const QString shaA = sha256Hex(canonicalReportDocument(harbor(2025, QStringLiteral("a")), 2026));
    const QString shaB = sha256Hex(canonicalReportDocument(harbor(2025, QStringLiteral("b")), 2026));

    // In the text table the sender's escape byte shows as the literal characters \x1b and its
    // newline as " / ", columns are padded to fixed widths, and the newest version comes first.
    QCOMPARE(agency.run(runHistoryCommand, {QStringLiteral("60000"), QStringLiteral("2025")}), 0);
    QCOMPARE(agency.out,
             QString(QStringLiteral("Charter 60000, 2025: 2 versions\n"
                            "Year  Version  Report date  Stored at (UTC)       By                  Channel  "
                            "Officials  Branches  SHA-256\n"
                            "2025  2        06/30/2025   2026-03-01T14:06:09Z  =cmd\\x1b[2J / md12  Office   2  "
                            "        1         ") +
                 shaB +
                 QStringLiteral("\n"
                                "2025  1        06/30/2025   2026-03-01T14:05:09Z  Courio              Courio   1  "
                                "        1         ") +
                 shaA + QLatin1Char('\n')));
    QCOMPARE(agency.run(runHistoryCommand, {QStringLiteral("60000"), QStringLiteral("2025"), QStringLiteral("--csv")}),
             0);
    // In CSV the sender keeps its raw control characters but is quoted, because it holds a
    // newline, and it is prefixed with an apostrophe, so a spreadsheet takes the leading = as
    // text.
    QVERIFY2(agency.out.contains(QStringLiteral(",\"'=cmd\x1b[2J\nmd12\",Office,")), qPrintable(agency.out));

    // A year with nothing on file exits 1, names the year in the message and prints nothing to
    // stdout.
    QCOMPARE(agency.run(runHistoryCommand, {QStringLiteral("60000"), QStringLiteral("2019")}), 1);
    QCOMPARE(agency.out, QString());
    QCOMPARE(agency.err, QStringLiteral("No version of charter 60000's 2019 report is on file.\n"));
    // Charter 4100 exists as a credit union but has no stored report here, so with no year given
    // the message speaks of its reports in general.
    QCOMPARE(agency.run(runHistoryCommand, {QStringLiteral("4100")}), 1);
    QCOMPARE(agency.err, QStringLiteral("No version of charter 4100's reports is on file.\n"));
    // Each malformed call exits 2 with the usage on stderr and nothing on stdout: no charter, a
    // charter with a non-digit, a two-digit year, two years, and the misspelled flag --cvs.
    for (const QStringList &bad : {QStringList{}, QStringList{QStringLiteral("6000x")},
                                   QStringList{QStringLiteral("60000"), QStringLiteral("25")},
                                   QStringList{QStringLiteral("60000"), QStringLiteral("2025"), QStringLiteral("2024")},
                                   QStringList{QStringLiteral("60000"), QStringLiteral("--cvs")}}) {
        QCOMPARE(agency.run(runHistoryCommand, bad), 2);
        QVERIFY2(agency.err.startsWith(QStringLiteral("usage: qvx5 history CHARTER")), qPrintable(agency.err));
        QVERIFY(agency.out.isEmpty());
    }
}

void TestVersionCommands::history_scope_data()
{
    QTest::addColumn<QString>("addLevel");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("charter");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("years"); // of the versions listed, newest first
    QTest::addColumn<QString>("err");
    // Level A sees both of 60001's versions whatever the region.
    QTest::newRow("agency-wide") << "A"
                                 << ""
                                 << "1"
                                 << "60001" << 0 << QStringList{"2025", "2024"} << "";
    // The retrieval holds a region's staff to nothing: nor does the history.
    QTest::newRow("region level, another region")
        << "G"
        << ""
        << "7"
        << "60001" << 0 << QStringList{"2025", "2024"} << "";
    // A state-level user reads a version as its report on file: 60001's 2025
    // report names VA, its 2024 report MD.
    QTest::newRow("state level, a report of each state") << "S"
                                                         << "MD"
                                                         << "1"
                                                         << "60001" << 0 << QStringList{"2024"} << "";
    QTest::newRow("state level, the other state") << "S"
                                                  << "VA"
                                                  << "1"
                                                  << "60001" << 0 << QStringList{"2025"} << "";
    // A state with no report of this charter exits 1 with the same message as a charter that has
    // none, rather than a scope refusal.
    QTest::newRow("state level, no report of its state")
        << "S"
        << "DE"
        << "1"
        << "60001" << 1 << QStringList{} << "No version of charter 60001's reports is on file.\n";
    // At state level, charter 4100 is refused outright with the federal message, which differs
    // from a state mismatch.
    QTest::newRow("state level, federal charter")
        << "S"
        << "MD"
        << "1"
        << "4100" << 1 << QStringList{} << "Federal Credit Union Access Denied.\n";
}

void TestVersionCommands::history_scope()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(QString, addLevel);
    QFETCH(QString, scope);
    QFETCH(QString, region);
    QFETCH(QString, charter);
    QFETCH(int, exitCode);
    QFETCH(QStringList, years);
    QFETCH(QString, err);
    Agency agency(engine);
    QVERIFY2(agency.db.isValid(), qPrintable(agency.db.error()));
    // Charter 60001 gets a 2024 report naming MD, stored by md12 at FirstStore, and a 2025 report
    // naming VA, filed a minute later. Charter 4100 gets a 2025 report two minutes in, so each
    // refusal below comes from scope, not from an empty record.
    QVERIFY(store(agency.db, harbor(2024, QStringLiteral("a"), 60001, QStringLiteral("MD")), QStringLiteral("md12"),
                  FirstStore)
                .isEmpty());
    QVERIFY(store(agency.db, harbor(2025, QStringLiteral("a"), 60001, QStringLiteral("VA")), QStringLiteral("Courio"),
                  FirstStore.addSecs(60))
                .isEmpty());
    Report federal = harbor(2025, QStringLiteral("a"), 4100);
    QVERIFY(store(agency.db, federal, QStringLiteral("md12"), FirstStore.addSecs(120)).isEmpty());
    // The scope is applied only after the stores, so it governs the commands alone.
    agency.scope(addLevel, scope, region);

    QCOMPARE(agency.run(runHistoryCommand, {charter, QStringLiteral("--csv")}), exitCode);
    QCOMPARE(agency.err, err);
    QStringList listed;
    // mid(1) drops the CSV header and empty lines are skipped, so listed holds the year column of
    // each version shown.
    for (const QString &line : agency.out.split(QLatin1Char('\n')).mid(1))
        if (!line.isEmpty())
            listed << line.section(QLatin1Char(','), 0, 0);
    QCOMPARE(listed, years);

    // What the history withholds, retrieve --version withholds too.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.xml"));
    // For each year, version 1 must be retrievable exactly when the history listed that year, and
    // the output file must exist exactly then. The file is removed so the next year starts without
    // one.
    for (const QString &year : {QStringLiteral("2024"), QStringLiteral("2025")}) {
        const int rc = agency.run(
            runRetrieveCommand, {charter, year, QStringLiteral("--version"), QStringLiteral("1"), QStringLiteral("--out"), file});
        QCOMPARE(rc == 0, years.contains(year));
        QCOMPARE(QFile::exists(file), years.contains(year));
        QFile::remove(file);
    }
}

void TestVersionCommands::retrieveVersion_writesTheVersionAsStored()
{
    QFETCH_GLOBAL(QString, engine);
    Agency agency(engine);
    QVERIFY2(agency.db.isValid(), qPrintable(agency.db.error()));
    QVERIFY(store(agency.db, harbor(2025, QStringLiteral("a")), QStringLiteral("Courio"), FirstStore).isEmpty());
    QVERIFY(store(agency.db, harbor(2025, QStringLiteral("b")), QStringLiteral("md12"), FirstStore.addSecs(3600))
                .isEmpty());
    // The history's CSV supplies each version's number and hash, so each retrieval is checked
    // against what history reported rather than against values built here.
    QVERIFY(agency.run(runHistoryCommand, {QStringLiteral("60000"), QStringLiteral("2025"), QStringLiteral("--csv")}) ==
            0);
    // The two rows after the header are versions 2 and 1, because history lists the newest first.
    const QStringList rows = agency.out.split(QLatin1Char('\n')).mid(1, 2); // versions 2 and 1
    QTemporaryDir dir;
    for (const QString &row : rows) {
        // Field 1 is the version and field 8 the SHA-256, following the CSV header checked in
        // history_afterStores.
        const QString version = row.section(QLatin1Char(','), 1, 1);
        const QString sha = row.section(QLatin1Char(','), 8, 8);
        const QString file = dir.filePath(QStringLiteral("v") + version + QStringLiteral(".xml"));
        QCOMPARE(agency.run(runRetrieveCommand, {QStringLiteral("60000"), QStringLiteral("2025"),
                                                 QStringLiteral("--version"), version, QStringLiteral("--out"), file}),
                 0);
        // The file holds that version: read back, its canonical document is the one hashed.
        Report back;
        QString said;
        QTextStream sink(&said);
        // ReadReportFile's dialogs go to a text stream over said, so reading the file back needs
        // no interaction.
        StreamDialogs quiet(sink);
        QCOMPARE(ReadReportFile(file, back, quiet), 0);
        QCOMPARE(sha256Hex(canonicalReportDocument(back, 2026)), sha);
        // Version 1 is the form "a" filing with one official; version 2 is the form "b" upload
        // with two.
        QCOMPARE(back.officialCount(), version == QLatin1String("1") ? 1 : 2);
        // The confirmation goes to stderr. Its stored time is FirstStore for version 1 and one
        // hour later for version 2, shown to the minute, so 14:05:09 appears as 14:05.
        QCOMPARE(agency.err, QString(QStringLiteral("Wrote ") + file +
                                 QStringLiteral(": charter 60000, Harbor State CU, report date 06/30/2025, ") +
                                 QString::number(back.officialCount()) + QStringLiteral(" officials, 1 branches. Version ") +
                                 version + QStringLiteral(", stored ") +
                                 (version == QLatin1String("1") ? QStringLiteral("03/01/2026 14:05 UTC by Courio")
                                                                : QStringLiteral("03/01/2026 15:05 UTC by md12")) +
                                 QStringLiteral(", SHA-256 ") + sha + QLatin1Char('\n')));
    }
    // The report in memory is not the retrieval's: a version leaves it alone.
    QCOMPARE(agency.state.report.header(slot::cu_number), QString());
}

void TestVersionCommands::retrieveVersion_refusals_data()
{
    QTest::addColumn<QStringList>("args"); // before --out FILE
    QTest::addColumn<QString>("addLevel");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    // With two versions stored, 3 is past the last, and the message gives the count.
    QTest::newRow("past the last version")
        << QStringList{"60000", "2025", "--version", "3"} << "A" << 1
        << "Version 3 of charter 60000's 2025 report was not found; it has 2 versions.\n";
    // 2023 has no report at all, so the message says that instead of giving a count.
    QTest::newRow("a year without a report")
        << QStringList{"60000", "2023", "--version", "1"} << "A" << 1
        << "Version 1 of charter 60000's 2023 report was not found; there is no report of 2023 on file.\n";
    // The body sets scope code VA, while 60000 is an MD charter whose report names MD, so level S
    // is refused.
    QTest::newRow("state level, another state")
        << QStringList{"60000", "2025", "--version", "1"} << "S" << 1 << "Report Belongs to Another State.\n";
    QTest::newRow("state level, federal charter")
        << QStringList{"4100", "2025", "--version", "1"} << "S" << 1 << "Federal Credit Union Access Denied.\n";
    const QString usage = QStringLiteral("usage: qvx5 retrieve CHARTER YEAR [--version N] --out FILE (CHARTER: up to "
                                         "5 digits, N: a version number from 1)\n");
    // Malformed arguments exit 2 with the usage text rather than 1: version numbers start at 1 and
    // must be all digits, the year must have four digits, and --version may appear only once.
    QTest::newRow("version 0") << QStringList{"60000", "2025", "--version", "0"} << "A" << 2 << usage;
    QTest::newRow("version not a number") << QStringList{"60000", "2025", "--version", "2b"} << "A" << 2 << usage;
    QTest::newRow("year not four digits") << QStringList{"60000", "25", "--version", "1"} << "A" << 2 << usage;
    QTest::newRow("version twice")
        << QStringList{"60000", "2025", "--version", "1", "--version", "2"} << "A" << 2 << usage;
}

void TestVersionCommands::retrieveVersion_refusals()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(QStringList, args);
    QFETCH(QString, addLevel);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    Agency agency(engine);
    QVERIFY2(agency.db.isValid(), qPrintable(agency.db.error()));
    // Charter 60000 gets versions 1 and 2 of its 2025 report, and 4100 gets one 2025 report, so
    // 4100's refusal comes from scope and not from a missing report.
    QVERIFY(store(agency.db, harbor(2025, QStringLiteral("a")), QStringLiteral("Courio"), FirstStore).isEmpty());
    QVERIFY(store(agency.db, harbor(2025, QStringLiteral("b")), QStringLiteral("md12"), FirstStore.addSecs(60))
                .isEmpty());
    QVERIFY(store(agency.db, harbor(2025, QStringLiteral("a"), 4100), QStringLiteral("md12"), FirstStore).isEmpty());
    // Every row uses scope code VA; only the level varies.
    agency.scope(addLevel, QStringLiteral("VA"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.xml"));
    // --out FILE is appended after the row's arguments, and no row may leave a file behind,
    // whatever its exit code.
    QCOMPARE(agency.run(runRetrieveCommand, args << QStringLiteral("--out") << file), exitCode);
    QCOMPARE(agency.err, err);
    QVERIFY(!QFile::exists(file));
}

void TestVersionCommands::diffVersion_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString v1 = QStringLiteral("charter 60000, 2025 version 1 (report date 06/30/2025; stored 03/01/2026 14:05 "
                                      "UTC by Courio)");
    const QString v2 = QStringLiteral("charter 60000, 2025 version 2 (report date 06/30/2025; stored 03/01/2026 15:05 "
                                      "UTC by md12)");
    // --version N alone compares version N-1 with N. Exit 1 means differences were found and 0
    // means none, as the self-comparison row shows.
    QTest::newRow("the version before by default")
        << QStringList{"60000", "2025", "--version", "2"} << 1
        << QString("--- " + v1 + "\n+++ " + v2 +
                   "\nHeader\n  Telephone: 3025550100 -> 3025550199\nOfficials\n  added: Green, Ann\n"
                   "      Title: Director\n")
        << "";
    // With --with-version, the version named first is the old side, so comparing 1 with 2 reports
    // the phone changed back and Green, Ann removed. In CSV that key is quoted because it holds a
    // comma.
    QTest::newRow("backwards with --with-version")
        << QStringList{"60000", "2025", "--version", "1", "--with-version", "2", "--csv"} << 1
        << "section,change,key,field,old,new\nheader,changed,,phone,3025550199,3025550100\n"
           "officials,removed,\"Green, Ann\",title,Director,\n"
        << "";
    QTest::newRow("a version with itself") << QStringList{"60000", "2025", "--version", "2", "--with-version", "2"} << 0
                                           << QString("--- " + v2 + "\n+++ " + v2 + "\nNo differences.\n")
                                           << "";
    // Version 1 alone has nothing before it, which exits 2 with its own message rather than the
    // usage text.
    QTest::newRow("the first has none before it")
        << QStringList{"60000", "2025", "--version", "1"} << 2 << ""
        << "Version 1 of charter 60000's 2025 report is its first; there is none before it to compare with "
           "(--with-version M).\n";
    // A --with-version past the last also exits 2, unlike retrieve, which exits 1 for a version
    // that is not found.
    QTest::newRow("a version past the last")
        << QStringList{"60000", "2025", "--version", "2", "--with-version", "5"} << 2 << ""
        << "Version 5 of charter 60000's 2025 report was not found; it has 2 versions.\n";
    const QString usage = QStringLiteral("usage: qvx5 diff CHARTER YEAR [--with YEAR2 | --version N [--with-version "
                                         "M]] [--csv] (CHARTER: up to 5 digits, YEAR: 4 digits, N and M: version "
                                         "numbers from 1)\n");
    // --with YEAR2 compares two years and cannot be mixed with the version flags, and
    // --with-version is refused without --version.
    QTest::newRow("versions and --with") << QStringList{"60000", "2025", "--version", "2", "--with", "2024"} << 2
                                         << "" << usage;
    QTest::newRow("--with-version alone") << QStringList{"60000", "2025", "--with-version", "1"} << 2 << "" << usage;
    QTest::newRow("version 0") << QStringList{"60000", "2025", "--version", "0"} << 2 << "" << usage;
}

void TestVersionCommands::diffVersion()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    Agency agency(engine);
    QVERIFY2(agency.db.isValid(), qPrintable(agency.db.error()));
    // Version 1 is form "a" by Courio at 14:05 and version 2 is form "b" by md12 an hour later,
    // matching the v1 and v2 headings in the data.
    QVERIFY(store(agency.db, harbor(2025, QStringLiteral("a")), QStringLiteral("Courio"), FirstStore).isEmpty());
    QVERIFY(store(agency.db, harbor(2025, QStringLiteral("b")), QStringLiteral("md12"), FirstStore.addSecs(3600))
                .isEmpty());
    // Both stdout and stderr are compared whole, so a refusal must write nothing to stdout and a
    // success nothing to stderr.
    QCOMPARE(agency.run(runDiffCommand, args), exitCode);
    QCOMPARE(agency.out, out);
    QCOMPARE(agency.err, err);
}

// QTEST_MAIN supplies main, which builds an application object and runs every slot above for each
// engine row.
QTEST_MAIN(TestVersionCommands)
#include "test_version_commands.moc"
