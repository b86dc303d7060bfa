/*
 * Tests program startup from qvx5.INI settings: profile parsing, the mode chosen by App_Type,
 * which keys a per-user INI may override, the receipt key path and the regional office permission
 * checks. Env puts the machine INI, and optionally a user INI, in a temporary folder that acts as
 * the program folder, then loads the platform settings and registers the permission component.
 * Tests replace the Permissions class in state.factory with FixedPermissions before calling
 * StartUp, so no real permission store is needed. The remaining tests cover the main window: menu
 * captions, exit confirmation, the About box, help contents, closing the frame and centring a
 * window.
 */
#include "app/mdi_main.h"
#include "app/shell_windows.h"
#include "app/startup.h"
#include "core/app_state.h"
#include "forms/qvxmain.h"
#include "platform/clock.h"
#include "platform/dates.h"
#include "platform/profile.h"
#include "platform/runtime_error.h"
#include "platform/scripted_dialogs.h"
#include "support/test_support.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

using namespace qvx;

namespace {

// A permission component with fixed answers, and a count of the reads.
class FixedPermissions : public Permissions
{
public:
    // Permission returns levels[0] for QVXADD, levels[1] for QVXUPDATE, levels[2] for QVXDELETE
    // and levels[3] for any other name.
    QString levels[4] = {QStringLiteral("A"), QStringLiteral("G"), QStringLiteral("R"), QStringLiteral("S")};
    QString number = QStringLiteral("ab12");
    QString region = QStringLiteral("3");
    QString app;
    // When failNumber is nonzero, EmployeeRegion throws a RuntimeError with that number.
    int failNumber = 0; // the error the region inquiry raises; 0 for none
    void setApplicationName(const QString &name) override { app = name; }
    QString applicationName() const override { return app; }
    QString Permission(const QString &name) const override
    {
        if (name == QLatin1String("QVXADD"))
            return levels[0];
        if (name == QLatin1String("QVXUPDATE"))
            return levels[1];
        if (name == QLatin1String("QVXDELETE"))
            return levels[2];
        return levels[3];
    }
    QString EmployeeRegion() const override
    {
        if (failNumber)
            throw RuntimeError(failNumber, QStringLiteral("Gantry.Permissions"), QStringLiteral("Automation error"));
        return region;
    }
    QString EmployeeNumber() const override { return number; }
};

struct Env
{
    QTemporaryDir dir;
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2006, 1, 15), QTime(10, 0))};
    Context ctx{state, dialogs, clock};

    explicit Env(const QByteArray &ini, const QByteArray &userIni = QByteArray())
    {
        // The temporary folder is the program folder, so paths resolved against it (receipt.pub,
        // permissions.ini, help/) stay inside the test's folder.
        state.programDir = dir.path();
        state.iniPath = dir.filePath(QStringLiteral("qvx5.INI"));
        // A null array means no file at all. QByteArray() is null, while an empty but non-null
        // array would still write an empty file.
        if (!ini.isNull())
            test::writeAll(state.iniPath, ini);
        state.userIniPath = dir.filePath(QStringLiteral("user/qvx5.INI"));
        if (!userIni.isNull()) {
            // The user folder is created only when a user file is written, so a missing user INI
            // really is missing.
            QDir(dir.path()).mkdir(QStringLiteral("user"));
            test::writeAll(state.userIniPath, userIni);
        }
        loadPlatformSettings(state);
        registerPermissionComponent(state);
    }
};

// Lists the hidden items in the order given, and adds "missing:" entries for items that do not
// exist. Comparing the result with an expected list therefore checks both which items are hidden
// and that every item exists.
QStringList hiddenItems(MDImain *w)
{
    QStringList hidden;
    for (const char *name : {"mnuNew", "mnuOpen", "mnuOpenCharter", "mnuOpenDataFile", "mnuSave", "mnuPrint", "mnuWTF",
                             "mnuCourio", "mnuUpload", "mnuFilingStatus", "mnuExit", "mnuBranch", "mnuCertified",
                             "mnuVerification", "mnuContents", "mnuAbout"}) {
        QAction *a = w->menuItem(QLatin1String(name));
        if (!a)
            hidden << QStringLiteral("missing:") + QLatin1String(name);
        else if (!a->isVisible())
            hidden << QLatin1String(name);
    }
    return hidden;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void profileReader_data();
    void profileReader();
    void startUp_data();
    void startUp();
    void receiptPublicKey_data();
    void receiptPublicKey();
    void regionalOffice_levels();
    void menuTree_captions();
    void confirmExit_data();
    void confirmExit();
    void aboutBox_showsMode();
    void helpContents_showsModeDocument();
    void closingFrame_endsWithoutPrompt();
    void appShell_centresAWindowOnItsScreen();
};

