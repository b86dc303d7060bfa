#pragma once

#include "agency/client_network.h"
#include "agency/filing_service.h"
#include "agency/pin_hash.h"
#include "central/report_store.h"
#include "central/report_versions.h"

#include <QHash>

namespace qvx::test {

// A store in memory: charters with their PIN hashes, the wrong PINs recorded
// with the times their counts start again,
// every report stored and every attempt logged. It can be told to refuse or to
// fail, or to fail only at the filing log (which then stores no report).
class FakeFilingStore : public FilingStore
{
public:
    void addCharter(int number, const QString &pin)
    {
        m_known.insert(number, pin.isEmpty() ? QByteArray() : hashPin(pin));
    }

    PinCheck checkPin(int number, const QString &client, const QDateTime &now, const PinVerifier &verify) override
    {
        failIfTold();
        ++checks;
        CharterRecord r;
        r.known = m_known.contains(number);
        r.pinHash = m_known.value(number);
        const PinResets reset = resets.value(number);
        const QDateTime lockStart = reset.lockCountStart(now);
        const QDateTime ceilingStart = reset.ceilingCountStart(now);
        const QString network = clientNetwork(client);
        const QList<WrongPin> all = wrongPins.value(number);
        for (qsizetype i = all.size() - 1; i >= 0; --i) {
            const WrongPin &w = all.at(i);
            if (!ceilingStart.isValid() || w.at > ceilingStart)
                ++r.charterWrongPins;
            if (clientNetwork(w.client) == network && (!lockStart.isValid() || w.at > lockStart) &&
                r.networkWrongPins.size() < LockoutWrongPins)
                r.networkWrongPins << w.at;
        }
        const QDateTime unlocked = addressUnlocks.value(network);
        for (const QList<WrongPin> &ofCharter : std::as_const(wrongPins))
            for (const WrongPin &w : ofCharter)
                r.addressWrongPins += !network.isEmpty() && clientNetwork(w.client) == network &&
                                              w.at.secsTo(now) < LockoutWindowSecs &&
                                              (!unlocked.isValid() || unlocked > now || w.at > unlocked)
                                          ? 1
                                          : 0;
        const PinCheck check = judgePin(r, now, addressLimit, [&](const QByteArray &hash) {
            ++verified;
            return verify(hash);
        });
        if (check == PinCheck::Wrong)
            wrongPins[number] << WrongPin{now, client};
        else if (check == PinCheck::Matched)
            resets[number].matched = now;
        return check;
    }
    // The report and its accepted attempt go in together, or neither does.
    // The version is numbered as the database numbers it: ids across all,
    // versions per charter and year.
    QString storeReport(const Report &report, const FilingAttempt &accepted, ReportVersion &version) override
    {
        failIfTold();
        if (!refusal.isEmpty())
            return refusal;
        if (logFailing)
            throw FilingStoreError("filing log: disk full");
        stored << report;
        attempts << accepted;
        const int year = accepted.at.date().year();
        ReportVersion v;
        v.id = versions.size() + 1;
        v.charter = report.header(slot::cu_number).trimmed().toInt();
        v.joinNumber = v.charter;
        v.reportDate = reportDateKey(report.header(slot::Report_Date), year);
        v.year = v.reportDate.right(4).toInt();
        v.version = 1;
        for (const ReportVersion &earlier : std::as_const(versions))
            if (earlier.charter == v.charter && earlier.year == v.year)
                ++v.version;
        v.storedAt = isoUtc(accepted.at);
        v.uploadedBy = CourioUploader;
        v.channel = CourioChannel;
        v.sha256 = sha256Hex(canonicalReportDocument(report, year));
        v.officials = report.officialCount();
        v.branches = report.branchCount();
        versions << v;
        version = v;
        return QString();
    }

    void recordAttempt(const FilingAttempt &attempt) override
    {
        if (logFailing)
            throw FilingStoreError("filing log: disk full");
        attempts << attempt;
    }

    QList<Report> stored;
    QList<ReportVersion> versions; // one for each report stored
    QList<FilingAttempt> attempts;
    bool logFailing = false; // only the filing log fails
    struct WrongPin
    {
        QDateTime at;
        QString client;
    };
    QHash<int, QList<WrongPin>> wrongPins; // oldest first; never forgotten
    QHash<int, PinResets> resets;
    QHash<QString, QDateTime> addressUnlocks; // by network
    int checks = 0;
    int verified = 0; // PIN hashes looked at
    int addressLimit = DefaultAddressWrongPins;
    QString refusal;
    bool failing = false;

private:
    void failIfTold() const
    {
        if (failing)
            throw FilingStoreError("database unreachable");
    }
    QHash<int, QByteArray> m_known;
};

} // namespace qvx::test
