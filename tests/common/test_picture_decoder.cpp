#include "decode_budget.h"
#include "picture_decoder.h"
#include "picture_process.h"
#include "test_env.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <time.h>

namespace {

constexpr const char* kNotRaster = "not a PNG, JPEG, GIF, BMP or WebP picture";

QByteArray encoded(const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A 1 x 1 GIF: the toolkit reads GIF but does not write it.
QByteArray gif1x1()
{
    return QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        35);
}

// The JPEG with its frame header claiming the given size; its data is left
// as it is, for what only its header is read of.
QByteArray withJpegSize(QByteArray jpeg, int width, int height)
{
    for (int at = 2; at + 9 < jpeg.size(); ++at) {
        const auto marker = uchar(jpeg[at + 1]);
        if (uchar(jpeg[at]) == 0xff && (marker == 0xc0 || marker == 0xc1 || marker == 0xc2)) {
            qToBigEndian<quint16>(quint16(height), jpeg.data() + at + 5);
            qToBigEndian<quint16>(quint16(width), jpeg.data() + at + 7);
            return jpeg;
        }
    }
    return QByteArray();
}

// The PNG written to path with an ancillary chunk of sideBytes after its
// header, the chunk's data a hole of the file: as heavy as a real preview,
// written in no time and taking no disk.
bool writeWithHole(const QString& path, const QByteArray& png, qint64 sideBytes)
{
    constexpr int kHeaderEnd = 8 + 25; // signature and IHDR
    const qint64 dataBytes = sideBytes - 12;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray head(8, '\0');
    qToBigEndian<quint32>(quint32(dataBytes), head.data());
    head.replace(4, 4, "vtLs");
    // Its check sum is never read: side chunks are passed over unread.
    return file.write(png.left(kHeaderEnd)) == kHeaderEnd && file.write(head) == head.size()
        && file.seek(kHeaderEnd + 8 + dataBytes + 4) && file.write(png.mid(kHeaderEnd)) == png.size() - kHeaderEnd;
}

// Thread CPU time in seconds.
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// CPU time of the child processes that have ended, in seconds.
double childrenCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What some work on this thread took: its CPU, the growth of the process's
// peak memory and the CPU of the decoders it ran.
struct Cost
{
    double cpuSeconds = 0;
    qint64 peakGrowthKb = 0;
    double decoderCpuSeconds = 0;
};

template <typename Work> Cost costOf(Work work)
{
    TestPictures::resetPeak();
    const qint64 before = TestPictures::residentKb();
    const double cpuBefore = threadCpuSeconds();
    const double childrenBefore = childrenCpuSeconds();
    work();
    return { threadCpuSeconds() - cpuBefore, TestPictures::peakResidentKb() - before,
        childrenCpuSeconds() - childrenBefore };
}

// The uses the largest pictures are shown in, at the size each shows them.
const struct
{
    const char* name;
    PictureDecoder::Target target;
} kLargestPictureUses[] = {
    // The preview's view of 800 x 480 at its largest zoom.
    { "preview", { QSize(4000, 2400), Qt::KeepAspectRatio, Qt::SmoothTransformation } },
    { "advert", { QSize(880, 550), Qt::IgnoreAspectRatio, Qt::FastTransformation, PictureDecoder::Lane::Background } },
    { "avatar", { QSize(56, 56), Qt::KeepAspectRatio, Qt::SmoothTransformation } },
};

// The CPU bound of the costliest picture the limits let through: a JPEG of
// 8192 x 8192 whose scans pass over the most blocks allowed.
const int kLargestCpuBound
    = PictureDecoder::cpuSeconds("jpeg", QSize(8192, 8192), 32, PictureDecoder::kMaxJpegScanBlocks);

struct Decoded
{
    bool accepted;
    QImage image;
    QString error;
};

QImage decodedAt(QByteArray bytes, const PictureDecoder::Target& target, QString& error)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return PictureDecoder::decode(&buffer, target, error);
}

Decoded decodeBytes(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Decoded out;
    QString acceptError;
    out.accepted = PictureDecoder::acceptable(&buffer, acceptError);
    buffer.seek(0);
    if (out.accepted)
        out.image = PictureDecoder::decode(&buffer, PictureDecoder::Target(), out.error);
    else
        out.error = acceptError;
    return out;
}

