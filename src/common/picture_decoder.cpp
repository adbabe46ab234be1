#include "picture_decoder.h"

#include "decode_budget.h"
#include "gif_layout.h"
#include "jpeg_layout.h"
#include "picture_process.h"
#include "png_layout.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cmath>

namespace PictureDecoder {

namespace {

// The raster formats the service's pictures come in, told by their first
// bytes, never by a name or by what any reader of the toolkit would take:
// those readers include SVG, whose renderer recurses without a limit, and ICO,
// whose header names a size other than that of the picture it carries. Only
// these formats' readers take the size they report from the header the
// decoder then allocates by.
QByteArray rasterFormat(const QByteArray& head)
{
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

QString mebibytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

// A picture whose container has been walked and whose header has been read
// and found within the limits.
struct Header
{
    QByteArray format;
    QByteArray pixels; // what the reader gets: the container without its side data
    PngLayout png; // a PNG's chunks, to check its data before it is decoded
    qint64 extraBytes = 0; // a JPEG's coefficient buffer
    qint64 scanBlocks = 0; // a JPEG's blocks, summed over its scans
    QSize size;
    int depth = 32; // bits a pixel of what the reader decodes to
    qint64 decodeBytes = 0; // what decoding it takes
};

bool walkJpeg(Header& header, const QByteArray& bytes, QString& error)
{
    const JpegLayout jpeg = JpegLayout::read(bytes);
    if (jpeg.scans > kMaxJpegScans) {
        error = QStringLiteral("JPEG of %1 scans over the limit of %2").arg(jpeg.scans).arg(kMaxJpegScans);
        return false;
    }
    // Its blocks are weighed once its size is known to be within the limits.
    if (jpeg.width <= kMaxSide && jpeg.height <= kMaxSide && jpeg.scanBlocks > kMaxJpegScanBlocks) {
        error = QStringLiteral("JPEG of %1 x %2 whose %3 scans pass over %4 blocks, over the limit of %5")
                    .arg(jpeg.width)
                    .arg(jpeg.height)
                    .arg(jpeg.scans)
                    .arg(jpeg.scanBlocks)
                    .arg(kMaxJpegScanBlocks);
        return false;
    }
    header.pixels = jpeg.kept;
    header.extraBytes = jpeg.coefficientBytes;
    header.scanBlocks = jpeg.scanBlocks;
    return true;
}

bool walkGif(Header& header, const QByteArray& bytes, QString& error)
{
    const GifLayout gif = GifLayout::read(bytes);
    if (!gif.valid) {
        error = QStringLiteral("not a picture: ") + gif.error;
        return false;
    }
    if (gif.frameWidth > kMaxSide || gif.frameHeight > kMaxSide) {
        error = QStringLiteral("GIF frame of %1 x %2 over the limit of %3 x %3")
                    .arg(gif.frameWidth)
                    .arg(gif.frameHeight)
                    .arg(kMaxSide);
        return false;
    }
    if (gif.codedPixels > qint64(gif.frameWidth) * gif.frameHeight + GifLayout::kSlackPixels) {
        error = QStringLiteral("GIF frame of %1 x %2 whose codes stand for more pixels than it has")
                    .arg(gif.frameWidth)
                    .arg(gif.frameHeight);
        return false;
    }
    header.pixels = gif.kept;
    return true;
}

// The container walked for what its reader gets and what its pixels cost.
bool walkContainer(Header& header, QIODevice* device, QString& error)
{
    if (device->bytesAvailable() > kMaxFileBytes) {
        error = QStringLiteral("picture file over %1 MiB").arg(mebibytes(kMaxFileBytes));
        return false;
    }
    // A body in memory is walked where it is, without a copy.
    auto* buffer = qobject_cast<QBuffer*>(device);
    const QByteArray bytes = buffer && buffer->pos() == 0 ? buffer->data() : device->read(kMaxFileBytes);
    header.format = rasterFormat(bytes);
    if (header.format.isEmpty()) {
        error = QStringLiteral("not a PNG, JPEG, GIF, BMP or WebP picture");
        return false;
    }
    if (header.format == "png") {
        header.png = PngLayout::read(bytes);
        if (!header.png.valid) {
            error = QStringLiteral("not a picture: ") + header.png.error;
            return false;
        }
        header.pixels = header.png.kept;
        return true;
    }
    if (header.format == "jpeg")
        return walkJpeg(header, bytes, error);
    if (header.format == "gif")
        return walkGif(header, bytes, error);
    // The BMP and WebP readers keep no text and decode no more than their
    // pixels from no more than the file (a BMP's runs end at its rows, a
    // WebP's data at its last pixel). A format the toolkit has no reader for
    // (WebP on some machines) fails later as "not a picture".
    header.pixels = bytes;
    return true;
}

// Qt 5 has no allocation limit on its readers, so the header is the guard.
bool readHeader(QImageReader& reader, Header& header, QString& error)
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
    // The GIF and WebP readers name no format before decoding; both decode to 32 bits.
    const QImage::Format format = reader.imageFormat();
    header.size = size;
    header.depth = format == QImage::Format_Invalid ? 32 : int(QImage::toPixelFormat(format).bitsPerPixel());
    // The decoder program reads a PNG of 16 bits a sample straight to 32 bits
    // a pixel; its CPU is still counted at the depth of its data.
    const int decodedDepth = header.format == "png" && header.png.bitDepth == 16 ? 32 : header.depth;
    header.decodeBytes = (qint64(size.width()) * size.height() * decodedDepth + 7) / 8 + header.extraBytes;
    if (header.decodeBytes > kMaxDecodeBytes) {
        error = QStringLiteral("picture of %1 x %2 at %3 bits a pixel takes %4 MiB to decode, over the limit of %5 MiB")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(decodedDepth)
                    .arg(mebibytes(header.decodeBytes), mebibytes(kMaxDecodeBytes));
        return false;
    }
    // A PNG's data is inflated only by the decoder program, which refuses
    // data longer than its rows before its reader starts.
    return true;
}

// Walks the device's picture and reads its header through reader, which
// reads what carries the pixels from buffer; false with the reason when it
// is no picture or over the limits.
bool open(QIODevice* device, QImageReader& reader, QBuffer& buffer, Header& header, QString& error)
{
    if (!walkContainer(header, device, error))
        return false;
    buffer.setData(header.pixels);
    buffer.open(QIODevice::ReadOnly);
    reader.setDevice(&buffer);
    reader.setFormat(header.format);
    reader.setAutoDetectImageFormat(false);
    return readHeader(reader, header, error);
}

} // namespace

qint64 allowance(const PictureWire::Request& request)
{
    return kMaxDecodeBytes + kWorkingBytes + request.bodyBytes
        + qint64(request.size.width()) * request.size.height() * 4;
}

DecodeBudget& budget(Lane lane)
{
    static DecodeBudget prompt(kMaxDecodeBytes);
    static DecodeBudget background(kMaxDecodeBytes);
    return lane == Lane::Prompt ? prompt : background;
}

int cpuSeconds(const QByteArray& format, const QSize& size, int depth, qint64 jpegScanBlocks)
{
    const double megapixels = double(size.width()) * size.height() / 1e6;
    const double seconds = format == "jpeg"
        ? megapixels * kJpegCpuSecondsPerMegapixel + double(jpegScanBlocks) / 1e6 * kJpegCpuSecondsPerMegablock
        : megapixels * qMax(depth, 32) / 32 * kCpuSecondsPerMegapixel;
    return kBaseCpuSeconds + int(std::ceil(seconds));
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
    QBuffer buffer;
    QImageReader reader;
    Header header;
    return open(device, reader, buffer, header, error);
}

QImage decode(QIODevice* device, const Target& target, QString& error, bool* stopped)
{
    if (stopped)
        *stopped = false;
    QBuffer buffer;
    QImageReader reader;
    Header header;
    if (!open(device, reader, buffer, header, error))
        return QImage();
    PictureWire::Request request;
    request.format = header.format;
    request.bodyBytes = header.pixels.size();
    request.size = fittedSize(header.size, target);
    request.smooth = target.transform == Qt::SmoothTransformation;
    request.allowance = allowance(request);
    PictureProcess::Limits limits;
    limits.cpuSeconds = cpuSeconds(header.format, header.size, header.depth, header.scanBlocks);
    // The decoder may take all of its allowance, whatever the picture claims
    // of itself: that is its share while it runs.
    const DecodeBudget::Share share(budget(target.lane), request.allowance);
    return PictureProcess::run(request, header.pixels, error, limits, stopped);
}

QImage decode(const QString& path, const Target& target, QString& error, bool* stopped)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return QImage();
    }
    if (file.size() > kMaxFileBytes) {
        error = QStringLiteral("picture file over %1 MiB").arg(mebibytes(kMaxFileBytes));
        return QImage();
    }
    // Walked in the page cache, not copied into the heap: only what the
    // reader gets is.
    uchar* mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
    if (!mapped)
        return decode(&file, target, error, stopped);
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), int(file.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return decode(&buffer, target, error, stopped);
}

} // namespace PictureDecoder
