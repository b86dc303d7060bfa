// The comparison of two reports of one credit union, as a table of pairs: each
// row edits a copy of one base report on either side and names the CSV the
// comparison must give, which shows every entry, field and value in order.

#include "report/report_diff.h"

#include <QtTest>
#include <functional>

using namespace qvx;

using Edit = std::function<void(Report &)>;
// Registers the std::function edit type with Qt's meta-type system, which QTest needs before it
// can hold an Edit in a data column and hand it back through QFETCH.
Q_DECLARE_METATYPE(Edit)

namespace {

// Starts from value-initialised storage, so every column except the five given here, such as
// street, phones and account number, stays empty. The diff lists no empty field, which is why an
// added or removed official shows only title, status and an email that is not empty.
Report::OfficialRow official(const QString &last, const QString &first, const QString &title, const QString &status,
                             const QString &email = QString())
{
    Report::OfficialRow row{};
    row[ocol::lastname] = last;
    row[ocol::firstname] = first;
    row[ocol::title] = title;
    row[ocol::status] = status;
    row[ocol::email] = email;
    return row;
}

// Every branch gets Dover as its city and no state, zip code or country. So each branch added or
// closed in the expected CSV shows a city line, and shows a phone line only where a phone was
// given.
Report::BranchRow branch(const QString &name, const QString &street, const QString &phone, const QString &foreign)
{
    Report::BranchRow row{};
    row[bcol::name] = name;
    row[bcol::street] = street;
    row[bcol::city] = QStringLiteral("Dover");
    row[bcol::phone] = phone;
    row[bcol::isforeign] = foreign;
    return row;
}

// Every row starts from this report: three officials, two branches, and a credit committee given
// as cc1 True with cc2 and cc3 False, which the diff reports as the one value Appointed. Each side
// of a comparison gets its own fresh copy, so the edits are the only difference.
Report base()
{
    Report r;
    r.setHeader(slot::cu_number, QStringLiteral("60000"));
    r.setHeader(slot::cu_name, QStringLiteral("Harbor State CU"));
    r.setHeader(slot::Report_Date, QStringLiteral("06/30/2025"));
    r.setHeader(slot::cc1, QStringLiteral("True"));
    r.setHeader(slot::cc2, QStringLiteral("False"));
    r.setHeader(slot::cc3, QStringLiteral("False"));
    r.appendOfficial(official(QStringLiteral("Brown"), QStringLiteral("Tom"), QStringLiteral("Secretary"),
                              QStringLiteral("F"), QStringLiteral("tom@harbor.example")));
    r.appendOfficial(
        official(QStringLiteral("Doe"), QStringLiteral("Jane"), QStringLiteral("Treasurer"), QStringLiteral("P")));
    r.appendOfficial(
        official(QStringLiteral("Smith"), QStringLiteral("John"), QStringLiteral("President"), QStringLiteral("F")));
    r.appendBranch(branch(QStringLiteral("Main Office"), QStringLiteral("1 Main St"), QStringLiteral("3025550100"),
                          QStringLiteral("0")));
    r.appendBranch(branch(QStringLiteral("Old Town"), QStringLiteral("5 Elm St"), QStringLiteral("3025550101"),
                          QStringLiteral("0")));
    return r;
}

// Removes row `row` of the officials, keeping the list contiguous.
void dropOfficial(Report &r, int row)
{
    // Each later row moves up one place: dropping row 1 of three copies row 2 into row 1, which
    // leaves rows 1 and 2 alike.
    for (int i = row; i + 1 < r.officialCount(); ++i)
        r.setOfficialRow(i, r.officialRow(i + 1));
    // The last row, a duplicate after the shift, is blanked before the count drops, from 3 to 2 in
    // that example, so no copy of its values stays behind.
    r.blankOfficial(r.officialCount() - 1);
    r.setOfficialCount(r.officialCount() - 1);
}

// An edit that changes nothing, for the side of a row that stays as base() built it.
const Edit same = [](Report &) {};

} // namespace

class TestReportDiff : public QObject
{
    Q_OBJECT

private slots:
    void compare_data();
    void compare();
    void text_groupsSectionsAndShowsOldToNew();
    void filedValues_forgeNoLineAndRunNoFormula();
};

