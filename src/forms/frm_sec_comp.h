#pragma once

#include "core/context.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qvx {

// The security compliance certification: a managing official certifies the
// statement with a name, a title and a date. A valid Yes saves the report to
// its current file and sets the state's certification flag; any other way out
// leaves the flag cleared.
class FrmSecComp : public QDialog
{
    Q_OBJECT
public:
    // saveToCurrentFile gathers the report window into the report and rewrites
    // the current file; what it answers does not stop the certification.
    FrmSecComp(Context ctx, std::function<bool()> saveToCurrentFile, QWidget *parent = nullptr);

    // Creates the window, shows it modally and destroys it once it is closed.
    // Answers the certification flag as the window left it.
    static bool showModal(Context ctx, QWidget *parent, std::function<bool()> saveToCurrentFile);

    // The statement as shown, one text line per line.
    static const QStringList &StatementLines();

    void CmdYes_Click();
    void CmdNo_Click();

    // Controls, in entry order.
    QPlainTextEdit *Text1;
    QLineEdit *txtcert_name;
    QLineEdit *txtcert_title;
    QLineEdit *txtcert_date;
    QPushButton *CmdYes;
    QPushButton *CmdNo;

private:
    void buildControls();
    void buildLayout();
    void Form_Load();

    Context m_ctx;
    std::function<bool()> m_saveToCurrentFile;
};

} // namespace qvx
