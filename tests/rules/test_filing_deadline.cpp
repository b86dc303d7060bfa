// The day a filing deadline falls on: weekends and US federal holidays move
// it to the next working day, and the moment after which a filing is late.

#include "rules/filing_deadline.h"

#include <QtTest>

using namespace qvx;

class TestFilingDeadline : public QObject
{
    Q_OBJECT

private slots:
    void effectiveDeadline_data();
    void effectiveDeadline();
    void holidayNames_data();
    void holidayNames();
    void cutoff_isMidnightEasternAfterTheDay_data();
    void cutoff_isMidnightEasternAfterTheDay();
    void deadlineText_data();
    void deadlineText();
};

void TestFilingDeadline::effectiveDeadline_data()
{
    QTest::addColumn<QDate>("set");
    QTest::addColumn<QDate>("effective");
    const auto row = [](const char *name, QDate set, QDate effective) { QTest::newRow(name) << set << effective; };
    row("Tuesday stays", {2026, 3, 31}, {2026, 3, 31});
    // March 28, 2026 is a Saturday, so it and the Sunday after both resolve to Monday March 30.
    row("Saturday to Monday", {2026, 3, 28}, {2026, 3, 30});
    row("Sunday to Monday", {2026, 3, 29}, {2026, 3, 30});
    row("Friday stays", {2026, 3, 27}, {2026, 3, 27});
    // Floating holidays, each on its own day and the day after.
    row("Martin Luther King Jr. Day (3rd Monday of January)", {2024, 1, 15}, {2024, 1, 16});
    row("a Monday of January that is not the 3rd", {2024, 1, 8}, {2024, 1, 8});
    row("Washington's Birthday (3rd Monday of February)", {2025, 2, 17}, {2025, 2, 18});
    // May 31, 2021 is a Monday and the month's last, so the rule must find the last Monday rather
    // than the fourth; the 24th is the fourth and stays.
    row("Memorial Day (last Monday of May, the 31st)", {2021, 5, 31}, {2021, 6, 1});
    row("the Monday before Memorial Day", {2021, 5, 24}, {2021, 5, 24});
    row("Labor Day (1st Monday of September)", {2025, 9, 1}, {2025, 9, 2});
    row("Columbus Day (2nd Monday of October)", {2025, 10, 13}, {2025, 10, 14});
    row("Thanksgiving (4th Thursday of November); its Friday works", {2025, 11, 27}, {2025, 11, 28});
    // November 2018 begins on a Thursday, so its Thursdays are the 1st, 8th, 15th, 22nd and 29th;
    // the 22nd is the holiday and the 29th works.
    row("Thanksgiving of a November of five Thursdays is the 4th", {2018, 11, 22}, {2018, 11, 23});
    row("the 5th Thursday of November is no holiday", {2018, 11, 29}, {2018, 11, 29});
    // Fixed holidays on a weekday, and observed on a Friday or a Monday.
    row("Independence Day on a Friday", {2025, 7, 4}, {2025, 7, 7});
    row("Independence Day on a Saturday: Friday observed", {2026, 7, 3}, {2026, 7, 6});
    row("Independence Day on a Saturday, set on the day", {2026, 7, 4}, {2026, 7, 6});
    row("Juneteenth on a Saturday: Friday observed", {2027, 6, 18}, {2027, 6, 21});
    row("Juneteenth before 2021 is a working day", {2020, 6, 19}, {2020, 6, 19});
    row("Juneteenth 2021 on a Saturday: Friday observed", {2021, 6, 18}, {2021, 6, 21});
    row("Veterans Day on a Saturday: Friday observed", {2023, 11, 10}, {2023, 11, 13});
    row("Veterans Day on a Sunday: Monday observed", {2029, 11, 12}, {2029, 11, 13});
    // Christmas 2022 is a Sunday observed on Monday the 26th, so a deadline set on Saturday the
    // 24th skips the weekend and the observed day and lands on Tuesday the 27th.
    row("Christmas on a Sunday: Monday observed, from Saturday", {2022, 12, 24}, {2022, 12, 27});
    row("Christmas on a Saturday: Friday observed", {2021, 12, 24}, {2021, 12, 27});
    // New Year's Day on a Saturday is observed on December 31 of the year before.
    row("New Year's Day on a Saturday: December 31 observed", {2021, 12, 31}, {2022, 1, 3});
    row("New Year's Day on a Sunday: Monday observed", {2023, 1, 1}, {2023, 1, 3});
    row("New Year's Day on a Thursday", {2026, 1, 1}, {2026, 1, 2});
    row("December 31 on a Thursday", {2026, 12, 31}, {2026, 12, 31});
    row("December 31 on a Friday is always New Year's observed", {2027, 12, 31}, {2028, 1, 3});
}