void TestStartup::profileReader_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("expected"); // "<default>" when the default comes back
    // Section and key match regardless of case, spaces around the value and surrounding quotes are
    // removed, and CR LF endings are read. A key in another section, or behind ';', returns the
    // default. An empty value returns an empty string rather than the default. A 300-character
    // value comes back cut to 254.
    QTest::newRow("plain") << QByteArray("[QVX5]\nApp_Type=2\n") << "2";
    QTest::newRow("case of section and key") << QByteArray("[qvx5]\napp_type = 2 \n") << "2";
    QTest::newRow("quotes removed") << QByteArray("[QVX5]\nApp_Type=\"2\"\n") << "2";
    QTest::newRow("CR LF lines") << QByteArray("[QVX5]\r\nApp_Type=2\r\n") << "2";
    QTest::newRow("other section") << QByteArray("[Other]\nApp_Type=2\n") << "<default>";
    QTest::newRow("comment") << QByteArray("[QVX5]\n;App_Type=2\n") << "<default>";
    QTest::newRow("empty value") << QByteArray("[QVX5]\nApp_Type=\n") << "";
    QTest::newRow("long value cut") << QByteArray("[QVX5]\nApp_Type=" + QByteArray(300, 'x') + "\n")
                                    << QString(254, QLatin1Char('x'));
}

void TestStartup::profileReader()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qvx5.INI"));
    test::writeAll(path, ini);
    QCOMPARE(readProfileString(path, QStringLiteral("QVX5"), QStringLiteral("App_Type"), QStringLiteral("<default>")),
             expected);
}

void TestStartup::startUp_data()
{
    QTest::addColumn<QByteArray>("ini");     // null: no qvx5.INI at all
    QTest::addColumn<QByteArray>("userIni"); // null: the user has none
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("messages");

    const QStringList cuHidden{QStringLiteral("mnuOpenCharter"), QStringLiteral("mnuUpload"),
                               QStringLiteral("mnuFilingStatus"), QStringLiteral("mnuCertified"),
                               QStringLiteral("mnuVerification")};
    const QStringList roHidden{QStringLiteral("mnuWTF"), QStringLiteral("mnuCourio")};
    const QString defUrl = QStringLiteral("http://localhost/QVXAPP/QVXPage.aspx");
    const QStringList unrecognised{
        QStringLiteral("The App_Type setting in qvx5.INI is not recognised. Quorix will close.")};

    // App_Type 1 is credit union and 2 is regional office. The mode text ends with a space, and
    // regional office has no upload address even when ASP_URL is set.
    QTest::newRow("credit union") << QByteArray("[QVX5]\nApp_Type=1\nASP_URL=https://upload.example/qvx\n")
                                  << QByteArray() << true << "Credit Union " << cuHidden << "https://upload.example/qvx"
                                  << QStringList();
    QTest::newRow("regional office") << QByteArray("[QVX5]\nApp_Type=2\nASP_URL=https://x\n") << QByteArray() << true
                                     << "Regional Office " << roHidden << "" << QStringList();
    // A missing file or key falls back to credit union with the default upload URL, but an empty
    // or unknown App_Type stops startup with a message.
    QTest::newRow("missing file") << QByteArray() << QByteArray() << true << "Credit Union " << cuHidden << defUrl
                                  << QStringList();
    QTest::newRow("missing key") << QByteArray("[QVX5]\nDBFile=x\n") << QByteArray() << true << "Credit Union "
                                 << cuHidden << defUrl << QStringList();
    QTest::newRow("empty App_Type") << QByteArray("[QVX5]\nApp_Type=\n") << QByteArray() << false << "" << QStringList()
                                    << "" << unrecognised;
    QTest::newRow("unknown App_Type") << QByteArray("[QVX5]\nApp_Type=7\n") << QByteArray() << false << ""
                                      << QStringList() << "" << unrecognised;
    QTest::newRow("ASP_URL empty") << QByteArray("[QVX5]\nApp_Type=1\nASP_URL=\n") << QByteArray() << true
                                   << "Credit Union " << cuHidden << "" << QStringList();
    QTest::newRow("ASP_URL 300 characters")
        << QByteArray("[QVX5]\nApp_Type=1\nASP_URL=http://h/" + QByteArray(291, 'p') + "\n") << QByteArray() << true
        << "Credit Union " << cuHidden << QString(QStringLiteral("http://h/") + QString(245, QLatin1Char('p')))
        << QStringList();
    // A user's own file sets the upload address for that user, but not the mode.
    const QByteArray system("[QVX5]\nApp_Type=1\nASP_URL=https://upload.example/qvx\n");
    // The user's file is matched regardless of case, like the machine's, and a key it lacks falls
    // back to the machine's value.
    QTest::newRow("user's ASP_URL over the machine's")
        << system << QByteArray("[qvx5]\nasp_url=https://mine.example/qvx\n") << true << "Credit Union " << cuHidden
        << "https://mine.example/qvx" << QStringList();
    QTest::newRow("user's file without the key")
        << system << QByteArray("[QVX5]\nPostTimeout=5\n") << true << "Credit Union " << cuHidden
        << "https://upload.example/qvx" << QStringList();
    // A user's App_Type and Permissions are ignored, so the mode stays credit union and the
    // permission path stays in the program folder.
    QTest::newRow("user's file cannot change the mode")
        << system << QByteArray("[QVX5]\nApp_Type=2\nPermissions=/tmp/mine.ini\n") << true << "Credit Union "
        << cuHidden << "https://upload.example/qvx" << QStringList();
}

