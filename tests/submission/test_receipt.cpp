// Signed filing receipts: the signature, the key files, and qvx5 receipt verify.
#include "central/report_store.h"
#include "central/report_versions.h"
#include "platform/scripted_dialogs.h"
#include "report/report_file.h"
#include "submission/receipt.h"
#include "submission/receipt_command.h"
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace qvx;

namespace {

// Paths of one generated key pair's two files, with the keys read back from the secret file. Tests
// sign with keys and check against what readPublicKey gets from publicPath.
struct KeyPair
{
    QString secretPath;
    QString publicPath;
    ReceiptKeys keys;
};

// Writes NAME.key and NAME.pub into dir, then reads the secret file back. A failure ends the whole
// run with qFatal, since no test can go on without keys. Each call needs a name not yet used in
// dir: the key files test shows that makeReceiptKeys refuses paths that are already there.
KeyPair makeKeys(const QTemporaryDir &dir, const QString &name)
{
    KeyPair pair{dir.filePath(name + QStringLiteral(".key")), dir.filePath(name + QStringLiteral(".pub")), {}};
    QString why;
    if (!makeReceiptKeys(pair.secretPath, pair.publicPath, why))
        qFatal("no keys: %s", qPrintable(why));
    if (!readSecretKey(pair.secretPath, pair.keys, why))
        qFatal("keys unreadable: %s", qPrintable(why));
    return pair;
}

// A receipt with every field filled in but no signature or key id. The digest is 64 hex characters
// of 'a', the length of a SHA-256 digest in hex. The 'a' is what the "sha-256" row of
// changedField_failsVerification looks for.
Receipt sampleReceipt()
{
    Receipt r;
    r.number = QStringLiteral("QR-00001234");
    r.charter = 1007;
    r.reportDate = QStringLiteral("12/31/2025");
    r.version = 3;
    r.storedAt = QStringLiteral("2026-03-01T14:05:09Z");
    r.sha256 = QString(64, QLatin1Char('a'));
    return r;
}

// What one run of the receipt command left behind. rc stays -1 until the command has returned.
struct Run
{
    int rc = -1;
    QString out;
    QString err;
};

// configuredKey plays the key that the INI file would name. It is empty when a test passes --key
// or no key at all. Both streams write into run's strings.
Run verifyCommand(const QStringList &args, const QString &configuredKey = QString())
{
    Run run;
    QTextStream out(&run.out), err(&run.err);
    run.rc = runReceiptCommand(args, configuredKey, out, err);
    // QTextStream buffers its writes, so both streams are flushed before the strings are read.
    // Without this, out and err could still be empty or cut short when a test compares them.
    out.flush();
    err.flush();
    return run;
}

} // namespace

class TestReceipt : public QObject
{
    Q_OBJECT

private slots:
    void signedReceipt_verifiesAfterItsTextIsReadBack();
    void changedField_failsVerification_data();
    void changedField_failsVerification();
    void anyChangedByte_isRefused();
    void anotherAgencysKey_isRefused();
    void keyFiles_secretOwnerOnlyAndNeverReplaced();
    void keyFiles_malformedAreRefused_data();
    void keyFiles_malformedAreRefused();
    void verifyCommand_genuineAndMatchingReport();
    void verifyCommand_refusals_data();
    void verifyCommand_refusals();

private:
    // One temporary folder shared by every slot and data row. Key files made in it must therefore
    // have names that differ across all of them.
    QTemporaryDir m_dir;
};

// Signs, then checks a receipt that has been written out as text and parsed again. Every field,
// the key id and the signature included, must survive text() and parseReceipt.
void TestReceipt::signedReceipt_verifiesAfterItsTextIsReadBack()
{
    const KeyPair pair = makeKeys(m_dir, QStringLiteral("agency"));
    Receipt receipt = sampleReceipt();
    QString why;
    QVERIFY2(signReceipt(receipt, pair.keys, why), qPrintable(why));
    // An Ed25519 signature is always 64 bytes. The key files name the ed25519 kind.
    QCOMPARE(receipt.signature.size(), 64);
    QCOMPARE(receipt.keyId, keyIdOf(pair.keys.publicKey));

    QByteArray publicKey;
    QVERIFY2(readPublicKey(pair.publicPath, publicKey, why), qPrintable(why));
    // The public file must hold exactly the public half of the key pair kept in memory.
    QCOMPARE(publicKey, pair.keys.publicKey);
    Receipt read;
    QVERIFY2(parseReceipt(receipt.text(), read, why), qPrintable(why));
    QVERIFY2(verifyReceipt(read, publicKey, why), qPrintable(why));
}

