#include "picture_decoder.h"
#include "picture_process.h"
#include "test_env.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <sched.h>
#include <thread>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString decoder()
{
    return TestEnv::binDir() + "/vtl_picture_decoder";
}

// A program in place of the decoder: a shell script.
QString fakeDecoder(const QString& name, const QByteArray& body)
{
    const QString path = TestEnv::freshDir("fakes") + "/" + name;
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body + "\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    return path;
}

PictureWire::Request requestFor(const QByteArray& format, const QByteArray& body, const QSize& size)
{
    PictureWire::Request request;
    request.format = format;
    request.bodyBytes = body.size();
    request.size = size;
    request.smooth = false;
    request.allowance = PictureDecoder::allowance(request);
    return request;
}

// An answer head for 4 x 4 pixels at 32 bits (QImage::Format_RGB32 is 4),
// as printf writes it: width, height, format, bytes a row.
const QByteArray kHead4x4 = "printf '\\004\\0\\0\\0\\004\\0\\0\\0\\004\\0\\0\\0\\020\\0\\0\\0'";
const QByteArray kHead4x5 = "printf '\\004\\0\\0\\0\\005\\0\\0\\0\\004\\0\\0\\0\\020\\0\\0\\0'";

// A decoder that hits one of its kernel limits, or answers anything but the
// picture asked for, gives no picture, and says why.
TEST(PictureProcess, AChildThatFailsOrAnswersWronglyGivesNoPicture)
{
    const QByteArray jpeg = TestPictures::scansJpeg(8192, 10, true);
    const QByteArray png = TestPictures::blankPng(4096, 4096);
    const QByteArray tiny = TestPictures::blankPng(4, 4);
    PictureProcess::Limits oneSecond;
    oneSecond.cpuSeconds = 1;
    // Without the lack-of-CPU rule only the client's own end of a waiting
    // decoder ends it: the guard or the flood of messages.
    PictureProcess::Limits noHunger;
    noHunger.starvation = {};
    PictureProcess::Limits shortGuard = noHunger;
    shortGuard.wallGuard = std::chrono::seconds(1);
    PictureProcess::Limits shortHunger;
    shortHunger.starvation = { std::chrono::seconds(1), std::chrono::milliseconds(20) };
    // A descriptor the client holds open without close-on-exec.
    const int held = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(held, 3);
    const QByteArray clientFd = QByteArray::number(held);
    PictureWire::Request small = requestFor("png", png, QSize(4096, 4096));
    small.allowance = qint64(16) << 20;
    const struct
    {
        const char* name;
        QString program;
        PictureWire::Request request;
        QByteArray body;
        PictureProcess::Limits limits;
        std::string error;
        bool stopped = false; // for its time: worth a later try
        // The run is over within this of its start, the child ended by the
        // client long before it would end by itself (0: not timed).
        std::chrono::seconds endsWithin { 0 };
    } cases[] = {
        { "killed at its CPU limit", decoder(), requestFor("jpeg", jpeg, QSize(880, 550)), jpeg, oneSecond,
            "picture decoder stopped at its CPU limit of 1 s (SIGXCPU)", true },
        { "still running at the wall guard", fakeDecoder("waiting", "exec sleep 60"),
            requestFor("png", tiny, QSize(4, 4)), tiny, shortGuard, "picture decoder still running after 1 s, killed",
            true, std::chrono::seconds(11) },
        { "waiting without CPU", fakeDecoder("sleeping", "exec sleep 60"), requestFor("png", tiny, QSize(4, 4)), tiny,
            shortHunger, "picture decoder had less than 0.02 s of CPU in 1 s, stopped", true },
        { "a head taller than the picture", fakeDecoder("taller", kHead4x5 + "; head -c 80 /dev/zero"),
            requestFor("png", tiny, QSize(4, 4)), tiny, {},
            "picture decoder answered wrongly: answer of 4 x 5 in format 4 with 16 bytes a row, not a picture of "
            "4 x 4" },
        { "a flood of messages", fakeDecoder("chatty", "head -c 1000000 /dev/zero >&2; exec sleep 60"),
            requestFor("png", tiny, QSize(4, 4)), tiny, noHunger,
            "picture decoder wrote more than 64 KiB of messages, killed", false, std::chrono::seconds(10) },
        { "holding a descriptor of the client", fakeDecoder("leaky", "[ -e /proc/$$/fd/" + clientFd + " ] && exit 7; exit 6"),
            requestFor("png", tiny, QSize(4, 4)), tiny, {}, "picture decoder failed with exit code 6: " },
        { "stopped at its memory limit", decoder(), small, png, {},
            "picture decoder reached its memory limit of 16 MiB" },
        { "a head of another size", fakeDecoder("other_size", "head -c 16 /dev/zero"),
            requestFor("png", tiny, QSize(4, 4)), tiny, {},
            "picture decoder answered wrongly: answer of 0 x 0 in format 0 with 0 bytes a row, not a picture of "
            "4 x 4" },
        { "rows cut short", fakeDecoder("short", kHead4x4 + "; head -c 60 /dev/zero"),
            requestFor("png", tiny, QSize(4, 4)), tiny, {}, "picture decoder answered wrongly: answer cut short" },
        { "more than the picture", fakeDecoder("long", kHead4x4 + "; head -c 65 /dev/zero"),
            requestFor("png", tiny, QSize(4, 4)), tiny, {},
            "picture decoder answered wrongly: answer longer than a picture of 4 x 4" },
        { "without end", fakeDecoder("endless", "exec cat /dev/zero"), requestFor("png", tiny, QSize(4, 4)), tiny, {},
            "picture decoder answered wrongly: answer of 0 x 0 in format 0 with 0 bytes a row, not a picture of "
            "4 x 4" },
        { "a picture and a failure", fakeDecoder("failing", kHead4x4 + "; head -c 64 /dev/zero; exit 5"),
            requestFor("png", tiny, QSize(4, 4)), tiny, {}, "picture decoder failed with exit code 5: " },
        { "crashed", fakeDecoder("crashing", "kill -SEGV $$"), requestFor("png", tiny, QSize(4, 4)), tiny, {},
            "picture decoder ended by SIGSEGV" },
        { "not there", TestEnv::freshDir("nothing") + "/vtl_picture_decoder", requestFor("png", tiny, QSize(4, 4)),
            tiny, {}, "picture decoder not run: execvp: No such file or directory" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        bool stopped = !c.stopped;
        const auto start = std::chrono::steady_clock::now();
        const QImage image = PictureProcess::run(c.program, c.request, c.body, error, c.limits, &stopped);
        const auto took
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (c.endsWithin.count() > 0) {
            EXPECT_LT(took, c.endsWithin) << took.count() << " ms";
        }
        EXPECT_TRUE(image.isNull());
        // Past half its CPU a decoder runs only on idle time: on a machine
        // with none, the lack of CPU or the wall guard stops it before its
        // CPU limit does, and each is a stop for its time.
        const bool stoppedIdle = error.toStdString() == "picture decoder had less than 0.2 s of CPU in 10 s, stopped"
            || error.toStdString() == "picture decoder still running after 60 s, killed";
        if (c.stopped && stoppedIdle)
            EXPECT_NE(c.error.find("CPU limit"), std::string::npos);
        else
            EXPECT_EQ(error.toStdString(), c.error);
        EXPECT_EQ(stopped, c.stopped);
    }
    ::close(held);

    // The fake's good answer, for comparison, is a picture.
    QString error;
    const QImage image = PictureProcess::run(fakeDecoder("good", kHead4x4 + "; head -c 64 /dev/zero"),
        requestFor("png", tiny, QSize(4, 4)), tiny, error, {});
    EXPECT_EQ(image.size(), QSize(4, 4)) << error.toStdString();
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
}

// A picture shown smaller than itself is decoded at the size it is shown at
// where its reader can: a 16-bit PNG (averaged row by row as it is read), an
// 8-bit one and a JPEG each fit an allowance a quarter of what the whole
// picture takes (64 MiB at 32 bits); scaled fast, as an advert is, the
// picture is decoded whole and does not.
TEST(PictureProcess, APictureShownSmallIsDecodedAtItsShownSize)
{
    const QByteArray deep = TestPictures::blankPng(4096, 4096, 16, 6);
    const QByteArray png = TestPictures::blankPng(4096, 4096, 8, 6);
    const QByteArray jpeg = TestPictures::noisyCameraJpeg(4096, 4096, 90);
    const struct
    {
        const char* name;
        QByteArray format;
        QByteArray body;
        bool smooth;
        std::string error; // empty: shown
    } cases[] = {
        { "16-bit png shown smoothly", "png", deep, true, "" },
        { "8-bit png shown smoothly", "png", png, true, "" },
        { "jpeg shown smoothly", "jpeg", jpeg, true, "" },
        { "16-bit png shown fast", "png", deep, false, "picture decoder reached its memory limit of " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureWire::Request request = requestFor(c.format, c.body, QSize(56, 56));
        request.smooth = c.smooth;
        request.allowance = (qint64(16) << 20) + c.body.size();
        QString error;
        const QImage image = PictureProcess::run(decoder(), request, c.body, error, {});
        EXPECT_EQ(error.toStdString().substr(0, c.error.size()), c.error);
        EXPECT_EQ(image.size(), c.error.empty() ? QSize(56, 56) : QSize(0, 0));
    }
}

// Whether every thread of a running picture decoder of this process is at
// the lowest priority (SCHED_IDLE, field 41 of its stat, and nice 19, field
// 19).
bool decoderRunsIdle()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + "/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            const QString proc = "/proc/" + QString::fromLatin1(pid.trimmed());
            if (pid.trimmed().isEmpty() || !QFileInfo(proc + "/exe").symLinkTarget().endsWith("vtl_picture_decoder"))
                continue;
            const QDir threads(proc + "/task");
            const QStringList ids = threads.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            bool allIdle = !ids.isEmpty();
            for (const QString& id : ids) {
                QFile stat(threads.filePath(id + "/stat"));
                const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
                const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                allIdle = allIdle && fields.size() > 38 && fields[38].toInt() == SCHED_IDLE && fields[16].toInt() == 19;
            }
            if (allIdle)
                return true;
        }
    }
    return false;
}