void TestReportDiff::compare_data()
{
    // The older edit goes to the first report and the newer to the second, so a row that edits
    // only the older side, as the Report_Date one does, puts base()'s value on the new side of the
    // change.
    QTest::addColumn<Edit>("older");
    QTest::addColumn<Edit>("newer");
    // Each expected line reads section, kind, key, field, old value, new value, with the key empty
    // for header fields.
    QTest::addColumn<QString>("csv"); // without the header line

    // Two untouched copies give no CSV lines, and compare() then also expects the text to say
    // there are no differences.
    QTest::newRow("no differences") << same << same << "";
    // Blanks before or after a header value or an official's title are not compared, so padding a
    // value changes nothing.
    QTest::newRow("surrounding blanks are no difference") << same << Edit([](Report &r) {
        r.setHeader(slot::cu_name, QStringLiteral("  Harbor State CU "));
        r.setOfficial(0, ocol::title, QStringLiteral("Secretary  "));
    }) << "";
    // The edits touch Report_Date on the old side, then cuemail and cu_name on the new side, yet
    // the lines come out cu_name, Report_Date, cuemail. The diff follows its own fixed order of
    // header fields, not the order of the edits, and a field empty on one side, like cuemail,
    // shows an empty old value.
    QTest::newRow("header fields old to new, in the window's order")
        << Edit([](Report &r) { r.setHeader(slot::Report_Date, QStringLiteral("06/30/2024")); }) << Edit([](Report &r) {
               r.setHeader(slot::cuemail, QStringLiteral("info@harbor.example"));
               r.setHeader(slot::cu_name, QStringLiteral("Harbor State Credit Union"));
           })
        << "header,changed,,cu_name,Harbor State CU,Harbor State Credit Union\n"
           "header,changed,,Report_Date,06/30/2024,06/30/2025\n"
           "header,changed,,cuemail,,info@harbor.example\n";
    // The three committee flags are reported as one field, credit_committee: cc1 True reads
    // Appointed and cc2 True reads Elected, so moving the True from cc1 to cc2 gives one line, not
    // two.
    QTest::newRow("credit committee is one choice") << same << Edit([](Report &r) {
        r.setHeader(slot::cc1, QStringLiteral("False"));
        r.setHeader(slot::cc2, QStringLiteral("True"));
    }) << "header,changed,,credit_committee,Appointed,Elected\n";
    // A name holding a comma is quoted in the key column. The new official's empty fields give no
    // lines, and the two name fields give none because they make up the key.
    QTest::newRow("official added") << same << Edit([](Report &r) {
        r.appendOfficial(official(QStringLiteral("Green"), QStringLiteral("Ann"), QStringLiteral("Vice-Chairperson"),
                                  QStringLiteral("P"), QStringLiteral("ann@harbor.example")));
    })
                                    << "officials,added,\"Green, Ann\",title,,Vice-Chairperson\n"
                                       "officials,added,\"Green, Ann\",status,,P\n"
                                       "officials,added,\"Green, Ann\",email,,ann@harbor.example\n";
    // Dropping the middle official leaves the other two matched by name, so only Doe, Jane is
    // removed. Her email was empty, so she gets two lines, not three.
    QTest::newRow("official removed") << same << Edit([](Report &r) { dropOfficial(r, 1); })
                                      << "officials,removed,\"Doe, Jane\",title,Treasurer,\n"
                                         "officials,removed,\"Doe, Jane\",status,P,\n";
    // There is one line for each field that differs, even where one side is blank: street and
    // wphone go from empty to a value, and email goes from a value to empty.
    QTest::newRow("official changed field by field") << same << Edit([](Report &r) {
        r.setOfficial(0, ocol::title, QStringLiteral("Treasurer"));
        r.setOfficial(0, ocol::status, QStringLiteral("P"));
        r.setOfficial(0, ocol::street, QStringLiteral("9 Bay Rd"));
        r.setOfficial(0, ocol::wphone, QStringLiteral("3025550199"));
        r.setOfficial(0, ocol::email, QString());
    })
                                                     << "officials,changed,\"Brown, Tom\",title,Secretary,Treasurer\n"
                                                        "officials,changed,\"Brown, Tom\",status,F,P\n"
                                                        "officials,changed,\"Brown, Tom\",street,,9 Bay Rd\n"
                                                        "officials,changed,\"Brown, Tom\",wphone,,3025550199\n"
                                                        "officials,changed,\"Brown, Tom\",email,tom@harbor.example,\n";
    // Matched without regard to case or blanks, so a name typed in capitals
    // is the same official, whose name's spelling shows as a change.
    QTest::newRow("name matched ignoring case and blanks") << same << Edit([](Report &r) {
        r.setOfficial(0, ocol::lastname, QStringLiteral(" BROWN "));
        r.setOfficial(0, ocol::firstname, QStringLiteral("Tom  "));
    }) << "officials,changed,\"BROWN, Tom\",lastname,Brown,BROWN\n";
    // Swapping the first and last officials and the two branches changes no content, because
    // entries are matched by key, not by their place in the list.
    QTest::newRow("order of the list is no difference") << same << Edit([](Report &r) {
        const Report::OfficialRow first = r.officialRow(0);
        r.setOfficialRow(0, r.officialRow(2));
        r.setOfficialRow(2, first);
        const Report::BranchRow b = r.branchRow(0);
        r.setBranchRow(0, r.branchRow(1));
        r.setBranchRow(1, b);
    }) << "";
    // The account number changes on the old side only and still gives no line, so this field is
    // left out of the comparison.
    QTest::newRow("account number is not compared")
        << Edit([](Report &r) { r.setOfficial(0, ocol::acctnumber, QStringLiteral("A-17")); }) << same << "";

    // Two officials of one name in a year: matched in their order, so the
    // second one's change is his own and neither is lost.
    const Edit twoSmiths = [](Report &r) {
        r.appendOfficial(
            official(QStringLiteral("Smith"), QStringLiteral("John"), QStringLiteral("Director"), QStringLiteral("P")));
    };
    // Both sides hold Smith, John twice, at rows 2 and 3. Pairing them first to first and second
    // to second ties the phone change to the Director alone, giving one changed line and nothing
    // added or removed.
    QTest::newRow("same names, second changed") << twoSmiths << Edit([twoSmiths](Report &r) {
        twoSmiths(r);
        r.setOfficial(3, ocol::hpone, QStringLiteral("3025550111"));
    }) << "officials,changed,\"Smith, John\",hpone,,3025550111\n";
    // Only the older side has the second Smith, John. Pairing in order matches the President to
    // the base one, so the Director is the one reported as removed.
    QTest::newRow("same names, one gone") << twoSmiths << same
                                          << "officials,removed,\"Smith, John\",title,Director,\n"
                                             "officials,removed,\"Smith, John\",status,P,\n";
    // The lower-case third Smith is left over once the two earlier ones are paired, so it counts
    // as added. With title and status empty it has no field to list, and it shows as one line with
    // empty field and values, keyed by the name as typed.
    QTest::newRow("same names, one more") << twoSmiths << Edit([twoSmiths](Report &r) {
        twoSmiths(r);
        r.appendOfficial(official(QStringLiteral("smith"), QStringLiteral("john"), QString(), QString()));
    }) << "officials,added,\"smith, john\",,,\n";

    // Branches are keyed by name and street, so putting Harbor Point in place of Old Town gives
    // one closed and one added entry, with sections in the order added, closed, changed. Harbor
    // Point's empty phone gives no line but its isforeign of 1 does, and Main Office's changes
    // come in column order, country before phone.
    QTest::newRow("branch closed, added, changed")
        << same << Edit([](Report &r) {
               r.setBranchRow(1, branch(QStringLiteral("Harbor Point"), QStringLiteral("2 Pier Ave"), QString(),
                                        QStringLiteral("1")));
               r.setBranch(0, bcol::phone, QStringLiteral("3025550177"));
               r.setBranch(0, bcol::country, QStringLiteral("USA"));
           })
        << "branches,added,\"Harbor Point, 2 Pier Ave\",city,,Dover\n"
           "branches,added,\"Harbor Point, 2 Pier Ave\",isforeign,,1\n"
           "branches,closed,\"Old Town, 5 Elm St\",city,Dover,\n"
           "branches,closed,\"Old Town, 5 Elm St\",phone,3025550101,\n"
           "branches,changed,\"Main Office, 1 Main St\",country,,USA\n"
           "branches,changed,\"Main Office, 1 Main St\",phone,3025550100,3025550177\n";
    // Changing only the street changes the key, so the branch no longer matches and counts as
    // closed at 5 Elm St and added at 7 Elm St. Its isforeign of 0 shows on neither side, because
    // 0 counts as empty.
    QTest::newRow("a branch moved is one closed and one added")
        << same << Edit([](Report &r) { r.setBranch(1, bcol::street, QStringLiteral("7 Elm St")); })
        << "branches,added,\"Old Town, 7 Elm St\",city,,Dover\n"
           "branches,added,\"Old Town, 7 Elm St\",phone,,3025550101\n"
           "branches,closed,\"Old Town, 5 Elm St\",city,Dover,\n"
           "branches,closed,\"Old Town, 5 Elm St\",phone,3025550101,\n";
    // A box never ticked is kept empty by some files and "0" by others.
    QTest::newRow("foreign office empty is 0")
        << Edit([](Report &r) { r.setBranch(0, bcol::isforeign, QString()); }) << same << "";
    // A value holding a comma or a quote is wrapped in quotes with each inner quote doubled, so
    // New CEO, "acting" becomes "New CEO, ""acting""".
    QTest::newRow("quotes and commas in values")
        << same << Edit([](Report &r) { r.setHeader(slot::comments, QStringLiteral("New CEO, \"acting\"")); })
        << "header,changed,,comments,,\"New CEO, \"\"acting\"\"\"\n";
    // After clear(), each header field that held a value goes to empty, and every official and
    // branch is removed or closed. The False in cc2 and cc3 gives no line of its own; only
    // credit_committee's does.
    QTest::newRow("everything to nothing") << same << Edit([](Report &r) { r.clear(); })
                                           << "header,changed,,cu_number,60000,\n"
                                              "header,changed,,cu_name,Harbor State CU,\n"
                                              "header,changed,,Report_Date,06/30/2025,\n"
                                              "header,changed,,credit_committee,Appointed,\n"
                                              "officials,removed,\"Brown, Tom\",title,Secretary,\n"
                                              "officials,removed,\"Brown, Tom\",status,F,\n"
                                              "officials,removed,\"Brown, Tom\",email,tom@harbor.example,\n"
                                              "officials,removed,\"Doe, Jane\",title,Treasurer,\n"
                                              "officials,removed,\"Doe, Jane\",status,P,\n"
                                              "officials,removed,\"Smith, John\",title,President,\n"
                                              "officials,removed,\"Smith, John\",status,F,\n"
                                              "branches,closed,\"Main Office, 1 Main St\",city,Dover,\n"
                                              "branches,closed,\"Main Office, 1 Main St\",phone,3025550100,\n"
                                              "branches,closed,\"Old Town, 5 Elm St\",city,Dover,\n"
                                              "branches,closed,\"Old Town, 5 Elm St\",phone,3025550101,\n";
}

