#pragma once

#include "platform/dialogs.h"

#include <QString>
#include <QStringList>

class QTextStream;

namespace qvx {

// For commands without a window: every box becomes one line on the stream,
// after prefix and ": "; nothing is asked (a question gets its first button,
// an input box the empty text, a file dialog is cancelled).
class PrintedDialogs : public Dialogs
{
public:
    PrintedDialogs(QTextStream &stream, const QString &prefix) : m_stream(stream), m_prefix(prefix) {}

    MsgResult message(const QString &prompt, int style, const QString &title) override;
    QString input(const QString &, const QString &, const QString &) override { return QString(); }
    QString openFile(const FileDialogRequest &request) override;
    QString saveFile(const FileDialogRequest &request) override { return openFile(request); }

private:
    QTextStream &m_stream;
    QString m_prefix;
};

struct AppState;
class Clock;

enum UploadExit : int { UploadAllSent = 0, UploadSomeRefused = 1, UploadSomeFailed = 2 };

// qvx5 upload: sends report files to the central database without a window,
// for a state already started in Regional Office mode. Each file is read as
// File > Open reads it and goes through the same checks as File > Upload;
// nothing is asked: check findings and refusals go to out and the file is not
// sent, address findings are printed as warnings, a report dated after 2003
// counts as certified when the certification window would accept its stored
// name, title and date.
// An uploaded file is moved into the BACKUP folder beside it. 2 when some file
// could not be read or the server could not be reached, else 1 when some file
// was refused, else 0.
int runUploadCommand(AppState &state, const QStringList &files, QTextStream &out, QTextStream &err, Clock &clock);

// What "qvx5 --help" says about the upload.
QString uploadCommandHelp();

} // namespace qvx
