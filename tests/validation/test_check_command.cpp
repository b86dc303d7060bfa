/*
 * Tests the check command, both called in process through runCheckCommand and run as the built
 * qvx5 program. For each test, Files writes a fresh set of inputs to a temporary folder: clean,
 * faulty, a duplicate vice-chair, a layout B record file, plain text, one official too many, and a
 * top tag with 60,000 attributes. check() runs the command with a clock fixed at checkDay() and
 * captures the status and both output streams. The expected status is 0 for clean or warning-only
 * reports, 1 for findings and 2 for a file that cannot be read or no files; with several files the
 * worst wins. The process tests remove the display variables and expect the same text as the
 * in-process run.
 */
#include "platform/clock.h"
#include "report/report_file.h"
#include "support/test_support.h"
#include "validation/check_command.h"
#include "validation/clean_report.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

using namespace qvx;

namespace {

// A layout B record file holding the header slots 0..20 of report and no officials.
QByteArray legacyFile(const Report &report)
{
    // Each record is padded with blanks, or cut, to exactly 255 bytes.
    auto record = [](const QByteArray &text) { return text.leftJustified(255, ' ', true); };
    QByteArray out = record("This is a Valid QVX File. Zel");
    // One record per header slot from 0 up to slot::cuemail, each converted to Latin-1.
    for (int s = 0; s <= slot::cuemail; ++s)
        out += record(report.header(s).toLatin1());
    // Two empty records close the file, so it is 255 × (number of header records + 3) bytes long.
    return out + record("") + record("");
}

struct Files
{
    QTemporaryDir dir;
    // Members are set up in declaration order, so dir exists before these paths are taken from it.
    QString clean = dir.filePath(QStringLiteral("clean.xml"));
    QString faulty = dir.filePath(QStringLiteral("faulty.xml"));
    QString viceChairs = dir.filePath(QStringLiteral("vice.xml"));
    QString legacy = dir.filePath(QStringLiteral("old.qvx"));
    QString notReport = dir.filePath(QStringLiteral("notes.txt"));
    QString tooManyRows = dir.filePath(QStringLiteral("rows.xml"));
    QString attributeBomb = dir.filePath(QStringLiteral("attributes.xml"));
    QString missing = dir.filePath(QStringLiteral("missing.xml"));

    Files()
    {
        WriteReportFile(clean, test::cleanReport(), QString());

        // Two errors (an empty name and a lower-case state on the chair) plus a second vice-chair,
        // which gives only a warning.
        Report r = test::cleanReport();
        r.setHeader(slot::cu_name, QString());
        r.setOfficial(test::Chair, ocol::state, QStringLiteral("va"));
        r.appendOfficial(test::officialRow(QStringLiteral("Grant"), QStringLiteral("Vice-Chairperson")));
        WriteReportFile(faulty, r, QString());

        Report v = test::cleanReport();
        v.appendOfficial(test::officialRow(QStringLiteral("Grant"), QStringLiteral("Vice-Chairperson")));
        WriteReportFile(viceChairs, v, QString());

        test::writeAll(legacy, legacyFile(test::cleanReport()));
        test::writeAll(notReport, "Shopping list\r\nmilk\r\n");

        // One official more than the 51 rows the tables hold.
        QByteArray doc = reportDocument(test::fullReport(50, 0), QString());
        // fullReport(50, 0) holds 50 officials; copying the first <official> element twice in
        // front of it makes 52, which unreadable() counts.
        const qsizetype at = doc.indexOf("<official>");
        // sizeof counts the terminating zero, hence the minus one: 11 bytes, so end points just
        // past the closing tag.
        const qsizetype end = doc.indexOf("</official>", at) + int(sizeof("</official>") - 1);
        const QByteArray one = doc.mid(at, end - at);
        doc.insert(at, one + one);
        test::writeAll(tooManyRows, doc);

        // A clean report whose top tag carries 60,000 attributes, which would
        // hold the parser for seconds.
        QByteArray bomb = reportDocument(test::cleanReport(), QString());
        QByteArray attributes;
        for (int i = 0; i < 60000; ++i)
            attributes += " a" + QByteArray::number(i) + "=\"\"";
        // Inserted just before the pin attribute, so the attributes sit inside the top tag.
        bomb.insert(bomb.indexOf(" pin=\""), attributes);
        test::writeAll(attributeBomb, bomb);
    }
};

struct Run
{
    int status = -1;
    QString out;
    QString err;
};

Run check(const QStringList &files)
{
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    // A fixed day, so date checks give the same lines whenever the tests run.
    FixedClock clock(test::checkDay());
    run.status = runCheckCommand(files, out, err, clock);
    return run;
}

} // namespace

