/*
 * Builds the SQL text of the charter search from the typed fields and runs it on the central
 * server. MakeWhereClause and MakeWhereClause2 turn a SearchFields into a where text, with the
 * name trimmed, its quotes doubled and its asterisks turned into wildcards. searchSql puts that
 * text after one of two select texts. GetCharters sends the result through a ServerSession, copies
 * at most 100 rows into the caller's SearchResult with a count label, and only after releasing the
 * session shows a message box and sets the status.
 */
#include "regional/charter_search.h"

#include "platform/dialogs.h"
#include "platform/runtime_error.h"

#include <QRegularExpression>

namespace qvx {

QString AstriskToPercent(QString &text)
{
    // The caller's string is changed in place and also returned, so pattern() passes a local it
    // owns; "FED*" becomes "FED%".
    text.replace(QLatin1Char('*'), QLatin1Char('%'));
    return text;
}

QString EscapeQuotes(const QString &text)
{
    QString out = text;
    // A quote doubled stays inside the quoted SQL literal, so "O'Neil" is sent as "O''Neil".
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return out;
}

bool districtAcceptable(const QString &district)
{
    // At most nine digits, so the number always fits an int; a sign, a decimal point or an inner
    // blank fails the match.
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,9}$"));
    const QString d = district.trimmed();
    return d.isEmpty() || whole.match(d).hasMatch();
}

namespace {

QString pattern(const SearchFields &f)
{
    // The quotes are doubled first and the asterisks replaced after: " Bob's*" becomes "Bob''s%".
    QString p = EscapeQuotes(f.name.trimmed());
    return AstriskToPercent(p);
}

// The conditions after the name, with the column prefix of the query.
QString otherConditions(const SearchFields &f, const QString &prefix)
{
    QString where;
    // A field adds " and <prefix><column> = '<value>' " only when it has non-blank text, so empty
    // fields put no condition in.
    const auto quoted = [&](const QString &column, const QString &value) {
        if (!value.trimmed().isEmpty())
            where += QStringLiteral(" and ") + prefix + column + QStringLiteral(" = '") +
                     EscapeQuotes(value.trimmed()) + QStringLiteral("' ");
    };
    quoted(QStringLiteral("Region"), f.region);
    quoted(QStringLiteral("SE"), f.se);
    // The district is compared as a number, without quotes, unlike the other fields.
    if (!f.district.trimmed().isEmpty())
        where += QStringLiteral(" and ") + prefix + QStringLiteral("District = ") + f.district.trimmed() +
                 QStringLiteral(" ");
    quoted(QStringLiteral("State"), f.state);
    quoted(QStringLiteral("Status"), f.status);
    return where;
}

} // namespace

QString MakeWhereClause(const SearchFields &f)
{
    QString where;
    const QString op = f.op.trimmed();
    // The operator text goes in as it stands, and only when both name and operator are non-blank:
    // "Like" with "FED*" gives "CU_Name Like 'FED%' ".
    if (!f.name.trimmed().isEmpty() && !op.isEmpty())
        where = QStringLiteral("CU_Name ") + op + QStringLiteral(" '") + pattern(f) + QStringLiteral("' ");
    where += otherConditions(f, QString());
    // With no name condition the text starts " and Region…", and mid(4) drops " and", leaving "
    // Region = '3' ". A text that starts with the name condition does not match this test, and an
    // empty text stays empty.
    if (where.trimmed().startsWith(QLatin1String("and")))
        where = where.mid(4);
    return where;
}

QString MakeWhereClause2(const SearchFields &f)
{
    // The join of CU030 a with cu110 b always comes first, so each later condition starts with
    // "and". The name is matched against b.old_Name and the other fields against a's columns.
    QString where = QStringLiteral("a.join_number = b.join_number ");
    const QString op = f.op.trimmed();
    if (!f.name.trimmed().isEmpty() && !op.isEmpty())
        where += QStringLiteral(" and b.old_Name ") + op + QStringLiteral(" '") + pattern(f) + QStringLiteral("' ");
    where += otherConditions(f, QStringLiteral("a."));
    return where;
}

QString searchSql(bool oldNames, const QString &where)
{
    QString sql = oldNames ? search_text::OldNameSelect : search_text::PlainSelect;
    // An empty where text selects the whole table with no Where keyword; the select texts end in a
    // blank, so "Where" can follow them directly.
    if (!where.isEmpty())
        sql += QStringLiteral("Where ") + where;
    return sql;
}

SearchOutcome GetCharters(Context &ctx, const ServerHooks &hooks, bool oldNames, const QString &where,
                          SearchResult &result, QString &label)
{
    const auto status = [&hooks](const QString &t) {
        if (hooks.setStatus)
            hooks.setStatus(t);
    };
    // The outcome starts as ServerBusy, so a failed connect or an exception leaves that value
    // without any dialog.
    SearchOutcome outcome = SearchOutcome::ServerBusy;
    QString serverError;
    {
        ServerSession session(ctx, server_caller::Search, hooks);
        try {
            if (session.connect()) {
                QString errorText;
                const ResultArray rows = session.data().MyResultSet(searchSql(oldNames, where), 3, 1, errorText);
                if (!errorText.trimmed().isEmpty()) {
                    serverError = errorText;
                    outcome = SearchOutcome::ServerError;
                } else {
                    // The count goes with the table it describes: an empty
                    // table must not sit under the last search's count.
                    result.clear();
                    label.clear();
                    // The row count is capped at 100, so 250 matching rows fill 100 rows and the
                    // label counts 100.
                    const int n = std::min(rows.rowUpperBound(), 100);
                    if (n == 0) {
                        outcome = SearchOutcome::NoMatch;
                    } else {
                        label = withSignBlank(n) + search_text::RecordsFound;
                        // The columns are capped at the table's 8, so a wider answer cannot run
                        // past a row.
                        const int columns = std::min(rows.columnUpperBound(), SearchResult::Columns);
                        for (int r = 0; r < n; ++r)
                            for (int c = 0; c < columns; ++c)
                                result.cells[r][c] = rows.text(r, c);
                        result.shownRows = n;
                        outcome = SearchOutcome::Found;
                    }
                }
                // CloseIt is reached only after a successful connect, and also after an error
                // text.
                session.data().CloseIt();
            }
        } catch (const RuntimeError &) {
            // An exception counts as a busy server even if it comes after result and label were
            // cleared.
            outcome = SearchOutcome::ServerBusy;
        } catch (const std::exception &) {
            outcome = SearchOutcome::ServerBusy;
        }
        // The session is released on every path out of the try, including after a catch.
        session.release();
    }
    // Boxes come after the release, so the hourglass is gone while they show.
    if (outcome == SearchOutcome::ServerError)
        ctx.dialogs.message(serverError, OKOnly, QString());
    else if (outcome == SearchOutcome::NoMatch)
        ctx.dialogs.message(search_text::NoMatch, OKOnly, QString());
    // Only ServerBusy leaves the busy text; Found, NoMatch and ServerError all end at Ready.
    status(outcome == SearchOutcome::ServerBusy ? server_text::ServerBusy : server_text::Ready);
    return outcome;
}

} // namespace qvx
