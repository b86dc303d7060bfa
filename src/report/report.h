#pragma once

#include <QString>
#include <array>

namespace qvx {

// Header slots, named after their element names in the report file.
namespace slot {
enum : int {
    cu_number = 0,
    checkdigit = 1,
    cu_name = 2,
    Report_Date = 3,
    am_date = 4,
    street = 5,
    city = 6,
    state = 7,
    zip_code = 8,
    when_open = 9,
    hours = 10,
    actual_street = 11,
    actual_city = 12,
    actual_state = 13,
    actual_zip_code = 14,
    cc1 = 15,
    cc2 = 16,
    cc3 = 17,
    phone = 18,
    fax = 19,
    cuemail = 20,
    cert_name = 21,
    cert_title = 22,
    cert_date = 23,
    official_changed = 24,
    comments = 25,
};
} // namespace slot

// Columns of an official row.
namespace ocol {
enum : int {
    lastname = 0,
    firstname = 1,
    midinit = 2,
    title = 3,
    status = 4,
    street = 5,
    city = 6,
    state = 7,
    zip_code = 8,
    hpone = 9,
    wphone = 10,
    email = 11,
    acctnumber = 12, // from the central database or a layout A file only
};
} // namespace ocol

// Columns of a branch row.
namespace bcol {
enum : int {
    name = 0,
    street = 1,
    city = 2,
    state = 3,
    zipcode = 4,
    country = 5,
    phone = 6,
    isforeign = 7,
};
} // namespace bcol

// The names of an official's and a branch's cells in the report file, in the
// order of their columns.
inline constexpr std::array<const char *, 12> OfficialFieldNames = {"lastname", "firstname", "midinit", "title",
                                                                    "status",   "street",    "city",    "state",
                                                                    "zip_code", "hpone",     "wphone",  "email"};
inline constexpr std::array<const char *, 8> BranchFieldNames = {"name",    "street",  "city",  "state",
                                                                 "zipcode", "country", "phone", "isforeign"};

// The one report: a header of text slots, the officials and the branch offices.
// Every value is text; rows below the counts are the report's, kept contiguous
// by the windows. Row indices beyond the storage bounds raise error 9.
class Report
{
public:
    static constexpr int HeaderSlots = 27;   // 0..25 used, 26 spare
    static constexpr int OfficialRows = 51;  // rows 0..50
    static constexpr int OfficialColumns = 14;
    static constexpr int BranchRows = 201;   // rows 0..200
    static constexpr int BranchColumns = 9;
    static constexpr int MaxOfficials = 50;  // what the report window allows
    static constexpr int MaxBranches = 200;  // what the branch window allows

    using OfficialRow = std::array<QString, OfficialColumns>;
    using BranchRow = std::array<QString, BranchColumns>;

    void clear();

    const QString &header(int slot) const;
    void setHeader(int slot, const QString &value);

    int officialCount() const { return m_officialCount; }
    int branchCount() const { return m_branchCount; }
    // Counts are set directly only by the windows' compaction and the readers.
    void setOfficialCount(int count);
    void setBranchCount(int count);

    const QString &official(int row, int column) const;
    void setOfficial(int row, int column, const QString &value);
    const OfficialRow &officialRow(int row) const;
    void setOfficialRow(int row, const OfficialRow &values);
    void appendOfficial(const OfficialRow &values);
    // Columns 0..12 become empty.
    void blankOfficial(int row);

    const QString &branch(int row, int column) const;
    void setBranch(int row, int column, const QString &value);
    const BranchRow &branchRow(int row) const;
    void setBranchRow(int row, const BranchRow &values);
    void appendBranch(const BranchRow &values);

    bool operator==(const Report &other) const = default;

private:
    std::array<QString, HeaderSlots> m_header;
    std::array<OfficialRow, OfficialRows> m_officials;
    std::array<BranchRow, BranchRows> m_branches;
    qint16 m_officialCount = 0;
    qint16 m_branchCount = 0;
};

} // namespace qvx
