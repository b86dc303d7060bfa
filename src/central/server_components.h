#pragma once

#include "platform/automation.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace qvx {

// A two-dimensional answer of the data object, indexed (row, column) from 0.
// The rows with data are 0 .. rowUpperBound() - 1 and the columns
// 0 .. columnUpperBound() - 1, so an upper row bound of 0 means no rows. Cells
// keep the server's own types (a number stays a number), because the callers
// convert some of them with the leading blank of a non-negative number.
class ResultArray
{
public:
    ResultArray() = default;
    ResultArray(int rows, int columns) : m_rows(rows), m_columns(columns), m_cells(rows * columns) {}
    // cells row after row; a list of another length gives an empty array.
    ResultArray(int rows, int columns, QList<QVariant> cells)
    {
        if (rows < 0 || columns < 0 || cells.size() != qsizetype(rows) * columns)
            return;
        m_rows = rows;
        m_columns = columns;
        m_cells = std::move(cells);
    }

    int rowUpperBound() const { return m_rows; }
    int columnUpperBound() const { return m_columns; }
    bool isEmpty() const { return m_rows == 0; }

    QVariant value(int row, int column) const
    {
        if (row < 0 || column < 0 || row >= m_rows || column >= m_columns)
            return {};
        return m_cells.at(row * m_columns + column);
    }
    // The cell as text; a null value gives the empty text. A driver hands a
    // NULL number over as a null of the column's type, whose own text is "0".
    QString text(int row, int column) const
    {
        if (row < 0 || column < 0 || row >= m_rows || column >= m_columns)
            return {};
        // By reference: a caller reading every cell of a large answer (the
        // filing status) would otherwise copy each QVariant once more.
        const QVariant &v = m_cells.at(row * m_columns + column);
        return v.isNull() ? QString() : v.toString();
    }
    void set(int row, int column, const QVariant &v) { m_cells[row * m_columns + column] = v; }

private:
    int m_rows = 0;
    int m_columns = 0;
    QList<QVariant> m_cells;
};

// The report as the upload hands it to the data object: the 26 header slots,
// then one list of cells per official (12 cells; count rows) and per branch
// (8 cells; count rows).
using TextTable = QList<QStringList>;

// The agency's data object, class KorvelSvr.ClsTheRDO, obtained from the pool.
class DataObject : public AutomationObject
{
public:
    virtual void setComputerName(const QString &name) = 0;
    virtual void setUserName(const QString &name) = 0;
    virtual void setSecurityFlag(const QString &flag) = 0;

    // Runs one result query. A non-blank errorText on return means failure.
    virtual ResultArray MyResultSet(const QString &sql, int cursorType, int lockType, QString &errorText) = 0;

    // Stores one report whole or not at all. On return errorText, trimmed, is
    // empty when the report was stored; otherwise it says why not.
    virtual long AddReport(QStringList &header, TextTable &officials, TextTable &branches, int arg4, int arg5,
                           bool arg6, QString &errorText) = 0;

    virtual void CloseIt() = 0;

    static inline const QString ClassName = QStringLiteral("KorvelSvr.ClsTheRDO");
};

// The agency's object pool, class ZembraProj.ZembraClass. Success of the two
// instance calls is seen only in the instance numbers turning non-negative.
class ObjectPool : public AutomationObject
{
public:
    virtual qint16 objGetProjInstance(const QString &projectName, qint16 &projectInstance) = 0;
    virtual std::unique_ptr<DataObject> objGetClassInstance(const QString &className, qint16 &projectInstance,
                                                            qint16 &classInstance) = 0;
    virtual qint16 ReturnProjInstance(qint16 &projectInstance, qint16 &classInstance) = 0;

    static inline const QString ClassName = QStringLiteral("ZembraProj.ZembraClass");
    static inline const QString ProjectName = QStringLiteral("KorvelSvr.ClsPoolInterface");
};

} // namespace qvx
