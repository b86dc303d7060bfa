#pragma once

#include <QDialog>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
class QTextBrowser;

namespace qvx {

struct AppState;

// Centres a window on its screen.
void CenterForm(QWidget *window);

class frmSplash : public QWidget
{
    Q_OBJECT
public:
    explicit frmSplash(int intervalMs = 3000, QWidget *parent = nullptr);
    QTimer *Timer1;

signals:
    void elapsed();
};

class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(const AppState &state, QWidget *parent = nullptr);
    QLabel *Label2;
    QPushButton *cmdOk;
};

// The mode's HTML help document in a window of its own.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent = nullptr);
    bool open(const QString &path);
    QTextBrowser *browser() const { return m_browser; }

private:
    QTextBrowser *m_browser;
};

} // namespace qvx
