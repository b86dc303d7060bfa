#include "central/sql_components.h"

#include "central/central_database.h"
#include "central/report_store.h"
#include "core/app_state.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <sqlite3.h>

#include <algorithm>
#include <map>

namespace qvx {

namespace {

int nextConnectionNumber()
{
    static int n = 0;
    return ++n;
}

const QString NoSecondStatement = QStringLiteral("Only one SQL statement can be run at a time.");

int sqliteDeadlinePassed(void *deadline)
{
    return static_cast<QDeadlineTimer *>(deadline)->hasExpired() ? 1 : 0;
}

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

// The data object's own statements, each prepared once per connection.
enum StatementKey : int {
    RecordStatement,
    VersionsStatement,
    VersionsOfYearStatement,
    VersionStatement,
    OfficialsStatement,
    BranchesStatement
};

// A retrieval's list of officials or branches as it asks for it, recognised
// strictly: these very columns in this order, of one join number and report
// date, and nothing else. Any other text stays a result query.
QRegularExpression listQuery(const QStringList &columns, const QString &table)
{
    return QRegularExpression(QStringLiteral("^\\s*select\\s+") + columns.join(QStringLiteral("\\s*,\\s*")) +
                                  QStringLiteral("\\s+from\\s+") + table +
                                  QStringLiteral("\\s+where\\s+JOIN_NUMBER\\s*=\\s*(-?\\d{1,9})\\s+and\\s+"
                                                 "Report_Date\\s*=\\s*'([^'\\\\]{0,40})'\\s*$"),
                              QRegularExpression::CaseInsensitiveOption);
}

const QStringList OfficialColumns{QStringLiteral("LastName"),  QStringLiteral("FirstName"), QStringLiteral("MidInit"),
                                  QStringLiteral("Title"),     QStringLiteral("Status"),    QStringLiteral("STREET"),
                                  QStringLiteral("CITY"),      QStringLiteral("STATE"),     QStringLiteral("ZIP_CODE"),
                                  QStringLiteral("HPhone"),    QStringLiteral("WPhone"),    QStringLiteral("email"),
                                  QStringLiteral("AcctNumber")};
const QStringList BranchColumns{QStringLiteral("Name"),  QStringLiteral("STREET"),   QStringLiteral("CITY"),
                                QStringLiteral("STATE"), QStringLiteral("ZIPCODE"),  QStringLiteral("Country"),
                                QStringLiteral("Phone"), QStringLiteral("IsForeign")};

// The list's rows in the order of their key, as SQLite gives them: with the
// join number and report date fixed, that is the order of seq.
QString listSql(const QStringList &columns, const QString &table)
{
    return QStringLiteral("select ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" from ") + table +
           QStringLiteral(" where JOIN_NUMBER = ? and Report_Date = ? order by seq");
}

// Every row of an executed query, or false when reading them failed.
bool readRows(QSqlQuery &query, ResultArray &result)
{
    const int columns = query.record().count();
    QList<QVariant> cells;
    int rows = 0;
    while (query.next()) {
        for (int c = 0; c < columns; ++c)
            cells.append(query.value(c));
        ++rows;
    }
    if (query.lastError().isValid())
        return false;
    result = ResultArray(rows, columns, std::move(cells));
    return true;
}

} // namespace

// The statements prepared on one connection, by StatementKey, and the
// statement time-out its session was given (-1 when not known).
class ConnectionStatements
{
public:
    std::map<int, std::unique_ptr<QSqlQuery>> queries;
    int sessionTimeoutMs = -1;
};

namespace {

// The prepared statements are freed first, on the session they were made on.
void closeConnection(const QString &name, std::shared_ptr<ConnectionStatements> statements)
{
    statements.reset();
    closeCentralDatabase(name);
}

} // namespace

// The QVXReport row for GetQVXRecord: join number, then the 26 header slots,
// then who uploaded the report and when, which the retrieval shows.
// A credit union with two reports in one year gives its latest first.
const QString QvxRecordSql = QStringLiteral(
    "select q.join_number, q.cu_number, q.checkdigit, q.cu_name, q.Report_Date, q.am_date, q.street, q.city, "
    "q.state, q.zip_code, q.when_open, q.hours, q.actual_street, q.actual_city, q.actual_state, "
    "q.actual_zip_code, q.cc1, q.cc2, q.cc3, q.phone, q.fax, q.cuemail, q.cert_name, q.cert_title, q.cert_date, "
    "q.official_changed, q.comments, q.uploaded_by, q.uploaded_at from QVXReport q, CU030 c "
    "where c.Join_Number = q.join_number and c.CU_Number = ? and substr(q.Report_Date, 7, 4) = ? "
    "order by substr(q.Report_Date, 1, 2) desc, substr(q.Report_Date, 4, 2) desc");

// The columns of a version as GetQVXVersions and GetQVXVersion answer them.
const QString QvxVersionsSql = QStringLiteral(
    "select v.version, v.stored_at, v.uploaded_by, v.channel, v.officials, v.branches, v.sha256, v.report_date, "
    "v.version_id, v.report_year from qvx_report_version v where v.cu_number = ?");
const QString QvxVersionSql = QStringLiteral(
    "select v.version, v.stored_at, v.uploaded_by, v.channel, v.officials, v.branches, v.sha256, v.report_date, "
    "v.version_id, v.report_year, v.document from qvx_report_version v where v.cu_number = ? and "
    "v.report_year = ? and v.version = ?");

QString didNotAnswerText(int timeoutMs)
{
    const int seconds = std::max(1, (timeoutMs + 999) / 1000);
    return QStringLiteral("The central database did not answer within ") + QString::number(seconds) +
           (seconds == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds")) +
           QStringLiteral(": another session holds what this needs, or the query takes too long. Try again later.");
}

bool holdsSecondStatement(const QString &sql)
{
    enum class In { Code, Single, Double, Line, Block } in = In::Code;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < sql.size() ? sql.at(i + 1) : QChar();
        switch (in) {
        case In::Code:
            if (c == QLatin1Char('\''))
                in = In::Single;
            else if (c == QLatin1Char('"'))
                in = In::Double;
            else if (c == QLatin1Char('-') && next == QLatin1Char('-'))
                in = In::Line;
            else if (c == QLatin1Char('/') && next == QLatin1Char('*'))
                in = In::Block;
            else if (c == QLatin1Char(';'))
                return !sql.mid(i + 1).trimmed().isEmpty();
            break;
        case In::Single:
            if (c == QLatin1Char('\''))
                in = In::Code; // a doubled quote leaves and re-enters at once
            break;
        case In::Double:
            if (c == QLatin1Char('"'))
                in = In::Code;
            break;
        case In::Line:
            if (c == QLatin1Char('\n'))
                in = In::Code;
            break;
        case In::Block:
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                in = In::Code;
                ++i;
            }
            break;
        }
    }
    return false;
}

ConnectionShelf::~ConnectionShelf()
{
    for (Kept &kept : m_idle)
        closeConnection(kept.name, std::move(kept.statements));
}

QString ConnectionShelf::take(std::shared_ptr<ConnectionStatements> *statements)
{
    while (!m_idle.isEmpty()) {
        Kept kept = m_idle.takeLast();
        bool answers = false;
        {
            QSqlDatabase db = QSqlDatabase::database(kept.name, false);
            answers = db.isOpen();
            // A file stays readable while it is open; a server may have gone
            // away since, which only a round trip tells.
            if (answers && db.driverName() == QLatin1String("QPSQL")) {
                QSqlQuery ping(db);
                answers = ping.exec(QStringLiteral("select 1"));
            }
        }
        if (answers) {
            if (statements)
                *statements = std::move(kept.statements);
            return kept.name;
        }
        closeConnection(kept.name, std::move(kept.statements));
    }
    return QString();
}

void ConnectionShelf::giveBack(const QString &connectionName, std::shared_ptr<ConnectionStatements> statements)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    const bool keptAlready = std::any_of(m_idle.cbegin(), m_idle.cend(),
                                         [&connectionName](const Kept &k) { return k.name == connectionName; });
    if (m_idle.size() < MaxKept && !keptAlready && QSqlDatabase::database(connectionName, false).isOpen()) {
        m_idle.append(Kept{connectionName, std::move(statements)});
        return;
    }
    if (keptAlready)
        return;
    closeConnection(connectionName, std::move(statements));
}

