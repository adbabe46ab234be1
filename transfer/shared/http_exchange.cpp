#include "http_exchange.h"

#include "transfer_proxy.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The handle of the calling thread, kept for the thread's life so that its
// connections are reused.
CURL* threadHandle()
{
    struct Holder
    {
        CURL* curl = curl_easy_init();
        ~Holder() { curl_easy_cleanup(curl); }
    };
    thread_local Holder holder;
    curl_easy_reset(holder.curl);
    return holder.curl;
}

// The client's choice of proxy for the address this program reaches; null
// when it was started without one, and libcurl reads the variables itself.
const char* chosenProxy()
{
    static const char* const chosen = std::getenv(TransferProxy::kVariable);
    return chosen;
}

// The chosen proxy as an error may name it: scheme, host and port, without
// the credentials its address holds.
std::string shownProxy()
{
    CURLU* parsed = curl_url();
    std::string shown;
    if (curl_url_set(parsed, CURLUPART_URL, chosenProxy(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(parsed, CURLUPART_HOST, &host, 0);
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
        shown = std::string(scheme ? scheme : "") + "://" + (host ? host : "") + ":" + (port ? port : "");
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return shown;
}

// Whether the client chose a proxy for this program's address.
bool proxied()
{
    return chosenProxy() && std::strcmp(chosenProxy(), TransferProxy::kDirect) != 0;
}

} // namespace

void HttpExchange::globalInit()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

Error HttpExchange::checkUrl(const std::string& url)
{
    CURLU* parsed = curl_url();
    const CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
    char* scheme = nullptr;
    if (code == CURLUE_OK)
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
    const std::string schemeText = scheme ? scheme : "";
    curl_free(scheme);
    curl_url_cleanup(parsed);
    if (code != CURLUE_OK)
        return std::string("invalid URL: ") + curl_url_strerror(code);
    if (schemeText != "http" && schemeText != "https")
        return "unsupported protocol scheme \"" + schemeText + "\"";
    return std::nullopt;
}

HttpExchange::HttpExchange()
    : curl(threadHandle())
{
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    // The client's choice stands alone: no variable of libcurl's own (an
    // upper-case one, a no_proxy read another way) chooses again.
    if (const char* proxy = chosenProxy()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, proxied() ? proxy : "");
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
    // Bodies here are megabytes: a larger buffer means fewer receive calls
    // per body. libcurl still hands the body over 16 KiB at a time, so more
    // than this would only cost memory in every worker.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpExchange::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpExchange::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
}

HttpExchange::~HttpExchange()
{
    curl_slist_free_all(headers);
}

void HttpExchange::setUrl(const std::string& url)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
}

void HttpExchange::setMethod(const char* method)
{
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
}

void HttpExchange::setUploadBody(const char* data, std::int64_t size)
{
    uploadData = data;
    uploadSize = size;
    uploadPosition = 0;
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &HttpExchange::onRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &HttpExchange::onSeek);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, this);
}

void HttpExchange::setPostBody(std::string body)
{
    postBody = std::move(body);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody.data());
}

void HttpExchange::addHeader(const std::string& header)
{
    headers = curl_slist_append(headers, header.c_str());
}

void HttpExchange::followRedirects()
{
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
}

void HttpExchange::keepPathAsIs()
{
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
}

void HttpExchange::setTimeout(std::chrono::milliseconds limit)
{
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(limit.count()));
}

void HttpExchange::setConnectTimeout(std::chrono::milliseconds limit)
{
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(limit.count()));
}

void HttpExchange::setAnswerTimeout(std::chrono::milliseconds limit)
{
    answerLimit = limit;
    watchProgress();
}

