#include "app/mdi_main.h"

#include "app/shell_windows.h"
#include "core/app_state.h"
#include "core/report_files.h"
#include "forms/frm_branch.h"
#include "forms/qvxmain.h"
#include "forms/row_paste.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "platform/save_file.h"
#include "report/legacy_file.h"
#include "report/next_year_report.h"
#include "report/report_file.h"
#include "validation/validation.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>

namespace qvx {

MDImain::MDImain(Context ctx, QWidget *parent) : QMainWindow(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("MDImain"));
    setWindowTitle(QStringLiteral("Vantor"));
    endProgram = [] { QCoreApplication::exit(0); };

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    m_mdi->setBackground(QColor(0xab, 0xab, 0xab));
    setCentralWidget(m_mdi);

    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("SB1"));
    m_panel1 = new QLabel(bar);
    m_panel1->setObjectName(QStringLiteral("SB1Panel1"));
    m_panel1->setMinimumWidth(200);
    // What the program is doing shows only here; a screen reader hears each text.
    m_panel1->setAccessibleDescription(QStringLiteral("Status"));
    bar->addWidget(m_panel1, 1);
    // Who put a retrieved report into the central database and when; it
    // describes that report only, so it goes when another takes its place.
    m_panel2 = new QLabel(bar);
    m_panel2->setObjectName(QStringLiteral("SB1Panel2"));
    m_panel2->setAccessibleDescription(QStringLiteral("Retrieved report"));
    bar->addPermanentWidget(m_panel2);
    setStatusBar(bar);

    buildMenus();
    m_ctx.goToFinding = [this](const FindingTarget &target) { goToFinding(target); };

    // The load step: the report window opens inside the frame.
    m_report = new Qvxmain(m_ctx);
    m_reportWindow = m_mdi->addSubWindow(m_report, Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    m_reportWindow->setObjectName(QStringLiteral("QvxmainFrame"));
    m_reportWindow->setWindowTitle(m_report->windowTitle());
    connect(m_report, &QWidget::windowTitleChanged, m_reportWindow, &QWidget::setWindowTitle);
    // The one document fills the frame; the user may still restore it.
    m_reportWindow->showMaximized();

    resize(1024, 768);
    CenterForm(this);
}

MDImain::~MDImain()
{
    delete m_help;
}

QAction *MDImain::addItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu ? menu->addAction(caption) : menuBar()->addAction(caption);
    const QString key = QLatin1String(name);
    action->setObjectName(key);
    m_items.insert(key, action);
    connect(action, &QAction::triggered, this, [this, key] { runCommand(key); });
    return action;
}

