#pragma once

#include "core/context.h"
#include "central/server_access.h"

#include <QString>
#include <array>

namespace qvx {

namespace search_text {
inline const QString PlainSelect =
    QStringLiteral("Select CU_Number, CU_Name, Region, SE, District, state, status, Join_Number from CU030 ");
inline const QString OldNameSelect =
    QStringLiteral("Select a.CU_Number, b.Old_Name CU_Name, a.Region, a.SE, a.District, a.state, a.status, "
                   "a.Join_Number from CU030 a, cu110 b ");
inline const QString NoMatch = QStringLiteral("No Matching Record");
inline const QString RecordsFound = QStringLiteral(" Records Found");
inline const QString DistrictNotNumber = QStringLiteral("District must be a whole number.");
} // namespace search_text

// The filled-in fields of the charter search, as typed.
struct SearchFields
{
    QString name;
    QString op = QStringLiteral("Like"); // "Like" or "   ="
    QString region;
    QString se;
    QString district;
    QString state;
    QString status;
    bool oldNames = false;
};

// Every "*" becomes "%"; text itself is changed too.
QString AstriskToPercent(QString &text);
// Every single quote doubled.
QString EscapeQuotes(const QString &text);

// Whether the district field may go into the SQL text: empty, or a whole
// number. Anything else never reaches the server.
bool districtAcceptable(const QString &district);

// The where texts of the plain and the former-name search. The district goes
// in unquoted, so callers check districtAcceptable first.
QString MakeWhereClause(const SearchFields &f);
QString MakeWhereClause2(const SearchFields &f);

// The SQL text sent for a where text.
QString searchSql(bool oldNames, const QString &where);

// The result table: 101 rows of the 8 selected columns.
struct SearchResult
{
    static constexpr int Rows = 101;
    static constexpr int Columns = 8;
    std::array<std::array<QString, Columns>, Rows> cells{};
    int shownRows = 0;

    void clear() { *this = SearchResult(); }
};

enum class SearchOutcome { Found, NoMatch, ServerError, ServerBusy };

// GetCharters: runs the search through the server components and fills
// result (at most 100 rows). label gets the count text when rows were found
// and becomes empty whenever the result table is emptied without rows;
// a server error text is said through the dialogs; the status ends at "Ready",
// or "Server Busy! Retry Again." when the server could not be had.
SearchOutcome GetCharters(Context &ctx, const ServerHooks &hooks, bool oldNames, const QString &where,
                          SearchResult &result, QString &label);

} // namespace qvx
