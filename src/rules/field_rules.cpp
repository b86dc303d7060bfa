/*
 * Converts report field text between its stored and shown forms and decides what entry fields
 * accept. Phone numbers are stripped to digits and dots for storage and regrouped for display,
 * dates are parsed against a reference year and reformatted, and committee choices are read as
 * truth values. Typed keys go through two separate rules per character: one says whether the field
 * keeps the key, the other whether it marks the report changed. The pick-list contents and the
 * certification check are built here too, each call standing alone with no shared state beyond the
 * function-local static lists.
 */
#include "rules/field_rules.h"

#include "platform/blanks.h"
#include "platform/dates.h"
#include "platform/runtime_error.h"

#include <QRegularExpression>

namespace qvx {

// Only ASCII 0-9 count here, whereas QChar::isDigit would also accept decimal digits of other
// scripts.
static bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QString StripPhone(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (isDigit(c) || c == QLatin1Char('.'))
            out += c;
    return out;
}

QString StripBranchPhone(const QString &text)
{
    // Truncation follows stripping, so "(555) 123-4567 x89" first becomes 555123456789 and then
    // keeps 5551234567.
    return StripPhone(text).left(BranchPhoneLength);
}

QString FormatPhone(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text)
        if (isDigit(c))
            digits += c;
    // Unlike StripPhone, dots are dropped here, so "555.1234" counts seven digits and shows as
    // 555-1234.
    if (digits.size() == 7)
        return digits.left(3) + QLatin1Char('-') + digits.mid(3);
    if (digits.size() == 10)
        return QLatin1Char('(') + digits.left(3) + QLatin1String(") ") + digits.mid(3, 3) + QLatin1Char('-') +
               digits.mid(6);
    // Any other count, zero included, comes back as the bare digits with every separator removed.
    return digits;
}

QString FormatDateField(const QString &text, int referenceYear)
{
    const QDate date = parseDate(text, referenceYear);
    // An unparsable text is handed back unchanged rather than emptied.
    return date.isValid() ? formatShortDate(date) : text;
}

bool CommitteeChoice(const QString &stored)
{
    const QString text = trimBlanks(stored);
    if (text.isEmpty())
        return false;
    // The comparison ignores case, so "TRUE" and "true" both give true.
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // Plain decimal numbers only: "inf", "nan" and the like are no truth values.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (number.match(text).hasMatch())
        return text.toDouble() != 0.0;
    // Anything else, such as "yes", throws instead of falling back to false.
    throw RuntimeError::fromNumber(RuntimeError::TypeMismatch, QStringLiteral("QVX5"));
}

bool KeyPasses(KeyRule rule, QChar code)
{
    // Digits, ZipCode and Date let Backspace through so an entry can still be erased; None rejects
    // even Backspace.
    const bool backspace = code.unicode() == BackspaceCode;
    switch (rule) {
    case KeyRule::Any: return true;
    case KeyRule::None: return false;
    case KeyRule::Digits: return backspace || isDigit(code);
    case KeyRule::ZipCode: return backspace || isDigit(code) || code == QLatin1Char('-');
    case KeyRule::Date: return backspace || isDigit(code) || code == QLatin1Char('/') || code == QLatin1Char('-');
    }
    // Reached only for a value outside the named enumerators.
    return false;
}

bool KeySetsFlag(FlagRule rule, QChar code)
{
    switch (rule) {
    case FlagRule::Never: return false;
    case FlagRule::OnDigit: return isDigit(code);
    case FlagRule::OnEveryKey: return true;
    }
    return false;
}

PhoneLeaving CheckPhoneOnLeaving(const QString &text)
{
    if (isBlank(text))
        return PhoneLeaving::Nothing;
    // The count includes dots, so "555.123.4567" holds 12 characters and is refused, while "(555)
    // 123-4567" holds 10 and is rewritten.
    return StripPhone(text).size() == 10 ? PhoneLeaving::Rewrite : PhoneLeaving::Refuse;
}

const QStringList &TitleListEntries()
{
    static const QStringList titles = {
        QString(),
        QStringLiteral("Chairperson"),
        QStringLiteral("Vice-Chairperson"),
        QStringLiteral("Manager/CEO"),
        QStringLiteral("Treasurer"),
        QStringLiteral("Board Member"),
        QStringLiteral("Supervisory Com. Chairperson"),
        QStringLiteral("Supervisory Com. Member"),
        QStringLiteral("Credit Com. Chairperson"),
        QStringLiteral("Credit Com. Member"),
    };
    return titles;
}

const QStringList &StateListEntries()
{
    static const QStringList states = [] {
        // The empty first entry gives the list a blank choice.
        QStringList list{QString()};
        const char *const codes[] = {"AK", "AL", "AR", "AS", "AZ", "CA", "CO", "CT", "CZ", "DC", "DE", "FL",
                                     "GA", "GU", "HI", "IA", "ID", "IL", "IN", "KS", "KY", "LA", "MA", "MD",
                                     "ME", "MI", "MN", "MO", "MS", "MT", "NC", "ND", "NE", "NH", "NJ", "NM",
                                     "NV", "NY", "OH", "OK", "OR", "PA", "PR", "RI", "SC", "SD", "TN", "TX",
                                     "UT", "VA", "VI", "VT", "WA", "WI", "WV", "WY"};
        for (const char *code : codes)
            list.append(QLatin1String(code));
        return list;
    }();
    return states;
}

} // namespace qvx

namespace qvx {

CertificationCheck CheckCertification(const QString &name, const QString &title, const QString &date, int referenceYear)
{
    // Name and title are tested only for emptiness and are not trimmed, so a lone space passes.
    return CertificationCheck{!name.isEmpty(), !title.isEmpty(), isDate(date, referenceYear)};
}

QString CertificationCheck::refusal() const
{
    QString errors;
    if (!nameGiven)
        errors += QStringLiteral("Certifying Official Name is Required!\r");
    if (!titleGiven)
        errors += QStringLiteral("Certifying Official Tite is Required!\r");
    if (!dateValid)
        errors += QStringLiteral("Valid Certification Date is Required!");
    return errors;
}

} // namespace qvx