void TestFilingDeadline::effectiveDeadline()
{
    QFETCH(QDate, set);
    QFETCH(QDate, effective);
    QCOMPARE(qvx::effectiveDeadline(set), effective);
    // Each expected date must also pass isWorkingDay, so the rows and isWorkingDay are checked
    // against each other.
    QVERIFY(isWorkingDay(effective));
}

void TestFilingDeadline::holidayNames_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("name");
    QTest::newRow("New Year's Day observed on Friday December 31") << QDate(2021, 12, 31) << "New Year's Day";
    // A Saturday holiday observed on the Friday before gives no name on the Saturday itself.
    QTest::newRow("the Saturday itself is observed elsewhere") << QDate(2022, 1, 1) << "";
    QTest::newRow("Martin Luther King Jr. Day") << QDate(2026, 1, 19) << "Martin Luther King Jr. Day";
    QTest::newRow("Memorial Day") << QDate(2026, 5, 25) << "Memorial Day";
    // June 19, 2022 is a Sunday, so the name moves to Monday the 20th.
    QTest::newRow("Juneteenth observed on Monday") << QDate(2022, 6, 20) << "Juneteenth";
    QTest::newRow("Christmas Day") << QDate(2025, 12, 25) << "Christmas Day";
    QTest::newRow("an ordinary Wednesday") << QDate(2026, 4, 15) << "";
}

void TestFilingDeadline::holidayNames()
{
    QFETCH(QDate, day);
    QFETCH(QString, name);
    QCOMPARE(federalHolidayName(day), name);
}

// Midnight after the day in New York: 05:00 UTC in winter, 04:00 in summer.
void TestFilingDeadline::cutoff_isMidnightEasternAfterTheDay_data()
{
    QTest::addColumn<QDate>("effective");
    QTest::addColumn<QDateTime>("cutoffUtc");
    // February 27, 2026 lies in Eastern standard time, UTC-5; March 31 lies after the spring
    // change to UTC-4, so the same local midnight is an hour earlier in UTC.
    QTest::newRow("standard time") << QDate(2026, 2, 27) << QDateTime(QDate(2026, 2, 28), QTime(5, 0), Qt::UTC);
    QTest::newRow("daylight saving time") << QDate(2026, 3, 31) << QDateTime(QDate(2026, 4, 1), QTime(4, 0), Qt::UTC);
}

void TestFilingDeadline::cutoff_isMidnightEasternAfterTheDay()
{
    QFETCH(QDate, effective);
    QFETCH(QDateTime, cutoffUtc);
    // Converting to UTC first keeps the comparison independent of the zone deadlineCutoff
    // attaches.
    QCOMPARE(deadlineCutoff(effective).toUTC(), cutoffUtc);
}

void TestFilingDeadline::deadlineText_data()
{
    QTest::addColumn<QDate>("set");
    QTest::addColumn<QString>("text");
    // Only a moved deadline names the weekday and date it was set for, and adds the holiday name
    // when a holiday caused the move.
    QTest::newRow("a working day") << QDate(2026, 3, 31) << "Deadline 03/31/2026, end of day US Eastern time";
    QTest::newRow("a Saturday") << QDate(2026, 3, 28)
                                << "Deadline 03/30/2026 (moved from Saturday 03/28/2026), end of day US Eastern time";
    QTest::newRow("a holiday") << QDate(2026, 5, 25)
                               << "Deadline 05/26/2026 (moved from Monday 05/25/2026, Memorial Day), end of day US "
                                  "Eastern time";
}

void TestFilingDeadline::deadlineText()
{
    QFETCH(QDate, set);
    QFETCH(QString, text);
    QCOMPARE(qvx::deadlineText(set), text);
}

QTEST_GUILESS_MAIN(TestFilingDeadline)
#include "test_filing_deadline.moc"
