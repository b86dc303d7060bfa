/*
 * Shows the program's message boxes, input boxes and file dialogs as Qt widgets owned by m_owner.
 * message builds a QMessageBox from a style word: its 0x70 bits pick the icon and its low three
 * bits pick the button set, whose first button is the default. The button that was clicked is
 * mapped back to a MsgResult. Cancelled input boxes give a null QString, while cancelled open and
 * save dialogs throw a RuntimeError numbered DialogCancelled. A file name containing '*' is taken
 * as a filter pattern, not as a place to start.
 */
#include "platform/qt_dialogs.h"

#include "platform/runtime_error.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace qvx {

// An empty title shows the application title instead.
static QString shownTitle(const QString &title) { return title.isEmpty() ? applicationTitle() : title; }

MsgResult QtDialogs::message(const QString &prompt, int style, const QString &title)
{
    QMessageBox box(m_owner);
    box.setWindowTitle(shownTitle(title));
    // The old boxes used CR or CR LF for line breaks.
    QString text = prompt;
    // CR LF must be replaced before a lone CR: the other order would turn "a\r\nb" into "a\n\nb",
    // two breaks where one was meant.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setText(text);
    // Icon bits matching none of the four cases show no icon.
    switch (style & 0x70) {
    case Critical: box.setIcon(QMessageBox::Critical); break;
    case Question: box.setIcon(QMessageBox::Question); break;
    case Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Information: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    // Each Qt button is paired with its answer, so one list fixes both the order in which buttons
    // are added and what a click returns.
    struct B { QMessageBox::StandardButton button; MsgResult result; };
    QList<B> buttons;
    switch (style & 7) {
    case OKCancel: buttons = {{QMessageBox::Ok, MsgResult::OK}, {QMessageBox::Cancel, MsgResult::Cancel}}; break;
    case AbortRetryIgnore:
        buttons = {{QMessageBox::Abort, MsgResult::Abort}, {QMessageBox::Retry, MsgResult::Retry}, {QMessageBox::Ignore, MsgResult::Ignore}};
        break;
    case YesNoCancel:
        buttons = {{QMessageBox::Yes, MsgResult::Yes}, {QMessageBox::No, MsgResult::No}, {QMessageBox::Cancel, MsgResult::Cancel}};
        break;
    case YesNo: buttons = {{QMessageBox::Yes, MsgResult::Yes}, {QMessageBox::No, MsgResult::No}}; break;
    case RetryCancel: buttons = {{QMessageBox::Retry, MsgResult::Retry}, {QMessageBox::Cancel, MsgResult::Cancel}}; break;
    // Any other value, OKOnly included, gives a single OK button, so buttons is never empty when
    // front() is read below.
    default: buttons = {{QMessageBox::Ok, MsgResult::OK}}; break;
    }
    for (const B &b : buttons)
        box.addButton(b.button);
    box.setDefaultButton(buttons.front().button);
    const bool hasCancel = (style & 7) == OKCancel || (style & 7) == YesNoCancel || (style & 7) == RetryCancel;
    // Escape answers Cancel when the set has one, and OK for an OK-only box; other sets get no
    // escape button here.
    if (hasCancel)
        box.setEscapeButton(QMessageBox::Cancel);
    else if ((style & 7) == OKOnly)
        box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    // A box closed without a button matches no entry, and the fallback below answers.
    const auto clicked = box.standardButton(box.clickedButton());
    for (const B &b : buttons)
        if (b.button == clicked)
            return b.result;
    // Closed with the window's close button: the box's cancelling answer.
    if (hasCancel)
        return MsgResult::Cancel;
    // A closed Yes/No box answers No; every other set answers OK.
    return (style & 7) == YesNo ? MsgResult::No : MsgResult::OK;
}

QString QtDialogs::input(const QString &prompt, const QString &title, const QString &defaultText)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(m_owner, shownTitle(title), prompt, QLineEdit::Normal, defaultText, &ok);
    // Cancel gives a null QString, whatever was typed.
    return ok ? text : QString();
}

QString QtDialogs::maskedInput(const QString &prompt, const QString &title)
{
    bool ok = false;
    // Password echo mode hides what is typed, and the box starts empty.
    const QString text = QInputDialog::getText(m_owner, shownTitle(title), prompt, QLineEdit::Password, QString(), &ok);
    return ok ? text : QString();
}

static bool isPattern(const QString &fileName)
{
    // Any '*' in the name makes it a pattern.
    return fileName.contains(QLatin1Char('*'));
}

// A pattern such as "*.txt;*.xml" is no place to start from.
static QString startPath(const QString &fileName)
{
    return isPattern(fileName) ? QString() : fileName;
}

// The old dialog took a pattern typed as the file name as the filter in force,
// so "*.txt;*.qvx;*.xml" showed all three kinds at once. Here the pattern
// becomes a filter of its own, listed first and chosen.
struct QtFilter
{
    // Qt's filter string, with entries separated by ";;".
    QString filters;
    // The filter that is chosen first; it stays empty when the file name was no pattern.
    QString selected;
};

static QtFilter qtFilterFor(const FileDialogRequest &request)
{
    QtFilter out{toQtFilter(request.filter), QString()};
    if (!isPattern(request.fileName))
        return out;
    QString patterns = request.fileName;
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // For example, "*.txt;*.xml" becomes "*.txt;*.xml (*.txt *.xml)": the name stays as the label
    // and the blank-separated patterns go in the brackets.
    out.selected = request.fileName + QStringLiteral(" (") + patterns.simplified() + QLatin1Char(')');
    // The pattern's filter goes first, and ";;" is used only when other filters follow it.
    out.filters = out.filters.isEmpty() ? out.selected : out.selected + QStringLiteral(";;") + out.filters;
    return out;
}

QString QtDialogs::openFile(const FileDialogRequest &request)
{
    // This is not const because Qt may write the user's chosen filter back through
    // &filter.selected.
    QtFilter filter = qtFilterFor(request);
    const QString path = QFileDialog::getOpenFileName(m_owner, request.title, startPath(request.fileName),
                                                      filter.filters, &filter.selected);
    // An empty path means the user closed the dialog without choosing.
    if (path.isEmpty())
        throw RuntimeError::fromNumber(RuntimeError::DialogCancelled, QStringLiteral("CommonDialog"));
    return path;
}

QString QtDialogs::saveFile(const FileDialogRequest &request)
{
    QtFilter filter = qtFilterFor(request);
    const QString path = QFileDialog::getSaveFileName(m_owner, request.title, startPath(request.fileName),
                                                      filter.filters, &filter.selected);
    if (path.isEmpty())
        throw RuntimeError::fromNumber(RuntimeError::DialogCancelled, QStringLiteral("CommonDialog"));
    return path;
}

} // namespace qvx
