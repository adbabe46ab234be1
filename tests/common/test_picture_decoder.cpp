#include "picture_decoder.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>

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

struct Decoded
{
    bool accepted;
    QImage image;
    QString error;
};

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
        QSize decoded;  // invalid: refused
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
// 20000 x 20000 (3.1 GB once decoded). Both are refused before any reader of
// theirs runs, so neither costs memory.
TEST(PictureDecoder, HostilePicturesAreRefusedUndecoded)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "svg of 100,000 chained uses", TestPictures::chainedUseSvg(100000) },
        { "ico claiming 16 x 16 around a png of 20000 x 20000",
            TestPictures::icoAround(TestPictures::blankPng(20000, 20000), 16) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        TestPictures::resetPeak();
        const qint64 before = TestPictures::residentKb();
        QString error;
        // Checked first, so that a decoder that would take such a file never
        // gets to decode it here.
        ASSERT_FALSE(PictureDecoder::acceptable(&buffer, error));
        EXPECT_EQ(error.toStdString(), kNotRaster);
        buffer.seek(0);
        EXPECT_TRUE(PictureDecoder::decode(&buffer, PictureDecoder::Target(), error).isNull());
        EXPECT_EQ(error.toStdString(), kNotRaster);
        EXPECT_LT(TestPictures::peakResidentKb() - before, 64 * 1024);
    }
}

// The limit holds for each side alone: a picture long on one side only is
// as costly to decode (60000 x 8000 takes about 1.9 GB).
TEST(PictureDecoder, EitherSideOverTheLimitRefusesThePicture)
{
    const struct
    {
        int width;
        int height;
        bool accepted;
    } cases[] = {
        { 8192, 8192, true },
        { 8192, 1, true },
        { 1, 8192, true },
        { 8193, 1, false },
        { 1, 8193, false },
        { 8193, 8192, false },
        { 8192, 8193, false },
        { 60000, 8000, false },
        { 8000, 60000, false },
        { 20000, 20000, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        QByteArray header = TestPictures::pngHeader(c.width, c.height);
        QBuffer buffer(&header);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QString error;
        EXPECT_EQ(PictureDecoder::acceptable(&buffer, error), c.accepted);
        if (c.accepted)
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        else
            EXPECT_EQ(error.toStdString(),
                QStringLiteral("picture of %1 x %2 over the limit of 8192 x 8192").arg(c.width).arg(c.height).toStdString());
    }
}

} // namespace
