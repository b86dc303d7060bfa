// A save killed at any moment leaves the complete old or the complete new
// report, and the next save leaves nothing but the report beside it.
#include "platform/scripted_dialogs.h"
#include "report/report_file.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

using namespace qvx;

namespace {

// How many saves to kill; `make test-long` asks for more through the environment.
int killCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QVX_KILL_COUNT", &ok);
    return ok && n > 0 ? n : 100;
}

// The helper's two reports, as their files read back.
Report helperReport(int which)
{
    Report r = test::fullReport();
    if (which == 1) {
        r.setHeader(slot::cu_name, QStringLiteral("Second Report FCU"));
        r.setBranchCount(150);
    }
    return r;
}

} // namespace

class TestKilledSave : public QObject
{
    Q_OBJECT

private slots:
    void killedSave_leavesOldOrNewReport();
};

void TestKilledSave::killedSave_leavesOldOrNewReport()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("report.xml"));
    const Report written[2] = {helperReport(0), helperReport(1)};
    QCOMPARE(WriteReportFile(file, written[0], QStringLiteral("4711")), -1);
    // Each report as its complete file reads back (rows past the counts are not written).
    Report reports[2];
    for (int i = 0; i < 2; ++i) {
        ScriptedDialogs dialogs;
        QCOMPARE(readReportDocument(reportDocument(written[i], QStringLiteral("4711")), reports[i], dialogs), 0);
    }
    QVERIFY(!(reports[0] == reports[1]));

    // Kills land anywhere across a few whole saves, measured on this machine.
    QElapsedTimer saveTimer;
    saveTimer.start();
    for (int i = 0; i < 5; ++i)
        QCOMPARE(WriteReportFile(file, written[0], QStringLiteral("4711")), -1);
    const qint64 spanUs = saveTimer.nsecsElapsed() / 1000 + 2000;

    const int kills = killCount();
    int sawOld = 0;
    int sawNew = 0;
    int leftBeforeNextSave = 0;
    QElapsedTimer total;
    total.start();
    for (int k = 0; k < kills; ++k) {
        QProcess helper;
        helper.start(QStringLiteral(QVX_SAVE_HELPER), {QStringLiteral("loop"), file});
        QVERIFY2(helper.waitForReadyRead(10000), "the save helper did not start");
        QCOMPARE(helper.readLine(), QByteArray("ready\n"));
        QThread::usleep(QRandomGenerator::global()->bounded(spanUs));
        ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
        QVERIFY(helper.waitForFinished(10000));
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

        ScriptedDialogs dialogs;
        Report read;
        QVERIFY2(ReadReportFile(file, read, dialogs) == 0, qPrintable(QStringLiteral("kill %1: damaged file").arg(k)));
        if (read == reports[0])
            ++sawOld;
        else if (read == reports[1])
            ++sawNew;
        else
            QFAIL(qPrintable(QStringLiteral("kill %1: the file holds neither report").arg(k)));

        const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        leftBeforeNextSave += int(before.size()) - 1;
        // A kill between Qt's link and rename leaves a temporary name; the next save removes it.
        QCOMPARE(WriteReportFile(file, read, QStringLiteral("4711")), -1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("report.xml")});
        // The next helper starts from the old report again.
        QCOMPARE(WriteReportFile(file, written[0], QStringLiteral("4711")), -1);
    }
    qInfo("%d kills in %lld ms: %d old, %d new, 0 damaged; %d temporary files seen before the next save", kills,
          total.elapsed(), sawOld, sawNew, leftBeforeNextSave);
    // Kills before and after a rename both happened, so the moments were spread.
    QVERIFY(sawNew > 0);
    QVERIFY(kills < 20 || sawOld > 0);
}

QTEST_GUILESS_MAIN(TestKilledSave)
#include "test_killed_save.moc"
