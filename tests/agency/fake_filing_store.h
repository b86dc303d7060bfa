#pragma once

#include "agency/filing_service.h"
#include "agency/pin_hash.h"

#include <QHash>

namespace qvx::test {

// A store in memory: charters with their PIN hashes, the wrong PINs recorded,
// and every report stored. It can be told to refuse or to fail.
class FakeFilingStore : public FilingStore
{
public:
    void addCharter(int number, const QString &pin)
    {
        m_known.insert(number, pin.isEmpty() ? QByteArray() : hashPin(pin));
    }

    CharterRecord charter(int number) override
    {
        failIfTold();
        CharterRecord r;
        r.known = m_known.contains(number);
        r.pinHash = m_known.value(number);
        const QList<QDateTime> &all = wrongPins[number];
        for (qsizetype i = all.size() - 1; i >= 0 && r.recentWrongPins.size() < LockoutWrongPins; --i)
            r.recentWrongPins << all.at(i);
        return r;
    }
    void recordWrongPin(int number, const QDateTime &at) override
    {
        failIfTold();
        wrongPins[number] << at;
    }
    void clearWrongPins(int number) override
    {
        failIfTold();
        wrongPins.remove(number);
    }
    QString storeReport(const Report &report) override
    {
        failIfTold();
        if (!refusal.isEmpty())
            return refusal;
        stored << report;
        return QString();
    }

    QList<Report> stored;
    QHash<int, QList<QDateTime>> wrongPins; // oldest first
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
