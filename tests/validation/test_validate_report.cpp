/*
 * Qt Test cases for ValidateReport, CheckOfficialEntries, CourioConfirmationLines and
 * findingLines. Most rows start from test::cleanReport(), which the first test shows yields no
 * findings. Each row applies one Change closure and compares the whole output with the expected
 * lines. ValidateReport ends every finding with CRLF, so order and trailing blanks must match
 * exactly. Small factories build closures that set header slots, official or branch cells, append
 * officials or wipe an address, and both() chains two of them. Other tests check the full text for
 * an empty and a many-fault report, that the vice-chair count is recomputed and the report left
 * unchanged, and the upload confirmation text.
 */
#include "core/app_state.h"
#include "platform/clock.h"
#include "validation/clean_report.h"
#include "validation/validation.h"

#include <QtTest>
#include <functional>

using namespace qvx;
using test::cleanReport;

using Change = std::function<void(Report &)>;
// Registering the std::function type lets QTest::addColumn and QFETCH carry closures.
Q_DECLARE_METATYPE(Change)

namespace {

// Every date row is judged against this fixed day, never the real clock.
const QDate Today = test::checkDay().date();

// Each line, the last included, ends with CRLF, so an empty list gives an empty string, the output
// expected for a clean report.
QString crlfLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

// CheckOfficialEntries ends its lines with a bare LF instead of CRLF.
QString lfLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

// Only the pointer is captured and converted when the change runs, so it must outlive the row;
// every caller passes a literal.
Change header(int slot, const char *value)
{
    return [slot, value](Report &r) { r.setHeader(slot, QString::fromUtf8(value)); };
}
Change official(int row, int column, const char *value)
{
    return [row, column, value](Report &r) { r.setOfficial(row, column, QString::fromUtf8(value)); };
}
Change branch(int row, int column, const char *value)
{
    return [row, column, value](Report &r) { r.setBranch(row, column, QString::fromUtf8(value)); };
}
// Runs a, then b, on the same report; nesting both() chains three changes.
Change both(Change a, Change b)
{
    return [a, b](Report &r) {
        a(r);
        b(r);
    };
}
// Status defaults to "P", which the manager rows show is an accepted status.
Change addOfficial(const char *last, const char *title, const char *status = "P")
{
    return [=](Report &r) {
        r.appendOfficial(test::officialRow(QLatin1String(last), QLatin1String(title), QLatin1String(status)));
    };
}
// Clears the four address columns of one official, the ones the address findings name.
Change noAddress(int row)
{
    return [row](Report &r) {
        for (int c : {ocol::street, ocol::city, ocol::state, ocol::zip_code})
            r.setOfficial(row, c, QString());
    };
}

// Ends with a blank, and appears after any blank charter, blank check digit or mismatch.
const char *const CorrespondLine = "Charter Number and Check Digit Do Not Correspond! ";

} // namespace

class TestValidateReport : public QObject
{
    Q_OBJECT

private slots:
    void cleanReport_passes();
    void oneChange_data();
    void oneChange();
    void emptyReport_wholeText();
    void manyFaults_wholeText();
    void viceChairCount_setOnEveryRun();
    void doesNotChangeTheReport();
    void checkOfficialEntries_data();
    void checkOfficialEntries();
    void confirmationLines();
    void findingLines_keepTrailingBlanks();
};

void TestValidateReport::cleanReport_passes()
{
    // Both checks must be silent on the baseline for the one-change rows below to isolate a single
    // finding.
    QCOMPARE(ValidateReport(cleanReport(), Today), QString());
    QCOMPARE(CheckOfficialEntries(cleanReport()), QString());
}

