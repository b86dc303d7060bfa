// What the harnesses share: a finding aborts with a message, so libFuzzer keeps
// the input as a crash.
#pragma once

#include "report/report.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                                                    \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "finding: %s\n", what);                                                               \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

namespace qvx::fuzz {

// Whether the writer can put value into a report document so that it reads
// back as itself. Fields the writer leaves unescaped rely on the entry rules to
// keep markup out, line ends are normalised by any XML parser, and a value of
// blanks alone is the white space the reader discards between elements.
inline bool representable(const QString &value, bool escaped, bool attribute)
{
    bool onlySpace = true;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c != u' ' && c != u'\t' && c != u'\n')
            onlySpace = false;
        if (c < 0x20 && c != u'\t' && c != u'\n')
            return false;
        if ((c == u'\t' || c == u'\n') && attribute)
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= value.size() || !value[i + 1].isLowSurrogate())
                return false;
            ++i;
            continue;
        }
        if (QChar::isLowSurrogate(c))
            return false;
        if (!escaped && (c == u'<' || c == u'&' || c == u'>' || c == u'"' || c == u'\''))
            return false;
    }
    return value.isEmpty() || !onlySpace;
}

// Whether every value of report survives a write and a read, as above.
inline bool representable(const Report &report)
{
    static constexpr bool headerEscaped[26] = {false, false, true, false, false, true,  true,  false, false,
                                               true,  true,  true, true,  false, false, false, false, false,
                                               false, false, true, true,  true,  false, false, true};
    for (int s = 0; s < 26; ++s)
        if (!representable(report.header(s), headerEscaped[s], s == slot::cu_number || s == slot::Report_Date))
            return false;
    static constexpr bool officialEscaped[12] = {true, true,  false, false, false, true,
                                                 true, false, false, false, false, true};
    for (int r = 0; r < report.officialCount(); ++r)
        for (int c = 0; c < 12; ++c)
            if (!representable(report.official(r, c), officialEscaped[c], false))
                return false;
    static constexpr bool branchEscaped[8] = {true, true, true, false, false, true, false, false};
    for (int r = 0; r < report.branchCount(); ++r)
        for (int c = 0; c < 8; ++c)
            if (!representable(report.branch(r, c), branchEscaped[c], false))
                return false;
    return true;
}

// The report as the document keeps it: the spare columns are not written.
inline Report asWritten(const Report &report)
{
    Report out;
    for (int s = 0; s < 26; ++s)
        out.setHeader(s, report.header(s));
    for (int r = 0; r < report.officialCount(); ++r)
        for (int c = 0; c < 12; ++c)
            out.setOfficial(r, c, report.official(r, c));
    out.setOfficialCount(report.officialCount());
    for (int r = 0; r < report.branchCount(); ++r)
        for (int c = 0; c < 8; ++c)
            out.setBranch(r, c, report.branch(r, c));
    out.setBranchCount(report.branchCount());
    return out;
}

// Names the first value in which two reports differ, so that a finding says
// where to look rather than only that they differ.
inline void printFirstDifference(const Report &a, const Report &b)
{
    const auto show = [](const char *where, int row, int column, const QString &x, const QString &y) {
        std::fprintf(stderr, "first difference: %s row %d column %d: \"%s\" against \"%s\"\n", where, row, column,
                     x.toUtf8().toPercentEncoding(" ").constData(), y.toUtf8().toPercentEncoding(" ").constData());
    };
    for (int s = 0; s < Report::HeaderSlots; ++s)
        if (a.header(s) != b.header(s))
            return show("header", 0, s, a.header(s), b.header(s));
    if (a.officialCount() != b.officialCount() || a.branchCount() != b.branchCount()) {
        std::fprintf(stderr, "first difference: counts %d/%d against %d/%d\n", a.officialCount(), a.branchCount(),
                     b.officialCount(), b.branchCount());
        return;
    }
    for (int r = 0; r < Report::OfficialRows; ++r)
        for (int c = 0; c < Report::OfficialColumns; ++c)
            if (a.official(r, c) != b.official(r, c))
                return show("official", r, c, a.official(r, c), b.official(r, c));
    for (int r = 0; r < Report::BranchRows; ++r)
        for (int c = 0; c < Report::BranchColumns; ++c)
            if (a.branch(r, c) != b.branch(r, c))
                return show("branch", r, c, a.branch(r, c), b.branch(r, c));
}

} // namespace qvx::fuzz