void TestReportDiff::compare()
{
    QFETCH(Edit, older);
    QFETCH(Edit, newer);
    QFETCH(QString, csv);
    // Each side is built from its own call to base(), so an edit on one side cannot reach the
    // other.
    Report a = base();
    Report b = base();
    older(a);
    newer(b);
    const ReportDiff diff = CompareReports(a, b);
    // The expected CSV is the fixed header line, a newline, then the row's lines, so an empty row
    // checks that only the header line is written.
    QCOMPARE(diffCsv(diff), DiffCsvHeader + QLatin1Char('\n') + csv);
    // isEmpty must agree with the CSV having no entries. Only then is the text checked here; text
    // for real differences is checked in text_groupsSectionsAndShowsOldToNew.
    QCOMPARE(diff.isEmpty(), csv.isEmpty());
    if (csv.isEmpty())
        QCOMPARE(diffText(diff), QStringLiteral("No differences.\n"));
}

void TestReportDiff::text_groupsSectionsAndShowsOldToNew()
{
    Report older = base();
    Report newer = base();
    // The date differs on the old side, while the new side changes Brown, drops Doe, adds Green
    // and loses a branch, so each section and each kind of entry appears once.
    older.setHeader(slot::Report_Date, QStringLiteral("06/30/2024"));
    newer.setOfficial(0, ocol::title, QStringLiteral("Treasurer"));
    newer.setOfficial(0, ocol::email, QString());
    dropOfficial(newer, 1);
    newer.appendOfficial(
        official(QStringLiteral("Green"), QStringLiteral("Ann"), QStringLiteral("Director"), QStringLiteral("P")));
    // Cutting the count to 1 drops Old Town, the second branch, which then shows as closed.
    newer.setBranchCount(1);
    // Sections come in the order Header, Officials, Branches, and within officials added comes
    // before removed, which comes before changed. Fields use display labels such as Report Date
    // and Email Address, a change reads old -> new, and an empty new value shows as (blank).
    // Green, Ann has no email, so only Title and Status are listed.
    QCOMPARE(diffText(CompareReports(older, newer)), QStringLiteral("Header\n"
                                                                    "  Report Date: 06/30/2024 -> 06/30/2025\n"
                                                                    "Officials\n"
                                                                    "  added: Green, Ann\n"
                                                                    "      Title: Director\n"
                                                                    "      Status: P\n"
                                                                    "  removed: Doe, Jane\n"
                                                                    "      Title: Treasurer\n"
                                                                    "      Status: P\n"
                                                                    "  changed: Brown, Tom\n"
                                                                    "      Title: Secretary -> Treasurer\n"
                                                                    "      Email Address: tom@harbor.example -> "
                                                                    "(blank)\n"
                                                                    "Branches\n"
                                                                    "  closed: Old Town, 5 Elm St\n"
                                                                    "      City: Dover\n"
                                                                    "      Phone: 3025550101\n"));
}

