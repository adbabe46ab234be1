#include "request_proxy.h"

#include "proxy_settings.h"

RequestProxy::Route RequestProxy::forUrl(const QUrl& url)
{
    // The address as libcurl is given it, so that the host is read as the
    // transfer programs read it.
    const ProxySettings::Route chosen = ProxySettings::fromEnvironment().routeFor(url.toEncoded().toStdString());
    Route route;
    route.proxy = QByteArray::fromStdString(chosen.proxy);
    route.user = QByteArray::fromStdString(chosen.user);
    route.password = QByteArray::fromStdString(chosen.password);
    return route;
}
