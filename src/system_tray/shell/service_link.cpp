/*
 * Builds page addresses from the service configuration and hands addresses to the desktop's
 * browser. The two builders only return strings; the check of scheme and host happens in open(),
 * just before the browser gets the address.
 */
#include "service_link.h"

#include "platform/service_config.h"
#include "browser_link.h"

#include <QUrl>

#include <glog/logging.h>

namespace ServiceLink {

bool open(const QString& url, QObject* receiver)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        LOG(WARNING) << "链接不是 http 或 https 地址，未打开";
        return false;
    }
    return BrowserLink::open(url, receiver);
}

QString webPage(const QString& pathAndMore)
{
    const QString scheme = ServiceConfig::value(ServiceConfig::WebScheme);
    const int port = ServiceConfig::intValue(ServiceConfig::WebPort);
    // A port of zero or less counts as unset. With https, 443 adds nothing to the address, while
    // 8443 adds ":8443".
    const bool defaultPort = port <= 0 || (scheme == QLatin1String("http") && port == 80)
        || (scheme == QLatin1String("https") && port == 443);
    return scheme + QStringLiteral("://") + ServiceConfig::value(ServiceConfig::WebHost)
        + (defaultPort ? QString() : QStringLiteral(":%1").arg(port)) + pathAndMore;
}

QString walkthroughHome()
{
    return QStringLiteral("http://") + ServiceConfig::value(ServiceConfig::WalkthroughHost) + QStringLiteral("/");
}

} // namespace ServiceLink
