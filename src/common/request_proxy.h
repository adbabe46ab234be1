#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The proxy through which the client reaches one address, read from the
// environment as the toolkit read it, with what libcurl reads beside it, so
// that one setting gives one route: http_proxy for http; https_proxy, else
// HTTPS_PROXY, else http_proxy for https; none for a host that no_proxy
// (else NO_PROXY) names, nor for anything when it says "*", nor for
// "localhost" or a loopback address. HTTP_PROXY is read by neither, nor
// all_proxy.
//
// Asked for every address of the client's requests, each redirect included,
// for its gRPC channels, and for the address a transfer program will reach,
// which is handed the choice rather than reading the variables again.
class RequestProxy
{
public:
    struct Route
    {
        QByteArray proxy; // libcurl's form ("http://host:port", "socks5h://host:port"); empty: direct
        QByteArray user; // for the proxy's own challenge; never logged
        QByteArray password;

        bool direct() const { return proxy.isEmpty(); }
        // The proxy as a log line or a message may name it: no credentials.
        QString shown() const { return QString::fromLatin1(proxy); }
        // The proxy with its credentials, percent-encoded, as libcurl and
        // gRPC read a proxy's address; never logged.
        QByteArray withCredentials() const;
    };

    RequestProxy() = delete;

    static Route forUrl(const QUrl& url);
};