class TestCheckCommand : public QObject
{
    Q_OBJECT

private slots:
    void cleanReport_noOutput();
    void faultyReport_linesInOrder();
    void viceChairsAlone_warningOnly();
    void legacyFile_readAsOpenWould();
    void unreadable_data();
    void unreadable();
    void severalFiles_worstStatusWins();
    void noFiles_usage();
    void asProcess_data();
    void asProcess();
    void windowlessStart_saysWhatItCannotOpen_data();
    void windowlessStart_saysWhatItCannotOpen();
    void help_describesCheck();
};

void TestCheckCommand::cleanReport_noOutput()
{
    Files f;
    const Run run = check({f.clean});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QString());
}

void TestCheckCommand::faultyReport_linesInOrder()
{
    Files f;
    const Run run = check({f.faulty});
    // Status 1 comes from the errors; the warning alone would not raise it, as the next test
    // shows.
    QCOMPARE(run.status, 1);
    // Every output line starts with the file's path and ": ".
    const QString p = f.faulty + QStringLiteral(": ");
    // Report checks, then entries, then the warning; trailing blanks kept.
    QCOMPARE(run.out, p + QStringLiteral("Credit Union Name is a required field \n") + p +
                          QStringLiteral("Official Number  1 has invalid State\n") + p +
                          QStringLiteral("warning: You have entered more than one official as Vice-Chairperson.\n"));
    QCOMPARE(run.err, QString());
}

void TestCheckCommand::viceChairsAlone_warningOnly()
{
    Files f;
    const Run run = check({f.viceChairs});
    // A warning alone leaves the status at 0 but is still printed, with the prefix "warning: ".
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, f.viceChairs +
                          QStringLiteral(": warning: You have entered more than one official as Vice-Chairperson.\n"));
}

void TestCheckCommand::legacyFile_readAsOpenWould()
{
    Files f;
    const Run run = check({f.legacy});
    // The legacy file has header slots but no officials, so only the four required-official
    // findings appear, in this order.
    QCOMPARE(run.status, 1);
    const QString p = f.legacy + QStringLiteral(": ");
    QCOMPARE(run.out, p + QStringLiteral("Chairperson is a Required Official\n") + p +
                          QStringLiteral("Manager/CEO is a Required Official\n") + p +
                          QStringLiteral("Treasurer is a Required Official\n") + p +
                          QStringLiteral("Credit Com. Member is a Required Official\n"));
    QCOMPARE(run.err, QString());
}

void TestCheckCommand::unreadable_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("problem"); // what the line says is wrong
    // The unknown format, the row limit and the attribute count all give the same message.
    const QString notReport = QStringLiteral("not a Quorix report file");
    QTest::newRow("not a report") << "notReport" << notReport;
    QTest::newRow("more officials than the tables hold") << "tooManyRows" << notReport;
    QTest::newRow("60,000 attributes on a tag") << "attributeBomb" << notReport;
    QTest::newRow("missing file") << "missing"
                                  << "no such file";
    QTest::newRow("a folder") << "folder"
                              << "is a folder, not a file";
}

void TestCheckCommand::unreadable()
{
    QFETCH(QString, which);
    QFETCH(QString, problem);
    Files f;
    // The "folder" case passes the temporary folder that holds the files.
    const QString path = which == QLatin1String("notReport")       ? f.notReport
                         : which == QLatin1String("tooManyRows")   ? f.tooManyRows
                         : which == QLatin1String("attributeBomb") ? f.attributeBomb
                         : which == QLatin1String("folder")        ? QFileInfo(f.clean).absolutePath()
                                                                   : f.missing;
    if (which == QLatin1String("tooManyRows"))
        QCOMPARE(test::readAll(path).count("<official>"), 52);
    const Run run = check({path});
    // Status 2, nothing on standard output, and exactly one line on standard error.
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, path + QStringLiteral(": ") + problem + QLatin1Char('\n'));
}

void TestCheckCommand::severalFiles_worstStatusWins()
{
    Files f;
    // The unreadable file comes first and does not stop the later ones; its 2 outranks the faulty
    // file's 1.
    Run run = check({f.notReport, f.clean, f.faulty});
    QCOMPARE(run.status, 2);
    QVERIFY(run.out.startsWith(f.faulty + QStringLiteral(": Credit Union Name")));
    QCOMPARE(run.err, f.notReport + QStringLiteral(": not a Quorix report file\n"));

    run = check({f.clean, f.faulty, f.clean});
    QCOMPARE(run.status, 1);
    // Each clean file adds no line, and the faulty file adds three: two errors and the warning.
    QCOMPARE(run.out.count(QLatin1Char('\n')), 3);
}

