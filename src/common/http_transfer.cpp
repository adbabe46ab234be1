#include "http_transfer.h"

#include "request_proxy.h"

#include <QLocale>
#include <QNetworkReply>

#include <memory>
#include <mutex>

namespace {

const QString kFramingRefusal = QStringLiteral("分块编码的控制数据超过上限");

// What the toolkit sent with every request.
const char kUserAgent[] = "Mozilla/5.0";

// The toolkit's Accept-Language: the system's locale, then English and
// anything else.
QByteArray acceptLanguage()
{
    const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (locale == QLatin1String("C"))
        return "en,*";
    if (locale.startsWith(QLatin1String("en-")))
        return locale.toLatin1() + ",*";
    return locale.toLatin1() + ",en,*";
}

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// libcurl's global state is set up once, before the first handle of any
// thread.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The toolkit's error for an HTTP status, so that log lines keep their codes.
QNetworkReply::NetworkError statusError(long status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        return status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

QNetworkReply::NetworkError transferError(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return QNetworkReply::ConnectionRefusedError;
    case CURLE_COULDNT_RESOLVE_HOST:
        return QNetworkReply::HostNotFoundError;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QNetworkReply::ProxyNotFoundError;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return QNetworkReply::RemoteHostClosedError;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return QNetworkReply::SslHandshakeFailedError;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QNetworkReply::ProtocolUnknownError;
    case CURLE_TOO_MANY_REDIRECTS:
        return QNetworkReply::TooManyRedirectsError;
    case CURLE_URL_MALFORMAT:
        return QNetworkReply::ProtocolUnknownError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

struct HandleDeleter
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct ListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

HttpTransfer::HttpTransfer(const Request& request)
    : request(request)
{
}

QString HttpTransfer::headRefusal(const QString& detail)
{
    return QStringLiteral("响应头超过上限: ") + detail;
}

BlockingHttp::Reply HttpTransfer::perform()
{
    initialiseOnce();
    const std::unique_ptr<CURL, HandleDeleter> handle(curl_easy_init());
    curl = handle.get();
    BlockingHttp::Reply reply;
    reply.url = request.url;
    if (!curl) {
        reply.failed = true;
        reply.errorCode = int(QNetworkReply::UnknownNetworkError);
        reply.errorString = QStringLiteral("libcurl not initialised");
        return reply;
    }
    curl_slist* list = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    setUp(list, errorText);
    const std::unique_ptr<curl_slist, ListDeleter> headers(list);

    // One time-out for the whole request, its redirects included (with a
    // pace: up to the end of the last head).
    deadline = Clock::now() + request.timeout;
    const bool paced = request.pace.window.count() > 0;
    hop = request.url;
    for (int followed = 0;; ++followed) {
        reply.url = hop;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (stopAsked() || left.count() <= 0) {
            describeFailure(CURLE_OPERATION_TIMEDOUT, "", reply);
            return reply;
        }
        route = RequestProxy::forUrl(hop);
        // libcurl copies what it is given.
        curl_easy_setopt(curl, CURLOPT_URL, hop.toEncoded().constData());
        curl_easy_setopt(curl, CURLOPT_PROXY, route.proxy.constData());
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, route.user.isEmpty() ? nullptr : route.user.constData());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, route.user.isEmpty() ? nullptr : route.password.constData());
        // With a pace the progress callback keeps the time once connected.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, paced ? 0L : long(left.count()));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(left.count()));
        redirecting = false;
        errorText[0] = '\0';

        // The handle, and with it the connection, is closed on return, whatever
        // the answer still sends; a redirect followed ends its step at the end
        // of its head.
        const CURLcode code = curl_easy_perform(curl);
        if (redirecting) {
            int error = 0;
            const QString refused = refusedRedirect(followed, error);
            if (!refused.isEmpty()) {
                reply.failed = true;
                reply.refused = true;
                reply.errorCode = error;
                reply.errorString = refused;
                return reply;
            }
            hop = redirect;
            continue;
        }

        long answered = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answered);
        if (code != CURLE_OK || tooLarge || !refusal.isEmpty()) {
            describeFailure(code, errorText, reply);
            return reply;
        }
        reply.httpStatus = int(answered);
        reply.body = body;
        bool number = false;
        const qint64 announced = contentLength.toLongLong(&number);
        reply.contentLength = number ? announced : 0;
        reply.etag = etag;
        reply.lastModified = lastModified;
        if (answered >= 400) {
            reply.failed = true;
            reply.errorCode = int(statusError(answered));
            reply.errorString = QStringLiteral("Error transferring %1 - server replied: %2")
                                    .arg(BlockingHttp::loggable(reply.url), QString::fromLatin1(reasonPhrase));
        }
        return reply;
    }
}

