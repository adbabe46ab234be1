#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

// Decodes pictures that come from outside (the service's avatars, adverts,
// codes and previews) so that none can hold the GUI thread or the memory or
// crash the client: only PNG, JPEG, GIF, BMP and (where the toolkit reads it)
// WebP are decoded, told by their content, and anything else is refused as no
// picture; the dimensions are read from the header first and a picture over
// the limits is refused undecoded; the picture comes out at the size it is shown at. Meant
// for pool threads; any thread may call it. Large decodes take turns, so the
// memory they need at once stays that of one picture.
namespace PictureDecoder {

// 8192 x 8192 at most: one such picture needs 256 MB while it is decoded.
constexpr int kMaxSide = 8192;

struct Target
{
    QSize fit;  // invalid: the picture's own size
    Qt::AspectRatioMode aspect = Qt::KeepAspectRatio;
    Qt::TransformationMode transform = Qt::SmoothTransformation;
};

// The size the picture takes within target: never larger than its own.
QSize fittedSize(const QSize& source, const Target& target);

// True when the device holds a picture of an accepted format whose header
// names dimensions within the limits; false with the reason.
bool acceptable(QIODevice* device, QString& error);

// The picture of the device or file at its target size; a null image with
// the reason in error for one that is over the limits or does not decode.
QImage decode(QIODevice* device, const Target& target, QString& error);
QImage decode(const QString& path, const Target& target, QString& error);

} // namespace PictureDecoder
