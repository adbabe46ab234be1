#pragma once

#include "error.h"
#include "proxy_settings.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <curl/curl.h>

// One HTTP request and its answer over libcurl. Each thread keeps one libcurl
// handle for all its exchanges, so a worker reuses its connection from one
// request to the next. Only http and https are spoken, also after redirects.
// Each address, every hop of a redirect included, goes the route that the
// client's proxy settings give it (ProxySettings); a loopback host written
// with its trailing dot is reached at its own address, not looked up.
class HttpExchange
{
public:
    // Once per process, before any thread makes an exchange.
    static void globalInit();

    // An error when url is no http or https address that a request can be
    // made for.
    static Error checkUrl(const std::string& url);

    HttpExchange();
    ~HttpExchange();

    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    // The address and its route.
    void setUrl(const std::string& url);
    // A request without a body under another method than GET.
    void setMethod(const char* method);
    // A PUT whose body is size bytes at data; data must outlive perform().
    void setUploadBody(const char* data, std::int64_t size);
    // A POST with this body.
    void setPostBody(std::string body);
    void addHeader(const std::string& header);
    // Follows up to ten redirects of a GET, each to http or https only.
    void followRedirects();
    // A redirect chain that another try would meet again (to a scheme other
    // than http and https, back to an address of the chain, past ten hops)
    // fails with an error that begins with this; the exchange then has no
    // answer (status 0).
    static constexpr char kRedirectRefused[] = "redirect refused: ";
    // Sends the path exactly as written (object keys may hold "." segments).
    void keepPathAsIs();
    // Limit of the whole exchange: connection, answer and body.
    void setTimeout(std::chrono::milliseconds limit);
    void setConnectTimeout(std::chrono::milliseconds limit);
    // Ends the exchange when the answer has not begun within limit, while the
    // whole exchange may take as long as setTimeout allows.
    void setAnswerTimeout(std::chrono::milliseconds limit);
    // Ends the exchange once it has moved fewer than kLowSpeedBytes a second
    // for window (whole seconds, at least one), and a connection that is not
    // made within window: a peer that goes silent costs that long, not the
    // whole exchange's limit.
    void limitStalls(std::chrono::milliseconds window);
    static constexpr long kLowSpeedBytes = 1024;
    // The body is not kept; a long one ends the exchange early, without error,
    // once the status and headers are known.
    void ignoreBody();
    // The body is handed to sink piece by piece as it arrives instead of being
    // kept; status() and header() already tell the answer then. A sink that
    // returns false ends the exchange with an error.
    using BodySink = std::function<bool(const char* data, std::size_t length)>;
    void setBodySink(BodySink sink);
    // Ends the exchange with an error soon after *cancel becomes true.
    void setCancelFlag(const std::atomic<bool>* cancel);
    // Ends the exchange with an error once no byte of either body has moved
    // for this long (checked about once a second): a peer that accepts and
    // then falls silent cannot hold the exchange forever.
    void setStallTimeout(std::chrono::milliseconds limit);

    // Sends the request and reads the answer. An error means no complete
    // answer arrived; any status counts as an answer.
    Error perform();

    // The status of the final answer (while headers arrive: of the latest).
    long status() const { return responseStatus; }
    // The value of a header of the final answer, empty when absent.
    std::string header(const std::string& name) const;
    std::string& body() { return responseBody; }

private:
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* data, size_t size, size_t count, void* self);
    static int onSeek(void* self, curl_off_t offset, int origin);
    static int onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded);
    void watchProgress();
    Error outcome(CURLcode code) const;
    // Why the chain must not go on to next after followed redirects, with
    // visited its addresses so far.
    static Error refusedRedirect(const std::string& next, int followed, const std::vector<std::string>& visited);

    CURL* curl;
    ProxySettings::Route route; // of the address asked last
    bool redirectsFollowed = false;
    std::chrono::milliseconds timeLimit { 0 };
    curl_slist* headers = nullptr;
    curl_slist* resolved = nullptr; // of the address asked last: a loopback name's own addresses
    char errorText[CURL_ERROR_SIZE] = {};
    std::string postBody;
    const char* uploadData = nullptr;
    std::int64_t uploadSize = 0;
    std::int64_t uploadPosition = 0;
    bool bodyIgnored = false;
    bool stoppedEarly = false;
    BodySink bodySink;
    std::int64_t ignoredBytes = 0;
    const std::atomic<bool>* cancel = nullptr;
    std::chrono::milliseconds answerLimit { 0 };
    std::chrono::steady_clock::time_point answerDeadline;
    bool answerLate = false;
    std::chrono::milliseconds stallLimit { 0 };
    std::chrono::steady_clock::time_point lastMove;
    curl_off_t movedBytes = -1;
    bool stalled = false;
    long responseStatus = 0;
    std::map<std::string, std::string> responseHeaders;
    std::string responseBody;
};
