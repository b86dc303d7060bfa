// Rows pasted or imported into the officials and branch lists: how the text is
// split, which cells each field takes as typing would, and what a paste adds.
#include "report/row_import.h"

#include <QTemporaryDir>

#include <QtTest>
#include <sys/stat.h>

using namespace qvx;

namespace {

using Rows = QList<QStringList>;

// The cells of every row the plan takes, as the list will hold them.
Rows takenRows(const ImportPlan &plan)
{
    Rows out;
    // Refused rows are skipped, so the result lines up with a case's expected rows rather than
    // with plan.rows; each cell gives its stored value, the one the list would hold, so a state
    // typed as "nc" comes out as "NC" and a blanked cell comes out empty.
    for (const ImportRow &row : plan.rows) {
        if (!row.taken())
            continue;
        QStringList cells;
        for (const ImportCell &cell : row.cells)
            cells << cell.stored;
        out << cells;
    }
    return out;
}

// Every reason a row was not taken, after its line number.
QStringList refusals(const ImportPlan &plan)
{
    QStringList out;
    // Reasons are asked of each row for plan.list, so the same cell can be judged by the
    // officials' or the branches' rules; the number is the line in the pasted text, which still
    // counts skipped empty lines.
    for (const ImportRow &row : plan.rows)
        for (const QString &reason : row.reasons(plan.list))
            out << QString::number(row.line) + QStringLiteral(": ") + reason;
    return out;
}

// Builds the twelve cells of an official with only the last name, first name and home phone
// filled, so a case spells just what it tests; the first name defaults to "Ann", and
// official("Kim", "") means an empty first name.
QStringList official(const char *last, const char *first = "Ann", const char *hphone = "")
{
    // Cell order follows the officials' field names: lastname, firstname, midinit, title, status,
    // street, city, state, zip_code, hpone, wphone, email, so the home phone is the tenth cell.
    return {QLatin1String(last), QLatin1String(first), "", "", "", "", "", "", "", QLatin1String(hphone), "", ""};
}

// The tail of every phone refusal, appended after the line, field and given text such as "1: Home
// Phone: \"555-12\"".
const QString PhoneRefused = QStringLiteral(": Phone number must either be 10 digits or blank!");

} // namespace

// Each *_data slot feeds named rows to the slot of the same name without the suffix, which QTest
// runs once per row.
class TestRowImport : public QObject
{
    Q_OBJECT

private slots:
    void plan_data();
    void plan();
    void wholeTextRefused_data();
    void wholeTextRefused();
    void apply_appendsTakenRowsInOrder();
    void apply_afterTheListChanged_addsNothing();
    void plan_refusedCellsBlank_takesTheirRows();
    void replace_putsTheRowsInPlaceOfTheList();
    void importFile_decodesAndRefuses();
};

