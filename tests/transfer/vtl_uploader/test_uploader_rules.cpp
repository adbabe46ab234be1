#include "http_exchange.h"
#include "part_digest.h"
#include "progress_meter.h"
#include "s3_address.h"
#include "s3_client.h"
#include "s3_xml.h"
#include "timing.h"
#include "uploader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include <optional>

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

struct PlanCase
{
    std::int64_t size;
    std::int64_t partSize;
    std::size_t count;
    std::int64_t lastSize;
};

} // namespace

TEST(UploaderPlan, SplitsTheFileIntoAtMost9999Parts)
{
    const PlanCase cases[] = {
        { 1, 5 * kMiB, 1, 1 },
        { 5 * kMiB, 5 * kMiB, 1, 5 * kMiB },
        { 5 * kMiB + 1, 5 * kMiB, 2, 1 },
        { 3 * 5 * kMiB, 5 * kMiB, 3, 5 * kMiB },
        { 9999 * 5 * kMiB, 5 * kMiB, 9999, 5 * kMiB },
        { 9999 * 5 * kMiB + 1, 6 * kMiB, 8333, 9999 * 5 * kMiB + 1 - 8332 * 6 * kMiB },
        { 9999 * 6 * kMiB + 1, 7 * kMiB, 8571, 9999 * 6 * kMiB + 1 - 8570 * 7 * kMiB },
    };
    for (const PlanCase& c : cases) {
        const std::vector<fileChunk> chunks = Uploader::planChunks(c.size);
        ASSERT_EQ(chunks.size(), c.count) << c.size;
        EXPECT_EQ(Uploader::partSizeFor(c.size), c.partSize) << c.size;
        std::int64_t covered = 0;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].number, int(i + 1));
            EXPECT_EQ(chunks[i].offset, covered);
            EXPECT_EQ(chunks[i].size, i + 1 < chunks.size() ? c.partSize : c.lastSize) << c.size;
            covered += chunks[i].size;
        }
        EXPECT_EQ(covered, c.size);
    }
}

TEST(UploaderPlan, AnEmptyFileIsOneEmptyPart)
{
    const std::vector<fileChunk> chunks = Uploader::planChunks(0);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].number, 1);
    EXPECT_EQ(chunks[0].size, 0);
}

struct AddressCase
{
    const char* endpoint;
    const char* bucket;
    const char* key;
    const char* url;
};

namespace {

std::shared_ptr<char[]> randomPart(std::int64_t size, unsigned seed)
{
    std::shared_ptr<char[]> part(new char[std::size_t(std::max<std::int64_t>(1, size))]);
    std::mt19937 generator(seed);
    for (std::int64_t i = 0; i < size; ++i)
        part[std::size_t(i)] = char(generator());
    return part;
}

std::string expectedMd5(const std::shared_ptr<char[]>& part, std::int64_t size)
{
    return QCryptographicHash::hash(QByteArray(part.get(), int(size)), QCryptographicHash::Md5).toHex().toStdString();
}

} // namespace

// Sizes around the background's 256 KiB pieces, each taken by the background,
// by the reading thread and by the part's own thread.
TEST(PartDigest, IsTheMd5OfThePartWhoeverTakesIt)
{
    const std::int64_t sizes[] = { 0, 1, 256 * 1024 - 1, 256 * 1024, 256 * 1024 + 1, 5 * kMiB + 3 };
    PartDigests background;
    PartDigests reader(0);
    for (const std::int64_t size : sizes) {
        const std::shared_ptr<char[]> part = randomPart(size, unsigned(size));
        const std::string expected = expectedMd5(part, size);
        const std::shared_ptr<PartDigest> taken = background.start(part, size);
        while (!taken->ready())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(taken->hex(), expected) << size;

        const std::shared_ptr<PartDigest> read = reader.start(part, size);
        EXPECT_TRUE(read->ready());
        EXPECT_EQ(read->hex(), expected) << size;

        PartDigest own(part, size);
        EXPECT_FALSE(own.ready());
        EXPECT_EQ(own.hex(), expected) << size;
    }
}

