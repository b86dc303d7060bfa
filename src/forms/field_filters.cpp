#include "forms/field_filters.h"

#include "platform/dialogs.h"
#include "rules/xml_characters.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>
#include <limits>
#include <optional>

namespace qvx {

namespace {

// The characters a key press types, as the old key filters saw them:
// Backspace is code 8, Ctrl with a letter gives its control code, the paste
// keys give Ctrl+V's. Keys that type nothing (arrows, Delete, function keys,
// Tab, Enter, Escape) give nothing and are never filtered.
std::optional<QString> typedCharacters(const QKeyEvent *event)
{
    const int key = event->key();
    const auto mods = event->modifiers();
    if (key == Qt::Key_Backspace)
        return QString(QChar(mods & Qt::ControlModifier ? char16_t(127) : BackspaceCode));
    if (event->matches(QKeySequence::Paste))
        return QString(QChar(char16_t(22)));
    if (mods & Qt::ControlModifier) {
        if (key >= Qt::Key_At && key <= Qt::Key_Underscore)
            return QString(QChar(char16_t(key & 0x1f)));
        return std::nullopt;
    }
    const QString text = event->text();
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text)
        if (c.unicode() < 32 || c.unicode() == 127)
            return std::nullopt;
    return text;
}

bool isControlCode(QChar c)
{
    return c.unicode() < 32 || c.unicode() == 127;
}

class KeyFilter : public QObject
{
public:
    KeyFilter(QWidget *field, KeyRule keys, FlagRule flag, std::function<void()> onFlag, int maxLength)
        : QObject(field), m_keys(keys), m_flag(flag), m_onFlag(std::move(onFlag)), m_maxLength(maxLength)
    {
        m_edit = qobject_cast<QLineEdit *>(field);
        if (auto *combo = qobject_cast<QComboBox *>(field)) {
            m_edit = combo->lineEdit();
            // The list that drops down searches by typed letters too.
            if (combo->view())
                combo->view()->installEventFilter(this);
        }
        field->installEventFilter(this);
        if (m_edit && m_edit != field)
            m_edit->installEventFilter(this);
        if (m_keys != KeyRule::Any) {
            field->setAcceptDrops(false);
            field->setAttribute(Qt::WA_InputMethodEnabled, false);
            if (m_edit) {
                m_edit->setAcceptDrops(false);
                m_edit->setAttribute(Qt::WA_InputMethodEnabled, false);
            }
        }
        if (m_edit && m_maxLength > 0) {
            // A backstop for entry paths that are not keys (a paste into an
            // unfiltered field, a drop): an edit that overruns the limit is
            // undone. A user's edit raises textChanged and then textEdited;
            // text set by the program raises no textEdited and is kept whole.
            m_current = m_edit->text();
            connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &t) {
                m_previous = m_current;
                m_current = t;
            });
            connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &t) {
                if (t.size() <= m_maxLength || t.size() <= m_previous.size())
                    return;
                const qsizetype cursor = m_edit->cursorPosition() - (t.size() - m_previous.size());
                m_edit->setText(m_previous);
                m_edit->setCursorPosition(int(std::max<qsizetype>(cursor, 0)));
            });
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: return keyPress(static_cast<QKeyEvent *>(event));
        case QEvent::ContextMenu:
            if (m_keys != KeyRule::Any && m_edit && watched == m_edit)
                return contextMenu(static_cast<QContextMenuEvent *>(event));
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            // The middle button pastes the selection on X11.
            return m_keys != KeyRule::Any && watched == m_edit &&
                   static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton;
        default: return false;
        }
    }

