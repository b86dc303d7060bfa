/*
 * Provides the modal Messages window, which is used in two ways. showFindings fills it with check
 * findings and their field targets; a double-click or Enter on a line with a target records that
 * target and closes the window, and the target is returned. showModal shows plain text. When the
 * state holds an upload result, the first show appends the Courio confirmation lines, widens the
 * window to fit them and offers Print Confirmation, which passes the text to the supplied
 * callback.
 */
#include "validation/frm_messages.h"

#include "core/app_state.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "validation/validation.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace qvx {

namespace {
// The window was laid out in twips; 15 to a pixel at the usual 96 dots per inch.
// Those sizes are the least each part gets: a larger font makes them larger.
constexpr int tw(int twips)
{
    // Integer division drops the remainder: tw(1455) gives 97 pixels and tw(375) gives 25.
    return twips / 15;
}

// The confirmation's lines, and one to spare, show without scrolling, each on
// a line of its own.
constexpr int ShownLines = 14;
constexpr int ShownColumns = 60;

void fitButton(QPushButton *button)
{
    const QSize hint = button->sizeHint();
    button->setMinimumSize(std::max(tw(1455), hint.width()), std::max(tw(375), hint.height()));
}
} // namespace

frmMessages::frmMessages(Context ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmMessages"));
    setWindowTitle(QStringLiteral("Messages"));
    setModal(true);

    txtMsg = new QPlainTextEdit(this);
    txtMsg->setObjectName(QStringLiteral("txtMsg"));
    txtMsg->setReadOnly(true);
    txtMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QFontMetrics metrics = txtMsg->fontMetrics();
    // The document margin and the frame lie on both sides of the text, so each is doubled before
    // being added to the text width and height.
    const int border = 2 * int(txtMsg->document()->documentMargin()) + 2 * txtMsg->frameWidth();
    // For example, an average character width of 7 pixels gives 7 × 60 = 420, plus the border and
    // the scroll bar's width, which is then compared with tw(7935) = 529.
    const int textWidth =
        metrics.averageCharWidth() * ShownColumns + border + txtMsg->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int textHeight = metrics.lineSpacing() * ShownLines + border;
    txtMsg->setMinimumSize(std::max(tw(7935), textWidth), std::max(tw(2775), textHeight));

    cmdPrint = new QPushButton(QStringLiteral("&Print Confirmation"), this);
    cmdPrint->setObjectName(QStringLiteral("cmdPrint"));
    cmdPrint->setAutoDefault(false);
    // OK keeps its place when Print Confirmation is hidden.
    QSizePolicy keepPlace = cmdPrint->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    cmdPrint->setSizePolicy(keepPlace);

    cmdClose = new QPushButton(QStringLiteral("&OK"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setDefault(true);
    fitButton(cmdPrint);
    fitButton(cmdClose);

    lblHint = new QLabel(this);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setTextFormat(Qt::RichText);
    // The hint starts without the go-to-field sentence; setFindings adds it once some line has a
    // target.
    setHint(false);
    lblHint->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The link and the HelpContents shortcut both lead to the same help topic.
    connect(lblHint, &QLabel::linkActivated, this, &frmMessages::showMessageHelp);
    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, &frmMessages::showMessageHelp);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addSpacing(tw(1440 - 120));
    buttons->addWidget(cmdPrint);
    buttons->addSpacing(tw(3240 - 1440 - 1455));
    buttons->addWidget(cmdClose);
    buttons->addStretch(1);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(tw(120), tw(120), tw(120), tw(3900 - 3240 - 375));
    page->setSpacing(tw(3240 - 120 - 2775));
    page->addWidget(txtMsg, 1);
    page->addWidget(lblHint);
    page->addLayout(buttons);
    // The window opens at no less than tw(8265) × tw(3900), that is 551 × 260 pixels, and larger
    // when the widgets ask for more.
    resize(sizeHint().expandedTo(QSize(tw(8265), tw(3900))));

    // A line leads to its field by a double-click or by Enter, so the list
    // keeps a keyboard cursor.
    txtMsg->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtMsg->installEventFilter(this);
    txtMsg->viewport()->installEventFilter(this);
    connect(txtMsg, &QPlainTextEdit::cursorPositionChanged, this, &frmMessages::markCurrentLine);

    connect(cmdPrint, &QPushButton::clicked, this, &frmMessages::cmdPrint_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);

    // The list has no caption on the screen; the hint says how to use it.
    describeField(txtMsg, QStringLiteral("Messages"));
    lblHint->setBuddy(txtMsg);
    setEntryOrder({txtMsg, lblHint, cmdPrint, cmdClose});
}

void frmMessages::setHint(bool leadsToFields)
{
    const QString help = QStringLiteral("<a href=\"#messages\">Help on these messages</a> (F1)");
    lblHint->setText(leadsToFields
                         ? QStringLiteral("Double-click a line, or press Enter on it, to go to its field. ") + help
                         : help);
}

void frmMessages::setFindings(const QString &text, const QList<Finding> &findings)
{
    m_targets.clear();
    for (const Finding &f : findings)
        m_targets.append(f.target);
    setMessage(text);
    // Targets are padded or cut to the number of shown lines, so every line index has an entry;
    // the padding entries are default-built.
    m_targets.resize(txtMsg->document()->blockCount());
    setHint(std::any_of(m_targets.cbegin(), m_targets.cend(),
                        [](const FindingTarget &t) { return t.area != FindingTarget::None; }));
}

void frmMessages::goToLine(int line)
{
    // Out-of-range indexes and lines without a target are ignored, and the window stays open.
    if (line < 0 || line >= m_targets.size() || m_targets.at(line).area == FindingTarget::None)
        return;
    m_chosen = m_targets.at(line);
    accept();
}

void frmMessages::markCurrentLine()
{
    // m_targets is filled only by setFindings, so a plain message from showModal gets no
    // current-line highlight.
    if (m_targets.isEmpty())
        return;
    QTextEdit::ExtraSelection line;
    line.format.setBackground(palette().color(QPalette::Highlight).lighter(170));
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    line.cursor = txtMsg->textCursor();
    line.cursor.clearSelection();
    txtMsg->setExtraSelections({line});
}

bool frmMessages::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_targets.isEmpty()) {
        if (watched == txtMsg->viewport() && event->type() == QEvent::MouseButtonDblClick) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // The double-click is consumed even on a line without a target, so it never selects a
            // word in the list.
            goToLine(txtMsg->cursorForPosition(mouse->position().toPoint()).blockNumber());
            return true;
        }
        if (watched == txtMsg && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                const int line = txtMsg->textCursor().blockNumber();
                // Enter on a line without a target is not consumed and goes on to normal key
                // handling.
                if (line < m_targets.size() && m_targets.at(line).area != FindingTarget::None) {
                    goToLine(line);
                    return true;
                }
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmMessages::setMessage(const QString &text)
{
    m_text = text;
    QString shown = text;
    // CR LF pairs and lone CRs both become LF, so each message line is one text block and block
    // numbers match finding indexes. m_text keeps the original text for printing.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    txtMsg->setPlainText(shown);
}

void frmMessages::Form_Load()
{
    // The show event can arrive more than once; the flag keeps the confirmation lines from being
    // appended twice.
    if (m_loaded)
        return;
    m_loaded = true;
    if (m_ctx.state.resultKind == ResultKind::None) {
        cmdPrint->hide();
    } else {
        lblHint->hide();
        // The confirmation is built from the state and the clock at first show, so it carries the
        // time of showing, not of construction.
        setMessage(m_text + CourioConfirmationLines(m_ctx.state, m_ctx.clock.now()));
        fitToText();
    }
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmMessages::fitToText()
{
    // A receipt's lines (its SHA-256 alone is 64 digits) are longer and more
    // than the confirmation's own: the window grows to show them unbroken,
    // within the screen, and scrolls beyond that.
    const QFontMetrics metrics = txtMsg->fontMetrics();
    int widest = 0;
    const QStringList lines = txtMsg->toPlainText().split(QLatin1Char('\n'));
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int border = 2 * int(txtMsg->document()->documentMargin()) + 2 * txtMsg->frameWidth();
    // One spare line of height and two average characters of width keep the longest line clear of
    // the edge and the scroll bar.
    QSize wanted(widest + border + txtMsg->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                     2 * metrics.averageCharWidth(),
                 metrics.lineSpacing() * (int(lines.size()) + 1) + border);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // The room is the screen's free area minus everything in the window outside the list, and
        // the list may take nine tenths of it. For example, a free height of 1000 pixels with 80
        // pixels outside the list caps the list at 828.
        const QSize room = screen->availableGeometry().size() - (size() - txtMsg->size());
        wanted = wanted.boundedTo(room * 9 / 10);
    }
    txtMsg->setMinimumSize(txtMsg->minimumSize().expandedTo(wanted));
    // The window only grows here; it is never shrunk below its current size.
    resize(sizeHint().expandedTo(size()));
}

void frmMessages::cmdPrint_Click()
{
    // Without a callback, as in showFindings, the button does nothing. It is also hidden whenever
    // no upload result is shown.
    if (printConfirmation)
        printConfirmation(m_text);
}

void frmMessages::showMessageHelp()
{
    m_ctx.dialogs.showHelp(QStringLiteral("messages"));
}

void frmMessages::showEvent(QShowEvent *event)
{
    Form_Load();
    QDialog::showEvent(event);
}

std::optional<FindingTarget> frmMessages::showFindings(Context ctx, QWidget *parent, const QString &caption,
                                                       const QString &text, const QList<Finding> &findings)
{
    frmMessages window(ctx, parent);
    window.setFindings(text, findings);
    window.setWindowTitle(caption);
    window.exec();
    return window.chosenTarget();
}

void frmMessages::showModal(Context ctx, QWidget *parent, const QString &caption, const QString &text,
                            std::function<void(const QString &)> printConfirmation)
{
    frmMessages window(ctx, parent);
    window.setMessage(text);
    window.setWindowTitle(caption);
    window.printConfirmation = std::move(printConfirmation);
    window.exec();
}

} // namespace qvx