void MDImain::buildMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFileMenu"));
    file->menuAction()->setObjectName(QStringLiteral("mnuFile"));
    m_items.insert(QStringLiteral("mnuFile"), file->menuAction());

    addItem(file, "mnuNew", QStringLiteral("&New"));
    addItem(file, "mnuNewFromThis", QStringLiteral("New &from This Report\u2026"));
    QMenu *open = file->addMenu(QStringLiteral("&Open"));
    open->setObjectName(QStringLiteral("mnuOpenMenu"));
    open->menuAction()->setObjectName(QStringLiteral("mnuOpen"));
    m_items.insert(QStringLiteral("mnuOpen"), open->menuAction());
    addItem(open, "mnuOpenCharter", QStringLiteral("&Charter Number"));
    addItem(open, "mnuOpenDataFile", QStringLiteral("&Data File"));
    addItem(file, "mnuSave", QStringLiteral("&Save"));
    addItem(file, "mnuCheck", QStringLiteral("Chec&k Report"));
    addItem(file, "mnuCompare", QStringLiteral("Compare with Pre&vious Year"));
    QAction *blank = file->addSeparator();
    blank->setObjectName(QStringLiteral("mnuBlank"));
    m_items.insert(QStringLiteral("mnuBlank"), blank);
    addItem(file, "mnuPrint", QStringLiteral("&Print"));
    addItem(file, "mnuWTF", QStringLiteral("&Write Transmission File"));
    addItem(file, "mnuCourio", QStringLiteral("&Courio"));
    addItem(file, "mnuUpload", QStringLiteral("&Upload"));
    addItem(file, "mnuFilingStatus", QStringLiteral("&Filing Status\u2026"));
    QAction *b2 = file->addSeparator();
    b2->setObjectName(QStringLiteral("mnub2"));
    m_items.insert(QStringLiteral("mnub2"), b2);
    addItem(file, "mnuExit", QStringLiteral("E&xit"));

    buildEditMenu();

    addItem(nullptr, "mnuBranch", QStringLiteral("&Branch Information"));
    addItem(nullptr, "mnuCertified", QStringLiteral("&Certification"));
    addItem(nullptr, "mnuVerification", QStringLiteral("&SEO Change"));

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelpMenu"));
    help->menuAction()->setObjectName(QStringLiteral("mnuHelp"));
    m_items.insert(QStringLiteral("mnuHelp"), help->menuAction());
    addItem(help, "mnuContents", QStringLiteral("&Contents"));
    addItem(help, "mnuAbout", QStringLiteral("&About"));

    setCommand(QStringLiteral("mnuNew"), [this] { mnuNew_Click(); });
    setCommand(QStringLiteral("mnuOpenDataFile"), [this] { mnuOpenDataFile_Click(); });
    setCommand(QStringLiteral("mnuSave"), [this] { mnuSave_Click(); });
    setCommand(QStringLiteral("mnuNewFromThis"), [this] { mnuNewFromThis_Click(); });
    setCommand(QStringLiteral("mnuExit"), [this] { mnuExit_Click(); });
    setCommand(QStringLiteral("mnuContents"), [this] { mnuContents_Click(); });
    setCommand(QStringLiteral("mnuAbout"), [this] { mnuAbout_Click(); });
}

void MDImain::buildEditMenu()
{
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("mnuEditMenu"));
    edit->menuAction()->setObjectName(QStringLiteral("mnuEdit"));
    m_items.insert(QStringLiteral("mnuEdit"), edit->menuAction());
    QAction *undo = addItem(edit, "mnuUndo", QStringLiteral("&Undo"));
    undo->setShortcut(QKeySequence::Undo);
    QAction *redo = addItem(edit, "mnuRedo", QStringLiteral("&Redo"));
    redo->setShortcuts(redoKeys());
    QAction *bar = edit->addSeparator();
    bar->setObjectName(QStringLiteral("mnuEditBar"));
    m_items.insert(QStringLiteral("mnuEditBar"), bar);
    // Ctrl+V is the field's own paste in a field and the grid's paste of
    // rows in the grid; the item names the key without taking it from them.
    addItem(edit, "mnuPaste",
            QStringLiteral("&Paste\t") + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText));
    addItem(edit, "mnuImportOfficials", QStringLiteral("Import &Officials\u2026"));
    addItem(edit, "mnuImportBranches", QStringLiteral("Import &Branches\u2026"));

    setCommand(QStringLiteral("mnuUndo"), [this] { mnuUndo_Click(); });
    setCommand(QStringLiteral("mnuRedo"), [this] { mnuRedo_Click(); });
    setCommand(QStringLiteral("mnuPaste"), [this] { mnuPaste_Click(); });
    setCommand(QStringLiteral("mnuImportOfficials"), [this] { m_report->importOfficials(); });
    // The branches window is closed while the menu can be reached; it shows
    // the list as it stands when it opens.
    setCommand(QStringLiteral("mnuImportBranches"), [this] { ImportRows(m_ctx, this, RowList::Branches); });
    connect(&m_ctx.state.listHistory, &ListHistory::stepsChanged, this, &MDImain::showStepState);
    showStepState();
}

