/*
 * Reads a report file, checks it and serialises it again as UTF-8 XML, then posts it once over
 * HTTP and turns every outcome into a status text. PostReport first reports the status text, then
 * checks connectivity and builds the body through reportRequestBody. That body passes a size cap,
 * markup limits, a depth-bounded well-formedness scan and a DOM parse. It then goes to send, which
 * blocks in a local event loop until the reply finishes, the timer fires or the answer grows too
 * large. The AppState and PostReportFile overloads only derive the settings or keep just the
 * status text.
 */
#include "submission/post_report.h"

#include "core/app_state.h"
#include "report/report_file.h"
#include "submission/connection_state.h"
#include "submission/receipt.h"
#include "submission/submission_texts.h"

#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

#include <memory>

namespace qvx {

namespace {

// The DOM frees and prints its tree recursively; a document nested far deeper
// than any report would exhaust the stack, so it is refused before parsing.
constexpr int MaxElementDepth = 64;

bool isWellFormedWithinDepth(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // The count is of open elements; a 65th nested level stops the scan before the DOM
            // ever sees the bytes.
            if (++depth > MaxElementDepth)
                return false;
            break;
        case QXmlStreamReader::EndElement: --depth; break;
        default: break;
        }
    }
    // A truncated or malformed document also ends the loop, with hasError set, so it is refused
    // here too.
    return !reader.hasError();
}

QString decodeAnswer(const QByteArray &body, const QByteArray &contentType)
{
    // The charset the server names, else UTF-8.
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            QByteArray name = p.mid(8).trimmed();
            // Quotes are stripped so that charset="ISO-8859-1" yields the plain name; an unknown
            // name falls through to later parts and finally to UTF-8.
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            QStringDecoder decoder(name.constData());
            if (decoder.isValid())
                return decoder.decode(body);
        }
    }
    return QString::fromUtf8(body);
}

bool isTransportError(QNetworkReply::NetworkError error)
{
    // Below 200: connection, TLS, time-out and proxy failures; an HTTP error
    // status shows up as a content or server error instead.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError;
}

PostOutcome send(const QByteArray &body, const PostSettings &settings)
{
    const QUrl url(settings.url.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only http and https with a host pass, so a file: URL or a bare path is refused before any
    // network object exists.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {submission_text::ProblemSending, {}};

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setRawHeader("Content-type", "text/xml");
    // HTTP/2 carries no reason phrase, and the reason phrase is what a failed
    // upload shows.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    // Declared after manager, the reply is destroyed before it on every return.
    std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    bool gaveUp = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // Aborting makes the reply emit finished, which quits the loop; gaveUp marks that the abort
    // was this code's own.
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&] {
        gaveUp = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&](qint64 received, qint64) {
        // The gaveUp check keeps a later progress signal from aborting a second time.
        if (received > MaxUploadAnswerSize && !gaveUp) {
            gaveUp = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A zero or negative time-out is raised to one second.
    deadline.start(std::max(1, settings.timeoutSeconds) * 1000);
    // A reply already finished has fired its signal, and a quit issued before exec would not end
    // the loop.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status attribute means no HTTP answer arrived at all.
    if (gaveUp || !status.isValid() || isTransportError(reply->error()))
        return {submission_text::ProblemSending, {}};

    const int code = status.toInt();
    // Only 200 counts as an answer; 201 or 204 fall through to the reason-phrase branch.
    if (code == 200) {
        PostOutcome outcome{decodeAnswer(reply->readAll(), reply->rawHeader("Content-Type")), {}};
        if (reply->hasRawHeader(ReceiptHeader))
            outcome.receiptHeader = reply->rawHeader(ReceiptHeader);
        return outcome;
    }
    // The reason phrase as the server sent it, an empty one included.
    const QString reason =
        QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    return {QString(submission_text::ServerErrorPrefix + reason), {}};
}

} // namespace

PostSettings PostSettings::from(const AppState &state)
{
    return PostSettings{state.submissionUrl, state.postTimeoutSeconds};
}

std::optional<QByteArray> reportRequestBody(const QString &path)
{
    QFile file(path);
    // Size is checked before opening, and the read asks for one byte beyond the cap to catch a
    // file that grew in between.
    if (!QFileInfo(path).isFile() || file.size() > MaxReportFileSize || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(MaxReportFileSize + 1);
    // The reader's own look at the markup comes first: the parsers below would
    // take minutes over a tag with thousands of attributes.
    if (file.error() != QFileDevice::NoError || bytes.size() > MaxReportFileSize || !markupWithinLimits(bytes) ||
        !isWellFormedWithinDepth(bytes))
        return std::nullopt;

    QDomDocument doc;
    // Namespace processing is off, so prefixed names are kept as written.
    if (!doc.setContent(bytes, false))
        return std::nullopt;

    // The document is sent as UTF-8 whatever the file's declaration said, so
    // the declaration is written anew to match.
    for (QDomNode n = doc.firstChild(); !n.isNull();) {
        // The sibling is taken before the node may be removed, so the walk never follows a
        // detached node's links.
        const QDomNode next = n.nextSibling();
        if (n.isProcessingInstruction() && n.nodeName().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
            doc.removeChild(n);
        n = next;
    }
    // toByteArray(1) indents each nesting level by one space.
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") + doc.toByteArray(1);
}

PostOutcome PostReport(const QString &path, const PostSettings &settings, ConnectionState &connection,
                       const StatusTextHook &status)
{
    if (status)
        status(submission_text::Submitting);
    try {
        // An offline machine gets its answer before the file is read at all.
        if (!connection.IsConnected())
            return {submission_text::NoConnection, {}};
        const std::optional<QByteArray> body = reportRequestBody(path);
        if (!body)
            return {submission_text::ProblemReading, {}};
        return send(*body, settings);
    } catch (const std::exception &) {
        return {submission_text::ProblemSending, {}};
    }
}

PostOutcome PostReport(const AppState &state, ConnectionState &connection, const QString &path,
                       const StatusTextHook &status)
{
    return PostReport(path, PostSettings::from(state), connection, status);
}

QString PostReportFile(const QString &path, const PostSettings &settings, ConnectionState &connection,
                       const StatusTextHook &status)
{
    // The receipt header is dropped, leaving only the status text.
    return PostReport(path, settings, connection, status).status;
}

QString PostReportFile(const AppState &state, ConnectionState &connection, const QString &path,
                       const StatusTextHook &status)
{
    return PostReportFile(path, PostSettings::from(state), connection, status);
}

} // namespace qvx
