#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The proxy through which the client reaches one address, as ProxySettings
// decides it from the environment. Asked for every address of the client's
// requests, each redirect included, for its gRPC channels, and for the
// update server a failed update check names the proxy of. A transfer
// program is handed the settings themselves (TransferRunner) and decides
// each of its hops with ProxySettings.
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
    };

    RequestProxy() = delete;

    static Route forUrl(const QUrl& url);
};
