#include "jpeg_layout.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <QSize>

namespace {

// The segment of one marker with its length.
QByteArray segment(char marker, const QByteArray& body)
{
    const int length = body.size() + 2;
    return QByteArray("\xff", 1) + marker + char(length >> 8) + char(length & 0xff) + body;
}

// The JPEG's bytes after SOI.
QByteArray afterSoi(const QByteArray& jpeg)
{
    return jpeg.mid(2);
}

// The scans are counted as libjpeg walks the markers: bytes that are not a
// marker where one is due and fill bytes before a marker are skipped (libjpeg
// warns and reads on), the segments' contents (an Exif thumbnail with its own
// scan) are skipped whole, and nothing after EOI is read.
TEST(JpegLayout, CountsTheScansTheDecoderReads)
{
    const QByteArray grey = TestPictures::progressiveJpeg(64, 48, false);
    const QByteArray colour = TestPictures::progressiveJpeg(64, 48, true);
    const QByteArray baseline = TestPictures::baselineJpeg(64, 48);
    const QByteArray repeated = TestPictures::progressiveJpeg(64, 48, false, 200);
    const int lastScan = repeated.lastIndexOf("\xff\xda");
    const QByteArray soi("\xff\xd8", 2);
    const struct
    {
        const char* name;
        QByteArray jpeg;
        int scans;
    } cases[] = {
        { "baseline", baseline, 1 },
        { "progressive grey", grey, TestPictures::kGreyProgressiveScans },
        { "progressive colour", colour, TestPictures::kColourProgressiveScans },
        { "repeated scans", repeated, TestPictures::kGreyProgressiveScans + 200 },
        { "junk where a marker is due, fill bytes before the last scan",
            soi + "junk" + afterSoi(repeated.left(lastScan)) + QByteArray("\xff\xff\xff", 3) + repeated.mid(lastScan),
            TestPictures::kGreyProgressiveScans + 200 },
        { "a thumbnail of many scans inside an Exif segment",
            soi + segment('\xe1', QByteArray("Exif\0\0", 6) + repeated) + afterSoi(baseline), 1 },
        { "scans after the end of the picture", baseline + afterSoi(repeated), 1 },
        { "cut short in its scans", repeated.left(lastScan - 1), TestPictures::kGreyProgressiveScans + 199 },
        { "not a jpeg", QByteArray("\x89PNG\r\n\x1a\n", 8) + repeated, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JpegLayout::read(c.jpeg).scans, c.scans);
    }
}

// A JPEG of more than one scan is decoded through a buffer of every
// coefficient (two bytes each) of each component at its own sampling; a
// baseline JPEG needs none.
TEST(JpegLayout, CountsTheCoefficientsOfMultiScanJpegs)
{
    const JpegLayout baseline = JpegLayout::read(TestPictures::baselineJpeg(64, 48));
    EXPECT_FALSE(baseline.progressive);
    EXPECT_EQ(baseline.coefficientBytes, 0);
    EXPECT_EQ(QSize(baseline.width, baseline.height), QSize(64, 48));

    const JpegLayout grey = JpegLayout::read(TestPictures::progressiveJpeg(100, 50, false));
    EXPECT_TRUE(grey.progressive);
    EXPECT_EQ(grey.coefficientBytes, 13 * 7 * 64 * 2); // blocks of 8 x 8, rounded up

    // Colour is written at 4:2:0: full-size luma, chroma at half each way.
    const JpegLayout colour = JpegLayout::read(TestPictures::progressiveJpeg(64, 48, true));
    EXPECT_EQ(colour.coefficientBytes, (8 * 6 + 2 * 4 * 3) * 64 * 2);
}

} // namespace