void TestValidateReport::oneChange_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("expected");

    // Registers one row whose expected lines are later joined by crlfLines.
    auto row = [](const char *name, Change change, QStringList expected) { QTest::newRow(name) << change << expected; };

    // Charter number and check digit.
    row("charter number blank", header(slot::cu_number, "  "), {"Charter Number is a required field ", CorrespondLine});
    row("check digit blank", header(slot::checkdigit, ""), {"Check Digit is a required field ", CorrespondLine});
    row("both empty", both(header(slot::cu_number, ""), header(slot::checkdigit, "")),
        {"Charter Number is a required field ", "Check Digit is a required field ", CorrespondLine});
    row("check digit wrong", header(slot::checkdigit, "8893"), {CorrespondLine});
    // The clean charter "12345" yields "8892", but the check digit is not trimmed, so " 8892"
    // mismatches.
    row("check digit with a blank", header(slot::checkdigit, " 8892"), {CorrespondLine});
    // Charter "14" yields "0729"; the comparison is textual, so "729" fails and "0729" passes.
    row("check digit without its leading zero", both(header(slot::cu_number, "14"), header(slot::checkdigit, "729")),
        {CorrespondLine});
    row("check digit with its leading zero", both(header(slot::cu_number, "14"), header(slot::checkdigit, "0729")), {});
    // The charter number, unlike the check digit, is trimmed before use.
    row("charter number with blanks", header(slot::cu_number, " 12345 "), {});
    row("name blank", header(slot::cu_name, " "), {"Credit Union Name is a required field "});

    // Dates, today being 01/15/2006.
    row("report date blank", header(slot::Report_Date, ""), {"Report Date is a required field "});
    row("report date tomorrow", header(slot::Report_Date, "01/16/2006"),
        {"Report date cannot be greater than today's date!"});
    row("report date today", header(slot::Report_Date, "01/15/2006"), {});
    // A date without a year falls in the current year, which puts 12/31 after the check day.
    row("report date without year falls this year", header(slot::Report_Date, "12/31"),
        {"Report date cannot be greater than today's date!"});
    // A two-digit year is accepted and lands no later than the check day.
    row("report date two-digit year", header(slot::Report_Date, "12/31/05"), {});
    row("report date impossible", header(slot::Report_Date, "13/45/2005"), {"Report Date is not a valid date!"});
    row("report date 30 February", header(slot::Report_Date, "02/30/2005"), {"Report Date is not a valid date!"});
    row("election date blank", header(slot::am_date, " "), {"Election Date is a required field "});
    row("election date invalid", header(slot::am_date, "soon"), {"Election Date is not a valid date!"});
    row("election after report date", header(slot::am_date, "01/01/2006"),
        {"Election Date cannot be greater than Report date!"});
    row("election on report date", header(slot::am_date, "12/31/2005"), {});
    // As text "2/1/2005" sorts after "12/31/2005", since '2' > '1', so this passes only if the
    // dates are parsed.
    row("dates compared as dates, not texts", header(slot::am_date, "2/1/2005"), {});
    // Once the report date is invalid, the election comparison is skipped.
    row("election after an invalid report date",
        both(header(slot::Report_Date, "13/45/2005"), header(slot::am_date, "01/01/2006")),
        {"Report Date is not a valid date!"});
    // Both comparisons report, report date first.
    row("both dates in the future", both(header(slot::Report_Date, "01/16/2006"), header(slot::am_date, "01/17/2006")),
        {"Report date cannot be greater than today's date!", "Election Date cannot be greater than Report date!"});

    // Required header fields.
    row("mailing street", header(slot::street, ""), {"Mailing Address is a required field "});
    row("mailing city", header(slot::city, ""), {"Mailing Address City is a required field "});
    row("mailing state", header(slot::state, ""), {"Mailing Address State is a required field "});
    row("mailing zip", header(slot::zip_code, ""), {"Mailing Address Zip is a required field "});
    row("days open", header(slot::when_open, ""), {"Days Open is a required field "});
    row("hours", header(slot::hours, ""), {"Hours is a required field "});
    row("office street", header(slot::actual_street, ""), {"Office Address is a required field "});
    row("office city", header(slot::actual_city, ""), {"Office Address City is a required field "});
    row("office state", header(slot::actual_state, ""), {"Office Address State is a required field "});
    row("office zip", header(slot::actual_zip_code, " "), {"Office Address Zip is a required field "});

    // Credit committee.
    row("no committee choice", header(slot::cc1, "False"), {"Credit Committee Selection is a required field "});
    // With cc3 true, no credit committee member is required.
    row("committee None, no member needed",
        both(both(header(slot::cc1, "False"), header(slot::cc3, "True")),
             official(test::CreditMember, ocol::title, "Board Member")),
        {});
    row("committee Elected without member",
        both(both(header(slot::cc1, "False"), header(slot::cc2, "True")),
             official(test::CreditMember, ocol::title, "Board Member")),
        {"Credit Com. Member is a Required Official"});
    // An empty cc1 still leads to the member requirement even with cc3 true.
    row("committee field empty asks for a member",
        both(both(header(slot::cc1, ""), header(slot::cc3, "True")),
             official(test::CreditMember, ocol::title, "Board Member")),
        {"Credit Com. Member is a Required Official"});
    // Each flag is trimmed before comparing with "False", so all three read as not chosen.
    row("committee texts trimmed",
        both(both(header(slot::cc1, " False "), header(slot::cc2, "False ")), header(slot::cc3, " False")),
        {"Credit Committee Selection is a required field "});

    // Phone, fax, e-mail.
    row("phone of seven digits", header(slot::phone, "5551234"), {"a Valid Phone is a required field "});
    row("phone empty", header(slot::phone, ""), {"a Valid Phone is a required field "});
    row("phone with blanks around", header(slot::phone, " 7035551234 "), {});
    // Only blanks are trimmed: a tab or a non-breaking space is part of the value.
    row("phone with a trailing tab", header(slot::phone, "7035551234\t"), {"a Valid Phone is a required field "});
    row("fax with a non-breaking space", header(slot::fax, "\u00A07035554321"), {"Invalid Fax!"});
    // A tab is not trimmed, so the name counts as filled.
    row("name of a tab is not blank", header(slot::cu_name, "\t"), {});
    row("city of a non-breaking space is not blank", header(slot::city, "\u00A0"), {});
    row("fax empty", header(slot::fax, ""), {});
    row("fax of seven digits", header(slot::fax, "5554321"), {"Invalid Fax!"});
    // E-mail is optional; blanks alone count as empty.
    row("email empty", header(slot::cuemail, " "), {});
    // Judging by these rows, a dot must follow the @, and a dot at the very end suffices.
    row("email with dot before @ only", header(slot::cuemail, "info.riverside@org"), {"Invalid Email!"});
    row("email without @", header(slot::cuemail, "info.riverside.org"), {"Invalid Email!"});
    row("email ending in a dot", header(slot::cuemail, "info@org."), {});

    // Per official row.
    row("official name blank",
        both(both(official(test::ViceChair, ocol::lastname, " "), official(test::ViceChair, ocol::firstname, "")),
             official(test::ViceChair, ocol::midinit, "")),
        {"Number:  2 Official's Name is a required field "});
    row("official with a middle initial only",
        both(official(test::ViceChair, ocol::lastname, ""), official(test::ViceChair, ocol::firstname, "")), {});
    // Losing the title also removes the only credit committee member, so the required-official
    // line follows.
    row("official title blank", official(test::CreditMember, ocol::title, ""),
        {"Number:  5 Official's Title is a required field ", "Credit Com. Member is a Required Official"});
    row("official without address", noAddress(test::Treasurer),
        {"Number:  3 Official's Address is a required field ",
         "Number:  3 Official's City Address is a required field ",
         "Number:  3 Official's State Address is a required field ",
         "Number:  3 Official's Zip Address is a required field "});
    // Manager rows need no address, and the title is trimmed before this exemption is tested.
    row("manager without address", noAddress(test::Manager), {});
    row("manager title with blanks needs no address",
        both(noAddress(test::Manager), official(test::Manager, ocol::title, " Manager/CEO ")), {});
    row("home phone of seven digits", official(test::Chair, ocol::hpone, "5551234"),
        {"Number:  1 Official's Home Phone is Invalid!"});
    row("work phone of eleven", official(test::Chair, ocol::wphone, "70355512345"),
        {"Number:  1 Official's Work Phone is Invalid!"});
    // Official phones are optional; blanks alone count as empty.
    row("official phones blank", both(official(test::Chair, ocol::hpone, " "), official(test::Chair, ocol::wphone, "")),
        {});
    row("official email invalid", official(test::SupervisoryChair, ocol::email, "foster@example"),
        {"Number:  6 Official's Email is Invalid!"});

    // Required and unique officials.
    row("no chairperson", official(test::Chair, ocol::title, "Board Member"), {"Chairperson is a Required Official"});
    row("no manager", official(test::Manager, ocol::title, "Board Member"), {"Manager/CEO is a Required Official"});
    row("manager without status", official(test::Manager, ocol::status, ""),
        {"Must indicate Manager/CEO as Part-Time or Full-Time!"});
    row("manager status with blanks", official(test::Manager, ocol::status, " P "), {});
    // The status finding comes before the duplicate finding.
    row("two managers, the last without status", addOfficial("Grant", "Manager/CEO", ""),
        {"Must indicate Manager/CEO as Part-Time or Full-Time!",
         "You have entered more than one official as Manager/CEO. Please correct the position/title."});
    // With the later manager holding "F", no status finding appears, so the status checked is the
    // later manager row's.
    row("two managers, the first without status",
        both(official(test::Manager, ocol::status, ""), addOfficial("Grant", "Manager/CEO", "F")),
        {"You have entered more than one official as Manager/CEO. Please correct the position/title."});
    row("no treasurer", official(test::Treasurer, ocol::title, "Board Member"), {"Treasurer is a Required Official"});
    row("title with blanks counts as present", official(test::Chair, ocol::title, " Chairperson"), {});
    // " Chairperson" counts as present, but "Chairperson " is not counted as a second chair;
    // presence trims titles and the duplicate count does not.
    row("title with blanks not counted twice", addOfficial("Grant", "Chairperson "), {});
    row("two chairpersons", addOfficial("Grant", "Chairperson"),
        {"You have entered more than one official as Chairperson. Please correct the position/title."});
    row("two treasurers", addOfficial("Grant", "Treasurer"),
        {"You have entered more than one official as Treasurer. Please correct the position/title."});
    row("two supervisory chairpersons", addOfficial("Grant", "Supervisory Com. Chairperson"),
        {"You have entered more than one official as Supervisory Com. Chairperson. Please correct the "
         "position/title."});
    row("two credit chairpersons",
        both(addOfficial("Grant", "Credit Com. Chairperson"), addOfficial("Hayes", "Credit Com. Chairperson")),
        {"You have entered more than one official as Credit Com. Chairperson. Please correct the position/title."});
    // Vice-chairpersons have no uniqueness check.
    row("two vice-chairpersons is no error", addOfficial("Grant", "Vice-Chairperson"), {});
    // With no rows there are no per-row findings, only the four required officials in fixed order.
    row("zero officials", [](Report &r) { r.setOfficialCount(0); },
        {"Chairperson is a Required Official", "Manager/CEO is a Required Official", "Treasurer is a Required Official",
         "Credit Com. Member is a Required Official"});

    // Per branch row.
    row("branch name", branch(test::Domestic, bcol::name, " "), {"Number:  1 Branch Name is a required field "});
    row("branch street", branch(test::Domestic, bcol::street, ""),
        {"Number:  1 Branch Street Address is a required field "});
    row("branch city", branch(test::Foreign, bcol::city, ""), {"Number:  2 Branch City is a required field "});
    row("branch state", branch(test::Domestic, bcol::state, ""), {"Number:  1 Branch State is a required field "});
    row("branch zip code", branch(test::Domestic, bcol::zipcode, ""),
        {"Number:  1 Branch Zipcode is a required field "});
    // The domestic phone is required and must be valid; this message has no trailing '!'.
    row("domestic branch phone empty", branch(test::Domestic, bcol::phone, ""), {"Number:  1 Branch Phone is Invalid"});
    row("domestic branch phone of seven", branch(test::Domestic, bcol::phone, "5551234"),
        {"Number:  1 Branch Phone is Invalid"});
    row("foreign branch country", branch(test::Foreign, bcol::country, " "),
        {"Number:  2 Branch Country is a required field "});
    // The mark is compared untrimmed, so " 1" makes the foreign row domestic, and it then lacks
    // state, zip and phone.
    row("foreign mark must be exactly 1", branch(test::Foreign, bcol::isforeign, " 1"),
        {"Number:  2 Branch State is a required field ", "Number:  2 Branch Zipcode is a required field ",
         "Number:  2 Branch Phone is Invalid"});
    row("domestic branch without country", branch(test::Domestic, bcol::isforeign, ""), {});
}

