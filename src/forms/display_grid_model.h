#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

namespace qvx {

// The display copy behind a read-only grid: a fixed number of rows of text
// cells, refilled from the report by the window that owns it. Only the first
// captions.size() cells of a row are shown; the cells after them are keys.
class DisplayGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    DisplayGridModel(int rows, int cells, QStringList captions, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int cellCount() const { return m_cells; }
    QString cell(int row, int cell) const;

    // Fill the table, then redraw() once; rows keep their place, so the view's
    // current row survives a refill.
    void clearCells();
    void setCell(int row, int cell, const QString &text);
    void redraw();

private:
    int m_rows;
    int m_cells;
    QStringList m_captions;
    QList<QString> m_table;
};

} // namespace qvx
