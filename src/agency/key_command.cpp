/*
 * Runs the key and receipt commands. keyCommand parses --dir and --key, refuses empty values and
 * passes the work to keyInit or keyShow. keyInit makes the receipt key pair in a folder unless a
 * secret key is already there. keyShow prints the public key and its id, read from a public key
 * file or, with --key, from a secret key file. receiptCommand turns a receipt number into a
 * version id, reads that version over its own connection, closes the connection and prints the
 * stored fields.
 */
#include "agency/key_command.h"

#include "agency/command_options.h"
#include "central/report_versions.h"
#include "central/schema_use.h"
#include "rules/delimited_text.h"
#include "submission/receipt.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace qvx {

QString defaultReceiptKeyFolder()
{
    // systemd names the service's state folder here (several, colon-separated,
    // when the unit has several); the first is the one the unit's is.
    const QString state = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    // For example, STATE_DIRECTORY=/var/lib/a:/var/lib/b gives /var/lib/a; an unset or empty
    // variable gives the fixed folder.
    return state.isEmpty() ? QStringLiteral("/var/lib/qvx5-agency") : state;
}

QString keyUsage()
{
    // The help text for key init and key show.
    return QStringLiteral("  qvx5-agency key init [--dir DIR]\n"
                          "      Makes the Ed25519 key pair that signs filing receipts: DIR/receipt.key\n"
                          "      (the secret key, readable by its owner only) and DIR/receipt.pub (the\n"
                          "      public key, for the credit unions and offices that check receipts).\n"
                          "      DIR defaults to the service's state folder, /var/lib/qvx5-agency. A\n"
                          "      secret key that is there is never replaced (exit 1): receipts signed\n"
                          "      with it must stay verifiable.\n"
                          "  qvx5-agency key show [--dir DIR | --key FILE]\n"
                          "      Prints the public key's line and its key id, from DIR/receipt.pub or\n"
                          "      from FILE (a public or a secret key file).\n");
}

QString receiptUsage()
{
    return QStringLiteral("  qvx5-agency receipt NUMBER --db ADDRESS\n"
                          "      Shows the stored version a receipt number (QR-00001234) names: charter,\n"
                          "      year, report date, version, when and by whom it was stored, through\n"
                          "      which channel, its officials and branches and its SHA-256. Exit 1 when\n"
                          "      there is no such receipt.\n");
}

namespace {

int keyInit(const QHash<QString, QString> &v, QTextStream &out, QTextStream &err)
{
    // init names a folder, not a file, so --key is misuse.
    if (v.contains(QStringLiteral("key"))) {
        err << "key init takes --dir, not --key.\n" << keyUsage();
        return 2;
    }
    const QString dir = v.value(QStringLiteral("dir"), defaultReceiptKeyFolder());
    // The folder is never made here; init only writes into one that exists.
    if (!QFileInfo(dir).isDir()) {
        err << "The folder " << dir
            << " is not there; make it first (the service's state folder is made when "
               "the service first starts)."
            << Qt::endl;
        return 2;
    }
    const QString secretPath = QDir(dir).filePath(ReceiptSecretKeyName);
    const QString publicPath = QDir(dir).filePath(ReceiptPublicKeyName);
    QString why;
    // The symlink test catches a link whose target is missing, for which exists is false, so
    // nothing is written through such a link.
    if (QFileInfo::exists(secretPath) || QFileInfo(secretPath).isSymLink()) {
        err << "A receipt key is already at " << secretPath
            << "; it is kept, since receipts signed with it must stay verifiable." << Qt::endl;
        return 1;
    }
    if (!makeReceiptKeys(secretPath, publicPath, why)) {
        err << "No key pair was made: " << why << '.' << Qt::endl;
        return 2;
    }
    QByteArray publicKey;
    // The public key is read back from the file just written, to print its key id.
    if (!readPublicKey(publicPath, publicKey, why)) {
        err << why << '.' << Qt::endl;
        return 2;
    }
    out << "Made the receipt key " << keyIdOf(publicKey) << ": " << secretPath << " (secret, mode 0600) and "
        << publicPath << " (public; give it to whoever checks receipts)." << Qt::endl;
    return 0;
}

int keyShow(const QHash<QString, QString> &v, QTextStream &out, QTextStream &err)
{
    if (v.contains(QStringLiteral("key")) && v.contains(QStringLiteral("dir"))) {
        err << "key show takes --dir or --key, not both.\n" << keyUsage();
        return 2;
    }
    // --key names a file outright; otherwise the public key file in the given or default folder.
    const QString path =
        v.contains(QStringLiteral("key"))
            ? v.value(QStringLiteral("key"))
            : QDir(v.value(QStringLiteral("dir"), defaultReceiptKeyFolder())).filePath(ReceiptPublicKeyName);
    QByteArray publicKey;
    QString why;
    // The secret-key reading is tried only for a --key file. If that also fails, the public-key
    // reason is the one printed.
    if (!readPublicKey(path, publicKey, why)) {
        // A secret key file names its public key too.
        ReceiptKeys keys;
        QString secretWhy;
        if (!v.contains(QStringLiteral("key")) || !readSecretKey(path, keys, secretWhy)) {
            err << why << '.' << Qt::endl;
            return 2;
        }
        publicKey = keys.publicKey;
    }
    // Prints "ed25519 " and the base64 key on one line, then the key id.
    out << "ed25519 " << publicKey.toBase64() << '\n' << "Key id: " << keyIdOf(publicKey) << Qt::endl;
    return 0;
}

} // namespace

int keyCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QHash<QString, QString> v;
    QStringList positional;
    QString error;
    // takeOptions can succeed with the wrong number of words and leave error empty, so a general
    // message is used then.
    if (!takeOptions(args, {QStringLiteral("dir"), QStringLiteral("key")}, v, positional, error) ||
        positional.size() != 1) {
        err << (error.isEmpty() ? QStringLiteral("key wants init or show.") : error) << '\n' << keyUsage();
        return 2;
    }
    // Checks every option value given, --dir and --key alike.
    for (const QString &value : std::as_const(v))
        if (value.isEmpty()) {
            err << "--dir and --key want a path.\n" << keyUsage();
            return 2;
        }
    if (positional.first() == QLatin1String("init"))
        return keyInit(v, out, err);
    if (positional.first() == QLatin1String("show"))
        return keyShow(v, out, err);
    err << "key wants init or show.\n" << keyUsage();
    return 2;
}

int receiptCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QHash<QString, QString> v;
    QStringList positional;
    QString error;
    if (!takeOptions(args, {QStringLiteral("db")}, v, positional, error) || positional.size() != 1 ||
        v.value(QStringLiteral("db")).isEmpty()) {
        err << (error.isEmpty() ? QStringLiteral("receipt wants a receipt number and --db ADDRESS.") : error) << '\n'
            << receiptUsage();
        return 2;
    }
    const QString number = positional.first();
    // A non-positive id means number is not a receipt number. At most 40 characters of it are
    // echoed, through terminalText.
    const qint64 id = versionIdOfReceipt(number);
    if (id <= 0) {
        err << terminalText(number.left(40)) << " is no receipt number (QR-00001234)." << Qt::endl;
        return 2;
    }
    const QString address = v.value(QStringLiteral("db"));
    const QString connection = QStringLiteral("qvx5-agency-receipt");
    ReportVersion found;
    bool read = false;
    {
        QSqlDatabase db = openCentralDatabaseForUse(address, connection, error);
        if (!db.isValid()) {
            err << error << Qt::endl;
            return 2;
        }
        read = readVersionById(db, id, found, error);
    }
    closeCentralDatabase(connection);
    // A failed lookup exits 2, while a lookup that finds nothing exits 1 below.
    if (!read) {
        err << "The receipt could not be looked up: " << error << Qt::endl;
        return 2;
    }
    // An id of 0 after a successful read means no version has it; the number is printed in
    // receiptNumber's form.
    if (found.id == 0) {
        err << receiptNumber(id) << ": no such receipt." << Qt::endl;
        return 1;
    }
    // Text fields pass through terminalText before printing; numbers are printed as read.
    out << "Receipt " << receiptNumber(found.id) << '\n'
        << "Charter: " << found.charter << '\n'
        << "Year: " << found.year << '\n'
        << "Report date: " << terminalText(found.reportDate) << '\n'
        << "Version: " << found.version << '\n'
        << "Stored at: " << terminalText(found.storedAt) << '\n'
        << "By: " << terminalText(found.uploadedBy) << '\n'
        << "Channel: " << terminalText(found.channel) << '\n'
        << "Officials: " << found.officials << '\n'
        << "Branches: " << found.branches << '\n'
        << "SHA-256: " << terminalText(found.sha256) << Qt::endl;
    return 0;
}

} // namespace qvx