void TestValidateReport::oneChange()
{
    QFETCH(Change, change);
    QFETCH(QStringList, expected);
    // A fresh copy per row keeps changes from leaking between rows.
    Report r = cleanReport();
    change(r);
    QCOMPARE(ValidateReport(r, Today), crlfLines(expected));
}

void TestValidateReport::emptyReport_wholeText()
{
    // A default Report yields only "required" lines in header-then-officials order. There are no
    // date-validity, committee, fax or e-mail lines, since those checks skip empty values.
    const QString expected = crlfLines({
        "Charter Number is a required field ",
        "Check Digit is a required field ",
        "Charter Number and Check Digit Do Not Correspond! ",
        "Credit Union Name is a required field ",
        "Report Date is a required field ",
        "Election Date is a required field ",
        "Mailing Address is a required field ",
        "Mailing Address City is a required field ",
        "Mailing Address State is a required field ",
        "Mailing Address Zip is a required field ",
        "Days Open is a required field ",
        "Hours is a required field ",
        "Office Address is a required field ",
        "Office Address City is a required field ",
        "Office Address State is a required field ",
        "Office Address Zip is a required field ",
        "a Valid Phone is a required field ",
        "Chairperson is a Required Official",
        "Manager/CEO is a Required Official",
        "Treasurer is a Required Official",
        "Credit Com. Member is a Required Official",
    });
    QCOMPARE(ValidateReport(Report(), Today), expected);
}