// The raster formats of the web decode by their content; what else the
// toolkit could read (SVG, ICO and the rest) is no picture, whatever its size.
TEST(PictureDecoder, OnlyRasterFormatsDecode)
{
    const QSize size(5, 4);
    const struct
    {
        const char* name;
        QByteArray bytes;
        QSize decoded; // invalid: refused
    } cases[] = {
        { "png", encoded(size, "png"), size },
        { "jpeg", encoded(size, "jpeg"), size },
        { "bmp", encoded(size, "bmp"), size },
        { "gif", gif1x1(), QSize(1, 1) },
        { "small svg", TestPictures::chainedUseSvg(1, 5), QSize() },
        { "ico of a small png", TestPictures::icoAround(encoded(size, "png"), 5), QSize() },
        { "ico of a bmp", encoded(size, "ico"), QSize() },
        { "ppm", encoded(size, "ppm"), QSize() },
        { "text", QByteArray("<html>not found</html>"), QSize() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const Decoded out = decodeBytes(c.bytes);
        EXPECT_EQ(out.accepted, c.decoded.isValid()) << out.error.toStdString();
        if (c.decoded.isValid()) {
            EXPECT_EQ(out.image.size(), c.decoded);
        } else {
            EXPECT_TRUE(out.image.isNull());
            EXPECT_EQ(out.error.toStdString(), kNotRaster);
        }
    }
}

// What took the client down: an SVG of 100,000 chained <use> (3.9 MB) whose
// drawing overflows the stack, and an ICO that claims 16 x 16 around a PNG of
// 20000 x 20000 (3.1 GB once decoded). What took minutes of CPU: progressive
// JPEGs whose last scan is repeated thousands of times (each copy another
// pass over the whole picture; 2,000 at 4096 x 4096 take about 20 s of CPU
// to decode, 20,000 several minutes). All are refused before any reader
// decodes them, within a few seconds of CPU and without the memory.
TEST(PictureDecoder, HostilePicturesAreRefusedUndecoded)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        std::string error;
    } cases[] = {
        { "svg of 100,000 chained uses", TestPictures::chainedUseSvg(100000), kNotRaster },
        { "ico claiming 16 x 16 around a png of 20000 x 20000",
            TestPictures::icoAround(TestPictures::blankPng(20000, 20000), 16), kNotRaster },
        { "progressive jpeg of 2,000 scans",
            TestPictures::progressiveJpeg(4096, 4096, false, 2000 - TestPictures::kGreyProgressiveScans),
            "JPEG of 2000 scans over the limit of 100" },
        { "progressive jpeg of 20,000 scans",
            TestPictures::progressiveJpeg(4096, 4096, false, 20000 - TestPictures::kGreyProgressiveScans),
            "JPEG of 20000 scans over the limit of 100" },
        { "jpeg of 101 scans", TestPictures::progressiveJpeg(64, 48, false, 101 - TestPictures::kGreyProgressiveScans),
            "JPEG of 101 scans over the limit of 100" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const Cost cost = costOf([&] {
            QString error;
            // Checked first, so that a decoder that would take such a file
            // never gets to decode it here.
            ASSERT_FALSE(PictureDecoder::acceptable(&buffer, error));
            EXPECT_EQ(error.toStdString(), c.error);
            buffer.seek(0);
            const PictureDecoder::Target shown { QSize(880, 550), Qt::IgnoreAspectRatio, Qt::FastTransformation };
            EXPECT_TRUE(PictureDecoder::decode(&buffer, shown, error).isNull());
            EXPECT_EQ(error.toStdString(), c.error);
        });
        EXPECT_LT(cost.peakGrowthKb, 32 * 1024);
        EXPECT_LT(cost.cpuSeconds, 10.0);
    }
}

// What real encoders write still decodes, at the size asked for and at no
// more than 32 bits a pixel: the scan limit leaves libjpeg's own scripts and
// any up to 100 scans alone, and a 16-bit PNG of an ordinary size decodes.
TEST(PictureDecoder, OrdinaryPicturesStillDecode)
{
    const QSize own;
    const struct
    {
        const char* name;
        QByteArray bytes;
        QSize target; // invalid: the picture's own size
        QSize decoded;
    } cases[] = {
        { "progressive colour jpeg", TestPictures::progressiveJpeg(1200, 800, true), own, QSize(1200, 800) },
        { "progressive colour jpeg shown smaller", TestPictures::progressiveJpeg(1200, 800, true), QSize(600, 600),
            QSize(600, 400) },
        { "progressive grey jpeg", TestPictures::progressiveJpeg(640, 480, false), own, QSize(640, 480) },
        { "jpeg of 100 scans", TestPictures::progressiveJpeg(64, 48, false, 100 - TestPictures::kGreyProgressiveScans),
            own, QSize(64, 48) },
        { "baseline jpeg", TestPictures::baselineJpeg(800, 600), own, QSize(800, 600) },
        { "8-bit png", encoded(QSize(800, 600), "png"), own, QSize(800, 600) },
        { "16-bit png", TestPictures::png16(640, 480), own, QSize(640, 480) },
        { "16-bit png shown smaller", TestPictures::png16(1024, 1024), QSize(56, 56), QSize(56, 56) },
        { "8-bit png of 8192 x 8192", TestPictures::blankPng(8192, 8192), QSize(880, 550), QSize(550, 550) },
        { "interlaced png", TestPictures::blankPng(641, 479, 8, 6, true), own, QSize(641, 479) },
        { "png with the chunks of a photo tool", TestPictures::withPhotoChunks(encoded(QSize(800, 600), "png")), own,
            QSize(800, 600) },
        { "camera baseline jpeg of 24 MP with Exif", TestPictures::cameraJpeg(6000, 4000, false), QSize(880, 550),
            QSize(825, 550) },
        { "camera progressive jpeg of 24 MP with Exif", TestPictures::cameraJpeg(6000, 4000, true), QSize(880, 550),
            QSize(825, 550) },
        { "sequential jpeg of three scans", TestPictures::sequentialScansJpeg(640, 480), own, QSize(640, 480) },
        { "gif", TestPictures::patternGif(100, 80), own, QSize(100, 80) },
        { "gif of a code table that grows", TestPictures::growingTableGif(300, 200), own, QSize(300, 200) },
        { "bmp", encoded(QSize(800, 600), "bmp"), own, QSize(800, 600) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QImage image = decodedAt(c.bytes, { c.target, Qt::KeepAspectRatio, Qt::SmoothTransformation }, error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        EXPECT_EQ(image.size(), c.decoded);
        EXPECT_LE(image.depth(), 32);
    }
}

// A PNG of 16 bits a sample is read straight to 8 bits a channel, which
// shows at 8192 x 8192 (at 64 bits a pixel it would take 512 MiB, twice what a
// decode may): what shows is what the toolkit's reader and conversion give,
// alpha included, to a step of rounding.
TEST(PictureDecoder, ASixteenBitPngShowsAsTheToolkitWouldShowIt)
{
    auto saved = [](const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "png");
        return bytes;
    };
    QImage rgba(300, 200, QImage::Format_RGBA64);
    for (int y = 0; y < rgba.height(); ++y)
        for (int x = 0; x < rgba.width(); ++x)
            rgba.setPixelColor(x, y,
                QColor::fromRgba64(
                    quint16(x * 218), quint16(y * 327), quint16((x * y) & 0xffff), quint16(20000 + x * 150)));
    const QImage grey = rgba.convertToFormat(QImage::Format_Grayscale16);
    // The grey of the pixel at (10, 20).
    QByteArray transparentGrey(2, '\0');
    qToBigEndian<quint16>(reinterpret_cast<const quint16*>(grey.constScanLine(20))[10], transparentGrey.data());
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "RGBA with alpha", saved(rgba) },
        { "RGB", saved(rgba.convertToFormat(QImage::Format_RGBX64)) },
        { "grey", saved(grey) },
        { "grey with a transparent grey", TestPictures::withTransparentColour(saved(grey), transparentGrey) },
        // Layouts the toolkit does not write: grey with alpha, and passes.
        { "grey with alpha", TestPictures::blankPng(300, 200, 16, 4) },
        { "interlaced RGBA", TestPictures::blankPng(301, 199, 16, 6, true) },
        { "interlaced RGB", TestPictures::blankPng(301, 199, 16, 2, true) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(uchar(c.bytes.at(24)), 16) << "a picture of 16 bits a sample";
        QString error;
        const QImage shown = decodedAt(c.bytes, {}, error);
        ASSERT_FALSE(shown.isNull()) << error.toStdString();
        const QImage read = QImage::fromData(c.bytes, "png");
        const QImage toolkit = read.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(shown.size(), toolkit.size());
        const QImage seen = shown.convertToFormat(QImage::Format_ARGB32);
        int worst = 0;
        for (int y = 0; y < seen.height(); ++y)
            for (int x = 0; x < seen.width(); ++x) {
                const QRgb a = seen.pixel(x, y);
                const QRgb b = toolkit.pixel(x, y);
                worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b)) });
            }
        EXPECT_LE(worst, 1);
        EXPECT_EQ(shown.hasAlphaChannel(), read.hasAlphaChannel());
    }
}

