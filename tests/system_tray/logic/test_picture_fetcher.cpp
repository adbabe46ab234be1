#include "decode_thread_probe.h"
#include "endless_http_server.h"
#include "gzip_bomb.h"
#include "local_http_server.h"
#include "log_capture.h"
#include "paced_http_server.h"
#include "picture_fetcher.h"
#include "pool_drain.h"
#include "small_disk.h"
#include "stalling_server.h"
#include "test_env.h"
#include "test_pictures.h"
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSharedPointer>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <sys/statvfs.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QByteArray png(QRgb colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Two threads, short pauses; lives as long as the process, like the real pool.
ThreadPool::Pool* testPool()
{
    static auto* pool = new ThreadPool::Pool(2, 5ms);
    return pool;
}

// True when every fetch posted so far has ended, so none still holds a
// thread; the answers it sent are then in this thread's event queue.
bool allPoolThreadsFree()
{
    return TestEnv::poolDrained(testPool(), 2);
}

class PictureFetcherTest : public ::testing::Test
{
protected:
    PictureFetcherTest() : fetcher("user_icon")
    {
        fetcher.setPool(testPool());
        PictureFetcher::Limits limits;
        limits.timeout = 500ms;
        limits.maxBytes = 1024 * 1024;
        fetcher.setLimits(limits);
        fetcher.setClock([this] { return now; });
    }

    LocalHttpServer server;
    PictureFetcher fetcher;
    QSignalSpy fetched{&fetcher, &PictureFetcher::sglFetched};
    QSignalSpy failed{&fetcher, &PictureFetcher::sglFailed};
    std::int64_t now = 1000;
};

TEST_F(PictureFetcherTest, KeepsThePictureInThePrivateCacheAndFetchesAnAddressOnce)
{
    server.setBody("/a.png", png(qRgb(255, 0, 0)), "image/png");
    fetcher.setUrl(server.url("/a.png"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() == 1; }));

    const QString path = fetched.at(0).at(0).toString();
    EXPECT_EQ(path, fetcher.filePath());
    EXPECT_EQ(QImage(path).pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_TRUE(path.startsWith(TestEnv::sandbox() + "/home/.cache/VTL/pictures/"));
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).permissions() & 0x0077, 0);  // no group or other rights
    EXPECT_TRUE(fetcher.loaded());

    fetcher.setUrl(server.url("/a.png"));
    ASSERT_TRUE(allPoolThreadsFree());
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestedPaths().size(), 1);
    EXPECT_EQ(fetched.size(), 1);
}

// A cache on the user's disk that keeps no modes (NTFS through ntfs-3g
// without "permissions": every folder shows 0777, whatever chmod answers)
// holds the pictures all the same: there is nothing more private to be had
// on it, and without a cache no picture would show.
TEST_F(PictureFetcherTest, ACacheOnADiskThatKeepsNoModesStillHoldsThePictures)
{
    QString why;
    const std::unique_ptr<SmallDisk> disk = SmallDisk::ntfs(qint64(128) << 20, ::geteuid(), ::getegid(), why);
    if (!disk->mounted)
        GTEST_SKIP() << why.toStdString();
    const TestEnv::ScopedEnv cache("XDG_CACHE_HOME", disk->folder + "/cache");
    server.setBody("/a.png", png(qRgb(0, 0, 255)), "image/png");
    fetcher.setUrl(server.url("/a.png"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() == 1 || failed.size() == 1; }));
    ASSERT_EQ(fetched.size(), 1) << "no picture";
    EXPECT_EQ(fetcher.filePath(), disk->folder + "/cache/VTL/pictures/user_icon");
    EXPECT_EQ(QImage(fetcher.filePath()).pixel(0, 0), qRgb(0, 0, 255));

    // Anyone may plant a link in a folder that keeps no modes: a fetch's file
    // is made new, never opened through a name that is already there.
    const QString dir = QFileInfo(fetcher.filePath()).absolutePath();
    QFile target(TestEnv::freshDir("link-target") + "/kept");
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("kept");
    target.close();
    for (const char* planted : { ".user_icon.XXXXXX", ".user_icon", ".user_icon.part", "user_icon.part" })
        if (!QFile::link(target.fileName(), dir + "/" + planted))
            GTEST_SKIP() << "no links on this disk";
    server.setBody("/b.png", png(qRgb(0, 255, 0)), "image/png");
    fetcher.setUrl(server.url("/b.png"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() == 2 || failed.size() == 1; }));
    ASSERT_EQ(fetched.size(), 2);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), "kept") << "written through a planted link";
    target.close();
    EXPECT_FALSE(QFileInfo(fetcher.filePath()).isSymLink());
    EXPECT_EQ(QImage(fetcher.filePath()).pixel(0, 0), qRgb(0, 255, 0));

    // Nor is a name that a fetch had: a link planted at exactly the name of
    // a fetch's file, read while it stalled, is not taken by the next fetch.
    const QStringList before = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    PictureFetcher::Limits limits;
    limits.timeout = 60s; // the stall ends when its server goes
    limits.maxBytes = 1024 * 1024;
    fetcher.setLimits(limits);
    auto stalling = std::make_unique<StallingServer>();
    failed.clear();
    fetcher.setUrl(stalling->url());
    QString name;
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        for (const QString& entry : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (!before.contains(entry))
                name = entry;
        return !name.isEmpty() && stalling->connections() == 1;
    }));
    stalling.reset();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return failed.size() == 1; }));
    ASSERT_FALSE(QFileInfo::exists(dir + "/" + name)) << "nothing of a failed fetch stays";
    ASSERT_TRUE(QFile::link(target.fileName(), dir + "/" + name));
    server.setBody("/c.png", png(qRgb(255, 0, 255)), "image/png");
    fetcher.setUrl(server.url("/c.png"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() == 3 || failed.size() == 2; }));
    ASSERT_EQ(fetched.size(), 3);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), "kept") << "written through a link planted at " << name.toStdString();
    EXPECT_EQ(QImage(fetcher.filePath()).pixel(0, 0), qRgb(255, 0, 255));
}

