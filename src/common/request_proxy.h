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
};