// A 16-bit PNG shown smaller is read row by row at its shown size, each
// shown pixel the average of those it covers as the toolkit's reader
// averages an 8-bit picture it scales while reading: what shows is what that
// reader shows of the picture brought to 8 bits a channel, to a step of
// rounding.
TEST(PictureDecoder, ASixteenBitPngShownSmallerAveragesAsTheToolkitsReaderDoes)
{
    QImage rgba(301, 203, QImage::Format_RGBA64);
    for (int y = 0; y < rgba.height(); ++y)
        for (int x = 0; x < rgba.width(); ++x)
            rgba.setPixelColor(x, y,
                QColor::fromRgba64(
                    quint16(x * 217), quint16((x * y * 37) & 0xffff), quint16(y * 321), quint16(15000 + x * 160)));
    const auto saved = [](const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "png");
        return bytes;
    };
    const struct
    {
        const char* name;
        QImage picture;
        QSize shown;
    } cases[] = {
        { "RGBA shown at a third and more", rgba, QSize(97, 61) },
        { "RGB shown at half", rgba.convertToFormat(QImage::Format_RGBX64), QSize(150, 101) },
        { "RGBA shown one row and column short", rgba, QSize(300, 202) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QImage shown
            = decodedAt(saved(c.picture), { c.shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation }, error);
        ASSERT_FALSE(shown.isNull()) << error.toStdString();
        QByteArray eightBits = saved(
            c.picture.convertToFormat(c.picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32));
        QBuffer buffer(&eightBits);
        QImageReader reader(&buffer, "png");
        reader.setScaledSize(c.shown);
        const QImage toolkit = reader.read();
        ASSERT_EQ(shown.size(), toolkit.size());
        EXPECT_EQ(shown.format(), toolkit.format());
        int worst = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = toolkit.pixel(x, y);
                worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b)) });
            }
        EXPECT_LE(worst, 1);
    }
}

// Side data in more places than any encoder puts it is no picture: the
// spans of what its reader gets would grow with it.
TEST(PictureDecoder, SideDataInThousandsOfPlacesIsRefused)
{
    const auto chunk = [](const char* type, const QByteArray& body) {
        const QByteArray typed = QByteArray(type, 4) + body;
        char length[4];
        char crc[4];
        qToBigEndian<quint32>(quint32(body.size()), length);
        qToBigEndian<quint32>(
            quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))), crc);
        return QByteArray(length, 4) + typed + QByteArray(crc, 4);
    };
    // A grey picture of 200 x 200 whose rows, filter byte 0 and varied
    // samples, deflate to some 40 kB of data.
    QByteArray rows;
    for (int y = 0; y < 200; ++y) {
        rows += '\0';
        for (int x = 0; x < 200; ++x)
            rows += char((x * 7 + y * 13 + x * y) & 0xff);
    }
    uLongf size = compressBound(uLong(rows.size()));
    QByteArray stream(int(size), '\0');
    compress2(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>(rows.constData()),
        uLong(rows.size()), 0);
    stream.resize(int(size));
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(200, header.data());
    qToBigEndian<quint32>(200, header.data() + 4);
    header[8] = 8; // bits a sample; colour type 0, grey
    // The picture data split into about as many pieces, a text chunk after
    // each.
    const auto scattered = [&](int places) {
        QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header);
        const int step = qMax(1, stream.size() / places);
        for (int at = 0; at < stream.size(); at += step)
            png += chunk("IDAT", stream.mid(at, step)) + chunk("tEXt", QByteArray("a\0b", 3));
        return png + chunk("IEND", QByteArray());
    };
    const struct
    {
        int places;
        const char* refusal; // nullptr: shows
    } cases[] = {
        { 100, nullptr },
        { 4000, nullptr },
        { 4200, "picture whose side data lies in more than 4096 places" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.places);
        QByteArray bytes = scattered(c.places);
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QString error;
        const QImage image = PictureDecoder::decode(&buffer, PictureDecoder::Target(), error);
        EXPECT_EQ(error.toStdString(), c.refusal ? c.refusal : "");
        EXPECT_EQ(image.size(), c.refusal ? QSize(0, 0) : QSize(200, 200));
    }
}