// Changes that still parse as a receipt: only the signature can tell.
void TestReceipt::changedField_failsVerification_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::newRow("receipt number") << QByteArray("QR-00001234") << QByteArray("QR-00001235");
    QTest::newRow("charter") << QByteArray("Charter: 1007") << QByteArray("Charter: 1008");
    QTest::newRow("report date") << QByteArray("12/31/2025") << QByteArray("12/31/2024");
    QTest::newRow("version") << QByteArray("Version: 3") << QByteArray("Version: 2");
    QTest::newRow("stored at") << QByteArray("14:05:09Z") << QByteArray("14:05:08Z");
    // "SHA-256: a" is the start of sampleReceipt's digest. Changing that one character to b still
    // leaves 64 hex digits.
    QTest::newRow("sha-256") << QByteArray("SHA-256: a") << QByteArray("SHA-256: b");
}

void TestReceipt::changedField_failsVerification()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    // Every row gets its own key files in the shared folder. The data tag is used with blanks
    // turned into dashes: "report date" gives report-date.key and report-date.pub.
    const KeyPair pair = makeKeys(m_dir, QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    Receipt receipt = sampleReceipt();
    QString why;
    QVERIFY(signReceipt(receipt, pair.keys, why));
    QByteArray text = receipt.text();
    QVERIFY(text.contains(from));
    // Only the first occurrence of from is replaced. Each search string above occurs in exactly
    // one field of the sample.
    text.replace(text.indexOf(from), from.size(), to);
    Receipt changed;
    QVERIFY2(parseReceipt(text, changed, why), qPrintable(why));
    // The key id still names the signing key, so the refusal must come from the signature check
    // itself, not from the key id check.
    QVERIFY(!verifyReceipt(changed, pair.keys.publicKey, why));
    QCOMPARE(why, QStringLiteral("the signature does not match"));
}

// Every byte of the text, changed in turn: the receipt no longer reads, or
// no longer verifies.
void TestReceipt::anyChangedByte_isRefused()
{
    const KeyPair pair = makeKeys(m_dir, QStringLiteral("every-byte"));
    Receipt receipt = sampleReceipt();
    QString why;
    QVERIFY(signReceipt(receipt, pair.keys, why));
    const QByteArray text = receipt.text();
    // The loop runs up to six trials per byte of the text. The replacements are digits, hex
    // letters, the slash used in dates, and a newline. A trial is skipped when the byte already
    // holds that character, since that would be no change.
    for (qsizetype i = 0; i < text.size(); ++i) {
        for (const char replacement : {'0', '1', 'a', 'b', '/', '\n'}) {
            if (text.at(i) == replacement)
                continue;
            QByteArray changed = text;
            changed[i] = replacement;
            Receipt read;
            QString readWhy, verifyWhy;
            // The && means a text that no longer parses is never verified. Either failure counts
            // as refused, and only both succeeding fails the test.
            const bool holds =
                parseReceipt(changed, read, readWhy) && verifyReceipt(read, pair.keys.publicKey, verifyWhy);
            if (holds)
                QFAIL(qPrintable(QStringLiteral("byte %1 changed to '%2' still verifies").arg(i).arg(replacement)));
        }
    }
}

// Two distinct key pairs in the same folder. The receipt is signed with theirs and checked against
// ours.
void TestReceipt::anotherAgencysKey_isRefused()
{
    const KeyPair ours = makeKeys(m_dir, QStringLiteral("ours"));
    const KeyPair theirs = makeKeys(m_dir, QStringLiteral("theirs"));
    QVERIFY(ours.keys.publicKey != theirs.keys.publicKey);
    Receipt receipt = sampleReceipt();
    QString why;
    QVERIFY(signReceipt(receipt, theirs.keys, why));
    // The receipt's key id names their key, so verification stops with "signed with another key"
    // before it reaches the signature.
    QVERIFY(!verifyReceipt(receipt, ours.keys.publicKey, why));
    QVERIFY2(why.startsWith(QStringLiteral("signed with another key")), qPrintable(why));

    // Naming our key does not make their signature ours.
    receipt.keyId = keyIdOf(ours.keys.publicKey);
    // Now the key id names our key, so the check gets as far as the signature, and that does not
    // match.
    QVERIFY(!verifyReceipt(receipt, ours.keys.publicKey, why));
    QCOMPARE(why, QStringLiteral("the signature does not match"));
}

