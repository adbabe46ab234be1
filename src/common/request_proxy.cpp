#include "request_proxy.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace {

// The proxy as libcurl names it; empty for a kind it cannot reach.
QByteArray curlForm(const QNetworkProxy& proxy)
{
    QUrl address;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        address.setScheme(QStringLiteral("http"));
        break;
    case QNetworkProxy::Socks5Proxy:
        // A proxy that looks names up itself is given the name, not an
        // address looked up here.
        address.setScheme(proxy.capabilities() & QNetworkProxy::HostNameLookupCapability ? QStringLiteral("socks5h")
                                                                                         : QStringLiteral("socks5"));
        break;
    default:
        return QByteArray();
    }
    address.setHost(proxy.hostName());
    address.setPort(proxy.port());
    return address.toEncoded();
}

} // namespace

RequestProxy::Route RequestProxy::forUrl(const QUrl& url)
{
    Route route;
    const bool tls = url.scheme() == QLatin1String("https");
    // The toolkit's HTTP access took the first proxy that serves: for plain
    // http one that caches (an HTTP proxy, asked with the whole address),
    // for either one that tunnels (no proxy at all among them).
    for (const QNetworkProxy& proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url))) {
        const bool http = proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy;
        const bool caching = !tls && http && (proxy.capabilities() & QNetworkProxy::CachingCapability);
        if (!caching && !proxy.isTransparentProxy())
            continue;
        if (proxy.type() == QNetworkProxy::NoProxy)
            return route;
        route.proxy = curlForm(proxy);
        if (route.proxy.isEmpty())
            continue;
        route.user = proxy.user().toUtf8();
        route.password = proxy.password().toUtf8();
        return route;
    }
    route.usable = false;
    return route;
}

void RequestProxy::shareWithChildren()
{
    if (qEnvironmentVariableIsEmpty("https_proxy") && !qEnvironmentVariableIsEmpty("http_proxy"))
        qputenv("https_proxy", qgetenv("http_proxy"));
}
