/*
 * Holds one report in fixed arrays and checks every access: each getter and setter first passes
 * its slot, row or column through checkIndex, which throws rather than reaching past the arrays.
 * The counts are kept apart from the storage, so appendOfficial and appendBranch write the row at
 * the current count and only then raise it.
 */
#include "report/report.h"

#include "platform/runtime_error.h"

namespace qvx {

// Accepts 0..size-1; a negative or too large index throws RuntimeError with IndexOutOfRange and
// QVX5, so no caller gets a reference outside the arrays.
static void checkIndex(int index, int size)
{
    if (index < 0 || index >= size)
        throw RuntimeError::fromNumber(RuntimeError::IndexOutOfRange, QStringLiteral("QVX5"));
}

// A fresh Report: every slot and cell empty, both counts 0.
void Report::clear() { *this = Report(); }

const QString &Report::header(int slot) const
{
    checkIndex(slot, HeaderSlots);
    return m_header[slot];
}

void Report::setHeader(int slot, const QString &value)
{
    checkIndex(slot, HeaderSlots);
    m_header[slot] = value;
}

void Report::setOfficialCount(int count)
{
    // A count may equal the row total, so 0..51 passes and 52 throws.
    checkIndex(count, OfficialRows + 1);
    m_officialCount = static_cast<qint16>(count);
}

void Report::setBranchCount(int count)
{
    checkIndex(count, BranchRows + 1);
    m_branchCount = static_cast<qint16>(count);
}

const QString &Report::official(int row, int column) const
{
    checkIndex(row, OfficialRows);
    checkIndex(column, OfficialColumns);
    return m_officials[row][column];
}

void Report::setOfficial(int row, int column, const QString &value)
{
    checkIndex(row, OfficialRows);
    checkIndex(column, OfficialColumns);
    m_officials[row][column] = value;
}

const Report::OfficialRow &Report::officialRow(int row) const
{
    checkIndex(row, OfficialRows);
    return m_officials[row];
}

void Report::setOfficialRow(int row, const OfficialRow &values)
{
    checkIndex(row, OfficialRows);
    m_officials[row] = values;
}

void Report::appendOfficial(const OfficialRow &values)
{
    // The check runs before the increment: with all 51 rows in use it throws and the count stays
    // 51.
    setOfficialRow(m_officialCount, values);
    ++m_officialCount;
}

void Report::blankOfficial(int row)
{
    checkIndex(row, OfficialRows);
    // Column 13 keeps its value, and the count does not change.
    for (int c = 0; c <= ocol::acctnumber; ++c)
        m_officials[row][c].clear();
}

const QString &Report::branch(int row, int column) const
{
    checkIndex(row, BranchRows);
    checkIndex(column, BranchColumns);
    return m_branches[row][column];
}

void Report::setBranch(int row, int column, const QString &value)
{
    checkIndex(row, BranchRows);
    checkIndex(column, BranchColumns);
    m_branches[row][column] = value;
}

const Report::BranchRow &Report::branchRow(int row) const
{
    checkIndex(row, BranchRows);
    return m_branches[row];
}

void Report::setBranchRow(int row, const BranchRow &values)
{
    checkIndex(row, BranchRows);
    m_branches[row] = values;
}

void Report::appendBranch(const BranchRow &values)
{
    setBranchRow(m_branchCount, values);
    ++m_branchCount;
}

} // namespace qvx
