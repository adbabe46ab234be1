#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>

// One blocking HTTP request, for the session and the utilities alike. The
// request runs over libcurl on a thread of its own while the calling thread
// (a pool thread without an event loop of its own included) waits in a local
// event loop, so a request from the GUI thread keeps its windows painted. It
// fails at its time-out, and each request names the most its answer's body
// may carry: a body that grows past it is cut off at once and the request
// fails, so an endless answer costs neither memory nor the whole time-out.
// The answer's head is held to bounds alike (see HttpTransfer); at the
// time-out or any bound the connection is closed, so nothing of a failed
// request is read any more.
//
// Every request asks for the body as it is ("Accept-Encoding: identity") and
// nothing is inflated: a cap counts the bytes that were sent, and a body
// compressed all the same stays compressed and fails as a bad answer.
// Otherwise a request goes out as the toolkit's did, through the proxy the
// system names for its address (HttpTransfer).
class BlockingHttp
{
public:
    struct Reply
    {
        bool failed = false; // the reply carries a network or HTTP error, or timed out
        bool timedOut = false;
        bool tooLarge = false; // the body (or its announced length) went past the request's cap
        // The answer's head or a chunked body's framing went past its bounds,
        // or a redirect was refused (one too many, or from https to http).
        bool refused = false;
        bool stopped = false; // the caller's job was called off (StopScope)
        int errorCode = 0; // QNetworkReply::NetworkError
        QString errorString;
        QByteArray body;
        qint64 contentLength = 0; // the "Content-Length" header; 0 when absent or not a number
        int httpStatus = 0; // 0 when no answer came
        // The answer's validators, for a conditional request of the same
        // address later; empty when it gave none.
        QByteArray etag;
        QByteArray lastModified;
        QUrl url; // the address answered, after any redirects
    };

    struct Options
    {
        qint64 maxBytes = 0; // the largest body accepted, in bytes
        std::chrono::milliseconds timeout { 0 }; // 0: the shared time-out
        // Redirects followed while they stay as safe (never https to http at
        // any step); one more fails the request; 0 follows none.
        int maxRedirects = 0;
        // An open file the body is written to as it arrives instead of the
        // reply, on a disk that must have room for it; -1: kept in the reply.
        int bodyFile = -1;
        // The room of bodyFile's disk kept free (see BodyFile).
        qint64 diskMargin = 0;
        // A body that keeps arriving is waited for: the time-out then holds
        // the heads and bounds a stall of the body, and the body keeps this
        // pace over each window (see HttpTransfer).
        std::chrono::milliseconds paceWindow { 0 };
        qint64 paceBytesPerSecond = 0;
        // Extra head lines, such as "If-None-Match: ...".
        QList<QByteArray> headers;
    };

    using Form = QList<QPair<QString, QString>>;

    BlockingHttp() = delete;

    // A job that may be called off hands its flag to every request the
    // calling thread makes while one of these lives, those that other parts
    // make for it included: once the flag is set, the request under way ends
    // within moments (failed, stopped) with its connection closed, and one
    // asked for after that ends at once.
    class StopScope
    {
    public:
        explicit StopScope(std::shared_ptr<const std::atomic<bool>> stop);
        ~StopScope();
        StopScope(const StopScope&) = delete;
        StopScope& operator=(const StopScope&) = delete;

    private:
        std::shared_ptr<const std::atomic<bool>> previous;
    };

    // maxBytes: the largest body accepted, in bytes.
    static Reply get(const QString& url, qint64 maxBytes);
    static Reply get(const QUrl& url, const Options& options);
    static Reply post(const QString& url, const QByteArray& contentType, const QByteArray& body, qint64 maxBytes);

    // "key=value&..." with every value percent-encoded as UTF-8 (all but
    // "@"), so that a value holding "&" or "=" stays one value.
    static QByteArray formBody(const Form& fields);

    // The whole time one request may take; 30 s unless set (tests shorten it).
    static void setTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds timeout();

    // The address as a log line or an error text may show it: without query
    // and user part, which may carry a session token.
    static QString loggable(const QUrl& url);
};
