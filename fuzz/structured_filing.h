// A filing document built from fuzz input. The input picks the shape (how many
// officials and branches, which fields each carries, the header fields, the
// charter, the PIN) and short values made of plain text, markup, entities and
// odd characters; the document around them is always the writer's layout. Raw
// bytes reach a 52nd official or a 202nd branch only by chance; here one byte
// does. An input that runs out picks the clean report, so the fuzzer starts
// from a filing that is accepted and walks away from it.
#pragma once

#include "report/report.h"
#include "report/report_file.h"

#include <QByteArray>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <iterator>

namespace qvx::fuzz {

// What the document holds, as written (the reader may find more where a value
// carries markup of its own).
struct FilingShape
{
    int officials = 0;
    int branches = 0;
};

class FilingBuilder
{
public:
    explicit FilingBuilder(FuzzedDataProvider &input) : m_in(input) {}

    // The document for clean's values, with what the input changes.
    QByteArray document(const Report &clean, FilingShape &shape)
    {
        // The row counts come first, so that the shortest inputs pick them.
        const int officials = rowCount(clean.officialCount(), Report::OfficialRows, 120);
        const int officialSplit = pick(1) ? pick(officials) : -1;
        const int branches = rowCount(clean.branchCount(), Report::BranchRows, 260);
        const int branchSplit = pick(1) ? pick(branches) : -1;

        QByteArray out;
        switch (pick(2)) {
        case 0: out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"; break;
        case 1: break;
        case 2: out += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"; break;
        }
        out += "<Report xmlns=\"http://www.vantor.gov/QVX1.xsd\" Report_Date=\"" +
               field(clean.header(slot::Report_Date)) + "\" Join_Number=\"\" cu_number=\"" + charter() + "\" pin=\"" +
               pin() + "\"";
        const int extraAttributes = pick(1) ? pick(100) : 0;
        for (int i = 0; i < extraAttributes; ++i)
            out += " x" + QByteArray::number(i) + "=\"\"";
        out += ">\r\n";
        switch (pick(2)) {
        case 0: out += "<signature>this is a valid QVX file</signature>\r\n"; break;
        case 1: out += "<signature>This is a valid QVX file</signature>\r\n"; break;
        case 2: break;
        }
        for (std::size_t i = 0; i < std::size(HeaderFields); ++i)
            element(out, HeaderFields[i].name, clean.header(HeaderFields[i].slot));

        out += "<Officials>\r\n";
        for (int i = 0; i < officials; ++i) {
            if (i == officialSplit)
                out += "</Officials>\r\n<Officials>\r\n";
            row(out, "official", OfficialFields, std::size(OfficialFields),
                clean.officialCount() ? clean.officialRow(i % clean.officialCount()).data() : nullptr);
        }
        out += "</Officials>\r\n";
        shape.officials = officials;

        out += "<Branches>\r\n";
        for (int i = 0; i < branches; ++i) {
            if (i == branchSplit)
                out += "</Branches>\r\n<Branches>\r\n";
            row(out, "branch", BranchFields, std::size(BranchFields),
                clean.branchCount() ? clean.branchRow(i % clean.branchCount()).data() : nullptr);
        }
        out += "</Branches>\r\n";
        shape.branches = branches;

        out += "</Report>\r\n";
        return out;
    }

private:
    struct Field
    {
        const char *name;
        int slot;
    };
    // The reader's names, in the writer's order.
    static constexpr Field HeaderFields[] = {
        {"checkdigit", slot::checkdigit},
        {"cu_name", slot::cu_name},
        {"am_date", slot::am_date},
        {"street", slot::street},
        {"city", slot::city},
        {"state", slot::state},
        {"zip_code", slot::zip_code},
        {"when_open", slot::when_open},
        {"hours", slot::hours},
        {"actual_street", slot::actual_street},
        {"actual_city", slot::actual_city},
        {"actual_state", slot::actual_state},
        {"actual_zip_code", slot::actual_zip_code},
        {"cc1", slot::cc1},
        {"cc2", slot::cc2},
        {"cc3", slot::cc3},
        {"phone", slot::phone},
        {"fax", slot::fax},
        {"cuemail", slot::cuemail},
        {"cert_name", slot::cert_name},
        {"cert_title", slot::cert_title},
        {"cert_date", slot::cert_date},
        {"official_changed", slot::official_changed},
        {"comments", slot::comments},
    };
    static constexpr Field OfficialFields[] = {
        {"lastname", ocol::lastname}, {"firstname", ocol::firstname}, {"midinit", ocol::midinit},
        {"title", ocol::title},       {"status", ocol::status},       {"street", ocol::street},
        {"city", ocol::city},         {"state", ocol::state},         {"zip_code", ocol::zip_code},
        {"hpone", ocol::hpone},       {"wphone", ocol::wphone},       {"email", ocol::email},
    };
    static constexpr Field BranchFields[] = {
        {"name", bcol::name},       {"street", bcol::street},   {"city", bcol::city},   {"state", bcol::state},
        {"zipcode", bcol::zipcode}, {"country", bcol::country}, {"phone", bcol::phone}, {"isforeign", bcol::isforeign},
    };

