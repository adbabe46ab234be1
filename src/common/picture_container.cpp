#include "picture_container.h"

#include "gif_layout.h"
#include "jpeg_layout.h"
#include "picture_decoder.h"

namespace {

bool walkJpeg(PictureContainer& out, const QByteArray& bytes, QString& error, const WalkProgress::Report& passed)
{
    using namespace PictureDecoder;
    const JpegLayout jpeg = JpegLayout::read(bytes, passed);
    if (jpeg.scans > kMaxJpegScans) {
        error = QStringLiteral("JPEG of %1 scans over the limit of %2").arg(jpeg.scans).arg(kMaxJpegScans);
        return false;
    }
    // Its blocks are weighed once its size is known to be within the limits.
    const bool withinLimits
        = jpeg.width <= kMaxSide && jpeg.height <= kMaxSide && qint64(jpeg.width) * jpeg.height <= kMaxPixels;
    if (withinLimits && jpeg.scanBlocks > kMaxJpegScanBlocks) {
        error = QStringLiteral("JPEG of %1 x %2 whose %3 scans pass over %4 blocks, over the limit of %5")
                    .arg(jpeg.width)
                    .arg(jpeg.height)
                    .arg(jpeg.scans)
                    .arg(jpeg.scanBlocks)
                    .arg(kMaxJpegScanBlocks);
        return false;
    }
    out.pixels = jpeg.kept;
    out.extraBytes = jpeg.coefficientBytes;
    out.scanBlocks = jpeg.scanBlocks;
    return true;
}

bool walkGif(PictureContainer& out, const QByteArray& bytes, QString& error, const WalkProgress::Report& passed)
{
    using PictureDecoder::kMaxPixels;
    const GifLayout gif = GifLayout::read(bytes, passed);
    if (!gif.valid) {
        error = QStringLiteral("not a picture: ") + gif.error;
        return false;
    }
    if (qint64(gif.frameWidth) * gif.frameHeight > kMaxPixels) {
        error = QStringLiteral("GIF frame of %1 x %2 over the limit of %3 pixels")
                    .arg(gif.frameWidth)
                    .arg(gif.frameHeight)
                    .arg(kMaxPixels);
        return false;
    }
    if (gif.codedPixels > qint64(gif.frameWidth) * gif.frameHeight + GifLayout::kSlackPixels) {
        error = QStringLiteral("GIF frame of %1 x %2 whose codes stand for more pixels than it has")
                    .arg(gif.frameWidth)
                    .arg(gif.frameHeight);
        return false;
    }
    out.pixels = gif.kept;
    return true;
}

bool walkFormat(PictureContainer& out, const QByteArray& bytes, QString& error, const WalkProgress::Report& passed)
{
    if (out.format == "png") {
        out.png = PngLayout::read(bytes, passed);
        if (!out.png.valid) {
            error = QStringLiteral("not a picture: ") + out.png.error;
            return false;
        }
        out.pixels = out.png.kept;
        return true;
    }
    if (out.format == "jpeg")
        return walkJpeg(out, bytes, error, passed);
    if (out.format == "gif")
        return walkGif(out, bytes, error, passed);
    // The BMP and WebP readers keep no text and decode no more than their
    // pixels from no more than the file (a BMP's runs end at its rows, a
    // WebP's data at its last pixel). A format the toolkit has no reader for
    // (WebP on some machines) fails later as "not a picture".
    out.pixels.append(bytes.constData(), bytes.size());
    return true;
}

} // namespace

QByteArray PictureContainer::rasterFormat(const QByteArray& head)
{
    // Never by a name or by what any reader of the toolkit would take: those
    // readers include SVG, whose renderer recurses without a limit, and ICO,
    // whose header names a size other than that of the picture it carries.
    // Only these formats' readers take the size they report from the header
    // the decoder then allocates by.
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

bool PictureContainer::walk(
    const QByteArray& bytes, PictureContainer& out, QString& error, const WalkProgress::Report& passed)
{
    out = PictureContainer();
    out.format = rasterFormat(bytes.left(12));
    if (out.format.isEmpty()) {
        error = QStringLiteral("not a PNG, JPEG, GIF, BMP or WebP picture");
        return false;
    }
    if (!walkFormat(out, bytes, error, passed))
        return false;
    // Side data between every few bytes of picture data is no encoder's.
    if (out.pixels.overflowed()) {
        error = QStringLiteral("picture whose side data lies in more than %1 places").arg(ByteSpans::kMaxSpans);
        return false;
    }
    return true;
}
