/*
 * Checks that the program's windows give a screen reader what it needs: every shown input has a
 * name, each caption labels a field of its own window, fields carry the expected names and format
 * descriptions, grid columns announce captions, Tab walks the expected order, group mnemonics move
 * focus into the group, status text changes are announced, and mnemonic markers are stripped from
 * captions. Most tests take a WindowKind row, build a fresh Env and window through makeWindow,
 * show it, then walk its accessibility tree or focus chain. initTestCase must run first, since it
 * switches platform accessibility on. EventLog's static list is shared across tests, so the
 * status-bar test clears it before installing its handler.
 */
#include "app/mdi_main.h"
#include "app/shell_windows.h"
#include "core/app_state.h"
#include "forms/frm_branch.h"
#include "forms/frm_sec_comp.h"
#include "forms/frm_seo_change.h"
#include "forms/qvxmain.h"
#include "forms/row_paste.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/qt_dialogs.h"
#include "platform/scripted_dialogs.h"
#include "regional_windows/frm_compare.h"
#include "regional_windows/frm_filing_status.h"
#include "regional_windows/frm_search.h"
#include "regional_windows/frm_search_by_number.h"
#include "support/test_support.h"
#include "validation/frm_messages.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace qvx;

namespace {

// One test's state, scripted dialogs and fixed clock, bundled into the Context every window takes;
// ctx is declared after the three members it binds, so they already exist when it is built.
struct Env
{
    AppState state;
    ScriptedDialogs dialogs;
    // A fixed moment keeps anything the windows derive from the current date the same on every
    // run.
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};
    // Each row gets a state with appType "1" and a filled report, so windows open with data in
    // their fields and grids.
    Env()
    {
        state.appType = QStringLiteral("1");
        state.report = test::fullReport(5, 3);
    }
};

// Each window as a user meets it, made fresh for every row.
using WindowMaker = std::function<std::unique_ptr<QWidget>(Env &)>;

// One value per window under test; rows of the data tables carry it, which the Q_DECLARE_METATYPE
// below allows.
enum class WindowKind {
    Report,
    Branch,
    SecComp,
    SeoChange,
    MessagesFindings,
    MessagesConfirmation,
    Search,
    SearchByNumber,
    Compare,
    FilingStatus,
    Main,
    About,
    Help,
    PastePreview
};

// Builds the window for kind from env; some kinds write into env.state first, so env must be the
// one the window is used with and must outlive it.
std::unique_ptr<QWidget> makeWindow(WindowKind kind, Env &env)
{
    switch (kind) {
    case WindowKind::Report: return std::make_unique<Qvxmain>(env.ctx);
    case WindowKind::Branch: return std::make_unique<frmBranch>(env.ctx);
    // The certification window is given a callback that always answers true.
    case WindowKind::SecComp: return std::make_unique<FrmSecComp>(env.ctx, [] { return true; });
    case WindowKind::SeoChange: return std::make_unique<frmSEOChange>(env.ctx);
    // The findings variant gets its text through setMessage after it is built, ending in CR LF
    // like a message line.
    case WindowKind::MessagesFindings: {
        auto w = std::make_unique<frmMessages>(env.ctx);
        w->setMessage(QStringLiteral("Charter Number is a required field\r\n"));
        return w;
    }
    // The result kind and upload status are set before the window is constructed, so anything it
    // takes from the state when built already records a successful upload.
    case WindowKind::MessagesConfirmation: {
        env.state.resultKind = ResultKind::Upload;
        env.state.UploadStatus = QStringLiteral("Transmission Successful!");
        return std::make_unique<frmMessages>(env.ctx);
    }
    case WindowKind::Search: return std::make_unique<frmSearch>(env.ctx, ServerHooks{});
    case WindowKind::SearchByNumber: return std::make_unique<frmSearchByNumber>(env.ctx, ServerHooks{});
    // Two reports with one official that differ only in the title, Secretary in the older and
    // Treasurer in the newer, so the comparison has exactly one change to show.
    case WindowKind::Compare: {
        Report older;
        older.appendOfficial({QStringLiteral("Brown"), QStringLiteral("Tom"), QString(), QStringLiteral("Secretary")});
        Report newer = older;
        newer.setOfficial(0, ocol::title, QStringLiteral("Treasurer"));
        return std::make_unique<frmCompare>(CompareReports(older, newer), QStringLiteral("Charter 60000"),
                                            QStringLiteral("2024"), QStringLiteral("2025"));
    }
    case WindowKind::FilingStatus: return std::make_unique<frmFilingStatus>(env.ctx, RetrievalHooks{});
    case WindowKind::Main: return std::make_unique<MDImain>(env.ctx);
    case WindowKind::About: return std::make_unique<frmAbout>(env.state);
    case WindowKind::Help: return std::make_unique<HelpWindow>();
    // Two pasted lines planned as officials from row 0; the second carries only a last and first
    // name.
    case WindowKind::PastePreview:
        return std::make_unique<frmPastePreview>(
            planRowImport(QStringLiteral("Lee,Ann,,Boss\nKim,Bo\n"), RowList::Officials, 0),
            pasteTitle(RowList::Officials), QStringLiteral("the clipboard"));
    }
    // Reached only for a value outside the enum; the switch has no default, so a new kind without
    // a case draws a compiler warning.
    return nullptr;
}

