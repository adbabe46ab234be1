#include "png_layout.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QStringList>
#include <QtEndian>

#include <zlib.h>

namespace {

QStringList chunkTypes(const QByteArray& png)
{
    QStringList types;
    for (int pos = 8; pos + 12 <= png.size(); pos += 12 + int(qFromBigEndian<quint32>(png.constData() + pos)))
        types.append(QString::fromLatin1(png.mid(pos + 4, 4)));
    return types;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// A chunk with its length and CRC.
QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc.data());
    return out + body + crc;
}

// The reader gets the signature, IHDR, PLTE, tRNS, the IDAT chunks and IEND
// as they came, and nothing else: no text, gamma, profile or time.
TEST(PngLayout, KeepsOnlyTheChunksThatCarryPixels)
{
    QImage palette(40, 30, QImage::Format_Indexed8);
    palette.setColorTable({ qRgba(0, 0, 0, 0), qRgba(255, 0, 0, 128), qRgb(0, 255, 0) });
    palette.fill(1);
    const QByteArray plain = pngOf(palette);
    ASSERT_TRUE(chunkTypes(plain).contains("tRNS"));
    const QByteArray photo = TestPictures::withPhotoChunks(plain);
    ASSERT_TRUE(chunkTypes(photo).contains("zTXt"));

    const PngLayout layout = PngLayout::read(photo);
    ASSERT_TRUE(layout.valid) << layout.error.toStdString();
    EXPECT_EQ(chunkTypes(layout.kept.joined()), QStringList({ "IHDR", "PLTE", "tRNS", "IDAT", "IEND" }));
    QStringList plainTypes = chunkTypes(plain);
    plainTypes.removeAll("pHYs");
    EXPECT_EQ(chunkTypes(layout.kept.joined()), plainTypes);
    EXPECT_EQ(QImage::fromData(layout.kept.joined()), QImage::fromData(plain));
    EXPECT_EQ(QSize(layout.width, layout.height), QSize(40, 30));
}

// A walk that does not reach the picture data through whole chunks, from the
// header on, is no picture.
TEST(PngLayout, AMalformedWalkIsNoPicture)
{
    const QByteArray png = TestPictures::blankPng(20, 10);
    const int idat = png.indexOf("IDAT") - 4;
    QByteArray longIdat = png;
    qToBigEndian<quint32>(0x7fffffff, longIdat.data() + idat);
    QByteArray badHeader = png;
    badHeader[8 + 8 + 9] = 5; // colour type 5
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        { "cut short in a chunk", png.left(png.size() - 5), "PNG chunk cut short" },
        { "a chunk longer than the file", longIdat, "PNG chunk IDAT longer than the file" },
        { "text before the header", png.left(8) + chunk("tEXt", "a\0b") + png.mid(8), "PNG header chunk not first" },
        { "no header", png.left(8) + png.mid(idat), "PNG header chunk not first" },
        { "a colour type that does not exist", badHeader, "PNG header not valid" },
        { "no picture data", png.left(idat) + chunk("IEND", QByteArray()), "PNG without picture data" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PngLayout layout = PngLayout::read(c.bytes);
        EXPECT_FALSE(layout.valid);
        EXPECT_EQ(layout.error.toStdString(), c.error);
        EXPECT_TRUE(layout.kept.isEmpty());
    }
    EXPECT_TRUE(PngLayout::read(png).valid);
}

// The inflated data is the picture's rows with a filter byte each, in each
// pass when interlaced; more than that is refused before the reader, which
// would inflate it all.
TEST(PngLayout, DataIsCheckedAgainstThePictureSize)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        qint64 dataBytes;
        bool within;
        bool decodes = true;
    } cases[] = {
        { "8-bit palette", TestPictures::blankPng(21, 10), 10 * (1 + 21), true },
        { "1-bit grey", TestPictures::blankPng(21, 10, 1, 0), 10 * (1 + 3), true },
        { "16-bit RGBA", TestPictures::blankPng(100, 50, 16, 6), 50 * (1 + 800), true },
        // Grey and alpha: two samples a pixel.
        { "8-bit grey + alpha", TestPictures::blankPng(64, 64, 8, 4), 64 * (1 + 128), true },
        { "16-bit grey + alpha", TestPictures::blankPng(30, 7, 16, 4), 7 * (1 + 120), true },
        // Adam7 passes of 641 x 479: columns 81, 80, 161, 160, 321, 320, 641;
        // rows 60, 60, 60, 120, 120, 240, 239.
        { "interlaced RGBA", TestPictures::blankPng(641, 479, 8, 6, true),
            60 * (1 + 81 * 4) + 60 * (1 + 80 * 4) + 60 * (1 + 161 * 4) + 120 * (1 + 160 * 4) + 120 * (1 + 321 * 4)
                + 240 * (1 + 320 * 4) + 239 * (1 + 641 * 4),
            true },
        { "interlaced 1 x 1", TestPictures::blankPng(1, 1, 8, 2, true), 1 + 3, true },
        { "data going on past the picture", TestPictures::pngWithLongData(1 << 20), 64 * (1 + 64 * 3), false, true },
        { "no data", TestPictures::pngHeader(64, 64), 64 * (1 + 64), true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PngLayout layout = PngLayout::read(c.bytes);
        ASSERT_TRUE(layout.valid) << layout.error.toStdString();
        EXPECT_EQ(layout.imageDataBytes(), c.dataBytes);
        QString reason;
        EXPECT_EQ(layout.dataWithinImage(reason), c.within);
        EXPECT_EQ(reason.isEmpty(), c.within) << reason.toStdString();
        // Data cut short is the reader's to refuse.
        EXPECT_EQ(QImage::fromData(layout.kept.joined()).isNull(), !c.decodes);
    }
}

} // namespace