TEST_F(PictureFetcherTest, OnlyTheCurrentAddressIsAppliedAndOneFetchIsOutAtATime)
{
    server.setBody("/old.png", png(qRgb(0, 0, 255)), "image/png");
    server.setBody("/new.png", png(qRgb(0, 255, 0)), "image/png");
    fetcher.setUrl(server.url("/old.png"));
    fetcher.setUrl(server.url("/new.png"));  // before the first job is back
    ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() == 1; }));

    EXPECT_EQ(server.requestedPaths(), (QList<QByteArray>{"/old.png", "/new.png"}));
    EXPECT_EQ(QImage(fetcher.filePath()).pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_TRUE(failed.isEmpty());
}

TEST_F(PictureFetcherTest, BadAddressesAndAnswersEndInFailureWithNoFileAndNoThreadHeld)
{
    fetcher.setCacheDir(TestEnv::freshDir("bad"));
    StallingServer stalling;
    const QByteArray big(50 * 1024 * 1024, 'x');
    server.setRawResponse("/announced.png", "HTTP/1.1 200 OK\r\nContent-Length: 52428800\r\n\r\n");
    server.setRawResponse("/streamed.png", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big);
    const QStringList addresses = {
        QString(),
        "file:///etc/passwd",
        "ftp://127.0.0.1/a.png",
        server.url("/missing.png"),
        server.url("/announced.png"),
        server.url("/streamed.png"),
        stalling.url(),
    };
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        failed.clear();
        fetcher.setUrl(address);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return failed.size() == 1; }, 20s));
        EXPECT_FALSE(fetcher.loaded());
        EXPECT_FALSE(QFile::exists(fetcher.filePath()));
    }
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_TRUE(QDir(QFileInfo(fetcher.filePath()).absolutePath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(allPoolThreadsFree());
}

// What came from the address is its answer even when it is no picture: it
// arrives as nothing, and only a changed address is fetched again.
TEST_F(PictureFetcherTest, AnAnswerThatDoesNotDecodeArrivesAsNothingAndIsNotFetchedAgain)
{
    server.setBody("/text.png", "not a picture at all");
    server.setBody("/other.png", png(qRgb(9, 9, 9)), "image/png");
    const QString text = server.url("/text.png");
    fetcher.setUrl(text);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() + failed.size() == 1; }));
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_TRUE(fetched.at(0).at(1).value<QImage>().isNull());
    EXPECT_TRUE(fetcher.loaded());
    EXPECT_TRUE(fetcher.picture().isNull());

    now += 3'600'000;
    fetcher.setUrl(text);
    ASSERT_TRUE(allPoolThreadsFree());
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestedPaths(), QList<QByteArray>{"/text.png"});

    fetcher.setUrl(server.url("/other.png"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() == 2; }));
    fetcher.setUrl(text);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() == 3; }));
    EXPECT_EQ(server.requestedPaths(), (QList<QByteArray>{"/text.png", "/other.png", "/text.png"}));
    EXPECT_TRUE(failed.isEmpty());
}