// Uses a folder of its own, so the fixed names receipt.key and receipt.pub cannot clash with the
// key files of other slots.
void TestReceipt::keyFiles_secretOwnerOnlyAndNeverReplaced()
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("receipt.key"));
    const QString pub = dir.filePath(QStringLiteral("receipt.pub"));
    QString why;
    QVERIFY2(makeReceiptKeys(secret, pub, why), qPrintable(why));
    // Read as their owner: the owner's bits show as the user's too.
    QCOMPARE(QFileInfo(secret).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // The public file may also be read by group and others, but only its owner may write it.
    QCOMPARE(QFileInfo(pub).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                                               QFile::ReadGroup | QFile::ReadOther);
    // The first word of each file names its kind: ed25519-secret for the secret key, ed25519 for
    // the public one.
    const QByteArray secretBytes = test::readAll(secret);
    const QByteArray publicBytes = test::readAll(pub);
    QVERIFY(secretBytes.startsWith("ed25519-secret "));
    QVERIFY(publicBytes.startsWith("ed25519 "));

    // A second call on the same paths is refused. Both files keep the bytes written by the first
    // call.
    QVERIFY(!makeReceiptKeys(secret, pub, why));
    QVERIFY2(why.contains(QStringLiteral("already there")), qPrintable(why));
    QCOMPARE(test::readAll(secret), secretBytes);
    QCOMPARE(test::readAll(pub), publicBytes);

    // Nor through a link where the secret key would go.
    const QString linked = dir.filePath(QStringLiteral("linked.key"));
    // A dangling link: its target elsewhere does not exist.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), linked));
    // The link is refused. Nothing is created at its target, and no public key is written beside
    // it.
    QVERIFY(!makeReceiptKeys(linked, dir.filePath(QStringLiteral("linked.pub")), why));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("elsewhere"))));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("linked.pub"))));

    // The public key cannot be written: no secret key is left without it.
    const QString lone = dir.filePath(QStringLiteral("lone.key"));
    // The public path lies in a folder that does not exist, so its write fails. The secret key
    // written before it must not be left behind either.
    QVERIFY(!makeReceiptKeys(lone, dir.filePath(QStringLiteral("no/such/folder/lone.pub")), why));
    QVERIFY(!QFileInfo::exists(lone));
}

void TestReceipt::keyFiles_malformedAreRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("asPublic");
    // Base64 of 32 bytes, the length of a whole public key, is 44 characters. The "short key" row
    // uses 31 bytes instead.
    const QByteArray key32 = QByteArray(32, 'k').toBase64();
    QTest::newRow("public: empty") << QByteArray() << true;
    QTest::newRow("public: short key") << QByteArray("ed25519 " + QByteArray(31, 'k').toBase64() + "\n") << true;
    // The first 40 of the 44 base64 characters, followed by characters outside the base64
    // alphabet.
    QTest::newRow("public: not base64") << QByteArray("ed25519 " + key32.left(40) + "!!!\n") << true;
    // A valid key line followed by a second line is still refused.
    QTest::newRow("public: second line") << QByteArray("ed25519 " + key32 + "\nmore\n") << true;
    QTest::newRow("public: other kind") << QByteArray("rsa " + key32 + "\n") << true;
    // A public key file read as a secret one: its first word is ed25519, not ed25519-secret.
    QTest::newRow("secret: a public key file") << QByteArray("ed25519 " + key32 + "\n") << false;
    // Its second half is no public key of its first.
    QTest::newRow("secret: halves that disagree")
        << QByteArray("ed25519-secret " + QByteArray(64, 's').toBase64() + "\n") << false;
}

void TestReceipt::keyFiles_malformedAreRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, asPublic);
    // Every row writes its content to the same path, replacing whatever the previous row left
    // there.
    const QString path = m_dir.filePath(QStringLiteral("malformed"));
    QVERIFY(test::writeAll(path, content));
    QString why;
    if (asPublic) {
        QByteArray key;
        QVERIFY(!readPublicKey(path, key, why));
    } else {
        ReceiptKeys keys;
        QVERIFY(!readSecretKey(path, keys, why));
    }
    // Every refusal's reason begins with the file's path, so the message says which file was at
    // fault.
    QVERIFY2(why.startsWith(path), qPrintable(why));
}