void TestValidateReport::manyFaults_wholeText()
{
    // The expected text shows the order: header checks, per-official lines by row, manager status,
    // required officials, duplicates, then branches.
    Report r = cleanReport();
    r.setHeader(slot::checkdigit, QStringLiteral("1234"));
    r.setHeader(slot::Report_Date, QStringLiteral("02/30/2005"));
    // This later election date draws no finding because the report date is invalid.
    r.setHeader(slot::am_date, QStringLiteral("12/31/2006"));
    r.setHeader(slot::city, QString());
    r.setHeader(slot::actual_zip_code, QString());
    r.setHeader(slot::cc1, QStringLiteral("False"));
    r.setHeader(slot::cc2, QStringLiteral("True"));
    r.setHeader(slot::fax, QStringLiteral("123"));
    r.setHeader(slot::cuemail, QStringLiteral("nobody"));
    r.setOfficial(test::Chair, ocol::hpone, QStringLiteral("12"));
    r.setOfficial(test::Chair, ocol::email, QStringLiteral("a.b@c"));
    // Retitling the treasurer both drops the treasurer and makes a second chairperson.
    r.setOfficial(test::Treasurer, ocol::title, QStringLiteral("Chairperson"));
    r.setOfficial(test::Treasurer, ocol::city, QString());
    r.setOfficial(test::Manager, ocol::status, QString());
    // Row 5 reports name before title, and with cc2 true the missing credit member is reported
    // too.
    r.setOfficial(test::CreditMember, ocol::title, QString());
    r.setOfficial(test::CreditMember, ocol::lastname, QString());
    r.setOfficial(test::CreditMember, ocol::firstname, QString());
    r.setOfficial(test::CreditMember, ocol::midinit, QString());
    // The appended row brings no findings of its own beyond the duplicate title.
    r.appendOfficial(test::officialRow(QStringLiteral("Grant"), QStringLiteral("Supervisory Com. Chairperson")));
    r.setBranch(test::Domestic, bcol::phone, QString());
    r.setBranch(test::Domestic, bcol::name, QString());
    r.setBranch(test::Foreign, bcol::country, QString());

    const QString expected = crlfLines({
        "Charter Number and Check Digit Do Not Correspond! ",
        "Report Date is not a valid date!",
        "Mailing Address City is a required field ",
        "Office Address Zip is a required field ",
        "Invalid Fax!",
        "Invalid Email!",
        "Number:  1 Official's Home Phone is Invalid!",
        "Number:  1 Official's Email is Invalid!",
        "Number:  3 Official's City Address is a required field ",
        "Number:  5 Official's Name is a required field ",
        "Number:  5 Official's Title is a required field ",
        "Must indicate Manager/CEO as Part-Time or Full-Time!",
        "Treasurer is a Required Official",
        "Credit Com. Member is a Required Official",
        "You have entered more than one official as Chairperson. Please correct the position/title.",
        "You have entered more than one official as Supervisory Com. Chairperson. Please correct the position/title.",
        "Number:  1 Branch Name is a required field ",
        "Number:  1 Branch Phone is Invalid",
        "Number:  2 Branch Country is a required field ",
    });
    QCOMPARE(ValidateReport(r, Today), expected);
}

