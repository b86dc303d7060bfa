/*
 * Carries out a row list window's buttons through the List and Fields callbacks, holding no rows
 * of its own. Each change runs through the list's recorder when it has one, so it can be undone.
 * After it, refresh rewrites the grid from the list and select loads the row back into the fields.
 * Add writes at the row count, Update and Delete act on the current row, and a multiple Delete
 * blanks all its rows before one compact.
 */
#include "forms/row_list_editor.h"

#include "forms/display_grid_model.h"
#include "forms/form_support.h"
#include "platform/dialogs.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

#include <algorithm>

namespace qvx {

RowListEditor::Buttons RowListEditor::makeButtons(QWidget *owner)
{
    const auto button = [owner](const char *name, const char *caption) {
        auto *b = named<QPushButton>(owner, QLatin1String(name));
        b->setText(QLatin1String(caption));
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumWidth(90);
        return b;
    };
    return {button("cmdAdd", "&Add"), button("cmdUpdate", "&Update"), button("cmdDelete", "&Delete"),
            button("cmdClear", "&Clear")};
}

RowListEditor::RowListEditor(Dialogs &dialogs, QTableView *grid, DisplayGridModel *model, List list, Fields fields)
    : m_dialogs(dialogs), m_grid(grid), m_model(model), m_list(std::move(list)), m_fields(std::move(fields))
{
    // Ctrl- and Shift-click pick several rows, for Delete to remove at once.
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

int RowListEditor::currentRow() const
{
    return currentGridRow(m_grid);
}

void RowListEditor::select(int row)
{
    selectRow(m_grid, row, m_fields.load);
}

void RowListEditor::show(int row)
{
    select(row);
    scrollGridBack(m_grid, row, 4);
}

bool RowListEditor::selectFirstEmptyRow()
{
    const int count = m_list.count();
    // Row count is the first empty row: with 3 entries and a limit of 50, row 3 is shown and its
    // empty cells load into the fields.
    if (count < m_list.limit) {
        // The last few entries stay in sight above the new one.
        show(count);
        return true;
    }
    m_grid->selectionModel()->clearCurrentIndex();
    m_grid->selectionModel()->clearSelection();
    m_fields.clear();
    return false;
}

void RowListEditor::refresh()
{
    m_model->clearCells();
    // The model's last cell holds the row number: with six cells, cells 0 to 4 take the list's
    // values and cell 5 the number counted from 0, and any further values are dropped.
    const int numberCell = m_model->cellCount() - 1;
    for (int row = 0; row < m_list.limit; ++row) {
        const QStringList cells = m_list.shownCells(row);
        for (int c = 0; c < cells.size() && c < numberCell; ++c)
            m_model->setCell(row, c, cells[c]);
        m_model->setCell(row, numberCell, QString::number(row));
    }
    m_model->redraw();
    if (m_fields.reloadOnRefresh)
        if (const int row = currentRow(); row >= 0)
            m_fields.load(row);
}

void RowListEditor::reloadAfterRestore()
{
    refresh();
    if (const int row = currentRow(); row >= 0)
        m_fields.load(row);
}

void RowListEditor::record(const QString &step, const std::function<void()> &change)
{
    if (m_list.record)
        m_list.record(step + QLatin1Char(' ') + m_list.entryName, change);
    else
        change();
}

int RowListEditor::add()
{
    // Count 3 stores the fields in row 3 and raises the count to 4.
    const int row = m_list.count();
    if (row >= m_list.limit) {
        m_dialogs.message(m_list.limitMessage, OKOnly | Information, QStringLiteral("Quorix"));
        return -1;
    }
    record(QStringLiteral("Add"), [&] {
        m_fields.store(row);
        m_list.setCount(row + 1);
    });
    refresh();
    return row;
}

bool RowListEditor::onCurrentEntry(const QString &step, const std::function<void(int)> &change)
{
    const int row = currentRow();
    if (row < 0 || row >= m_list.count())
        return false;
    record(step, [&] { change(row); });
    refresh();
    select(row);
    return true;
}

bool RowListEditor::update()
{
    return onCurrentEntry(QStringLiteral("Update"), m_fields.store);
}

bool RowListEditor::remove()
{
    QList<int> rows;
    // Grid rows past the count hold no entry and are skipped.
    for (const QModelIndex &index : m_grid->selectionModel()->selectedRows())
        if (index.row() < m_list.count())
            rows << index.row();
    if (rows.size() <= 1)
        return onCurrentEntry(QStringLiteral("Delete"), [this](int row) {
            m_list.blank(row);
            m_list.compact();
        });
    std::sort(rows.begin(), rows.end());
    // One step: a single Undo brings every one of them back.
    const QString step = QStringLiteral("Delete ") + QString::number(rows.size()) + QLatin1Char(' ') +
                         (m_list.entriesName.isEmpty() ? m_list.entryName : m_list.entriesName);
    // Every chosen row is blanked before compact runs, so the indices still name the chosen
    // entries while they are emptied.
    const auto change = [&] {
        for (const int row : rows)
            m_list.blank(row);
        m_list.compact();
    };
    // Recorded directly, since record would append entryName to a step that already names its
    // entries.
    if (m_list.record)
        m_list.record(step, change);
    else
        change();
    refresh();
    // Stays on the first deleted row, or on the new first empty row: deleting rows 4 and 5 of 6
    // leaves 4 entries and selects row 4.
    select(std::min(rows.first(), m_list.count()));
    return true;
}

} // namespace qvx