// The columns are the list (0 officials, 1 branches), how many entries it holds now, the pasted
// text, the cells of each taken row, each refusal as "line: reason", and the index the first taken
// row should land at.
void TestRowImport::plan_data()
{
    QTest::addColumn<int>("list"); // 0 officials, 1 branches
    QTest::addColumn<int>("countNow");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Rows>("taken");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<int>("firstTarget");

    // Each helper starts a named row and pushes its list, so every case below goes on with the
    // current count.
    const auto officials = [](const char *name) -> QTestData & { return QTest::newRow(name) << 0; };
    const auto branches = [](const char *name) -> QTestData & { return QTest::newRow(name) << 1; };

    // With three entries already there, the row lands at index 3; typing rules reshape it: the
    // title gets a capital, "full time" becomes "F", the state an upper-case code, each phone only
    // its digits.
    officials("tab-separated, every field, as a spreadsheet copies it")
        << 3
        << "Smith\tJohn\tQ\ttreasurer\tfull time\t1 Main St\tRaleigh\tnc\t27601-1234\t(919) 555-0100\t"
           "919 555 0199\tjs@example.org\n"
        << Rows{{"Smith", "John", "Q", "Treasurer", "F", "1 Main St", "Raleigh", "NC", "27601-1234", "9195550100",
                 "9195550199", "js@example.org"}}
        << QStringList() << 3;
    // Doubled quotes inside quotes become one, blanks around a cell go even inside quotes, "\r\n"
    // ends a line, and a short row is padded with empty cells to twelve.
    officials("CSV with quoted separators, quotes and blanks around cells")
        << 0 << "\"Smith, Jr.\",\"Ann \"\"Annie\"\" \",Q\r\n  Doe ,Jane\r\n"
        << Rows{{"Smith, Jr.", "Ann \"Annie\"", "Q", "", "", "", "", "", "", "", "", ""}, official("Doe", "Jane")}
        << QStringList() << 0;
    // Header names are matched without regard to case and in any order; "hpone" is the home phone
    // field, and fields the header does not name stay empty.
    officials("a header row names the columns in any order and letter case")
        << 0 << "EMAIL,LastName,hpone,Status\nann@example.org,Lee,5551234567,p\n"
        << Rows{{"Lee", "", "", "", "P", "", "", "", "", "5551234567", "", "ann@example.org"}} << QStringList() << 0;
    // A single cell matching a field name does not make the line a header, so it is read as an
    // official named "City" with the default first name.
    officials("a data row with one word that is a field name is no header")
        << 0 << "City,Ann\n"
        << Rows{official("City")} << QStringList() << 0;
    // Only the first line, whose thirteenth cell holds text, is refused; the second line runs past
    // twelve cells with empty ones only and is still taken, as this case expects.
    officials("too many columns") << 0 << "Lee,Ann,,,,,,,,,,,extra\nKim,Bo,,,,,,,,,,,,,\n"
                                  << Rows{official("Kim", "Bo")}
                                  << QStringList{"1: the row has 13 cells; an official has 12"} << 0;
    // The header's second cell is empty, so a value under it has no field to go to and its row is
    // refused.
    officials("text under a header cell that names nothing")
        << 0 << "lastname,,firstname\nLee,stray,Ann\n"
        << Rows() << QStringList{"2: text in column 2, which the header row does not name"} << 0;
    // Spaces, dashes and parentheses drop out of a phone, as the first case shows, but periods do
    // not, so "555.123.4567" is twelve characters and refused; only the first reason of a row is
    // listed here.
    officials("a bad phone refuses its row, cell by cell")
        << 0 << "Lee,Ann,,,,,,,,555-12,555 123 4567\nKim,Bo,,,,,,,,5551234567\nPak,Al,,,,,,,,,555.123.4567\n"
        << Rows{official("Kim", "Bo", "5551234567")} // Periods count towards the ten characters, as on the form.
        << QStringList{"1: Home Phone: \"555-12\"" + PhoneRefused, "3: Work Phone: \"555.123.4567\"" + PhoneRefused}
        << 0;
    // "555123456." is ten characters and passes the length rule, yet the stored value keeps only
    // the nine digits.
    officials("ten characters with a period are kept as the form keeps them")
        << 0 << "Lee,Ann,,,,,,,,555123456.\n"
        << Rows{official("Lee", "Ann", "555123456")} << QStringList() << 0;
    // Each line breaks one rule in a different cell, counted by commas: the zip code is the ninth
    // cell, the title the fourth, the state the eighth, the status the fifth.
    officials("zip code filter and length, title and state lists, status")
        << 0 << "A,,,,,,,,N/A\nB,,,,,,,,27601-12345\nC,,,President\nD,,,,,,,XX\nE,,,,Sometimes\n"
        << Rows()
        << QStringList{"1: Zip Code: \"N/A\" takes only digits and \"-\"",
                       "2: Zip Code: \"27601-12345\" is longer than 10 characters",
                       "3: Title: \"President\" is not on the list of titles",
                       "4: State: \"XX\" is not a state on the list",
                       "5: Status: \"Sometimes\" is neither F (Full Time), P (Part Time) nor empty"}
        << 0;
    // As typing them: the zip code's filter drops what it refuses, and only
    // then is the length judged; a state is chosen by its code or its name.
    officials("keys the filter refuses are dropped, states by name")
        << 0 << "A,,,,,,,Virginia,VA 22314\nB,,,,,,,north  carolina,27601 1234\nC,,,,,,,va,22314-12345\n"
        << Rows{{"A", "", "", "", "", "", "", "VA", "22314", "", "", ""},
                {"B", "", "", "", "", "", "", "NC", "276011234", "", "", ""}}
        << QStringList{"3: Zip Code: \"22314-12345\" is longer than 10 characters"} << 0;
    // Captions match with a trailing colon and in any case ("First:", "state", "Email Address"),
    // and a state given by name, "Texas", is stored as "TX".
    officials("a header row of the grid's and the window's captions")
        << 0 << "Last Name\tFirst:\tWork Phone\tstate\tEmail Address\nLee\tAnn\t5551234567\tTexas\ta@example.org\n"
        << Rows{{"Lee", "Ann", "", "", "", "", "", "TX", "", "", "5551234567", "a@example.org"}} << QStringList() << 0;
    // A last name of only blanks counts as empty after trimming.
    officials("a blank last name would vanish at the next delete")
        << 0 << " ,Ann\n"
        << Rows() << QStringList{"1: Last Name: is empty; an official needs a last name to stay on the list"} << 0;
    officials("a line break inside a quoted cell cannot be typed")
        << 0 << "\"Lee\nJr\",Ann\nKim\n"
        << Rows{official("Kim", "")}
        << QStringList{"1: Last Name: holds a line break or a tab, which the field cannot take"} << 0;
    // What a report file cannot hold would leave a file that no longer opens.
    officials("characters no report file can hold")
        << 0
        << QStringLiteral("Ac") + QChar(0xfffe) + QStringLiteral("me,Ann\nLee,Bo") + QChar(0) +
               QStringLiteral("\nKim,,,,,,Ral") + QChar(0xdc00) + QStringLiteral("eigh\nPak,,,,,,,,27601") +
               QChar(0xffff) + QStringLiteral("\nOh,Al") + QChar(0x7f) + QStringLiteral("\nYu,") + QChar(0x9b) +
               QStringLiteral("\n")
        << Rows{QStringList{"Yu", QString(QChar(0x9b)), "", "", "", "", "", "", "", "", "", ""}}
        << QStringList{"1: Last Name: holds U+FFFE, a character a report file cannot hold",
                       "2: First Name: holds U+0000, a character a report file cannot hold",
                       "3: City: holds U+DC00, a character a report file cannot hold",
                       "4: Zip Code: holds U+FFFF, a character a report file cannot hold",
                       "5: First Name: holds U+007F, a control character the field cannot take"}
        << 0;
    officials("empty lines and lines of separators are skipped, line numbers kept")
        << 0 << "\nLee,Ann\n\n ,, \nKim,Bo,,,,,,,,1\n"
        << Rows{official("Lee")} << QStringList{"5: Home Phone: \"1\"" + PhoneRefused} << 0;
    // Tabs as separators with "\r\n" line ends, and a last line that ends the text without a line
    // end, are both read.
    officials("Windows line ends, no line end at the last line")
        << 0 << "Lee\tAnn\r\nKim\tBo" << Rows{official("Lee"), official("Kim", "Bo")} << QStringList() << 0;
    // With 48 entries and a limit of 50, A and B take indexes 48 and 49; C is refused for its
    // title and takes no place, so D is the one refused as over the limit.
    officials("rows past the limit of 50") << 48 << "A\nB\nC,,,Nobody\nD\n"
                                           << Rows{official("A", ""), official("B", "")}
                                           << QStringList{"3: Title: \"Nobody\" is not on the list of titles",
                                                          "4: the list is full: the report takes at most 50 officials"}
                                           << 48;

    // Eight branch cells: the zip code "27601 x" is kept as given, unlike an official's, while the
    // phone still keeps only digits and the state gets an upper-case code.
    branches("tab-separated branch with every field")
        << 7 << "Main Office\t1 Main St\tRaleigh\tnc\t27601 x\tUSA\t(919) 555-0100\t0\n"
        << Rows{{"Main Office", "1 Main St", "Raleigh", "NC", "27601 x", "USA", "9195550100", "0"}} << QStringList()
        << 7;
    // The phone keeps its digits cut to ten, "4420794600", and "Yes" under the foreign column is
    // stored as "1"; street, city, state and zip code, not named by the header, stay empty.
    branches("a foreign branch's phone is cut to ten characters, the flag read as a yes")
        << 0 << "name,phone,isforeign,country\nLondon,+44 20 7946 0000 ext 12,Yes,United Kingdom\n"
        << Rows{{"London", "", "", "", "", "United Kingdom", "4420794600", "1"}} << QStringList() << 0;
    // Window captions with a colon name the fields, "Nevada" becomes "NV", and the foreign flag
    // left unnamed is stored as "0".
    branches("a header row of the branch window's captions")
        << 0 << "Branch Name:,City,State,Zip code,Phone\nDepot,Reno,Nevada,89501,7755550100\n"
        << Rows{{"Depot", "", "Reno", "NV", "89501", "", "7755550100", "0"}} << QStringList() << 0;
    branches("a foreign flag that is no yes or no")
        << 0 << "Depot,,,,,,,maybe\n"
        << Rows() << QStringList{"1: Foreign: \"maybe\" is neither 1 (foreign), 0 nor empty"} << 0;
    // With 199 branches and a limit of 200, A takes index 199 and B is refused as over the limit.
    branches("rows past the limit of 200")
        << 199 << "A\nB\n"
        << Rows{{"A", "", "", "", "", "", "", "0"}}
        << QStringList{"2: the list is full: the report takes at most 200 branches"} << 199;
}