void TestStartup::startUp()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, userIni);
    QFETCH(bool, running);
    QFETCH(QString, modeText);
    QFETCH(QStringList, hidden);
    QFETCH(QString, url);
    QFETCH(QStringList, messages);

    Env env(ini, userIni);
    // Registers FixedPermissions under the class name startup creates, so regional office rows get
    // fixed answers.
    env.state.factory.registerClass(IniPermissions::ClassName, [] { return std::make_unique<FixedPermissions>(); });
    // The splash is shown so the test can check that a successful startup hides it.
    QLabel splash(QStringLiteral("splash"));
    splash.show();
    MainWindowHostImpl host(env.ctx, &splash);
    const StartUpOutcome outcome = StartUp(env.state, env.dialogs, host);

    QCOMPARE(outcome == StartUpOutcome::Running, running);
    QCOMPARE(env.dialogs.prompts(), messages);
    // Every startup message is a critical, OK-only box with the program's title.
    for (const auto &m : env.dialogs.messages()) {
        QCOMPARE(m.title, QStringLiteral("Vantor Quorix"));
        QCOMPARE(m.style, OKOnly | Critical);
    }
    QCOMPARE(env.state.modeText, modeText);
    QCOMPARE(env.state.submissionUrl, url);
    // A user's file sets a user's keys; the permission store is the machine's.
    QCOMPARE(env.state.postTimeoutSeconds, userIni.contains("PostTimeout=5") ? 5 : 60);
    // The permission store is always permissions.ini in the program folder, even when a user file
    // names another.
    QCOMPARE(env.state.permissionsPath, QDir(env.dir.path()).filePath(QStringLiteral("permissions.ini")));
    QVERIFY(!env.state.reportChanged);
    if (running) {
        QVERIFY(host.mainWindow());
        QVERIFY(host.mainWindow()->isVisible());
        QVERIFY(!splash.isVisible());
        QCOMPARE(hiddenItems(host.mainWindow()), hidden);
        QCOMPARE(env.state.legacySignature, QStringLiteral("This is a Valid QVX File. Zel"));
        QCOMPARE(host.mainWindow()->report()->windowTitle(), QStringLiteral("Quorix"));
        if (env.state.isCreditUnionMode()) {
            QCOMPARE(env.state.employeeNumber, QStringLiteral("312B"));
            // Credit union mode has no zip database path, while the regional office rows expect
            // the default one.
            QVERIFY(env.state.zipDatabasePath.isEmpty());
        }
    } else if (host.mainWindow()) {
        QVERIFY(!host.mainWindow()->isVisible());
    }
}

