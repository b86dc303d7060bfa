#pragma once

#include "core/context.h"
#include "validation/validation.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qvx {

// The messages window: the list of errors that stops a filing, or, while the
// state's resultKind is set, the Courio confirmation, which can be printed.
// Created for one showing and destroyed after it, so nothing carries over.
class frmMessages : public QDialog
{
    Q_OBJECT
public:
    explicit frmMessages(Context ctx, QWidget *parent = nullptr);

    // Shows text under caption modally and waits until it is closed. In the
    // confirmation use printConfirmation is what Print Confirmation runs.
    static void showModal(Context ctx, QWidget *parent, const QString &caption, const QString &text,
                          std::function<void(const QString &text)> printConfirmation = {});

    // Shows findings, one a line, under caption; a line double-clicked (or
    // Enter on it) closes the window and answers where its fault lies.
    // text is what the window holds, its lines those of findings.
    static std::optional<FindingTarget> showFindings(Context ctx, QWidget *parent, const QString &caption,
                                                     const QString &text, const QList<Finding> &findings);
    void setFindings(const QString &text, const QList<Finding> &findings);
    // Chooses the target of line (from 0) and closes, when the line has one.
    void goToLine(int line);
    std::optional<FindingTarget> chosenTarget() const { return m_chosen; }

    // The text as the caller gave it, with the confirmation lines once loaded;
    // its CR LF line ends are shown as plain line breaks.
    void setMessage(const QString &text);
    QString message() const { return m_text; }

    // What showing the window first does: hides Print Confirmation in the error
    // list use, or builds the confirmation. Runs once.
    void Form_Load();

    void cmdPrint_Click();
    // The help's index of messages: the hint's link and F1.
    void showMessageHelp();

    // Given the window's text; the printout itself belongs to printing.
    std::function<void(const QString &text)> printConfirmation;

    QPlainTextEdit *txtMsg;
    // Under the list in the error-list use: where to read about its lines.
    QLabel *lblHint;
    QPushButton *cmdPrint;
    QPushButton *cmdClose;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setHint(bool leadsToFields);
    void fitToText();
    void markCurrentLine();

    Context m_ctx;
    QString m_text;
    QList<FindingTarget> m_targets;
    std::optional<FindingTarget> m_chosen;
    bool m_loaded = false;
};

} // namespace qvx
