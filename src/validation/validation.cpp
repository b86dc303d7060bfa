/*
 * Checks a filing report and turns each fault into a finding: a line of text paired with the
 * header slot or row cell it concerns, so a window can show the text and jump to the field.
 * ReportFindings runs the header, per-official, required-official and branch checks in that order
 * against one Findings collector, and the line order follows that order. The per-official pass
 * tallies exact titles, which feed the duplicate-title checks after it, and the Vice-Chairperson
 * tally is handed back to the caller. ValidateReport and CheckOfficialEntries flatten findings to
 * CR LF or LF text. The file also builds the Courio confirmation text and splits finding text back
 * into lines.
 */
#include "validation/validation.h"

#include "core/app_state.h"
#include "platform/blanks.h"
#include "platform/clock.h"
#include "platform/dates.h"
#include "report/report.h"
#include "rules/field_rules.h"
#include "validation/check_digit.h"

namespace qvx {

namespace {

// Every report finding line ends in CR LF; findingLines strips it again.
const QString CRLF = QStringLiteral("\r\n");
// Padded with a blank on each side, so "Report Date" yields "Report Date is a required field ".
const QString RequiredWords = QStringLiteral(" is a required field ");

// The sign position of a non-negative number comes first.
QString rowNumber(int index)
{
    // Rows are numbered from 1: index 0 gives " 1", so a row line reads "Number:  1 Official's
    // Name is a required field " with two blanks after the colon.
    return QLatin1Char(' ') + QString::number(index + 1);
}

// A "." anywhere from the first "@" on; the text is taken as stored.
bool isEmailForm(const QString &text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    return at >= 0 && text.indexOf(QLatin1Char('.'), at) >= 0;
}

bool failsOptionalPhone(const QString &stored)
{
    // A value that is blank after trimming passes; otherwise exactly ten characters are needed,
    // digits or not, so "555-1234" fails and any ten-letter word passes.
    const QString t = trimBlanks(stored);
    return !t.isEmpty() && t.size() != 10;
}

bool failsOptionalEmail(const QString &stored)
{
    // A blank value passes; anything else needs the email form.
    return !isBlank(stored) && !isEmailForm(stored);
}

FindingTarget header(int slot)
{
    // Header findings carry no row (-1); the slot goes in field.
    return {FindingTarget::Header, -1, slot};
}

FindingTarget official(int row, int column)
{
    return {FindingTarget::Official, row, column};
}

FindingTarget branch(int row, int column)
{
    return {FindingTarget::Branch, row, column};
}

// Each line is kept with the place it is about; the text never carries it.
class Findings
{
public:
    // target is where the next finding leads.
    Findings &at(const FindingTarget &target)
    {
        // Only the next added line uses this target, because add() resets it, so each finding must
        // be preceded by at().
        m_target = target;
        return *this;
    }
    void required(const QString &field) { add(field + RequiredWords); }
    void fixed(const QString &message) { add(message); }
    void rowRequired(int index, const QString &what)
    {
        add(QStringLiteral("Number: ") + rowNumber(index) + what + RequiredWords);
    }
    void row(int index, const QString &what) { add(QStringLiteral("Number: ") + rowNumber(index) + what); }
    void duplicate(const QString &title)
    {
        add(QStringLiteral("You have entered more than one official as ") + title +
            QStringLiteral(". Please correct the position/title."));
    }
    const QList<Finding> &list() const { return m_list; }

private:
    void add(const QString &line)
    {
        m_list.append({line, m_target});
        // The reset means a line added without at() leads nowhere (area None) rather than to the
        // previous place.
        m_target = {};
    }
    QList<Finding> m_list;
    FindingTarget m_target;
};

const QString Chairperson = QStringLiteral("Chairperson");
const QString ManagerCeo = QStringLiteral("Manager/CEO");
const QString Treasurer = QStringLiteral("Treasurer");
const QString SupervisoryChair = QStringLiteral("Supervisory Com. Chairperson");
const QString CreditChair = QStringLiteral("Credit Com. Chairperson");
const QString CreditMember = QStringLiteral("Credit Com. Member");
// A committee selection counts as unchosen only when it reads exactly "False" after trimming.
const QString False = QStringLiteral("False");

void checkDates(const Report &r, const QDate &today, Findings &f)
{
    const QString &reportText = r.header(slot::Report_Date);
    const QString &electionText = r.header(slot::am_date);
    const QDate reportDate = parseDate(reportText, today.year());
    const QDate electionDate = parseDate(electionText, today.year());

    // At most one report-date finding is made: blank wins, then a future date, then one that does
    // not parse.
    f.at(header(slot::Report_Date));
    if (isBlank(reportText))
        f.required(QStringLiteral("Report Date"));
    else if (reportDate.isValid() && reportDate > today)
        f.fixed(QStringLiteral("Report date cannot be greater than today's date!"));
    else if (!reportDate.isValid())
        f.fixed(QStringLiteral("Report Date is not a valid date!"));

    f.at(header(slot::am_date));
    if (isBlank(electionText))
        f.required(QStringLiteral("Election Date"));
    else if (!electionDate.isValid())
        f.fixed(QStringLiteral("Election Date is not a valid date!"));

    // The ordering check runs only when both dates parse, so an invalid date yields only its own
    // finding; this one is keyed to the election date field.
    if (reportDate.isValid() && electionDate.isValid() && electionDate > reportDate)
        f.at(header(slot::am_date)).fixed(QStringLiteral("Election Date cannot be greater than Report date!"));
}

void checkHeader(const Report &r, const QDate &today, Findings &f)
{
    const auto h = [&r](int s) -> const QString & { return r.header(s); };
    if (isBlank(h(slot::cu_number)))
        f.at(header(slot::cu_number)).required(QStringLiteral("Charter Number"));
    if (isBlank(h(slot::checkdigit)))
        f.at(header(slot::checkdigit)).required(QStringLiteral("Check Digit"));
    // Compared as stored: a check digit with a blank around it does not correspond.
    if (ComputeCheckDigit(h(slot::cu_number)) != h(slot::checkdigit))
        f.at(header(slot::checkdigit)).fixed(QStringLiteral("Charter Number and Check Digit Do Not Correspond! "));
    if (isBlank(h(slot::cu_name)))
        f.at(header(slot::cu_name)).required(QStringLiteral("Credit Union Name"));

    checkDates(r, today, f);

    // Blank checks for the address and opening fields, reported in table order after the date
    // findings.
    const struct
    {
        int slot;
        const char *name;
    } required[] = {
        {slot::street, "Mailing Address"},
        {slot::city, "Mailing Address City"},
        {slot::state, "Mailing Address State"},
        {slot::zip_code, "Mailing Address Zip"},
        {slot::when_open, "Days Open"},
        {slot::hours, "Hours"},
        {slot::actual_street, "Office Address"},
        {slot::actual_city, "Office Address City"},
        {slot::actual_state, "Office Address State"},
        {slot::actual_zip_code, "Office Address Zip"},
    };
    for (const auto &field : required)
        if (isBlank(h(field.slot)))
            f.at(header(field.slot)).required(QLatin1String(field.name));

    // Fires only when all three committee fields read "False"; the finding is keyed to the third
    // one.
    if (trimBlanks(h(slot::cc1)) == False && trimBlanks(h(slot::cc2)) == False && trimBlanks(h(slot::cc3)) == False)
        f.at(header(slot::cc3)).required(QStringLiteral("Credit Committee Selection"));
    // Unlike fax, the phone is required: a blank phone has length 0 and yields "a Valid Phone is a
    // required field ".
    if (trimBlanks(h(slot::phone)).size() != 10)
        f.at(header(slot::phone)).required(QStringLiteral("a Valid Phone"));
    if (failsOptionalPhone(h(slot::fax)))
        f.at(header(slot::fax)).fixed(QStringLiteral("Invalid Fax!"));
    if (failsOptionalEmail(h(slot::cuemail)))
        f.at(header(slot::cuemail)).fixed(QStringLiteral("Invalid Email!"));
}

struct TitleCounts
{
    int chair = 0, manager = 0, treasurer = 0, supervisoryChair = 0, creditChair = 0, viceChair = 0;
};

void checkOfficials(const Report &r, Findings &f, TitleCounts &counts)
{
    // Each row is tallied by exact title and checked field by field, with every finding keyed to
    // the cell at fault.
    for (int i = 0; i < r.officialCount(); ++i) {
        const auto o = [&r, i](int c) -> const QString & { return r.official(i, c); };
        // The uniqueness counts take the title as stored; the presence tests trim it.
        const QString &title = o(ocol::title);
        if (title == Chairperson)
            ++counts.chair;
        else if (title == ManagerCeo)
            ++counts.manager;
        else if (title == Treasurer)
            ++counts.treasurer;
        else if (title == SupervisoryChair)
            ++counts.supervisoryChair;
        else if (title == CreditChair)
            ++counts.creditChair;
        else if (title == ViceChairTitle)
            ++counts.viceChair;

        // The name counts as missing only when all three parts are blank; the finding points at
        // the last-name cell.
        if (isBlank(o(ocol::lastname)) && isBlank(o(ocol::firstname)) && isBlank(o(ocol::midinit)))
            f.at(official(i, ocol::lastname)).rowRequired(i, QStringLiteral(" Official's Name"));
        if (isBlank(title))
            f.at(official(i, ocol::title)).rowRequired(i, QStringLiteral(" Official's Title"));
        // The Manager/CEO needs no address.
        if (trimBlanks(title) != ManagerCeo) {
            if (isBlank(o(ocol::street)))
                f.at(official(i, ocol::street)).rowRequired(i, QStringLiteral(" Official's Address"));
            if (isBlank(o(ocol::city)))
                f.at(official(i, ocol::city)).rowRequired(i, QStringLiteral(" Official's City Address"));
            if (isBlank(o(ocol::state)))
                f.at(official(i, ocol::state)).rowRequired(i, QStringLiteral(" Official's State Address"));
            if (isBlank(o(ocol::zip_code)))
                f.at(official(i, ocol::zip_code)).rowRequired(i, QStringLiteral(" Official's Zip Address"));
        }
        // Home phone, work phone and email are optional: blank passes, and a non-blank value must
        // have ten characters or the email form.
        if (failsOptionalPhone(o(ocol::hpone)))
            f.at(official(i, ocol::hpone)).row(i, QStringLiteral(" Official's Home Phone is Invalid!"));
        if (failsOptionalPhone(o(ocol::wphone)))
            f.at(official(i, ocol::wphone)).row(i, QStringLiteral(" Official's Work Phone is Invalid!"));
        if (failsOptionalEmail(o(ocol::email)))
            f.at(official(i, ocol::email)).row(i, QStringLiteral(" Official's Email is Invalid!"));
    }
}

void checkRequiredOfficials(const Report &r, const TitleCounts &counts, Findings &f)
{
    // Presence here trims the title, so " Treasurer " satisfies the requirement, unlike the
    // exact-match counts used for duplicates.
    bool chair = false, manager = false, treasurer = false, creditMember = false;
    // When several rows are Manager/CEO, only the status of the last one is checked.
    int lastManager = -1;
    for (int i = 0; i < r.officialCount(); ++i) {
        const QString title = trimBlanks(r.official(i, ocol::title));
        chair = chair || title == Chairperson;
        treasurer = treasurer || title == Treasurer;
        creditMember = creditMember || title == CreditMember;
        if (title == ManagerCeo) {
            manager = true;
            lastManager = i;
        }
    }
    // Anything but "False" in either field, an empty one included, asks for a member.
    const bool committeeRequired =
        !(trimBlanks(r.header(slot::cc1)) == False && trimBlanks(r.header(slot::cc2)) == False);

    // A missing official is keyed on the first empty row, from its title.
    const FindingTarget newOfficial = official(r.officialCount(), ocol::title);
    // With three officials, newOfficial is row 3, the fourth row, where the missing official would
    // be entered.
    if (!chair)
        f.at(newOfficial).fixed(QStringLiteral("Chairperson is a Required Official"));
    if (!manager) {
        f.at(newOfficial).fixed(QStringLiteral("Manager/CEO is a Required Official"));
    } else {
        // The status must be exactly "F" or "P" after trimming; lower case or blank fails and
        // points at that row's status cell.
        const QString status = trimBlanks(r.official(lastManager, ocol::status));
        if (status != QLatin1String("F") && status != QLatin1String("P"))
            f.at(official(lastManager, ocol::status))
                .fixed(QStringLiteral("Must indicate Manager/CEO as Part-Time or Full-Time!"));
    }
    if (!treasurer)
        f.at(newOfficial).fixed(QStringLiteral("Treasurer is a Required Official"));
    // The member is required unless cc1 and cc2 both read "False"; cc3 plays no part here.
    if (committeeRequired && !creditMember)
        f.at(newOfficial).fixed(QStringLiteral("Credit Com. Member is a Required Official"));

    // A title held twice leads to its second holder.
    const auto second = [&r](const QString &title) {
        // Matches the untrimmed title as the counts do, so a count above 1 always finds a second
        // row here.
        int seen = 0;
        for (int i = 0; i < r.officialCount(); ++i)
            if (r.official(i, ocol::title) == title && ++seen == 2)
                return official(i, ocol::title);
        return FindingTarget{};
    };
    // Vice-Chairperson is not checked for duplicates here; its count goes back to the caller,
    // which may allow repeats.
    if (counts.chair > 1)
        f.at(second(Chairperson)).duplicate(Chairperson);
    if (counts.manager > 1)
        f.at(second(ManagerCeo)).duplicate(ManagerCeo);
    if (counts.treasurer > 1)
        f.at(second(Treasurer)).duplicate(Treasurer);
    if (counts.supervisoryChair > 1)
        f.at(second(SupervisoryChair)).duplicate(SupervisoryChair);
    if (counts.creditChair > 1)
        f.at(second(CreditChair)).duplicate(CreditChair);
}

void checkBranches(const Report &r, Findings &f)
{
    for (int b = 0; b < r.branchCount(); ++b) {
        const auto br = [&r, b](int c) -> const QString & { return r.branch(b, c); };
        if (isBlank(br(bcol::name)))
            f.at(branch(b, bcol::name)).rowRequired(b, QStringLiteral(" Branch Name"));
        if (isBlank(br(bcol::street)))
            f.at(branch(b, bcol::street)).rowRequired(b, QStringLiteral(" Branch Street Address"));
        if (isBlank(br(bcol::city)))
            f.at(branch(b, bcol::city)).rowRequired(b, QStringLiteral(" Branch City"));
        // Only the exact text "1" marks a branch foreign. A domestic branch needs state, zip and a
        // ten-character phone; a foreign one needs only a country.
        if (br(bcol::isforeign) != QLatin1String("1")) {
            if (isBlank(br(bcol::state)))
                f.at(branch(b, bcol::state)).rowRequired(b, QStringLiteral(" Branch State"));
            if (isBlank(br(bcol::zipcode)))
                f.at(branch(b, bcol::zipcode)).rowRequired(b, QStringLiteral(" Branch Zipcode"));
            if (trimBlanks(br(bcol::phone)).size() != 10)
                f.at(branch(b, bcol::phone)).row(b, QStringLiteral(" Branch Phone is Invalid"));
        } else if (isBlank(br(bcol::country))) {
            f.at(branch(b, bcol::country)).rowRequired(b, QStringLiteral(" Branch Country"));
        }
    }
}

bool isListEntry(const QString &text, const QStringList &list)
{
    // Entry 0 is the blank one and never matches.
    for (qsizetype i = 1; i < list.size(); ++i)
        if (list.at(i) == text)
            return true;
    return false;
}

} // namespace

QList<Finding> ReportFindings(const Report &report, const QDate &today, int *viceChairCount)
{
    // One collector keeps the targets, and the order of these calls is the order of the lines.
    Findings f;
    TitleCounts counts;
    checkHeader(report, today, f);
    // Must run before checkRequiredOfficials, which reads the counts filled here.
    checkOfficials(report, f, counts);
    checkRequiredOfficials(report, counts, f);
    checkBranches(report, f);
    // Written only when a pointer is given; it counts exact Vice-Chairperson titles.
    if (viceChairCount)
        *viceChairCount = counts.viceChair;
    return f.list();
}

QString ValidateReport(const Report &report, const QDate &today, int *viceChairCount)
{
    QString text;
    for (const Finding &finding : ReportFindings(report, today, viceChairCount))
        text += finding.text + CRLF;
    return text;
}

QString ValidateReport(AppState &state, const Clock &clock)
{
    // Updates the shared ViceChairCount as a side effect.
    return ValidateReport(state.report, clock.today(), &state.ViceChairCount);
}

int ViceChairCount(const Report &report)
{
    // Uses the same exact-title match as checkOfficials, without running the other checks.
    int count = 0;
    for (int i = 0; i < report.officialCount(); ++i)
        if (report.official(i, ocol::title) == ViceChairTitle)
            ++count;
    return count;
}

static QList<Finding> officialEntryFindings(const Report &report, const QStringList &titles, const QStringList &states)
{
    QList<Finding> list;
    for (int i = 0; i < report.officialCount(); ++i) {
        // A row can yield two lines, title first and then state, each keyed to its cell; row index
        // 2 reads "Official Number  3 has invalid Title".
        if (!isListEntry(report.official(i, ocol::title), titles)) {
            const QString text =
                QStringLiteral("Official Number ") + rowNumber(i) + QStringLiteral(" has invalid Title");
            list.append({text, official(i, ocol::title)});
        }
        if (!isListEntry(report.official(i, ocol::state), states)) {
            const QString text =
                QStringLiteral("Official Number ") + rowNumber(i) + QStringLiteral(" has invalid State");
            list.append({text, official(i, ocol::state)});
        }
    }
    return list;
}

QList<Finding> OfficialEntryFindings(const Report &report)
{
    return officialEntryFindings(report, TitleListEntries(), StateListEntries());
}

QString CheckOfficialEntries(const Report &report, const QStringList &titles, const QStringList &states)
{
    QString text;
    for (const Finding &finding : officialEntryFindings(report, titles, states))
        text += finding.text + QLatin1Char('\n');
    return text;
}

QString CheckOfficialEntries(const Report &report)
{
    return CheckOfficialEntries(report, TitleListEntries(), StateListEntries());
}

// The receipt's lines under the Status line, each after a line end.
static QString receiptLines(const ConfirmationReceipt &receipt, const QString &indent)
{
    QString text;
    // Empty receipt lines stay empty so that no indent-only line appears; the others get the
    // confirmation's indent.
    for (const QString &line : confirmationReceiptLines(receipt, QStringLiteral(": ")))
        text += CRLF + (line.isEmpty() ? line : QString(indent + line));
    // The receipt's whole text, when there is any, follows after one empty line and is not
    // indented.
    if (const QStringList whole = confirmationReceiptText(receipt); !whole.isEmpty())
        text += CRLF + CRLF + whole.join(CRLF);
    return text;
}

QString CourioConfirmationLines(AppState &state, const QDateTime &now)
{
    // The state is changed before the text is built, so the Status line and any later reader of
    // UploadStatus see the new wording.
    if (state.UploadStatus == QLatin1String("Transmission Successful!"))
        state.UploadStatus = QStringLiteral("Data successfully uploaded");
    // Seven blanks indent every line, and each label after the title is preceded by an empty line.
    const QString indent(7, QLatin1Char(' '));
    const Report &r = state.report;
    // Starts with two line ends and has none after the Status line or the receipt, so it can be
    // appended directly to the window's text.
    return CRLF + CRLF + indent + QStringLiteral("Vantor Quorix Courio Confirmation") + CRLF + CRLF + indent +
           QStringLiteral("Upload Timestamp: ") + formatGeneralDateTime(now) + CRLF + CRLF + indent +
           QStringLiteral("Charter Number: ") + r.header(slot::cu_number) + CRLF + CRLF + indent +
           QStringLiteral("Charter Name: ") + r.header(slot::cu_name) + CRLF + CRLF + indent +
           QStringLiteral("Report Date: ") + r.header(slot::Report_Date) + CRLF + CRLF + indent +
           QStringLiteral("Status: ") + state.UploadStatus + receiptLines(state.UploadReceipt, indent);
}

QStringList findingLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    // Splits on LF and drops one CR right before it: "a\r\nb\n" gives "a","b"; "a\n\nb" gives
    // "a","","b"; an empty text gives no lines.
    while (start < text.size()) {
        qsizetype lf = text.indexOf(QLatin1Char('\n'), start);
        if (lf < 0)
            lf = text.size();
        qsizetype end = lf;
        if (end > start && text.at(end - 1) == QLatin1Char('\r'))
            --end;
        lines.append(text.mid(start, end - start));
        // Moves past the LF; when the text ends with LF, start reaches the size and no empty last
        // line is added.
        start = lf + 1;
    }
    return lines;
}

} // namespace qvx
