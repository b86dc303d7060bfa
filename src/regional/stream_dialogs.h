#pragma once

#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "rules/delimited_text.h"

#include <QTextStream>

namespace qvx {

// The dialogs of a command without a window: every box becomes its text on
// one line of the error stream, after prefix; nothing is asked.
class StreamDialogs : public Dialogs
{
public:
    explicit StreamDialogs(QTextStream &stream, QString prefix = QString())
        : m_stream(stream), m_prefix(std::move(prefix))
    {
    }
    MsgResult message(const QString &prompt, int style, const QString &) override
    {
        // A message may repeat what the database holds; it reaches the
        // terminal as plain text on its one line.
        QString line = prompt;
        line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        m_stream << m_prefix << terminalText(line) << Qt::endl;
        return (style & 7) == YesNo || (style & 7) == YesNoCancel ? MsgResult::Yes : MsgResult::OK;
    }
    QString input(const QString &, const QString &, const QString &) override { return QString(); }
    QString openFile(const FileDialogRequest &) override
    {
        throw RuntimeError::fromNumber(RuntimeError::DialogCancelled, QStringLiteral("qvx5"));
    }
    QString saveFile(const FileDialogRequest &r) override { return openFile(r); }

private:
    QTextStream &m_stream;
    QString m_prefix;
};

} // namespace qvx
