#include "validation/zip_table.h"

#include <QAtomicInt>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace qvx {

namespace {

// One CSV line into its fields; a quoted field may hold commas and "" for ".
QStringList splitCsvLine(const QString &line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

bool fill(QSqlDatabase &db, QFile &csv, QString &error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("create table zipcodes (zipcode text, stateAbbrev text, CountyName text)")) ||
        !db.transaction()) {
        error = q.lastError().text();
        return false;
    }
    if (!q.prepare(QStringLiteral("insert into zipcodes (zipcode, stateAbbrev, CountyName) values (?, ?, ?)"))) {
        error = q.lastError().text();
        return false;
    }
    int lineNumber = 0;
    while (!csv.atEnd()) {
        const QString line = QString::fromUtf8(csv.readLine()).trimmed();
        if (++lineNumber == 1 || line.isEmpty())
            continue;
        const QStringList f = splitCsvLine(line);
        if (f.size() != 3) {
            error = QStringLiteral("line %1: expected 3 fields, found %2").arg(lineNumber).arg(f.size());
            return false;
        }
        for (int i = 0; i < 3; ++i)
            q.bindValue(i, f.at(i));
        if (!q.exec()) {
            error = q.lastError().text();
            return false;
        }
    }
    if (!q.exec(QStringLiteral("create index zipcodes_zipcode on zipcodes (zipcode)")) || !db.commit()) {
        error = q.lastError().text();
        return false;
    }
    return true;
}

} // namespace

bool BuildZipTable(const QString &csvPath, const QString &dbPath, QString &error)
{
    QFile csv(csvPath);
    if (!csv.open(QIODevice::ReadOnly)) {
        error = csvPath + QStringLiteral(": ") + csv.errorString();
        return false;
    }
    const QString partial = dbPath + QStringLiteral(".part");
    QFile::remove(partial);

    static QAtomicInt serial;
    const QString name = QStringLiteral("qvx_zip_build_") + QString::number(serial.fetchAndAddRelaxed(1));
    bool built = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(partial);
        if (!db.open())
            error = db.lastError().text();
        else
            built = fill(db, csv, error);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (built) {
        QFile::remove(dbPath);
        built = QFile::rename(partial, dbPath);
        if (!built)
            error = QStringLiteral("cannot write ") + dbPath;
    }
    if (!built)
        QFile::remove(partial);
    return built;
}

} // namespace qvx
