/*
 * Builds the program's run-time errors from a number, a source and a description, with what()
 * reading a UTF-8 copy of the description. fromNumber takes its description from the
 * standardDescription table. numberText writes the number for messages.
 */
#include "platform/runtime_error.h"

namespace qvx {

// m_what is a member so that the pointer what() returns lives as long as the error. It is
// initialised from m_description, which is declared earlier and therefore set first.
RuntimeError::RuntimeError(int number, QString source, QString description)
    : m_number(number), m_source(std::move(source)), m_description(std::move(description)),
      m_what(m_description.toUtf8())
{
}

QString RuntimeError::standardDescription(int number)
{
    switch (number) {
    case IndexOutOfRange: return QStringLiteral("Subscript out of range");
    case TypeMismatch: return QStringLiteral("Type mismatch");
    case FileNotFound: return QStringLiteral("File not found");
    case BadRecordLength: return QStringLiteral("Bad record length");
    case CannotCreateObject: return QStringLiteral("ActiveX component can't create object");
    case DialogCancelled: return QStringLiteral("Cancel was selected.");
    case 52: return QStringLiteral("Bad file name or number");
    case 57: return QStringLiteral("Device I/O error");
    case 61: return QStringLiteral("Disk full");
    case 62: return QStringLiteral("Input past end of file");
    case 70: return QStringLiteral("Permission denied");
    case 71: return QStringLiteral("Disk not ready");
    case 75: return QStringLiteral("Path/File access error");
    case 76: return QStringLiteral("Path not found");
    // Any number not listed above gets this generic description.
    default: return QStringLiteral("Application-defined or object-defined error");
    }
}

RuntimeError RuntimeError::fromNumber(int number, const QString &source)
{
    return RuntimeError(number, source, standardDescription(number));
}

QString RuntimeError::numberText() const
{
    // For example, 53 gives " 53" and -5 gives "-5", so a number takes the same room with or
    // without a sign.
    return m_number < 0 ? QString::number(m_number) : QString(QLatin1Char(' ') + QString::number(m_number));
}

} // namespace qvx
