#pragma once

#include <QString>
#include <QStringList>

namespace qvx {

// Message box buttons and icons with the old platform's meanings, so flows read
// like their description: buttons | icon.
enum MsgStyle : int {
    OKOnly = 0,
    OKCancel = 1,
    AbortRetryIgnore = 2,
    YesNoCancel = 3,
    YesNo = 4,
    RetryCancel = 5,
    Critical = 16,
    Question = 32,
    Exclamation = 48,
    Information = 64,
};

enum class MsgResult { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

// The title a box without a title of its own shows.
inline QString applicationTitle() { return QStringLiteral("QVX5"); }

struct FileDialogRequest
{
    QString title;
    QString filter;   // "Label|pattern|Label|pattern" as the old dialog took it
    QString fileName; // proposed name; the dialog object keeps the last one chosen
};

// Every message box, input box and standard dialog goes through here, so a test
// can answer them in advance and read back what the user would have seen.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    virtual MsgResult message(const QString &prompt, int style = OKOnly, const QString &title = QString()) = 0;
    // Cancel gives the empty text.
    virtual QString input(const QString &prompt, const QString &title = QString(), const QString &defaultText = QString()) = 0;
    // The same input box with what is typed hidden, for secrets such as a PIN.
    virtual QString maskedInput(const QString &prompt, const QString &title = QString())
    {
        return input(prompt, title, QString());
    }
    // Return the chosen path; Cancel raises RuntimeError 32755.
    virtual QString openFile(const FileDialogRequest &request) = 0;
    virtual QString saveFile(const FileDialogRequest &request) = 0;
    // Opens the mode's help at topic, an anchor of the help document ("" for
    // its start). Help is a convenience: nothing is reported when it fails.
    virtual void showHelp(const QString &topic) { (void)topic; }
};

// "XML Files(*.xml)|*.xml|Text (*.txt)|*.txt" into Qt's "XML Files(*.xml);;Text (*.txt)".
QString toQtFilter(const QString &legacyFilter);
// The file name without its folder; both / and \ separate folders.
QString fileTitle(const QString &path);
// The folder part including the last separator ("" when there is none).
QString folderOf(const QString &path);

} // namespace qvx
