#include "central/filing_status_query.h"

#include "platform/blanks.h"

namespace qvx {

bool isExpectedToFile(const QString &status)
{
    const QString s = trimBlanks(status);
    for (const QString &expected : ExpectedToFileStatuses)
        if (s.compare(expected, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString filingStatusSql(int year, bool withLog, bool withFirstVersions)
{
    const QString y = QString::number(year);
    QStringList expected;
    for (const QString &s : ExpectedToFileStatuses)
        expected << QLatin1Char('\'') + s.toUpper().replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    // Two reports of one credit union in a year: the latest counts, as it is
    // the one File > Open > Charter Number retrieves for that year. Within a
    // year MM/DD/YYYY texts sort as their dates do, and the key's index finds
    // a later one.
    QString sql = QStringLiteral("select c.CU_Number, c.CU_Name, c.state, c.Region, c.SE, c.District, c.status, "
                                 "r.Report_Date, r.uploaded_at, r.uploaded_by");
    if (withLog)
        sql += QStringLiteral(", l.refused, l.last_refusal");
    if (withFirstVersions)
        sql += QStringLiteral(", v.stored_at");
    // Its key's index finds the year before's reports of the credit union.
    sql += QStringLiteral(", (select min(p.uploaded_at) from QVXReport p where p.join_number = c.Join_Number and "
                          "substr(p.Report_Date, 7, 4) = '") +
           QString::number(year - 1) + QStringLiteral("')");
    sql += QStringLiteral(" from CU030 c left join QVXReport r on r.join_number = c.Join_Number and "
                          "substr(r.Report_Date, 7, 4) = '") +
           y +
           QStringLiteral("' and not exists (select 1 from QVXReport n where n.join_number = r.join_number and "
                          "substr(n.Report_Date, 7, 4) = '") +
           y + QStringLiteral("' and n.Report_Date > r.Report_Date)");
    // One pass over the log: the count (a row of repeats counts each of its
    // attempts), and the last refusal as its time (of one fixed width, so the
    // latest sorts last) followed by its reason.
    if (withLog)
        sql += QStringLiteral(" left join (select cu_number, sum(attempts) as refused, "
                              "max(coalesce(last_attempted_at, attempted_at) || ' ' || "
                              "coalesce(nullif(trim(reason), ''), outcome)) as last_refusal "
                              "from qvx_filing_log where outcome <> 'accepted' and cu_number is not null and "
                              "(substr(report_date, 7, 4) = '") +
               y +
               QStringLiteral("' or ((report_date is null or trim(report_date) = '') and "
                              "substr(attempted_at, 1, 4) = '") +
               QString::number(year + 1) + QStringLiteral("')) group by cu_number) l on l.cu_number = c.CU_Number");
    // Version 1 of the year is when the agency first had the report, by
    // whatever channel; the version table's key finds it.
    if (withFirstVersions)
        sql += QStringLiteral(" left join qvx_report_version v on v.join_number = c.Join_Number and v.report_year = ") +
               y + QStringLiteral(" and v.version = 1");
    sql += QStringLiteral(" where r.join_number is not null or upper(trim(c.status)) in (") +
           expected.join(QStringLiteral(", ")) + QStringLiteral(") order by c.CU_Number");
    return sql;
}

} // namespace qvx
