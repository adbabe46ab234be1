#include "shown_picture.h"

#include "picture_container.h"
#include "png_narrowed.h"
#include "spanned_device.h"

#include <QImageReader>

#include <cstdlib>
#include <cstring>

namespace ShownPicture {

namespace {

// A picture of a byte a pixel (a palette or grey) widened to 32 bits in its
// own memory, grown, with the values the toolkit's conversion gives; the
// conversion itself would hold a full copy beside it (a palette PNG of 8192 x
// 8192: 320 MiB).
QImage widenedInPlace(QImage image, QImage::Format target)
{
    QImage values(256, 1, image.format());
    values.setColorTable(image.colorTable());
    for (int i = 0; i < 256; ++i)
        values.scanLine(0)[i] = uchar(i);
    values = values.convertToFormat(target);
    if (values.isNull())
        return QImage();
    const auto* lookup = reinterpret_cast<const quint32*>(values.constScanLine(0));
    const int width = image.width();
    const int height = image.height();
    const qsizetype from = image.bytesPerLine();
    const qsizetype to = qsizetype(width) * 4;
    auto* data = static_cast<uchar*>(std::malloc(size_t(from * height)));
    if (!data)
        return QImage();
    std::memcpy(data, image.constBits(), size_t(from * height));
    image = QImage();
    auto* grown = static_cast<uchar*>(std::realloc(data, size_t(to * height)));
    if (!grown) {
        std::free(data);
        return QImage();
    }
    // From the last byte back, each pixel's value is read before its place
    // or any later one is written.
    for (int y = height - 1; y >= 0; --y) {
        const uchar* source = grown + y * from;
        auto* row = reinterpret_cast<quint32*>(grown + y * to);
        for (int x = width - 1; x >= 0; --x)
            row[x] = lookup[source[x]];
    }
    return QImage(grown, width, height, to, target, std::free, grown);
}

// Smooth scaling down by more than half converts the picture to one of these
// first; converted in its own memory beforehand, it needs no second copy at
// full size.
void convertForSmoothScaling(QImage& image, const QSize& size)
{
    const bool halvedOrLess = size.width() * 2 < image.width() || size.height() * 2 < image.height();
    const QImage::Format format = image.format();
    if (!halvedOrLess || format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied)
        return;
    const QImage::Format target = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Grayscale8)
        image = widenedInPlace(std::move(image), target);
    else
        image.convertTo(target);
}

// The picture from the toolkit's reader: at the size asked for where the
// reader scales while it decodes, else at its own.
QImage readWithToolkit(QIODevice* pixels, const PictureWire::Request& request, QString& error)
{
    QImageReader reader(pixels, request.format);
    reader.setAutoDetectImageFormat(false);
    const QSize own = reader.size();
    if (!own.isValid() || own.isEmpty()) {
        error = QStringLiteral("picture size unknown");
        return QImage();
    }
    // A reader that scales while it decodes never holds the whole picture
    // and takes a fraction of the time: the JPEG reader decodes at the
    // smallest eighth of its size at least the size asked for (its DCT
    // scaling) and scales that; the PNG reader of 8-bit RGB or RGBA scales
    // its rows as it reads them. The PNG reader's scaling of a palette or
    // grey picture runs out of memory where widening it in place does not,
    // so those are decoded whole and scaled afterwards; the other readers
    // only scale what they decoded whole. A JPEG shown fast is decoded and
    // scaled by the reader's fast ways (below its quality threshold): a
    // picture of 61 MP shown as an advert holds 1188 x 792 pixels, not all
    // of its own.
    const QImage::Format declared = reader.imageFormat();
    const bool jpeg = request.format == "jpeg";
    const bool pngScales
        = request.format == "png" && (declared == QImage::Format_RGB32 || declared == QImage::Format_ARGB32);
    if (request.size != own && (jpeg || (request.smooth && pngScales))) {
        reader.setScaledSize(request.size);
        if (jpeg && !request.smooth)
            reader.setQuality(0);
    }
    QImage image = reader.read();
    if (image.isNull())
        error = QStringLiteral("picture not decoded: ") + reader.errorString();
    return image;
}

} // namespace

QImage decode(const QByteArray& file, const PictureWire::Request& request, QString& error)
{
    PictureContainer container;
    if (!PictureContainer::walk(file, container, error))
        return QImage();
    if (container.format != request.format) {
        error = QStringLiteral("picture of format %1, not %2")
                    .arg(QString::fromLatin1(container.format), QString::fromLatin1(request.format));
        return QImage();
    }
    // The reader inflates whatever follows a PNG's last row to its end: data
    // longer than the rows is refused before it starts.
    if (request.format == "png" && !container.png.dataWithinImage(error))
        return QImage();
    SpannedDevice pixels(container.pixels);
    QImage image = request.format == "png" && container.png.bitDepth == 16
        ? PngNarrowed::read(&pixels, request.smooth ? request.size : QSize(), error)
        : readWithToolkit(&pixels, request, error);
    if (image.isNull())
        return QImage();
    // Windows show 8 bits a channel; a 16-bit picture is converted in its
    // own memory before it is scaled.
    if (image.depth() > 32)
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.size() != request.size) {
        if (request.smooth)
            convertForSmoothScaling(image, request.size);
        image = image.scaled(
            request.size, Qt::IgnoreAspectRatio, request.smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
    }
    if (!PictureWire::travels(image.format()))
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        error = QStringLiteral("picture not decoded: no memory to scale it");
    return image;
}

} // namespace ShownPicture