void TestRowImport::plan()
{
    QFETCH(int, list);
    QFETCH(int, countNow);
    QFETCH(QString, text);
    QFETCH(Rows, taken);
    QFETCH(QStringList, refused);
    QFETCH(int, firstTarget);

    // The list column picks the RowList; the count is what gives each taken row its target index.
    const ImportPlan plan = planRowImport(text, list == 0 ? RowList::Officials : RowList::Branches, countNow);
    // None of these cases should refuse the whole text; if one does, its message is printed.
    QVERIFY2(plan.problem.isEmpty(), qPrintable(plan.problem));
    QCOMPARE(takenRows(plan), taken);
    QCOMPARE(refusals(plan), refused);
    // Every row is counted exactly once, either taken or refused.
    QCOMPARE(plan.takenCount() + plan.refusedCount(), int(plan.rows.size()));
    if (!taken.isEmpty()) {
        // Taken rows go to the end of the list, one after the other.
        int next = firstTarget;
        // Targets rise by one over the taken rows only, so in the limit case A gets 48 and B 49
        // even though refused rows follow.
        for (const ImportRow &row : plan.rows)
            if (row.taken())
                QCOMPARE(row.target, next++);
    }
}

// Cases where the whole text is refused: the plan holds a problem message and no rows at all.
void TestRowImport::wholeTextRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");

    QTest::newRow("a quote never closed") << "Lee,Ann\n\"Kim,Bo\n"
                                          << "Line 2: a quoted field is not closed before the end of the text. "
                                             "Nothing was added.";
    QTest::newRow("text after a closing quote")
        << "\"Lee\" Jr,Ann\n"
        << "Line 1: text follows the closing quote of a field. Nothing was added.";
    // "hphone" is no field, since the home phone is named "hpone"; the message lists all twelve
    // names in order.
    QTest::newRow("a header name that is no field")
        << "lastname,firstname,hphone\nLee,Ann,5551234567\n"
        << "Column 3 of the header row, \"hphone\", names no field of an official. The names are: lastname, "
           "firstname, midinit, title, status, street, city, state, zip_code, hpone, wphone, email. Nothing was "
           "added.";
    QTest::newRow("a field named twice") << "lastname,LASTNAME\nLee,Li\n"
                                         << "The header row names \"lastname\" twice. Nothing was added.";
    // Unlike the other messages, the one for a text with no rows does not end in "Nothing was
    // added."
    QTest::newRow("a header and nothing under it") << "lastname,firstname\r\n\r\n"
                                                   << "The text holds no rows of officials.";
    QTest::newRow("nothing at all") << " \n\t\n"
                                    << "The text holds no rows of officials.";
    // The row count is checked against MaxImportRows before any list's limit, and the message
    // prints it with a thousands separator.
    QTest::newRow("more rows than any list") << QString(QStringLiteral("Lee\n")).repeated(MaxImportRows + 1)
                                             << "The text holds 1,001 rows; the report takes at most 50 officials. "
                                                "Nothing was added.";
    // One character past MaxImportCharacters is refused before the text is split into rows.
    QTest::newRow("more text than any list")
        << QString(MaxImportCharacters + 1, QLatin1Char('x'))
        << "The text is larger than 1 MB, far more than 50 officials take. Nothing was added.";
}