void HttpTransfer::setUp(curl_slist*& list, char* errorText)
{
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A name lookup that never ends costs the time-out and no more: its
    // thread, blocked in the system's resolver, is left to end by itself
    // instead of being waited for when the handle goes.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    // Each step's route is the client's, set with its address; libcurl's own
    // reading of no_proxy does not choose again.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    // Cookies live as long as the handle: what one step of the redirects
    // sets goes with the next, nothing with another request.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);

    list = curl_slist_append(list, "Accept-Encoding: identity");
    list = curl_slist_append(list, ("Accept-Language: " + acceptLanguage()).constData());
    // libcurl's own "Accept: */*"; the toolkit sent none.
    list = curl_slist_append(list, "Accept:");
    // A body is sent at once, as the toolkit sent it, not after a wait for
    // "100 Continue" that a peer may never send.
    list = curl_slist_append(list, "Expect:");
    if (request.post) {
        list = curl_slist_append(list, ("Content-Type: " + request.contentType).constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, request.body.constData());
    }
    for (const QByteArray& header : request.headers)
        list = curl_slist_append(list, header.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHead);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    // The raw body, chunk framing included, and the heads sent are seen only
    // by the debug callback, which needs libcurl's verbose mode; its texts go
    // nowhere.
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &HttpTransfer::onRaw);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
}

bool HttpTransfer::redirectAtHeadEnd()
{
    if (request.post || request.maxRedirects <= 0 || tunnelHead || !isRedirect(status) || location.isEmpty())
        return false;
    // As the toolkit read it: the field's bytes as an address, relative to
    // the one asked.
    const QUrl target = QUrl::fromEncoded(location);
    redirect = target.isValid() ? hop.resolved(target) : target;
    redirecting = true;
    return true;
}

QString HttpTransfer::refusedRedirect(int followed, int& errorCode) const
{
    const QString scheme = redirect.scheme();
    if (!redirect.isValid()) {
        errorCode = int(QNetworkReply::ProtocolUnknownError);
        return QStringLiteral("Unknown protocol specified");
    }
    if (followed >= request.maxRedirects) {
        errorCode = int(QNetworkReply::TooManyRedirectsError);
        return QStringLiteral("Too many redirects");
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        errorCode = int(QNetworkReply::ProtocolUnknownError);
        return QStringLiteral("Unknown protocol specified");
    }
    // Each step is compared with the one before: https -> http is refused
    // wherever it comes in the chain.
    if (hop.scheme() == QLatin1String("https") && scheme == QLatin1String("http")) {
        errorCode = int(QNetworkReply::InsecureRedirectError);
        return QStringLiteral("Insecure redirect");
    }
    return QString();
}