// The key receipts are checked against is the administrator's setting: a
// user's own file cannot name a key of its own making.
void TestStartup::receiptPublicKey_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("userIni");
    QTest::addColumn<QString>("key"); // PROGRAM stands for the program folder
    // Relative paths resolve against the program folder, quotes are removed, an empty value means
    // no key, and the user's file is ignored.
    QTest::newRow("default: beside the program")
        << QByteArray("[QVX5]\nApp_Type=1\n") << QByteArray() << "PROGRAM/receipt.pub";
    QTest::newRow("relative to the program")
        << QByteArray("[QVX5]\nReceiptPublicKey=keys/vantor.pub\n") << QByteArray() << "PROGRAM/keys/vantor.pub";
    QTest::newRow("absolute") << QByteArray("[qvx5]\nreceiptpublickey=\"/etc/qvx5/vantor.pub\"\n") << QByteArray()
                              << "/etc/qvx5/vantor.pub";
    QTest::newRow("empty: none") << QByteArray("[QVX5]\nReceiptPublicKey=\n") << QByteArray() << "";
    QTest::newRow("user's file cannot set it")
        << QByteArray("[QVX5]\nReceiptPublicKey=/etc/qvx5/vantor.pub\n")
        << QByteArray("[QVX5]\nReceiptPublicKey=/home/me/mine.pub\n") << "/etc/qvx5/vantor.pub";
}

void TestStartup::receiptPublicKey()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, userIni);
    QFETCH(QString, key);
    Env env(ini, userIni);
    // PROGRAM in the expected value becomes the temporary program folder.
    QCOMPARE(env.state.receiptPublicKey, QString(key).replace(QStringLiteral("PROGRAM"), env.dir.path()));
}

void TestStartup::regionalOffice_levels()
{
    struct Row
    {
        const char *name;
        QString access;
        bool failCreate;
        bool useStore;
        bool running;
        QString scope;
        QStringList messages;
        // Defaults to 0, so rows that do not set it never throw.
        int failNumber = 0;
    };
    const QString failure =
        QStringLiteral("Permission Inquiry Failure. \rMake sure that Permission Application is Installed. "
                       "\rIf problem persists, contact Help Desk.");
    // Level S with employee ab12 gives scope AB, and level A gives no scope. Level N is refused. A
    // missing component, a missing store and a failing inquiry each stop startup with their
    // message: the thrown 440 error is shown as " 440 - Automation error".
    const QList<Row> rows{
        {"level S, employee ab12", QStringLiteral("S"), false, false, true, QStringLiteral("AB"), {}},
        {"level A", QStringLiteral("A"), false, false, true, QString(), {}},
        {"level N",
         QStringLiteral("N"),
         false,
         false,
         false,
         QString(),
         {QStringLiteral("User Does Not Have Permission to Access Quorix")}},
        {"component missing", QString(), true, false, false, QString(), {failure}},
        {"store missing", QString(), false, true, false, QString(), {failure}},
        {"inquiry fails",
         QStringLiteral("A"),
         false,
         false,
         false,
         QString(),
         {QStringLiteral(" 440 - Automation error")},
         440},
    };
    for (const Row &row : rows) {
        Env env("[QVX5]\nApp_Type=2\n");
        // With the factory left as set up, the registered permission class reads permissions.ini,
        // which no row writes, so startup fails.
        if (row.failCreate)
            env.state.factory = ObjectFactory(); // nothing registered: error 429
        else if (!row.useStore)
            env.state.factory.registerClass(IniPermissions::ClassName, [access = row.access, fail = row.failNumber] {
                auto p = std::make_unique<FixedPermissions>();
                p->levels[3] = access;
                p->failNumber = fail;
                return p;
            });
        MainWindowHostImpl host(env.ctx, nullptr);
        const bool running = StartUp(env.state, env.dialogs, host) == StartUpOutcome::Running;
        QVERIFY2(running == row.running, row.name);
        QVERIFY2(env.dialogs.prompts() == row.messages, row.name);
        QVERIFY2(env.state.scopeCode == row.scope, row.name);
        if (running) {
            // Startup names the application "QVX" and reads the three levels, employee number and
            // region from the component.
            QCOMPARE(env.state.permissionObject->applicationName(), QStringLiteral("QVX"));
            QCOMPARE(env.state.permissionLevels[0], QStringLiteral("A"));
            QCOMPARE(env.state.permissionLevels[1], QStringLiteral("G"));
            QCOMPARE(env.state.permissionLevels[2], QStringLiteral("R"));
            QCOMPARE(env.state.employeeNumber, QStringLiteral("ab12"));
            QCOMPARE(env.state.employeeRegion, QStringLiteral("3"));
            QCOMPARE(env.state.zipDatabasePath, defaultZipDatabasePath(env.state.programDir));
        } else {
            // On any failure no permission object is kept.
            QVERIFY2(!env.state.permissionObject, row.name);
        }
    }
}

