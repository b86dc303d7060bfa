/*
 * Table-driven Qt tests for the field rules that clean and format phone numbers and dates, read a
 * stored committee choice, judge a phone field when it is left, and supply the title and state
 * pick lists. Each *_data slot declares named columns and rows, and QtTest runs the matching slot
 * once per row, which fetches the row by column name and compares the rule's result with it.
 * Empty, blank and unparseable rows fix what each rule does at its edges.
 */
#include "platform/runtime_error.h"
#include "rules/field_rules.h"

#include <QtTest>

using namespace qvx;

class TestFieldRules : public QObject
{
    Q_OBJECT

private slots:
    void stripPhone_data();
    void stripPhone();
    void formatPhone_data();
    void formatPhone();
    void formatDateField_data();
    void formatDateField();
    void committeeChoice_data();
    void committeeChoice();
    void phoneLeaving_data();
    void phoneLeaving();
    void pickLists();
};

void TestFieldRules::stripPhone_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // StripPhone keeps ASCII digits and periods and drops everything else, so the parentheses,
    // blank, hyphen and the x vanish while the extension's period stays: (555) 123-4567 x.2 gives
    // 5551234567.2.
    QTest::newRow("extension with period") << "(555) 123-4567 x.2"
                                           << "5551234567.2";
    QTest::newRow("dotted") << "555.123.4567"
                            << "555.123.4567";
    QTest::newRow("letters only") << "none"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
    // Only ASCII digits survive: the three non-ASCII digit characters are dropped, leaving 1234.
    QTest::newRow("non-ASCII digits dropped") << QString::fromUtf8("٥٥٥1234") << "1234";
}

void TestFieldRules::stripPhone()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(StripPhone(in), out);
}

void TestFieldRules::formatPhone_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // FormatPhone goes by digit count: seven digits become 555-1234 and ten become (555) 123-4567,
    // whatever marks stood between them; other counts come back as bare digits, and text with no
    // digits gives an empty string.
    QTest::newRow("seven digits") << "5551234"
                                  << "555-1234";
    QTest::newRow("seven with blank") << "555 1234"
                                      << "555-1234";
    QTest::newRow("ten digits") << "5551234567"
                                << "(555) 123-4567";
    // Nine digits plus a period make ten characters but not ten digits, so no pattern applies and
    // the period is not kept.
    QTest::newRow("ten of which one period") << "555123456."
                                             << "555123456";
    QTest::newRow("ten digits and a period") << "555.123.4567"
                                             << "(555) 123-4567";
    QTest::newRow("five digits") << "12345"
                                 << "12345";
    QTest::newRow("eleven digits") << "15551234567"
                                   << "15551234567";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no digits") << "n/a"
                               << "";
}

void TestFieldRules::formatPhone()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(FormatPhone(in), out);
}

void TestFieldRules::formatDateField_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("short month and day") << "2/3/2005"
                                         << "02/03/2005";
    QTest::newRow("hyphens, two-digit year") << "12-31-05"
                                             << "12/31/2005";
    // The reference year passed in below, 2006, fills a missing year; a two-digit year such as 05
    // becomes 2005.
    QTest::newRow("no year takes the reference year") << "7/4"
                                                      << "07/04/2006";
    QTest::newRow("month name") << "Dec 31, 2005"
                                << "12/31/2005";
    // Text that does not read as a real month, day and year comes back exactly as given, including
    // February 30 and month 13.
    QTest::newRow("year alone is no date") << "2005"
                                           << "2005";
    QTest::newRow("periods removed by the filter") << "232005"
                                                   << "232005";
    QTest::newRow("impossible date kept") << "02/30/2005"
                                          << "02/30/2005";
    QTest::newRow("month 13 kept") << "13/45/2005"
                                   << "13/45/2005";
    QTest::newRow("empty") << ""
                           << "";
}

void TestFieldRules::formatDateField()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(FormatDateField(in, 2006), out);
}

