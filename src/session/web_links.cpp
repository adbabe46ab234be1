/*
 * Builds the addresses of web pages for one account, and the request addresses for the web host. A
 * WebLinks object fixes the site bases, the user id and the encoded token at construction, and its
 * methods only append a path and a query. It is therefore a snapshot: after a new log-in a new
 * object is needed.
 */
#include "web_links.h"

#include "host_port.h"
#include "platform/service_config.h"

#include <QUrl>

namespace {

QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// "scheme://host", with the port only when it is not the scheme's own.
QString siteBase(const QString& scheme, const QString& host, int port)
{
    // "https" with 443 or any port of 0 or less gives no suffix; "http" with 8080 gives ":8080",
    // and "http" with 443 keeps ":443".
    const bool defaultPort = port <= 0 || (scheme == QLatin1String("http") && port == 80)
        || (scheme == QLatin1String("https") && port == 443);
    return scheme + QStringLiteral("://") + HostPort::host(host) + (defaultPort ? QString() : QStringLiteral(":%1").arg(port));
}

} // namespace

// The token is encoded once here and inserted as it stands later; encoding it again would turn
// each "%" into "%25".
WebLinks::WebLinks(const QString& webBase, const QString& walkthroughBase, const QString& customerChat, int userId,
    const QString& token)
    : webBase(webBase)
    , walkthroughBase(walkthroughBase)
    , customerChatLink(customerChat)
    , userId(QString::number(userId))
    , token(encoded(token))
{
}

WebLinks WebLinks::fromConfig(int userId, const QString& token)
{
    const QString web = siteBase(ServiceConfig::value(ServiceConfig::WebScheme),
        ServiceConfig::value(ServiceConfig::WebHost), ServiceConfig::intValue(ServiceConfig::WebPort));
    const QString walkthrough = QStringLiteral("http://") + ServiceConfig::value(ServiceConfig::WalkthroughHost);
    const QString chat = QStringLiteral("https://%1/%2?_type=wpa&qidian=true")
                             .arg(ServiceConfig::value(ServiceConfig::CustomerChatHost),
                                 encoded(ServiceConfig::value(ServiceConfig::CustomerChatId)));
    return WebLinks(web, walkthrough, chat, userId, token);
}

QString WebLinks::sourceFileDownload(const QString& taskId) const
{
    // One arg() call with all values replaces the markers in a single pass. Chained calls would
    // search the inserted text too, where an encoded slash, "%2F", looks like marker %2.
    return webBase
        + QStringLiteral("/member/task/downloadsource?token=%1&uid=%2&task_id=%3").arg(token, userId, encoded(taskId));
}

QString WebLinks::passportPage(const QString& page) const
{
    return webBase
        + QStringLiteral("/member/passport/toPage?uid=%1&sessionToken=%2&page=%3").arg(userId, token, encoded(page));
}

QString WebLinks::dzp() const
{
    return webBase
        + QStringLiteral("/member/passport/auth?redirect=/member/activity&uid=%1&token=%2").arg(userId, token);
}

QString WebLinks::pricePage() const
{
    return webBase + QStringLiteral("/index/index/price");
}

QString WebLinks::activity() const
{
    return webBase + QStringLiteral("/index/index/activity");
}

QString WebLinks::passwordForget() const
{
    return webBase + QStringLiteral("/member/passport/findpwd");
}

QString WebLinks::vipLevelRule() const
{
    return webBase + QStringLiteral("/index/index/vip");
}

// The query stands after "#", so it belongs to the fragment, which a browser does not send to the
// server; the page's own script has to read it.
QString WebLinks::orvisa() const
{
    return walkthroughBase + QStringLiteral("/orvisa.html#/login?uid=%1&session_token=%2").arg(userId, token);
}

QString WebLinks::customerChat() const
{
    return customerChatLink;
}

// The path is appended unchanged, so it must begin with "/" and already be encoded where needed.
QString webHostRequestUrl(int port, const QString& path)
{
    return QStringLiteral("http://") + HostPort::join(ServiceConfig::value(ServiceConfig::WebHost), port) + path;
}