// Roles a user operates; labels, static text and groupings are not inputs and are never required
// to carry a name.
bool isInput(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PushButton:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Tree: return true;
    default: return false;
    }
}

// Names the offending node for a failure message as object name and class, or "?" when no QObject
// stands behind the interface, followed by the role as an integer.
QString describe(QAccessibleInterface *iface)
{
    const QObject *o = iface->object();
    return QStringLiteral("%1 (role %2)")
        .arg(o ? o->objectName() + QLatin1Char(' ') + QLatin1String(o->metaObject()->className()) : QStringLiteral("?"))
        .arg(int(iface->role()));
}

// Every shown input under iface that a screen reader would find without a name.
void collectNameless(QAccessibleInterface *iface, QStringList &nameless, int depth = 0)
{
    // Hidden nodes are skipped along with their whole subtree, null children are ignored, and the
    // depth cap of 40 bounds the recursion on a very deep tree.
    if (!iface || depth > 40 || iface->state().invisible)
        return;
    // A name made only of spaces counts as no name.
    if (isInput(iface->role()) && iface->text(QAccessible::Name).trimmed().isEmpty())
        nameless << describe(iface);
    // A table's children are its cells; the table's own name and its column
    // captions are checked by themselves.
    if (iface->role() == QAccessible::Table)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        collectNameless(iface->child(i), nameless, depth + 1);
}

// Captions and texts that label a field; the About box's and the status
// bar's labels label nothing, they are the text itself.
QStringList labelsWithoutBuddy(QWidget *window)
{
    // Each label left is reported either as having no buddy, with its text, or as having a buddy
    // outside this window.
    QStringList missing;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        // Status-bar panels (SB1Panel...), every label of an About window and Qt's own internal
        // labels (qt_...) are passed over.
        if (label->objectName().startsWith(QLatin1String("SB1Panel")) || qobject_cast<frmAbout *>(window) ||
            label->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (!label->buddy())
            missing << label->objectName() + QStringLiteral(" \"") + label->text() + QLatin1Char('"');
        else if (!window->isAncestorOf(label->buddy()))
            missing << label->objectName() + QStringLiteral(" labels a field of another window");
    }
    return missing;
}