// What a picture carries beside its pixels is never read, and leaving it out
// changes nothing of what shows: the reader applies no gamma, profile or Exif
// orientation of its own accord.
TEST(PictureDecoder, SideDataLeftOutChangesNoPixel)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "16-bit png with the chunks of a photo tool", TestPictures::withPhotoChunks(TestPictures::png16(300, 200)) },
        { "camera jpeg turned by its Exif", TestPictures::cameraJpeg(600, 400, true) },
        { "gif", TestPictures::patternGif(90, 70) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QImage image = decodedAt(c.bytes, PictureDecoder::Target(), error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        // As the toolkit's reader shows the whole file, a 16-bit one brought
        // to 8 bits a channel as the decoder reads it.
        QImage whole = QImage::fromData(c.bytes);
        ASSERT_FALSE(whole.isNull());
        if (whole.depth() > 32)
            whole.convertTo(whole.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32), whole.convertToFormat(QImage::Format_ARGB32));
    }
}

// The pictures that held the client by what they carry besides pixels, or
// by the work their few bytes stand for: each costs little CPU and memory
// whatever it holds. A PNG of 64 x 64 with 200 zTXt chunks of 7 MiB of text
// each took the client to 5.8 GB; with 1,050 chunks of zeros it cost 40 s of
// CPU; one whose data goes on past its last row was inflated to the end; an
// arithmetic-coded progressive JPEG of 8192 x 8192 in 99 scans cost 20 to
// 30 s; a GIF whose 8 MB of codes stand for 22 billion pixels cost 90 s.
TEST(PictureDecoder, PicturesCostTheirPixelsWhateverElseTheyHold)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        QSize decoded; // invalid: refused with the error
        std::string error;
    } cases[] = {
        { "png of 200 zTXt chunks of 7 MiB of text", TestPictures::pngWithTexts(200, 7 << 20, 'a'), QSize(64, 64), "" },
        { "png of 1,050 zTXt chunks of zeros", TestPictures::pngWithTexts(1050, 7600000, '\0'), QSize(64, 64), "" },
        // The same kind of side data in the other chunks that carry it compressed.
        { "png of 200 compressed iTXt chunks of 7 MiB of text",
            TestPictures::pngWithCompressedChunks("iTXt", QByteArray("Comment\0\x01\0\0\0", 12), 200, 7 << 20, 'a'),
            QSize(64, 64), "" },
        { "png whose colour profile inflates to 512 MiB",
            TestPictures::pngWithCompressedChunks("iCCP", QByteArray("ICC\0\0", 5), 1, 512 << 20, '\0'), QSize(64, 64),
            "" },
        { "png whose data goes on for 4 GiB past its last row", TestPictures::pngWithLongData(qint64(4) << 30), QSize(),
            "PNG data longer than its picture of 64 x 64" },
        { "arithmetic-coded progressive jpeg of 8192 x 8192 in 99 scans", TestPictures::scansJpeg(8192, 99, true),
            QSize(), "JPEG of 8192 x 8192 whose 99 scans pass over 103809024 blocks, over the limit of 10485760" },
        { "gif whose 8 MB of codes stand for 22 billion pixels", TestPictures::lzwBombGif(64, 8000000), QSize(),
            "GIF frame of 64 x 64 whose codes stand for more pixels than it has" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QString error;
        QImage image;
        const Cost cost = costOf([&] {
            image = PictureDecoder::decode(
                &buffer, { QSize(880, 550), Qt::IgnoreAspectRatio, Qt::FastTransformation }, error);
        });
        EXPECT_EQ(image.isNull(), !c.decoded.isValid());
        EXPECT_EQ(error.toStdString(), c.error);
        // What a picture of 880 x 550 takes, and more than one copy of the file.
        EXPECT_LT(cost.peakGrowthKb, 32 * 1024);
        EXPECT_LT(cost.cpuSeconds, 1.0);
    }
}

// A JPEG's decode is bounded by the blocks its scans pass over together, ten
// passes over a picture at the size limit; the costliest such picture, coded
// arithmetically, still takes only a few seconds. A JPEG of several scans,
// progressive or not, is counted with its buffer of coefficients.
TEST(PictureDecoder, AJpegIsCountedByTheBlocksOfItsScansAndItsCoefficients)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        { "8192 x 8192 in 10 scans", TestPictures::scansJpeg(8192, 10, true), nullptr },
        { "8192 x 8192 in 11 scans", TestPictures::scansJpeg(8192, 11, true),
            "JPEG of 8192 x 8192 whose 11 scans pass over 11534336 blocks, over the limit of 10485760" },
        { "4096 x 4096 in 40 scans", TestPictures::scansJpeg(4096, 40, false), nullptr },
        { "4096 x 4096 in 41 scans", TestPictures::scansJpeg(4096, 41, false),
            "JPEG of 4096 x 4096 whose 41 scans pass over 10747904 blocks, over the limit of 10485760" },
        { "8193 x 8193 in 11 scans", TestPictures::scansJpeg(8193, 11, true),
            "picture of 8193 x 8193 over the limit of 67108864 pixels" },
        { "sequential, a scan a component, 8192 x 6000", TestPictures::sequentialScansJpeg(8192, 6000),
            "picture of 8192 x 6000 at 32 bits a pixel takes 329 MiB to decode, over the limit of 256 MiB" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QString error;
        EXPECT_EQ(PictureDecoder::acceptable(&buffer, error), c.refusal == nullptr);
        EXPECT_EQ(error.toStdString(), c.refusal ? c.refusal : "");
    }

    QString error;
    QImage costliest;
    const Cost cost = costOf([&] {
        costliest
            = decodedAt(cases[0].bytes, { QSize(880, 550), Qt::IgnoreAspectRatio, Qt::FastTransformation }, error);
    });
    // Shown, or on a slow machine stopped at the decoder's CPU limit.
    if (costliest.isNull())
        EXPECT_EQ(error.toStdString(),
            QStringLiteral("picture decoder stopped at its CPU limit of %1 s (SIGXCPU)")
                .arg(kLargestCpuBound)
                .toStdString());
    else
        EXPECT_EQ(costliest.size(), QSize(880, 550));
    EXPECT_LT(cost.cpuSeconds, 1.0) << "of the client's CPU: it only checks the header and starts the program";
    EXPECT_LT(cost.decoderCpuSeconds, kLargestCpuBound + 1.5);
    std::printf("jpeg at the ten-pass limit: %.2f s of the decoder's CPU, bound %d s\n", cost.decoderCpuSeconds,
        kLargestCpuBound);
}

