#pragma once

#include "platform/blanks.h"
#include "report/report.h"

#include <array>

namespace qvx {

// Closes the gaps in one of the report's lists: the rows whose key cell holds
// more than blanks move up in their order with cells 0..lastCell, every other
// row comes back empty, and the list's count becomes the number kept, so a
// dropped row leaves no phantom entry at the end. Every storage row is walked,
// the spare ones beyond a window's limit included, so a row a file put there
// is not lost. Answers the number kept.
template <int Rows, typename Row>
int compactRows(Report &r, const Row &(Report::*rowAt)(int) const, void (Report::*setRow)(int, const Row &),
                void (Report::*setCount)(int), int keyCell, int lastCell)
{
    std::array<Row, Rows> fresh{};
    int kept = 0;
    for (int row = 0; row < Rows; ++row) {
        const Row &values = (r.*rowAt)(row);
        // Blanks only: a name of a tab or a no-break space counts as filled
        // in for validation, so it must not vanish here unannounced.
        if (isBlank(values[keyCell]))
            continue;
        for (int c = 0; c <= lastCell; ++c)
            fresh[kept][c] = values[c];
        ++kept;
    }
    for (int row = 0; row < Rows; ++row)
        (r.*setRow)(row, fresh[row]);
    (r.*setCount)(kept);
    return kept;
}

} // namespace qvx