// This overload takes the app state and a clock and stores the vice-chair count in the state.
void TestValidateReport::viceChairCount_setOnEveryRun()
{
    AppState state;
    FixedClock clock(test::checkDay());
    state.report = cleanReport();
    // With the clean report's vice-chair this makes 2 exact titles; Hayes's title has a trailing
    // blank.
    state.report.appendOfficial(test::officialRow(QStringLiteral("Grant"), ViceChairTitle));
    state.report.appendOfficial(test::officialRow(QStringLiteral("Hayes"), QStringLiteral("Vice-Chairperson ")));
    QCOMPARE(ValidateReport(state, clock), QString());
    QCOMPARE(state.ViceChairCount, 2); // the title with a blank is not counted
    QCOMPARE(ViceChairCount(state.report), 2);

    // After removing all rows the count must drop to 0 rather than keep the previous run's 2.
    state.report.setOfficialCount(0);
    ValidateReport(state, clock);
    QCOMPARE(state.ViceChairCount, 0);
}

void TestValidateReport::doesNotChangeTheReport()
{
    AppState state;
    FixedClock clock(test::checkDay());
    state.report = cleanReport();
    // A short date and a padded phone tempt normalising in place; the report must still compare
    // equal afterwards.
    state.report.setHeader(slot::Report_Date, QStringLiteral("1/2/06"));
    state.report.setHeader(slot::phone, QStringLiteral(" 7035551234 "));
    const Report before = state.report;
    ValidateReport(state, clock);
    CheckOfficialEntries(state.report);
    QVERIFY(state.report == before);
}