TEST_F(PictureFetcherTest, SameAddressIsTriedAgainOnlyAfterTheRetryDelay)
{
    const QString address = server.url("/later.png");
    fetcher.setUrl(address);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return failed.size() == 1; }));

    server.setBody("/later.png", png(qRgb(1, 2, 3)), "image/png");
    now += 59'999;
    fetcher.setUrl(address);
    ASSERT_TRUE(allPoolThreadsFree());
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestedPaths().size(), 1);

    now += 1;
    fetcher.setUrl(address);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() == 1; }));
    EXPECT_EQ(server.requestedPaths().size(), 2);
}

// A body goes to the cache file as it arrives, never whole into memory: an
// answer that never ends stops at the cap, and what it wrote goes with it.
TEST_F(PictureFetcherTest, AnEndlessBodyStopsAtItsCapOnDiskNotInMemory)
{
    const QString dir = TestEnv::freshDir("endless");
    fetcher.setCacheDir(dir);
    PictureFetcher::Limits limits;
    limits.timeout = 60s;
    limits.maxBytes = qint64(64) << 20;
    fetcher.setLimits(limits);
    EndlessHttpServer endless(QByteArray("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n"));
    LogCapture log;
    TestPictures::resetPeak();
    const qint64 before = TestPictures::residentKb();
    fetcher.setUrl(endless.url("/advert.png"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return failed.size() == 1; }, 60s));
    EXPECT_LT(TestPictures::peakResidentKb() - before, 16 * 1024) << "of the process's memory";
    EXPECT_GE(endless.sent(), limits.maxBytes) << "the body read up to its cap";
    EXPECT_TRUE(log.mentions(QStringLiteral("返回数据超过上限 %1 字节").arg(limits.maxBytes)));
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Pictures as heavy as real ones (a camera's 24 MP JPEG with its noise,
// 11 MB; a 4K render with its grain, 21 MB) are within the cap of the
// service's pictures and arrive decoded at their shown size, the process
// growing by far less than their weight.
TEST_F(PictureFetcherTest, PicturesAsHeavyAsRealOnesArriveWithoutBeingHeld)
{
    fetcher.setTarget({ QSize(56, 56), Qt::KeepAspectRatio, Qt::SmoothTransformation });
    PictureFetcher::Limits limits; // the service pictures' own cap
    limits.timeout = 60s;
    fetcher.setLimits(limits);
    const struct
    {
        const char* name;
        QSize arrives;
    } cases[] = {
        { "grain-jpeg-q95-6000x4000.jpg", QSize(56, 37) },
        { "grain-png8-rgb-3840x2160.png", QSize(56, 31) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(TestPictures::written(c.name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray body = file.readAll();
        // Sent from a thread of its own without a copy.
        EndlessHttpServer served([&body](const QByteArray&) {
            return EndlessHttpServer::Answer {
                "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n", body, false, {}
            };
        });
        fetched.clear();
        failed.clear();
        TestPictures::resetPeak();
        const qint64 before = TestPictures::residentKb();
        fetcher.setUrl(served.url(QStringLiteral("/%1").arg(c.name)));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() + failed.size() == 1; }, 60s));
        ASSERT_EQ(fetched.size(), 1);
        EXPECT_EQ(fetcher.picture().size(), c.arrives);
        EXPECT_EQ(QFileInfo(fetcher.filePath()).size(), body.size());
        EXPECT_LT(TestPictures::peakResidentKb() - before, 16 * 1024) << "of the process's memory";
    }
}

// The room on the cache's disk is weighed against the length an answer
// declares before anything is written, and against the body as it grows
// when it declares none: a picture that does not fit is logged as such, and
// nothing of it stays on the disk, also where the fetch's file has a name
// from the start (an NTFS disk through FUSE: no unnamed files).
TEST_F(PictureFetcherTest, APictureThatDoesNotFitOnItsDiskIsRefusedAndLeavesNothing)
{
    PictureFetcher::Limits limits;
    limits.timeout = 20s;
    fetcher.setLimits(limits); // the pictures' own cap, far above the disks' room
    server.setBody("/fits.png", png(qRgb(1, 2, 3)), "image/png");
    for (const char* kind : { "tmpfs", "ntfs" }) {
        SCOPED_TRACE(kind);
        QString why;
        std::unique_ptr<SmallDisk> disk = QByteArray(kind) == "tmpfs"
            ? std::make_unique<SmallDisk>(limits.diskMargin + (qint64(4) << 20))
            : SmallDisk::ntfs(limits.diskMargin + (qint64(8) << 20), getuid(), getgid(), why);
        if (!disk->mounted) {
            std::printf("skipped %s: %s\n", kind, why.isEmpty() ? "not mounted" : qPrintable(why));
            continue;
        }
        fetcher.setCacheDir(disk->folder);
        const qint64 room = disk->free().bytes;
        // One MiB more than the room left above the margin.
        const QByteArray big(int(room - limits.diskMargin + (1 << 20)), 'x');
        const QByteArray declared = QByteArray("/declared_") + kind + ".png";
        const QByteArray streamed = QByteArray("/streamed_") + kind + ".png";
        server.setBody(declared, big, "image/png");
        server.setRawResponse(streamed, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big);
        const struct
        {
            QByteArray path;
            QString line; // the start of the no-room line; empty: fetched
        } cases[] = {
            { declared, QStringLiteral("磁盘空间不足: 图片需要 %1 字节, 可用 ").arg(big.size()) },
            { streamed, QStringLiteral("磁盘空间不足: 图片需要 ") },
            { "/fits.png", QString() },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path.toStdString());
            fetched.clear();
            failed.clear();
            LogCapture log;
            fetcher.setUrl(server.url(c.path));
            ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() + failed.size() == 1; }, 30s));
            EXPECT_EQ(fetched.size(), c.line.isEmpty() ? 1 : 0);
            if (c.line.isEmpty())
                continue;
            EXPECT_TRUE(log.mentions(
                QStringLiteral("W picture user_icon not fetched from %1: %2").arg(server.url(c.path), c.line)))
                << log.lines().join('\n').toStdString();
            EXPECT_TRUE(QDir(disk->folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
            // NTFS keeps the record of a file once made.
            EXPECT_GT(disk->free().bytes, room - (qint64(256) << 10));
        }
        EXPECT_TRUE(fetcher.loaded());
        // The next disk's fetcher starts from no address.
        fetcher.setUrl(QString());
    }
}