void MDImain::showStepState()
{
    const ListHistory &history = m_ctx.state.listHistory;
    QAction *undo = m_items.value(QStringLiteral("mnuUndo"));
    QAction *redo = m_items.value(QStringLiteral("mnuRedo"));
    undo->setEnabled(history.canUndo());
    undo->setText(history.canUndo() ? QStringLiteral("&Undo ") + history.undoText() : QStringLiteral("&Undo"));
    redo->setEnabled(history.canRedo());
    redo->setText(history.canRedo() ? QStringLiteral("&Redo ") + history.redoText() : QStringLiteral("&Redo"));
}

static const QString StepsForgotten =
    QStringLiteral("The list was changed since its last step in another way (an upload cleans the officials' "
                   "names), so that step and the ones before it can no longer be undone or redone.");

bool MDImain::event(QEvent *event)
{
    // A window below says what a command did (a paste). The menus' items send
    // empty tips as the pointer passes, which must not wipe what is shown.
    if (event->type() == QEvent::StatusTip) {
        if (const QString tip = static_cast<QStatusTipEvent *>(event)->tip(); !tip.isEmpty())
            setStatusText(tip);
        return true;
    }
    return QMainWindow::event(event);
}

void MDImain::mnuPaste_Click()
{
    // The field being typed in takes the clipboard's text as Ctrl+V gives it;
    // anywhere else the text is rows for the officials' list.
    if (auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget()); field && !field->isReadOnly()) {
        field->paste();
        return;
    }
    m_report->pasteOfficials();
}

void MDImain::mnuUndo_Click()
{
    ListHistory &history = m_ctx.state.listHistory;
    if (history.canUndo() && !history.undo())
        m_ctx.dialogs.message(StepsForgotten, OKOnly | Information, QStringLiteral("Quorix"));
}

void MDImain::mnuRedo_Click()
{
    ListHistory &history = m_ctx.state.listHistory;
    if (history.canRedo() && !history.redo())
        m_ctx.dialogs.message(StepsForgotten, OKOnly | Information, QStringLiteral("Quorix"));
}

void MDImain::forgetListSteps()
{
    m_ctx.state.listHistory.clear();
}

QAction *MDImain::menuItem(const QString &name) const
{
    return m_items.value(name);
}

void MDImain::setCommand(const QString &name, std::function<void()> command)
{
    m_commands.insert(name, std::move(command));
}

void MDImain::runCommand(const QString &name)
{
    const auto it = m_commands.constFind(name);
    if (it == m_commands.constEnd())
        return;
    runGuarded(*it);
}

void MDImain::runGuarded(const std::function<void()> &command)
{
    // Commands report their own errors; this is the last line so that nothing
    // a command raises can end the program.
    try {
        command();
    } catch (const RuntimeError &e) {
        if (e.number() == RuntimeError::DialogCancelled)
            return;
        m_ctx.dialogs.message(QStringLiteral("Error # ") + e.numberText() + QStringLiteral(" was generated by ") +
                                  e.source() + QLatin1Char('\r') + e.description(),
                              OKOnly);
    } catch (const std::exception &e) {
        m_ctx.dialogs.message(QString::fromLocal8Bit(e.what()), OKOnly);
    }
}

void MDImain::setStatusText(const QString &text)
{
    announceText(m_panel1, text);
    m_panel1->repaint();
}

QString MDImain::statusText() const
{
    return m_panel1->text();
}

void MDImain::setUploaderText(const QString &text)
{
    announceText(m_panel2, text);
}

QString MDImain::uploaderText() const
{
    return m_panel2->text();
}

QStatusBar *MDImain::SB1() const
{
    return statusBar();
}

void MDImain::setReportCaption(const QString &fileName)
{
    // A new, opened, recovered or saved report is no longer the one retrieved.
    m_panel2->clear();
    m_report->setWindowTitle(fileName.isEmpty() ? QStringLiteral("Quorix")
                                                : QStringLiteral("Quorix - ") + fileTitle(fileName));
}

