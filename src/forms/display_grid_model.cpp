/*
 * Keeps a rows-by-cells grid of texts in one flat list, row after row, and serves it to a
 * read-only view. The owning window clears and sets cells, then calls redraw once so the whole
 * shown area is repainted.
 */
#include "forms/display_grid_model.h"

namespace qvx {

DisplayGridModel::DisplayGridModel(int rows, int cells, QStringList captions, QObject *parent)
    : QAbstractTableModel(parent), m_rows(rows), m_cells(cells), m_captions(std::move(captions)),
      m_table(qsizetype(rows) * cells)
{
}

int DisplayGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DisplayGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_captions.size());
}

QVariant DisplayGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || index.column() >= m_cells)
        return {};
    // The tooltip gives the same text, so a cell too narrow for its text can still be read.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return cell(index.row(), index.column());
    return {};
}

QVariant DisplayGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_captions.size() ? QVariant(m_captions.at(section)) : QVariant();
    // Row headers number the rows from 1.
    return section + 1;
}

Qt::ItemFlags DisplayGridModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QString DisplayGridModel::cell(int row, int cell) const
{
    if (row < 0 || row >= m_rows || cell < 0 || cell >= m_cells)
        return {};
    return m_table.at(qsizetype(row) * m_cells + cell);
}

void DisplayGridModel::clearCells()
{
    for (QString &c : m_table)
        c.clear();
}

void DisplayGridModel::setCell(int row, int cell, const QString &text)
{
    // Positions outside the grid are ignored, just as cell() answers empty for them.
    if (row < 0 || row >= m_rows || cell < 0 || cell >= m_cells)
        return;
    m_table[qsizetype(row) * m_cells + cell] = text;
}

void DisplayGridModel::redraw()
{
    // An empty grid raises nothing, since index(m_rows - 1, …) would not be valid with no rows or
    // captions.
    if (m_rows > 0 && !m_captions.isEmpty())
        emit dataChanged(index(0, 0), index(m_rows - 1, int(m_captions.size()) - 1), {Qt::DisplayRole});
}

} // namespace qvx
