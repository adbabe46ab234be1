#pragma once

#include <QString>

namespace render_standin {

// The ports the stand-in listens on (once bound) and the host it names in the
// addresses it hands out.
struct PublicAddresses
{
    QString host;
    int business = 0;
    int file = 0;
    int uploadConfig = 0;
    int mail = 0;
    int luckyDraw = 0;
    int web = 0;

    // An IPv6 host in brackets, as a target and in an address.
    QString target(int port) const
    {
        const bool ipv6 = host.contains(':') && !host.startsWith('[');
        return (ipv6 ? '[' + host + ']' : host) + ':' + QString::number(port);
    }
    QString webBase() const { return "http://" + target(web); }
};

} // namespace render_standin
