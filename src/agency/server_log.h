#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

namespace qvx {

// What the upload server has to say beside its access log, on the same
// stream, one line at a time: Qt's messages (the SQL drivers' warnings among
// them), the PostgreSQL server's notices, and when the central database stops
// and starts answering. Nothing of it goes to standard error, which a service
// manager shows as errors.
class ServerLog
{
public:
    using Sink = std::function<void(const QString &line)>;

    // A message repeated within foldWindow of its first line is counted, not
    // written; the count follows once the window has passed.
    explicit ServerLog(Sink sink, std::chrono::milliseconds foldWindow = std::chrono::seconds(60));
    // Puts back the message handler it replaced and writes the counts still due.
    ~ServerLog();
    ServerLog(const ServerLog &) = delete;
    ServerLog &operator=(const ServerLog &) = delete;

    // From now until the destructor every Qt message of the process comes
    // here. One ServerLog at a time may do so.
    void takeQtMessages();

    // The notices of the server behind db (a PostgreSQL connection open on
    // this thread) come here rather than going to standard error, as libpq
    // writes them by itself. Cheap when they already do.
    void takeNotices(const QSqlDatabase &db);

    // A line made of text: one line, control characters escaped; folded when
    // it repeats.
    void message(const QString &text);
    // Writes the counts of folded repeats whose window has passed (all with
    // everything).
    void flushRepeats(bool everything = false);

    // The central database as the filings find it: the first failure after a
    // time of answering, and the first answer after failures, each make one
    // line; the rest are the access log's.
    void databaseFailed(const QString &why);
    void databaseAnswered();

    // Text as one line: runs of blanks and line ends made one blank, control
    // characters and backslashes written as \xNN.
    static QString oneLine(const QString &text);

private:
    struct Repeat
    {
        std::chrono::steady_clock::time_point first;
        int more = 0;
    };

    Sink m_sink;
    std::chrono::milliseconds m_foldWindow;
    std::mutex m_mutex;
    QHash<QString, Repeat> m_repeats;
    std::atomic<bool> m_databaseDown = false;
    bool m_tookQtMessages = false;
    QTimer m_flushTimer;
};

} // namespace qvx
