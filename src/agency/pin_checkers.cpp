#include "agency/pin_checkers.h"

#include "agency/pin_hash.h"

#include <sodium.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvx {

namespace {

// A PIN longer than this is no PIN; the check still costs its full time.
constexpr uint32_t MaxPinBytes = 4096;
// How long a check may take before its checker counts as failed.
constexpr int AnswerMs = 60000;

bool writeAll(int fd, const void *data, size_t size)
{
    const auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool readAll(int fd, void *data, size_t size, int timeoutMs)
{
    auto *p = static_cast<char *>(data);
    while (size > 0) {
        if (timeoutMs >= 0) {
            pollfd ready{fd, POLLIN, 0};
            const int r = ::poll(&ready, 1, timeoutMs);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
        }
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The checker's whole life: a request is the PIN's length and bytes, then
// the hash's; the answer one byte, '1' for a match. It ends when the server
// closes its end or dies, and leaves stopping to the server: the server
// finishes the filings under way on a SIGTERM and needs its checkers for that.
[[noreturn]] void runChecker(int fd)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    std::vector<char> pin(MaxPinBytes);
    for (;;) {
        uint32_t lengths[2] = {};
        if (!readAll(fd, lengths, sizeof lengths, -1) || lengths[0] > MaxPinBytes ||
            lengths[1] >= crypto_pwhash_STRBYTES)
            ::_exit(0);
        char stored[crypto_pwhash_STRBYTES] = {};
        if ((lengths[0] > 0 && !readAll(fd, pin.data(), lengths[0], -1)) ||
            (lengths[1] > 0 && !readAll(fd, stored, lengths[1], -1)))
            ::_exit(0);
        const char answer = lengths[1] > 0 && crypto_pwhash_str_verify(stored, pin.data(), lengths[0]) == 0 ? '1' : '0';
        if (!writeAll(fd, &answer, 1))
            ::_exit(0);
    }
}

} // namespace

std::unique_ptr<PinCheckers> PinCheckers::start(int count, QString &error)
{
    if (sodium_init() < 0) {
        error = QStringLiteral("libsodium could not be initialised");
        return nullptr;
    }
    std::unique_ptr<PinCheckers> checkers(new PinCheckers);
    for (int i = 0; i < count; ++i) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(pair[0]);
            ::close(pair[1]);
            break;
        }
        if (pid == 0) {
            // The other checkers' ends are none of this one's business.
            for (const Checker &other : checkers->m_checkers)
                ::close(other.fd);
            ::close(pair[0]);
            runChecker(pair[1]);
        }
        ::close(pair[1]);
        checkers->m_free.push_back(checkers->m_checkers.size());
        checkers->m_checkers.push_back({pair[0], pid});
    }
    checkers->m_alive = checkers->m_checkers.size();
    if (checkers->m_checkers.empty())
        return nullptr;
    return checkers;
}

PinCheckers::~PinCheckers()
{
    for (const Checker &checker : m_checkers) {
        ::close(checker.fd);
        ::waitpid(pid_t(checker.pid), nullptr, 0);
    }
}

QList<qint64> PinCheckers::processIds() const
{
    QList<qint64> pids;
    for (const Checker &checker : m_checkers)
        pids << checker.pid;
    return pids;
}

bool PinCheckers::ask(const Checker &checker, const QString &pin, const QByteArray &hash, bool &matched) const
{
    QByteArray utf8 = pin.toUtf8();
    if (utf8.size() > qsizetype(MaxPinBytes))
        utf8.truncate(MaxPinBytes); // matches no hash of a PIN anyone was given
    // A hash that is not one of ours matches nothing, as verifyPin says.
    const QByteArray stored = hash.size() < qsizetype(crypto_pwhash_STRBYTES) ? hash : QByteArray();
    const uint32_t lengths[2] = {uint32_t(utf8.size()), uint32_t(stored.size())};
    char answer = 0;
    if (!writeAll(checker.fd, lengths, sizeof lengths) ||
        !writeAll(checker.fd, utf8.constData(), size_t(utf8.size())) ||
        !writeAll(checker.fd, stored.constData(), size_t(stored.size())) || !readAll(checker.fd, &answer, 1, AnswerMs))
        return false;
    matched = answer == '1';
    return true;
}

bool PinCheckers::verify(const QString &pin, const QByteArray &hash)
{
    size_t index = 0;
    {
        std::unique_lock lock(m_mutex);
        m_freed.wait(lock, [this] { return !m_free.empty() || m_alive == 0; });
        if (m_free.empty())
            return verifyPin(pin, hash);
        index = m_free.back();
        m_free.pop_back();
    }
    bool matched = false;
    const bool answered = ask(m_checkers[index], pin, hash, matched);
    {
        const std::lock_guard lock(m_mutex);
        if (answered)
            m_free.push_back(index);
        else
            --m_alive; // half a request may be in it: it is not asked again
    }
    m_freed.notify_one();
    return answered ? matched : verifyPin(pin, hash);
}

} // namespace qvx