void TestRowImport::wholeTextRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, problem);
    // Every case runs against an empty officials list, so the limit of 50 in a message does not
    // come from the count.
    const ImportPlan plan = planRowImport(text, RowList::Officials, 0);
    QCOMPARE(plan.problem, problem);
    QVERIFY(plan.rows.isEmpty());
    Report report;
    // Applying a refused plan must report failure and leave a default Report untouched.
    QVERIFY(!applyRowImport(plan, report));
    QCOMPARE(report, Report());
}

void TestRowImport::apply_appendsTakenRowsInOrder()
{
    Report report;
    report.appendBranch({QStringLiteral("Existing")});
    // The count passed, 1, matches the one existing branch; "No Name" is refused for the state
    // "ZZ", so North and South take indexes 1 and 2.
    const ImportPlan plan =
        planRowImport(QStringLiteral("North,,,,,,555 123 4567\nNo Name,,,ZZ\nSouth,,,,,,,1\n"), RowList::Branches, 1);
    QVERIFY(applyRowImport(plan, report));
    QCOMPARE(report.branchCount(), 3);
    QCOMPARE(report.branch(0, bcol::name), QStringLiteral("Existing"));
    // A branch row holds nine values; the ninth, which no import cell fills, stays empty.
    QCOMPARE(report.branchRow(1), (Report::BranchRow{"North", "", "", "", "", "", "5551234567", "0", ""}));
    QCOMPARE(report.branchRow(2), (Report::BranchRow{"South", "", "", "", "", "", "", "1", ""}));
    // The row past the count stays default: applying writes nothing beyond the taken rows.
    QCOMPARE(report.branchRow(3), Report::BranchRow{});
}

