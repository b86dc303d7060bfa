// The charter search: where texts and SQL texts from the fields, quoting that
// keeps typed text out of the SQL, and GetCharters on both engines.

#include "agency_fixture.h"
#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/scripted_dialogs.h"
#include "regional/charter_search.h"
#include "central/sql_components.h"

#include <QtTest>

using namespace qvx;

// Registers SearchFields with Qt's meta-type system so that QTest::addColumn<SearchFields> and
// QFETCH can carry a whole set of search fields as one column.
Q_DECLARE_METATYPE(qvx::SearchFields)

class TestCharterSearch : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs every test function once for each global row that addEngineRows adds; the tests
    // that read the "engine" column with QFETCH_GLOBAL build their database on that engine, and
    // the others simply repeat.
    void initTestCase_data() { test::addEngineRows(); }
    void whereText_data();
    void whereText();
    void helpers();
    void district_mustBeWholeNumber_data();
    void district_mustBeWholeNumber();

    // On both engines.
    void getCharters_data();
    void getCharters();
    void injection_leavesDatabaseAlone_data();
    void injection_leavesDatabaseAlone();
    void getCharters_serverBusy();
};

// Only the name and its operator are set; every other field keeps its default, so a row built here
// searches by name alone, and the operator is "Like" unless one is given.
static SearchFields fields(const QString &name = {}, const QString &op = QStringLiteral("Like"))
{
    SearchFields f;
    f.name = name;
    f.op = op;
    return f;
}

void TestCharterSearch::whereText_data()
{
    QTest::addColumn<SearchFields>("f");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("sql");
    // Each expected SQL text is one of these two selects followed directly by "Where " and the
    // where text; with no condition at all, nothing is appended.
    const QString plain = search_text::PlainSelect;
    const QString old = search_text::OldNameSelect;

    // No field filled gives an empty where text, and searchSql then returns the plain select
    // unchanged, with no Where.
    QTest::newRow("nothing") << fields() << "" << plain;
    QTest::newRow("FIRST* like") << fields(QStringLiteral("FIRST*")) << "CU_Name Like 'FIRST%' "
                                 << plain + QStringLiteral("Where CU_Name Like 'FIRST%' ");
    // Name and operator are both trimmed: "  Harbor CU " becomes 'Harbor CU' and "   =" becomes =.
    QTest::newRow("name with =, blanks around")
        << fields(QStringLiteral("  Harbor CU "), QStringLiteral("   =")) << "CU_Name = 'Harbor CU' "
        << plain + QStringLiteral("Where CU_Name = 'Harbor CU' ");
    SearchFields region;
    region.region = QStringLiteral("3");
    // A condition that is not the first one begins with a blank, so with no name the text starts "
    // Region", and "Where  Region" keeps two blanks; the expected texts match the spacing exactly.
    QTest::newRow("only region") << region << " Region = '3' " << plain + QStringLiteral("Where  Region = '3' ");
    SearchFields districtState;
    districtState.district = QStringLiteral("12");
    districtState.state = QStringLiteral("VA");
    // The district goes in unquoted as a number, while the state is quoted as text.
    QTest::newRow("district and state") << districtState << " District = 12  and State = 'VA' "
                                        << plain + QStringLiteral("Where  District = 12  and State = 'VA' ");
    SearchFields all = fields(QStringLiteral("*Teachers*"));
    all.region = QStringLiteral("3");
    all.se = QStringLiteral("S1");
    // The blanks around " 12 " are dropped, giving "District = 12".
    all.district = QStringLiteral(" 12 ");
    all.state = QStringLiteral("VA");
    all.status = QStringLiteral("Active");
    QTest::newRow("every field")
        << all
        << "CU_Name Like '%Teachers%'  and Region = '3'  and SE = 'S1'  and District = 12  and State = 'VA'  and "
           "Status = 'Active' "
        << plain + QStringLiteral("Where CU_Name Like '%Teachers%'  and Region = '3'  and SE = 'S1'  and District = 12 "
                                  " and State = 'VA'  and Status = 'Active' ");
    SearchFields oldOnly;
    oldOnly.oldNames = true;
    // With old names the join condition always comes first, the name is matched against
    // b.old_Name, and the other fields take the a. prefix.
    QTest::newRow("old names only") << oldOnly << "a.join_number = b.join_number "
                                    << old + QStringLiteral("Where a.join_number = b.join_number ");
    SearchFields oldAll = all;
    oldAll.oldNames = true;
    QTest::newRow("old names, every field")
        << oldAll
        << "a.join_number = b.join_number  and b.old_Name Like '%Teachers%'  and a.Region = '3'  and a.SE = 'S1'  "
           "and a.District = 12  and a.State = 'VA'  and a.Status = 'Active' "
        << old + QStringLiteral("Where a.join_number = b.join_number  and b.old_Name Like '%Teachers%'  and a.Region = "
                                "'3'  and a.SE = 'S1'  and a.District = 12  and a.State = 'VA'  and a.Status = "
                                "'Active' ");
    // A quote in the name is doubled, and the trailing * still becomes %.
    QTest::newRow("quote doubled") << fields(QStringLiteral("O'Neil*")) << "CU_Name Like 'O''Neil%' "
                                   << plain + QStringLiteral("Where CU_Name Like 'O''Neil%' ");
    SearchFields quotes;
    quotes.state = QStringLiteral("V''A");
    quotes.status = QStringLiteral("x' or '1'='1");
    // Every quote is doubled and none is collapsed: "V''A" becomes V''''A, and the status can
    // never close its own quoted text.
    QTest::newRow("quotes in other fields") << quotes << " State = 'V''''A'  and Status = 'x'' or ''1''=''1' "
                                            << plain + QStringLiteral("Where  State = 'V''''A'  and Status = 'x'' or "
                                                                      "''1''=''1' ");
}

