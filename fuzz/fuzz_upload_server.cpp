// Any body posted to the upload server gets one of the answers a credit union
// can act on: a 4xx status with its reason phrase, or 200 with "Transmission
// Successful!" or a refusal text. A refused filing stores nothing, an accepted
// one stores the whole report, and no body changes the charters or PINs. The
// store is the real one over an in-memory SQLite central database.
//
// Built as fuzz_upload_structured, the input does not go in as the body: it
// picks the shape and values of a report document (structured_filing.h), so
// the checks behind the parser see row counts and fields raw bytes seldom make.
//
// The fixture's PIN hashes are made with the cheapest Argon2id cost; the hash
// text carries its own cost, so the server's own verification runs unchanged.
// Charters: 12345 with PIN "4711", 500 without a PIN, 777 locked out.
#include "agency/filing_service.h"
#include "agency/sql_filing_store.h"
#include "fuzz_support.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "central/central_database.h"
#include "report/report_file.h"
#include "submission/server_upload.h"
#ifdef QVX_FUZZ_STRUCTURED
#include "structured_filing.h"
#include "validation/clean_report.h"
#endif

#include <QCoreApplication>
#include <QHash>
#include <QSqlDriver>
#include <QSqlQuery>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const QString Connection = QStringLiteral("fuzz-central");
// The day the seed corpus's clean report passes every check.
const QDateTime Now(QDate(2006, 1, 15), QTime(10, 30, 5), Qt::UTC);

struct Upload
{
    qvx::FixedClock clock{Now};
    qvx::SqlFilingStore store{Connection};
    qvx::FilingService service{store, clock};
    sqlite3 *handle = nullptr;
    // The rows each filing inserted, updated or deleted, by table.
    QHash<QByteArray, int> inserted;
    QHash<QByteArray, int> changed;
};

Upload *upload = nullptr;

QSqlDatabase database()
{
    return QSqlDatabase::database(Connection, false);
}

void exec(const QString &sql, const QVariantList &values = {})
{
    QSqlDatabase db = database();
    QSqlQuery query(db);
    FUZZ_CHECK(query.prepare(sql), "a fixture statement does not prepare");
    for (const QVariant &v : values)
        query.addBindValue(v);
    FUZZ_CHECK(query.exec(), "a fixture statement failed");
}

int count(const QString &sql, const QVariantList &values = {})
{
    QSqlDatabase db = database();
    QSqlQuery query(db);
    FUZZ_CHECK(query.prepare(sql), "a count does not prepare");
    for (const QVariant &v : values)
        query.addBindValue(v);
    FUZZ_CHECK(query.exec() && query.next(), "a count failed");
    return query.value(0).toInt();
}

QString cheapHash(const char *pin)
{
    char out[crypto_pwhash_STRBYTES];
    FUZZ_CHECK(crypto_pwhash_str_alg(out, pin, std::strlen(pin), crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN,
                                     crypto_pwhash_ALG_ARGON2ID13) == 0,
               "the fixture's PIN could not be hashed");
    return QString::fromLatin1(out);
}

void lockOut777()
{
    exec(QStringLiteral("delete from cu_pin_failure"));
    for (int minutes = 1; minutes <= qvx::LockoutWrongPins; ++minutes)
        exec(QStringLiteral("insert into cu_pin_failure (CU_Number, failed_at) values (777, ?)"),
             {Now.addSecs(-60 * minutes).toMSecsSinceEpoch()});
}

void rowChanged(void *context, int action, const char *, const char *table, sqlite3_int64)
{
    auto *u = static_cast<Upload *>(context);
    ++u->changed[QByteArray(table).toLower()];
    if (action == SQLITE_INSERT)
        ++u->inserted[QByteArray(table).toLower()];
}

bool reportTablesChanged()
{
    return upload->changed.contains("qvxreport") || upload->changed.contains("officials") ||
           upload->changed.contains("branches");
}

