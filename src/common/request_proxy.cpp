#include "request_proxy.h"

#include <QHostAddress>
#include <QList>

namespace {

// The first of the variables that is set and not empty.
QByteArray firstSet(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const QByteArray value = qgetenv(name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QByteArray();
}

bool isLocal(const QString& host)
{
    QHostAddress address;
    return host == QLatin1String("localhost") || host.startsWith(QLatin1String("localhost."))
        || (address.setAddress(host) && address.isLoopback());
}

// no_proxy as the toolkit read it: each entry a suffix of the name, matched
// at a dot ("vtl.test" and ".vtl.test" both cover "a.vtl.test", never
// "avtl.test"), a leading "*" dropped; and, as libcurl reads it, an entry "*"
// alone covering every host.
bool exempted(const QString& host)
{
    const QByteArray list = firstSet({ "no_proxy", "NO_PROXY" });
    if (list.isEmpty())
        return false;
    QString name = host.toLower();
    if (!name.endsWith(QLatin1Char('.')))
        name.append(QLatin1Char('.'));
    name.prepend(QLatin1Char('.'));
    for (const QByteArray& raw : list.split(',')) {
        QString entry = QString::fromLocal8Bit(raw.trimmed()).toLower();
        if (entry == QLatin1String("*"))
            return true;
        if (entry.startsWith(QLatin1Char('*')))
            entry.remove(0, 1);
        if (entry.isEmpty() || entry == QLatin1String("."))
            continue;
        if (!entry.startsWith(QLatin1Char('.')))
            entry.prepend(QLatin1Char('.'));
        if (!entry.endsWith(QLatin1Char('.')))
            entry.append(QLatin1Char('.'));
        if (name.endsWith(entry))
            return true;
    }
    return false;
}

} // namespace

QByteArray RequestProxy::Route::withCredentials() const
{
    if (user.isEmpty())
        return proxy;
    QUrl address = QUrl::fromEncoded(proxy);
    address.setUserName(QString::fromUtf8(user));
    address.setPassword(QString::fromUtf8(password));
    return address.toEncoded();
}

RequestProxy::Route RequestProxy::forUrl(const QUrl& url)
{
    Route route;
    if (isLocal(url.host()) || exempted(url.host()))
        return route;
    const QByteArray text = url.scheme() == QLatin1String("https")
        ? firstSet({ "https_proxy", "HTTPS_PROXY", "http_proxy" })
        : firstSet({ "http_proxy" });
    if (text.isEmpty())
        return route;
    // A proxy named without a scheme is an HTTP proxy, as libcurl takes it.
    const QString named = QString::fromLocal8Bit(text);
    const QUrl address(named.contains(QLatin1String("://")) ? named : QLatin1String("http://") + named);
    const QString scheme = address.scheme().toLower();
    QUrl form;
    // The toolkit's ports where the address names none.
    if (scheme == QLatin1String("http")) {
        form.setScheme(scheme);
        form.setPort(address.port(8080));
    } else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h")) {
        // The toolkit let a SOCKS proxy look names up itself: it is given
        // the name.
        form.setScheme(QStringLiteral("socks5h"));
        form.setPort(address.port(1080));
    } else {
        // A kind the toolkit could not use: it went direct.
        return route;
    }
    if (address.host().isEmpty())
        return route;
    form.setHost(address.host());
    route.proxy = form.toEncoded();
    route.user = address.userName().toUtf8();
    route.password = address.password().toUtf8();
    return route;
}