void TestCheckCommand::noFiles_usage()
{
    const Run run = check({});
    QCOMPARE(run.status, 2);
    // With no files the usage text goes to standard error and the status is 2.
    QVERIFY(run.err.contains(QLatin1String("qvx5 check FILE")));
}

namespace {

Run runQvx5(const QStringList &arguments)
{
    QProcess qvx5;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With the platform setting and both display variables gone, qvx5 must run without any display
    // at all.
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // it must need no display
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    qvx5.setProcessEnvironment(env);
    qvx5.start(QStringLiteral(QVX_BUILD_DIR "/qvx5"), arguments);
    Run run;
    // A timeout after 60 s or a crash leaves status -1 and empty text, so the comparisons that
    // follow fail.
    if (!qvx5.waitForFinished(60000) || qvx5.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = qvx5.exitCode();
    run.out = QString::fromLocal8Bit(qvx5.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(qvx5.readAllStandardError());
    return run;
}

} // namespace

void TestCheckCommand::asProcess_data()
{
    QTest::addColumn<QStringList>("which");
    QTest::addColumn<int>("status");
    QTest::newRow("clean") << QStringList{"clean"} << 0;
    QTest::newRow("faulty") << QStringList{"faulty"} << 1;
    QTest::newRow("legacy") << QStringList{"legacy"} << 1;
    QTest::newRow("not a report") << QStringList{"notReport"} << 2;
    QTest::newRow("all four") << QStringList{"clean", "faulty", "legacy", "notReport"} << 2;
}

void TestCheckCommand::asProcess()
{
    QFETCH(QStringList, which);
    QFETCH(int, status);
    Files f;
    const QHash<QString, QString> paths{
        {"clean", f.clean}, {"faulty", f.faulty}, {"legacy", f.legacy}, {"notReport", f.notReport}};
    QStringList files;
    for (const QString &w : which)
        files << paths.value(w);

    const Run run = runQvx5(QStringList{QStringLiteral("check")} + files);
    // The same files checked in this process give the same text; today's date
    // plays no part in these reports.
    const Run expected = check(files);
    // Only the status comes from the data row; the text must match the in-process run exactly.
    QCOMPARE(run.status, status);
    QCOMPARE(run.out, expected.out);
    QCOMPARE(run.err, expected.err);
}

// Without a display the window cannot start; a mistyped command, a missing
// file or a folder is named as such instead of aborting in the platform plugin.
void TestCheckCommand::windowlessStart_saysWhatItCannotOpen_data()
{
    QTest::addColumn<QString>("argument"); // %clean and %folder are replaced
    QTest::addColumn<QString>("err");
    QTest::newRow("mistyped command") << "stats"
                                      << "qvx5: 'stats' is neither a command nor a file. Commands: check, print, "
                                         "upload, search, retrieve, history, diff, status, receipt (qvx5 --help)\n";
    QTest::newRow("missing file") << "/nowhere/report.xml"
                                  << "qvx5: /nowhere/report.xml: no such file\n";
    QTest::newRow("folder") << "%folder"
                            << "qvx5: %folder: is a folder, not a file\n";
    QTest::newRow("report, no display") << "%clean"
                                        << "qvx5: no display to show the window on (DISPLAY and WAYLAND_DISPLAY "
                                           "are not set). The commands that need none are listed by qvx5 --help.\n";
}

void TestCheckCommand::windowlessStart_saysWhatItCannotOpen()
{
    QFETCH(QString, argument);
    QFETCH(QString, err);
    Files f;
    const QString folder = QFileInfo(f.clean).absolutePath();
    // The placeholders are replaced in both the argument and the expected message, so the real
    // path appears in both.
    for (QString *text : {&argument, &err}) {
        text->replace(QStringLiteral("%clean"), f.clean);
        text->replace(QStringLiteral("%folder"), folder);
    }
    const Run run = runQvx5({argument});
    // Every case exits with 2 and prints nothing on standard output.
    QCOMPARE(run.status, 2);
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, QString());
}

void TestCheckCommand::help_describesCheck()
{
    const Run run = runQvx5({QStringLiteral("--help")});
    QCOMPARE(run.status, 0);
    // The help text must name the check command and both messages for unreadable files.
    QVERIFY2(run.out.contains(QLatin1String("qvx5 check FILE...")), qPrintable(run.out));
    QVERIFY(run.out.contains(QLatin1String("not a Quorix report file")));
    QVERIFY(run.out.contains(QLatin1String("no such file")));
}

QTEST_GUILESS_MAIN(TestCheckCommand)
#include "test_check_command.moc"