// The widgets Tab reaches, in turn, from first until it comes round again.
// Of an option group Tab reaches the chosen option and the arrows the others,
// so every option counts where it stands in the chain.
QStringList tabChain(QWidget *window, QWidget *first)
{
    // Follows nextInFocusChain from first and keeps only widgets a user would land on: taking Tab,
    // enabled, visible within window, inside it and not one of Qt's internal ones.
    QStringList names;
    QWidget *w = first;
    do {
        // A radio button counts whatever its focus policy, per the rule above.
        const bool takesTab = (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus || qobject_cast<QRadioButton *>(w);
        if (takesTab && w->isEnabled() && w->isVisibleTo(window) && window->isAncestorOf(w) &&
            !w->objectName().startsWith(QLatin1String("qt_")))
            names << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != first && names.size() < 200);
    return names;
}

// Every accessibility event raised while it is the update handler.
struct EventLog
{
    // Static so that record can be a plain function, which is what
    // QAccessible::installUpdateHandler accepts; the list lives across tests until cleared.
    static inline QList<std::pair<QObject *, QAccessible::Event>> events;
    static void record(QAccessibleEvent *event) { events.append({event->object(), event->type()}); }
    // Counts events that match both the object and the event type exactly.
    static int count(QObject *object, QAccessible::Event type)
    {
        return int(std::count(events.cbegin(), events.cend(), std::pair{object, type}));
    }
};

} // namespace

Q_DECLARE_METATYPE(WindowKind)

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyWindow_namesItsInputs_data();
    void everyWindow_namesItsInputs();
    void inputBoxes_nameTheirField_data();
    void inputBoxes_nameTheirField();
    void fields_nameAndFormat_data();
    void fields_nameAndFormat();
    void grids_announceColumnCaptions_data();
    void grids_announceColumnCaptions();
    void tabOrder_followsTheScreen_data();
    void tabOrder_followsTheScreen();
    void groupMnemonics_moveIntoTheGroup_data();
    void groupMnemonics_moveIntoTheGroup();
    void searchGrid_enterChoosesRow();
    void statusBar_announcesEachText();
    void withoutMnemonic_data();
    void withoutMnemonic();
};

// Runs once before every test; it fails the whole case if the platform gives no accessibility
// support.
void TestAccessibility::initTestCase()
{
    // Points the runtime directory at the temp folder, so code that looks it up finds a folder
    // that exists.
    qputenv("XDG_RUNTIME_DIR", QDir::tempPath().toLocal8Bit());
    // Events reach an update handler only while a screen reader is said to be
    // listening; Qt's own accessibility tests switch it on the same way.
    QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform);
    platform->setActive(true);
    QVERIFY(QAccessible::isActive());
}

// One row per window a user can open, each checked for nameless inputs and stray labels.
void TestAccessibility::everyWindow_namesItsInputs_data()
{
    QTest::addColumn<WindowKind>("kind");
    QTest::newRow("report window") << WindowKind::Report;
    QTest::newRow("branches") << WindowKind::Branch;
    QTest::newRow("certification") << WindowKind::SecComp;
    QTest::newRow("SEO change") << WindowKind::SeoChange;
    QTest::newRow("messages, findings") << WindowKind::MessagesFindings;
    QTest::newRow("messages, Courio confirmation") << WindowKind::MessagesConfirmation;
    QTest::newRow("charter search") << WindowKind::Search;
    QTest::newRow("retrieval by number") << WindowKind::SearchByNumber;
    QTest::newRow("compare with previous year") << WindowKind::Compare;
    QTest::newRow("filing status") << WindowKind::FilingStatus;
    QTest::newRow("main window") << WindowKind::Main;
    QTest::newRow("about") << WindowKind::About;
    QTest::newRow("help") << WindowKind::Help;
    QTest::newRow("paste preview") << WindowKind::PastePreview;
}

