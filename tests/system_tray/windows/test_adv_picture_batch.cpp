// The carousel's pictures against a flood: adverts that cost minutes of CPU,
// adverts whose server never answers and many 16-bit adverts neither hold
// the pool nor the memory, and the avatar still arrives meanwhile.
#include "adv_picture_batch.h"

#include "endless_http_server.h"
#include "local_http_server.h"
#include "picture_fetcher.h"
#include "platform/private_folder.h"
#include "stalling_server.h"
#include "test_env.h"
#include "test_pictures.h"
#include "thread_pool.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>

#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {

constexpr QSize kShown(880, 550);

// The process's CPU time, all threads, in seconds.
double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Four threads with short pauses, lives as long as the process, like the
// real pool: a few threads left for pictures beside the client's long jobs.
ThreadPool::Pool* testPool()
{
    static auto* pool = new ThreadPool::Pool(4, 5ms);
    return pool;
}

class AdvPictureBatchTest : public ::testing::Test
{
protected:
    AdvPictureBatchTest()
    {
        batch.setPool(testPool());
        avatar.setPool(testPool());
        avatar.setTarget({ QSize(56, 56), Qt::KeepAspectRatio, Qt::SmoothTransformation });
        server.setBody("/avatar.png", onePng(Qt::red, 4), "image/png");
        QObject::connect(&batch, &AdvPictureBatch::sglDone, [this](const QList<AdvPictureBatch::Picture>& pictures) {
            done.append(pictures);
        });
    }

    // Adverts at addresses "/adv/0" and on, each answering with the body.
    QMap<QString, QString> adverts(LocalHttpServer& at, int count, const QByteArray& body)
    {
        QMap<QString, QString> map;
        for (int i = 0; i < count; ++i) {
            const QByteArray path = "/adv/" + QByteArray::number(i);
            at.setBody(path, body, "image/jpeg");
            map.insert(at.url(path), QString());
        }
        return map;
    }

    // Fetches the avatar while the adverts are on their way; whether it
    // arrived within the wait.
    bool avatarArrives(std::chrono::milliseconds wait)
    {
        QSignalSpy fetched(&avatar, &PictureFetcher::sglFetched);
        avatar.setUrl(server.url("/avatar.png"));
        if (!TestEnv::waitUntil([&] { return !fetched.isEmpty(); }, wait))
            return false;
        EXPECT_EQ(avatar.picture().pixel(0, 0), QColor(Qt::red).rgb());
        return true;
    }

    LocalHttpServer server;
    AdvPictureBatch batch { kShown };
    QList<QList<AdvPictureBatch::Picture>> done; // one list per report
    PictureFetcher avatar { QStringLiteral("user_icon") };
};

// Forty adverts, each a progressive JPEG of 4096 x 4096 whose last scan is
// repeated 2,000 times (about 20 s of CPU each to decode): they are refused
// unread, arrive as empty pictures, and the avatar asked for after them
// arrives at once.
TEST_F(AdvPictureBatchTest, AnAvatarArrivesPromptlyDuringAFloodOfCostlyAdverts)
{
    const QByteArray costly = TestPictures::progressiveJpeg(4096, 4096, false, 2000);
    const double cpuBefore = processCpuSeconds();
    batch.fetch(adverts(server, 40, costly));

    EXPECT_TRUE(avatarArrives(60s)) << "no avatar within a minute";

    ASSERT_TRUE(TestEnv::waitUntil([&] { return done.size() == 1; }, 60s));
    const QList<AdvPictureBatch::Picture> pictures = done.at(0);
    EXPECT_EQ(pictures.size(), AdvPictureBatch::kMaxAdverts);
    for (const AdvPictureBatch::Picture& picture : pictures)
        EXPECT_TRUE(picture.image.isNull());
    EXPECT_LT(processCpuSeconds() - cpuBefore, 30.0);
}

// Adverts whose server takes connections and never answers hold one pool
// thread between them, not one each: the avatar does not wait for their
// time-outs.
TEST_F(AdvPictureBatchTest, AdvertsTakeOnePoolThreadAtATime)
{
    StallingServer stalling;
    QMap<QString, QString> stalled;
    for (int i = 0; i < 8; ++i)
        stalled.insert(stalling.url(QStringLiteral("/adv/%1").arg(i)), QString());
    batch.fetch(stalled);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return stalling.connections() >= 1; }));

    // It arrives while the adverts still wait on their one connection.
    EXPECT_TRUE(avatarArrives(60s)) << "no avatar within a minute";
    EXPECT_EQ(stalling.connections(), 1);
    EXPECT_TRUE(done.isEmpty());
}

