#pragma once

#include <QObject>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <functional>

class QTableView;
class QWidget;

namespace qvx {

class Dialogs;
class DisplayGridModel;

// The list half of a window that edits one of the report's row lists in place
// (the officials, the branches): a grid with a row for every entry the window
// allows, entry fields for one row, and buttons that act on the list at once.
// The window says how its fields and the report's rows meet and what it does
// after each button; the moves between fields, list and grid are here, so the
// two lists cannot drift apart in how they add, update, delete and compact.
class RowListEditor
{
public:
    // One of the report's lists.
    struct List
    {
        int limit = 0;        // the most entries; the grid has this many rows
        QString limitMessage; // what Add says when the list is full
        std::function<int()> count;
        std::function<void(int)> setCount;
        std::function<void(int)> blank;             // empties one row
        std::function<void()> compact;              // closes the gaps, dropping rows with a blank key
        std::function<QStringList(int)> shownCells; // a row's cells in the grid, before its row number
        // Runs a change of the list and keeps it as a step called text that
        // can be undone; without it the change just runs.
        std::function<void(const QString &text, const std::function<void()> &change)> record;
        QString entryName;   // names the steps: "Add Official", "Delete Branch"
        QString entriesName; // and those of several: "Delete 3 Officials"
    };
    // The window's entry fields.
    struct Fields
    {
        std::function<void(int)> store; // the fields into a row of the list
        std::function<void(int)> load;  // a row of the list into the fields
        std::function<void()> clear;    // empties the fields
        // A window that stays open while the report under it is replaced
        // reloads its current row with every refresh, so its fields never show
        // an entry of the report before, which an Update would write back.
        bool reloadOnRefresh = false;
    };

    // The list's four buttons, Add, Update, Delete and Clear, named and
    // captioned alike in every list window. Enter in a field presses none of
    // them: each edits the list at once.
    struct Buttons
    {
        QPushButton *add;
        QPushButton *update;
        QPushButton *remove;
        QPushButton *clear;
    };
    static Buttons makeButtons(QWidget *owner);
    // Binds the window's buttons cmdAdd ... cmdClear to its routines
    // cmdAdd_Click ... cmdClear_Click.
    template <typename Window> static void connectButtons(Window *window)
    {
        QObject::connect(window->cmdAdd, &QPushButton::clicked, window, &Window::cmdAdd_Click);
        QObject::connect(window->cmdUpdate, &QPushButton::clicked, window, &Window::cmdUpdate_Click);
        QObject::connect(window->cmdDelete, &QPushButton::clicked, window, &Window::cmdDelete_Click);
        QObject::connect(window->cmdClear, &QPushButton::clicked, window, &Window::cmdClear_Click);
    }

    RowListEditor(Dialogs &dialogs, QTableView *grid, DisplayGridModel *model, List list, Fields fields);

    // The grid's current row, -1 when there is none.
    int currentRow() const;
    // Makes row current and loads it, also when it already was current.
    void select(int row);
    // Selects row and shows it with up to four rows above it.
    void show(int row);
    // Moves to the first empty row, which empties the fields. A full list has
    // none: the fields are emptied without a current row, and the answer is false.
    bool selectFirstEmptyRow();
    // The grid refilled from the list, each row with its row number last.
    void refresh();
    // After the list was put back by an undo or redo: the grid refilled and
    // the current row loaded again, so the fields show what the row now holds
    // and an Update cannot write an entry of the list before over it.
    void reloadAfterRestore();

    // Stores the fields as a new last entry and refreshes. The row stored, or
    // -1 when the list is full, which the user is told.
    int add();
    // Stores the fields over the current entry and refreshes. False, with
    // nothing done, when the current row is beyond the list: an entry there
    // would show in the grid without being part of the report, so the window
    // adds it instead.
    bool update();
    // Removes the entries of the rows selected in the grid (the current one
    // when no other is), as one step, closes the gaps and stays on the first
    // of their rows. False when no selected row holds an entry.
    bool remove();

private:
    // Applies change to the current entry, then refreshes and stays on its
    // row; false, with nothing done, when the current row holds no entry.
    bool onCurrentEntry(const QString &step, const std::function<void(int)> &change);
    void record(const QString &step, const std::function<void()> &change);

    Dialogs &m_dialogs;
    QTableView *m_grid;
    DisplayGridModel *m_model;
    List m_list;
    Fields m_fields;
};

} // namespace qvx