void HttpTransfer::describeFailure(CURLcode code, const char* curlText, BlockingHttp::Reply& reply) const
{
    reply.failed = true;
    if (stopped) {
        reply.stopped = true;
        reply.errorCode = int(QNetworkReply::OperationCanceledError);
        reply.errorString = QStringLiteral("Operation canceled");
        return;
    }
    if (tooLarge) {
        reply.tooLarge = true;
        reply.errorCode = int(QNetworkReply::OperationCanceledError);
        reply.errorString = QStringLiteral("返回数据超过上限 %1 字节").arg(request.maxBytes);
        return;
    }
    if (!refusal.isEmpty()) {
        reply.refused = true;
        reply.errorCode = int(QNetworkReply::ProtocolFailure);
        reply.errorString = refusal;
        return;
    }
    if (expired && !slowness.isEmpty()) {
        reply.timedOut = true;
        reply.errorCode = int(QNetworkReply::TimeoutError);
        reply.errorString = slowness;
        return;
    }
    if (code == CURLE_OPERATION_TIMEDOUT || expired) {
        reply.timedOut = true;
        reply.errorCode = int(QNetworkReply::TimeoutError);
        reply.errorString = QStringLiteral("请求超时 (%1 ms)").arg(request.timeout.count());
        return;
    }
    // libcurl's own bounds on one head line and on one trailer line end the
    // transfer as if out of memory; the trailer's is passed before the
    // framing is counted.
    if (code == CURLE_OUT_OF_MEMORY && !headEnded) {
        reply.refused = true;
        reply.errorCode = int(QNetworkReply::ProtocolFailure);
        reply.errorString = headRefusal(QStringLiteral("一行超过 %1 字节").arg(kMaxHeadLineBytes));
        return;
    }
    if (code == CURLE_RECV_ERROR && qstrcmp(curlText, "Out of memory in chunked-encoding") == 0) {
        reply.refused = true;
        reply.errorCode = int(QNetworkReply::ProtocolFailure);
        reply.errorString = kFramingRefusal;
        return;
    }
    reply.errorCode = int(transferError(code));
    // Through a proxy, libcurl connects to the proxy alone: a connection that
    // failed is the proxy's, and the text names it, not the address asked.
    if (!route.direct() && (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY)) {
        const bool refused = code == CURLE_COULDNT_CONNECT;
        reply.errorCode
            = int(refused ? QNetworkReply::ProxyConnectionRefusedError : QNetworkReply::ProxyNotFoundError);
        reply.errorString = (refused ? QStringLiteral("Proxy connection refused: ")
                                     : QStringLiteral("Proxy server not found: "))
            + route.shown();
        return;
    }
    if (code == CURLE_COULDNT_CONNECT)
        reply.errorString = QStringLiteral("Connection refused");
    else if (code == CURLE_COULDNT_RESOLVE_HOST)
        reply.errorString = QStringLiteral("Host %1 not found").arg(hop.host());
    else
        reply.errorString = QString::fromUtf8(curlText[0] ? curlText : curl_easy_strerror(code));
}

bool HttpTransfer::framingOver() const
{
    return rawBodyBytes - bodyBytes > kFramingBytes + kFramingPerByte * bodyBytes;
}

bool HttpTransfer::takeHeadLine(const QByteArray& line)
{
    headBytes += line.size();
    ++headLines;
    if (headLines > kMaxHeadLines) {
        refusal = headRefusal(QStringLiteral("超过 %1 行").arg(kMaxHeadLines));
        return false;
    }
    if (headBytes > kMaxHeadBytes) {
        refusal = headRefusal(QStringLiteral("超过 %1 字节").arg(kMaxHeadBytes));
        return false;
    }
    // Each answer of a redirect chain, and each interim answer, starts with
    // its status line; trailers come after the last empty line.
    if (line.startsWith("HTTP/")) {
        headEnded = false;
        const QList<QByteArray> parts = line.trimmed().split(' ');
        status = parts.value(1).toInt();
        reasonPhrase = parts.mid(2).join(' ');
        contentLength.clear();
        location.clear();
        etag.clear();
        lastModified.clear();
        return true;
    }
    if (headEnded)
        return true;
    const QByteArray text = line.trimmed();
    if (text.isEmpty()) {
        headEnded = true;
        // A redirect followed ends its step here: its body is not read.
        if (redirectAtHeadEnd())
            return false;
        if (status >= 200 && !tunnelHead && !bodyPhase) {
            bodyPhase = true;
            lastByteAt = Clock::now();
            paceSamples.clear();
            paceSamples.emplace_back(lastByteAt, 0);
        }
        return true;
    }
    const int colon = text.indexOf(':');
    const QByteArray name = colon > 0 ? text.left(colon).trimmed().toLower() : QByteArray();
    if (name == "content-length")
        contentLength = text.mid(colon + 1).trimmed();
    else if (name == "location")
        location = text.mid(colon + 1).trimmed();
    else if (name == "etag")
        etag = text.mid(colon + 1).trimmed();
    else if (name == "last-modified")
        lastModified = text.mid(colon + 1).trimmed();
    return true;
}

