/*
 * Stands in for the real dialogs in tests. Every call appends a Shown record to m_shown and then
 * answers from the queue for its kind. Message boxes fall back to firstButton, input boxes to a
 * null QString, and file dialogs throw DialogCancelled when their queue is empty or the next
 * answer is empty. openFile and saveFile share m_fileAnswers, so answers are used in call order
 * across both.
 */
#include "platform/scripted_dialogs.h"

#include "platform/runtime_error.h"

namespace qvx {

static QString shownTitle(const QString &title)
{
    return title.isEmpty() ? applicationTitle() : title;
}

// The first button of each set, in the order QtDialogs adds them; it is the answer when none was
// queued.
static MsgResult firstButton(int style)
{
    switch (style & 7) {
    case AbortRetryIgnore: return MsgResult::Abort;
    case YesNoCancel:
    case YesNo: return MsgResult::Yes;
    case RetryCancel: return MsgResult::Retry;
    default: return MsgResult::OK;
    }
}

MsgResult ScriptedDialogs::message(const QString &prompt, int style, const QString &title)
{
    // The record is kept under the title the user would see, not the one passed in.
    m_shown.append({QStringLiteral("message"), prompt, style, shownTitle(title), {}, {}});
    return m_messageAnswers.isEmpty() ? firstButton(style) : m_messageAnswers.dequeue();
}

void ScriptedDialogs::showHelp(const QString &topic)
{
    m_shown.append({QStringLiteral("help"), topic, 0, QString(), {}, {}});
}

QString ScriptedDialogs::input(const QString &prompt, const QString &title, const QString &defaultText)
{
    m_shown.append({QStringLiteral("input"), prompt, 0, shownTitle(title), defaultText, {}});
    if (m_inputAnswers.isEmpty())
        return QString();
    return m_inputAnswers.dequeue();
}

// This reuses input, so it takes from the same queue. It relies on input appending exactly one
// record, which is then marked as masked.
QString ScriptedDialogs::maskedInput(const QString &prompt, const QString &title)
{
    const QString answer = input(prompt, title, QString());
    m_shown.last().masked = true;
    return answer;
}

QString ScriptedDialogs::openFile(const FileDialogRequest &request)
{
    // The record is appended before any throw, so a cancelled dialog is still recorded. The title
    // fills both prompt and title, and the file name goes in defaultText.
    m_shown.append({QStringLiteral("open"), request.title, 0, request.title, request.fileName, request.filter});
    const QString path = m_fileAnswers.isEmpty() ? QString() : m_fileAnswers.dequeue();
    // A null or empty answer both mean Cancel.
    if (path.isEmpty())
        throw RuntimeError::fromNumber(RuntimeError::DialogCancelled, QStringLiteral("CommonDialog"));
    return path;
}

QString ScriptedDialogs::saveFile(const FileDialogRequest &request)
{
    m_shown.append({QStringLiteral("save"), request.title, 0, request.title, request.fileName, request.filter});
    const QString path = m_fileAnswers.isEmpty() ? QString() : m_fileAnswers.dequeue();
    if (path.isEmpty())
        throw RuntimeError::fromNumber(RuntimeError::DialogCancelled, QStringLiteral("CommonDialog"));
    return path;
}

QList<ScriptedDialogs::Shown> ScriptedDialogs::messages() const
{
    QList<Shown> out;
    for (const Shown &s : m_shown)
        if (s.kind == QLatin1String("message"))
            out << s;
    return out;
}

QStringList ScriptedDialogs::prompts() const
{
    QStringList out;
    for (const Shown &s : m_shown)
        out << s.prompt;
    return out;
}

void ScriptedDialogs::clear()
{
    // Drops unused answers as well as the records, so allAnswersUsed is true afterwards.
    m_shown.clear();
    m_messageAnswers.clear();
    m_inputAnswers.clear();
    m_fileAnswers.clear();
}

bool ScriptedDialogs::allAnswersUsed() const
{
    return m_messageAnswers.isEmpty() && m_inputAnswers.isEmpty() && m_fileAnswers.isEmpty();
}

} // namespace qvx
