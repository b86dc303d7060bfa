/*
 * Keeps a window's size and splitter positions in QSettings and places the window each time it is
 * shown. keepWindowPlacement attaches a Placement as the window's child, so it is deleted along
 * with the window. The Placement restores the saved settings at once and then watches the window's
 * events: Show fits the window to its screen and centres it over its owner, and Hide saves the
 * settings. m_shown, set at the first Show, keeps a window that was never shown from saving
 * anything.
 */
#include "platform/window_placement.h"

#include <QEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QWidget>

namespace qvx {

namespace {

QScreen *screenOf(const QWidget *window)
{
    // The owner's screen comes first, then the window's own screen, then the primary screen.
    if (const QWidget *owner = window->parentWidget())
        if (QScreen *s = owner->window()->screen())
            return s;
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// A splitter is kept under its name; one without a name under its place
// among the window's splitters, which the window's layout fixes.
QString splitterKey(const QSplitter *splitter, qsizetype index)
{
    // For example, the second unnamed splitter in findChildren order is stored as "splitter1".
    return splitter->objectName().isEmpty() ? QStringLiteral("splitter") + QString::number(index)
                                            : splitter->objectName();
}

class Placement : public QObject
{
public:
    Placement(QWidget *window, const QString &key) : QObject(window), m_window(window), m_group(QStringLiteral("windows/") + key)
    {
        // The settings are restored before the filter is installed, so the resize they cause is
        // not watched.
        restore();
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window) {
            if (event->type() == QEvent::Show)
                place();
            else if (event->type() == QEvent::Hide)
                save();
        }
        // Events are only observed, never consumed.
        return QObject::eventFilter(watched, event);
    }

private:
    void restore()
    {
        QSettings settings;
        settings.beginGroup(m_group);
        const QSize size = settings.value(QStringLiteral("size")).toSize();
        if (size.isValid()) {
            // The saved size is raised to what the contents need, lowered to the window's maximum,
            // and then lowered to the free area of its screen.
            QSize fitted = size.expandedTo(m_window->minimumSizeHint()).boundedTo(m_window->maximumSize());
            if (QScreen *screen = screenOf(m_window))
                fitted = fitted.boundedTo(screen->availableGeometry().size());
            m_window->resize(fitted);
        }
        const QList<QSplitter *> splitters = m_window->findChildren<QSplitter *>();
        for (qsizetype i = 0; i < splitters.size(); ++i) {
            const QByteArray state = settings.value(splitterKey(splitters.at(i), i)).toByteArray();
            // An empty state means nothing was saved, and the splitter keeps the layout's
            // positions.
            if (!state.isEmpty())
                splitters.at(i)->restoreState(state);
        }
    }

    void save()
    {
        // A window that never came up has nothing of the user's to keep.
        if (!m_shown)
            return;
        QSettings settings;
        settings.beginGroup(m_group);
        settings.setValue(QStringLiteral("size"), m_window->size());
        const QList<QSplitter *> splitters = m_window->findChildren<QSplitter *>();
        for (qsizetype i = 0; i < splitters.size(); ++i)
            settings.setValue(splitterKey(splitters.at(i), i), splitters.at(i)->saveState());
    }

    void place()
    {
        m_shown = true;
        QScreen *screen = screenOf(m_window);
        const QRect area = screen ? screen->availableGeometry() : QRect();
        // A window laid out for a larger screen gives up its surplus, down to
        // what its contents need.
        if (area.isValid()) {
            // margins is the frame's extra size. For example, a frame of 820x640 around an 800x600
            // window gives 20x40, so the window itself must fit in the area less that.
            const QSize margins = m_window->frameGeometry().size() - m_window->size();
            // The minimums are applied last and win over the screen bound, so the window may still
            // be larger than the area; the clamps below deal with that.
            const QSize fitted = m_window->size()
                                     .boundedTo(area.size() - margins)
                                     .expandedTo(m_window->minimumSizeHint())
                                     .expandedTo(m_window->minimumSize());
            if (fitted != m_window->size())
                m_window->resize(fitted);
        }
        QRect frame = m_window->frameGeometry();
        const QWidget *owner = m_window->parentWidget() ? m_window->parentWidget()->window() : nullptr;
        // The window is centred over its owner when the owner is visible, and otherwise on the
        // screen's free area.
        frame.moveCenter(owner && owner->isVisible() ? owner->frameGeometry().center() : area.center());
        if (area.isValid()) {
            // Its title bar stays on the screen even when the window is the larger.
            frame.moveRight(std::min(frame.right(), area.right()));
            frame.moveBottom(std::min(frame.bottom(), area.bottom()));
            frame.moveLeft(std::max(frame.left(), area.left()));
            frame.moveTop(std::max(frame.top(), area.top()));
        }
        // move positions a top-level window by its frame, which is why the frame's corner is used.
        m_window->move(frame.topLeft());
        m_window->raise();
        m_window->activateWindow();
    }

    QWidget *m_window;
    QString m_group;
    bool m_shown = false;
};

} // namespace

void keepWindowPlacement(QWidget *window, const QString &key)
{
    // A null window is ignored.
    if (window)
        new Placement(window, key);
}

} // namespace qvx
