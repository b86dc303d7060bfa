/*
 * Checks a filing receipt offline. runReceiptCommand reads the words after "receipt" and settles
 * the key file: --key, else configuredKey. It checks that every named file can be read before
 * giving any verdict, then reads the public key, parses the receipt and verifies its signature.
 * Only a genuine receipt goes on to the optional report file, whose canonical document is hashed
 * and compared with the receipt's SHA-256, and mismatch explains a failed comparison. Unusable
 * input returns 2 with text on err; a receipt or report that does not hold returns 1 with text on
 * out.
 */
#include "submission/receipt_command.h"

#include "central/report_store.h"
#include "central/report_versions.h"
#include "core/app_state.h"
#include "platform/file_problem.h"
#include "submission/receipt.h"
#include "validation/check_command.h"

#include <QFile>
#include <QTextStream>

namespace qvx {

namespace {

const QString Usage = QStringLiteral("usage: qvx5 receipt verify RECEIPT [REPORT] [--key PUBLIC_KEY_FILE]");

// What of the report file differs from what the receipt names, most telling
// first.
QString mismatch(const Receipt &receipt, const Report &report, int year, const QString &sha256)
{
    // The checks run charter, then report date, then content, so the first reason given is the one
    // most likely to explain the hash difference. The charter shown is cut to 16 characters.
    const QString charter = report.header(slot::cu_number).trimmed();
    if (charter != QString::number(receipt.charter))
        return QStringLiteral("the file is the report of charter ") +
               (charter.isEmpty() ? QStringLiteral("(none)") : charter.left(16)) +
               QStringLiteral(", the receipt is for charter ") + QString::number(receipt.charter) + QLatin1Char('.');
    // reportDateKey puts the file's date in the receipt's MM/DD/YYYY form, using the same year as
    // the hash.
    const QString date = reportDateKey(report.header(slot::Report_Date), year);
    if (date != receipt.reportDate)
        return QStringLiteral("the file's report date is ") + (date.isEmpty() ? QStringLiteral("no date") : date) +
               QStringLiteral(", the receipt's ") + receipt.reportDate + QLatin1Char('.');
    return QStringLiteral("the file's content differs from what was filed (SHA-256 ") + sha256 +
           QStringLiteral(", the receipt's ") + receipt.sha256 + QStringLiteral(").");
}

} // namespace

QString receiptCommandHelp()
{
    return QStringLiteral("  qvx5 receipt verify RECEIPT [REPORT] [--key PUBLIC_KEY_FILE]\n"
                          "      Checks that the filing receipt RECEIPT (a .receipt file) is signed\n"
                          "      with the agency's key: the public key file given, else the one\n"
                          "      ReceiptPublicKey in qvx5.INI names, else receipt.pub beside the\n"
                          "      program. Given REPORT, a report file, also checks that it is the\n"
                          "      report the receipt was given for. Needs no connection.\n"
                          "      Exit status: 0 everything checked holds, 1 something does not,\n"
                          "      2 bad usage or a file that cannot be read.\n");
}

int runReceiptCommand(const QStringList &args, const QString &configuredKey, QTextStream &out, QTextStream &err)
{
    QStringList positional;
    QString keyPath;
    bool keyGiven = false;
    // Options may appear anywhere among the words. A word not starting with '-', or a lone "-", is
    // positional.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--key")) {
            if (i + 1 >= args.size() || keyGiven) {
                err << Usage << Qt::endl;
                return ReceiptUnusable;
            }
            keyPath = args.at(++i);
            keyGiven = true;
        } else if (arg.startsWith(QLatin1String("--key="))) {
            keyPath = arg.mid(6);
            // The toggle gives true for the first key option and false for a second one, which is
            // refused. An empty value after "=" is refused further down.
            keyGiven = !keyGiven;
            if (!keyGiven) {
                err << Usage << Qt::endl;
                return ReceiptUnusable;
            }
        } else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            err << "qvx5 receipt: unknown option " << arg << '\n' << Usage << Qt::endl;
            return ReceiptUnusable;
        } else {
            positional << arg;
        }
    }
    // Only "verify RECEIPT" or "verify RECEIPT REPORT" is accepted. For example, "verify a.receipt
    // b.qvx c" has four positional words and is refused.
    if (positional.value(0) != QLatin1String("verify") || positional.size() < 2 || positional.size() > 3 ||
        (keyGiven && keyPath.isEmpty())) {
        err << Usage << Qt::endl;
        return ReceiptUnusable;
    }
    const QString receiptPath = positional.at(1);
    const QString reportPath = positional.value(2);
    if (!keyGiven)
        keyPath = configuredKey;
    if (keyPath.isEmpty()) {
        err << "qvx5 receipt: no public key of the agency to check against: give --key FILE or set "
               "ReceiptPublicKey in qvx5.INI."
            << Qt::endl;
        return ReceiptUnusable;
    }

    // Every file is looked at before any verdict, so a bad path is told as such.
    for (const QString &path : {receiptPath, keyPath, reportPath}) {
        // reportPath is empty when no report was named, and it is skipped.
        if (path.isEmpty())
            continue;
        if (const QString problem = fileReadProblem(path); !problem.isEmpty()) {
            err << path << ": " << problem << Qt::endl;
            return ReceiptUnusable;
        }
    }
    QByteArray publicKey;
    QString why;
    if (!readPublicKey(keyPath, publicKey, why)) {
        err << "qvx5 receipt: " << why << '.' << Qt::endl;
        return ReceiptUnusable;
    }
    QFile file(receiptPath);
    if (!file.open(QIODevice::ReadOnly)) {
        err << receiptPath << ": cannot be read (" << file.errorString() << ')' << Qt::endl;
        return ReceiptUnusable;
    }
    Receipt receipt;
    // One byte past the longest receipt, so that a longer file is refused as such.
    if (!parseReceipt(file.read(4097), receipt, why)) {
        out << receiptPath << " is not a valid Quorix filing receipt: " << why << '.' << Qt::endl;
        return ReceiptDoesNotHold;
    }
    // A receipt that fails here is reported before any report file is read, so a report is never
    // said to match a receipt that is not genuine.
    if (!verifyReceipt(receipt, publicKey, why)) {
        out << "Receipt " << receipt.number << " is not genuine: " << why << '.' << Qt::endl;
        return ReceiptDoesNotHold;
    }
    out << "Receipt " << receipt.number << " is genuine: charter " << receipt.charter << ", report date "
        << receipt.reportDate << ", version " << receipt.version << ", stored " << receipt.storedAt << '.' << Qt::endl;
    if (reportPath.isEmpty())
        return ReceiptHolds;

    AppState state;
    // A file that cannot be read as a report counts as unusable input (2), not as a mismatch.
    if (!readReportAsOpenWould(state, reportPath)) {
        err << reportPath << ": not a Quorix report file" << Qt::endl;
        return ReceiptUnusable;
    }
    // The store took the report's date in the year it was stored.
    const int year = receipt.storedAt.left(4).toInt();
    // The year makes this document the same as the one the store hashed. For "Stored at:
    // 2026-03-01T14:05:09Z" it is 2026, and the parsed time form guarantees four digits here.
    const QString sha256 = sha256Hex(canonicalReportDocument(state.report, year));
    if (sha256 == receipt.sha256) {
        out << "The report file matches the receipt." << Qt::endl;
        return ReceiptHolds;
    }
    out << "The report file does not match the receipt: " << mismatch(receipt, state.report, year, sha256) << Qt::endl;
    return ReceiptDoesNotHold;
}

} // namespace qvx