// What a client killed while it fetched left in the cache (its fetch's file,
// up to a picture's cap) goes before the next run's first fetch writes there;
// the pictures themselves and anything else stay.
TEST_F(PictureFetcherTest, WhatAKilledFetchLeftInTheCacheIsRemoved)
{
    const QString dir = TestEnv::freshDir("leftovers");
    fetcher.setCacheDir(dir);
    for (const char* name : { ".adv_3.Ab12Cd", ".user_icon.xYz987", "adv_0", "qr_customer", ".hidden" }) {
        QFile file(dir + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left");
    }
    server.setBody("/a.png", png(qRgb(4, 5, 6)), "image/png");
    fetcher.setUrl(server.url("/a.png"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() == 1; }));
    QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, QStringList({ ".hidden", "adv_0", "qr_customer", "user_icon" }));
}

// An avatar or advert sent as gzip that inflates to a gigabyte is taken as
// the bytes sent: the client asks for no compression and inflates nothing.
// Sent only when asked for, the server sends the gigabyte plain, which fails
// at the cap; sent regardless, the megabyte arrives as an answer that is no
// picture. Either way the fetch ends at once and memory stays near the cap.
TEST_F(PictureFetcherTest, ACompressedAnswerIsTakenAsSentWithinTheCap)
{
    struct Case
    {
        const char* name;
        GzipBomb::Sends sends;
        bool announced;
        bool fetched; // false: failed at the cap
    };
    const Case cases[] = {
        { "gzip when asked, length announced", GzipBomb::Sends::WhenAsked, true, false },
        { "gzip when asked, no length", GzipBomb::Sends::WhenAsked, false, false },
        { "gzip regardless, length announced", GzipBomb::Sends::Regardless, true, true },
        { "gzip regardless, no length", GzipBomb::Sends::Regardless, false, true },
    };
    PictureFetcher::Limits limits; // the service pictures' own cap
    limits.timeout = 8s;
    fetcher.setLimits(limits);
    GzipBomb::body(); // built before the memory is measured
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndlessHttpServer bomb(
            [c](const QByteArray& request) { return GzipBomb::answer(request, c.sends, c.announced); });
        fetched.clear();
        failed.clear();
        LogCapture log;
        TestPictures::resetPeak();
        const qint64 before = TestPictures::residentKb();
        fetcher.setUrl(bomb.url("/avatar.png?token=secret"));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() + failed.size() == 1; }, 20s));
        EXPECT_LT(TestPictures::peakResidentKb() - before, 64 * 1024);
        ASSERT_EQ(fetched.size(), c.fetched ? 1 : 0);
        if (c.fetched) {
            EXPECT_TRUE(fetcher.picture().isNull());
            EXPECT_EQ(QFileInfo(fetcher.filePath()).size(), GzipBomb::body().size());
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("E 返回数据超过上限 %1 字节, 已中止请求: %2")
                                         .arg(limits.maxBytes)
                                         .arg(bomb.url("/avatar.png"))))
                << log.lines().join('\n').toStdString();
        }
        // The toolkit may send a request again when its connection ends early.
        ASSERT_FALSE(bomb.requests().isEmpty());
        for (const QByteArray& request : bomb.requests())
            EXPECT_EQ(EndlessHttpServer::header(request, "Accept-Encoding").toStdString(), "identity");
    }
}

} // namespace