// The CPU a decoder may take follows the work the picture declares: its
// pixels at the depth it decodes to (a 16-bit picture counts twice), a
// JPEG's pixels and the blocks its scans pass over, never more than the cap.
// The seconds are written out, not worked out here again.
TEST(PictureDecoder, TheCpuBoundFollowsTheWorkThePictureDeclares)
{
    const struct
    {
        const char* name;
        const char* format;
        QSize size;
        int depth;
        qint64 scanBlocks;
        int seconds;
    } cases[] = {
        { "8-bit RGB render of 3840 x 2160", "png", QSize(3840, 2160), 32, 0, 5 },
        { "16-bit RGB render of 3840 x 2160", "png", QSize(3840, 2160), 64, 0, 7 },
        { "16-bit RGBA render of 7680 x 4320", "png", QSize(7680, 4320), 64, 0, 22 },
        { "8-bit RGBA texture of 8192 x 8192", "png", QSize(8192, 8192), 32, 0, 23 },
        { "16-bit RGBA texture of 8192 x 8192, at the cap", "png", QSize(8192, 8192), 64, 0, 40 },
        { "16-bit grey of 4096 x 4096, counted at 32 bits", "png", QSize(4096, 4096), 16, 0, 8 },
        { "gif of 2000 x 2000", "gif", QSize(2000, 2000), 32, 0, 4 },
        { "camera jpeg of 24 MP at 4:2:0, one scan", "jpeg", QSize(6000, 4000), 32, 562500, 6 },
        { "camera jpeg of 50 MP at 4:2:2, one scan", "jpeg", QSize(8160, 6120), 32, 1560600, 11 },
        { "camera jpeg of 50 MP in 3:2 at 4:2:0, one scan", "jpeg", QSize(8688, 5792), 32, 1179396, 10 },
        { "camera jpeg of 61 MP at 4:2:0, one scan", "jpeg", QSize(9504, 6336), 32, 1411344, 11 },
        { "jpeg of 8192 x 8192 at the ten-pass limit", "jpeg", QSize(8192, 8192), 32, 10485760, 30 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PictureDecoder::cpuSeconds(c.format, c.size, c.depth, c.scanBlocks), c.seconds);
    }
}

// The largest pictures of each kind that users show (a render's frame at 8K,
// 16 bits a channel included; a camera's JPEG of 24 MP; GIF and BMP) show in
// every use, at the size it shows them at, however busy the machine: the
// decoder's CPU bound is set from the work the picture declares, with room
// for a machine many times slower than a quiet one.
TEST(PictureDecoder, TheLargestOrdinaryPictureDecodesWellWithinTheCpuLimit)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "8-bit RGB png of 7680 x 4320", TestPictures::frame(7680, 4320, TestPictures::Samples::Rgb8, "png") },
        { "8-bit RGBA png of 7680 x 4320", TestPictures::frame(7680, 4320, TestPictures::Samples::Rgba8, "png") },
        { "16-bit RGB png of 7680 x 4320", TestPictures::frame(7680, 4320, TestPictures::Samples::Rgb16, "png") },
        { "16-bit RGBA png of 7680 x 4320", TestPictures::frame(7680, 4320, TestPictures::Samples::Rgba16, "png") },
        { "8-bit RGB png of 8192 x 8192", TestPictures::frame(8192, 8192, TestPictures::Samples::Rgb8, "png") },
        { "8-bit RGBA png of 8192 x 8192", TestPictures::frame(8192, 8192, TestPictures::Samples::Rgba8, "png") },
        { "16-bit RGB png of 8192 x 8192", TestPictures::frame(8192, 8192, TestPictures::Samples::Rgb16, "png") },
        { "16-bit RGBA png of 8192 x 8192", TestPictures::frame(8192, 8192, TestPictures::Samples::Rgba16, "png") },
        { "camera progressive jpeg of 24 MP", TestPictures::cameraJpeg(6000, 4000, true) },
        { "camera baseline jpeg of 24 MP", TestPictures::cameraJpeg(6000, 4000, false) },
        { "gif of 2000 x 2000", TestPictures::patternGif(2000, 2000) },
        { "bmp of 1600 x 1200", TestPictures::frame(1600, 1200, TestPictures::Samples::Rgb8, "bmp") },
    };
    for (const auto& c : cases) {
        for (const auto& use : kLargestPictureUses) {
            SCOPED_TRACE(testing::Message() << c.name << " as " << use.name);
            QString error;
            QImage image;
            const Cost cost = costOf([&] { image = decodedAt(c.bytes, use.target, error); });
            ASSERT_FALSE(image.isNull()) << error.toStdString();
            EXPECT_LE(image.width(), use.target.fit.width());
            EXPECT_LE(image.height(), use.target.fit.height());
            std::printf("%s as %s: %.2f s of the decoder's CPU\n", c.name, use.name, cost.decoderCpuSeconds);
        }
    }
}

// The picture in the file shows in each use at the size it is shown at,
// decoded by the decoder program, while the client holds no more than the
// picture shown.
template <typename Uses> void expectShownWithoutTheClientHoldingIt(const QString& path, QSize size, const Uses& uses)
{
    const qint64 bytes = QFileInfo(path).size();
    const std::string name = QFileInfo(path).fileName().toStdString();
    for (const auto& use : uses) {
        SCOPED_TRACE(testing::Message() << name << " as " << use.name);
        QString error;
        QImage image;
        const Cost cost = costOf([&] { image = PictureDecoder::decode(path, use.target, error); });
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        EXPECT_EQ(image.size(), PictureDecoder::fittedSize(size, use.target));
        EXPECT_LT(cost.peakGrowthKb - image.sizeInBytes() / 1024, 16 * 1024) << "of the client's memory";
        EXPECT_GT(cost.decoderCpuSeconds, 0.0) << "decoded by the decoder program, not the client";
        std::printf("%s (%.1f MB) as %s: decoder %.2f s of CPU; client %.2f s, %lld kB\n", name.c_str(), bytes / 1e6,
            use.name, cost.decoderCpuSeconds, cost.cpuSeconds, cost.peakGrowthKb);
    }
}

