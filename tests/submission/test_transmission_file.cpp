/*
 * Tests the code that copies the saved report onto a drive folder as a transmission file, and the
 * helpers around it: turning a typed drive answer into a drive, building the destination name from
 * the charter, the federally-insured check on the charter, the text for submission errors, and the
 * scope that marks an upload confirmation. Before each test, init recreates two empty drive
 * folders inside one temporary directory and saves the state's report with the charter " 123 ", so
 * every copy test expects the file "123.xml". Failures are checked by the number of the
 * RuntimeError raised, read through errorNumberOf.
 */
#include "core/app_state.h"
#include "platform/runtime_error.h"
#include "report/report_file.h"
#include "submission/submission_rules.h"
#include "submission/transmission_file.h"
#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvx;

namespace {

// The number of the RuntimeError fn raises, 0 when it raises none.
template<typename Fn>
int errorNumberOf(Fn fn)
{
    try {
        fn();
    } catch (const RuntimeError &e) {
        return e.number();
    }
    return 0;
}

QStringList entriesOf(const QString &folder)
{
    // Hidden and system entries are listed too, so a leftover temporary or partial file would fail
    // the comparisons; dot entries are dropped, so an empty folder gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestTransmissionFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void driveAnswer_data();
    void driveAnswer();
    void destination_data();
    void destination();
    void destination_refusesNamesOutsideTheFolder_data();
    void destination_refusesNamesOutsideTheFolder();
    void copy_isByteIdentical_andReplacesLongerFile();
    void copy_missingDriveFolder_error76_noFile();
    void copy_readOnlyFolder_noPartialFile_oldFileKept();
    void copy_missingSource_error53();
    void federallyInsured_data();
    void federallyInsured();
    void errorText_data();
    void errorText();
    void confirmationScope_clearsOnEveryExit();

private:
    // The temporary directory lasts as long as the test object, so init rebuilds the drive folders
    // inside it rather than the directory itself.
    QTemporaryDir m_dir;
    AppState m_state;
    QString m_driveA;
    QString m_driveB;
};

void TestTransmissionFile::init()
{
    QVERIFY(m_dir.isValid());
    m_driveA = m_dir.filePath(QStringLiteral("floppy0"));
    m_driveB = m_dir.filePath(QStringLiteral("floppy1"));
    // Removing and then recreating each folder gives every test two empty, writable drives, even
    // after a test that deleted or filled one.
    QDir(m_driveA).removeRecursively();
    QDir(m_driveB).removeRecursively();
    QVERIFY(QDir().mkpath(m_driveA));
    QVERIFY(QDir().mkpath(m_driveB));
    m_state.driveA = m_driveA;
    m_state.driveB = m_driveB;
    m_state.report = test::fullReport(3, 2);
    // The blanks around the charter make the copy tests prove that the destination name is
    // trimmed.
    m_state.report.setHeader(slot::cu_number, QStringLiteral(" 123 "));
    m_state.currentFileName = m_dir.filePath(QStringLiteral("saved report.xml"));
    // init fails unless WriteReportFile returns -1. The saved file is the source that the copy
    // tests compare against byte for byte.
    QCOMPARE(WriteReportFile(m_state.currentFileName, m_state.report, QStringLiteral("99")), -1);
}

void TestTransmissionFile::driveAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<TransmissionDrive>("drive");
    // Only the first non-blank character counts, in either case, so "  bad" picks B. A cancelled
    // answer (null string), blanks only, a colon first or any other letter give Invalid.
    QTest::newRow("a") << "a" << TransmissionDrive::A;
    QTest::newRow("A") << "A" << TransmissionDrive::A;
    QTest::newRow("a:\\") << "a:\\" << TransmissionDrive::A;
    QTest::newRow("' b'") << " b" << TransmissionDrive::B;
    QTest::newRow("B:") << "B:" << TransmissionDrive::B;
    QTest::newRow("first letter counts") << "  bad" << TransmissionDrive::B;
    QTest::newRow("c") << "c" << TransmissionDrive::Invalid;
    QTest::newRow("Cancel") << QString() << TransmissionDrive::Invalid;
    QTest::newRow("blanks only") << "   " << TransmissionDrive::Invalid;
    QTest::newRow("colon first") << ":a" << TransmissionDrive::Invalid;
}