void HttpExchange::limitStalls(std::chrono::milliseconds window)
{
    const long seconds = std::max<long>(1, long((window.count() + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(window.count()));
}

void HttpExchange::ignoreBody()
{
    bodyIgnored = true;
}

void HttpExchange::setBodySink(BodySink sink)
{
    bodySink = std::move(sink);
}

void HttpExchange::setCancelFlag(const std::atomic<bool>* flag)
{
    cancel = flag;
    watchProgress();
}

void HttpExchange::setStallTimeout(std::chrono::milliseconds limit)
{
    stallLimit = limit;
    watchProgress();
}

void HttpExchange::watchProgress()
{
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpExchange::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
}

Error HttpExchange::perform()
{
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    answerDeadline = std::chrono::steady_clock::now() + answerLimit;
    lastMove = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &responseStatus);
    if (code == CURLE_WRITE_ERROR && stoppedEarly)
        return std::nullopt;
    if (code == CURLE_OK)
        return std::nullopt;
    if (code == CURLE_ABORTED_BY_CALLBACK && cancel && cancel->load())
        return std::string("cancelled");
    if (code == CURLE_ABORTED_BY_CALLBACK && answerLate)
        return "Operation timed out after " + std::to_string(answerLimit.count()) + " milliseconds without an answer";
    // Through a proxy, libcurl connects to the proxy alone: a connection
    // that failed is the proxy's, and the error names it.
    if (proxied() && code == CURLE_COULDNT_CONNECT)
        return "Proxy connection refused: " + shownProxy();
    if (proxied() && code == CURLE_COULDNT_RESOLVE_PROXY)
        return "Proxy server not found: " + shownProxy();
    if (code == CURLE_ABORTED_BY_CALLBACK && stalled)
        return "no data moved for " + std::to_string(stallLimit.count()) + " ms";
    return std::string(errorText[0] ? errorText : curl_easy_strerror(code));
}

std::string HttpExchange::header(const std::string& name) const
{
    const auto found = responseHeaders.find(lower(name));
    return found == responseHeaders.end() ? std::string() : found->second;
}

size_t HttpExchange::onBody(char* data, size_t size, size_t count, void* self)
{
    auto* exchange = static_cast<HttpExchange*>(self);
    const size_t length = size * count;
    if (exchange->bodySink)
        return exchange->bodySink(data, length) ? length : 0;
    if (exchange->bodyIgnored) {
        constexpr std::int64_t kDrainLimit = 64 * 1024;
        exchange->ignoredBytes += std::int64_t(length);
        exchange->stoppedEarly = exchange->ignoredBytes > kDrainLimit;
        return exchange->stoppedEarly ? 0 : length;
    }
    exchange->responseBody.append(data, length);
    return length;
}

size_t HttpExchange::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* exchange = static_cast<HttpExchange*>(self);
    const size_t length = size * count;
    const std::string line(data, length);
    // Each answer of a redirect chain starts with its status line.
    if (line.compare(0, 5, "HTTP/") == 0) {
        const auto blank = line.find(' ');
        exchange->responseStatus = blank == std::string::npos ? 0 : std::atol(line.c_str() + blank + 1);
        exchange->responseHeaders.clear();
        exchange->responseBody.clear();
        return length;
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos)
        exchange->responseHeaders[lower(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
    return length;
}

size_t HttpExchange::onRead(char* data, size_t size, size_t count, void* self)
{
    auto* exchange = static_cast<HttpExchange*>(self);
    const std::int64_t left = exchange->uploadSize - exchange->uploadPosition;
    const size_t length = size_t(std::min<std::int64_t>(left, std::int64_t(size * count)));
    std::memcpy(data, exchange->uploadData + exchange->uploadPosition, length);
    exchange->uploadPosition += std::int64_t(length);
    return length;
}

// libcurl rewinds the body when it must send it again (a redirect, a refused
// 100-continue).
int HttpExchange::onSeek(void* self, curl_off_t offset, int origin)
{
    auto* exchange = static_cast<HttpExchange*>(self);
    if (origin != SEEK_SET || offset < 0 || offset > exchange->uploadSize)
        return CURL_SEEKFUNC_CANTSEEK;
    exchange->uploadPosition = offset;
    return CURL_SEEKFUNC_OK;
}

int HttpExchange::onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto* exchange = static_cast<HttpExchange*>(self);
    if (exchange->cancel && exchange->cancel->load())
        return 1;
    if (exchange->answerLimit.count() > 0 && exchange->responseStatus == 0
        && std::chrono::steady_clock::now() >= exchange->answerDeadline) {
        exchange->answerLate = true;
        return 1;
    }
    if (exchange->stallLimit.count() <= 0)
        return 0;
    // Body bytes only: a peer that sends nothing at all, or headers and then
    // nothing, stalls alike.
    const auto now = std::chrono::steady_clock::now();
    if (downloaded + uploaded != exchange->movedBytes) {
        exchange->movedBytes = downloaded + uploaded;
        exchange->lastMove = now;
        return 0;
    }
    exchange->stalled = now - exchange->lastMove >= exchange->stallLimit;
    return exchange->stalled ? 1 : 0;
}
