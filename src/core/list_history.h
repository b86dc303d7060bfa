#pragma once

#include "report/report.h"
#include "report/row_import.h"

#include <QObject>
#include <QUndoStack>
#include <functional>
#include <optional>

namespace qvx {

// The steps by which the report's officials and branch lists were changed, so
// each can be undone and redone: add, update, delete with its compaction, and
// a paste or import. It belongs to the report, not to a window: the branches
// window is made afresh at every opening and finds the steps made before.
// Another report taking this one's place clears it.
class ListHistory : public QObject
{
    Q_OBJECT
public:
    // The most steps kept; the oldest go first.
    static constexpr int StepLimit = 100;

    // report and reportChanged are the program's report and its flag; they
    // live as long as the history.
    ListHistory(Report &report, bool &reportChanged);
    ~ListHistory() override;

    // Runs change on the report's list and keeps what it did as one step
    // called text, when it changed the list at all (an Update that stores
    // what was there is no step). marksChanged sets the report-changed flag,
    // for a change that no typing in a field has set it for.
    bool record(RowList list, const QString &text, const std::function<void()> &change, bool marksChanged = false);

    bool canUndo() const { return m_stack.canUndo(); }
    bool canRedo() const { return m_stack.canRedo(); }
    // The list the next undo or redo acts on; none when there is no step.
    std::optional<RowList> nextUndo() const;
    std::optional<RowList> nextRedo() const;
    // What the next undo or redo would do ("Delete Official"), "" for none.
    QString undoText() const { return m_stack.undoText(); }
    QString redoText() const { return m_stack.redoText(); }

    // Puts the list back as it was before the last step, or as it was after
    // the step undone last; either marks the report changed. A list that was
    // changed since in a way no step records (the officials' names cleaned
    // for an upload) is left alone and the steps are forgotten, since putting
    // an older list back would undo that change too: the answer is then
    // false, as when there is no step.
    bool undo();
    bool redo();
    // Forgets every step, for a report that takes this one's place.
    void clear();

    QUndoStack &stack() { return m_stack; }

    // The list as it stands, every storage row of it, with its count.
    struct Snapshot
    {
        RowList list = RowList::Officials;
        int count = 0;
        std::vector<Report::OfficialRow> officials;
        std::vector<Report::BranchRow> branches;
        bool operator==(const Snapshot &other) const = default;
    };
    Snapshot snapshot(RowList list) const;
    void restore(const Snapshot &snapshot);

signals:
    // A step was undone or redone on list: the windows showing it refill.
    void restored(RowList list);
    // canUndo, canRedo or their texts may have changed.
    void stepsChanged();

private:
    Report &m_report;
    bool &m_reportChanged;
    QUndoStack m_stack;
};

} // namespace qvx