// Shows the window first because collectNameless skips invisible nodes; unshown, every node would
// be invisible and nothing would be checked.
void TestAccessibility::everyWindow_namesItsInputs()
{
    QFETCH(WindowKind, kind);
    Env env;
    auto window = makeWindow(kind, env);
    window->show();
    // Waiting for exposure lets visibility and layout settle before the tree is read.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(window.get());
    QVERIFY(iface);
    QStringList nameless;
    collectNameless(iface, nameless);
    QVERIFY2(nameless.isEmpty(), qPrintable(QStringLiteral("inputs without a name: ") + nameless.join(", ")));

    // Labels are checked separately from the tree, since a label with no buddy leaves its field
    // unnamed even when the label itself shows.
    const QStringList loose = labelsWithoutBuddy(window.get());
    QVERIFY2(loose.isEmpty(), qPrintable(QStringLiteral("labels without a field: ") + loose.join(", ")));
}

// One row for the masked PIN prompt and one for the plain drive prompt with default "a".
void TestAccessibility::inputBoxes_nameTheirField_data()
{
    QTest::addColumn<bool>("masked");
    QTest::newRow("Courio PIN") << true;
    QTest::newRow("transmission drive") << false;
}

// The boxes Courio and the transmission file ask with are Qt's own input
// dialogs; their field must still be named by the prompt.
void TestAccessibility::inputBoxes_nameTheirField()
{
    // The box blocks inside maskedInput or input, so the handler is registered beforehand and does
    // all its checks while the box is open, then types "a" and Return to close it and let the call
    // return.
    QFETCH(bool, masked);
    QtDialogs dialogs;
    QString fieldName;
    QStringList nameless;
    test::onNextModal([&](QWidget *box) {
        auto *field = box->findChild<QLineEdit *>();
        if (field)
            fieldName = QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name);
        collectNameless(QAccessible::queryAccessibleInterface(box), nameless);
        QTest::keyClicks(field, QStringLiteral("a"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    if (masked)
        dialogs.maskedInput(QStringLiteral("Enter Your Pin Number "), QStringLiteral("Quorix' Courio"));
    else
        dialogs.input(QStringLiteral("Insert the Data Diskette in floppy drive and enter the drive name(a or b) "),
                      QStringLiteral("Transmission File"), QStringLiteral("a"));
    // fieldName stays empty if the box held no line edit, so this also fails then.
    QVERIFY2(!fieldName.trimmed().isEmpty(), "the typed field has no name");
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(", ")));
}

// Rows name a window, a widget's object name, its expected accessible name and description; an
// empty description means the description is not checked.
void TestAccessibility::fields_nameAndFormat_data()
{
    QTest::addColumn<WindowKind>("kind");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    // Shared format descriptions for date and phone fields.
    const QString date = QStringLiteral("MM/DD/YYYY");
    const QString phone = QStringLiteral("10 digits");
    // The caption's text is the name, colon and all; a field sharing a
    // caption line is named by what it holds.
    QTest::newRow("charter number") << WindowKind::Report << "txtCuNumber"
                                    << "Charter Number:"
                                    << "Up to 5 digits";
    QTest::newRow("report date") << WindowKind::Report << "txtReportDate"
                                 << "Report Date (MM/DD/YYYY):" << date;
    QTest::newRow("election date") << WindowKind::Report << "txtAMDate"
                                   << "Date of this year's Election of Officials:" << date;
    QTest::newRow("mailing zip") << WindowKind::Report << "txtZipCode0"
                                 << "Mailing Zip Code"
                                 << "5 digits, or 5 digits, a hyphen and 4 digits";
    QTest::newRow("office state") << WindowKind::Report << "txtState1"
                                  << "Office State"
                                  << "";
    QTest::newRow("telephone") << WindowKind::Report << "txtCUPhone"
                               << "Telephone" << phone;
    QTest::newRow("fax") << WindowKind::Report << "txtCuFax"
                         << "Fax" << phone;
    QTest::newRow("home phone") << WindowKind::Report << "txtHPhone"
                                << "Phone (Home):" << phone;
    // An option keeps its own text; its group's caption describes it.
    QTest::newRow("committee option") << WindowKind::Report << "Option5"
                                      << "Appointed"
                                      << "Credit Committee";
    QTest::newRow("button") << WindowKind::Report << "cmdAdd"
                            << "Add"
                            << "";
    QTest::newRow("branch name") << WindowKind::Branch << "txtBName"
                                 << "Branch Name:"
                                 << "";
    QTest::newRow("branch zip") << WindowKind::Branch << "txtBZipcode"
                                << "Zipcode"
                                << "";
    QTest::newRow("branch exit") << WindowKind::Branch << "cmdExit"
                                 << "Exit"
                                 << "";
    QTest::newRow("certification date") << WindowKind::SecComp << "txtcert_date"
                                        << "Date" << date;
    QTest::newRow("statement") << WindowKind::SecComp << "Text1"
                               << "Certification statement"
                               << "";
    QTest::newRow("comments") << WindowKind::SeoChange << "txtComments"
                              << "Comments:"
                              << "At most 255 characters";
    QTest::newRow("search name") << WindowKind::Search << "txtName"
                                 << "Charter Name:"
                                 << "* stands for any run of characters";
    // A pick-list is spoken by its chosen entry; its description says what it is.
    QTest::newRow("search operator") << WindowKind::Search << "cboOperator"
                                     << "Like"
                                     << "Charter Name comparison";
    // Here the name and the description are the same text.
    QTest::newRow("official's state") << WindowKind::Report << "txtState2"
                                      << "Official's State"
                                      << "Official's State";
    QTest::newRow("report year") << WindowKind::SearchByNumber << "txtYear"
                                 << "Report Year:"
                                 << "YYYY";
    // The year spinner is named after the field it steps.
    QTest::newRow("year arrows") << WindowKind::SearchByNumber << "UpDown1"
                                 << "Report Year up or down"
                                 << "";
}

// Unlike the other window tests this one never shows the window; names and descriptions are read
// from the unshown widgets.
void TestAccessibility::fields_nameAndFormat()
{
    QFETCH(WindowKind, kind);
    QFETCH(QString, field);
    QFETCH(QString, name);
    QFETCH(QString, description);
    Env env;
    auto window = makeWindow(kind, env);
    // findChild searches every descendant by object name, so the field may sit inside any group.
    auto *w = window->findChild<QWidget *>(field);
    QVERIFY2(w, qPrintable(field));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), name);
    // Only a non-empty expected description is compared, so an empty one in the data does not
    // demand an empty description.
    if (!description.isEmpty())
        QCOMPARE(iface->text(QAccessible::Description), description);
}

