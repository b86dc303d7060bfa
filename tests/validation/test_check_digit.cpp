/*
 * Qt Test cases for ComputeCheckDigit, which turns a charter number text into a four-character
 * result. The table rows run one input through each branch of the computation and through the
 * trimming and zero-filling that happen first. Rejected characters give "0000", and empty or
 * all-blank input gives "0001". A sweep over every number up to five digits checks that each
 * result is four ASCII digits and that the plain, zero-padded and blank-surrounded forms agree. A
 * second table holds inputs long enough to exceed 32 bits if the steps were done directly. Each
 * _data slot feeds the slot of the same name through QFETCH.
 */
#include "validation/check_digit.h"

#include <QtTest>

using namespace qvx;

class TestCheckDigit : public QObject
{
    Q_OBJECT

private slots:
    void examples_data();
    void examples();
    void allCharterNumbers_fourDigitsWhateverTheForm();
    void longInput_neverOverflows_data();
    void longInput_neverOverflows();
};

void TestCheckDigit::examples_data()
{
    QTest::addColumn<QString>("charter");
    QTest::addColumn<QString>("expected");
    // One per path of the computation.
    QTest::newRow("c=4") << "12345"
                         << "8892";
    QTest::newRow("c=7") << "123"
                         << "4654";
    QTest::newRow("c=8, k=d4") << "24680"
                               << "7112";
    QTest::newRow("leading zero kept") << "14"
                                       << "0729";
    QTest::newRow("c=6, +2 step") << "679"
                                  << "3203";
    QTest::newRow("c=2, +2 step gives 5") << "231"
                                          << "6761";
    QTest::newRow("c=8, d4=5") << "259"
                               << "6953";
    QTest::newRow("c=6, k=1") << "60012"
                              << "1067";
    // Empty input gives "0001", not the "0000" of rejected input; the "all blanks" row shows
    // blanks are trimmed down to this same case.
    QTest::newRow("empty") << ""
                           << "0001";
    // One non-digit character anywhere makes the whole result "0000".
    QTest::newRow("letter") << "1234a"
                            << "0000";
    // Trimming and filling come first.
    QTest::newRow("padded with zeros") << "00123"
                                       << "4654";
    QTest::newRow("surrounded by blanks") << "  123 "
                                          << "4654";
    QTest::newRow("all blanks") << "     "
                                << "0001";
    QTest::newRow("inner blank") << "12 3"
                                 << "0000";
    QTest::newRow("sign") << "-123"
                          << "0000";
    QTest::newRow("decimal point") << "12.3"
                                   << "0000";
    // Only spaces are trimmed, so a leading tab counts as a rejected character.
    QTest::newRow("tab is not trimmed") << "\t123"
                                        << "0000";
    // U+0663 is an Arabic-Indic digit; only ASCII digits are accepted.
    QTest::newRow("digit beyond ASCII") << QStringLiteral("12\u0663") << "0000";
    // Six digits give a different result from "12345", so the input is not cut to five.
    QTest::newRow("six digits not cut") << "123456"
                                        << "6628";
    // The largest inputs whose every step stays within 32 bits.
    QTest::newRow("seven nines") << "9999999"
                                 << "4109";
    QTest::newRow("seven digits, d4=0") << "1230456"
                                        << "7295";
}

void TestCheckDigit::examples()
{
    QFETCH(QString, charter);
    QFETCH(QString, expected);
    // Compared as text, so a leading zero in the result must be present.
    QCOMPARE(ComputeCheckDigit(charter), expected);
}

void TestCheckDigit::allCharterNumbers_fourDigitsWhateverTheForm()
{
    // Anchored at both ends, so results of three or five digits also fail.
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    for (int n = 0; n <= 99999; ++n) {
        const QString plain = QString::number(n);
        const QString result = ComputeCheckDigit(plain);
        if (!fourDigits.match(result).hasMatch())
            QFAIL(qPrintable(QStringLiteral("%1 gives %2").arg(plain, result)));
        // Width five with '0' fill, e.g. 42 becomes "00042", the same form as the "padded with
        // zeros" row.
        const QString padded = QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
        const QString blanks = QLatin1Char(' ') + plain + QStringLiteral("  ");
        if (ComputeCheckDigit(padded) != result || ComputeCheckDigit(blanks) != result)
            QFAIL(qPrintable(QStringLiteral("forms of %1 disagree").arg(plain)));
    }
}

void TestCheckDigit::longInput_neverOverflows_data()
{
    QTest::addColumn<QString>("charter");
    QTest::addColumn<QString>("expected");
    // Expected values from the same steps in unbounded integers.
    QTest::newRow("eight digits") << "12345678"
                                  << "2172";
    // Gives the same result as the "seven nines" row.
    QTest::newRow("ten nines") << "9999999999"
                               << "4109";
    QTest::newRow("thirty digits") << QStringLiteral("123456789012345678901234567890") << "7232";
}

void TestCheckDigit::longInput_neverOverflows()
{
    QFETCH(QString, charter);
    QFETCH(QString, expected);
    QCOMPARE(ComputeCheckDigit(charter), expected);
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCheckDigit)
#include "test_check_digit.moc"