void TestRowImport::apply_afterTheListChanged_addsNothing()
{
    // The preview promised rows 1 and 2; with another count they would land
    // elsewhere than shown.
    Report report;
    report.appendOfficial({QStringLiteral("First")});
    // The plan is made for a count of 1, then the list grows to 2 before it is applied.
    const ImportPlan plan = planRowImport(QStringLiteral("Lee\nKim\n"), RowList::Officials, 1);
    report.appendOfficial({QStringLiteral("Second")});
    const Report before = report;
    QVERIFY(!applyRowImport(plan, report));
    QCOMPARE(report, before);
}

void TestRowImport::plan_refusedCellsBlank_takesTheirRows()
{
    const QString text = QStringLiteral("Lee,Ann,,,,,,,,555-12\n ,Bo,,,,,,,,5551234567\nKim,Bo,,Boss,,,,XX\n"
                                        "Pak,,,,,,,,,,,,extra\n");
    // The fourth argument blanks refused cells instead of refusing their rows.
    const ImportPlan plan = planRowImport(text, RowList::Officials, 2, true);
    QStringList lee = official("Lee");
    QCOMPARE(takenRows(plan), (Rows{lee, official("Kim", "Bo")}));
    // A blanked cell still carries what was given, so the preview can show the value it dropped.
    QVERIFY(plan.rows[0].cells[ocol::hpone].blanked);
    QCOMPARE(plan.rows[0].cells[ocol::hpone].given, QStringLiteral("555-12"));
    QVERIFY(plan.rows[2].cells[ocol::title].blanked && plan.rows[2].cells[ocol::state].blanked);
    QVERIFY(!plan.rows[2].cells[ocol::lastname].blanked);
    // Lee took index 2, the first free one after two entries, and the refused second row takes
    // none, so Kim lands at 3.
    QCOMPARE(plan.rows[2].target, 3);
    // Without a name, or of another shape, a row is still no entry.
    QCOMPARE(refusals(plan), (QStringList{"2: Last Name: is empty; an official needs a last name to stay on the list",
                                          "4: the row has 13 cells; an official has 12"}));
    // Without being asked, the same rows are refused.
    QCOMPARE(planRowImport(text, RowList::Officials, 2).takenCount(), 0);
}