size_t HttpTransfer::onHead(char* data, size_t size, size_t count, void* self)
{
    const size_t length = size * count;
    auto* transfer = static_cast<HttpTransfer*>(self);
    return transfer->takeHeadLine(QByteArray(data, int(length))) ? length : 0;
}

size_t HttpTransfer::onBody(char* data, size_t size, size_t count, void* self)
{
    const size_t length = size * count;
    auto* transfer = static_cast<HttpTransfer*>(self);
    if (!transfer->refusal.isEmpty())
        return 0;
    const Request& request = transfer->request;
    if (request.bodyFile >= 0 && !transfer->sink)
        transfer->sink.emplace(request.bodyFile, request.diskMargin);
    curl_off_t announced = -1;
    if (transfer->bodyBytes == 0
        && curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK) {
        if (announced > request.maxBytes) {
            transfer->tooLarge = true;
            return 0;
        }
        if (transfer->sink && announced > 0 && !transfer->sink->fits(announced)) {
            transfer->refusal = transfer->sink->problem();
            return 0;
        }
    }
    if (transfer->bodyBytes + qint64(length) > request.maxBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->lastByteAt = Clock::now();
    if (transfer->sink) {
        if (!transfer->sink->write(data, qint64(length))) {
            transfer->refusal = transfer->sink->problem();
            return 0;
        }
    } else {
        transfer->body.append(data, int(length));
    }
    transfer->bodyBytes += qint64(length);
    return length;
}

int HttpTransfer::onRaw(CURL*, curl_infotype type, char* data, size_t size, void* self)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    // The head that comes next answers what was sent last: a proxy's answer
    // to CONNECT is never a redirect of the request's.
    if (type == CURLINFO_HEADER_OUT)
        transfer->tunnelHead = size >= 8 && qstrncmp(data, "CONNECT ", 8) == 0;
    if (type != CURLINFO_DATA_IN)
        return 0;
    transfer->rawBodyBytes += qint64(size);
    // The transfer ends at the next callback that may end it.
    if (transfer->refusal.isEmpty() && transfer->framingOver())
        transfer->refusal = kFramingRefusal;
    return 0;
}

int HttpTransfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    if (!transfer->refusal.isEmpty() || transfer->tooLarge || transfer->stopAsked())
        return 1;
    return transfer->outOfTime() ? 1 : 0;
}

bool HttpTransfer::stopAsked()
{
    stopped = stopped || (request.stop && request.stop->load());
    return stopped;
}

bool HttpTransfer::outOfTime()
{
    if (request.pace.window.count() <= 0 || expired)
        return expired;
    const Clock::time_point now = Clock::now();
    if (!bodyPhase) {
        expired = now >= deadline;
        return expired;
    }
    if (now - lastByteAt >= request.timeout) {
        expired = true;
        return true;
    }
    // A sample each tenth of a second at most: libcurl calls far more often
    // while a body streams.
    if (now - paceSamples.back().first >= std::chrono::milliseconds(100))
        paceSamples.emplace_back(now, bodyBytes);
    // The bytes of the last window: the newest sample at least a window old
    // is its start.
    const Clock::time_point windowStart = now - request.pace.window;
    while (paceSamples.size() > 1 && paceSamples[1].first <= windowStart)
        paceSamples.pop_front();
    if (paceSamples.front().first > windowStart)
        return false; // less than a window of body so far
    const qint64 carried = bodyBytes - paceSamples.front().second;
    const auto seconds = std::chrono::duration<double>(request.pace.window).count();
    if (carried >= qint64(request.pace.bytesPerSecond * seconds))
        return false;
    expired = true;
    slowness = QStringLiteral("下载速度过低: %1 ms 内仅收到 %2 字节").arg(request.pace.window.count()).arg(carried);
    return true;
}
