#pragma once

#include "core/context.h"
#include "report/row_import.h"

#include <QDate>
#include <QDialog>
#include <QKeySequence>
#include <QList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace qvx {

// The look at a paste or import before anything changes: every row with what
// its cells will store, what was refused and why, and the one choice of
// taking all the good rows or none.
class frmPastePreview : public QDialog
{
    Q_OBJECT
public:
    // title names the command ("Paste Officials"); source says where the
    // text came from ("the clipboard", a file's name).
    // replacing: how many rows would take the list's place when they replace
    // it rather than follow it; 0 offers no replacing (an empty list).
    // warnings, one list per row of plan (or none at all), are what Check
    // will report about the row once it is in the list: shown, not refused.
    // blanking: how many rows would be added with their refused cells left
    // blank; offered only when that is more than plan adds.
    frmPastePreview(const ImportPlan &plan, const QString &title, const QString &source, QWidget *parent = nullptr,
                    int replacing = 0, const QList<QStringList> &warnings = {}, int blanking = 0);

    QLabel *lblSummary;
    QTableWidget *grdPreview; // the line, what becomes of the row, then the list's columns
    QPlainTextEdit *txtRefusals;
    QPlainTextEdit *txtWarnings; // what Check will report, line by line
    QPushButton *cmdAddRows;
    QPushButton *cmdReplaceRows; // shown only when replacing is offered
    QPushButton *cmdAddBlanked;  // the rows with refused cells blank; shown when offered
    QPushButton *cmdCancel;

    // What exec() answers when the rows are to replace the list.
    static constexpr int ReplaceResult = 2;
    // And when they are to be added with their refused cells blank.
    static constexpr int BlankedResult = 3;

    static constexpr int LineColumn = 0;
    static constexpr int ResultColumn = 1;
    static constexpr int FirstFieldColumn = 2;
};

// Reads text as rows for list, shows the preview and, when the user takes
// them, appends the good rows to the report's list, or puts them in place of
// the whole list, as one step that can be undone. Nothing changes otherwise. The answer is the list row of the first
// row added, -1 when none was. A text that cannot be read at all is refused
// with a message.
int PasteRows(Context &ctx, QWidget *parent, RowList list, const QString &text, const QString &title,
              const QString &source);
// Pastes the text on the clipboard.
int PasteClipboardRows(Context &ctx, QWidget *parent, RowList list);
// Asks for a CSV or tab-separated file and pastes its text; Cancel in the file
// dialog ends it with nothing changed.
int ImportRows(Context &ctx, QWidget *parent, RowList list);

// What Check will report, once the rows plan takes are in report's list,
// about each of them: one list per row of plan, empty for a row not taken.
QList<QStringList> checkWarnings(const ImportPlan &plan, const Report &report, const QDate &today);

// The keys of Redo: Ctrl+Y as on Windows, where the program's users come
// from, and the platform's own beside it.
QList<QKeySequence> redoKeys();

// The names of the commands, as menus and steps show them.
QString pasteTitle(RowList list);
QString importTitle(RowList list);
QString replaceTitle(RowList list); // "Replace All Officials"

} // namespace qvx
