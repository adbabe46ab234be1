#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

namespace render_standin {

// Small PNG pictures that stand in for rendered frames, previews and the
// web host's images: a colour gradient chosen by name, and a bar showing
// progress when one is given.
class PictureMaker
{
public:
    // The picture keeps the aspect of size, at most 480 pixels wide.
    static QByteArray png(const QString& name, QSize size, int progressPercent = -1);
};

} // namespace render_standin