void TestStartup::menuTree_captions()
{
    Env env("[QVX5]\nApp_Type=1\n");
    MDImain w(env.ctx);
    // Captions include the & that marks each item's access key.
    const QList<QPair<const char *, const char *>> items{{"mnuFile", "&File"},
                                                         {"mnuNew", "&New"},
                                                         {"mnuOpen", "&Open"},
                                                         {"mnuOpenCharter", "&Charter Number"},
                                                         {"mnuOpenDataFile", "&Data File"},
                                                         {"mnuSave", "&Save"},
                                                         {"mnuPrint", "&Print"},
                                                         {"mnuWTF", "&Write Transmission File"},
                                                         {"mnuCourio", "&Courio"},
                                                         {"mnuUpload", "&Upload"},
                                                         {"mnuExit", "E&xit"},
                                                         {"mnuBranch", "&Branch Information"},
                                                         {"mnuCertified", "&Certification"},
                                                         {"mnuVerification", "&SEO Change"},
                                                         {"mnuHelp", "&Help"},
                                                         {"mnuContents", "&Contents"},
                                                         {"mnuAbout", "&About"}};
    for (const auto &[name, caption] : items) {
        QAction *a = w.menuItem(QLatin1String(name));
        QVERIFY2(a, name);
        QCOMPARE(a->text(), QLatin1String(caption));
    }
    QVERIFY(w.menuItem(QStringLiteral("mnuBlank"))->isSeparator());
    QVERIFY(w.menuItem(QStringLiteral("mnub2"))->isSeparator());
    // The frame's title is "Vantor", while the report window's title is "Quorix".
    QCOMPARE(w.windowTitle(), QStringLiteral("Vantor"));
    QCOMPARE(w.SB1()->objectName(), QStringLiteral("SB1"));
    // Commands still to come do nothing and do not crash.
    for (const char *name : {"mnuNew", "mnuPrint", "mnuWTF", "mnuCourio", "mnuUpload", "mnuBranch"})
        w.runCommand(QLatin1String(name));
}

void TestStartup::confirmExit_data()
{
    // With unsaved changes the exit prompt offers Yes/No/Cancel and Yes saves first. Without
    // changes it asks Yes/No, and Yes simply ends.
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("prompt");
    const QString save = QStringLiteral("Save Changes Before Exit?");
    const QString sure = QStringLiteral("Are You Sure You Want to Exit?");
    QTest::newRow("changed, Yes saves and ends") << true << int(MsgResult::Yes) << true << true << save;
    QTest::newRow("changed, No ends") << true << int(MsgResult::No) << true << false << save;
    QTest::newRow("changed, Cancel stays") << true << int(MsgResult::Cancel) << false << false << save;
    QTest::newRow("unchanged, Yes ends") << false << int(MsgResult::Yes) << true << false << sure;
    QTest::newRow("unchanged, No stays") << false << int(MsgResult::No) << false << false << sure;
}

void TestStartup::confirmExit()
{
    QFETCH(bool, changed);
    QFETCH(int, answer);
    QFETCH(bool, ends);
    QFETCH(bool, saved);
    QFETCH(QString, prompt);

    Env env("[QVX5]\nApp_Type=1\n");
    env.state.reportChanged = changed;
    MDImain w(env.ctx);
    bool ended = false;
    bool saveRan = false;
    w.endProgram = [&] { ended = true; };
    // Save may report its own error; the program still ends.
    w.setCommand(QStringLiteral("mnuSave"), [&] {
        saveRan = true;
        throw RuntimeError(75, QStringLiteral("QVX5"), QStringLiteral("Path/File access error"));
    });
    // One answer is queued for the single prompt mnuExit shows.
    env.dialogs.answerMessage(static_cast<MsgResult>(answer));
    w.runCommand(QStringLiteral("mnuExit"));
    QCOMPARE(ended, ends);
    QCOMPARE(saveRan, saved);
    QCOMPARE(env.dialogs.messages().first().prompt, prompt);
    QCOMPARE(env.dialogs.messages().first().title, QStringLiteral("Vantor Quorix"));
    QCOMPARE(env.dialogs.messages().first().style, (changed ? YesNoCancel : YesNo) | Question);
}

