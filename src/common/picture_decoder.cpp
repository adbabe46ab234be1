#include "picture_decoder.h"

#include <QFile>
#include <QImageReader>

#include <mutex>

namespace PictureDecoder {

namespace {

// Pictures above this many pixels are decoded one at a time.
constexpr qint64 kLargePixels = 4 * 1024 * 1024;

std::mutex& largeDecodes()
{
    static std::mutex mutex;
    return mutex;
}

// Qt 5 has no allocation limit on its readers, so the header is the guard.
bool withinLimits(QImageReader& reader, QString& error)
{
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        error = reader.canRead() ? QStringLiteral("picture size unknown") : QStringLiteral("not a picture");
        return false;
    }
    if (size.width() > kMaxSide || size.height() > kMaxSide) {
        error = QStringLiteral("picture of %1 x %2 over the limit of %3 x %3")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(kMaxSide);
        return false;
    }
    return true;
}

} // namespace

QSize fittedSize(const QSize& source, const Target& target)
{
    if (!target.fit.isValid() || target.fit.isEmpty())
        return source;
    if (target.aspect == Qt::IgnoreAspectRatio)
        return target.fit;
    if (source.width() <= target.fit.width() && source.height() <= target.fit.height())
        return source;
    return source.scaled(target.fit, target.aspect).boundedTo(source).expandedTo(QSize(1, 1));
}

bool acceptable(QIODevice* device, QString& error)
{
    QImageReader reader(device);
    return withinLimits(reader, error);
}

QImage decode(QIODevice* device, const Target& target, QString& error)
{
    QImageReader reader(device);
    if (!withinLimits(reader, error))
        return QImage();
    const QSize source = reader.size();
    const QSize size = fittedSize(source, target);
    const bool smooth = target.transform == Qt::SmoothTransformation;
    // A reader that can scale while decoding (JPEG) never builds the full picture.
    if (smooth && size != source)
        reader.setScaledSize(size);

    std::unique_lock<std::mutex> turn(largeDecodes(), std::defer_lock);
    if (qint64(source.width()) * source.height() > kLargePixels)
        turn.lock();
    QImage image = reader.read();
    if (image.isNull()) {
        error = QStringLiteral("picture not decoded: ") + reader.errorString();
        return QImage();
    }
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, target.transform);
    return image;
}

QImage decode(const QString& path, const Target& target, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return QImage();
    }
    return decode(&file, target, error);
}

} // namespace PictureDecoder