namespace {

// A report file, and a receipt for it as the upload server signs one.
struct Filed
{
    QString reportPath;
    QString receiptPath;
    // The key pair that signs the receipt. Its publicPath is what the command checks the receipt
    // against.
    KeyPair agency;
};

// Builds a report file and its signed receipt under dir. The receipt's charter and report date are
// those of the fixture, so the verify command finds the two matching. The digest is taken over
// canonicalReportDocument of the parsed report, not over the file's raw bytes.
Filed fileReport(const QTemporaryDir &dir, const QString &name)
{
    Filed f;
    f.agency = makeKeys(dir, name + QStringLiteral("-agency"));
    f.reportPath = dir.filePath(name + QStringLiteral(".xml"));
    // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(f.reportPath);
    QFile::copy(QStringLiteral(QVX_TEST_DATA "/report/one_official_one_branch.xml"), f.reportPath);
    // Makes the copy writable by its owner, because the refusal tests rewrite the report file with
    // test::writeAll.
    QFile::setPermissions(f.reportPath, QFile::ReadOwner | QFile::WriteOwner);
    Report report;
    ScriptedDialogs silent;
    if (ReadReportFile(f.reportPath, report, silent) != 0)
        qFatal("fixture unreadable");
    Receipt receipt;
    // receiptNumber(42) gives "QR-00000042", as the expected output below shows.
    receipt.number = receiptNumber(42);
    receipt.charter = 80123;
    receipt.reportDate = QStringLiteral("12/31/2005");
    receipt.version = 2;
    receipt.storedAt = QStringLiteral("2006-03-01T14:05:09Z");
    receipt.sha256 = sha256Hex(canonicalReportDocument(report, 2006));
    QString why;
    if (!signReceipt(receipt, f.agency.keys, why))
        qFatal("not signed");
    f.receiptPath = dir.filePath(name + QStringLiteral(".receipt"));
    test::writeAll(f.receiptPath, receipt.text());
    return f;
}

} // namespace

void TestReceipt::verifyCommand_genuineAndMatchingReport()
{
    // The call passes the receipt, its report and --key with the agency's public file. Success
    // prints two lines, sends nothing to err and returns 0.
    const Filed f = fileReport(m_dir, QStringLiteral("genuine"));
    Run run = verifyCommand(
        {QStringLiteral("verify"), f.receiptPath, f.reportPath, QStringLiteral("--key"), f.agency.publicPath});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, QStringLiteral("Receipt QR-00000042 is genuine: charter 80123, report date 12/31/2005, "
                                     "version 2, stored 2006-03-01T14:05:09Z.\n"
                                     "The report file matches the receipt.\n"));
    QCOMPARE(run.rc, 0);

    // Without --key, the key qvx5.INI names; without a report, the receipt alone.
    run = verifyCommand({QStringLiteral("verify"), f.receiptPath}, f.agency.publicPath);
    QCOMPARE(run.rc, 0);
    QVERIFY(run.out.endsWith(QStringLiteral("stored 2006-03-01T14:05:09Z.\n")));
}