// What each filing starts from: no report stored, and charter 777 with the
// five recent wrong PINs that lock it out. Only what a filing touched is made
// again, so most inputs run no fixture SQL at all.
void reset()
{
    if (reportTablesChanged())
        for (const char *table : {"QVXReport", "officials", "Branches"})
            exec(QStringLiteral("delete from ") + QLatin1String(table));
    if (upload->changed.contains("cu_pin_failure"))
        lockOut777();
    if (upload->changed.contains("cu_pin"))
        exec(QStringLiteral("update cu_pin set matched_at = null"));
    upload->changed.clear();
    upload->inserted.clear();
}

Upload *makeUpload()
{
    FUZZ_CHECK(sodium_init() >= 0, "libsodium could not be initialised");
    QString error;
    QSqlDatabase db = qvx::openCentralDatabase(QStringLiteral(":memory:"), Connection, error);
    FUZZ_CHECK(db.isValid(), "the in-memory central database could not be opened");
    exec(QStringLiteral("insert into CU030 values (12345, 'Riverside Federal Credit Union', 'Atlanta', 'SE1', 12, "
                        "'VA', 'Active', 1)"));
    exec(QStringLiteral("insert into CU030 values (500, 'Teachers CU', 'Atlanta', 'SE2', 3, 'GA', 'Active', 2)"));
    exec(QStringLiteral("insert into CU030 values (777, 'Harbor CU', 'Atlanta', 'SE1', 12, 'FL', 'Active', 3)"));
    exec(QStringLiteral("insert into cu110 values (1, 'Riverside Employees CU')"));
    exec(QStringLiteral("insert into cu_pin (CU_Number, pin_hash) values (12345, ?)"), {cheapHash("4711")});
    exec(QStringLiteral("insert into cu_pin (CU_Number, pin_hash) values (777, ?)"), {cheapHash("4711")});
    lockOut777();
    auto *u = new Upload;
    const QVariant v = db.driver()->handle();
    FUZZ_CHECK(v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0, "no SQLite handle");
    u->handle = *static_cast<sqlite3 *const *>(v.constData());
    sqlite3_update_hook(u->handle, rowChanged, u);
    return u;
}

