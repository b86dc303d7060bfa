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
    for (const QString &name : std::as_const(m_idle))
        closeCentralDatabase(name);
}

QString ConnectionShelf::take()
{
    while (!m_idle.isEmpty()) {
        const QString name = m_idle.takeLast();
        bool answers = false;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            answers = db.isOpen();
            // A file stays readable while it is open; a server may have gone
            // away since, which only a round trip tells.
            if (answers && db.driverName() == QLatin1String("QPSQL")) {
                QSqlQuery ping(db);
                answers = ping.exec(QStringLiteral("select 1"));
            }
        }
        if (answers)
            return name;
        closeCentralDatabase(name);
    }
    return QString();
}

void ConnectionShelf::giveBack(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    if (m_idle.size() < MaxKept && !m_idle.contains(connectionName) &&
        QSqlDatabase::database(connectionName, false).isOpen()) {
        m_idle.append(connectionName);
        return;
    }
    closeCentralDatabase(connectionName);
}

SqlDataObject::SqlDataObject(QString connectionName, std::shared_ptr<ConnectionShelf> shelf)
    : m_connection(std::move(connectionName)), m_shelf(std::move(shelf))
{
}

SqlDataObject::~SqlDataObject()
{
    if (m_shelf)
        m_shelf->giveBack(m_connection);
    else
        closeCentralDatabase(m_connection);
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
        return readOnlyQuery(QvxRecordSql, {args.captured(1).toInt(), args.captured(2)}, errorText);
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
        return readOnlyQuery(QvxVersionsSql + (year > 0 ? QStringLiteral(" and v.report_year = ?") : QString()) +
                                 QStringLiteral(" order by v.report_year desc, v.version desc"),
                             year > 0 ? QVariantList{args.captured(1).toInt(), year}
                                      : QVariantList{args.captured(1).toInt()},
                             errorText);
    }
    if (const QRegularExpressionMatch m = version.match(sql); m.hasMatch()) {
        const QRegularExpressionMatch args = threeArguments.match(m.captured(1));
        if (!args.hasMatch()) {
            errorText = QStringLiteral("GetQVXVersion needs a charter number, a report year and a version.");
            return {};
        }
        return readOnlyQuery(QvxVersionSql,
                             {args.captured(1).toInt(), args.captured(2).toInt(), args.captured(3).toInt()}, errorText);
    }
    if (holdsSecondStatement(sql)) {
        errorText = NoSecondStatement;
        return {};
    }
    return readOnlyQuery(sql, {}, errorText);
}

ResultArray SqlDataObject::readOnlyQuery(const QString &sql, const QVariantList &values, QString &errorText)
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
        bool ok = true;
        if (values.isEmpty()) {
            ok = query.exec(sql); // no prepared statement left to free in a failed transaction
        } else {
            ok = query.prepare(sql);
            for (const QVariant &v : values)
                query.addBindValue(v);
            ok = ok && query.exec();
        }
        if (!ok) {
            fail(query.lastError());
        } else {
            const int columns = query.record().count();
            QList<QVariant> cells;
            int rows = 0;
            while (query.next()) {
                for (int c = 0; c < columns; ++c)
                    cells.append(query.value(c));
                ++rows;
            }
            if (query.lastError().isValid())
                fail(query.lastError());
            else
                result = ResultArray(rows, columns, std::move(cells));
        }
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
    QString name = m_shelf ? m_shelf->take() : QString();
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
    }
    m_lastError.clear();
    classInstance = static_cast<qint16>(number & 0x7fff);
    auto data = std::make_unique<SqlDataObject>(name, m_shelf);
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
