#pragma once

#include <QString>

// "host:port" for a network target or an address. An IPv6 address is written
// in brackets ("[::1]:5000"), else its own colons would run into the port's.
class HostPort
{
public:
    HostPort() = delete;

    static QString host(const QString& host);
    static QString join(const QString& host, const QString& port);
    static QString join(const QString& host, int port);
};
