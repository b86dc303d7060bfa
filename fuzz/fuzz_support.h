// What the harnesses share: a finding aborts with a message, so libFuzzer keeps
// the input as a crash.
#pragma once

#include "report/report.h"
#include "rules/xml_characters.h"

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
// back as asWritten gives it. Every value is escaped and a character XML does
// not allow is written as U+FFFD; but a carriage return is normalised by any
// XML parser, a tab or line end in an attribute becomes a blank, and a value
// of blanks alone is the white space the reader discards.
inline bool representable(const QString &value, bool attribute)
{
    bool onlySpace = true;
    for (const QChar ch : value) {
        const char16_t c = ch.unicode();
        if (c != u' ' && c != u'\t' && c != u'\n')
            onlySpace = false;
        if (c == u'\r')
            return false;
        if ((c == u'\t' || c == u'\n') && attribute)
            return false;
    }
    return value.isEmpty() || !onlySpace;
}

// Whether every value of report survives a write and a read, as above.
inline bool representable(const Report &report)
{
    for (int s = 0; s < 26; ++s)
        if (!representable(report.header(s), s == slot::cu_number || s == slot::Report_Date))
            return false;
    for (int r = 0; r < report.officialCount(); ++r)
        for (int c = 0; c < 12; ++c)
            if (!representable(report.official(r, c), false))
                return false;
    for (int r = 0; r < report.branchCount(); ++r)
        for (int c = 0; c < 8; ++c)
            if (!representable(report.branch(r, c), false))
                return false;
    return true;
}

// The report as the document keeps it: the spare columns are not written,
// and a character XML does not allow comes back as U+FFFD.
inline Report asWritten(const Report &report)
{
    Report out;
    for (int s = 0; s < 26; ++s)
        out.setHeader(s, replaceXmlForbidden(report.header(s)));
    for (int r = 0; r < report.officialCount(); ++r)
        for (int c = 0; c < 12; ++c)
            out.setOfficial(r, c, replaceXmlForbidden(report.official(r, c)));
    out.setOfficialCount(report.officialCount());
    for (int r = 0; r < report.branchCount(); ++r)
        for (int c = 0; c < 8; ++c)
            out.setBranch(r, c, replaceXmlForbidden(report.branch(r, c)));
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
