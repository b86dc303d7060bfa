#pragma once

#include "platform/dialogs.h"

#include <functional>

class QWidget;

namespace qvx {

// The real boxes and dialogs, owned by the given window.
class QtDialogs : public Dialogs
{
public:
    explicit QtDialogs(QWidget *owner = nullptr) : m_owner(owner) {}
    void setOwner(QWidget *owner) { m_owner = owner; }

    MsgResult message(const QString &prompt, int style, const QString &title) override;
    QString input(const QString &prompt, const QString &title, const QString &defaultText) override;
    QString maskedInput(const QString &prompt, const QString &title) override;
    QString openFile(const FileDialogRequest &request) override;
    QString saveFile(const FileDialogRequest &request) override;
    void showHelp(const QString &topic) override
    {
        if (helpViewer)
            helpViewer(topic);
    }

    // Shows the help; the main window sets it once it is there.
    std::function<void(const QString &topic)> helpViewer;

private:
    QWidget *m_owner;
};

} // namespace qvx
