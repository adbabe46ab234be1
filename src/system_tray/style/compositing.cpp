#include "compositing.h"

#include <QX11Info>

namespace {
std::optional<bool> forced;
} // namespace

bool Compositing::isRunning()
{
    if (forced)
        return *forced;
    // The X server tells when a compositing manager takes the screen over or
    // leaves it, so the answer is the desktop's of this moment.
    if (QX11Info::isPlatformX11())
        return QX11Info::isCompositingManagerRunning();
    return true;
}

void Compositing::force(std::optional<bool> running)
{
    forced = running;
}