SqlDataObject::SqlDataObject(QString connectionName, std::shared_ptr<ConnectionShelf> shelf,
                             std::shared_ptr<ConnectionStatements> statements)
    : m_connection(std::move(connectionName)), m_shelf(std::move(shelf)), m_statements(std::move(statements))
{
}

SqlDataObject::~SqlDataObject()
{
    if (m_shelf)
        m_shelf->giveBack(m_connection, std::move(m_statements));
    else
        closeConnection(m_connection, std::move(m_statements));
}

ResultArray SqlDataObject::MyResultSet(const QString &sql, int, int, QString &errorText)
{
    errorText.clear();
    static const QRegularExpression record(QStringLiteral("^\\s*GetQVXRecord\\b(.*)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression arguments(QStringLiteral("^\\s+(\\d{1,9})\\s*,\\s*(\\d{1,4})\\s*$"));
    const QRegularExpressionMatch call = record.match(sql);
    if (call.hasMatch()) {
        const QRegularExpressionMatch args = arguments.match(call.captured(1));
        if (!args.hasMatch()) {
            errorText = QStringLiteral("GetQVXRecord needs a charter number and a report year.");
            return {};
        }
        return preparedQuery(RecordStatement, QvxRecordSql, {args.captured(1).toInt(), args.captured(2)}, errorText);
    }
    // The versions of a charter's reports of one year (0: every year), newest
    // first; and one version with its document as its last column.
    static const QRegularExpression versions(QStringLiteral("^\\s*GetQVXVersions\\b(.*)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression version(QStringLiteral("^\\s*GetQVXVersion\\b(.*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression threeArguments(
        QStringLiteral("^\\s+(\\d{1,9})\\s*,\\s*(\\d{1,4})\\s*,\\s*(\\d{1,9})\\s*$"));
    if (const QRegularExpressionMatch m = versions.match(sql); m.hasMatch()) {
        const QRegularExpressionMatch args = arguments.match(m.captured(1));
        if (!args.hasMatch()) {
            errorText = QStringLiteral("GetQVXVersions needs a charter number and a report year.");
            return {};
        }
        const int year = args.captured(2).toInt();
        const QString newestFirst = QStringLiteral(" order by v.report_year desc, v.version desc");
        if (year > 0)
            return preparedQuery(VersionsOfYearStatement,
                                 QvxVersionsSql + QStringLiteral(" and v.report_year = ?") + newestFirst,
                                 {args.captured(1).toInt(), year}, errorText);
        return preparedQuery(VersionsStatement, QvxVersionsSql + newestFirst, {args.captured(1).toInt()}, errorText);
    }
    if (const QRegularExpressionMatch m = version.match(sql); m.hasMatch()) {
        const QRegularExpressionMatch args = threeArguments.match(m.captured(1));
        if (!args.hasMatch()) {
            errorText = QStringLiteral("GetQVXVersion needs a charter number, a report year and a version.");
            return {};
        }
        return preparedQuery(VersionStatement, QvxVersionSql,
                             {args.captured(1).toInt(), args.captured(2).toInt(), args.captured(3).toInt()}, errorText);
    }
    // A retrieval's officials and branches, the lists of the report just found.
    static const QRegularExpression officials = listQuery(OfficialColumns, QStringLiteral("officials"));
    static const QRegularExpression branches = listQuery(BranchColumns, QStringLiteral("Branches"));
    if (const QRegularExpressionMatch m = officials.match(sql); m.hasMatch())
        return preparedQuery(OfficialsStatement, listSql(OfficialColumns, QStringLiteral("officials")),
                             {m.captured(1).toInt(), m.captured(2)}, errorText);
    if (const QRegularExpressionMatch m = branches.match(sql); m.hasMatch())
        return preparedQuery(BranchesStatement, listSql(BranchColumns, QStringLiteral("Branches")),
                             {m.captured(1).toInt(), m.captured(2)}, errorText);
    if (holdsSecondStatement(sql)) {
        errorText = NoSecondStatement;
        return {};
    }
    return readOnlyQuery(sql, errorText);
}

ResultArray SqlDataObject::preparedQuery(int key, const QString &sql, const QVariantList &values, QString &errorText)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen()) {
        errorText = QStringLiteral("The connection to the central database is closed.");
        return {};
    }
    if (!m_statements)
        m_statements = std::make_shared<ConnectionStatements>();
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    const auto fail = [&errorText, this](const QSqlError &e) {
        errorText = isTimeoutError(e) ? didNotAnswerText(m_timeoutMs) : e.text().trimmed();
        if (errorText.isEmpty())
            errorText = QStringLiteral("The query failed.");
    };

    // These statements are the data object's own selects, so they need no
    // read-only transaction around them, and on PostgreSQL each is one round
    // trip: the session's time-out, set when the connection was opened (or
    // here, once, when this data object was given another), bounds them.
    // A result query cannot change that time-out for later statements: its
    // transaction is rolled back, and its settings with it.
    if (postgres && m_statements->sessionTimeoutMs != m_timeoutMs) {
        QString error;
        if (!setSessionTimeouts(db, m_timeoutMs, m_timeoutMs, error)) {
            errorText = error.isEmpty() ? QStringLiteral("The query failed.") : error;
            return {};
        }
        m_statements->sessionTimeoutMs = m_timeoutMs;
    }

    std::unique_ptr<QSqlQuery> &query = m_statements->queries[key];
    if (!query) {
        auto prepared = std::make_unique<QSqlQuery>(db);
        prepared->setForwardOnly(true);
        if (!prepared->prepare(sql)) {
            fail(prepared->lastError());
            return {};
        }
        query = std::move(prepared);
    }
    for (int i = 0; i < values.size(); ++i)
        query->bindValue(i, values.at(i));

    sqlite3 *lite = postgres ? nullptr : sqliteHandle(db);
    QDeadlineTimer deadline(m_timeoutMs);
    if (lite)
        sqlite3_progress_handler(lite, 1000, sqliteDeadlinePassed, &deadline);
    ResultArray result;
    const bool ok = query->exec() && readRows(*query, result);
    if (!ok)
        fail(query->lastError());
    query->finish();
    if (lite)
        sqlite3_progress_handler(lite, 0, nullptr, nullptr);
    // A statement that failed is made afresh next time: the server may no
    // longer take it as prepared (a table changed under it).
    if (!ok)
        query.reset();
    return ok ? result : ResultArray();
}

ResultArray SqlDataObject::readOnlyQuery(const QString &sql, QString &errorText)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen()) {
        errorText = QStringLiteral("The connection to the central database is closed.");
        return {};
    }
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    sqlite3 *lite = postgres ? nullptr : sqliteHandle(db);
    QDeadlineTimer deadline(m_timeoutMs);

    const auto fail = [&errorText, this](const QSqlError &e) {
        errorText = isTimeoutError(e) ? didNotAnswerText(m_timeoutMs) : e.text().trimmed();
        if (errorText.isEmpty())
            errorText = QStringLiteral("The query failed.");
    };

    // Read-only for this one query: a read-only transaction with a time-out
    // on PostgreSQL; query_only and a progress deadline on SQLite.
    QSqlQuery guard(db);
    if (postgres) {
        // A report's officials and branches come back in the order of their
        // key, as SQLite gives them: the planner is kept to the key's index.
        static const QRegularExpression listTable(QStringLiteral("\\bfrom\\s+(officials|branches)\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
        const bool keyOrder = listTable.match(sql).hasMatch();
        // The transaction and its settings go in one message: each round trip
        // to the server costs about as much as a small query.
        QString begin = QStringLiteral("begin transaction read only; set local statement_timeout = ") +
                        QString::number(m_timeoutMs);
        if (keyOrder)
            begin += QStringLiteral("; set local enable_seqscan = off; set local enable_bitmapscan = off");
        if (!guard.exec(begin)) {
            fail(guard.lastError());
            guard.exec(QStringLiteral("rollback"));
            return {};
        }
    } else {
        if (!guard.exec(QStringLiteral("pragma query_only = 1"))) {
            fail(guard.lastError());
            return {};
        }
        if (lite)
            sqlite3_progress_handler(lite, 1000, sqliteDeadlinePassed, &deadline);
    }

    ResultArray result;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // Run as text: no prepared statement left to free in a failed transaction.
        if (!query.exec(sql) || !readRows(query, result))
            fail(query.lastError());
    }

    if (postgres) {
        guard.exec(QStringLiteral("rollback"));
    } else {
        if (lite)
            sqlite3_progress_handler(lite, 0, nullptr, nullptr);
        guard.exec(QStringLiteral("pragma query_only = 0"));
    }
    return errorText.isEmpty() ? result : ResultArray();
}

// The arguments 4 to 6, fixed by every caller: 2 and 4 are the cursor and
// lock types of the write, a dynamic cursor (2) under batch-optimistic
// locking (4): the rows are written together and committed at once, so the
// report is stored whole or not at all; true replaces a report already stored
// for that credit union and report date (false refuses it). Other cursor or
// lock types are refused rather than guessed at.
long SqlDataObject::AddReport(QStringList &header, TextTable &officials, TextTable &branches, int cursorType,
                              int lockType, bool replace, QString &errorText)
{
    if (cursorType != 2 || lockType != 4) {
        errorText = QStringLiteral("AddReport writes with cursor type 2 and lock type 4 only.");
        return 1;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen()) {
        errorText = QStringLiteral("The connection to the central database is closed.");
        return 1;
    }
    const StoredReport report{header, officials, branches, m_securityFlag, m_userName, QDateTime::currentDateTimeUtc(),
                              replace};
    errorText = StoreReport(db, report);
    if (errorText == store_text::NotStored + StoreDidNotAnswer) {
        QString why = didNotAnswerText(m_timeoutMs);
        why[0] = why.at(0).toLower();
        errorText = store_text::NotStored + why;
    }
    return errorText.isEmpty() ? 0 : 1;
}

qint16 SqlObjectPool::objGetProjInstance(const QString &projectName, qint16 &projectInstance)
{
    if (projectName.compare(ProjectName, Qt::CaseInsensitive) != 0)
        return -1;
    projectInstance = m_nextProject;
    m_nextProject = m_nextProject == 32767 ? 0 : m_nextProject + 1;
    return 0;
}

std::unique_ptr<DataObject> SqlObjectPool::objGetClassInstance(const QString &className, qint16 &projectInstance,
                                                               qint16 &classInstance)
{
    if (projectInstance < 0 || className.compare(DataObject::ClassName, Qt::CaseInsensitive) != 0)
        return nullptr;
    const int number = nextConnectionNumber();
    std::shared_ptr<ConnectionStatements> statements;
    QString name = m_shelf ? m_shelf->take(&statements) : QString();
    if (name.isEmpty()) {
        name = QStringLiteral("qvx-rdo-") + QString::number(number);
        QString error;
        QSqlDatabase db = openCentralDatabase(m_serverDb, name, error, m_connectTimeout);
        if (!db.isValid() || !setSessionTimeouts(db, m_sessionTimeoutMs, m_sessionTimeoutMs, error)) {
            db = QSqlDatabase();
            closeCentralDatabase(name);
            m_lastError = error;
            return nullptr;
        }
        statements = std::make_shared<ConnectionStatements>();
        statements->sessionTimeoutMs = m_sessionTimeoutMs;
    }
    m_lastError.clear();
    classInstance = static_cast<qint16>(number & 0x7fff);
    auto data = std::make_unique<SqlDataObject>(name, m_shelf, std::move(statements));
    data->setStatementTimeout(m_sessionTimeoutMs);
    return data;
}

qint16 SqlObjectPool::ReturnProjInstance(qint16 &projectInstance, qint16 &classInstance)
{
    projectInstance = -1;
    classInstance = -1;
    return 0;
}

void registerServerComponents(AppState &state)
{
    const QString serverDb = state.serverDb;
    const int timeoutMs = std::max(1, state.serverDbTimeoutSeconds) * 1000;
    const auto shelf = std::make_shared<ConnectionShelf>();
    state.factory.registerClass(ObjectPool::ClassName,
                                [serverDb, shelf, timeoutMs]() -> std::unique_ptr<AutomationObject> {
                                    return std::make_unique<SqlObjectPool>(serverDb, 3, shelf, timeoutMs);
                                });
    state.factory.registerClass(DataObject::ClassName,
                                [serverDb, shelf, timeoutMs]() -> std::unique_ptr<AutomationObject> {
                                    qint16 project = 0;
                                    qint16 classInstance = -1;
                                    SqlObjectPool pool(serverDb, 3, shelf, timeoutMs);
                                    return pool.objGetClassInstance(DataObject::ClassName, project, classInstance);
                                });
}

} // namespace qvx
