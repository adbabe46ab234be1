#pragma once

#include "blocking_http.h"
#include "body_file.h"
#include "request_proxy.h"

#include <QByteArray>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <utility>
#include <optional>

#include <curl/curl.h>

// One HTTP request over libcurl on the calling thread, held to bounds on all
// that the answer may send: its body (the caller's cap), its heads (of the
// answer, of redirects and interim answers, and its trailers, together) and
// the framing of a chunked body. The request ends at its time-out (the whole
// request's, its redirects and name lookups included; with a pace, only up to
// the end of the last answer's head, after which it bounds a stall) or at the
// first bound passed, and its connection is closed then: nothing of the
// answer is read after the request has failed.
//
// Each step of it, every redirect included, goes the route that the proxy
// variables give its own address (RequestProxy: http_proxy; https_proxy,
// HTTPS_PROXY or http_proxy; no_proxy or NO_PROXY). It goes out as the
// toolkit's requests did, with their User-Agent and Accept-Language,
// following redirects only where asked, never from https down to http at any
// step, with the cookies of one request's redirects.
class HttpTransfer
{
public:
    // Every head line of a request, trailers included. An ordinary answer's
    // head is about 1 KiB in 20 lines; five redirects make it six times that.
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;
    static constexpr int kMaxHeadLines = 512;
    // One head line: libcurl's own bound (CURL_MAX_HTTP_HEADER).
    static constexpr qint64 kMaxHeadLineBytes = 100 * 1024;
    // What a chunked body may carry beside its data: chunk-size lines,
    // extensions, trailers. Chunks of a single byte cost five more; the fixed
    // part is more than one read of libcurl, which is counted before the
    // data in it is.
    static constexpr qint64 kFramingBytes = 32 * 1024;
    static constexpr qint64 kFramingPerByte = 8;

    // A body that keeps arriving is waited for up to its cap: from the end
    // of the answer's head the time-out bounds a stall (no byte for that
    // long), and the body must carry at least bytesPerSecond averaged over
    // each window, so that a trickle ends as a stall would.
    struct Pace
    {
        std::chrono::milliseconds window { 0 }; // 0: the time-out holds the whole request
        qint64 bytesPerSecond = 0;
    };

    struct Request
    {
        QUrl url;
        QByteArray contentType; // with a body: a POST
        QByteArray body;
        bool post = false;
        qint64 maxBytes = 0;
        std::chrono::milliseconds timeout { 0 };
        // Redirects of a GET followed while they stay as safe (never https
        // to http); one more fails the request.
        int maxRedirects = 0;
        // An open file the body is written to as it arrives, instead of the
        // reply, on a disk that must have room for it (see BodyFile); -1:
        // the body is kept in the reply. The caller removes the file when
        // the request fails.
        int bodyFile = -1;
        // The disk's room kept free of the body, besides what other bodies
        // on their way there still need (see BodyFile).
        qint64 diskMargin = 0;
        Pace pace;
        // Extra head lines, such as a conditional request's validators.
        QList<QByteArray> headers;
        // Once set, the request ends at libcurl's next call back (many a
        // second while data flows, about one a second while none does).
        std::shared_ptr<const std::atomic<bool>> stop;
    };

    explicit HttpTransfer(const Request& request);

    // Sends the request and reads the answer within the bounds.
    BlockingHttp::Reply perform();

    // What a refused answer's text says, for its log line.
    static QString headRefusal(const QString& detail);

private:
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHead(char* data, size_t size, size_t count, void* self);
    static int onRaw(CURL* handle, curl_infotype type, char* data, size_t size, void* self);
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    void setUp(curl_slist*& headers, char* errorText);
    bool takeHeadLine(const QByteArray& line);
    bool redirectAtHeadEnd();
    QString refusedRedirect(int followed, int& errorCode) const;
    bool framingOver() const;
    // At the progress callback: whether the time-out or the pace has ended
    // the request.
    bool outOfTime();
    bool stopAsked();
    void describeFailure(CURLcode code, const char* curlText, BlockingHttp::Reply& reply) const;

    const Request request;
    CURL* curl = nullptr;
    QByteArray body;
    std::optional<BodyFile> sink;
    qint64 bodyBytes = 0; // of the body as delivered, kept or written
    qint64 headBytes = 0;
    int headLines = 0;
    bool headEnded = false; // the latest head has had its empty line
    QByteArray reasonPhrase;
    QByteArray contentLength;
    QByteArray etag;
    QByteArray lastModified;
    int status = 0; // of the latest head
    QByteArray location;
    bool tunnelHead = false; // the latest head answers a proxy's CONNECT
    QUrl hop; // the address asked at this step of the redirects
    RequestProxy::Route route; // the proxy of this step
    bool redirecting = false; // the latest head is a redirect to follow
    QUrl redirect; // where it sends the request on
    qint64 rawBodyBytes = 0; // as sent, chunk framing included
    bool tooLarge = false;
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline; // of the heads, with a pace
    bool bodyPhase = false; // the last answer's head has ended
    Clock::time_point lastByteAt;
    std::deque<std::pair<Clock::time_point, qint64>> paceSamples; // body bytes over the last window
    bool expired = false; // the time-out passed, or the pace
    bool stopped = false; // the request's stop was set
    QString slowness; // why it expired, when by the pace
    QString refusal; // the bound passed, when one was
};
