// Every window the examiner opens over the main window comes up in front of
// it and on its screen, and keeps its size and splitters between runs.

#include "app/mdi_main.h"
#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "regional_windows/frm_compare.h"
#include "regional_windows/frm_filing_status.h"
#include "regional_windows/frm_search.h"
#include "regional_windows/frm_search_by_number.h"

#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace qvx;

namespace {

enum class Kind { FilingStatus, Compare, Search, SearchByNumber };

struct Env
{
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 2, 10), QTime(9, 0), QTimeZone::utc())};
    Context ctx{state, dialogs, clock};
    MDImain main{ctx};
};

std::unique_ptr<QWidget> open(Kind kind, Env &env)
{
    QWidget *parent = &env.main;
    switch (kind) {
    case Kind::FilingStatus: return std::make_unique<frmFilingStatus>(env.ctx, RetrievalHooks{}, parent);
    case Kind::Compare: {
        Report older;
        older.appendOfficial({QStringLiteral("Brown"), QStringLiteral("Tom"), QString(), QStringLiteral("Secretary")});
        Report newer = older;
        newer.setOfficial(0, ocol::title, QStringLiteral("Treasurer"));
        return std::make_unique<frmCompare>(CompareReports(older, newer), QStringLiteral("Charter 60000"),
                                            QStringLiteral("2024"), QStringLiteral("2025"), parent);
    }
    case Kind::Search: return std::make_unique<frmSearch>(env.ctx, ServerHooks{}, parent);
    case Kind::SearchByNumber: return std::make_unique<frmSearchByNumber>(env.ctx, ServerHooks{}, parent);
    }
    return nullptr;
}

// Wholly on the screen; a window whose contents need more than the screen
// at least has its top-left corner, and so its title bar, on it.
bool onScreen(const QWidget *window, const QRect &screen)
{
    const QRect frame = window->frameGeometry();
    const QSize needed = window->minimumSizeHint();
    const bool fits = needed.width() <= screen.width() && needed.height() <= screen.height();
    if (!(fits ? screen.contains(frame) : screen.contains(frame.topLeft()))) {
        qWarning() << "frame" << frame << "needs" << needed << "screen" << screen;
        return false;
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestWindowPlacement : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    }
    void init() { QSettings().clear(); }
    void window_overTheMainWindow_keepsItsSizeAndSplitters_data();
    void window_overTheMainWindow_keepsItsSizeAndSplitters();

private:
    QTemporaryDir m_settings;
};

void TestWindowPlacement::window_overTheMainWindow_keepsItsSizeAndSplitters_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("filing status") << Kind::FilingStatus;
    QTest::newRow("comparison") << Kind::Compare;
    QTest::newRow("browse") << Kind::Search;
    QTest::newRow("open charter number") << Kind::SearchByNumber;
}

void TestWindowPlacement::window_overTheMainWindow_keepsItsSizeAndSplitters()
{
    QFETCH(Kind, kind);
    Env env;
    const QRect screen = env.main.screen()->availableGeometry();
    // The main window off to one side of the screen, as a user leaves it.
    env.main.resize(screen.width() / 2, screen.height() / 2);
    env.main.move(screen.left(), screen.top() + screen.height() / 2);
    env.main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&env.main));

    std::unique_ptr<QWidget> first = open(kind, env);
    first->show();
    QVERIFY(QTest::qWaitForWindowExposed(first.get()));
    // In front of the main window, which owns it, and wholly on its screen.
    QCOMPARE(first->windowHandle()->transientParent(), env.main.windowHandle());
    QVERIFY(onScreen(first.get(), screen));
    // Over the main window: as near its middle as the screen lets it be.
    const QPoint middle = env.main.frameGeometry().center();
    const QRect frame = first->frameGeometry();
    QVERIFY(frame.contains(middle));
    if (frame.width() < screen.width() / 2)
        QVERIFY(qAbs(frame.center().x() - middle.x()) <= 1);

    // The size the user gave it, and its splitters, come back the next time.
    first->resize(first->minimumSizeHint().expandedTo(QSize(300, 200)) + QSize(37, 23));
    // What the screen holds of it: a window wider than the screen comes back as wide as the screen.
    const QSize wanted = first->size().boundedTo(screen.size());
    QList<int> split;
    if (auto *splitter = first->findChild<QSplitter *>()) {
        const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
        splitter->setSizes({total / 4, total - total / 4});
        split = splitter->sizes();
    }
    first->close();
    first.reset();

    std::unique_ptr<QWidget> second = open(kind, env);
    QCOMPARE(second->size(), wanted);
    if (!split.isEmpty()) {
        second->show();
        QCOMPARE(second->findChild<QSplitter *>()->sizes(), split);
    }
    second.reset();

    // A size kept on a larger screen is cut to this one.
    {
        QSettings settings;
        const QStringList groups = settings.childGroups();
        QCOMPARE(groups, QStringList{QStringLiteral("windows")});
        settings.beginGroup(QStringLiteral("windows"));
        QCOMPARE(settings.childGroups().size(), 1);
        settings.setValue(settings.childGroups().first() + QStringLiteral("/size"), QSize(9000, 9000));
    }
    std::unique_ptr<QWidget> third = open(kind, env);
    third->show();
    QVERIFY(QTest::qWaitForWindowExposed(third.get()));
    QVERIFY(onScreen(third.get(), screen));
}

QTEST_MAIN(TestWindowPlacement)
#include "test_window_placement.moc"