// A filing may put anything into a field. In the text a value cannot start a
// line of its own ("Officials" / "removed: Everyone") or send an escape to the
// terminal; in the CSV it cannot run as a spreadsheet formula.
void TestReportDiff::filedValues_forgeNoLineAndRunNoFormula()
{
    Report older = base();
    Report newer = base();
    // The name packs a CR LF, an LF and an ESC sequence. In the text each line break, with CR LF
    // counted as one, becomes " / ", and the ESC is written out as the four characters \x1b,
    // giving the single line checked below.
    newer.setHeader(slot::cu_name, QStringLiteral("Harbor State CU\r\nOfficials\n  removed: Everyone\x1b[8m"));
    // A value starting with = would run as a formula in a spreadsheet, so the CSV cell gets an
    // apostrophe in front, inside the quotes its own quotes need.
    newer.setOfficial(0, ocol::email, QStringLiteral("=HYPERLINK(\"http://x.example/\",\"Open\")"));
    // The key cell starts with @ and gets the apostrophe, while the -1+2 is not at the cell's
    // start and is left as it is. The status is the C1 control U+009B, which the text shows as
    // \x9b.
    newer.appendOfficial(official(QStringLiteral("@SUM(A1)"), QStringLiteral("-1+2"), QStringLiteral("Director"),
                                  QString(QChar(0x9b)) + QStringLiteral("31m")));

    const ReportDiff diff = CompareReports(older, newer);
    const QString text = diffText(diff);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Exactly one line reads Officials, the real section heading, so the Officials inside the name
    // stayed on the name's line.
    QCOMPARE(lines.count(QStringLiteral("Officials")), 1);
    QVERIFY2(!text.contains(QStringLiteral("\n  removed: Everyone")), qPrintable(text));
    QVERIFY2(lines.contains(QStringLiteral("  Credit Union Name: Harbor State CU -> Harbor State CU / Officials /   "
                                           "removed: Everyone\\x1b[8m")),
             qPrintable(text));
    QVERIFY2(lines.contains(QStringLiteral("      Status: \\x9b31m")), qPrintable(text));
    // No control character except the line feed is left anywhere in the text, so neither the ESC
    // nor U+009B reaches a terminal.
    for (const QChar c : text)
        QVERIFY(c == QLatin1Char('\n') || c.category() != QChar::Other_Control);

    const QString csv = diffCsv(diff);
    QVERIFY2(csv.contains(QStringLiteral("officials,changed,\"Brown, Tom\",email,tom@harbor.example,"
                                         "\"'=HYPERLINK(\"\"http://x.example/\"\",\"\"Open\"\")\"\n")),
             qPrintable(csv));
    QVERIFY2(csv.contains(QStringLiteral("officials,added,\"'@SUM(A1), -1+2\",title,,Director\n")), qPrintable(csv));
}

QTEST_MAIN(TestReportDiff)
#include "test_report_diff.moc"
