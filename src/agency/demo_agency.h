#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace qvx {

// A made-up agency to try the regional tools on: fictional credit unions with
// their former names and reports, always the same for the same options.
struct DemoAgencyOptions
{
    int size = 5000;      // credit unions
    QString zipTablePath; // the zip-code database; "" or missing: a small built-in set of places
    quint32 seed = 1977;  // the same seed gives the same agency
    int lastReportYear = QDate::currentDate().year() - 1; // reports for this year and the two before
};

// A charter the demo agency issued a Courio PIN to. The PIN itself is kept
// here only because it is made-up demo data; the database holds its hash.
struct DemoPin
{
    int charter = 0;
    QString name;
    QString pin;

    bool operator==(const DemoPin &) const = default;
};

// Charters that get a PIN: the first active credit unions with reports that
// may file through Courio.
constexpr int DemoPinCount = 3;

struct DemoAgencySummary
{
    int creditUnions = 0;
    int federal = 0;
    int formerNames = 0;
    int reports = 0;
    int officials = 0;
    int branches = 0;
    int addressMismatches = 0; // mailing zips that lie in another state than the one given
    bool zipTableUsed = false;
    QList<DemoPin> pins;
};

// Fills an empty central database (schema made) in one transaction. False
// with error set when the database already holds credit unions or a write
// fails; nothing is written then.
bool CreateDemoAgency(QSqlDatabase &db, const DemoAgencyOptions &options, DemoAgencySummary &summary, QString &error);

// What was made, in a few lines for the terminal, the demo PINs included.
QString describeDemoAgency(const DemoAgencySummary &summary);

} // namespace qvx
