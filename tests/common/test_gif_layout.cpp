#include "gif_layout.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// The picture's blocks as the pattern writes them: the header, the screen
// with its 256 colours, then the picture.
constexpr int kPictureAt = 13 + 3 * 256;

QByteArray extension(char label, const QByteArray& data)
{
    return QByteArray("\x21", 1) + label + char(data.size()) + data + QByteArray(1, '\0');
}

// The codes of an ordinary picture stand for its pixels; those of a bomb are
// counted no further than a little past its pixels.
TEST(GifLayout, CountsThePixelsTheCodesStandFor)
{
    const GifLayout pattern = GifLayout::read(TestPictures::patternGif(100, 80));
    ASSERT_TRUE(pattern.valid) << pattern.error.toStdString();
    EXPECT_EQ(pattern.frameWidth, 100);
    EXPECT_EQ(pattern.frameHeight, 80);
    EXPECT_EQ(pattern.codedPixels, 100 * 80);

    const GifLayout bomb = GifLayout::read(TestPictures::lzwBombGif(64, 1 << 20));
    ASSERT_TRUE(bomb.valid) << bomb.error.toStdString();
    EXPECT_GT(bomb.codedPixels, 64 * 64 + GifLayout::kSlackPixels);
    EXPECT_LE(bomb.codedPixels, 64 * 64 + GifLayout::kSlackPixels + 4096);

    // The toolkit's own small GIF: a clear code and one literal.
    const GifLayout tiny = GifLayout::read(QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                                                      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        35));
    ASSERT_TRUE(tiny.valid) << tiny.error.toStdString();
    EXPECT_EQ(tiny.codedPixels, 1);
}

// Common encoders keep one table that widens the codes up to 12 bits and is
// cleared only when full; each code's width follows the table as the reader
// builds it.
TEST(GifLayout, CountsThePixelsOfATableThatGrows)
{
    const QByteArray gif = TestPictures::growingTableGif(300, 200);
    const GifLayout layout = GifLayout::read(gif);
    ASSERT_TRUE(layout.valid) << layout.error.toStdString();
    EXPECT_EQ(layout.codedPixels, 60000);
    // The toolkit's reader reads the same picture from the codes.
    const QImage image = QImage::fromData(gif);
    ASSERT_EQ(image.size(), QSize(300, 200));
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 300; x += 3)
            ASSERT_EQ(qRed(image.pixel(x, y)), TestPictures::growingTablePixel(x, y)) << x << ", " << y;
}

// The reader gets the first picture with its graphic control, and neither
// comments, application data nor the frames after it.
TEST(GifLayout, KeepsTheFirstPictureAlone)
{
    const QByteArray first = TestPictures::patternGif(30, 20);
    const QByteArray second = TestPictures::patternGif(30, 20).mid(kPictureAt);
    const QByteArray control = extension('\xf9', QByteArray("\x01\x00\x00\x05", 4));
    const QByteArray comment = extension('\xfe', "made by hand");
    const QByteArray looping = extension('\xff', "NETSCAPE2.0");
    const QByteArray animated = first.left(kPictureAt) + looping + comment + control
        + first.mid(kPictureAt, first.size() - kPictureAt - 1) + comment + control + second;
    const GifLayout layout = GifLayout::read(animated);
    ASSERT_TRUE(layout.valid) << layout.error.toStdString();
    EXPECT_EQ(layout.kept.joined(), first.left(kPictureAt) + control + first.mid(kPictureAt));
    EXPECT_EQ(QImage::fromData(layout.kept.joined()).size(), QSize(30, 20));
}

TEST(GifLayout, AMalformedWalkIsNoPicture)
{
    const QByteArray gif = TestPictures::patternGif(30, 20);
    QByteArray wideCodes = gif;
    wideCodes[kPictureAt + 10] = 12;
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        { "not a gif", QByteArray("GIF90a") + gif.mid(6), "not a GIF" },
        { "colour table cut short", gif.left(100), "GIF colour table cut short" },
        { "no picture", gif.left(kPictureAt) + ";", "GIF without a picture" },
        { "picture cut short", gif.left(kPictureAt + 6), "GIF picture cut short" },
        { "extension cut short",
            gif.left(kPictureAt)
                + "\x21\xfe\x10"
                  "abc",
            "GIF extension cut short" },
        { "a block that does not exist", gif.left(kPictureAt) + "\x99", "GIF block 153 not known" },
        { "codes of 13 bits", wideCodes, "GIF code size 12 not valid" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GifLayout layout = GifLayout::read(c.bytes);
        EXPECT_FALSE(layout.valid);
        EXPECT_EQ(layout.error.toStdString(), c.error);
    }
}

} // namespace