namespace {

// The window takes the picture decoded at the size it shows it at; a picture
// whose header names more than 8192 pixels a side is refused undecoded and
// arrives as nothing.
TEST_F(PictureFetcherTest, ThePictureArrivesAtItsShownSizeAndAnOversizedOneIsRefused)
{
    struct Case
    {
        const char* name;
        QSize size;
        QSize arrives; // 0 x 0: refused, a null picture
    };
    const Case cases[] = {
        { "wide", QSize(1200, 600), QSize(56, 28) },
        { "small", QSize(40, 40), QSize(40, 40) },
        { "over the limit", QSize(20000, 20000), QSize(0, 0) },
    };
    fetcher.setTarget({ QSize(56, 56), Qt::KeepAspectRatio, Qt::SmoothTransformation });
    PictureFetcher::Limits limits;
    limits.timeout = 5s;
    fetcher.setLimits(limits); // the size cap of the service's pictures: the header decides here
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = QByteArray("/") + QByteArray(c.name).replace(' ', '_') + ".png";
        server.setBody(path, TestPictures::blankPng(c.size.width(), c.size.height()), "image/png");
        fetched.clear();
        failed.clear();
        fetcher.setUrl(server.url(path));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() + failed.size() == 1; }));
        ASSERT_EQ(fetched.size(), 1);
        EXPECT_EQ(fetched.at(0).at(1).value<QImage>().size(), c.arrives);
        EXPECT_EQ(fetcher.picture().size(), c.arrives);
    }
}