// A part's thread that asks while the background is at it, or before it
// began, gets the same digest; a part let go before the background reached
// it is not kept for its digest.
TEST(PartDigest, AskedAtOnceItIsStillRightAndLetsThePartGo)
{
    PartDigests background;
    std::vector<std::weak_ptr<char[]>> released;
    for (unsigned i = 0; i < 40; ++i) {
        const std::int64_t size = 3 * kMiB + i;
        std::shared_ptr<char[]> part = randomPart(size, i);
        const std::string expected = expectedMd5(part, size);
        const std::shared_ptr<PartDigest> digest = background.start(part, size);
        ASSERT_EQ(digest->hex(), expected) << i;
        released.push_back(part);
        part.reset();
    }
    // The background stops at its next piece once a digest is no longer
    // wanted, so every part is let go soon.
    for (const std::weak_ptr<char[]>& part : released) {
        while (!part.expired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// When every core is busy the background is late; its parts' workers then
// take their digests after the answer. The reading thread takes the next
// digests itself, and then gives the background another chance.
TEST(PartDigest, AfterALateDigestTheReaderTakesTheNext)
{
    PartDigests background;
    // The background is busy with a long digest; the one behind it is late
    // when its part asks at once.
    const std::shared_ptr<char[]> longPart = randomPart(96 * kMiB, 1);
    const std::shared_ptr<PartDigest> first = background.start(longPart, 96 * kMiB);
    const std::shared_ptr<char[]> part = randomPart(kMiB, 2);
    const std::shared_ptr<PartDigest> behind = background.start(part, kMiB);
    EXPECT_EQ(behind->hex(), expectedMd5(part, kMiB));

    for (int i = 0; i < PartDigests::kOwnDigests; ++i)
        EXPECT_TRUE(background.start(part, kMiB)->ready()) << i;
    // The long digest still holds the background.
    const std::shared_ptr<PartDigest> again = background.start(part, kMiB);
    EXPECT_FALSE(again->ready());
    EXPECT_EQ(again->hex(), expectedMd5(part, kMiB));
    first->abandon();
}

// The background must give way to the upload: its threads run in the idle
// scheduling class (policy 5 in the task's stat line).
TEST(PartDigest, BackgroundThreadsRunInTheIdleClass)
{
    const auto idleThreads = [] {
        int count = 0;
        for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat("/proc/self/task/" + task + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // The fields after the command name, which ends at the last ')'.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 38 && fields[38].trimmed() == "5")
                ++count;
        }
        return count;
    };
    const int before = idleThreads();
    PartDigests background(3);
    // The threads enter the class as they start; a generous bound for a
    // busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (idleThreads() < before + 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(idleThreads(), before + 3);
}

TEST(S3Address, PutsTheBucketIntoTheHostWhereItCan)
{
    const AddressCase cases[] = {
        { "oss-cn-east.example.com", "scenes", "a/b.7z", "https://scenes.oss-cn-east.example.com/a/b.7z" },
        { "http://storage.example.com:9000", "scenes", "k", "http://scenes.storage.example.com:9000/k" },
        { "https://storage.example.com/", "my.bucket", "k", "https://storage.example.com/my.bucket/k" },
        { "http://storage.example.com", "my.bucket", "k", "http://my.bucket.storage.example.com/k" },
        { "storage.example.com", "Upper_Case", "k", "https://storage.example.com/Upper_Case/k" },
        { "http://127.0.0.1:4568", "scenes", "k", "http://127.0.0.1:4568/scenes/k" },
        { "localhost:4568", "scenes", "k", "https://localhost:4568/scenes/k" },
        { "http://[::1]:4568", "scenes", "k", "http://[::1]:4568/scenes/k" },
        { "http://127.0.0.1:1", "b", "场景 1/a+b~c.7z", "http://127.0.0.1:1/b/%E5%9C%BA%E6%99%AF%201/a%2Bb~c.7z" },
    };
    for (const AddressCase& c : cases) {
        S3Address address;
        std::string error;
        ASSERT_TRUE(S3Address::parse(c.endpoint, c.bucket, &address, &error)) << c.endpoint << " " << error;
        EXPECT_EQ(address.objectUrl(c.key), c.url) << c.endpoint;
    }
}

TEST(S3Address, RejectsWhatIsNoEndpoint)
{
    for (const char* endpoint : { "", "ftp://storage.example.com", "http://", "http://exa mple.com" }) {
        S3Address address;
        std::string error;
        EXPECT_FALSE(S3Address::parse(endpoint, "bucket", &address, &error)) << endpoint;
        EXPECT_FALSE(error.empty());
    }
    S3Address address;
    std::string error;
    EXPECT_FALSE(S3Address::parse("http://127.0.0.1:1", "", &address, &error));
}

TEST(S3Xml, ListsPartsAsGivenAndEscapesEntityTags)
{
    const std::string body = S3Xml::completeBody({ { "\"e1\"", 1 }, { "\"e2\"", 2 } });
    EXPECT_NE(body.find("<Part><ETag>&quot;e1&quot;</ETag><PartNumber>1</PartNumber></Part>"
                        "<Part><ETag>&quot;e2&quot;</ETag><PartNumber>2</PartNumber></Part>"),
        std::string::npos)
        << body;
    EXPECT_EQ(S3Xml::elementText(body, "PartNumber"), "1");
}

TEST(S3Xml, ReadsErrorsEvenAfterSuccessStatus)
{
    const std::string error = "<?xml version=\"1.0\"?><Error><Code>InternalError</Code><Message>try again</Message>"
                              "<RequestId>r1</RequestId></Error>";
    EXPECT_TRUE(S3Xml::isError(error));
    EXPECT_FALSE(S3Xml::isError("<CompleteMultipartUploadResult/>"));
    EXPECT_EQ(S3Xml::errorText(error, 200), "InternalError: try again\n\tstatus code: 200, request id: r1");
    EXPECT_EQ(S3Xml::errorText("", 502), "request failed\n\tstatus code: 502");
}

namespace {

// Reports of a one-second meter fed (time, bytes) steps on a fake clock that
// starts at 0.
std::vector<ProgressMeter::Report> meterReports(
    std::int64_t total, std::vector<std::pair<long long, std::int64_t>> steps)
{
    long long now = 0;
    ProgressMeter meter(total, std::chrono::milliseconds(1000), [&now] { return now; });
    meter.start();
    std::vector<ProgressMeter::Report> reports;
    for (const auto& [time, bytes] : steps) {
        now = time;
        if (std::optional<ProgressMeter::Report> report = meter.add(bytes))
            reports.push_back(*report);
    }
    return reports;
}

} // namespace

TEST(UploadProgress, ReportsAtMostOncePerSecond)
{
    // Three parts that each take more than a second: one line each.
    std::vector<ProgressMeter::Report> reports = meterReports(3000, { { 1100, 1000 }, { 2200, 1000 }, { 3300, 1000 } });
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].percent, 33);
    EXPECT_EQ(reports[2].percent, 100);

    // Everything within the first second: no line at all.
    EXPECT_TRUE(meterReports(3000, { { 100, 1000 }, { 200, 1000 }, { 900, 1000 } }).empty());

    // Counts in between add up into the next line.
    reports = meterReports(4 * kMiB, { { 500, kMiB }, { 1000, kMiB }, { 1500, kMiB }, { 2100, kMiB } });
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].percent, 50);
    EXPECT_EQ(reports[0].speed, "2.05M/s"); // 2 MiB in 1000 ms
    EXPECT_EQ(reports[1].percent, 100);
    EXPECT_EQ(reports[1].speed, "1.86M/s"); // 2 MiB in 1100 ms
}