void TestTransmissionFile::driveAnswer()
{
    QFETCH(QString, answer);
    QFETCH(TransmissionDrive, drive);
    QCOMPARE(driveFromAnswer(answer), drive);
}

void TestTransmissionFile::destination_data()
{
    QTest::addColumn<QString>("charter");
    QTest::addColumn<QString>("file");
    // The charter is trimmed but otherwise used as stored, so leading zeros and letters pass
    // unchanged into the file name.
    QTest::newRow("trimmed") << "  123 " << "123.xml";
    QTest::newRow("no zeros added or removed") << "00123" << "00123.xml";
    QTest::newRow("as stored") << "9x" << "9x.xml";
}

void TestTransmissionFile::destination()
{
    QFETCH(QString, charter);
    QFETCH(QString, file);
    QCOMPARE(transmissionFileDestination(m_driveB, charter), QString(m_driveB + QLatin1Char('/') + file));
}

void TestTransmissionFile::destination_refusesNamesOutsideTheFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("charter");
    QTest::addColumn<int>("error");
    // A blank charter, or one holding a slash or backslash, raises 52 so that the name cannot
    // leave the drive folder. An empty folder raises 76 instead.
    QTest::newRow("empty charter") << "/media/floppy0" << "  " << 52;
    QTest::newRow("slash") << "/media/floppy0" << "../123" << 52;
    QTest::newRow("backslash") << "/media/floppy0" << "..\\123" << 52;
    QTest::newRow("no drive folder configured") << "" << "123" << 76;
}

void TestTransmissionFile::destination_refusesNamesOutsideTheFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, charter);
    QFETCH(int, error);
    QCOMPARE(errorNumberOf([&] { transmissionFileDestination(folder, charter); }), error);
}

void TestTransmissionFile::copy_isByteIdentical_andReplacesLongerFile()
{
    const QString expected = m_driveB + QStringLiteral("/123.xml");
    // The 200000-byte file already at the destination must be replaced whole. Matching the shorter
    // saved report proves that no old tail survives.
    QVERIFY(test::writeAll(expected, QByteArray(200000, 'o')));

    QCOMPARE(writeTransmissionFile(m_state, driveFromAnswer(QStringLiteral("B:"))), expected);
    const QByteArray saved = test::readAll(m_state.currentFileName);
    QVERIFY(!saved.isEmpty());
    QCOMPARE(test::readAll(expected), saved);
    // A single entry in B and nothing in A show that the copy went only to the chosen drive and
    // left no temporary file behind.
    QCOMPARE(entriesOf(m_driveB), QStringList{QStringLiteral("123.xml")});
    QVERIFY(entriesOf(m_driveA).isEmpty());
}

void TestTransmissionFile::copy_missingDriveFolder_error76_noFile()
{
    QVERIFY(QDir(m_driveA).removeRecursively());
    // Once the drive folder is gone, the copy raises 76 and must not recreate the folder.
    QCOMPARE(errorNumberOf([&] { writeTransmissionFile(m_state, TransmissionDrive::A); }), 76);
    QVERIFY(!QFileInfo::exists(m_driveA));
}

