/*
 * Lays out PIN letters, one US Letter page per credit union, and reads the mailing addresses they
 * need. readMailingAddresses picks, for each charter asked for, the address on its latest report.
 * PrintPinLetters hands each letter to printLetter, which puts the sender, recipient and body
 * blocks at fixed twip positions and wraps prose with wrapText. writePinLettersPdf renders the
 * letters into a file that createPrivateFile has just made with mode 0600, and removes that file
 * if any step fails.
 */
#include "agency/pin_letters.h"

#include "platform/dates.h"
#include "printing/pdf_output.h"
#include "printing/printer.h"
#include "printing/report_printout.h"

#include <QFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx {

namespace {

// Where things stand on a US Letter page, in twips from the printable area's
// top-left corner (a quarter inch in from the paper's edges). The recipient's
// block falls in the window of a #10 envelope when the page is folded in
// three; the sender's in its return window.
constexpr int LeftMargin = 720;
// Width of a body line: the printable width less a left margin on each side, so body text sits
// centred on the page.
constexpr int TextWidth = printlayout::PrintableWidth - 2 * LeftMargin;
constexpr int SenderTop = 360;
constexpr int RecipientLeft = 1080;
constexpr int RecipientTop = 2520;
constexpr int BodyTop = 5040;
// Lines of a recipient's address when none is on file, written by hand.
constexpr int BlankAddressLines = 3;

// text in lines no wider than width in the printer's current font: broken
// after blanks, and within a word (a long address) only where it must be.
QStringList wrapText(Printer &p, const QString &text, int width)
{
    QStringList lines;
    QString line;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Words join the current line while the joined text still fits; an empty text, or one of
    // blanks only, yields no lines at all.
    for (QString word : words) {
        const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (p.textWidth(joined) <= width) {
            line = joined;
            continue;
        }
        if (!line.isEmpty())
            lines << line;
        line.clear();
        // A word wider than width is cut into the longest prefixes that fit, each at least one
        // character long so the loop always advances; with room for 10 characters, a 25-character
        // word gives two lines of 10, and its last 5 start a new line that the following words may
        // still join.
        while (word.size() > 1 && p.textWidth(word) > width) {
            qsizetype fit = 1;
            while (fit < word.size() && p.textWidth(word.left(fit + 1)) <= width)
                ++fit;
            lines << word.left(fit);
            word = word.mid(fit);
        }
        line = word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// Each wrapped line starts again at the left margin; the empty print after the lines sets the
// paragraph off from whatever follows.
void paragraph(Printer &p, const QString &text)
{
    for (const QString &line : wrapText(p, text, TextWidth)) {
        p.setCurrentX(LeftMargin);
        p.print(line);
    }
    p.setCurrentX(LeftMargin);
    p.print(QString());
}

// Every font change goes through here, so the family is set again together with the size and
// weight each time.
void font(Printer &p, double points, bool bold)
{
    p.setFontName(QStringLiteral("Arial"));
    p.setFontSize(points);
    p.setFontBold(bold);
}

// Each of the three blocks (sender, recipient, body) starts from an absolute Y, so its place on
// the page does not depend on how many lines the block above printed; only within a block does
// text flow down.
void printLetter(Printer &p, const PinLetterSender &sender, const PinLetter &letter)
{
    p.setCurrentY(SenderTop);
    p.setCurrentX(LeftMargin);
    font(p, 11, true);
    p.print(FitText(p, sender.agencyName, TextWidth));
    font(p, 10, false);
    for (const QString &line : sender.agencyAddress) {
        p.setCurrentX(LeftMargin);
        p.print(FitText(p, line, TextWidth));
    }

    p.setCurrentY(RecipientTop);
    font(p, 11, false);
    // The recipient block starts further right, so its width is what remains of the printable
    // width after RecipientLeft and a right margin of LeftMargin.
    const int recipientWidth = printlayout::PrintableWidth - RecipientLeft - LeftMargin;
    p.setCurrentX(RecipientLeft);
    p.print(FitText(p, letter.name, recipientWidth));
    // At least BlankAddressLines lines are printed, because QStringList::value gives an empty
    // string past the end: two lines on file print those two and one blank, none on file prints
    // three blanks to write on, and five print all five.
    for (int i = 0; i < qMax(BlankAddressLines, int(letter.mailing.size())); ++i) {
        p.setCurrentX(RecipientLeft);
        p.print(FitText(p, letter.mailing.value(i), recipientWidth));
    }

    p.setCurrentY(BodyTop);
    p.setCurrentX(LeftMargin);
    font(p, 13, true);
    p.print(QStringLiteral("Your Courio PIN for the yearly Quorix report"));
    p.setCurrentX(LeftMargin);
    p.print(QString());
    font(p, 10, false);
    paragraph(p, QStringLiteral("Your credit union files its yearly Quorix report with ") + sender.agencyName +
                     QStringLiteral(" through Courio, from the Quorix program. Courio asks for the PIN below; it "
                                    "is your credit union's alone and replaces any PIN issued to it before."));
    p.setCurrentX(LeftMargin);
    font(p, 12, false);
    p.print(QStringLiteral("Charter number: ") + QString::number(letter.charter));
    p.setCurrentX(LeftMargin);
    font(p, 16, true);
    p.print(QStringLiteral("PIN: ") + letter.pin);
    p.setCurrentX(LeftMargin);
    font(p, 10, false);
    p.print(QString());
    // An invalid sender.deadline prints the phrase in place of a date.
    paragraph(p, QStringLiteral("File your report by ") +
                     (sender.deadline.isValid() ? formatShortDate(sender.deadline)
                                                : QStringLiteral("the date your agency sets")) +
                     QLatin1Char('.'));
    paragraph(p, QStringLiteral("How to file: in Quorix, the Courio address (the setting ASP_URL in qvx5.INI) "
                                "must be"));
    // The address on a line of its own, so that no full stop seems part of it.
    font(p, 11, true);
    // Indented by one more margin and wrapped one margin narrower, so the right edge stays where
    // the body's is: 2 × 720 + (TextWidth − 720) = 720 + TextWidth.
    for (const QString &line : wrapText(p, sender.filingUrl, TextWidth - LeftMargin)) {
        p.setCurrentX(2 * LeftMargin);
        p.print(line);
    }
    font(p, 10, false);
    p.setCurrentX(LeftMargin);
    p.print(QString());
    paragraph(p, QStringLiteral("Open your report, choose File > Courio, and type this PIN when asked. When the "
                                "report has arrived, the confirmation's status reads \"Data successfully uploaded\"; "
                                "keep that confirmation."));
    paragraph(p, QStringLiteral("Keep this letter where others cannot read it: anyone with the PIN can file in "
                                "your credit union's name. If it is lost or seen by others, ask ") +
                     sender.agencyName + QStringLiteral(" for a new one."));
}

} // namespace

// Every report row of the join is read and filtered here against the wanted charters; error is set
// only when the query itself fails.
bool readMailingAddresses(QSqlDatabase &db, const QList<int> &charters, QHash<int, QStringList> &addresses,
                          QString &error)
{
    const QSet<int> wanted(charters.cbegin(), charters.cend());
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select c.CU_Number, r.Report_Date, r.street, r.city, r.state, r.zip_code "
                               "from CU030 c join QVXReport r on r.join_number = c.Join_Number"))) {
        error = q.lastError().text();
        return false;
    }
    QHash<int, QDate> latest;
    // For each charter, the row with a strictly later Report_Date replaces the one kept so far,
    // and an equal date keeps the row seen first.
    while (q.next()) {
        const int charter = q.value(0).toInt();
        if (!wanted.contains(charter))
            continue;
        // Report_Date is always MM/DD/YYYY.
        const QDate date = QDate::fromString(q.value(1).toString(), QStringLiteral("MM/dd/yyyy"));
        if (latest.contains(charter) && !(date > latest.value(charter)))
            continue;
        latest.insert(charter, date);
        const QString street = q.value(2).toString().simplified();
        const QString city = q.value(3).toString().simplified();
        // A city C, state S and zip Z give "C, S Z"; this place line is kept only when the city is
        // there, whatever the state and zip hold.
        const QString place = QString(city + QStringLiteral(", ") + q.value(4).toString().simplified() +
                                      QLatin1Char(' ') + q.value(5).toString().simplified())
                                  .trimmed();
        QStringList lines;
        if (!street.isEmpty())
            lines << street;
        if (!city.isEmpty())
            lines << place;
        // The latest row replaces rather than adds to an earlier one, so a latest report with
        // neither street nor city removes the address an older report gave.
        if (lines.isEmpty())
            addresses.remove(charter);
        else
            addresses.insert(charter, lines);
    }
    return true;
}