void TestCharterSearch::whereText()
{
    QFETCH(SearchFields, f);
    QFETCH(QString, where);
    QFETCH(QString, sql);
    // The old-name builder is chosen in the same way SearchRun::run chooses it, and searchSql gets
    // the same flag so it picks the matching select.
    const QString got = f.oldNames ? MakeWhereClause2(f) : MakeWhereClause(f);
    QCOMPARE(got, where);
    QCOMPARE(searchSql(f.oldNames, got), sql);
}

void TestCharterSearch::helpers()
{
    QString text = QStringLiteral("*A*B*");
    QCOMPARE(AstriskToPercent(text), QStringLiteral("%A%B%"));
    // AstriskToPercent rewrites its argument in place as well as returning it.
    QCOMPARE(text, QStringLiteral("%A%B%")); // the argument changes too
    QCOMPARE(EscapeQuotes(QStringLiteral("O'Neil")), QStringLiteral("O''Neil"));
    // A doubled quote that is already there is doubled again, to four.
    QCOMPARE(EscapeQuotes(QStringLiteral("a''b")), QStringLiteral("a''''b"));
    QCOMPARE(EscapeQuotes(QString()), QString());
}

void TestCharterSearch::district_mustBeWholeNumber_data()
{
    QTest::addColumn<QString>("district");
    QTest::addColumn<bool>("acceptable");
    // An empty or all-blank district is accepted; after trimming, only a run of digits passes, and
    // the 11-digit row is refused as too long.
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blanks") << "   " << true;
    QTest::newRow("number") << " 12 " << true;
    QTest::newRow("or") << "1 or 1=1" << false;
    QTest::newRow("second statement") << "3; drop table CU030" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("decimal") << "1.5" << false;
    QTest::newRow("comment") << "1--" << false;
    QTest::newRow("too long") << "12345678901" << false;
}

void TestCharterSearch::district_mustBeWholeNumber()
{
    QFETCH(QString, district);
    QFETCH(bool, acceptable);
    QCOMPARE(districtAcceptable(district), acceptable);
}

namespace {

// Everything GetCharters needs for one search: a state pointed at the test database, dialogs that
// record what they show, a fixed clock, hooks that collect each status text, and the result and
// label that the call writes.
struct SearchRun
{
    AppState state;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0))};
    Context ctx{state, dialogs, clock};
    QStringList statuses;
    // The first hook appends every status text in order, so a test can check both the first and
    // the last; the second hook is left empty.
    ServerHooks hooks{[this](const QString &t) { statuses << t; }, {}};
    SearchResult result;
    QString label;

    explicit SearchRun(const QString &serverDb)
    {
        state.serverDb = serverDb;
        registerServerComponents(state);
    }
    SearchOutcome run(const SearchFields &f)
    {
        // The where text is built just as whereText builds it, and result and label are passed by
        // reference, so GetCharters fills them.
        return GetCharters(ctx, hooks, f.oldNames, f.oldNames ? MakeWhereClause2(f) : MakeWhereClause(f), result,
                           label);
    }
    // The prompt of every dialog shown, in the order shown.
    QStringList messages() const
    {
        QStringList out;
        for (const auto &s : dialogs.shown())
            out << s.prompt;
        return out;
    }
};