// A decode that takes more than half of its CPU limit goes on at the lowest
// priority: a hostile picture takes what the machine leaves idle.
TEST(PictureProcess, PastHalfItsCpuADecoderTakesOnlyIdleTime)
{
    const QByteArray jpeg = TestPictures::scansJpeg(8192, 10, true); // seconds of CPU
    PictureProcess::Limits limits;
    limits.cpuSeconds = 2;
    std::atomic<bool> done { false };
    std::thread decoding([&] {
        QString error;
        PictureProcess::run(decoder(), requestFor("jpeg", jpeg, QSize(880, 550)), jpeg, error, limits);
        done = true;
    });
    bool idle = false;
    EXPECT_TRUE(TestEnv::waitUntil([&] { return (idle = idle || decoderRunsIdle()) || done; }));
    decoding.join();
    EXPECT_TRUE(idle) << "ended without going to the lowest priority";
}

// At the lowest priority on a core with no idle time (a busy thread of this
// test's beside it on the one core both may use), a decoder gets next to no
// CPU: it is stopped for that within moments, its picture worth a later try,
// instead of holding its lane until the wall guard.
TEST(PictureProcess, ADecoderLeftWithoutCpuIsStoppedBeforeTheWallGuard)
{
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int core = 0;
    while (!CPU_ISSET(core, &allowed))
        ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    std::atomic<bool> done { false };
    std::thread busy([&] {
        ::sched_setaffinity(0, sizeof one, &one);
        while (!done) { }
    });
    const QByteArray jpeg = TestPictures::scansJpeg(8192, 10, true); // seconds of CPU
    PictureProcess::Limits limits;
    limits.cpuSeconds = 2;
    limits.starvation = { std::chrono::seconds(2), std::chrono::milliseconds(40) };
    QString error;
    bool stopped = false;
    // The decoder keeps the core of the thread that starts it.
    std::thread decoding([&] {
        ::sched_setaffinity(0, sizeof one, &one);
        PictureProcess::run(decoder(), requestFor("jpeg", jpeg, QSize(880, 550)), jpeg, error, limits, &stopped);
    });
    decoding.join();
    done = true;
    busy.join();
    EXPECT_EQ(error.toStdString(), "picture decoder had less than 0.04 s of CPU in 2 s, stopped");
    EXPECT_TRUE(stopped);
}

} // namespace
