#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace qvx {

struct AppState;
class ConnectionState;

using StatusTextHook = std::function<void(const QString &)>;

struct PostSettings
{
    QString url;             // the submission URL (ASP_URL)
    int timeoutSeconds = 60; // the whole request gives up after this (PostTimeout)

    static PostSettings from(const AppState &state);
};

// A server answer larger than this is not a confirmation; the post gives up
// rather than hold it in memory.
constexpr qint64 MaxUploadAnswerSize = 1024 * 1024;

// Posts the report file at path to the upload server, one attempt, and returns
// the outcome text for UploadStatus:
//   - "You Do Not Have an Internet Connection!" when connection says offline;
//   - "Problem Reading the File!" when the file cannot be read or is not
//     well-formed XML;
//   - the answer body as received for status 200;
//   - "Error returned from Upload server: " + the reason phrase otherwise;
//   - "Problem Sending the Transmission File!" for a refused connection, an
//     unresolved name, a TLS failure, the time-out, a URL that is not http or
//     https, or an answer beyond MaxUploadAnswerSize.
// The body is the parsed document serialised again as UTF-8 XML, sent with
// "Content-type: text/xml". The request is waited for in a local event loop
// that excludes user input, so windows repaint but take no input.
// status, when given, receives "Submitting the Data on the Web. Please wait..."
// before anything else happens, so the caller's status bar shows it throughout.
QString PostReportFile(const QString &path, const PostSettings &settings, ConnectionState &connection,
                       const StatusTextHook &status = {});
QString PostReportFile(const AppState &state, ConnectionState &connection, const QString &path,
                       const StatusTextHook &status = {});

// The same post, with what an accepted filing carries beside its body.
struct PostOutcome
{
    QString status; // as PostReportFile answers
    // The ReceiptHeader's value of a 200 answer as sent (still base64);
    // nothing when the answer had none, as from an older upload server.
    std::optional<QByteArray> receiptHeader;
};
PostOutcome PostReport(const QString &path, const PostSettings &settings, ConnectionState &connection,
                       const StatusTextHook &status = {});
PostOutcome PostReport(const AppState &state, ConnectionState &connection, const QString &path,
                       const StatusTextHook &status = {});

// The request body made from the file at path; nothing when the file cannot
// be read or parsed.
std::optional<QByteArray> reportRequestBody(const QString &path);

} // namespace qvx
