#include "host_port.h"

QString HostPort::host(const QString& host)
{
    // A name or an IPv4 address holds no colon; a bracketed one is left alone.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

QString HostPort::join(const QString& host, const QString& port)
{
    return HostPort::host(host) + QLatin1Char(':') + port;
}

QString HostPort::join(const QString& host, int port)
{
    return join(host, QString::number(port));
}