void TestStartup::aboutBox_showsMode()
{
    for (const char *mode : {"Credit Union ", "Regional Office "}) {
        Env env("[QVX5]\nApp_Type=1\n");
        env.state.modeText = QLatin1String(mode);
        MDImain w(env.ctx);
        QString version;
        QString caption;
        QString build;
        // Reads the modal box, then clicks OK so runCommand returns. If lblBuild is absent, build
        // stays empty and the comparison below fails.
        test::onNextModal([&](QWidget *box) {
            caption = box->windowTitle();
            version = box->findChild<QLabel *>(QStringLiteral("Label2"))->text();
            if (const auto *label = box->findChild<QLabel *>(QStringLiteral("lblBuild")))
                build = label->text();
            QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("cmdOk")), Qt::LeftButton);
        });
        w.runCommand(QStringLiteral("mnuAbout"));
        QCOMPARE(caption, QStringLiteral("About Quorix"));
        // The mode text's trailing space joins it to "Version", as in "Credit Union Version".
        QCOMPARE(version, QLatin1String(mode) + QStringLiteral("Version"));
        // The program's version and the day it was built, for the Help Desk.
        QCOMPARE(build, QStringLiteral("Version " QVX_VERSION ", built ") + formatShortDate(programBuildDate()));
    }
    QVERIFY(programBuildDate().isValid());
    // The build date must be valid and no later than tomorrow, with a day's slack for time zones.
    QVERIFY(programBuildDate() <= QDate::currentDate().addDays(1));
}

void TestStartup::helpContents_showsModeDocument()
{
    // App_Type 1 opens help/qvx.html and 2 opens help/qvx-regional.html from the program folder.
    // appType is set directly, since the INI has no App_Type.
    for (const auto &[type, file] : {std::pair{"1", "qvx.html"}, std::pair{"2", "qvx-regional.html"}}) {
        Env env("[QVX5]\n");
        env.state.appType = QLatin1String(type);
        QDir(env.dir.path()).mkdir(QStringLiteral("help"));
        test::writeAll(env.dir.filePath(QStringLiteral("help/")) + QLatin1String(file),
                       QByteArray("<html><body><h1>Help for ") + file + "</h1></body></html>");
        MDImain w(env.ctx);
        w.runCommand(QStringLiteral("mnuContents"));
        QVERIFY(w.helpWindow());
        QVERIFY(w.helpWindow()->isVisible());
        QVERIFY(w.helpWindow()->browser()->toPlainText().contains(QLatin1String(file)));
    }
    // A missing document: nothing happens, nothing is said.
    Env env("[QVX5]\n");
    env.state.appType = QStringLiteral("2");
    MDImain w(env.ctx);
    w.runCommand(QStringLiteral("mnuContents"));
    QVERIFY(!w.helpWindow() || !w.helpWindow()->isVisible());
    QVERIFY(env.dialogs.shown().isEmpty());
}

void TestStartup::closingFrame_endsWithoutPrompt()
{
    // Closing the frame ends the program at once, with no save prompt even though the report is
    // changed, unlike File > Exit.
    Env env("[QVX5]\n");
    env.state.reportChanged = true;
    MDImain w(env.ctx);
    bool ended = false;
    w.endProgram = [&] { ended = true; };
    w.show();
    w.close();
    QVERIFY(ended);
    QVERIFY(env.dialogs.shown().isEmpty());
    // The report window does not close on its own while the frame is open.
    MDImain w2(env.ctx);
    w2.endProgram = [] {};
    w2.show();
    // close() returns false because the report window refuses to close while its frame is open.
    QVERIFY(!w2.report()->close());
}

void TestStartup::appShell_centresAWindowOnItsScreen()
{
    // The window starts at the screen's corner, so it has to move to pass.
    QWidget window;
    window.resize(300, 200);
    window.move(0, 0);
    AppShell shell;
    // Calls CenterForm through the Shell base reference, so the override is what is tested.
    Shell &asSeenByTheWindows = shell;
    asSeenByTheWindows.CenterForm(&window);
    const QRect screen = window.screen()->geometry();
    const QRect frame = window.frameGeometry();
    // Allows one pixel either way, because QRect::center rounds to whole pixels. frameGeometry
    // includes the window decorations.
    QVERIFY2(qAbs(frame.center().x() - screen.center().x()) <= 1 && qAbs(frame.center().y() - screen.center().y()) <= 1,
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 on screen %5x%6")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(screen.width())
                            .arg(screen.height())));
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
