#pragma once

#include "platform/dialogs.h"

#include <QList>
#include <QQueue>
#include <QVariant>

namespace qvx {

// A Dialogs for tests: records every box and answers from queues. An unscripted
// message box answers with its first button (OK, Yes, Abort, Retry); an
// unscripted input box or file dialog is cancelled.
class ScriptedDialogs : public Dialogs
{
public:
    struct Shown
    {
        QString kind; // "message", "input", "open", "save", "help"
        QString prompt;
        int style = 0;
        QString title; // as the user sees it: the application title when none was given
        QString defaultText;
        QString filter;
        bool masked = false; // an input box that hides what is typed
    };

    MsgResult message(const QString &prompt, int style, const QString &title) override;
    QString input(const QString &prompt, const QString &title, const QString &defaultText) override;
    QString maskedInput(const QString &prompt, const QString &title) override;
    QString openFile(const FileDialogRequest &request) override;
    QString saveFile(const FileDialogRequest &request) override;
    // Recorded as kind "help" with the topic as its prompt.
    void showHelp(const QString &topic) override;

    void answerMessage(MsgResult r) { m_messageAnswers.enqueue(r); }
    // A null QString answers Cancel.
    void answerInput(const QString &text) { m_inputAnswers.enqueue(text); }
    void answerFile(const QString &path) { m_fileAnswers.enqueue(path); }
    void cancelFile() { m_fileAnswers.enqueue(QString()); }

    const QList<Shown> &shown() const { return m_shown; }
    QList<Shown> messages() const;
    QStringList prompts() const;
    void clear();
    bool allAnswersUsed() const;

private:
    QList<Shown> m_shown;
    QQueue<MsgResult> m_messageAnswers;
    QQueue<QString> m_inputAnswers;
    QQueue<QString> m_fileAnswers;
};

} // namespace qvx