void PrintPinLetters(Printer &printer, const PinLetterSender &sender, const QList<PinLetter> &letters)
{
    // The caller's printer is wrapped once for the whole document, and pages break only between
    // letters, so an empty list prints no page before endDoc.
    ResumingPrinter p(printer);
    p.setOrientation(PageOrientation::Portrait);
    for (qsizetype i = 0; i < letters.size(); ++i) {
        if (i > 0)
            p.newPage();
        printLetter(p, sender, letters.at(i));
    }
    p.endDoc();
}

int createPrivateFile(const QString &path, QString &error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the create fail when any entry, a symbolic link included, already has the name;
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // EEXIST gets its own message; any other failure carries the system's error text.
        error = errno == EEXIST ? QString(path + QStringLiteral(" is there already; pin issue never writes over a "
                                                                "file, so give a name that is not taken."))
                                : QString(path + QStringLiteral(" could not be created: ") +
                                          QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    // The umask may take bits away, never add them; this sets exactly these.
    ::fchmod(fd, 0600);
    return fd;
}

bool writePinLettersPdf(const QString &path, const PinLetterSender &sender, const QList<PinLetter> &letters,
                        QString &error)
{
    const int fd = createPrivateFile(path, error);
    if (fd < 0)
        return false;
    bool ok = false;
    {
        // The inner scope ends QFile's life, and with AutoCloseHandle that closes the descriptor,
        // before a failed file is removed below.
        QFile file;
        // When QFile cannot take the descriptor it does not own it, so the else branch closes it
        // itself.
        if (file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ok = printToPdfDevice(file, [&](Printer &printer) { PrintPinLetters(printer, sender, letters); });
            if (!ok)
                error = QStringLiteral("the letters could not be rendered.");
            // ok stays false once rendering has failed; otherwise the data is flushed out of QFile
            // and fsync asks the system to put it on disk before success is reported.
            ok = ok && file.flush() && ::fsync(fd) == 0;
            if (ok && file.error() != QFileDevice::NoError)
                ok = false;
            // The first error set wins: a rendering error is never replaced by the file's.
            if (!ok && error.isEmpty())
                error = file.errorString();
        } else {
            ::close(fd);
            error = file.errorString();
        }
    }
    // Any failure removes the file created above, so no partial PDF of PINs remains, and the path
    // is put in front of the error.
    if (!ok) {
        QFile::remove(path);
        error = path + QStringLiteral(" could not be written, and was removed: ") + error;
    }
    return ok;
}

} // namespace qvx