TEST(UploadProgress, TruncatesPercentAndFormatsSpeed)
{
    EXPECT_EQ(ProgressMeter::percentOf(999, 1000), 99);
    EXPECT_EQ(ProgressMeter::percentOf(1000, 1000), 100);
    EXPECT_EQ(ProgressMeter::percentOf(0, 0), 100);
    EXPECT_EQ(ProgressMeter::speedText(2097152, 1000), "2.05M/s");
    EXPECT_EQ(ProgressMeter::speedText(0, 0), "0.00M/s");
}

// Tests shorten every wait through the environment; without it the programs
// wait as long as a real storage or web server may need.
TEST(TransferLimits, WithoutTheEnvironmentTheProgramsUseTheirRealLimits)
{
    using std::chrono::milliseconds;
    for (const char* name : { "VTL_TRANSFER_RETRY_PAUSE_MS", "VTL_TRANSFER_RESULT_PAUSE_MS",
             "VTL_TRANSFER_PROBE_TIMEOUT_MS", "VTL_TRANSFER_PART_TIMEOUT_MS",
             "VTL_TRANSFER_STALL_TIMEOUT_MS" })
        qunsetenv(name);
    const struct
    {
        const char* what;
        milliseconds limit;
        milliseconds expected;
    } cases[] = {
        { "pause after a failed try", Timing::retryPause(), milliseconds(1000) },
        { "pause after each result line", Timing::resultPause(), milliseconds(500) },
        { "first range's answer", Timing::probeTimeout(), milliseconds(10000) },
        { "one range", Timing::partTimeout(), milliseconds(300000) },
        { "stall", Timing::stallTimeout(), milliseconds(60000) },
        { "abort of a failed upload", S3Client::abortTimeout(), milliseconds(10000) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.limit.count(), c.expected.count()) << c.what;
    EXPECT_EQ(HttpExchange::kLowSpeedBytes, 1024) << "a download request slower than this per second stalls";

    // The abort never waits longer than a stall would.
    qputenv("VTL_TRANSFER_STALL_TIMEOUT_MS", "1000");
    EXPECT_EQ(S3Client::abortTimeout().count(), 1000);
    qputenv("VTL_TRANSFER_STALL_TIMEOUT_MS", "20000");
    EXPECT_EQ(S3Client::abortTimeout().count(), 10000);
    qunsetenv("VTL_TRANSFER_STALL_TIMEOUT_MS");
}