// Sixty 16-bit adverts of 2047 x 2047 (about 16 MB each once decoded to 8
// bits a channel, 32 MB at 16): the carousel keeps the first twenty, each at its shown size
// in 32 bits, and all of it stays within a bound far below what the sixty
// took decoded at once (1.3 GB).
TEST_F(AdvPictureBatchTest, ManySixteenBitAdvertsStayWithinTheBound)
{
    const QByteArray deep = TestPictures::blankPng(2047, 2047, 16, 6); // 33 kB
    const QMap<QString, QString> sixty = adverts(server, 60, deep);
    TestPictures::resetPeak();
    const qint64 before = TestPictures::residentKb();
    batch.fetch(sixty);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return done.size() == 1; }, 120s));

    const QList<AdvPictureBatch::Picture> pictures = done.at(0);
    ASSERT_EQ(pictures.size(), AdvPictureBatch::kMaxAdverts);
    for (const AdvPictureBatch::Picture& picture : pictures) {
        EXPECT_EQ(picture.image.size(), kShown);
        EXPECT_EQ(picture.image.depth(), 32);
    }
    EXPECT_EQ(server.requestedPaths().size(), AdvPictureBatch::kMaxAdverts);
    EXPECT_LT(TestPictures::peakResidentKb() - before, 160 * 1024);
}

// Twenty hostile adverts of the kinds that cost a reader most, some bodies
// near the old size cap and some near the new one (a flood of chunks of
// 90 MB, bodies that never end and stop at the cap): whatever they cost
// their decoders, the client spends a few seconds of CPU on them and is left
// within 100 MB of where it was, at its peak too, and nothing of a refused
// body stays in the cache. The process's CPU here also holds the servers
// sending about 700 MB and the test's own waiting: about 2.5 s of the 4.5 s
// measured on a quiet machine with the old kinds was the client's, and a
// busy one doubles it.
TEST_F(AdvPictureBatchTest, TwentyHostileAdvertsCostTheClientLittle)
{
    // As the client's main sets it: large blocks go back to the system.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    const QByteArray kinds[] = {
        TestPictures::pngWithCompressedChunks("tRNS", {}, 400000, 0, 0),
        TestPictures::pngOfEmptyBlocks(1600000),
        TestPictures::scansJpeg(8192, 10, true),
        TestPictures::gifCanvas(8192, 8192),
        TestPictures::pngWithTexts(3000, 2700, 'x'),
        TestPictures::pngWithCompressedChunks("tRNS", {}, 4500000, 0, 0),
    };
    constexpr int kKinds = int(sizeof kinds / sizeof kinds[0]);
    // Served from a thread of their own without a copy: "/hostile/N" is
    // kind N, and N past the kinds a body that never ends.
    EndlessHttpServer served([&kinds](const QByteArray& request) {
        const int kind = request.split(' ').value(1).split('/').last().toInt();
        if (kind >= kKinds)
            return EndlessHttpServer::Answer { "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n", {}, true };
        return EndlessHttpServer::Answer { "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                + QByteArray::number(kinds[kind].size()) + "\r\n\r\n",
            kinds[kind], false };
    });
    QMap<QString, QString> hostile;
    int endlessCount = 0;
    for (int i = 0; i < AdvPictureBatch::kMaxAdverts; ++i) {
        // Every seventh, a body that never ends.
        const int kind = i % (kKinds + 1);
        endlessCount += kind == kKinds ? 1 : 0;
        hostile.insert(served.url(QStringLiteral("/hostile/%1/%2").arg(i).arg(kind)), QString());
    }
    TestPictures::resetPeak();
    const qint64 before = TestPictures::residentKb();
    const double cpuBefore = processCpuSeconds();
    batch.fetch(hostile);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return done.size() == 1; }, 600s));
    // Those that never ended failed at the cap and are left out.
    EXPECT_EQ(done.at(0).size(), AdvPictureBatch::kMaxAdverts - endlessCount);
    EXPECT_GE(served.sent(), endlessCount * PictureFetcher::Limits().maxBytes);
    const double cpu = processCpuSeconds() - cpuBefore;
    const qint64 peakGrowthKb = TestPictures::peakResidentKb() - before;
    const qint64 heldKb = TestPictures::residentKb() - before;
    std::printf("20 hostile adverts: client %.2f s of CPU, %lld kB more at its peak, %lld kB held after\n", cpu,
        peakGrowthKb, heldKb);
    EXPECT_LT(cpu, 25.0);
    EXPECT_LT(peakGrowthKb, 100 * 1024);
    EXPECT_LT(heldKb, 100 * 1024);
    const QString cache = QFileInfo(PrivateFolder::cacheDir(QStringLiteral("pictures"))).absoluteFilePath();
    EXPECT_TRUE(QDir(cache).entryList({ QStringLiteral(".*") }, QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
