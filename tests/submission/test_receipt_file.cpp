// The desktop's side of a filing receipt: reading the answer's header, and
// keeping the text beside the report file.
#include "submission/receipt.h"
#include "submission/receipt_file.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvx;

namespace {

// The text of a fixed receipt with a made-up key id and signature. This file only decodes and
// writes receipts and never verifies one, so the signature need not match.
QByteArray receiptText()
{
    Receipt r;
    r.number = QStringLiteral("QR-00000042");
    r.charter = 1007;
    r.reportDate = QStringLiteral("12/31/2025");
    r.version = 1;
    r.storedAt = QStringLiteral("2026-03-01T14:05:09Z");
    r.sha256 = QString(64, QLatin1Char('e'));
    r.keyId = QStringLiteral("00112233445566ff");
    r.signature = QByteArray(64, '\x01');
    return r.text();
}

} // namespace

class TestReceiptFile : public QObject
{
    Q_OBJECT

private slots:
    void decodeHeader_data();
    void decodeHeader();
    void write_replacesWhole();
    void write_refusesLinkAndMissingFolder();
};

void TestReceiptFile::decodeHeader_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("why"); // empty when it reads

    const QByteArray text = receiptText();
    QTest::newRow("receipt") << text.toBase64() << QString();
    // Blanks around the base64 value are tolerated.
    QTest::newRow("blanks around it") << QByteArray(" " + text.toBase64() + "\t") << QString();
    QTest::newRow("empty") << QByteArray() << QStringLiteral("it is empty");
    // The first 21 bytes of the raw text, sent without base64.
    QTest::newRow("plain text") << text.left(21) << QStringLiteral("it is not base64");
    // Two headers of the name arrive as one value, joined by a comma.
    QTest::newRow("header sent twice") << QByteArray(text.toBase64() + ", " + text.toBase64())
                                       << QStringLiteral("it is not base64");
    // text.chopped(1) drops the final newline, so the decoded text's last line has no end.
    QTest::newRow("last line cut") << text.chopped(1).toBase64() << QStringLiteral("its last line does not end");
    // The base64 decodes, but with CR LF line ends the text no longer reads as a receipt.
    QTest::newRow("line with CR LF") << QByteArray(text).replace("\n", "\r\n").toBase64()
                                     << QStringLiteral("it is not a Quorix filing receipt");
    // 9000 characters are refused for their length alone.
    QTest::newRow("far too long") << QByteArray(9000, 'A') << QStringLiteral("it is too long to be a receipt");
}

void TestReceiptFile::decodeHeader()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, why);

    Receipt receipt;
    QByteArray text;
    QString reason;
    // The decoder returns true exactly in the rows that expect no reason.
    QCOMPARE(decodeReceiptHeader(value, receipt, text, reason), why.isEmpty());
    if (why.isEmpty()) {
        QCOMPARE(text, receiptText()); // exactly as sent, to be kept as it is
        QCOMPARE(receipt.number, QStringLiteral("QR-00000042"));
        QCOMPARE(receipt.storedAt, QStringLiteral("2026-03-01T14:05:09Z"));
    } else {
        QCOMPARE(reason, why);
        // On refusal the text stays empty, so the caller has nothing to write.
        QVERIFY(text.isEmpty());
    }
}

void TestReceiptFile::write_replacesWhole()
{
    QTemporaryDir dir;
    // The receipt file's path is the report path with .receipt added.
    const QString path = receiptFilePath(dir.filePath(QStringLiteral("cu01007-2025.xml")));
    QCOMPARE(path, dir.filePath(QStringLiteral("cu01007-2025.xml.receipt")));
    // The file already there is 5000 bytes, longer than a receipt. The comparison after the write
    // would show any tail of the old content left behind.
    QVERIFY(test::writeAll(path, QByteArray(5000, 'x')));
    QString why;
    QVERIFY2(writeReceiptFile(path, receiptText(), why), qPrintable(why));
    QCOMPARE(test::readAll(path), receiptText());
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
}

void TestReceiptFile::write_refusesLinkAndMissingFolder()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
    QVERIFY(test::writeAll(target, "kept"));
    const QString link = dir.filePath(QStringLiteral("r.xml.receipt"));
    // The receipt path is a link to an existing file holding "kept".
    QVERIFY(QFile::link(target, link));
    QString why;
    QVERIFY(!writeReceiptFile(link, receiptText(), why));
    QCOMPARE(why, link + QStringLiteral(" is a symbolic link, not a regular file; it was left as it is."));
    // The link's target still holds exactly what it held.
    QCOMPARE(test::readAll(target), QByteArray("kept"));

    // The receipt's folder gone does not exist.
    const QString missing = dir.filePath(QStringLiteral("gone/r.xml.receipt"));
    QVERIFY(!writeReceiptFile(missing, receiptText(), why));
    QVERIFY2(why.startsWith(missing + QStringLiteral(" could not be written (")), qPrintable(why));
    // The write does not create the missing folder.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
}

QTEST_GUILESS_MAIN(TestReceiptFile)
#include "test_receipt_file.moc"