// Every window's grid is looked up by the object name DBGrid1; captions are listed in column
// order.
void TestAccessibility::grids_announceColumnCaptions_data()
{
    QTest::addColumn<WindowKind>("kind");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("officials") << WindowKind::Report
                               << QStringList{"Last Name", "First Name", "Mid", "Title", "Email Address"};
    QTest::newRow("branches") << WindowKind::Branch << QStringList{"Branch Name/ID", "Street Address", "City",
                                                                   "State",          "Zip code",       "Country"};
    QTest::newRow("charter search") << WindowKind::Search
                                    << QStringList{"CU Number", "Name", "Region", "SE", "District", "State", "Status"};
}

// The grid must have a name, every column description must match the list in order, and a cell
// must be read with exactly one header.
void TestAccessibility::grids_announceColumnCaptions()
{
    QFETCH(WindowKind, kind);
    QFETCH(QStringList, captions);
    Env env;
    auto window = makeWindow(kind, env);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *grid = window->findChild<QTableView *>(QStringLiteral("DBGrid1"));
    QVERIFY(grid);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(grid);
    QVERIFY(iface && iface->tableInterface());
    QVERIFY(!iface->text(QAccessible::Name).isEmpty());
    QAccessibleTableInterface *table = iface->tableInterface();
    QStringList spoken;
    for (int c = 0; c < table->columnCount(); ++c)
        spoken << table->columnDescription(c);
    QCOMPARE(spoken, captions);
    // A cell is read with its column's caption.
    QAccessibleInterface *cell = table->cellAt(0, 1);
    QVERIFY(cell && cell->tableCellInterface());
    const QList<QAccessibleInterface *> headers = cell->tableCellInterface()->columnHeaderCells();
    QCOMPARE(headers.size(), 1);
    QCOMPARE(headers.first()->text(QAccessible::Name), captions.at(1));
}