void TestTransmissionFile::copy_readOnlyFolder_noPartialFile_oldFileKept()
{
    const QString old = m_driveA + QStringLiteral("/123.xml");
    QVERIFY(test::writeAll(old, "an earlier transmission file"));
    // The test is skipped where the helper cannot make the folder read-only.
    if (!test::makeFolderReadOnly(m_driveA))
        QSKIP("cannot make a folder read-only here");
    // All results are captured before the folder is made writable again, because a failed QCOMPARE
    // returns at once and would otherwise leave a folder that the next init could not remove.
    const int error = errorNumberOf([&] { writeTransmissionFile(m_state, TransmissionDrive::A); });
    const QStringList entries = entriesOf(m_driveA);
    const QByteArray oldContent = test::readAll(old);
    test::makeFolderWritable(m_driveA);

    // A read-only folder gives 70. It must keep only the old file, with its old content.
    QCOMPARE(error, 70);
    QCOMPARE(entries, QStringList{QStringLiteral("123.xml")});
    QCOMPARE(oldContent, QByteArray("an earlier transmission file"));
}

void TestTransmissionFile::copy_missingSource_error53()
{
    // A missing source file gives 53, and nothing may be written to the drive.
    m_state.currentFileName = m_dir.filePath(QStringLiteral("gone.xml"));
    QCOMPARE(errorNumberOf([&] { writeTransmissionFile(m_state, TransmissionDrive::A); }), 53);
    QVERIFY(entriesOf(m_driveA).isEmpty());
}

void TestTransmissionFile::federallyInsured_data()
{
    QTest::addColumn<QString>("charter");
    QTest::addColumn<bool>("refused");
    // Charters of 80000 and up are refused. Blanks and leading zeros are ignored, and a value too
    // large for any integer is still refused. Anything that is not all digits (empty, a letter O,
    // a sign) skips the check and is not refused.
    QTest::newRow("79999") << "79999" << false;
    QTest::newRow("80000") << "80000" << true;
    QTest::newRow("1") << "1" << false;
    QTest::newRow("blanks around") << " 80000 " << true;
    QTest::newRow("leading zeros") << "0079999" << false;
    QTest::newRow("six digits") << "100000" << true;
    QTest::newRow("beyond any integer") << "123456789012345678901234567890" << true;
    QTest::newRow("empty skips the test") << "" << false;
    QTest::newRow("letters skip the test") << "8000O" << false;
    QTest::newRow("sign skips the test") << "+90000" << false;
}

void TestTransmissionFile::federallyInsured()
{
    QFETCH(QString, charter);
    QFETCH(bool, refused);
    QCOMPARE(isNotFederallyInsured(charter), refused);
}

void TestTransmissionFile::errorText_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    // The expected text is a space, the number, a dash, then the message.
    QTest::newRow("76") << 76 << " 76 - Path not found";
    QTest::newRow("61") << 61 << " 61 - Disk full";
}

void TestTransmissionFile::errorText()
{
    QFETCH(int, number);
    QFETCH(QString, text);
    QCOMPARE(submissionErrorText(RuntimeError::fromNumber(number, QStringLiteral("QVX5"))), text);
}

void TestTransmissionFile::confirmationScope_clearsOnEveryExit()
{
    QString status = QStringLiteral("Submitting the Data on the Web. Please wait...");
    {
        // For its lifetime the scope sets resultKind to Upload. On leaving, it sets resultKind
        // back to None and passes an empty string to the callback, which clears the status.
        UploadConfirmationScope scope(m_state, [&](const QString &t) { status = t; });
        QCOMPARE(m_state.resultKind, ResultKind::Upload);
    }
    QCOMPARE(m_state.resultKind, ResultKind::None);
    QCOMPARE(status, QString());

    status = QStringLiteral("x");
    // The second half leaves the scope by an exception, to check that the same reset happens
    // during unwinding.
    try {
        UploadConfirmationScope scope(m_state, [&](const QString &t) { status = t; });
        throw RuntimeError::fromNumber(RuntimeError::IndexOutOfRange, QStringLiteral("QVX5"));
    } catch (const RuntimeError &) {
    }
    QCOMPARE(m_state.resultKind, ResultKind::None);
    QCOMPARE(status, QString());
}

QTEST_GUILESS_MAIN(TestTransmissionFile)
#include "test_transmission_file.moc"
