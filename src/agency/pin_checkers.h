#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qvx {

// Whether pin is the PIN a hash was made from.
using PinMatcher = std::function<bool(const QString &pin, const QByteArray &hash)>;

// Processes of their own that check PINs for the upload server's workers.
// The Argon2id check maps its 19 MiB afresh each time, with every page
// populated, and unmaps it after: threads of one process doing that at once
// contend for the process's one memory map and interrupt each other's
// processors to flush it, which cost a two-worker server a fifth of its
// filings. Each checker is a single-threaded process, so checks at once cost
// what they cost in processes of their own.
class PinCheckers
{
public:
    // Forks count checkers. Call it before the process starts threads of its
    // own: a checker runs nothing but the check. Null with error set when none
    // could be made.
    static std::unique_ptr<PinCheckers> start(int count, QString &error);
    // Closes the checkers' sockets; each ends when it reads their end.
    ~PinCheckers();
    PinCheckers(const PinCheckers &) = delete;
    PinCheckers &operator=(const PinCheckers &) = delete;

    // Checks pin against hash in a free checker, waiting for one when all are
    // busy; in this thread when none is left (a checker that fails is not
    // used again).
    bool verify(const QString &pin, const QByteArray &hash);

    // The checkers' process ids, the ones that failed included.
    QList<qint64> processIds() const;

private:
    struct Checker
    {
        int fd = -1;
        qint64 pid = 0;
    };
    PinCheckers() = default;
    bool ask(const Checker &checker, const QString &pin, const QByteArray &hash, bool &matched) const;

    std::vector<Checker> m_checkers;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<size_t> m_free; // indexes into m_checkers
    size_t m_alive = 0;
};

} // namespace qvx