// 120 credit unions: "Lakeside <n> Federal Credit Union" in region 1 or 2,
// one O'Neil, one former name.
bool fillAgency(test::TestCentralDatabase &db)
{
    // All 121 rows go in one transaction; the result is false if any insert fails or the commit
    // fails.
    db.db().transaction();
    bool ok = true;
    // The loop stops at the first failed insert; charters run from 1000 to 1119, i % 2 puts each
    // in region 1 or 2, and join numbers run from 5000 to 5119.
    for (int i = 0; ok && i < 120; ++i)
        ok = test::addCreditUnion(db, 1000 + i, QStringLiteral("Lakeside %1 Federal Credit Union").arg(i),
                                  QString::number(1 + i % 2), QStringLiteral("S1"), 12, QStringLiteral("VA"),
                                  QStringLiteral("Active"), 5000 + i);
    // The one charter in region 3, with a quote in its name; its former name carries % and _, and
    // is tied to it by join number 9000.
    ok = ok &&
         test::addCreditUnion(db, 70000, QStringLiteral("O'Neil Workers Credit Union"), QStringLiteral("3"),
                              QStringLiteral("S2"), 4, QStringLiteral("MD"), QStringLiteral("Active"), 9000) &&
         test::addOldName(db, 9000, QStringLiteral("Old 100% Workers_CU"));
    return db.db().commit() && ok;
}

} // namespace

void TestCharterSearch::getCharters_data()
{
    QTest::addColumn<SearchFields>("f");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("firstCharter");

    // 121 rows match, but only 100 are shown, and the label counts the 100.
    QTest::newRow("all, cut at 100") << fields() << 100 << " 100 Records Found"
                                     << "";
    // Matching ignores case: "lakeside 11*" finds Lakeside 11 and Lakeside 110 to 119, which is 11
    // rows; an empty firstCharter means the first cell is not checked.
    QTest::newRow("lower-case pattern") << fields(QStringLiteral("lakeside 11*")) << 11 << " 11 Records Found"
                                        << "";
    QTest::newRow("quote in name") << fields(QStringLiteral("O'Neil*")) << 1 << " 1 Records Found"
                                   << "70000";
    // An = match also ignores case.
    QTest::newRow("= in any case") << fields(QStringLiteral("o'neil workers credit union"), QStringLiteral("   =")) << 1
                                   << " 1 Records Found"
                                   << "70000";
    SearchFields region;
    region.region = QStringLiteral("3");
    QTest::newRow("region") << region << 1 << " 1 Records Found"
                            << "70000";
    SearchFields old = fields(QStringLiteral("old*"));
    old.oldNames = true;
    // The former name is found through the join on 9000, and the row shown is charter 70000.
    QTest::newRow("former name") << old << 1 << " 1 Records Found"
                                 << "70000";
    QTest::newRow("nothing found") << fields(QStringLiteral("Riverside*")) << 0 << ""
                                   << "";
}

void TestCharterSearch::getCharters()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(SearchFields, f);
    QFETCH(int, rows);
    QFETCH(QString, label);
    QFETCH(QString, firstCharter);
    test::TestCentralDatabase db(engine);
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QVERIFY(fillAgency(db));

    SearchRun s(db.address());
    // Any value that is not empty would do; the "nothing found" row expects GetCharters to empty
    // it.
    s.label = QStringLiteral("before");
    const SearchOutcome outcome = s.run(f);
    QCOMPARE(outcome, rows ? SearchOutcome::Found : SearchOutcome::NoMatch);
    QCOMPARE(s.result.shownRows, rows);
    // No rows empties the table, and with it the count of the search before.
    QCOMPARE(s.label, label);
    // The NoMatch message is shown only when no row matched, and then it is the only message.
    QCOMPARE(s.messages(), rows ? QStringList() : QStringList{search_text::NoMatch});
    QCOMPARE(s.statuses.first(), QStringLiteral("Connecting to Korvel server..."));
    QCOMPARE(s.statuses.last(), server_text::Ready);
    if (!firstCharter.isEmpty())
        QCOMPARE(s.result.cells[0][0], firstCharter);
    if (rows) {
        // Eight columns in the order of the select list, the join number last.
        QVERIFY(!s.result.cells[0][1].isEmpty());
        QVERIFY(!s.result.cells[0][7].isEmpty());
    }
    // Even when 121 rows match, the row after the hundredth is never filled.
    QVERIFY(s.result.cells[100][0].isEmpty());
}

