#pragma once

#include <string>

// The user's proxy settings and the route they give each address, decided by
// this one reading in the client and in its transfer programs alike, for
// every hop of a redirect: http_proxy for http; https_proxy, else
// HTTPS_PROXY, else http_proxy for https (as the toolkit took them);
// direct for a host that no_proxy (else NO_PROXY) covers, read as libcurl
// reads it (NoProxyList), and for a local host: "localhost" or a loopback
// address (127.0.0.0/8, ::1, ::ffff:127.0.0.0/104), case and one trailing
// dot aside, as the URL names it; no name is looked up to decide. HTTP_PROXY and all_proxy are read by
// neither.
//
// Plain C++ and libcurl only, so that the transfer programs, which load no
// Qt, decide with the same code.
class ProxySettings
{
public:
    struct Route
    {
        std::string proxy; // libcurl's form ("http://host:port", "socks5h://host:port"); empty: direct
        std::string user; // for the proxy's own challenge; never logged
        std::string password;

        bool direct() const { return proxy.empty(); }
    };

    std::string httpProxy; // as named, credentials included
    std::string httpsProxy;
    std::string noProxy;

    static ProxySettings fromEnvironment();

    // How the client hands the settings to a transfer program: one
    // "name=value" line each (http_proxy, https_proxy, no_proxy), a line
    // break or backslash in a value escaped. Lines of other names are
    // ignored, so a text of none gives no proxy.
    std::string encoded() const;
    static ProxySettings decoded(const std::string& text);

    // The route of a request to url, an http or https address as libcurl
    // reads it; direct where no proxy applies, where the proxy named is of
    // a kind the toolkit could not use (neither http nor SOCKS 5), or where
    // either address cannot be read.
    Route routeFor(const std::string& url) const;
};
