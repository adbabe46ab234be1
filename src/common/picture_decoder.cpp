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

// The raster formats the service's pictures come in, told by their first
// bytes, never by a name or by what any reader of the toolkit would take:
// those readers include SVG, whose renderer recurses without a limit, and ICO,
// whose header names a size other than that of the picture it carries. Only
// these formats' readers take the size they report from the header the
// decoder then allocates by.
QByteArray rasterFormat(QIODevice* device)
{
    const QByteArray head = device->peek(12);
    if (head.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return QByteArrayLiteral("png");
    if (head.startsWith(QByteArrayLiteral("\xff\xd8\xff")))
        return QByteArrayLiteral("jpeg");
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    if (head.startsWith("BM"))
        return QByteArrayLiteral("bmp");
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("webp");
    return QByteArray();
}

// A reader bound to the picture's own raster format, or false with the reason.
bool openReader(QImageReader& reader, QIODevice* device, QString& error)
{
    const QByteArray format = rasterFormat(device);
    // A format the toolkit has no reader for (WebP on some machines) fails
    // later as "not a picture".
    if (format.isEmpty()) {
        error = QStringLiteral("not a PNG, JPEG, GIF, BMP or WebP picture");
        return false;
    }
    reader.setDevice(device);
    reader.setFormat(format);
    reader.setAutoDetectImageFormat(false);
    return true;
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
    QImageReader reader;
    return openReader(reader, device, error) && withinLimits(reader, error);
}

QImage decode(QIODevice* device, const Target& target, QString& error)
{
    QImageReader reader;
    if (!openReader(reader, device, error) || !withinLimits(reader, error))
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