int storedRows()
{
    return count(QStringLiteral("select count(*) from QVXReport")) +
           count(QStringLiteral("select count(*) from officials")) +
           count(QStringLiteral("select count(*) from Branches"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    upload = makeUpload();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
#ifdef QVX_FUZZ_STRUCTURED
    FuzzedDataProvider input(data, size);
    qvx::fuzz::FilingShape shape;
    static const qvx::Report clean = qvx::test::cleanReport();
    const QByteArray body = qvx::fuzz::FilingBuilder(input).document(clean, shape);
#else
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
#endif
    struct ResetAfter
    {
        ~ResetAfter() { reset(); }
    } resetAfter;
    const qvx::FilingReply reply =
        upload->service.handle({"POST", qvx::DefaultFilingPath, "text/xml; charset=utf-8", body, QString()});

    FUZZ_CHECK(reply.status == 200 || reply.status == 400, "a filing got a status other than 200 or 400");
    FUZZ_CHECK(!reply.body.trimmed().isEmpty(), "a filing got an empty answer");
    FUZZ_CHECK(!upload->changed.contains("cu030") && !upload->changed.contains("cu110"),
               "a filing changed the charters");
    // Of the PINs, only a right one's time is recorded, once.
    const bool pastThePin = reply.outcome == QLatin1String("accepted") || reply.outcome == QLatin1String("findings") ||
                            reply.outcome == QLatin1String("not-stored");
    FUZZ_CHECK(upload->changed.value("cu_pin") == (pastThePin ? 1 : 0) && !upload->inserted.contains("cu_pin"),
               "a filing changed the PINs");

#ifdef QVX_FUZZ_STRUCTURED
    // Every element under Officials or Branches is a row to the reader.
    FUZZ_CHECK(reply.status != 200 ||
                   (shape.officials <= qvx::Report::OfficialRows && shape.branches <= qvx::Report::BranchRows),
               "a filing with more rows than the tables hold was read");
#endif

    const QString &outcome = reply.outcome;
    if (reply.status != 200) {
        FUZZ_CHECK(reply.body == QString::fromLatin1(qvx::reasonPhrase(reply.status)),
                   "a refusal without its reason phrase");
    } else if (outcome == QLatin1String("unknown-charter")) {
        // The log gets a charter number or nothing; the answer at most 16
        // characters of what the body named.
        static const QString empty = qvx::filing_text::unknownCharter(QString());
        FUZZ_CHECK(reply.body.startsWith(QStringLiteral("Charter number ")) &&
                       reply.body.endsWith(QStringLiteral(" is not known to Vantor.")) &&
                       reply.body.size() <= empty.size() + 16,
                   "unknown charter, other text");
        FUZZ_CHECK(reply.charter.size() <= 9 &&
                       std::all_of(reply.charter.begin(), reply.charter.end(),
                                   [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }),
                   "an unknown charter's text went to the log");
        FUZZ_CHECK(reply.charter.isEmpty() || reply.body == qvx::filing_text::unknownCharter(reply.charter),
                   "unknown charter number, other text");
        FUZZ_CHECK(reply.charter != QLatin1String("12345") && reply.charter != QLatin1String("500") &&
                       reply.charter != QLatin1String("777"),
                   "a known charter was called unknown");
    } else if (outcome == QLatin1String("locked-out")) {
        FUZZ_CHECK(reply.body == qvx::filing_text::LockedOut && reply.charter.toInt() == 777,
                   "a lock-out for a charter that is not locked out");
    } else if (outcome == QLatin1String("wrong-pin")) {
        FUZZ_CHECK(reply.body == qvx::filing_text::invalidPin(reply.charter), "wrong PIN, other text");
        FUZZ_CHECK(upload->inserted.value("cu_pin_failure") == 1 && upload->changed.value("cu_pin_failure") == 1,
                   "a wrong PIN was not recorded once");
    } else if (outcome == QLatin1String("findings") || outcome == QLatin1String("not-stored")) {
        FUZZ_CHECK(reply.body != qvx::filing_text::Accepted, "a refused filing was called successful");
    } else {
        FUZZ_CHECK(outcome == QLatin1String("accepted"), "a filing ended in an unknown outcome");
    }

    if (outcome != QLatin1String("accepted")) {
        FUZZ_CHECK(reply.body != qvx::filing_text::Accepted, "a refused filing was called successful");
        // Rows written and rolled back are no harm: what counts is what stayed.
        FUZZ_CHECK(!reportTablesChanged() || storedRows() == 0, "a refused filing stored rows");
        if (outcome != QLatin1String("wrong-pin"))
            FUZZ_CHECK(!upload->changed.contains("cu_pin_failure"),
                       "a filing without a wrong PIN changed the wrong PINs");
        return 0;
    }

    // Accepted: the report the body holds is stored whole, under its charter,
    // and the right PIN's time is recorded.
    FUZZ_CHECK(reply.body == qvx::filing_text::Accepted, "an accepted filing without its text");
    FUZZ_CHECK(reply.charter.toInt() == 12345, "a filing was accepted for a charter without a matching PIN");
    qvx::Report report;
    qvx::ScriptedDialogs silent;
    FUZZ_CHECK(qvx::readReportDocument(body, report, silent) == 0, "an accepted filing does not read");
    const qvx::ReportArrays arrays = qvx::ReportArrays::from(report);
    FUZZ_CHECK(count(QStringLiteral("select count(*) from QVXReport where join_number = 1")) == 1 &&
                   count(QStringLiteral("select count(*) from QVXReport")) == 1,
               "an accepted filing is not stored once under its charter");
    FUZZ_CHECK(count(QStringLiteral("select count(*) from officials where JOIN_NUMBER = 1")) == arrays.officials.size(),
               "an accepted filing lost officials");
    FUZZ_CHECK(count(QStringLiteral("select count(*) from Branches where JOIN_NUMBER = 1")) == arrays.branches.size(),
               "an accepted filing lost branches");
    FUZZ_CHECK(count(QStringLiteral("select count(*) from cu_pin where CU_Number = 12345 and matched_at = ?"),
                     {Now.toMSecsSinceEpoch()}) == 1,
               "an accepted filing did not record its right PIN");
    return 0;
}