void TestCharterSearch::injection_leavesDatabaseAlone_data()
{
    QTest::addColumn<SearchFields>("f");
    QTest::addColumn<int>("rows");
    QTest::newRow("quote closes the text") << fields(QStringLiteral("x' or '1'='1")) << 0;
    // % still acts as a wildcard, but the plain search looks only at current names, and none
    // begins "Old 100", so nothing matches.
    QTest::newRow("percent is a pattern") << fields(QStringLiteral("Old 100%*")) << 0;
    // _ stands for any one character, so Lakeside 10 to 19 match: ten rows.
    QTest::newRow("underscore is a pattern") << fields(QStringLiteral("Lakeside 1_ Federal*")) << 10;
    QTest::newRow("comment") << fields(QStringLiteral("x' --")) << 0;
    QTest::newRow("second statement") << fields(QStringLiteral("x'; delete from CU030; --")) << 0;
    QTest::newRow("drop in =") << fields(QStringLiteral("'; drop table CU030; select '"), QStringLiteral("   =")) << 0;
    SearchFields state;
    state.state = QStringLiteral("VA'; delete from CU030 where '1'='1");
    QTest::newRow("state") << state << 0;
    SearchFields status;
    status.status = QStringLiteral("Active' or 'a'='a");
    QTest::newRow("status") << status << 0;
    // The union offers eight columns, as many as the select list has, yet it still finds nothing.
    SearchFields old = fields(QStringLiteral("x' union select 1,2,3,4,5,6,7,8 --"));
    old.oldNames = true;
    QTest::newRow("old name union") << old << 0;
}

void TestCharterSearch::injection_leavesDatabaseAlone()
{
    QFETCH_GLOBAL(QString, engine);
    QFETCH(SearchFields, f);
    QFETCH(int, rows);
    test::TestCentralDatabase db(engine);
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QVERIFY(fillAgency(db));

    SearchRun s(db.address());
    s.run(f);
    // The typed text was searched for as text: nothing matched it but itself.
    QCOMPARE(s.result.shownRows, rows);
    // No dialog other than NoMatch may appear, so an SQL error would fail the test and list the
    // prompts joined by |.
    QVERIFY2(s.messages().isEmpty() || s.messages() == QStringList{search_text::NoMatch},
             qPrintable(s.messages().join(QLatin1Char('|'))));

    QSqlQuery q(db.db());
    QVERIFY(q.exec(QStringLiteral("select count(*) from CU030")));
    QVERIFY(q.next());
    // 120 Lakeside rows plus O'Neil: no insert or delete took effect, and the table is still there
    // to be counted.
    QCOMPARE(q.value(0).toInt(), 121);
}

void TestCharterSearch::getCharters_serverBusy()
{
    QFETCH_GLOBAL(QString, engine);
    test::TestCentralDatabase db(engine);
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QVERIFY(fillAgency(db));
    SearchRun s(db.address());
    // An empty factory leaves GetCharters without a pool to connect through.
    s.state.factory = ObjectFactory(); // no pool can be created
    s.result.cells[0][0] = QStringLiteral("kept?");
    s.result.shownRows = 1;
    QCOMPARE(s.run(fields()), SearchOutcome::ServerBusy);
    QCOMPARE(s.statuses.last(), server_text::ServerBusy);
    QVERIFY(s.dialogs.shown().isEmpty());
    // Busy is reported only through the status line: no dialog is shown and the fixed clock is
    // never waited on.
    QCOMPARE(s.clock.waited(), 0);
}

// Runs without a GUI application, because these tests draw no windows.
QTEST_GUILESS_MAIN(TestCharterSearch)
#include "test_charter_search.moc"
