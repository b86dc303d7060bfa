// Raw bytes from a client, straight to the upload server's HTTP layer: the
// daemon serves one end of a socket pair, the input is written to the other
// end, which then stops writing, and the answer is read until the server
// closes or falls quiet: libmicrohttpd 0.9.75 keeps a connection whose client
// stopped writing open after its answer until the idle time-out. Whatever the bytes, the process lives, every answer is
// a status line of HTTP/1.1, no handler sees a body beyond the filing limit, and every log line is six printable
// fields. The handler stands in for the filing service (fuzz_upload_server covers that): it answers every request and
// throws for a body that starts with "throw", so the 500 path is walked too.
#include "agency/upload_server.h"
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

qvx::UploadServer *server = nullptr;

qvx::FilingReply answer(const qvx::FilingRequest &request)
{
    FUZZ_CHECK(request.body.size() <= qvx::MaxFilingBytes, "a handler got a body beyond the filing limit");
    if (request.body.startsWith("throw"))
        throw std::runtime_error("thrown on purpose");
    if (request.body.startsWith("int"))
        throw 1;
    // The charter is whatever the body says, to try the log's checks.
    return {200, QStringLiteral("Transmission Successful!"), QString::fromUtf8(request.body.left(20)),
            QString::fromUtf8(request.path.toUtf8().left(20))};
}

void checkLogLine(const QString &line)
{
    static const QRegularExpression shape(QStringLiteral("^\\S+ \\S+ (\\d{1,9}|-) \\S+ (\\d{3}|-) \\d+ms$"));
    FUZZ_CHECK(shape.match(line).hasMatch(), "a log line out of shape");
    for (const char32_t c : line.toUcs4())
        FUZZ_CHECK(QChar::isPrint(c), "a log line with a character that is not printable");
}

bool isStatusLine(const QByteArray &answer, qsizetype at)
{
    if (answer.mid(at, 9) != "HTTP/1.1 " || answer.size() < at + 13)
        return false;
    for (int i = 9; i < 12; ++i)
        if (answer[at + i] < '0' || answer[at + i] > '9')
            return false;
    return answer[at + 12] == ' ';
}

// Walks the answers one after the other by their Content-Length; a HEAD
// request's answer has none of the body it announces, so such input is only
// checked up to its first answer.
void checkAnswers(const QByteArray &answer, bool walk)
{
    qsizetype at = 0;
    while (at < answer.size()) {
        FUZZ_CHECK(isStatusLine(answer, at), "an answer that does not start with an HTTP/1.1 status line");
        if (!walk)
            return;
        const qsizetype end = answer.indexOf("\r\n\r\n", at);
        FUZZ_CHECK(end > at, "an answer without the end of its head");
        const QByteArray head = answer.mid(at, end - at).toLower();
        // Nothing after an answer that closes the connection is read by a
        // client. (For a malformed Content-Length, 0.9.75 sends the head of
        // its 400 twice; the first copy is what a client reads.)
        if (head.contains("\r\nconnection: close"))
            return;
        const qsizetype field = head.indexOf("\r\ncontent-length:");
        FUZZ_CHECK(field > 0, "an answer without a length");
        const qsizetype lineEnd = head.indexOf("\r\n", field + 2);
        bool ok = false;
        const qsizetype length =
            head.mid(field + 17, lineEnd < 0 ? -1 : lineEnd - field - 17).trimmed().toLongLong(&ok);
        FUZZ_CHECK(ok && length >= 0, "an answer whose length does not read");
        at = end + 4 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    qvx::ServerLimits limits;
    limits.readTimeoutMs = 2000;
    limits.workers = 1;
    static qvx::UploadServer instance([]() -> qvx::RequestHandler { return &answer; }, &checkLogLine, limits);
    QString error;
    FUZZ_CHECK(instance.startWithoutListening(error), "the server did not start");
    server = &instance;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fds[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "no socket pair");
    FUZZ_CHECK(server->addConnection(fds[0], QHostAddress::LocalHost), "the server did not take the connection");
    const int client = fds[1];
    ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);

    QByteArray answer;
    size_t written = 0;
    bool writing = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto quietSince = std::chrono::steady_clock::now();
    for (;;) {
        if (writing && written == size) {
            ::shutdown(client, SHUT_WR);
            writing = false;
            quietSince = std::chrono::steady_clock::now();
        }
        pollfd p{client, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready < 0 && errno != EINTR)
            break;
        // The handler answers at once: a while without a byte after the
        // input is all written means the answers are all in.
        if (ready == 0 && !writing &&
            std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(answer.isEmpty() ? 1000 : 150))
            break;
        if (writing && (p.revents & POLLOUT)) {
            const ssize_t n = ::send(client, data + written, size - written, MSG_NOSIGNAL);
            if (n > 0)
                written += size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                writing = false; // the server closed: it has answered or dropped
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[16384];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (n > 0) {
                answer.append(buffer, n);
                quietSince = std::chrono::steady_clock::now();
            }
        }
        FUZZ_CHECK(std::chrono::steady_clock::now() < deadline, "the server neither answered nor closed");
    }
    ::close(client);

    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    checkAnswers(answer, !input.contains("HEAD"));
    return 0;
}
