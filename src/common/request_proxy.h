#pragma once

#include <QByteArray>
#include <QUrl>

// The proxy through which the toolkit's own network access reached one
// address: the system's configuration as the toolkit reads it (on Linux the
// variables http_proxy, https_proxy, which falls back to http_proxy, and
// no_proxy; never for "localhost" or a loopback address), and the first of
// its answers that the toolkit could use for the address's scheme. Asked
// for every address of a request, each redirect included, so that a
// request over libcurl goes where the toolkit's went.
class RequestProxy
{
public:
    struct Route
    {
        bool usable = true; // false: none of the proxies named serves this address
        QByteArray proxy; // libcurl's form ("http://host:port", "socks5h://host:port"); empty: direct
        QByteArray user; // for the proxy's own challenge; never logged
        QByteArray password;
    };

    RequestProxy() = delete;

    static Route forUrl(const QUrl& url);

    // The programs this process starts (the transfer programs) read the
    // variables through libcurl, which takes no http_proxy for https: where
    // https_proxy is empty and http_proxy is not, https_proxy is set to it,
    // as the toolkit reads them, for this process and what it starts. Call
    // before any thread starts.
    static void shareWithChildren();
};