// The download (up to its time-out) and the decode run on a pool thread: with
// the pool's one thread busy nothing is requested, and the picture is read
// and its decoder program run from that thread once it is free.
TEST_F(PictureFetcherTest, DownloadAndDecodeWaitForAPoolThread)
{
    // The decoder program has no reader of the probe's format: one that
    // answers its 4 x 4 pixels stands in for it.
    const QString app = TestEnv::freshDir("probe_app");
    QFile decoder(app + "/vtl_picture_decoder");
    ASSERT_TRUE(decoder.open(QIODevice::WriteOnly));
    decoder.write("#!/bin/sh\nprintf '\\004\\0\\0\\0\\004\\0\\0\\0\\004\\0\\0\\0\\020\\0\\0\\0'\n"
                  "head -c 64 /dev/zero\n");
    decoder.close();
    decoder.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    TestEnv::ScopedEnv appDir("VTL_APP_DIR", app);

    static auto* onePool = new ThreadPool::Pool(1, 1ms);
    fetcher.setPool(onePool);
    server.setBody("/probe", DecodeThreadProbe::picture(), "application/octet-stream");

    auto poolThread = std::make_shared<std::thread::id>();
    auto busy = std::make_shared<std::atomic<int>>(0);  // 1 held, 2 released
    onePool->post([poolThread, busy] {
        *poolThread = std::this_thread::get_id();
        *busy = 1;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (*busy == 1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(TestEnv::waitUntil([busy] { return *busy == 1; }));

    fetcher.setUrl(server.url("/probe"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requestedPaths().isEmpty()) << "downloaded by the caller";
    EXPECT_TRUE(fetched.isEmpty());

    *busy = 2;
    ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() + failed.size() == 1; }));
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_EQ(fetcher.picture().size(), QSize(4, 4));
    EXPECT_EQ(DecodeThreadProbe::lastDecodedOn(), *poolThread) << "decoded elsewhere than on the pool thread";
    EXPECT_NE(DecodeThreadProbe::lastDecodedOn(), std::this_thread::get_id());
}

// A decode stopped for its time (the CPU limit met on a busy machine) is
// tried again from the cached body, later each time, and the picture then
// arrives without a second download; a picture that keeps meeting its limit
// is given up after the last try.
TEST_F(PictureFetcherTest, ADecodeStoppedForItsTimeIsTriedAgainLater)
{
    // The decoder, stopped at its CPU limit in its first stopsBefore runs. It
    // may write no file: each run leaves a folder.
    const QString app = TestEnv::freshDir("stopped_app");
    const QByteArray runs = QFile::encodeName(TestEnv::freshDir("stopped_runs"));
    const auto decoderStoppedFor = [&](int stopsBefore) {
        QDir(QString::fromLocal8Bit(runs)).removeRecursively();
        QDir().mkpath(QString::fromLocal8Bit(runs));
        QFile script(app + "/vtl_picture_decoder");
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nn=1\nwhile ! mkdir '" + runs + "'/$n 2>/dev/null; do n=$((n + 1)); done\n[ $n -gt "
            + QByteArray::number(stopsBefore) + " ] || kill -XCPU $$\nexec '"
            + QFile::encodeName(TestEnv::binDir() + "/vtl_picture_decoder") + "' \"$@\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    };
    const auto runCount = [&] {
        return QDir(QString::fromLocal8Bit(runs)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    TestEnv::ScopedEnv appDir("VTL_APP_DIR", app);
    PictureFetcher::Limits limits;
    limits.timeout = 5s;
    limits.decodeRetryDelay = 20ms;
    limits.decodeTries = 4;
    fetcher.setLimits(limits);
    server.setBody("/busy.png", png(qRgb(0, 200, 0)), "image/png");
    server.setBody("/hopeless.png", png(qRgb(200, 0, 0)), "image/png");

    decoderStoppedFor(2);
    fetcher.setUrl(server.url("/busy.png"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() == 2; }));
    EXPECT_TRUE(fetched.at(0).at(1).value<QImage>().isNull());
    EXPECT_EQ(fetched.at(1).at(1).value<QImage>().pixel(0, 0), qRgb(0, 200, 0));
    EXPECT_EQ(fetcher.picture().size(), QSize(4, 4));
    EXPECT_EQ(runCount(), 3);
    EXPECT_EQ(server.requestedPaths(), QList<QByteArray>{"/busy.png"});

    LogCapture log;
    decoderStoppedFor(100);
    fetcher.setUrl(server.url("/hopeless.png"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return log.mentions("not decoded in 4 tries, not tried again"); }));
    EXPECT_EQ(runCount(), 4);
    EXPECT_TRUE(fetcher.picture().isNull());
    EXPECT_EQ(fetched.size(), 3);
}

} // namespace

namespace {

// A file of random bytes of the size: a body no disk compresses.
QString randomFile(const QString& name, qint64 bytes)
{
    const QString path = TestEnv::freshDir("bodies") + "/" + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, '\0');
    for (qint64 done = 0; done < bytes; done += block.size()) {
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(std::rand());
        file.write(block.constData(), qMin<qint64>(block.size(), bytes - done));
    }
    return path;
}

} // namespace

// A picture that keeps arriving is waited for, however long its line takes
// past the time-out (here 5 s, each line twice that): pictures of real
// weight through lines of a few MB/s show. A body that stalls for the
// time-out, or trickles below the pace over its window, fails as before.
TEST_F(PictureFetcherTest, APictureThatKeepsArrivingIsWaitedForAndAStallOrATrickleIsNot)
{
    fetcher.setCacheDir(TestEnv::freshDir("paced"));
    fetcher.setTarget({ QSize(56, 56), Qt::KeepAspectRatio, Qt::SmoothTransformation });
    PictureFetcher::Limits limits; // the service pictures' cap
    // Seconds of room for a server or a client starved on a busy machine.
    limits.timeout = 5s;
    limits.paceWindow = 5s;
    fetcher.setLimits(limits);
    // A camera's JPEG of 0.8 MB, seven seconds at 110 KiB/s: not far above
    // the pace, and slower than any line of a few MB/s.
    const QString camera = TestEnv::freshDir("camera") + "/camera.jpg";
    {
        QFile written(camera);
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        written.write(TestPictures::noisyCameraJpeg(2000, 1500, 90));
    }
    const struct
    {
        QString file;
        qint64 bytesPerSecond;
        QSize arrives;
    } lines[] = {
        { TestPictures::written("grain-jpeg-q95-6000x4000.jpg"), 1'000'000, QSize(56, 37) },
        { TestPictures::written("grain-png8-rgb-3840x2160.png"), 2'000'000, QSize(56, 31) },
        { camera, 110 * 1024, QSize(56, 42) },
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.file.toStdString());
        const QString& file = line.file;
        PacedHttpServer paced(line.bytesPerSecond);
        paced.serve("/picture", file);
        fetched.clear();
        failed.clear();
        fetcher.setUrl(paced.url("/picture"));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() + failed.size() == 1; }, 120s));
        ASSERT_EQ(fetched.size(), 1) << "the line takes " << QFileInfo(file).size() / line.bytesPerSecond << " s";
        EXPECT_EQ(fetcher.picture().size(), line.arrives);
        EXPECT_EQ(QFileInfo(fetcher.filePath()).size(), QFileInfo(file).size());
    }

    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 50000000\r\n\r\n";
    const struct
    {
        const char* name;
        EndlessHttpServer::Answer answer;
        std::chrono::milliseconds paceWindow;
        QString reason;
    } slow[] = {
        // A stall meets the pace too, a moment before the time-out, as its
        // window starts at the head; a window far longer leaves the time-out
        // alone to end it.
        { "a stall after 64 KiB", { head, {}, true, {}, 3600s }, 600s, QStringLiteral("time-out") },
        // 10 KiB a second, a sixth of the pace.
        { "a trickle", { head, {}, true, QByteArray(1024, 'x'), 100ms }, 5s,
            QStringLiteral("下载速度过低: 5000 ms 内仅收到 ") },
    };
    for (const auto& c : slow) {
        SCOPED_TRACE(c.name);
        limits.paceWindow = c.paceWindow;
        fetcher.setLimits(limits);
        EndlessHttpServer server([&c](const QByteArray&) { return c.answer; });
        fetched.clear();
        failed.clear();
        LogCapture log;
        fetcher.setUrl(server.url("/slow.png"));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() + failed.size() == 1; }, 60s));
        EXPECT_EQ(failed.size(), 1);
        EXPECT_TRUE(log.mentions(QStringLiteral("not fetched from %1: %2").arg(server.url("/slow.png"), c.reason)))
            << log.lines().join('\n').toStdString();
        EXPECT_TRUE(TestEnv::waitUntil([&] { return server.hangUps() == 1; })) << "the connection is still read";
    }
}