private:
    bool keyPress(QKeyEvent *event)
    {
        const std::optional<QString> typed = typedCharacters(event);
        if (!typed)
            return false;
        const QChar first = typed->front();
        bool flag = false;
        for (const QChar c : *typed)
            flag = flag || KeySetsFlag(m_flag, c);
        if (flag && m_onFlag)
            m_onFlag();
        for (const QChar c : *typed)
            if (!KeyPasses(m_keys, c))
                return true;
        if (m_edit && m_maxLength > 0 && !isControlCode(first)) {
            const qsizetype kept = m_edit->text().size() - m_edit->selectedText().size();
            if (kept + typed->size() > m_maxLength)
                return true;
        }
        return false;
    }

    bool contextMenu(QContextMenuEvent *event)
    {
        QMenu *menu = m_edit->createStandardContextMenu();
        // The standard menu's actions carry no names; Paste is known by its
        // (translated) caption.
        const QString paste = QCoreApplication::translate("QLineEdit", "&Paste");
        for (QAction *action : menu->actions())
            if (action->objectName() == QLatin1String("edit-paste") || action->text().startsWith(paste))
                menu->removeAction(action);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
        return true;
    }

    KeyRule m_keys;
    FlagRule m_flag;
    std::function<void()> m_onFlag;
    int m_maxLength;
    QLineEdit *m_edit = nullptr;
    QString m_previous;
    QString m_current;
};

// The positions of the characters of text that XML does not allow, last first.
QList<qsizetype> xmlForbiddenPositions(const QString &text)
{
    QList<qsizetype> found;
    for (qsizetype from = 0; from < text.size();) {
        const XmlForbidden bad = firstXmlForbidden(QStringView(text).sliced(from));
        if (!bad)
            break;
        found.prepend(from + bad.at);
        from += bad.at + 1;
    }
    return found;
}

// A user's edit of a line edit (typed, pasted, dropped, from an input method)
// raises textEdited; what the program sets raises none and is kept whole.
class LineXmlGuard : public QObject
{
public:
    explicit LineXmlGuard(QLineEdit *edit) : QObject(edit)
    {
        connect(edit, &QLineEdit::textEdited, this, [edit](const QString &text) {
            const QList<qsizetype> bad = xmlForbiddenPositions(text);
            if (bad.isEmpty())
                return;
            qsizetype cursor = edit->cursorPosition();
            for (const qsizetype at : bad)
                cursor -= at < cursor ? 1 : 0;
            edit->setText(dropXmlForbidden(text));
            edit->setCursorPosition(int(cursor));
        });
    }
};

// A plain-text box has no signal for the user's edits alone; the characters
// are taken out of the document where they stand, so its undo history and
// the cursor stay as they were.
class PlainTextXmlGuard : public QObject
{
public:
    explicit PlainTextXmlGuard(QPlainTextEdit *edit) : QObject(edit)
    {
        connect(edit, &QPlainTextEdit::textChanged, this, [this, edit] {
            if (m_removing)
                return;
            // A plain-text document counts a block's end as one character,
            // as toPlainText() writes it, so positions agree.
            const QList<qsizetype> bad = xmlForbiddenPositions(edit->toPlainText());
            if (bad.isEmpty())
                return;
            m_removing = true;
            QTextCursor cursor(edit->document());
            // Part of the edit that brought them: one undo takes back both.
            cursor.joinPreviousEditBlock();
            for (const qsizetype at : bad) {
                cursor.setPosition(int(at));
                cursor.setPosition(int(at) + 1, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            }
            cursor.endEditBlock();
            m_removing = false;
        });
    }

private:
    bool m_removing = false;
};

class FocusTrigger : public QObject
{
public:
    FocusTrigger(QWidget *field, std::function<void()> onEnter) : QObject(field), m_onEnter(std::move(onEnter))
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn && m_onEnter)
            m_onEnter();
        return false;
    }

private:
    std::function<void()> m_onEnter;
};

// Set while a field takes the focus back after its message: the field that
// loses the focus then was never really left by the user, and checking it
// would start a chain of messages between two wrong fields.
int s_returningFocus = 0;

class LeavingRule : public QObject
{
public:
    // check gets the field and whether its message must wait for the focus
    // change to complete; it answers whether the field may be left.
    using Check = std::function<bool(LeavingRule &, QLineEdit *, bool deferMessage)>;

    LeavingRule(QLineEdit *field, Check check) : QObject(field), m_field(field), m_check(std::move(check))
    {
        field->installEventFilter(this);
    }

