#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace qvx {

// A telephone or fax number as stored: only its digits and "." characters.
QString StripPhone(const QString &text);

// A branch's telephone as stored: at most the first ten of its digits and "."
// characters.
inline constexpr int BranchPhoneLength = 10;
QString StripBranchPhone(const QString &text);

// A stored telephone or fax number as shown: seven digits as 555-1234, ten as
// (555) 123-4567, any other count as the bare digits.
QString FormatPhone(const QString &text);

// A date field's text once the field is left or a stored date is shown: a valid
// date as MM/DD/YYYY, anything else unchanged. A date without a year falls in
// referenceYear.
QString FormatDateField(const QString &text, int referenceYear);

// The truth value of a stored credit committee choice: blank is false; True or
// False in any letter case; a number is true unless it is zero. Anything else
// raises RuntimeError 13, as the old conversion did.
bool CommitteeChoice(const QString &stored);

// Which typed characters a field lets through.
enum class KeyRule {
    Any,     // every character
    Digits,  // "0"-"9" and Backspace
    ZipCode, // "0"-"9", "-" and Backspace
    Date,    // "0"-"9", "/", "-" and Backspace
    None,    // nothing at all
};

// When a typed character marks the report as changed.
enum class FlagRule {
    Never,
    OnDigit,    // a digit key, whether or not the field takes it
    OnEveryKey, // every character key, kept or not
};

inline constexpr char16_t BackspaceCode = 8;

// Character codes are what the key produced: Backspace is 8, control keys are
// below 32.
bool KeyPasses(KeyRule rule, QChar code);
bool KeySetsFlag(FlagRule rule, QChar code);

// What leaving a phone or fax field does with its text.
enum class PhoneLeaving {
    Nothing, // blank: left alone
    Rewrite, // ten stored characters: shown in the standard form
    Refuse,  // anything else: a message and back into the field
};
PhoneLeaving CheckPhoneOnLeaving(const QString &text);
// What a refused number is told, by its field.
inline const QString PhoneRefusal = QStringLiteral("Phone number must either be 10 digits or blank!");
inline const QString FaxRefusal = QStringLiteral("Fax number must either be 10 digits or blank!");

// The most characters a zip code field takes.
inline constexpr int ZipCodeMaxLength = 10;

// The pick-lists of the report window, each beginning with the blank entry.
const QStringList &TitleListEntries();
const QStringList &StateListEntries();

} // namespace qvx

namespace qvx {

// The certification window's rule for its three entries, kept in one place
// because the window and the upload without a window must judge a report
// alike. A name or title counts when it holds any character at all (a single
// blank is an entry); the date must read as a date.
struct CertificationCheck
{
    bool nameGiven = false;
    bool titleGiven = false;
    bool dateValid = false;

    bool valid() const { return nameGiven && titleGiven && dateValid; }
    // The refusal text, one entry per line in the order name, title, date;
    // empty when the entries are valid.
    QString refusal() const;
};

CertificationCheck CheckCertification(const QString &name, const QString &title, const QString &date,
                                      int referenceYear);

} // namespace qvx
