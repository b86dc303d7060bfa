/*
 * Fills an empty central database with a made-up agency: charter rows, some former names, up to
 * three yearly reports per credit union with their officials and branches, and hashed PINs for
 * some charters. One seeded Generator makes every choice of content, while separate generators
 * make the PINs and the upload times, so the same seed and the same place list give the same
 * agency. Places come from a read-only zip table when it yields more than one, and otherwise from
 * a built-in list. Every insert runs in one transaction through statements prepared once. Each
 * report's first version is added before the commit, and any failure rolls everything back.
 */
#include "agency/demo_agency.h"

#include "agency/pin_hash.h"
#include "central/report_versions.h"
#include "rules/field_rules.h"
#include "validation/check_digit.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <utility>
#include <vector>

namespace qvx {

namespace {

// A city, a state and a zip that are used together in an address; places read from the zip table
// hold a county name in city.
struct Place
{
    QString city;
    QString state;
    QString zip;
};

// Used when no zip table is at hand; each city, state and zip agree.
const Place BuiltInPlaces[] = {
    {QStringLiteral("Alexandria"), QStringLiteral("VA"), QStringLiteral("22314")},
    {QStringLiteral("Annapolis"), QStringLiteral("MD"), QStringLiteral("21401")},
    {QStringLiteral("Columbus"), QStringLiteral("OH"), QStringLiteral("43215")},
    {QStringLiteral("Austin"), QStringLiteral("TX"), QStringLiteral("78701")},
    {QStringLiteral("Denver"), QStringLiteral("CO"), QStringLiteral("80202")},
    {QStringLiteral("Madison"), QStringLiteral("WI"), QStringLiteral("53703")},
    {QStringLiteral("Boise"), QStringLiteral("ID"), QStringLiteral("83702")},
    {QStringLiteral("Albany"), QStringLiteral("NY"), QStringLiteral("12207")},
    {QStringLiteral("Raleigh"), QStringLiteral("NC"), QStringLiteral("27601")},
    {QStringLiteral("Sacramento"), QStringLiteral("CA"), QStringLiteral("95814")},
    {QStringLiteral("Tallahassee"), QStringLiteral("FL"), QStringLiteral("32301")},
    {QStringLiteral("Portland"), QStringLiteral("OR"), QStringLiteral("97204")},
};

// Word lists drawn from uniformly; a credit union's name joins one entry of NamePlaces with one
// entry of NameGroups.
const char *const NamePlaces[] = {"Lakeside",      "Riverbend",    "Pine Hollow",  "Cedar Valley", "Granite Peak",
                                  "Maple Grove",   "Harbor Point", "Prairie Wind", "Silver Creek", "Oak Ridge",
                                  "Bluewater",     "Stonebridge",  "Meadowland",   "Fox Run",      "Willow Bend",
                                  "Copper Canyon", "Eagle Bluff",  "Clearspring",  "Northfield",   "Sunset Mesa",
                                  "Hollybrook",    "Quarry Hill",  "Elm Crossing", "Tidewater",    "Highplains"};
const char *const NameGroups[] = {"Teachers",     "Postal Workers", "Firefighters", "Nurses",         "Farmers",
                                  "Railway",      "Community",      "Employees",    "Educators",      "Municipal",
                                  "Steelworkers", "Telephone",      "Healthcare",   "Public Service", "Family",
                                  "Workers",      "Transit",        "University",   "County",         "Mill Workers"};
const char *const FirstNames[] = {"Ann",   "Ben",   "Carla", "David", "Elena", "Frank", "Grace", "Hector",
                                  "Irene", "James", "Kara",  "Luis",  "Maria", "Nolan", "Olive", "Peter",
                                  "Quinn", "Rosa",  "Sam",   "Tara",  "Umar",  "Vera",  "Walt",  "Yvonne"};
const char *const LastNames[] = {"Abbott", "Brennan",  "Castillo",  "Dorsey", "Ellison", "Fairchild",
                                 "Garner", "Holt",     "Ingram",    "Jarvis", "Kendall", "Lowry",
                                 "Marsh",  "Nakamura", "Ortega",    "Pruitt", "Quimby",  "Ramsey",
                                 "Sutter", "Thorne",   "Underhill", "Vance",  "Whitley", "Yates"};
const char *const Streets[] = {"Main St",       "Oak Ave",   "Elm St",     "Park Blvd", "River Rd",
                               "Lake Dr",       "Hill St",   "Center Ave", "Mill Rd",   "Church St",
                               "Washington St", "Spring Ln", "Union Ave",  "Market St", "School Rd"};
// Officials after the four every report needs; titles that must be unique are not among them.
const char *const OtherTitles[] = {"Vice-Chairperson", "Board Member", "Supervisory Com. Member", "Credit Com. Member"};

// Draws an index in 0..N-1, with N taken from the array's type, so it cannot disagree with the
// list's length.
template <typename T, size_t N> const T &pick(QRandomGenerator &rng, const T (&items)[N])
{
    return items[rng.bounded(quint32(N))];
}

// Holds one seeded generator and the place list so that every draw shapes the agency from the same
// sequence; the order of calls therefore fixes the output, and adding or moving a draw changes
// every later value for a given seed.
class Generator
{
public:
    Generator(quint32 seed, std::vector<Place> places) : m_rng(seed), m_places(std::move(places)) {}

