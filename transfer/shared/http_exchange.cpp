#include "http_exchange.h"

#include "ascii_text.h"
#include "loopback_host.h"
#include "proxy_settings.h"
#include "transfer_proxy.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using AsciiText::lower;
using AsciiText::trimmed;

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

// The proxy settings this program routes by: the client's, handed to it;
// without them (started by hand) the environment's, read as the client reads
// it.
const ProxySettings& proxySettings()
{
    static const ProxySettings settings = [] {
        const char* handed = std::getenv(TransferProxy::kVariable);
        return handed ? ProxySettings::decoded(handed) : ProxySettings::fromEnvironment();
    }();
    return settings;
}

// The resolve entry that has libcurl reach a loopback host written with its
// trailing dot at its own addresses ("localhost.:8080:127.0.0.1,[::1]"), as
// the route already goes direct to it; empty for any other address.
std::string dottedLoopbackEntry(const std::string& url)
{
    CURLU* parsed = curl_url();
    char* host = nullptr;
    char* port = nullptr;
    std::string entry;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK
        && curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK
        && curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        const std::string addresses = LoopbackHost::dottedAddresses(host);
        if (!addresses.empty())
            entry = std::string(host) + ":" + port + ":" + addresses;
    }
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return entry;
}

// Redirects a GET follows before it fails, as many as libcurl's own limit
// that the program took before.
constexpr int kMaxRedirects = 10;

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
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    // Each address's route is set with it (setUrl); no variable of libcurl's
    // own (an upper-case one, all_proxy, its no_proxy) chooses again.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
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
    curl_slist_free_all(resolved);
}

void HttpExchange::setUrl(const std::string& url)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // libcurl copies what it is given; an empty proxy is none.
    route = proxySettings().routeFor(url);
    curl_easy_setopt(curl, CURLOPT_PROXY, route.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, route.user.empty() ? nullptr : route.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, route.user.empty() ? nullptr : route.password.c_str());
    curl_slist_free_all(resolved);
    resolved = nullptr;
    const std::string loopback = dottedLoopbackEntry(url);
    if (!loopback.empty())
        resolved = curl_slist_append(nullptr, loopback.c_str());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolved);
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
    redirectsFollowed = true;
}

void HttpExchange::keepPathAsIs()
{
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
}

void HttpExchange::setTimeout(std::chrono::milliseconds limit)
{
    timeLimit = limit;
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
    const auto start = std::chrono::steady_clock::now();
    answerDeadline = start + answerLimit;
    lastMove = start;
    // A redirect is followed here rather than by libcurl, so that each hop
    // takes the route of its own address.
    std::vector<std::string> visited;
    for (int followed = 0;; ++followed) {
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &responseStatus);
        char* next = nullptr;
        if (code == CURLE_OK && redirectsFollowed)
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
        if (!next)
            return outcome(code);
        char* here = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &here);
        visited.emplace_back(here ? here : "");
        if (Error refused = refusedRedirect(next, followed, visited)) {
            // The redirect is no answer to the request.
            responseStatus = 0;
            return refused;
        }
        // The time-out holds the whole chain.
        const auto left = timeLimit
            - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (timeLimit.count() > 0 && left.count() <= 0)
            return "Operation timed out after " + std::to_string(timeLimit.count()) + " milliseconds";
        if (timeLimit.count() > 0)
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(left.count()));
        setUrl(next);
    }
}

Error HttpExchange::refusedRedirect(const std::string& next, int followed, const std::vector<std::string>& visited)
{
    const std::size_t colon = next.find(':');
    const std::string scheme = lower(next.substr(0, colon == std::string::npos ? 0 : colon));
    if (scheme != "http" && scheme != "https")
        return std::string(kRedirectRefused) + "scheme \"" + scheme + "\" is not fetched";
    if (std::find(visited.begin(), visited.end(), next) != visited.end())
        return std::string(kRedirectRefused) + "redirect loop";
    if (followed == kMaxRedirects)
        return std::string(kRedirectRefused) + "too many redirects (more than " + std::to_string(kMaxRedirects) + ")";
    return std::nullopt;
}

Error HttpExchange::outcome(CURLcode code) const
{
    if (code == CURLE_WRITE_ERROR && stoppedEarly)
        return std::nullopt;
    if (code == CURLE_OK)
        return std::nullopt;
    if (code == CURLE_ABORTED_BY_CALLBACK && cancel && cancel->load())
        return std::string("cancelled");
    if (code == CURLE_ABORTED_BY_CALLBACK && answerLate)
        return "Operation timed out after " + std::to_string(answerLimit.count()) + " milliseconds without an answer";
    // Through a proxy, libcurl connects to the proxy alone: a connection
    // that failed is the proxy's, and the error names it (without the
    // credentials, which its route keeps apart).
    if (!route.direct() && code == CURLE_COULDNT_CONNECT)
        return "Proxy connection refused: " + route.proxy;
    if (!route.direct() && code == CURLE_COULDNT_RESOLVE_PROXY)
        return "Proxy server not found: " + route.proxy;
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
    // A redirect's body is no part of the answer, as libcurl skips it when
    // it follows.
    if (exchange->redirectsFollowed && exchange->responseStatus / 100 == 3
        && exchange->responseHeaders.count("location"))
        return length;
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
