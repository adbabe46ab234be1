/*
 * Passes a link to the browser only when it parses as a valid URL with an http or https scheme and
 * a host.
 */
#include "web_link.h"

#include "utils.h"

#include <QUrl>

#include <glog/logging.h>

bool WebLink::isWebAddress(const QString& link)
{
    const QUrl url(link.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

bool WebLink::open(const QString& link)
{
    if (link.isEmpty())
        return false;
    if (!isWebAddress(link)) {
        LOG(WARNING) << "拒绝打开非网页链接: " << link.toStdString();
        return false;
    }
    return Utils::openUrlInBrowser(link.trimmed());
}