// The expected full cycle of Tab stops per window, listed top to bottom and left to right as the
// fields appear.
void TestAccessibility::tabOrder_followsTheScreen_data()
{
    QTest::addColumn<WindowKind>("kind");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("report window") << WindowKind::Report
                                   << QStringList{
                                          "txtCuNumber", "txtCheckDigit", "txtReportDate", "txtCuName",   "txtAMDate",
                                          "txtAddress0", "txtCity0",      "txtState0",     "txtZipCode0", "txtDaysOpen",
                                          "txtAM",       "txtCUPhone",    "txtCuFax",      "txtAddress1", "txtCity1",
                                          "txtState1",   "txtZipCode1",   "Option3",       "Option4",     "Option5",
                                          "txtCUEmail",  "txtLastName",   "txtFirstName",  "txtMidInit",  "cboTitle",
                                          "txtAddress2", "txtCity2",      "txtState2",     "txtZipCode2", "optPartTime",
                                          "optFullTime", "txtHPhone",     "txtWPhone",     "txtEmail",    "cmdAdd",
                                          "cmdUpdate",   "cmdDelete",     "cmdClear",      "Check1",      "DBGrid1"};
    QTest::newRow("branches") << WindowKind::Branch
                              << QStringList{"txtBName",  "txtBStreet", "txtBCity",   "txtBState", "txtBZipcode",
                                             "txtBPhone", "Check1",     "txtCountry", "cmdAdd",    "cmdUpdate",
                                             "cmdDelete", "cmdClear",   "cmdExit",    "DBGrid1"};
    QTest::newRow("certification") << WindowKind::SecComp
                                   << QStringList{"Text1",        "txtcert_name", "txtcert_title",
                                                  "txtcert_date", "CmdYes",       "CmdNo"};
    QTest::newRow("SEO change") << WindowKind::SeoChange << QStringList{"optYes", "optNo", "txtComments", "cmdClose"};
    QTest::newRow("messages, findings") << WindowKind::MessagesFindings << QStringList{"txtMsg", "lblHint", "cmdClose"};
    QTest::newRow("messages, Courio confirmation")
        << WindowKind::MessagesConfirmation << QStringList{"txtMsg", "cmdPrint", "cmdClose"};
    QTest::newRow("charter search") << WindowKind::Search
                                    << QStringList{"txtName",  "cboOperator", "txtRegion",  "txtSE",   "txtDistrict",
                                                   "txtState", "txtStatus",   "ChkOldName", "cmdFind", "cmdClear",
                                                   "cmdOk",    "cmdCancel",   "DBGrid1"};
    QTest::newRow("retrieval by number") << WindowKind::SearchByNumber
                                         << QStringList{"txtCuNumber", "txtYear", "UpDown1",
                                                        "CmdBrowse",   "cmdOk",   "cmdCancel"};
    QTest::newRow("compare with previous year") << WindowKind::Compare << QStringList{"tvwChanges", "cmdExport", "cmdPrint", "cmdClose"};
}

// Tab chain starts at the first listed name and runs until it comes back there, so the whole cycle
// must match: an extra, missing or reordered stop fails.
void TestAccessibility::tabOrder_followsTheScreen()
{
    QFETCH(WindowKind, kind);
    QFETCH(QStringList, order);
    Env env;
    auto window = makeWindow(kind, env);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *first = window->findChild<QWidget *>(order.first());
    QVERIFY(first);
    QCOMPARE(tabChain(window.get(), first), order);
}