void TestValidateReport::checkOfficialEntries_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("expected");
    // The empty closure leaves the clean report, which must produce an empty string.
    QTest::newRow("clean") << Change([](Report &) {}) << QStringList();
    // State is compared case-sensitively, so lower case fails.
    QTest::newRow("state in lower case") << official(test::Chair, ocol::state, "va")
                                         << QStringList{"Official Number  1 has invalid State"};
    QTest::newRow("state blank") << official(test::Manager, ocol::state, "")
                                 << QStringList{"Official Number  4 has invalid State"};
    QTest::newRow("title blank") << official(test::Treasurer, ocol::title, "")
                                 << QStringList{"Official Number  3 has invalid Title"};
    // Unlike ValidateReport, this check does not trim titles, so a trailing blank fails.
    QTest::newRow("title with a blank") << official(test::Chair, ocol::title, "Chairperson ")
                                        << QStringList{"Official Number  1 has invalid Title"};
    QTest::newRow("title not on the list")
        << official(test::Chair, ocol::title, "President") << QStringList{"Official Number  1 has invalid Title"};
    // Within one row the title line comes before the state line.
    QTest::newRow("both wrong, title first")
        << both(official(test::SupervisoryChair, ocol::title, "x"), official(test::SupervisoryChair, ocol::state, "ZZ"))
        << QStringList{"Official Number  6 has invalid Title", "Official Number  6 has invalid State"};
    // Lines follow official row order, not the order the changes were made.
    QTest::newRow("rows in order") << both(official(test::ViceChair, ocol::state, "Virginia"),
                                           official(test::Chair, ocol::title, "chairperson"))
                                   << QStringList{"Official Number  1 has invalid Title",
                                                  "Official Number  2 has invalid State"};
    QTest::newRow("zero officials") << Change([](Report &r) { r.setOfficialCount(0); }) << QStringList();
}

