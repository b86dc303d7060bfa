#pragma once

#include "core/shell.h"

#include <QColor>
#include <QDate>
#include <QDialog>
#include <QPainterPath>
#include <QWidget>

class QLabel;
class QPainter;
class QPushButton;
class QTimer;
class QTextBrowser;

namespace qvx {

struct AppState;

// Centres a window on its screen.
void CenterForm(QWidget *window);

// The day this program was compiled, and "Version 3.2, built 12/14/2026" as
// the About box shows it.
QDate programBuildDate();
QString programVersionText();

// The frame's services to the windows below it.
class AppShell : public Shell
{
public:
    void CenterForm(QWidget *window) override;
};

// The program's mark, shown on the splash and in the About box: a white Q on a
// blue rounded square filling a square of side `side`. The desktop icons are
// drawn from the same shapes, so the menu shows what the splash shows.
QPainterPath quorixMarkSquare(qreal side);
QPainterPath quorixMarkLetter(qreal side);
inline constexpr QRgb QuorixMarkBlue = 0xff1f4e79;
void paintQuorixMark(QPainter &painter, qreal side);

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
    QLabel *lblBuild; // version and build date
    QPushButton *cmdOk;
};

// The mode's HTML help document in a window of its own.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent = nullptr);
    // Shows the document at path, at its anchor topic when one is given.
    bool open(const QString &path, const QString &topic = QString());
    QTextBrowser *browser() const { return m_browser; }

private:
    QTextBrowser *m_browser;
};

} // namespace qvx