// Each row gives the Alt letter of a group's caption and the field that must take focus.
void TestAccessibility::groupMnemonics_moveIntoTheGroup_data()
{
    QTest::addColumn<WindowKind>("kind");
    QTest::addColumn<char>("letter");
    QTest::addColumn<QString>("field");
    QTest::newRow("credit union") << WindowKind::Report << 'R' << "txtCuNumber";
    QTest::newRow("mailing") << WindowKind::Report << 'M' << "txtAddress0";
    QTest::newRow("office") << WindowKind::Report << 'O' << "txtAddress1";
    QTest::newRow("branch office") << WindowKind::Branch << 'B' << "txtBName";
    QTest::newRow("certification") << WindowKind::SecComp << 'C' << "txtcert_name";
}

// Focus starts on the last push button found so the expected field is not focused already; the
// window must be active for the key press to move keyboard focus.
void TestAccessibility::groupMnemonics_moveIntoTheGroup()
{
    QFETCH(WindowKind, kind);
    QFETCH(char, letter);
    QFETCH(QString, field);
    Env env;
    auto window = makeWindow(kind, env);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *last = window->findChildren<QPushButton *>().last();
    last->setFocus(Qt::OtherFocusReason);
    // Casting the letter works because Qt's key codes for A to Z equal their uppercase ASCII
    // codes, which is why the data uses capitals.
    QTest::keyClick(window.get(), Qt::Key(letter), Qt::AltModifier);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), field);
}

// With default-constructed hooks the search window opens with nothing to choose.
void TestAccessibility::searchGrid_enterChoosesRow()
{
    Env env;
    frmSearch search(env.ctx, ServerHooks{});
    search.show();
    search.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&search));
    // Enter on an empty result chooses nothing and leaves the window open.
    search.DBGrid1->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(search.DBGrid1, Qt::Key_Return);
    QVERIFY(search.isVisible());
    // QDialog's result starts as Rejected and stays so when Enter chooses no row.
    QCOMPARE(search.result(), int(QDialog::Rejected));
}

// The same text is set twice in a row on purpose: each setting, even an unchanged one, must raise
// a NameChanged event on the panel.
void TestAccessibility::statusBar_announcesEachText()
{
    Env env;
    MDImain main(env.ctx);
    auto *panel = main.findChild<QLabel *>(QStringLiteral("SB1Panel1"));
    QVERIFY(panel);
    // The static list still holds events from earlier tests, so it is cleared before recording.
    EventLog::events.clear();
    QAccessible::installUpdateHandler(&EventLog::record);
    const QStringList texts = {QStringLiteral("Connecting to Korvel server..."),
                               QStringLiteral("Connecting to Korvel server..."), QStringLiteral("Ready")};
    QStringList heard;
    for (const QString &text : texts) {
        // Counting before each setting ensures only events raised by this setting satisfy the
        // check.
        const int before = EventLog::count(panel, QAccessible::NameChanged);
        main.setStatusText(text);
        QVERIFY2(EventLog::count(panel, QAccessible::NameChanged) > before, qPrintable(text));
        heard << QAccessible::queryAccessibleInterface(panel)->text(QAccessible::Name);
    }
    QAccessible::installUpdateHandler(nullptr);
    QCOMPARE(heard, texts);
}

// Cases: a single & is dropped, && becomes one &, a trailing & disappears, and text without & is
// unchanged.
void TestAccessibility::withoutMnemonic_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("marker") << "E&xit"
                            << "Exit";
    QTest::newRow("doubled") << "Save && Close"
                             << "Save & Close";
    QTest::newRow("trailing") << "Odd&"
                              << "Odd";
    QTest::newRow("none") << "City-St.-Zip:"
                          << "City-St.-Zip:";
}

void TestAccessibility::withoutMnemonic()
{
    QFETCH(QString, caption);
    QFETCH(QString, spoken);
    // The qvx:: qualifier is needed because this class's slot of the same name would otherwise
    // hide the free function.
    QCOMPARE(qvx::withoutMnemonic(caption), spoken);
}

// QTEST_MAIN creates the application object and runs the private slots in declaration order, each
// _data slot supplying rows to the test of the same name.
QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