void TestFieldRules::committeeChoice_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected"); // 0 false, 1 true, 13 the conversion error
    QTest::newRow("True") << "True" << 1;
    QTest::newRow("false lower case") << "false" << 0;
    // Surrounding spaces are trimmed and True or False match in any case; empty or all-space text
    // reads as false, but a tab is not trimmed and so fails to convert.
    QTest::newRow("TRUE padded") << "  TRUE " << 1;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("blanks") << "   " << 0;
    QTest::newRow("a tab is no blank") << "\t" << 13;
    // Numeric text converts by value: zero, written as 0 or 0.0, is false and any other number,
    // negative or fractional, is true; Yes, inf and T raise the error.
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("minus one") << "-1" << 1;
    QTest::newRow("fraction") << "0.5" << 1;
    QTest::newRow("zero as decimal") << "0.0" << 0;
    QTest::newRow("yes is no truth value") << "Yes" << 13;
    QTest::newRow("inf is no number here") << "inf" << 13;
    QTest::newRow("T alone") << "T" << 13;
}

void TestFieldRules::committeeChoice()
{
    QFETCH(QString, stored);
    QFETCH(int, expected);
    // An error row passes only if the call throws a RuntimeError with number 13 and description
    // Type mismatch; returning normally fails it.
    if (expected == 13) {
        try {
            CommitteeChoice(stored);
            QFAIL("no conversion error");
        } catch (const RuntimeError &e) {
            QCOMPARE(e.number(), 13);
            QCOMPARE(e.description(), QStringLiteral("Type mismatch"));
        }
        return;
    }
    QCOMPARE(CommitteeChoice(stored), expected == 1);
}

void TestFieldRules::phoneLeaving_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    // Only empty or all-space text gives Nothing; a tab, letters or seven digits are refused. Both
    // Rewrite rows keep exactly ten characters once all but digits and periods are removed, while
    // the dotted ten-digit form keeps twelve and is refused.
    QTest::newRow("blanks") << "    " << int(PhoneLeaving::Nothing);
    QTest::newRow("empty") << "" << int(PhoneLeaving::Nothing);
    QTest::newRow("a tab is no blank") << "\t" << int(PhoneLeaving::Refuse);
    QTest::newRow("ten digits with marks") << "(555) 123 4567" << int(PhoneLeaving::Rewrite);
    QTest::newRow("ten characters with a period") << "555123456." << int(PhoneLeaving::Rewrite);
    QTest::newRow("seven digits") << "5551234" << int(PhoneLeaving::Refuse);
    QTest::newRow("ten digits and periods") << "555.123.4567" << int(PhoneLeaving::Refuse);
    QTest::newRow("letters") << "call me" << int(PhoneLeaving::Refuse);
}

void TestFieldRules::phoneLeaving()
{
    QFETCH(QString, text);
    QFETCH(int, result);
    QCOMPARE(int(CheckPhoneOnLeaving(text)), result);
}

void TestFieldRules::pickLists()
{
    // Both pick lists begin with an empty entry, which the checks below allow for.
    const QStringList &titles = TitleListEntries();
    QCOMPARE(titles.size(), 10);
    QCOMPARE(titles.first(), QString());
    QCOMPARE(titles.at(6), QStringLiteral("Supervisory Com. Chairperson"));
    const QStringList &states = StateListEntries();
    QCOMPARE(states.size(), 57);
    QCOMPARE(states.first(), QString());
    QCOMPARE(states.at(1), QStringLiteral("AK"));
    QCOMPARE(states.last(), QStringLiteral("WY"));
    // After the blank first entry the states must already be sorted, and a set of all 57 entries
    // must still hold 57, so no code repeats.
    QStringList sorted = states.mid(1);
    sorted.sort();
    QCOMPARE(sorted, states.mid(1));
    QCOMPARE(QSet<QString>(states.begin(), states.end()).size(), 57);
}

QTEST_GUILESS_MAIN(TestFieldRules)
#include "test_field_rules.moc"