// Renders and photos with the grain real ones have weigh what real ones
// weigh (a 16-bit RGBA frame of 7680 x 4320: 104 MB, where a smooth one
// weighs 0.4 MB): each shows in every use at the size it is shown at, within
// its CPU bound, and the client walks its file without holding it.
TEST(PictureDecoder, PicturesWithARealPicturesGrainShowWithoutTheClientHoldingThem)
{
    const struct
    {
        const char* name;
        QSize size;
    } cases[] = {
        { "grain-png8-rgb-3840x2160.png", QSize(3840, 2160) },
        { "grain-png16-rgba-7680x4320.png", QSize(7680, 4320) },
        { "grain-jpeg-q95-6000x4000.jpg", QSize(6000, 4000) },
    };
    for (const auto& c : cases) {
        const QString path = TestPictures::written(c.name);
        ASSERT_GT(QFileInfo(path).size(), 10 << 20) << c.name << ": a picture with grain, written by the build";
        expectShownWithoutTheClientHoldingIt(path, c.size, kLargestPictureUses);
    }
}

// Pictures whose reader takes far more than the picture claims of itself (a
// GIF reader fills its whole logical screen around a frame of 1 x 1; smooth
// scaling converts a palette or a 1-bit picture to 32 bits at full size), or
// whose few bytes cost seconds within the limits (a JPEG at the ten-pass
// limit, a PNG whose data is 240,000 empty deflate blocks): whatever the
// reader does costs the decoder program, within its limits, and the client
// next to nothing. Each as an advert and as an avatar.
TEST(PictureDecoder, WhatAReaderTakesCostsTheDecoderNotTheClient)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "gif of 1 x 1 on a screen of 16383 x 16383", TestPictures::gifCanvas(16383, 16383) },
        { "gif of 1 x 1 on a screen of 9000 x 9000", TestPictures::gifCanvas(9000, 9000) },
        { "gif of 1 x 1 on a screen of 65535 x 4000", TestPictures::gifCanvas(65535, 4000) },
        { "1-bit png of 8192 x 8192", TestPictures::blankPng(8192, 8192, 1, 0) },
        { "8-bit palette png of 8192 x 8192", TestPictures::blankPng(8192, 8192) },
        { "jpeg at the ten-pass limit", TestPictures::scansJpeg(8192, 10, true) },
        { "png of 240,000 empty deflate blocks", TestPictures::pngOfEmptyBlocks(240000) },
        // Each repeat makes the reader print a warning: 20 MB of them.
        { "png of 64 x 64 with 420,000 tRNS chunks", TestPictures::pngWithCompressedChunks("tRNS", {}, 420000, 0, 0) },
    };
    const struct
    {
        const char* name;
        PictureDecoder::Target target;
    } uses[] = {
        { "avatar", { QSize(56, 56), Qt::KeepAspectRatio, Qt::SmoothTransformation } },
        { "advert", { QSize(880, 550), Qt::IgnoreAspectRatio, Qt::FastTransformation } },
    };
    for (const auto& c : cases) {
        for (const auto& use : uses) {
            SCOPED_TRACE(testing::Message() << c.name << " as " << use.name);
            QString error;
            QImage image;
            const Cost cost = costOf([&] { image = decodedAt(c.bytes, use.target, error); });
            EXPECT_NE(image.isNull(), error.isEmpty()) << error.toStdString();
            EXPECT_LT(cost.peakGrowthKb, 32 * 1024);
            EXPECT_LT(cost.cpuSeconds, 1.0) << "of the client's CPU";
            EXPECT_LT(cost.decoderCpuSeconds, kLargestCpuBound + 1.5);
            std::printf("%s as %s: %s; client %.2f s, %lld kB; decoder %.2f s\n", c.name, use.name,
                image.isNull() ? qPrintable(error) : "shown", cost.cpuSeconds, cost.peakGrowthKb,
                cost.decoderCpuSeconds);
        }
    }
}

// Every picture is counted at the depth it is decoded to: a palette at 8
// bits a pixel, a PNG of 16 bits a sample at 32 (the decoder reads it
// straight to 8 bits a channel, where the toolkit's reader would take 64),
// so no PNG within the sides is refused for its depth: a 16-bit texture of
// 8192 x 8192 shows.
TEST(PictureDecoder, APictureIsCountedAtTheDepthItDecodesTo)
{
    const struct
    {
        int side;
        int bitDepth;
        int colourType;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        { 8192, 8, 3, nullptr },
        { 8192, 8, 6, nullptr },
        { 8192, 16, 0, nullptr },
        { 8192, 16, 2, nullptr },
        { 8192, 16, 4, nullptr },
        { 8192, 16, 6, nullptr },
        { 8193, 16, 6, "picture of 8193 x 8193 over the limit of 67108864 pixels" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " x " << c.side << ", " << c.bitDepth << " bits, colour type "
                                        << c.colourType);
        QByteArray header = TestPictures::pngHeader(c.side, c.side, c.bitDepth, c.colourType);
        QBuffer buffer(&header);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QString error;
        EXPECT_EQ(PictureDecoder::acceptable(&buffer, error), c.refusal == nullptr);
        EXPECT_EQ(error.toStdString(), c.refusal ? c.refusal : "");
    }
}

