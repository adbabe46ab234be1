#include "picture_decoder.h"

#include "decode_budget.h"
#include "picture_container.h"
#include "picture_process.h"
#include "spanned_device.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cmath>

#include <sys/mman.h>
#include <unistd.h>

namespace PictureDecoder {

namespace {

QString mebibytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

// A picture whose container has been walked and whose header has been read
// and found within the limits.
struct Header
{
    PictureContainer container;
    QSize size;
    int depth = 32; // bits a pixel of what the reader decodes to
    qint64 decodeBytes = 0; // what decoding it takes
};

qint64 area(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

// What decoding the picture takes at the size it is shown at: the whole
// picture at the depth its reader decodes to, or, for a JPEG shown smaller
// or larger, what its reader decodes it to (at 32 bits: a grey one is
// widened to be scaled) and the shown picture; a JPEG of several scans its
// coefficients besides.
qint64 decodeBytes(const Header& header, int decodedDepth, const QSize& shown)
{
    const PictureContainer& container = header.container;
    if (container.format == "jpeg" && shown != header.size)
        return (area(jpegDecodedSize(header.size, shown)) + area(shown)) * 4 + container.extraBytes;
    return (area(header.size) * decodedDepth + 7) / 8 + container.extraBytes;
}

// Qt 5 has no allocation limit on its readers, so the header is the guard.
bool readHeader(QImageReader& reader, const Target& target, Header& header, QString& error)
{
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        error = reader.canRead() ? QStringLiteral("picture size unknown") : QStringLiteral("not a picture");
        return false;
    }
    if (size.width() > kMaxSide || size.height() > kMaxSide) {
        error = QStringLiteral("picture of %1 x %2 longer on a side than %3")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(kMaxSide);
        return false;
    }
    if (area(size) > kMaxPixels) {
        error = QStringLiteral("picture of %1 x %2 over the limit of %3 pixels")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(kMaxPixels);
        return false;
    }
    // The GIF and WebP readers name no format before decoding; both decode to 32 bits.
    const QImage::Format format = reader.imageFormat();
    header.size = size;
    header.depth = format == QImage::Format_Invalid ? 32 : int(QImage::toPixelFormat(format).bitsPerPixel());
    // The decoder program reads a PNG of 16 bits a sample straight to 32 bits
    // a pixel; its CPU is still counted at the depth of its data.
    const PictureContainer& container = header.container;
    const int decodedDepth = container.format == "png" && container.png.bitDepth == 16 ? 32 : header.depth;
    header.decodeBytes = decodeBytes(header, decodedDepth, fittedSize(size, target));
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

// Walks the picture in bytes and reads its header from what its reader
// gets; false with the reason when it is no picture or over the limits.
bool open(const QByteArray& bytes, const Target& target, Header& header, QString& error,
    const WalkProgress::Report& passed = {})
{
    if (bytes.size() > kMaxFileBytes) {
        error = QStringLiteral("picture file over %1 MiB").arg(mebibytes(kMaxFileBytes));
        return false;
    }
    if (!PictureContainer::walk(bytes, header.container, error, passed))
        return false;
    SpannedDevice pixels(header.container.pixels);
    QImageReader reader(&pixels, header.container.format);
    reader.setAutoDetectImageFormat(false);
    return readHeader(reader, target, header, error);
}

// What a device holds, when it is no more than a picture's file may be; a
// buffer's bytes are taken where they are.
bool contents(QIODevice* device, QByteArray& bytes, QString& error)
{
    if (device->bytesAvailable() > kMaxFileBytes) {
        error = QStringLiteral("picture file over %1 MiB").arg(mebibytes(kMaxFileBytes));
        return false;
    }
    auto* buffer = qobject_cast<QBuffer*>(device);
    bytes = buffer && buffer->pos() == 0 ? buffer->data() : device->read(kMaxFileBytes + 1);
    return true;
}

// The decoder's request for a picture whose header has been read, and the
// CPU it may take.
PictureWire::Request requestFor(const Header& header, const Target& target, qint64 fileBytes)
{
    PictureWire::Request request;
    request.format = header.container.format;
    request.bodyBytes = fileBytes;
    request.size = fittedSize(header.size, target);
    request.smooth = target.transform == Qt::SmoothTransformation;
    request.allowance = allowance(request);
    return request;
}

PictureProcess::Limits limitsFor(const Header& header)
{
    PictureProcess::Limits limits;
    limits.cpuSeconds = cpuSeconds(header.container.format, header.size, header.depth, header.container.scanBlocks);
    limits.wallGuard = std::chrono::seconds(qMax(kMinWallSeconds, kWallSecondsPerCpuSecond * limits.cpuSeconds));
    return limits;
}

// Lets go of the pages of a mapped file that a walk has passed, so that the
// walk holds a few MiB of the file however large it is. Should anything
// look back, the pages come again from the page cache.
class PassedPages
{
public:
    explicit PassedPages(uchar* base)
        : base(base)
    {
    }

    void operator()(qint64 position)
    {
        static const qint64 page = ::sysconf(_SC_PAGESIZE);
        // A little behind where the walk is, for what it reads around it.
        const qint64 end = qMax<qint64>(0, position - (qint64(1) << 20)) / page * page;
        if (end <= from) {
            from = qMin(from, end); // walked back: its pages are passed again
            return;
        }
        ::madvise(base + from, size_t(end - from), MADV_DONTNEED);
        from = end;
    }

private:
    uchar* const base;
    qint64 from = 0;
};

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
    return qMin(kMaxCpuSeconds, kBaseCpuSeconds + int(std::ceil(seconds)));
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

QSize jpegDecodedSize(const QSize& source, const QSize& shown)
{
    // As the reader sets libjpeg's scale before it decodes.
    const double factor = qMin(double(source.width()) / shown.width(), double(source.height()) / shown.height());
    const qint64 eighths = qBound(1, int(std::ceil(8 / factor)), 8);
    return QSize(int((source.width() * eighths + 7) / 8), int((source.height() * eighths + 7) / 8));
}

bool acceptable(QIODevice* device, QString& error)
{
    QByteArray bytes;
    Header header;
    return contents(device, bytes, error) && open(bytes, Target(), header, error);
}

QImage decode(QIODevice* device, const Target& target, QString& error, bool* stopped)
{
    if (stopped)
        *stopped = false;
    QByteArray bytes;
    Header header;
    if (!contents(device, bytes, error) || !open(bytes, target, header, error))
        return QImage();
    const PictureWire::Request request = requestFor(header, target, bytes.size());
    // The decoder may take all of its allowance, whatever the picture claims
    // of itself: that is its share while it runs.
    const DecodeBudget::Share share(budget(target.lane), request.allowance);
    return PictureProcess::run(request, bytes, error, limitsFor(header), stopped);
}

QImage decode(const QString& path, const Target& target, QString& error, bool* stopped)
{
    if (stopped)
        *stopped = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return QImage();
    }
    const qint64 fileBytes = file.size();
    if (fileBytes > kMaxFileBytes) {
        error = QStringLiteral("picture file over %1 MiB").arg(mebibytes(kMaxFileBytes));
        return QImage();
    }
    Header header;
    {
        // Walked in the page cache, a few MiB at a time, never copied: the
        // decoder program maps the file for itself.
        uchar* mapped = fileBytes > 0 ? file.map(0, fileBytes) : nullptr;
        if (!mapped) {
            error = fileBytes > 0 ? QStringLiteral("picture file not mapped: ") + file.errorString()
                                  : QStringLiteral("not a PNG, JPEG, GIF, BMP or WebP picture");
            return QImage();
        }
        const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), int(fileBytes));
        const bool opened = open(bytes, target, header, error, PassedPages(mapped));
        // Their spans lie in the mapping.
        header.container.pixels = ByteSpans();
        header.container.png.kept = ByteSpans();
        file.unmap(mapped);
        if (!opened)
            return QImage();
    }
    const PictureWire::Request request = requestFor(header, target, fileBytes);
    const DecodeBudget::Share share(budget(target.lane), request.allowance);
    return PictureProcess::run(request, file.handle(), error, limitsFor(header), stopped);
}

} // namespace PictureDecoder
