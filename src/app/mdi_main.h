#pragma once

#include "app/shell_windows.h"
#include "app/startup.h"
#include "core/context.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QStatusBar;

namespace qvx {

class Qvxmain;
struct FindingTarget;
class HelpWindow;

// The frame: menus, the report window inside, the status bar.
class MDImain : public QMainWindow
{
    Q_OBJECT
public:
    explicit MDImain(Context ctx, QWidget *parent = nullptr);
    ~MDImain() override;

    static inline const QString FileFilter =
        QStringLiteral("XML Files(*.xml)|*.xml|Text (*.txt)|*.txt|QVX Files (*.qvx)|*.qvx");

    Context &context() { return m_ctx; }
    Qvxmain *report() const { return m_report; }
    QMdiArea *mdiArea() const { return m_mdi; }

    // Menu items by name (mnuFile, mnuSave, ...), menus included.
    QAction *menuItem(const QString &name) const;

    // The command table: what each menu item does. Unregistered items do nothing.
    void setCommand(const QString &name, std::function<void()> command);
    bool hasCommand(const QString &name) const { return m_commands.contains(name); }
    // Runs the item's command as the menu would, catching what it raises.
    void runCommand(const QString &name);
    // Runs any command that way, e.g. one the command line asks for.
    void runGuarded(const std::function<void()> &command);

    // The first panel of the status bar.
    void setStatusText(const QString &text);
    QString statusText() const;
    // The second panel: who uploaded the retrieved report and when.
    void setUploaderText(const QString &text);
    QString uploaderText() const;
    QStatusBar *SB1() const;

    // The file dialog keeps the last name chosen from one use to the next.
    QString cmdlg1FileName;

    // How the program ends; a test replaces it.
    std::function<void()> endProgram;

    // The report window's caption after a file was opened or saved.
    void setReportCaption(const QString &fileName);

    // The file commands.
    void mnuNew_Click();
    void mnuOpenDataFile_Click();
    // File > Open > Data File after the dialog: path read as a report file,
    // else as a legacy file. A file named on the command line opens this way.
    void openDataFile(const QString &path);
    void mnuSave_Click();
    // File > New from This Report: next year's report made from this one, with
    // no file yet, so that no save can write it over this year's file.
    void mnuNewFromThis_Click();
    // Edit > Undo and Redo of the steps of the officials and branch lists.
    void mnuPaste_Click();
    void mnuUndo_Click();
    void mnuRedo_Click();
    // Writes the report window's report to the current file, if there is one;
    // says so when the write fails. True when the file now holds the report.
    bool SaveToCurrentFile();
    // The same without taking the window's fields into the report first.
    bool WriteCurrentFile();

    // Puts the cursor where a finding's fault lies: the report window's field,
    // an official's row, or the branches window at the branch.
    void goToFinding(const FindingTarget &target);

    // Shows the report put into the state by a crash recovery: no file name,
    // so the next save asks where.
    void showRecoveredReport();

    // File > Exit with its save prompt.
    void mnuExit_Click();
    void mnuContents_Click();
    // The mode's help at topic, an anchor of its document ("" for the start).
    void showHelp(const QString &topic);
    void mnuAbout_Click();
    HelpWindow *helpWindow() const { return m_help; }

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QAction *addItem(QMenu *menu, const char *name, const QString &caption);
    void buildMenus();
    void buildEditMenu();
    // Another report took this one's place: the steps of the one before go.
    void forgetListSteps();
    void showStepState();

    Context m_ctx;
    QMdiArea *m_mdi;
    Qvxmain *m_report;
    QMdiSubWindow *m_reportWindow;
    QLabel *m_panel1;
    QLabel *m_panel2;
    QHash<QString, QAction *> m_items;
    QHash<QString, std::function<void()>> m_commands;
    QPointer<HelpWindow> m_help;
};

// Start-up's view of the frame and the splash.
class MainWindowHostImpl : public MainWindowHost
{
public:
    MainWindowHostImpl(Context ctx, QWidget *splash) : m_ctx(ctx), m_splash(splash) {}
    ~MainWindowHostImpl() override;
    void loadMainWindow() override;
    void hideMenuItem(const QString &name) override;
    void showMainWindow() override;
    void unloadSplash() override;
    MDImain *mainWindow() const { return m_main; }
    // Lets the caller keep the window beyond the host.
    MDImain *takeMainWindow();

private:
    Context m_ctx;
    QPointer<QWidget> m_splash;
    MDImain *m_main = nullptr;
};

} // namespace qvx