// Pictures that fetch at once never take the margin of the disk together:
// each counts what the others still need of their declared lengths, beside
// the files already there (the picture a fetch replaces stays until the new
// one is whole). Three fetches of 16 MiB on 40 MiB above the margin: two
// arrive, the third does not fit and says so, and the disk's room never falls
// below the margin.
TEST_F(PictureFetcherTest, ThreeFetchesAtOnceLeaveTheMarginFree)
{
    const qint64 margin = PictureFetcher::Limits().diskMargin;
    SmallDisk disk(margin + (qint64(40) << 20));
    ASSERT_TRUE(disk.mounted);
    const QString body = randomFile("body", qint64(16) << 20);
    // Each takes 2 s on its line, so the three run at once.
    PacedHttpServer line(8 << 20);
    auto* pool = new ThreadPool::Pool(3, 0ms); // lives with the process, as the real one
    QList<QSharedPointer<PictureFetcher>> fetchers;
    int arrived = 0;
    int refused = 0;
    LogCapture log;
    for (const char* name : { "user_icon", "qr_customer", "adv_0" }) {
        auto picture = QSharedPointer<PictureFetcher>::create(name);
        picture->setPool(pool);
        picture->setCacheDir(disk.folder);
        QObject::connect(picture.data(), &PictureFetcher::sglFetched, [&] { ++arrived; });
        QObject::connect(picture.data(), &PictureFetcher::sglFailed, [&] { ++refused; });
        line.serve(QByteArray("/") + name, body);
        fetchers.append(picture);
    }
    for (const auto& picture : fetchers)
        picture->setUrl(line.url("/" + picture->filePath().section('/', -1).toLatin1()));
    qint64 least = disk.free().bytes;
    ASSERT_TRUE(TestEnv::waitUntil(
        [&] {
            least = qMin(least, disk.free().bytes);
            return arrived + refused == 3;
        },
        60s));
    EXPECT_EQ(arrived, 2);
    EXPECT_EQ(refused, 1);
    EXPECT_GE(least, margin) << "bytes free at the least";
    EXPECT_TRUE(log.mentions(QStringLiteral(": 磁盘空间不足: 图片需要 %1 字节").arg(qint64(16) << 20)))
        << log.lines().join('\n').toStdString();
}

