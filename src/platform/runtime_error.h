#pragma once

#include <QString>
#include <exception>

namespace qvx {

// The old program's run-time errors carried a number, a source and a description,
// and every command handler showed them in its own words. One type keeps that.
class RuntimeError : public std::exception
{
public:
    enum Number : int {
        IndexOutOfRange = 9,
        TypeMismatch = 13,
        FileNotFound = 53,
        BadRecordLength = 59,
        CannotCreateObject = 429,
        DialogCancelled = 32755,
    };

    RuntimeError(int number, QString source, QString description);

    int number() const { return m_number; }
    const QString &source() const { return m_source; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }
    // The number as messages write it: a blank stands where a minus sign would.
    QString numberText() const;

    // The standard description for the numbers the program raises itself.
    static QString standardDescription(int number);
    static RuntimeError fromNumber(int number, const QString &source);

private:
    int m_number;
    QString m_source;
    QString m_description;
    QByteArray m_what;
};

} // namespace qvx
