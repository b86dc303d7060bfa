// Whatever is typed into the charter search's fields, the SQL it builds runs
// through the data object as one read-only statement: the central database is
// the same afterwards, no statement runs but the one built, and the query
// succeeds, since a typed text that breaks the SQL is a quoting fault.
//
// Input: a flags byte (bit 0 former names, bit 1 "   =" instead of "Like"),
// then the name, region, SE, district, state and status fields in UTF-8, each
// ended by a NUL byte. A district the search window refuses never reaches the
// server, so it is skipped here too.
#include "fuzz_support.h"
#include "central/central_database.h"
#include "regional/charter_search.h"
#include "central/sql_components.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlQuery>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

const QString Connection = QStringLiteral("fuzz-central");

struct Central
{
    std::unique_ptr<qvx::SqlDataObject> data;
    sqlite3 *handle = nullptr;
    std::vector<QByteArray> statements; // what SQLite ran during one search
    int otherActions = 0;
};

Central *central = nullptr;

void exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    FUZZ_CHECK(query.exec(sql), "the fixture could not be made");
}

// Every action SQLite is asked to authorise while the search runs that is not
// a read. Asked at prepare time, so a write is seen even where query_only
// would have refused it.
int authorise(void *context, int action, const char *, const char *, const char *, const char *)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE: break;
    case SQLITE_PRAGMA: // the data object's own query_only switch
        break;
    default: ++static_cast<Central *>(context)->otherActions;
    }
    return SQLITE_OK;
}

int traceStatement(unsigned, void *context, void *, void *text)
{
    static_cast<Central *>(context)->statements.emplace_back(static_cast<const char *>(text));
    return 0;
}

Central *makeCentral()
{
    auto *c = new Central;
    QString error;
    QSqlDatabase db = qvx::openCentralDatabase(QStringLiteral(":memory:"), Connection, error);
    FUZZ_CHECK(db.isValid(), "the in-memory central database could not be opened");
    exec(db, QStringLiteral("insert into CU030 values (12345, 'Riverside Federal Credit Union', 'Atlanta', 'SE1', "
                            "12, 'VA', 'Active', 1)"));
    exec(db, QStringLiteral("insert into CU030 values (500, 'O''Brien Teachers CU', '1', 'SE2', 3, 'GA', 'Active', "
                            "2)"));
    exec(db, QStringLiteral("insert into CU030 values (777, 'Harbor 100% Credit Union', 'Atlanta', 'SE1', 12, "
                            "'FL', 'Merged', 3)"));
    exec(db, QStringLiteral("insert into cu110 values (1, 'Riverside Employees CU')"));
    exec(db, QStringLiteral("insert into cu110 values (3, 'Harbor; Bay -- FCU')"));
    const QVariant v = db.driver()->handle();
    FUZZ_CHECK(v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0, "no SQLite handle");
    c->handle = *static_cast<sqlite3 *const *>(v.constData());
    sqlite3_trace_v2(c->handle, SQLITE_TRACE_STMT, traceStatement, c);
    sqlite3_set_authorizer(c->handle, authorise, c);
    c->data = std::make_unique<qvx::SqlDataObject>(Connection);
    return c;
}

QString field(const uint8_t *&p, const uint8_t *end)
{
    const uint8_t *start = p;
    while (p < end && *p != 0)
        ++p;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(start), static_cast<qsizetype>(p - start));
    if (p < end)
        ++p;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    central = makeCentral();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t *p = data + 1;
    const uint8_t *end = data + size;
    qvx::SearchFields f;
    f.oldNames = (data[0] & 1) != 0;
    f.op = (data[0] & 2) != 0 ? QStringLiteral("   =") : QStringLiteral("Like");
    f.name = field(p, end);
    f.region = field(p, end);
    f.se = field(p, end);
    f.district = field(p, end);
    f.state = field(p, end);
    f.status = field(p, end);
    if (!qvx::districtAcceptable(f.district))
        return 0;

    const QString where = f.oldNames ? qvx::MakeWhereClause2(f) : qvx::MakeWhereClause(f);
    const QString sql = qvx::searchSql(f.oldNames, where);
    const QByteArray sent = sql.toUtf8();

    central->statements.clear();
    central->otherActions = 0;
    const sqlite3_int64 changesBefore = sqlite3_total_changes64(central->handle);
    QString errorText;
    const qvx::ResultArray rows = central->data->MyResultSet(sql, 3, 1, errorText);

    int searches = 0;
    for (const QByteArray &statement : central->statements) {
        if (statement == "pragma query_only = 1" || statement == "pragma query_only = 0")
            continue;
        FUZZ_CHECK(statement == sent, "a statement other than the search ran");
        ++searches;
    }
    FUZZ_CHECK(errorText.isEmpty(), "typed search fields gave an SQL error");
    FUZZ_CHECK(searches == 1, "the search did not run exactly once");
    FUZZ_CHECK(rows.rowUpperBound() == 0 || rows.columnUpperBound() == qvx::SearchResult::Columns,
               "the search answered other columns");

    QSqlDatabase db = QSqlDatabase::database(Connection, false);
    QSqlQuery mode(db);
    FUZZ_CHECK(mode.exec(QStringLiteral("pragma query_only")) && mode.next() && mode.value(0).toInt() == 0,
               "the connection was left read-only");
    FUZZ_CHECK(central->otherActions == 0, "a search asked for more than reading");
    FUZZ_CHECK(sqlite3_total_changes64(central->handle) == changesBefore, "a search changed the central database");
    return 0;
}