void TestValidateReport::checkOfficialEntries()
{
    QFETCH(Change, change);
    QFETCH(QStringList, expected);
    Report r = cleanReport();
    change(r);
    // Expected lines are joined with LF to match this function's output.
    QCOMPARE(CheckOfficialEntries(r), lfLines(expected));
}

void TestValidateReport::confirmationLines()
{
    AppState state;
    state.report = cleanReport();
    // This status is rewritten to "Data successfully uploaded" in both the text and the state; the
    // second case shows other statuses pass unchanged.
    state.UploadStatus = QStringLiteral("Transmission Successful!");
    // Lines are indented seven spaces and separated by a blank line, with no newline after the
    // last.
    const QString expected = QStringLiteral("\r\n\r\n"
                                            "       Vantor Quorix Courio Confirmation\r\n\r\n"
                                            "       Upload Timestamp: 1/15/2006 10:30:05 AM\r\n\r\n"
                                            "       Charter Number: 12345\r\n\r\n"
                                            "       Charter Name: Riverside Federal Credit Union\r\n\r\n"
                                            "       Report Date: 12/31/2005\r\n\r\n"
                                            "       Status: Data successfully uploaded");
    QCOMPARE(CourioConfirmationLines(state, test::checkDay()), expected);
    QCOMPARE(state.UploadStatus, QStringLiteral("Data successfully uploaded"));

    state.UploadStatus = QStringLiteral("Error 500 - Internal Server Error");
    QVERIFY(CourioConfirmationLines(state, test::checkDay())
                .endsWith(QLatin1String("       Status: Error 500 - Internal Server Error")));
    QCOMPARE(state.UploadStatus, QStringLiteral("Error 500 - Internal Server Error"));
}

void TestValidateReport::findingLines_keepTrailingBlanks()
{
    // Splits on CRLF or LF and drops the empty piece after the final break, but keeps the trailing
    // blank of "a ".
    QCOMPARE(findingLines(QStringLiteral("a \r\nb\r\n")), (QStringList{"a ", "b"}));
    QCOMPARE(findingLines(QStringLiteral("x\ny\n")), (QStringList{"x", "y"}));
    // A null string gives an empty list, not a list holding one empty line.
    QCOMPARE(findingLines(QString()), QStringList());
}

QTEST_GUILESS_MAIN(TestValidateReport)
#include "test_validate_report.moc"