    QRandomGenerator &rng() { return m_rng; }
    // below(n) draws from 0..n-1; chance(70) is true when below(100) gives 0 to 69, about 70
    // percent of the time.
    int below(int n) { return int(m_rng.bounded(quint32(n))); }
    bool chance(int percent) { return below(100) < percent; }

    // The list is never empty here, because CreateDemoAgency passes either more than one zip-table
    // place or the built-in set.
    const Place &place() { return m_places[size_t(below(int(m_places.size())))]; }
    QString street()
    {
        // House numbers run from 1 to 9899.
        return QString::number(1 + below(9899)) + QLatin1Char(' ') + QLatin1String(pick(m_rng, Streets));
    }
    QString phone()
    {
        // Ten digits: a first digit from 2 to 9, then nine zero-padded ones, so a first digit of 5
        // and a draw of 42 give 5000000042.
        return QString::number(2 + below(8)) + QString::number(below(1000000000)).rightJustified(9, QLatin1Char('0'));
    }
    QString personFirst() { return QLatin1String(pick(m_rng, FirstNames)); }
    QString personLast() { return QLatin1String(pick(m_rng, LastNames)); }

    QString creditUnionName(bool federal)
    {
        // For example "Oak Ridge Teachers Federal Credit Union"; two charters can draw the same
        // name.
        return QLatin1String(pick(m_rng, NamePlaces)) + QLatin1Char(' ') + QLatin1String(pick(m_rng, NameGroups)) +
               (federal ? QStringLiteral(" Federal Credit Union") : QStringLiteral(" Credit Union"));
    }

private:
    QRandomGenerator m_rng;
    std::vector<Place> m_places;
};

// The zip table's places with a county, which stands in for the city (the
// table has no city column). Ordered by zip code, so the same table gives
// the same agency.
std::vector<Place> zipTablePlaces(const QString &path)
{
    std::vector<Place> places;
    // A missing path, or one that is not a regular file, gives no places, and the caller then
    // falls back to the built-in list.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return places;
    // A fresh connection name for each call keeps this temporary connection apart from every other
    // registered connection.
    const QString name = QStringLiteral("qvx_demo_zip_") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase zip = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        zip.setDatabaseName(path);
        zip.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (zip.open()) {
            QSqlQuery q(zip);
            if (q.exec(QStringLiteral("select zipcode, stateAbbrev, CountyName from zipcodes where CountyName <> '' "
                                      "order by zipcode"))) {
                const QStringList &states = StateListEntries();
                while (q.next()) {
                    const QString state = q.value(1).toString().trimmed();
                    const QString zip5 = q.value(0).toString().trimmed();
                    // A row is kept only when its zip has five characters and its state is
                    // non-empty and in StateListEntries; a failed open or query leaves whatever
                    // was gathered, which may be nothing.
                    if (zip5.size() == 5 && states.contains(state) && !state.isEmpty())
                        places.push_back({q.value(2).toString().trimmed(), state, zip5});
                }
            }
        }
        zip.close();
    }
    // The inner block has already destroyed the QSqlDatabase handle, so the connection is no
    // longer in use when it is removed.
    QSqlDatabase::removeDatabase(name);
    return places;
}

// The value list of an insert: 3 gives "?, ?, ?" and 0 gives an empty string.
QString placeholders(int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return out;
}

// Binds the values to positions 0, 1, … in order, so their count and order have to follow the
// placeholders of the prepared statement.
bool execWith(QSqlQuery &q, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    return q.exec();
}

// Mostly a handful, now and then up to the most a report holds.
int officialCount(Generator &g)
{
    // About 5 percent get 4 to 50 officials and the rest 4 to 15, so there are never fewer than
    // the four fixed titles.
    if (g.chance(5))
        return 4 + g.below(47);
    return 4 + g.below(12);
}

int branchCount(Generator &g)
{
    // About 3 percent get 0 to 200 branches and the rest 0 to 5.
    if (g.chance(3))
        return g.below(201);
    return g.below(6);
}

} // namespace