    // Mostly what the entry rules let through; then markup, entities (some not
    // allowed in XML), characters beyond ASCII, an invalid UTF-8 byte, control
    // characters and XML white space.
    // clang-format off
    static constexpr const char *Pieces[] = {
        "a", "Z", "7", "0", " ", "-", "/", "@", ".", "Main St", "12", "31", "2005", "VA", "22030", "True", "P",
        "Treasurer", "&amp;", "&lt;", "&#10;", "&#13;", "&#x0;", "&#xD800;", "&bogus;", "&", "<", ">", "\"", "'",
        "]]>", "<![CDATA[ ]]>", "<!-- c -->", "<b/>", "\t", "\r\n", "\xC2\xA0", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF",
        "\x01"};
    // clang-format on

    int pick(int highest) { return m_in.ConsumeIntegralInRange<int>(0, highest); }

    // The clean report's count, a few rows, a count around what the tables
    // hold, or any up to most; large documents are slow, so most are small.
    int rowCount(int clean, int tableRows, int most)
    {
        switch (pick(3)) {
        case 1: return pick(8);
        case 2: return tableRows - 3 + pick(6);
        case 3: return pick(most);
        default: return clean;
        }
    }

    QByteArray value()
    {
        QByteArray v;
        const int pieces = pick(6);
        for (int i = 0; i < pieces; ++i)
            v += Pieces[pick(int(std::size(Pieces)) - 1)];
        return v;
    }

    // The clean value as the writer escapes it, or one from the input.
    QByteArray field(const QString &clean) { return pick(1) ? value() : EscapeXmlText(clean).toUtf8(); }

    QByteArray charter()
    {
        switch (pick(7)) {
        case 1: return "500";
        case 2: return "777";
        case 3: return QByteArray::number(m_in.ConsumeIntegral<quint32>());
        case 4: return " 12345 ";
        case 5: return value();
        case 6: return value().repeated(pick(20000));
        case 7: return QByteArray();
        default: return "12345";
        }
    }

    QByteArray pin()
    {
        switch (pick(3)) {
        case 1: return QByteArray();
        case 2: return "4712";
        case 3: return value();
        default: return "4711";
        }
    }

    // A header or row field: the clean value, one from the input, an empty
    // element, or none at all.
    void element(QByteArray &out, const char *name, const QString &clean)
    {
        switch (pick(3)) {
        case 0: out += '<' + QByteArray(name) + '>' + EscapeXmlText(clean).toUtf8() + "</" + name + ">\r\n"; break;
        case 1: out += '<' + QByteArray(name) + '>' + value() + "</" + name + ">\r\n"; break;
        case 2: out += '<' + QByteArray(name) + "/>\r\n"; break;
        case 3: break;
        }
    }

    // One official or branch: a row of the clean report, an empty element, its
    // fields one by one, or the same under another name (the reader takes any
    // child of Officials and Branches as a row).
    void row(QByteArray &out, const char *name, const Field *fields, std::size_t count, const QString *clean)
    {
        const int kind = pick(3);
        const QByteArray tag = kind == 3 ? QByteArray("row") : QByteArray(name);
        if (kind == 1) {
            out += '<' + tag + "/>\r\n";
            return;
        }
        out += '<' + tag + ">\r\n";
        for (std::size_t f = 0; f < count; ++f) {
            const QString value = clean ? clean[fields[f].slot] : QString();
            if (kind == 0)
                out += '<' + QByteArray(fields[f].name) + '>' + EscapeXmlText(value).toUtf8() + "</" + fields[f].name +
                       ">\r\n";
            else
                element(out, fields[f].name, value);
        }
        out += "</" + tag + ">\r\n";
    }

    FuzzedDataProvider &m_in;
};

} // namespace qvx::fuzz
