#include "core/list_history.h"

#include <QUndoCommand>

namespace qvx {

namespace {

// One step: the list before it and after it. Whole lists are kept rather than
// the rows a step touched, since a delete's compaction may move every row; the
// cells are shared texts, so a copy costs little.
class ListStep : public QUndoCommand
{
public:
    ListStep(ListHistory &history, const QString &text, ListHistory::Snapshot before, ListHistory::Snapshot after)
        : QUndoCommand(text), m_history(history), m_before(std::move(before)), m_after(std::move(after))
    {
    }

    RowList list() const { return m_before.list; }
    const ListHistory::Snapshot &before() const { return m_before; }
    const ListHistory::Snapshot &after() const { return m_after; }

    void undo() override { m_history.restore(m_before); }
    void redo() override
    {
        // The change itself was made before the step was pushed.
        if (m_pushed)
            m_history.restore(m_after);
        m_pushed = true;
    }

private:
    ListHistory &m_history;
    ListHistory::Snapshot m_before;
    ListHistory::Snapshot m_after;
    bool m_pushed = false;
};

} // namespace

ListHistory::ListHistory(Report &report, bool &reportChanged) : m_report(report), m_reportChanged(reportChanged)
{
    m_stack.setUndoLimit(StepLimit);
    connect(&m_stack, &QUndoStack::indexChanged, this, &ListHistory::stepsChanged);
    connect(&m_stack, &QUndoStack::cleanChanged, this, &ListHistory::stepsChanged);
}

ListHistory::~ListHistory()
{
    // The steps go while the report they restore is still there.
    m_stack.clear();
}

ListHistory::Snapshot ListHistory::snapshot(RowList list) const
{
    Snapshot s;
    s.list = list;
    if (list == RowList::Officials) {
        s.count = m_report.officialCount();
        s.officials.reserve(Report::OfficialRows);
        for (int r = 0; r < Report::OfficialRows; ++r)
            s.officials.push_back(m_report.officialRow(r));
    } else {
        s.count = m_report.branchCount();
        s.branches.reserve(Report::BranchRows);
        for (int r = 0; r < Report::BranchRows; ++r)
            s.branches.push_back(m_report.branchRow(r));
    }
    return s;
}

void ListHistory::restore(const Snapshot &s)
{
    if (s.list == RowList::Officials) {
        for (int r = 0; r < Report::OfficialRows; ++r)
            m_report.setOfficialRow(r, s.officials[static_cast<size_t>(r)]);
        m_report.setOfficialCount(s.count);
    } else {
        for (int r = 0; r < Report::BranchRows; ++r)
            m_report.setBranchRow(r, s.branches[static_cast<size_t>(r)]);
        m_report.setBranchCount(s.count);
    }
    // Putting a list back is an edit of the report like any other: it has
    // not been saved in this form.
    m_reportChanged = true;
    emit restored(s.list);
}

bool ListHistory::record(RowList list, const QString &text, const std::function<void()> &change, bool marksChanged)
{
    Snapshot before = snapshot(list);
    change();
    Snapshot after = snapshot(list);
    if (before == after)
        return false;
    if (marksChanged)
        m_reportChanged = true;
    m_stack.push(new ListStep(*this, text, std::move(before), std::move(after)));
    return true;
}

static const ListStep *stepAt(const QUndoStack &stack, int index)
{
    return index >= 0 && index < stack.count() ? dynamic_cast<const ListStep *>(stack.command(index)) : nullptr;
}

std::optional<RowList> ListHistory::nextUndo() const
{
    if (const ListStep *step = stepAt(m_stack, m_stack.index() - 1))
        return step->list();
    return std::nullopt;
}

std::optional<RowList> ListHistory::nextRedo() const
{
    if (const ListStep *step = stepAt(m_stack, m_stack.index()))
        return step->list();
    return std::nullopt;
}

bool ListHistory::undo()
{
    const ListStep *step = stepAt(m_stack, m_stack.index() - 1);
    if (!step)
        return false;
    if (snapshot(step->list()) != step->after()) {
        clear();
        return false;
    }
    m_stack.undo();
    return true;
}

bool ListHistory::redo()
{
    const ListStep *step = stepAt(m_stack, m_stack.index());
    if (!step)
        return false;
    if (snapshot(step->list()) != step->before()) {
        clear();
        return false;
    }
    m_stack.redo();
    return true;
}

void ListHistory::clear()
{
    m_stack.clear();
    emit stepsChanged();
}

} // namespace qvx