void MDImain::mnuNew_Click()
{
    m_ctx.state.report.clear();
    forgetListSteps();
    // Forgetting the file keeps a later save from writing the new report over a
    // file the user did not choose for it.
    m_ctx.state.currentFileName.clear();
    setReportCaption(QString());
    m_report->FillMainFormFromReport();
    m_report->RefreshOfficialsGrid();
}

void MDImain::mnuOpenDataFile_Click()
{
    cmdlg1FileName = QStringLiteral("*.txt;*.qvx;*.xml");
    openDataFile(m_ctx.dialogs.openFile({QStringLiteral("Open"), FileFilter, cmdlg1FileName}));
}

void MDImain::openDataFile(const QString &path)
{
    cmdlg1FileName = path;
    // The file name and caption follow only a file that was read, so a save
    // never writes a half-read or refused file's name with another report.
    if (ReadReportFile(m_ctx.state, m_ctx.dialogs, path) != 0 && ReadLegacyFile(m_ctx.state, m_ctx.dialogs, path) != 0)
        return;
    forgetListSteps();
    m_ctx.state.currentFileName = path;
    setReportCaption(path);
    // A fill stopped by a stored value it cannot show still leaves the
    // officials of this report in the grid, so Update and Delete act on the
    // rows the user sees.
    try {
        m_report->FillMainFormFromReport();
    } catch (...) {
        m_report->RefreshOfficialsGrid();
        throw;
    }
    m_report->RefreshOfficialsGrid();
}

void MDImain::goToFinding(const FindingTarget &target)
{
    switch (target.area) {
    case FindingTarget::Header:
    case FindingTarget::Official:
        m_mdi->setActiveSubWindow(m_reportWindow);
        activateWindow();
        if (target.area == FindingTarget::Header)
            m_report->focusHeaderField(target.field);
        else
            m_report->focusOfficialField(target.row, target.field);
        break;
    case FindingTarget::Branch: frmBranch::showModalAt(m_ctx, this, target.row, target.field); break;
    case FindingTarget::None: break;
    }
}

void MDImain::showRecoveredReport()
{
    forgetListSteps();
    setReportCaption(QString());
    try {
        m_report->FillMainFormFromReport();
    } catch (const RuntimeError &) {
        // The fill stops at the field it cannot show; the rest stays as filled.
    }
    m_report->RefreshOfficialsGrid();
    // Filling the telephone fields counts as an edit; the recovered work is
    // unsaved whatever the fill did.
    m_ctx.state.reportChanged = true;
}

static QString notSavedMessage(int error, const QString &path)
{
    const QString refusal = saveTargetRefusal(path);
    return QStringLiteral("The report was not saved: ") +
           (refusal.isEmpty() ? RuntimeError::standardDescription(error) : refusal);
}

void MDImain::mnuSave_Click()
{
    const QString path = m_ctx.dialogs.saveFile({QStringLiteral("Save As"), FileFilter, cmdlg1FileName});
    cmdlg1FileName = path;
    m_ctx.state.currentFileName = path;
    m_report->GatherMainFormIntoReport();
    const int result = WriteReportFile(m_ctx.state, path);
    if (result != -1)
        m_ctx.dialogs.message(notSavedMessage(result, path), OKOnly | Critical, QStringLiteral("Vantor Quorix"));
    setReportCaption(path);
}