void TestRowImport::replace_putsTheRowsInPlaceOfTheList()
{
    Report report;
    // acctnumber is a column no import fills, set so the test can see that replacing clears it.
    Report::OfficialRow old{QStringLiteral("Old1")};
    old[ocol::acctnumber] = QStringLiteral("A-17");
    report.appendOfficial(old);
    report.appendOfficial({QStringLiteral("Old2")});
    report.appendOfficial({QStringLiteral("Old3")});

    // A plan made for the list as it stands, not for an empty one, would
    // number its rows after the old ones: it changes nothing.
    const Report before = report;
    // Replacing needs a plan made for an empty list; one made for a count of 3 changes nothing.
    QVERIFY(!replaceWithRowImport(planRowImport(QStringLiteral("Lee\n"), RowList::Officials, 3), report));
    QCOMPARE(report, before);
    // A plan with a refused row, here for the title "Boss", replaces nothing either.
    QVERIFY(!replaceWithRowImport(planRowImport(QStringLiteral("Lee,,,Boss\n"), RowList::Officials, 0), report));
    QCOMPARE(report, before);

    QVERIFY(replaceWithRowImport(planRowImport(QStringLiteral("Lee,Ann\nKim\n"), RowList::Officials, 0), report));
    QCOMPARE(report.officialCount(), 2);
    QCOMPARE(report.official(0, ocol::lastname), QStringLiteral("Lee"));
    QCOMPARE(report.official(1, ocol::lastname), QStringLiteral("Kim"));
    // Nothing of the old entries stays, below the count or beyond it.
    QVERIFY(report.official(0, ocol::acctnumber).isEmpty());
    // The third old entry, past the new count of two, is gone as well.
    QCOMPARE(report.officialRow(2), Report::OfficialRow{});

    Report branches;
    branches.appendBranch({QStringLiteral("Old")});
    QVERIFY(replaceWithRowImport(planRowImport(QStringLiteral("North\n"), RowList::Branches, 0), branches));
    QCOMPARE(branches.branchCount(), 1);
    QCOMPARE(branches.branch(0, bcol::name), QStringLiteral("North"));
}

void TestRowImport::importFile_decodesAndRefuses()
{
    QTemporaryDir dir;
    // Writes the bytes and returns the path; the file closes when the lambda returns, so the bytes
    // are on disk before they are read.
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(dir.filePath(QLatin1String(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    QString problem;
    // UTF-8 with a byte-order mark, and the Windows code page older
    // spreadsheets save in.
    QCOMPARE(readImportFile(write("utf8.csv", "\xef\xbb\xbfRen\xc3\xa9,\xe2\x82\xac\n"), problem),
             QStringLiteral("René,€\n"));
    QVERIFY(problem.isEmpty());
    // These bytes, read in the code page, give the same text as the UTF-8 file above.
    QCOMPARE(readImportFile(write("ansi.csv", "Ren\xe9,\x80\n"), problem), QStringLiteral("René,€\n"));
    QVERIFY(problem.isEmpty());

    // On failure the result is empty and the problem quotes the path it was given.
    QVERIFY(readImportFile(dir.filePath(QStringLiteral("missing.csv")), problem).isEmpty());
    QCOMPARE(problem,
             QLatin1Char('"') + dir.filePath(QStringLiteral("missing.csv")) + QStringLiteral("\" no such file."));
    QVERIFY(readImportFile(dir.path(), problem).isEmpty());
    QVERIFY2(problem.endsWith(QStringLiteral("is a folder, not a file.")), qPrintable(problem));
    // The file is one byte over four times MaxImportCharacters, the byte limit for a file, and is
    // refused whole.
    const QString big = write("big.csv", QByteArray(MaxImportCharacters * 4 + 1, 'x'));
    QVERIFY(readImportFile(big, problem).isEmpty());
    QVERIFY2(problem.endsWith(QStringLiteral("is larger than 4 MB; no list of the report needs that much.")),
             qPrintable(problem));
    // A pipe would hold the program until something wrote to it.
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // mkfifo is POSIX; if it fails, the pipe check is skipped rather than failed.
    if (mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0) {
        QVERIFY(readImportFile(fifo, problem).isEmpty());
        QCOMPARE(problem, QLatin1Char('"') + fifo + QStringLiteral("\" is not a regular file."));
    }
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRowImport)
#include "test_row_import.moc"