// The room counted is what the user may write, not the blocks ext4 keeps
// for the system, which root (as the suite runs) may write into: a picture
// that fits in the free blocks but not in those the user may take is
// refused.
TEST_F(PictureFetcherTest, TheRoomCountedIsTheUsersNotTheSystemsReserve)
{
    QString why;
    // 40 % kept for the system: far more than the margin and one picture.
    const std::unique_ptr<SmallDisk> disk = SmallDisk::ext4(qint64(192) << 20, why, { "-m", "40" });
    if (!disk->mounted)
        GTEST_SKIP() << why.toStdString();
    struct statvfs counts {};
    ASSERT_EQ(::statvfs(QFile::encodeName(disk->folder).constData(), &counts), 0);
    const qint64 userMay = qint64(counts.f_bavail) * qint64(counts.f_frsize);
    const qint64 free = qint64(counts.f_bfree) * qint64(counts.f_frsize);
    PictureFetcher::Limits limits;
    limits.timeout = 20s;
    fetcher.setLimits(limits);
    // Halfway between the two counts, above the margin.
    const qint64 length = (userMay + free) / 2 - limits.diskMargin;
    ASSERT_GT(length, userMay - limits.diskMargin);
    EndlessHttpServer server(QByteArray("HTTP/1.1 200 OK\r\nContent-Length: ") + QByteArray::number(length) + "\r\n\r\n");
    fetcher.setCacheDir(disk->folder + "/pictures");
    QDir().mkpath(disk->folder + "/pictures");
    LogCapture log;
    fetcher.setUrl(server.url("/reserve.png"));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() + failed.size() == 1; }, 60s));
    EXPECT_EQ(failed.size(), 1);
    EXPECT_TRUE(log.mentions(QStringLiteral("磁盘空间不足: 图片需要 %1 字节").arg(length)))
        << log.lines().join('\n').toStdString();
}

// The cache's pictures of an earlier run are never shown before they are
// fetched again: when the new run's avatar finds no room, they give way to
// it. A picture this run fetched stays, and so does what a link planted in
// the cache leads to. The avatar's own old picture stays until the new one
// is whole, and stays when the new one does not fit even so.
TEST_F(PictureFetcherTest, PicturesOfAnEarlierRunGiveWayToThisRunsAvatar)
{
    PictureFetcher::Limits limits;
    limits.timeout = 20s;
    fetcher.setLimits(limits);
    const struct
    {
        const char* name;
        qint64 avatar; // MiB
        bool arrives;
    } cases[] = {
        { "fits once the earlier run's advert goes", 16, true },
        { "does not fit even so", 40, false },
    };
    const QString linked = TestEnv::freshDir("linked") + "/kept";
    {
        QFile file(linked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(limits.diskMargin + (qint64(40) << 20));
        ASSERT_TRUE(disk.mounted);
        const QString dir = disk.folder + "/pictures";
        QDir().mkpath(dir);
        // What the earlier run left: an advert and the old avatar; and a
        // link someone planted.
        for (const auto& [name, mib] : { std::pair<const char*, int> { "adv_1", 14 }, { "user_icon", 2 } }) {
            QFile file(dir + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(QByteArray(mib << 20, name[0])), qint64(mib) << 20);
        }
        ASSERT_TRUE(QFile::link(linked, dir + "/adv_2"));
        fetcher.setCacheDir(dir);
        PacedHttpServer line(64 << 20);
        // This run's advert, fetched first.
        PictureFetcher advert("adv_0");
        advert.setPool(testPool());
        advert.setLimits(limits);
        advert.setCacheDir(dir);
        QSignalSpy advertFetched(&advert, &PictureFetcher::sglFetched);
        line.serve("/advert.jpg", randomFile("advert", qint64(14) << 20));
        advert.setUrl(line.url("/advert.jpg"));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return advertFetched.size() == 1; }));
        const QString body = randomFile("avatar", c.avatar << 20);
        line.serve("/avatar.jpg", body);
        fetched.clear();
        failed.clear();
        fetcher.setUrl(line.url("/avatar.jpg"));
        ASSERT_TRUE(TestEnv::waitUntil([&] { return fetched.size() + failed.size() == 1; }, 60s));
        EXPECT_EQ(fetched.size(), c.arrives ? 1 : 0);
        QFile avatar(dir + "/user_icon");
        ASSERT_TRUE(avatar.open(QIODevice::ReadOnly));
        EXPECT_EQ(avatar.size(), c.arrives ? c.avatar << 20 : qint64(2) << 20);
        EXPECT_EQ(avatar.read(1) == "u", !c.arrives) << "the old avatar stays until the new one is whole";
        EXPECT_GE(disk.free().bytes, limits.diskMargin);
        EXPECT_FALSE(QFileInfo::exists(dir + "/adv_1"));
        EXPECT_EQ(QFileInfo(dir + "/adv_0").size(), qint64(14) << 20) << "this run's advert";
        QFile kept(linked);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "kept");
        fetcher.setUrl(QString());
    }
}
