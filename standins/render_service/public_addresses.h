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

    QString target(int port) const { return host + ':' + QString::number(port); }
    QString webBase() const { return "http://" + target(web); }
};

} // namespace render_standin
