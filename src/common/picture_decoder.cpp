#include "picture_decoder.h"

#include "decode_budget.h"
#include "jpeg_layout.h"

#include <QFile>
#include <QImageReader>

namespace PictureDecoder {

namespace {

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

// A picture whose header has been read and found within the limits.
struct Header
{
    QSize size;
    int depth = 32;          // bits a pixel of what the reader decodes to
    qint64 decodeBytes = 0;  // what decoding it takes
};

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

QString mebibytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

// Qt 5 has no allocation limit on its readers, so the header is the guard.
// Read before the reader touches the device.
bool readHeader(QImageReader& reader, QIODevice* device, Header& header, QString& error)
{
    qint64 coefficientBytes = 0;
    if (reader.format() == "jpeg") {
        const JpegLayout jpeg = JpegLayout::read(device->peek(device->bytesAvailable()));
        if (jpeg.scans > kMaxJpegScans) {
            error = QStringLiteral("JPEG of %1 scans over the limit of %2").arg(jpeg.scans).arg(kMaxJpegScans);
            return false;
        }
        coefficientBytes = jpeg.coefficientBytes;
    }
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
    // The GIF and WebP readers name no format before decoding; both decode to 32 bits.
    const QImage::Format format = reader.imageFormat();
    header.size = size;
    header.depth = format == QImage::Format_Invalid ? 32 : int(QImage::toPixelFormat(format).bitsPerPixel());
    header.decodeBytes = (qint64(size.width()) * size.height() * header.depth + 7) / 8 + coefficientBytes;
    if (header.decodeBytes > kMaxDecodeBytes) {
        error = QStringLiteral("picture of %1 x %2 at %3 bits a pixel takes %4 MiB to decode, over the limit of %5 MiB")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(header.depth)
                    .arg(mebibytes(header.decodeBytes), mebibytes(kMaxDecodeBytes));
        return false;
    }
    return true;
}

} // namespace

DecodeBudget& budget()
{
    static DecodeBudget shared(kMaxDecodeBytes);
    return shared;
}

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
    Header header;
    return openReader(reader, device, error) && readHeader(reader, device, header, error);
}

QImage decode(QIODevice* device, const Target& target, QString& error)
{
    QImageReader reader;
    Header header;
    if (!openReader(reader, device, error) || !readHeader(reader, device, header, error))
        return QImage();
    const QSize size = fittedSize(header.size, target);
    const bool smooth = target.transform == Qt::SmoothTransformation;
    const bool wide = header.depth > 32;
    // A reader that can scale while decoding (JPEG, 8-bit PNG) never builds
    // the full picture; the PNG reader's scaling of 16-bit pictures holds two
    // full copies, so those are decoded whole and scaled here.
    if (smooth && size != header.size && !wide)
        reader.setScaledSize(size);

    // The decode and the picture it hands out.
    const DecodeBudget::Share share(budget(), header.decodeBytes + qint64(size.width()) * size.height() * 4);
    QImage image = reader.read();
    if (image.isNull()) {
        error = QStringLiteral("picture not decoded: ") + reader.errorString();
        return QImage();
    }
    // Windows show 8 bits a channel; a 16-bit picture kept as it decodes
    // would hold twice the memory for nothing. Converted in its own memory
    // before it is scaled, it needs no second buffer at 64 bits.
    if (image.depth() > 32)
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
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