    bool runNow() { return m_check(*this, m_field, false); }
    // A refusal whose message has not been shown yet.
    bool pending = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::FocusOut || s_returningFocus > 0)
            return false;
        // The window losing the activation (a message box opening, another
        // program) and a context menu are not a move to another field.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return false;
        m_check(*this, m_field, true);
        return false;
    }

private:
    QLineEdit *m_field;
    Check m_check;
};

// The rules carry no meta-object of their own, so they are told apart from
// the field's other helpers by their C++ type.
LeavingRule *leavingRuleOf(QWidget *field)
{
    if (!field)
        return nullptr;
    for (QObject *child : field->children())
        if (auto *rule = dynamic_cast<LeavingRule *>(child))
            return rule;
    return nullptr;
}

class ClickGuard : public QObject
{
public:
    ClickGuard(QWidget *target, std::function<bool()> mayProceed) : QObject(target), m_mayProceed(std::move(mayProceed))
    {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: m_refused = !m_mayProceed(); return m_refused;
        case QEvent::MouseButtonRelease: {
            const bool refused = m_refused;
            m_refused = false;
            return refused;
        }
        default: return false;
        }
    }

private:
    std::function<bool()> m_mayProceed;
    bool m_refused = false;
};

} // namespace

void liftLengthLimits(QWidget *window)
{
    for (QLineEdit *edit : window->findChildren<QLineEdit *>())
        edit->setMaxLength(std::numeric_limits<int>::max());
}

void guardClicks(QWidget *target, std::function<bool()> mayProceed)
{
    new ClickGuard(target, std::move(mayProceed));
}

void installKeyFilter(QWidget *field, KeyRule keys, FlagRule flag, std::function<void()> onFlag, int maxLength)
{
    new KeyFilter(field, keys, flag, std::move(onFlag), maxLength);
}

void installXmlCharacterGuard(QWidget *window)
{
    for (QLineEdit *edit : window->findChildren<QLineEdit *>())
        new LineXmlGuard(edit);
    for (QPlainTextEdit *edit : window->findChildren<QPlainTextEdit *>())
        if (!edit->isReadOnly())
            new PlainTextXmlGuard(edit);
}

void installFocusTrigger(QWidget *field, std::function<void()> onEnter)
{
    new FocusTrigger(field, std::move(onEnter));
}

void installPhoneLeavingCheck(QLineEdit *field, Dialogs &dialogs, const QString &message)
{
    new LeavingRule(field, [&dialogs, message](LeavingRule &rule, QLineEdit *f, bool deferMessage) {
        switch (CheckPhoneOnLeaving(f->text())) {
        case PhoneLeaving::Nothing: return true;
        case PhoneLeaving::Rewrite: f->setText(FormatPhone(f->text())); return true;
        case PhoneLeaving::Refuse: break;
        }
        const auto refuse = [&dialogs, message, f] {
            dialogs.message(message, OKOnly, QStringLiteral("QVX Error"));
            ++s_returningFocus;
            f->setFocus(Qt::OtherFocusReason);
            --s_returningFocus;
        };
        if (!deferMessage) {
            refuse();
            return false;
        }
        // The message waits until the focus change is complete: a modal box
        // inside a focus change would leave the widget that took the focus
        // half-entered (a button pressed but never released).
        rule.pending = true;
        QTimer::singleShot(0, f, [&rule, refuse] {
            rule.pending = false;
            refuse();
        });
        return false;
    });
}

void installDateLeavingRule(QLineEdit *field, std::function<int()> referenceYear)
{
    new LeavingRule(field, [referenceYear = std::move(referenceYear)](LeavingRule &, QLineEdit *f, bool) {
        const QString shown = FormatDateField(f->text(), referenceYear());
        if (shown != f->text())
            f->setText(shown);
        return true;
    });
}

bool runLeavingCheck(QWidget *field)
{
    LeavingRule *rule = leavingRuleOf(field);
    if (!rule)
        return true;
    if (rule->pending)
        return false;
    return rule->runNow();
}

bool leavingRefusalPending(QWidget *field)
{
    const LeavingRule *rule = leavingRuleOf(field);
    return rule && rule->pending;
}

} // namespace qvx
