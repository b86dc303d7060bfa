#pragma once

#include <QDate>
#include <QDateTime>

namespace qvx {

// Today, now and waiting go through here so tests run on a fixed date without
// real waits.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDate today() const = 0;
    virtual QDateTime now() const = 0;
    // Waits, letting pending window events run.
    virtual void wait(int milliseconds) = 0;
};

class SystemClock : public Clock
{
public:
    QDate today() const override;
    QDateTime now() const override;
    void wait(int milliseconds) override;
};

class FixedClock : public Clock
{
public:
    explicit FixedClock(QDateTime now) : m_now(std::move(now)) {}
    QDate today() const override { return m_now.date(); }
    QDateTime now() const override { return m_now; }
    void wait(int milliseconds) override
    {
        m_waited += milliseconds;
        m_now = m_now.addMSecs(milliseconds);
    }
    void set(const QDateTime &now) { m_now = now; }
    qint64 waited() const { return m_waited; }

private:
    QDateTime m_now;
    qint64 m_waited = 0;
};

} // namespace qvx
