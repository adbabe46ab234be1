/*
 * Checks the downloader's arithmetic without a network or the program: how a length is cut into
 * ranges, which Content-Range answers a part accepts, and how size and percentage are shown.
 * Downloader::partCount gives the number of ranges and partAt builds any one of them from its
 * index, so the helpers here can list a whole plan for small sizes while a huge one is probed at
 * single points.
 */
#include "downloader.h"
#include "part.h"
#include "progress_meter.h"
#include "progress_monitor.h"

#include <gtest/gtest.h>

namespace {

std::vector<part> partsOf(std::int64_t size)
{
    std::vector<part> parts;
    for (std::int64_t i = 0; i < Downloader::partCount(size); ++i)
        parts.push_back(Downloader::partAt("http://h/f", size, i));
    return parts;
}

std::vector<std::string> rangesOf(std::int64_t size)
{
    std::vector<std::string> ranges;
    for (const part& range : partsOf(size))
        ranges.push_back(range.rangeHeader);
    return ranges;
}

} // namespace

TEST(DownloaderPlan, RangesOverlapByTwoBytesAndEndAtTheLastByte)
{
    // Range i starts at i * 1048575 and ends 1048576 bytes further on; the last one stops at size
    // - 1. So range 1 ends at 2097151 and range 2 starts at 2097150, sharing two bytes. With
    // 1048576 bytes, range 0 even asks for one byte past the end.
    const struct
    {
        std::int64_t size;
        std::vector<std::string> ranges;
    } cases[] = {
        { 0, {} },
        { 1, { "bytes=0-0" } },
        { 1048575, { "bytes=0-1048574" } },
        { 1048576, { "bytes=0-1048576", "bytes=1048575-1048575" } },
        { 1048577, { "bytes=0-1048576", "bytes=1048575-1048576" } },
        { 3000000, { "bytes=0-1048576", "bytes=1048575-2097151", "bytes=2097150-2999999" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(rangesOf(c.size), c.ranges) << c.size;
}

TEST(DownloaderPlan, NeedsTheFewestRangesOfOneMiBLessOneByte)
{
    for (const std::int64_t size : { std::int64_t(1), std::int64_t(1048575), std::int64_t(1048576),
             std::int64_t(5 * 1048575), std::int64_t(5 * 1048575 + 1), std::int64_t(1) << 32 }) {
        const std::vector<part> parts = partsOf(size);
        // Division rounded up: 5 * 1048575 bytes give 5 ranges, one byte more gives 6.
        EXPECT_EQ(std::int64_t(parts.size()), (size + 1048574) / 1048575) << size;
        EXPECT_EQ(parts.back().lastDelivered(), size - 1);
        for (const part& range : parts)
            EXPECT_EQ(range.url, "http://h/f");
    }
}

TEST(DownloaderPlan, AnyClaimedLengthIsPlannedWithoutHoldingItsRanges)
{
    // 10^15 bytes: about 954 million ranges, counted and taken one by one.
    const std::int64_t huge = 1000000000000000;
    EXPECT_EQ(Downloader::partCount(huge), 953675226);
    const part last = Downloader::partAt("http://h/f", huge, Downloader::partCount(huge) - 1);
    EXPECT_EQ(last.rangeHeader, "bytes=999999999054375-999999999999999");
    // INT64_MAX leaves a remainder of 7, so the quotient plus one is the rounded-up count. Adding
    // 1048574 before dividing, as above, would overflow here.
    EXPECT_EQ(Downloader::partCount(INT64_MAX), INT64_MAX / 1048575 + 1);
}

TEST(DownloaderPart, AcceptsOnlyTheContentRangeAskedFor)
{
    part middle;
    middle.rangeHeader = "bytes=1048575-2097151";
    middle.offset = 1048575;
    middle.last = 2097151;
    middle.totalSize = 3000000;
    // checkContentRange returns true for a refusal, so false means the header fits.
    EXPECT_FALSE(middle.checkContentRange("bytes 1048575-2097151/3000000"));
    for (const char* value :
        { "", "bytes 1048575-2097151/*", "bytes 1048576-2097151/3000000", "bytes 1048575-2097150/3000000",
            "bytes 1048575-2097151/3000001", "bytes 1048575-2097151/3000000 x", "bytes */3000000" })
        EXPECT_TRUE(middle.checkContentRange(value)) << value;

    // A range that asks one byte past the end gets the bytes up to the end.
    part tail = Downloader::partAt("http://h/f", 1048576, 0);
    EXPECT_FALSE(tail.checkContentRange("bytes 0-1048575/1048576"));
    EXPECT_TRUE(tail.checkContentRange("bytes 0-1048576/1048576"));
}

TEST(DownloadProgress, SizeTextIsWholeMiBOrWholeGiBBeyond1024MiB)
{
    // Fractions are dropped: 2.5 GiB reads 2GB. Exactly 1024 MiB still reads in MB, 1025 MiB in
    // GB.
    const struct
    {
        std::int64_t size;
        const char* text;
    } cases[] = { { 512000, "0MB" }, { 1048576, "1MB" }, { 1073741824, "1024MB" }, { 1074790400, "1GB" },
        { 2684354560, "2GB" }, { 1073741824LL * 5 - 1, "4GB" } };
    for (const auto& c : cases)
        EXPECT_EQ(progressMonitor::sizeText(c.size), c.text) << c.size;
}

TEST(DownloadProgress, OverlapsNeverPushThePercentPast100)
{
    EXPECT_EQ(ProgressMeter::percentOf(999, 1000), 99);
    // Three parts overlap twice by two bytes, so 4 bytes more than the file has arrive.
    EXPECT_EQ(ProgressMeter::percentOf(3000000 + 4, 3000000), 100);
    EXPECT_EQ(ProgressMeter::percentOf(7, 3), 100);
}
