#pragma once

#include "core/context.h"

#include <QDialog>

class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace qvx {

// Whether the senior executive officer changed since the last report, with
// comments. Only Close stores the answer; any other way out stores nothing.
class frmSEOChange : public QDialog
{
    Q_OBJECT
public:
    explicit frmSEOChange(Context ctx, QWidget *parent = nullptr);

    // Creates the window, shows it modally and destroys it once it is closed.
    static void showModal(Context ctx, QWidget *parent);

    static constexpr int CommentsMaxLength = 255;
    static const QString &Question();

    void cmdClose_Click();

    // Controls, in entry order.
    QLabel *Label1;
    QRadioButton *optYes;
    QRadioButton *optNo;
    QPlainTextEdit *txtComments;
    QPushButton *cmdClose;

private:
    void buildControls();
    void buildLayout();
    void Form_Load();
    void setComments(const QString &text);
    // Keeps typing and pasting within the comments' length.
    void limitComments();

    Context m_ctx;
    QButtonGroup *m_answer;
    qsizetype m_commentsLength = 0;
    bool m_settingComments = false;
};

} // namespace qvx
