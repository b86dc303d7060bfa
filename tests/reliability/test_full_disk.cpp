// Saves that meet a full disk (a file-size limit in a process of their own)
// fail with a message and leave the file that was there as it was.
#include "printing/pdf_output.h"
#include "report/report_file.h"
#include "support/test_support.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvx;

class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void fullDisk_failsAndKeepsOldFile_data();
    void fullDisk_failsAndKeepsOldFile();
    void roomEnough_helperSaves();
};

namespace {

// The two reports the helper writes (its save holds no PIN).
Report newReport()
{
    Report r = test::fullReport();
    r.setHeader(slot::cu_name, QStringLiteral("Second Report FCU"));
    r.setBranchCount(150);
    return r;
}

} // namespace

void TestFullDisk::fullDisk_failsAndKeepsOldFile_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("percent");     // of the new file that fits
    QTest::addColumn<QString>("message"); // how the shown message starts

    const QString notSaved = QStringLiteral("The report was not saved: ");
    QTest::newRow("save, nothing fits") << "save" << 0 << notSaved;
    QTest::newRow("save, cut in the officials") << "save" << 10 << notSaved;
    // The last bytes are still in the write buffer when the limit is met: the
    // rename must not follow.
    QTest::newRow("save, cut near the end") << "save" << 95 << notSaved;
    QTest::newRow("transmission copy, nothing fits") << "copy" << 0 << " 57 - Device I/O error";
    QTest::newRow("transmission copy, cut part-way") << "copy" << 60 << " 57 - Device I/O error";
    QTest::newRow("transmission copy, cut near the end") << "copy" << 99 << " 57 - Device I/O error";
    const QString notWhole = QStringLiteral("The file could not be written in full; the disk may be full.");
    QTest::newRow("PDF print, nothing fits") << "pdf" << 0 << notWhole;
    QTest::newRow("PDF print, cut near the end") << "pdf" << 90 << notWhole;
}

void TestFullDisk::fullDisk_failsAndKeepsOldFile()
{
    QFETCH(QString, mode);
    QFETCH(int, percent);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bool pdf = mode == QLatin1String("pdf");
    const QString target = dir.filePath(pdf ? QStringLiteral("report.pdf") : QStringLiteral("report.xml"));
    QStringList args{mode};
    qint64 newSize = 0;
    if (mode == QLatin1String("save")) {
        newSize = reportDocument(newReport(), QString()).size();
    } else if (mode == QLatin1String("copy")) {
        const QString source = dir.filePath(QStringLiteral("saved.xml"));
        QCOMPARE(WriteReportFile(source, newReport(), QStringLiteral("4711")), -1);
        newSize = QFileInfo(source).size();
        args << source;
    } else {
        const QString probe = dir.filePath(QStringLiteral("probe.pdf"));
        QVERIFY(PrintReportToPdf(newReport(), probe));
        newSize = QFileInfo(probe).size();
        QVERIFY(QFile::remove(probe));
    }
    const qint64 limit = newSize * percent / 100;
    args << target << QString::number(limit);

    // The file already there is smaller than the limit, so only the new one meets it.
    const QByteArray before =
        pdf ? QByteArray("%PDF-1.4 the earlier printout\n") : reportDocument(test::fullReport(0, 0), QString());
    QVERIFY(percent == 0 || before.size() < limit);
    QVERIFY(test::writeAll(target, before));

    QProcess helper;
    helper.start(QStringLiteral(QVX_SAVE_HELPER), args);
    QVERIFY(helper.waitForFinished(60000));
    // Only the line ends go: the transmission copy's message starts with a blank.
    const QString shown = QString::fromUtf8(helper.readAllStandardOutput()).chopped(1);
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QVERIFY2(helper.exitCode() == 1,
             qPrintable(QStringLiteral("exit %1, shown: %2").arg(helper.exitCode()).arg(shown)));
    QVERIFY2(QString(QLatin1Char('\n') + shown).contains(QLatin1Char('\n') + message), qPrintable(shown));

    QCOMPARE(test::readAll(target), before);
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QCOMPARE(files.size(), mode == QLatin1String("copy") ? 2 : 1);
}

// Without a limit the same helper saves, so the failures above are the limit's.
void TestFullDisk::roomEnough_helperSaves()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *mode : {"save", "pdf"}) {
        const QString target = dir.filePath(QLatin1String(mode) + QLatin1String(".out"));
        QProcess helper;
        helper.start(QStringLiteral(QVX_SAVE_HELPER), {QLatin1String(mode), target, QStringLiteral("100000000")});
        QVERIFY(helper.waitForFinished(60000));
        QVERIFY2(helper.exitCode() == 0, helper.readAllStandardOutput().constData());
        QVERIFY(QFileInfo(target).size() > 20000);
    }
}

QTEST_MAIN(TestFullDisk)
#include "test_full_disk.moc"