void MDImain::mnuNewFromThis_Click()
{
    // The fields as typed are part of this report, and so of next year's.
    m_report->GatherMainFormIntoReport();
    const int today = m_ctx.clock.today().year();
    if (!nextYearReport(m_ctx.state.report, today)) {
        m_ctx.dialogs.message(QStringLiteral("The Report Date is not a date, so there is no year to follow this "
                                             "report. Enter its date first."),
                              OKOnly | Exclamation, QStringLiteral("Quorix"));
        m_report->focusHeaderField(slot::Report_Date);
        return;
    }
    // This year's changes would otherwise live on only in next year's report.
    if (m_ctx.state.reportChanged) {
        const MsgResult answer = m_ctx.dialogs.message(QStringLiteral("Save Changes to This Report First?"),
                                                       YesNoCancel | Question, QStringLiteral("Vantor Quorix"));
        if (answer == MsgResult::Cancel)
            return;
        // Cancel in the Save As dialog ends the command here (error 32755).
        if (answer == MsgResult::Yes)
            mnuSave_Click();
    }
    const int year = reportYear(m_ctx.state.report, today);
    const QString thisFile = m_ctx.state.currentFileName.isEmpty() ? cmdlg1FileName : m_ctx.state.currentFileName;
    m_ctx.state.report = *nextYearReport(m_ctx.state.report, today);
    // No file name and no PIN: the next save asks where, proposing a name
    // beside this year's file, and the PIN is given again at the next filing.
    m_ctx.state.currentFileName.clear();
    m_ctx.state.PinNumber.clear();
    m_ctx.state.certified = false;
    cmdlg1FileName = thisFile.contains(QLatin1Char('*')) ? QString() : nextYearFileName(thisFile, year, year + 1);
    forgetListSteps();
    // Nothing of it is saved yet.
    m_ctx.state.reportChanged = true;
    setReportCaption(QString());
    m_report->FillMainFormFromReport();
    m_report->RefreshOfficialsGrid();
}

bool MDImain::SaveToCurrentFile()
{
    try {
        m_report->GatherMainFormIntoReport();
    } catch (const RuntimeError &e) {
        m_ctx.dialogs.message(e.description(), OKOnly);
        return false;
    }
    return WriteCurrentFile();
}

bool MDImain::WriteCurrentFile()
{
    if (m_ctx.state.currentFileName.isEmpty())
        return false;
    const int result = WriteReportFile(m_ctx.state, m_ctx.state.currentFileName);
    if (result == -1)
        return true;
    m_ctx.dialogs.message(notSavedMessage(result, m_ctx.state.currentFileName), OKOnly | Critical,
                          QStringLiteral("Vantor Quorix"));
    return false;
}

void MDImain::mnuExit_Click()
{
    if (ConfirmExit(m_ctx.state, m_ctx.dialogs, [this] { runCommand(QStringLiteral("mnuSave")); }))
        endProgram();
}

void MDImain::mnuContents_Click()
{
    showHelp(QString());
}

void MDImain::showHelp(const QString &topic)
{
    // Help is a convenience: whatever goes wrong here is not worth a message.
    try {
        const QString name = m_ctx.state.isCreditUnionMode() ? QStringLiteral("help/qvx.html")
                                                             : QStringLiteral("help/qvx-regional.html");
        const QString path = QDir(m_ctx.state.programDir).filePath(name);
        if (!m_help)
            m_help = new HelpWindow();
        if (!m_help->open(path, topic))
            return;
        m_help->setWindowTitle(m_ctx.state.modeText + QStringLiteral("Quorix Help"));
        m_help->show();
        m_help->raise();
    } catch (...) {
    }
}

void MDImain::mnuAbout_Click()
{
    frmAbout about(m_ctx.state, this);
    about.exec();
}

void MDImain::closeEvent(QCloseEvent *event)
{
    // Closing the frame ends the program at once, without the exit prompt.
    event->accept();
    if (m_help)
        m_help->close();
    endProgram();
}

MainWindowHostImpl::~MainWindowHostImpl()
{
    delete m_main;
}

void MainWindowHostImpl::loadMainWindow()
{
    if (!m_main)
        m_main = new MDImain(m_ctx);
}

void MainWindowHostImpl::hideMenuItem(const QString &name)
{
    if (QAction *a = m_main ? m_main->menuItem(name) : nullptr)
        a->setVisible(false);
}

void MainWindowHostImpl::showMainWindow()
{
    if (m_main)
        m_main->show();
}

void MainWindowHostImpl::unloadSplash()
{
    if (m_splash)
        m_splash->close();
}

MDImain *MainWindowHostImpl::takeMainWindow()
{
    MDImain *m = m_main;
    m_main = nullptr;
    return m;
}

} // namespace qvx