// Refuses a size below 1 and a CU030 that already has rows; on success summary counts everything
// inserted.
bool CreateDemoAgency(QSqlDatabase &db, const DemoAgencyOptions &options, DemoAgencySummary &summary, QString &error)
{
    // Reset first, so a refusal before any insert leaves the summary empty.
    summary = DemoAgencySummary();
    if (options.size < 1) {
        error = QStringLiteral("The number of credit unions must be at least 1.");
        return false;
    }
    std::vector<Place> places = zipTablePlaces(options.zipTablePath);
    // One place or none from the zip table counts as no table, and the built-in list is used
    // instead.
    const bool zipTableUsed = places.size() > 1;
    if (!zipTableUsed)
        places.assign(std::begin(BuiltInPlaces), std::end(BuiltInPlaces));
    Generator g(options.seed, std::move(places));

    {
        QSqlQuery count(db);
        // Checked before the transaction starts: charter and join numbers below begin at fixed
        // values, so any existing CU030 row refuses the run.
        if (!count.exec(QStringLiteral("select count(*) from CU030")) || !count.next()) {
            error = count.lastError().text();
            return false;
        }
        if (count.value(0).toInt() > 0) {
            error = QStringLiteral("The central database already holds credit unions; the demo agency needs an empty "
                                   "one.");
            return false;
        }
    }

    // The queries outlive the transaction, so that a rollback never happens
    // with a statement still open.
    QSqlQuery cu(db), former(db), header(db), official(db), branch(db), pin(db);
    // Takes the query's error text, or the database's when the query gives none, finishes every
    // statement, rolls back and returns false, so each step can end with return fail(q). The PINs
    // are dropped because none were stored, but the counters stay as they were.
    const auto fail = [&](const QSqlQuery &q) {
        error = q.lastError().text();
        if (error.trimmed().isEmpty())
            error = db.lastError().text();
        summary.pins.clear();
        pin.finish();
        cu.finish();
        former.finish();
        header.finish();
        official.finish();
        branch.finish();
        db.rollback();
        return false;
    };
    // Everything from here to the commit is one transaction; each prepared statement is run again
    // for every row.
    if (!db.transaction()) {
        error = db.lastError().text();
        return false;
    }
    if (!cu.prepare(QStringLiteral("insert into CU030 (CU_Number, CU_Name, Region, SE, District, state, status, "
                                   "Join_Number) values (?, ?, ?, ?, ?, ?, ?, ?)")))
        return fail(cu);
    if (!former.prepare(QStringLiteral("insert into cu110 (join_number, Old_Name) values (?, ?)")))
        return fail(former);
    // The 29 placeholders match the 29 columns named; the officials and branch inserts below pair
    // 16 and 11 in the same way.
    if (!header.prepare(QStringLiteral("insert into QVXReport (join_number, cu_number, checkdigit, cu_name, "
                                       "Report_Date, am_date, street, city, state, zip_code, when_open, hours, "
                                       "actual_street, actual_city, actual_state, actual_zip_code, cc1, cc2, cc3, "
                                       "phone, fax, cuemail, cert_name, cert_title, cert_date, official_changed, "
                                       "comments, uploaded_at, uploaded_by) values (") +
                        placeholders(29) + QLatin1Char(')')))
        return fail(header);
    if (!official.prepare(QStringLiteral("insert into officials (JOIN_NUMBER, Report_Date, seq, LastName, FirstName, "
                                         "MidInit, Title, Status, STREET, CITY, STATE, ZIP_CODE, HPhone, WPhone, "
                                         "email, AcctNumber) values (") +
                          placeholders(16) + QLatin1Char(')')))
        return fail(official);
    if (!branch.prepare(QStringLiteral("insert into Branches (JOIN_NUMBER, Report_Date, seq, Name, STREET, CITY, "
                                       "STATE, ZIPCODE, Country, Phone, IsForeign) values (") +
                        placeholders(11) + QLatin1Char(')')))
        return fail(branch);
    if (!pin.prepare(QStringLiteral("insert into cu_pin (CU_Number, pin_hash) values (?, ?)")))
        return fail(pin);
    // PINs come from a generator of their own, so that issuing them leaves the
    // rest of the agency as it was for the same seed.
    QRandomGenerator pinRng(options.seed ^ 0x5049u);
    // Who filed each report and when, likewise from a generator of its own:
    // most through Courio, the rest by a regional office, over a filing
    // season from February (after the certification in January) to the end
    // of March, busier towards its end.
    QRandomGenerator uploadRng(options.seed ^ 0x55504cu);
    // Returns the upload time as ISO text together with who uploaded. The day is the larger of two
    // draws from 0 to 58, which favours later days. It is added to February 1 of the next year, so
    // day 58 falls on March 31, or March 30 in a leap year. Hours run from 8 to 17. About 70
    // percent name Courio; the rest give the lowercased state and a number from 10 to 99, such as
    // "va42".
    const auto filing = [&uploadRng](int year, const QString &state) {
        const int day = int(std::max(uploadRng.bounded(59u), uploadRng.bounded(59u)));
        const QDateTime at(
            QDate(year + 1, 2, 1).addDays(day),
            QTime(8 + int(uploadRng.bounded(10u)), int(uploadRng.bounded(60u)), int(uploadRng.bounded(60u))), Qt::UTC);
        const QString by = uploadRng.bounded(100u) < 70
                               ? QStringLiteral("Courio")
                               : state.toLower() + QString::number(10 + uploadRng.bounded(90u));
        return std::make_pair(at.toString(Qt::ISODate), by);
    };

    // Entry 0, Active, is what the status check for PINs compares against.
    const QStringList statuses{QStringLiteral("Active"), QStringLiteral("Merged"), QStringLiteral("Liquidated"),
                               QStringLiteral("Converted")};
    // Both counters only grow, so no charter number is used twice; the first federal number is
    // 1001 to 1004 and the first state number 60001 or 60002.
    int federalCharter = 1000;
    int stateCharter = 60000;
    for (int i = 0; i < options.size; ++i) {
        // Federal charters lie below 60000, state charters from there on.
        bool federal = g.chance(70);
        // The step is drawn even for a state charter, so the draws that follow stay in the same
        // order.
        int step = 1 + g.below(4);
        // When the next federal number would reach 60000 the charter becomes a state one, so
        // federal numbers stay at or below 59999.
        if (federal && federalCharter + step >= 60000)
            federal = false;
        const int charter = federal ? (federalCharter += step) : (stateCharter += 1 + g.below(2));
        // Join numbers run 100000, 100001, … in the order the credit unions are created.
        const int join = 100000 + i;
        const QString name = g.creditUnionName(federal);
        const Place home = g.place();
        const QString region = QString::number(1 + g.below(5));
        const QString se = QStringLiteral("S") + QString::number(1 + g.below(9));
        const int district = 1 + g.below(40);
        // About 90 percent are Active; the rest are split evenly among Merged, Liquidated and
        // Converted.
        const QString status = g.chance(90) ? statuses.at(0) : statuses.at(1 + g.below(3));
        if (!execWith(cu, {charter, name, region, se, district, home.state, status, join}))
            return fail(cu);
        ++summary.creditUnions;
        if (federal)
            ++summary.federal;

        // About 12 percent get one or two former names, each federal or not at even odds, and
        // these are stored under the join number.
        if (g.chance(12)) {
            const int names = 1 + g.below(2);
            for (int n = 0; n < names; ++n) {
                if (!execWith(former, {join, g.creditUnionName(g.chance(50))}))
                    return fail(former);
                ++summary.formerNames;
            }
        }

        // About 15 percent get no reports, and with them no PIN.
        if (!g.chance(85))
            continue;
        // PINs go to Active charters up to 79999 that have reports, until DemoPinCount have been
        // issued. The table stores only the hash, while the summary keeps the plain six-digit PIN
        // (100000 to 999999) to print.
        if (summary.pins.size() < DemoPinCount && status == statuses.at(0) && charter <= 79999) {
            const DemoPin issued{charter, name, QString::number(100000 + pinRng.bounded(900000u))};
            if (!execWith(pin, {charter, QString::fromLatin1(hashPin(issued.pin))}))
                return fail(pin);
            summary.pins << issued;
        }
        // A few mailing addresses name a zip of another state, so the upload's
        // address questions have something to ask about.
        Place mailing = home;
        // About 3 percent are tried, and a zip is swapped only when the other place lies in
        // another state, so the count matches the rows that really differ.
        if (g.chance(3)) {
            const Place other = g.place();
            if (other.state != home.state) {
                mailing.zip = other.zip;
                ++summary.addressMismatches;
            }
        }
        // Drawn once per credit union, so all of its reports share this street, phone, email and
        // manager.
        const QString mailingStreet = g.street();
        const QString cuPhone = g.phone();
        const QString email = QStringLiteral("info@cu") + QString::number(charter) + QStringLiteral(".example.org");
        const QString manager = g.personFirst() + QLatin1Char(' ') + g.personLast();
        // Three reports, for lastReportYear minus 2, minus 1 and lastReportYear itself, oldest
        // first, each dated December 31 of its year as MM/DD/YYYY.
        for (int back = 2; back >= 0; --back) {
            const int year = options.lastReportYear - back;
            const QString date = QStringLiteral("12/31/") + QString::number(year);
            // The election falls on March 10 to 27 of the report year and the certification on
            // January 10 to 27 of the next year.
            const QString election =
                QStringLiteral("03/") + QString::number(10 + g.below(18)) + QLatin1Char('/') + QString::number(year);
            const QString certDate = QStringLiteral("01/") + QString::number(10 + g.below(18)) + QLatin1Char('/') +
                                     QString::number(year + 1);
            const QString charterText = QString::number(charter);
            const auto [uploadedAt, uploadedBy] = filing(year, home.state);
            // Values in the order of the 29 prepared columns; the mailing address carries the zip
            // that may have been swapped, and the actual address is the home place on the same
            // street.
            const QVariantList headerRow{join,
                                         charterText,
                                         ComputeCheckDigit(charterText),
                                         name,
                                         date,
                                         election,
                                         mailingStreet,
                                         mailing.city,
                                         mailing.state,
                                         mailing.zip,
                                         QStringLiteral("Mon-Fri"),
                                         QStringLiteral("9:00-5:00"),
                                         mailingStreet,
                                         home.city,
                                         home.state,
                                         home.zip,
                                         QStringLiteral("True"),
                                         QStringLiteral("False"),
                                         QStringLiteral("False"),
                                         cuPhone,
                                         g.chance(50) ? g.phone() : QStringLiteral(""),
                                         email,
                                         manager,
                                         QStringLiteral("Manager/CEO"),
                                         certDate,
                                         QStringLiteral("False"),
                                         QStringLiteral(""),
                                         uploadedAt,
                                         uploadedBy};
            if (!execWith(header, headerRow))
                return fail(header);
            ++summary.reports;

            // Officials are drawn again for each report, so apart from the manager each year lists
            // different people.
            const int officials = officialCount(g);
            for (int o = 0; o < officials; ++o) {
                QString title;
                // Seats 0 to 3 always take these four titles, and later seats take one of
                // OtherTitles, so a title may repeat there.
                switch (o) {
                case 0: title = QStringLiteral("Chairperson"); break;
                case 1: title = QStringLiteral("Manager/CEO"); break;
                case 2: title = QStringLiteral("Treasurer"); break;
                case 3: title = QStringLiteral("Credit Com. Member"); break;
                default: title = QLatin1String(pick(g.rng(), OtherTitles)); break;
                }
                const bool isManager = o == 1;
                const Place at = g.place();
                // The manager holds "First Last" built from one-word list entries, so splitting at
                // the first space gives both parts back exactly.
                const QString first = isManager ? manager.section(QLatin1Char(' '), 0, 0) : g.personFirst();
                const QString last = isManager ? manager.section(QLatin1Char(' '), 1) : g.personLast();
                // The middle initial is a random letter from A to Z; only the manager gets a
                // status, F about 80 percent of the time and otherwise P, and the account number
                // is left empty.
                const QVariantList row{
                    join,
                    date,
                    o,
                    last,
                    first,
                    QString(QChar(u'A' + g.below(26))),
                    title,
                    isManager ? (g.chance(80) ? QStringLiteral("F") : QStringLiteral("P")) : QStringLiteral(""),
                    g.street(),
                    at.city,
                    at.state,
                    at.zip,
                    g.phone(),
                    g.chance(60) ? g.phone() : QStringLiteral(""),
                    QString(first.toLower() + QLatin1Char('.') + last.toLower() + QStringLiteral("@mail.example.org")),
                    QStringLiteral("")};
                if (!execWith(official, row))
                    return fail(official);
                ++summary.officials;
            }

            // Branch seq starts at 0 while names count from 1, so the first branch in Boise is
            // named "<name> - Boise Branch 1"; every branch is domestic.
            const int branches = branchCount(g);
            for (int b = 0; b < branches; ++b) {
                const Place at = g.place();
                const QVariantList row{join,
                                       date,
                                       b,
                                       QString(name + QStringLiteral(" - ") + at.city + QStringLiteral(" Branch ") +
                                               QString::number(b + 1)),
                                       g.street(),
                                       at.city,
                                       at.state,
                                       at.zip,
                                       QStringLiteral("USA"),
                                       g.phone(),
                                       QStringLiteral("0")};
                if (!execWith(branch, row))
                    return fail(branch);
                ++summary.branches;
            }
        }
    }
    // The statements are finished before addFirstVersions and the commit, so neither runs with a
    // statement still open.
    cu.finish();
    former.finish();
    header.finish();
    official.finish();
    branch.finish();
    pin.finish();
    // Each demo report is its own version 1, as a store would have made it.
    if (!addFirstVersions(db, error)) {
        db.rollback();
        summary = DemoAgencySummary();
        return false;
    }
    // A failed commit is followed by a rollback and a cleared summary.
    if (!db.commit()) {
        error = db.lastError().text();
        db.rollback();
        summary = DemoAgencySummary();
        return false;
    }
    // zipTableUsed is set only once the commit has succeeded.
    summary.zipTableUsed = zipTableUsed;
    return true;
}

// The state count is the total minus the federal count; the PIN lines and their heading appear
// only when some PINs were issued.
QString describeDemoAgency(const DemoAgencySummary &s)
{
    QString pins;
    for (const DemoPin &p : s.pins)
        pins += QStringLiteral("  charter %1, PIN %2 (%3)\n").arg(p.charter).arg(p.pin, p.name);
    if (!pins.isEmpty())
        pins = QStringLiteral("Courio PINs issued (demo data):\n") + pins;
    return QStringLiteral("Demo agency: %1 credit unions (%2 federal, %3 state), %4 former names,\n"
                          "%5 reports with %6 officials and %7 branches;\n"
                          "%8 mailing addresses with a zip of another state; places from %9.\n")
               .arg(s.creditUnions)
               .arg(s.federal)
               .arg(s.creditUnions - s.federal)
               .arg(s.formerNames)
               .arg(s.reports)
               .arg(s.officials)
               .arg(s.branches)
               .arg(s.addressMismatches)
               .arg(s.zipTableUsed ? QStringLiteral("the zip table") : QStringLiteral("a small built-in set")) +
           pins;
}

} // namespace qvx
