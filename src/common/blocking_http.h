#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>

// One blocking HTTP request, for the session and the utilities alike. The
// calling thread (a pool thread without an event loop of its own included)
// waits in a local event loop until the reply has finished or the time-out
// has passed; a request that takes longer is aborted and fails, so no
// request of the client blocks a login or a pool thread for good. Each
// request names the most its answer may carry: a body that grows past it is
// cut off at once and the request fails, so an endless answer costs neither
// memory nor the whole time-out.
//
// Every request asks for the body as it is ("Accept-Encoding: identity"), so
// the toolkit inflates nothing: a cap counts the bytes that were sent, and a
// body compressed all the same stays compressed and fails as a bad answer.
class BlockingHttp
{
public:
    struct Reply
    {
        bool failed = false; // the reply carries a network or HTTP error, or timed out
        bool timedOut = false;
        bool tooLarge = false; // the body (or its announced length) went past the request's cap
        int errorCode = 0; // QNetworkReply::NetworkError
        QString errorString;
        QByteArray body;
        qint64 contentLength = 0; // the "Content-Length" header; 0 when absent or not a number
        int httpStatus = 0; // 0 when no answer came
        QUrl url; // the address answered, after any redirects
    };

    struct Options
    {
        qint64 maxBytes = 0; // the largest body accepted, in bytes
        std::chrono::milliseconds timeout { 0 }; // 0: the shared time-out
        // Redirects followed while they stay as safe (never https to http);
        // 0 leaves the toolkit's default, which follows none.
        int maxRedirects = 0;
    };

    using Form = QList<QPair<QString, QString>>;

    BlockingHttp() = delete;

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
};
