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

// Each scan passes over the blocks of the components it holds: one
// component alone its own blocks (at its sampling, rounded up), several
// whole MCUs of each.
TEST(JpegLayout, CountsTheBlocksEachScanPassesOver)
{
    const struct
    {
        const char* name;
        QByteArray jpeg;
        qint64 blocks;
    } cases[] = {
        // 4 x 3 MCUs of 16 x 16, each four luma blocks and one of each chroma.
        { "baseline colour", TestPictures::baselineJpeg(64, 48), 12 * 6 },
        { "progressive grey", TestPictures::progressiveJpeg(100, 50, false), 6 * 13 * 7 },
        // Two DC scans of all three, four luma scans, two of each chroma.
        { "progressive colour", TestPictures::progressiveJpeg(64, 48, true), 2 * 12 * 6 + 4 * 48 + 4 * 12 },
        { "a scan repeated", TestPictures::scansJpeg(64, 5, true), 5 * 64 },
        { "sequential, a scan a component", TestPictures::sequentialScansJpeg(64, 48), 48 + 12 + 12 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JpegLayout::read(c.jpeg).scanBlocks, c.blocks);
    }
}

// What the decoder gets has no comment, Exif, profile or other application
// data, keeps JFIF and Adobe (whose transform decides the colours) and ends
// at EOI.
TEST(JpegLayout, KeepsNoSideData)
{
    const QByteArray camera = TestPictures::cameraJpeg(64, 48, false);
    const JpegLayout layout = JpegLayout::read(camera);
    for (const char* side : { "Exif", "ICC_PROFILE", "Vantrel" }) {
        EXPECT_TRUE(camera.contains(side)) << side;
        EXPECT_FALSE(layout.kept.joined().contains(side)) << side;
    }
    EXPECT_EQ(JpegLayout::read(layout.kept.joined()).scanBlocks, layout.scanBlocks);

    const QByteArray baseline = TestPictures::baselineJpeg(64, 48);
    const QByteArray adobe = segment('\xee', QByteArray("Adobe\0\x64\0\0\0\0\x01", 12));
    const QByteArray app15 = segment('\xef', "private");
    const QByteArray kept
        = JpegLayout::read(QByteArray("\xff\xd8", 2) + adobe + app15 + afterSoi(baseline) + "trailing").kept.joined();
    EXPECT_TRUE(kept.contains("JFIF"));
    EXPECT_TRUE(kept.contains(adobe));
    EXPECT_FALSE(kept.contains("private"));
    EXPECT_TRUE(kept.endsWith("\xff\xd9"));
    EXPECT_EQ(kept.size(), baseline.size() + adobe.size());
}

} // namespace