void TestReceipt::verifyCommand_refusals_data()
{
    // Blank in rows that leave both files unchanged.
    QTest::addColumn<QString>("change");   // what is done to the filed files first
    QTest::addColumn<QStringList>("args"); // RECEIPT, REPORT, KEY, OTHERKEY stand for the paths
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // The usual argument list: verb, receipt, report, then --key and the key file.
    const QStringList full{"verify", "RECEIPT", "REPORT", "--key", "KEY"};
    // Editing a name in the report's body leaves its charter and date alone, so the only finding
    // is that the content differs.
    QTest::newRow("report changed") << "report" << full << 1
                                    << "The report file does not match the receipt: the file's content differs"
                                    << "";
    QTest::newRow("report of another charter") << "charter" << full << 1
                                               << "The report file does not match the receipt: the file is the "
                                                  "report of charter 80124, the receipt is for charter 80123."
                                               << "";
    QTest::newRow("report of another date") << "date" << full << 1
                                            << "The report file does not match the receipt: the file's report date "
                                               "is 12/31/2004, the receipt's 12/31/2005."
                                            << "";
    QTest::newRow("receipt changed") << "receipt" << full << 1
                                     << "Receipt QR-00000042 is not genuine: the signature does not match."
                                     << "";
    // "Version: two" no longer parses, so the receipt is refused as not a receipt at all, not as
    // one with a bad signature.
    QTest::newRow("receipt garbled") << "garble" << full << 1 << "is not a valid Quorix filing receipt: "
                                     << "";
    QTest::newRow("another agency's key") << "" << QStringList{"verify", "RECEIPT", "REPORT", "--key", "OTHERKEY"} << 1
                                          << "Receipt QR-00000042 is not genuine: signed with another key"
                                          << "";
    // Exit code 2 is used for runs that cannot check anything: missing key, missing file, usage
    // errors. Exit code 1 is for a receipt or report that was checked and found wanting.
    QTest::newRow("no key at all") << "" << QStringList{"verify", "RECEIPT"} << 2 << ""
                                   << "qvx5 receipt: no public key of the agency to check against";
    QTest::newRow("missing receipt") << "" << QStringList{"verify", "/nowhere/x.receipt", "--key", "KEY"} << 2 << ""
                                     << "/nowhere/x.receipt: no such file";
    // The key file is passed as the report. The receipt still checks out and its line is printed,
    // then the report is refused on err with code 2.
    QTest::newRow("report is no report") << "" << QStringList{"verify", "RECEIPT", "KEY", "--key", "KEY"} << 2
                                         << "Receipt QR-00000042 is genuine"
                                         << ": not a Quorix report file";
    // The receipt file is passed as the key.
    QTest::newRow("key is no key") << "" << QStringList{"verify", "RECEIPT", "--key", "RECEIPT"} << 2 << ""
                                   << "is no public receipt key file";
    QTest::newRow("no verb") << "" << QStringList{"RECEIPT", "--key", "KEY"} << 2 << ""
                             << "usage: qvx5 receipt verify RECEIPT [REPORT] [--key PUBLIC_KEY_FILE]";
    QTest::newRow("too many files") << "" << QStringList{"verify", "RECEIPT", "REPORT", "REPORT"} << 2 << ""
                                    << "usage: qvx5 receipt verify";
    QTest::newRow("unknown option") << "" << QStringList{"verify", "RECEIPT", "--quiet"} << 2 << ""
                                    << "qvx5 receipt: unknown option --quiet";
}

// Each row gets a fresh folder and a fresh filing, so changes made by one row never reach another.
// The other key pair is only used by the OTHERKEY row.
void TestReceipt::verifyCommand_refusals()
{
    QFETCH(QString, change);
    QFETCH(QStringList, args);
    QFETCH(int, rc);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir dir;
    const Filed f = fileReport(dir, QStringLiteral("filed"));
    const KeyPair other = makeKeys(dir, QStringLiteral("other"));
    QByteArray report = test::readAll(f.reportPath);
    QByteArray receipt = test::readAll(f.receiptPath);
    // The change is made to the bytes in memory. Both files are then written back, even in rows
    // with no change.
    if (change == QLatin1String("report"))
        report.replace("Smith &amp; Sons", "Smith &amp; Daughters");
    else if (change == QLatin1String("charter"))
        report.replace("cu_number=\"80123\"", "cu_number=\"80124\"");
    else if (change == QLatin1String("date"))
        report.replace("12/31/2005", "12/31/2004");
    else if (change == QLatin1String("receipt"))
        receipt.replace("Version: 2", "Version: 1");
    else if (change == QLatin1String("garble"))
        receipt.replace("Version: 2", "Version: two");
    QVERIFY(test::writeAll(f.reportPath, report));
    QVERIFY(test::writeAll(f.receiptPath, receipt));
    // Replaces the placeholder words in args with the filing's real paths. Literal paths are left
    // as they are.
    for (QString &arg : args) {
        if (arg == QLatin1String("RECEIPT"))
            arg = f.receiptPath;
        else if (arg == QLatin1String("REPORT"))
            arg = f.reportPath;
        else if (arg == QLatin1String("KEY"))
            arg = f.agency.publicPath;
        else if (arg == QLatin1String("OTHERKEY"))
            arg = other.publicPath;
    }
    const Run run = verifyCommand(args);
    // An empty expected string means nothing at all may appear on that stream. Otherwise the
    // expected text only has to occur somewhere in it.
    QVERIFY2(out.isEmpty() ? run.out.isEmpty() : run.out.contains(out), qPrintable(run.out));
    QVERIFY2(err.isEmpty() ? run.err.isEmpty() : run.err.contains(err), qPrintable(run.err));
    QCOMPARE(run.rc, rc);
}

QTEST_GUILESS_MAIN(TestReceipt)
#include "test_receipt.moc"