// The decodes under way in a lane share one budget. A decode takes its share
// before the decoder starts and holds it to the end, and its share is all
// that the decoder may take, not the picture it shows: one that does not fit
// beside what the others hold waits, and no decoder runs while it waits. What
// the adverts' lane holds never holds a picture the user waits for.
TEST(PictureDecoder, DecodesWaitForRoomInTheSharedBudget)
{
    // The decoder, run through a script that leaves a mark when it starts.
    const QString app = TestEnv::freshDir("budget_app");
    const QString mark = app + "/started";
    QFile script(app + "/vtl_picture_decoder");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n: > '" + QFile::encodeName(mark) + "'\nexec '"
        + QFile::encodeName(TestEnv::binDir() + "/vtl_picture_decoder") + "' \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    TestEnv::ScopedEnv appDir("VTL_APP_DIR", app);

    // The decodes below are a waited-for picture's.
    DecodeBudget& budget = PictureDecoder::budget();
    DecodeBudget& adverts = PictureDecoder::budget(PictureDecoder::Lane::Background);
    const QByteArray small = encoded(QSize(40, 30), "png");
    const struct
    {
        const char* name;
        DecodeBudget& lane;
        qint64 held;
        bool waits;
    } cases[] = {
        { "all of it held", budget, budget.capacity(), true },
        // Room for the picture shown and for far more than its decode.
        { "all but 64 MiB held", budget, budget.capacity() - (qint64(64) << 20), true },
        { "all of the adverts' lane held", adverts, adverts.capacity(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(mark);
        auto held = std::make_unique<DecodeBudget::Share>(c.lane, c.held);
        std::atomic<bool> done { false };
        QImage image;
        std::thread decoding([&] {
            QString error;
            image = decodedAt(small, PictureDecoder::Target(), error);
            done = true;
        });
        EXPECT_TRUE(TestEnv::waitUntil([&] { return budget.waiting() == 1 || done; }));
        EXPECT_EQ(done, !c.waits);
        EXPECT_EQ(QFile::exists(mark), !c.waits);
        held.reset();
        decoding.join();
        EXPECT_EQ(image.size(), QSize(40, 30));
        EXPECT_TRUE(QFile::exists(mark));
        EXPECT_EQ(budget.inUse(), 0);
        EXPECT_EQ(adverts.inUse(), 0);
    }
}

// A picture is bounded by its pixels, whatever its shape: camera frames of
// 50 MP in 3:2 and of 61 MP and a panorama of the longest rows a JPEG may
// have pass, and a canvas of more pixels than a texture of 8192 x 8192 is
// refused from its header, however few bytes it takes, as is a side longer
// than JPEG and GIF can name. A JPEG is counted at the size it is shown at:
// a progressive frame of 50 MP, whose coefficients and whole picture take
// more than a decode may, shows as an avatar or an advert.
TEST(PictureDecoder, APictureIsBoundedByItsPixelsNotItsSides)
{
    const QByteArray jpeg = TestPictures::baselineJpeg(64, 48);
    const QByteArray progressive = TestPictures::progressiveJpeg(64, 48, true);
    const PictureDecoder::Target own;
    const PictureDecoder::Target avatar { QSize(56, 56), Qt::KeepAspectRatio, Qt::SmoothTransformation };
    const PictureDecoder::Target advert { QSize(880, 550), Qt::IgnoreAspectRatio, Qt::FastTransformation };
    const struct
    {
        const char* name;
        QByteArray header;
        PictureDecoder::Target target;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        { "png of 8192 x 8192", TestPictures::pngHeader(8192, 8192), own, nullptr },
        { "16-bit rgba png of 9504 x 6336", TestPictures::pngHeader(9504, 6336, 16, 6), own, nullptr },
        { "jpeg of 8688 x 5792", withJpegSize(jpeg, 8688, 5792), own, nullptr },
        { "jpeg of 9504 x 6336", withJpegSize(jpeg, 9504, 6336), own, nullptr },
        { "jpeg of 65500 x 1024", withJpegSize(jpeg, 65500, 1024), own, nullptr },
        { "png of 65535 x 1024", TestPictures::pngHeader(65535, 1024), own, nullptr },
        { "png of 8193 x 8192", TestPictures::pngHeader(8193, 8192), own,
            "picture of 8193 x 8192 over the limit of 67108864 pixels" },
        { "png of 20000 x 20000", TestPictures::pngHeader(20000, 20000), avatar,
            "picture of 20000 x 20000 over the limit of 67108864 pixels" },
        { "jpeg of 65500 x 65500", withJpegSize(jpeg, 65500, 65500), avatar,
            "picture of 65500 x 65500 over the limit of 67108864 pixels" },
        { "jpeg of 65500 x 1025", withJpegSize(jpeg, 65500, 1025), advert,
            "picture of 65500 x 1025 over the limit of 67108864 pixels" },
        { "png of 65536 x 1", TestPictures::pngHeader(65536, 1), avatar,
            "picture of 65536 x 1 longer on a side than 65535" },
        { "png of 1 x 70000", TestPictures::pngHeader(1, 70000), avatar,
            "picture of 1 x 70000 longer on a side than 65535" },
        { "16-bit rgba png of 8192 x 8193", TestPictures::pngHeader(8192, 8193, 16, 6), avatar,
            "picture of 8192 x 8193 over the limit of 67108864 pixels" },
        { "progressive jpeg of 8688 x 5792 whole", withJpegSize(progressive, 8688, 5792), own,
            "picture of 8688 x 5792 at 32 bits a pixel takes 336 MiB to decode, over the limit of 256 MiB" },
        { "progressive jpeg of 8688 x 5792 as avatar", withJpegSize(progressive, 8688, 5792), avatar, nullptr },
        { "progressive jpeg of 8688 x 5792 as advert", withJpegSize(progressive, 8688, 5792), advert, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray header = c.header;
        QBuffer buffer(&header);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QString error;
        // Shown smaller, through the real path: the picture shows, or is
        // refused undecoded.
        const bool shown = c.target.fit.isValid();
        const bool accepted = shown ? !PictureDecoder::decode(&buffer, c.target, error).isNull()
                                    : PictureDecoder::acceptable(&buffer, error);
        EXPECT_EQ(accepted, c.refusal == nullptr);
        EXPECT_EQ(error.toStdString(), c.refusal ? c.refusal : "");
    }
}

// Camera frames of 50 MP in 3:2 (8688 x 5792) and of 61 MP (9504 x 6336),
// with a sensor's noise and a camera's weight, show in every use at the size
// they are shown at, each decoded at that size by its reader, and the client
// walks their files without holding them.
TEST(PictureDecoder, CameraFramesOf50And61MegapixelsShowInEveryUse)
{
    const struct
    {
        const char* name;
        QSize size;
    } cases[] = {
        { "grain-jpeg-q95-8688x5792.jpg", QSize(8688, 5792) },
        { "grain-jpeg-q90-9504x6336.jpg", QSize(9504, 6336) },
    };
    const struct
    {
        const char* name;
        PictureDecoder::Target target;
    } uses[] = {
        { "avatar", { QSize(56, 56), Qt::KeepAspectRatio, Qt::SmoothTransformation } },
        { "customer-service picture", { QSize(180, 180), Qt::IgnoreAspectRatio, Qt::SmoothTransformation } },
        { "advert",
            { QSize(880, 550), Qt::IgnoreAspectRatio, Qt::FastTransformation, PictureDecoder::Lane::Background } },
        { "preview", { QSize(4000, 2400), Qt::KeepAspectRatio, Qt::SmoothTransformation } },
    };
    for (const auto& c : cases) {
        const QString path = TestPictures::written(c.name);
        ASSERT_GT(QFileInfo(path).size(), 15 << 20) << c.name << ": a camera's frame, written by the build";
        expectShownWithoutTheClientHoldingIt(path, c.size, uses);
    }
}

// A progressive camera frame of 50 MP holds its coefficients (144 MiB)
// while it decodes, beside what it is decoded to: whole it takes more than
// a decode may, and it is refused, but decoded at the size shown it shows in
// every use, an advert's fast scaling included, within the decoder's limits.
TEST(PictureDecoder, AProgressiveFrameOf50MegapixelsShowsAtTheSizeShown)
{
    const QSize size(8688, 5792);
    const QByteArray jpeg = TestPictures::progressiveJpeg(size.width(), size.height(), true);
    const struct
    {
        const char* name;
        PictureDecoder::Target target;
        std::string error;
    } uses[] = {
        { "avatar", { QSize(56, 56), Qt::KeepAspectRatio, Qt::SmoothTransformation }, "" },
        { "advert", { QSize(880, 550), Qt::IgnoreAspectRatio, Qt::FastTransformation }, "" },
        { "preview", { QSize(4000, 2400), Qt::KeepAspectRatio, Qt::SmoothTransformation }, "" },
        { "whole", {}, "picture of 8688 x 5792 at 32 bits a pixel takes 336 MiB to decode, over the limit of 256 MiB" },
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(use.name);
        QString error;
        const QImage image = decodedAt(jpeg, use.target, error);
        EXPECT_EQ(error.toStdString(), use.error);
        EXPECT_EQ(image.size(), use.error.empty() ? PictureDecoder::fittedSize(size, use.target) : QSize(0, 0));
    }
}

// A picture's file is mapped by the decoder beside the memory of its
// decode, whatever the file weighs: a preview's file of 500 MiB (here a
// small picture and a side chunk that takes no disk) shows, as a grainy 8K
// render of that weight does.
TEST(PictureDecoder, AFileOfHundredsOfMebibytesIsMappedBesideTheDecode)
{
    const QString path = TestEnv::freshDir("heavy_file") + "/preview";
    const QByteArray png = TestPictures::frame(64, 48, TestPictures::Samples::Rgb8, "png");
    const qint64 sideBytes = (qint64(500) << 20) - png.size();
    ASSERT_TRUE(writeWithHole(path, png, sideBytes));
    ASSERT_LE(QFileInfo(path).size(), PictureDecoder::kMaxPreviewFileBytes);
    QString error;
    const QImage image
        = PictureDecoder::decode(path, { QSize(4000, 2400), Qt::KeepAspectRatio, Qt::SmoothTransformation }, error);
    EXPECT_EQ(error.toStdString(), "");
    EXPECT_EQ(image.size(), QSize(64, 48));
}

// What comes back is the picture the toolkit's reader gives, pixel for pixel:
// a palette's alpha kept, rows of a width that is no multiple of four in a
// picture of a byte a pixel, a smooth scaling smooth. Such pictures are
// widened to 32 bits in their own memory when shown at less than half their
// size.
TEST(PictureDecoder, TheAnswerIsThePictureTheReaderGives)
{
    QImage palette(33, 7, QImage::Format_Indexed8);
    palette.setColorTable({ qRgba(255, 0, 0, 0), qRgba(0, 255, 0, 128), qRgba(0, 0, 255, 255) });
    for (int y = 0; y < palette.height(); ++y)
        for (int x = 0; x < palette.width(); ++x)
            palette.setPixel(x, y, uint((x + y) % 3));
    QImage grey(65, 5, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar(x * 3 + y);
    QImage checks(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < checks.height(); ++y)
        for (int x = 0; x < checks.width(); ++x)
            checks.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const auto saved = [](const QImage& image, const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    const struct
    {
        const char* name;
        QByteArray bytes;
        QSize shown; // invalid: its own size
    } cases[] = {
        { "palette png with alpha", saved(palette, "png"), QSize() },
        { "palette png with alpha below half its size", saved(palette, "png"), QSize(16, 3) },
        { "grey png 65 wide", saved(grey, "png"), QSize() },
        { "grey png 65 wide below half its size", saved(grey, "png"), QSize(32, 2) },
        { "bmp scaled smoothly", saved(checks, "bmp"), QSize(24, 24) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QImage image = decodedAt(c.bytes, { c.shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation }, error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        QImage expected = QImage::fromData(c.bytes);
        if (c.shown.isValid())
            expected = expected.scaled(c.shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_EQ(image, expected.convertToFormat(image.format()));
        EXPECT_EQ(image.hasAlphaChannel(), expected.hasAlphaChannel());
    }
}

} // namespace
