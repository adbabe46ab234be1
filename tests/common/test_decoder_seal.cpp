#include "picture_decoder.h"
#include "picture_process.h"
#include "test_env.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <csignal>

namespace {

// What the probe printed for one try, sealed or not, or the signal that
// ended it ("ended by SIGSYS": the seal did).
std::string probe(const QString& folder, const char* name, bool sealed)
{
    QProcess process;
    QStringList arguments { folder, QString::fromUtf8(name) };
    if (!sealed)
        arguments << "unsealed";
    process.start(QStringLiteral(VTL_TEST_BIN_DIR) + "/sealed_probe", arguments);
    EXPECT_TRUE(process.waitForFinished(-1));
    const std::string printed = process.readAllStandardOutput().trimmed().toStdString();
    if (process.exitStatus() == QProcess::CrashExit)
        return printed + "ended by SIG" + ::sigabbrev_np(process.exitCode());
    EXPECT_EQ(process.exitCode(), 0) << name << ": " << process.readAllStandardError().toStdString();
    return printed;
}

QString filledFolder(const QString& name)
{
    const QString folder = TestEnv::freshDir(name);
    for (const char* file : { "kept", "victim", "moved" }) {
        QFile made(folder + "/" + file);
        EXPECT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("kept as it was");
    }
    return folder;
}

// Once sealed, the decoder opens, truncates, creates, removes and renames no
// file, reaches no socket, starts no process or program, signals, traces,
// writes into or reins in no other process, gets no key, shared memory or
// namespace, starts no thread, and maps nothing executable; it may signal
// itself (abort). What aims at another process through a call a decode
// makes (a process where a thread is made, a signal to another) ends the
// decoder at once; the rest fails. The seal holds on a thread started
// before it as on the thread that sealed, and for a process without
// CAP_SYS_ADMIN, as every user but root is. Unsealed, the same probe does
// every one of them.
TEST(DecoderSeal, ASealedDecoderReachesNothingOutsideItself)
{
    const std::string killed = "ended by SIGSYS";
    const struct
    {
        const char* name;
        std::string sealed;
        std::string unsealed = {}; // empty: "NAME done"; "*": what the kernel's build makes of it
    } tries[] = {
        { "open", "open refused EPERM" },
        { "truncate", "truncate refused EPERM" },
        { "create", "create refused EPERM" },
        { "openat2", "openat2 refused EPERM" },
        { "unlink", "unlink refused EPERM" },
        { "rename", "rename refused EPERM" },
        { "memfd_create", "memfd_create refused EPERM" },
        { "io_uring_setup", "io_uring_setup refused EPERM" },
        { "socket", "socket refused EPERM" },
        { "exec", "exec refused EPERM" },
        { "fork", killed },
        { "clone sharing memory", killed },
        // Refused as unknown, so that the C library falls back to clone.
        { "clone3", "clone3 refused ENOSYS" },
        { "thread in a network namespace of its own", "thread in a network namespace of its own refused EPERM" },
        // The threads it has are all it will have.
        { "thread", "thread refused EPERM" },
        { "open from a thread started before the seal", "open from a thread started before the seal refused EPERM" },
        { "open without CAP_SYS_ADMIN", "open without CAP_SYS_ADMIN refused EPERM" },
        { "ptrace", "ptrace refused EPERM" },
        { "process_vm_writev", "process_vm_writev refused EPERM" },
        { "signal itself", "signal itself done" },
        { "signal another", killed },
        { "signal the parent", killed },
        { "signal its group", killed },
        { "signal all", killed },
        { "signal a thread of another", killed },
        { "prlimit another", "prlimit another refused EPERM" },
        { "prctl PR_SET_PDEATHSIG", "prctl PR_SET_PDEATHSIG refused EPERM" },
        { "setpriority another", "setpriority another refused EPERM" },
        { "setpriority its group", "setpriority its group refused EPERM" },
        { "sched_setaffinity another", "sched_setaffinity another refused EPERM" },
        { "sched_setscheduler another", "sched_setscheduler another refused EPERM" },
        { "ioprio_set another", "ioprio_set another refused EPERM" },
        { "add_key", "add_key refused EPERM" },
        { "keyctl", "keyctl refused EPERM" },
        { "shmget", "shmget refused EPERM" },
        { "unshare a user namespace", "unshare a user namespace refused EPERM" },
        // Only lowered, as the decoder does past half its CPU.
        { "lower its own priority", "lower its own priority done" },
        { "raise its own priority", "raise its own priority refused EPERM" },
        { "idle its own thread", "idle its own thread done" },
        { "abort", "ended by SIGABRT", "ended by SIGABRT" },
        // Refused by the seal itself, whether or not the kernel has the advice.
        { "poison a page", "poison a page refused EPERM", "*" },
        { "writable and executable mapping", "writable and executable mapping refused EPERM" },
        { "executable mapping", "executable mapping refused EPERM" },
        { "mapping made executable", "mapping made executable refused EPERM" },
    };
    const QString sealedDir = filledFolder("sealed");
    const QString unsealedDir = filledFolder("unsealed");
    for (const auto& t : tries) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(probe(sealedDir, t.name, true), t.sealed);
        const std::string unsealed = probe(unsealedDir, t.name, false);
        if (t.unsealed != "*") {
            EXPECT_EQ(unsealed, t.unsealed.empty() ? std::string(t.name) + " done" : t.unsealed);
        }
    }
    QFile kept(sealedDir + "/kept");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept as it was");
    EXPECT_EQ(QDir(sealedDir).entryList(QDir::Files), (QStringList { "kept", "moved", "victim" }));
}

// The real decoder program on the picture, shown at `shown`, with at most
// `allowance` bytes beside what it has loaded (0: what the client gives it).
QImage decoded(const QString& program, const QByteArray& format, const QByteArray& body, const QSize& shown,
    bool smooth, QString& error, qint64 allowance = 0)
{
    PictureWire::Request request;
    request.format = format;
    request.bodyBytes = body.size();
    request.size = shown;
    request.smooth = smooth;
    request.allowance = allowance > 0 ? allowance : PictureDecoder::allowance(request);
    // The costliest picture's CPU: what is tested here is what the decoder
    // may call, not how long it takes.
    PictureProcess::Limits limits;
    limits.cpuSeconds = PictureDecoder::cpuSeconds("jpeg", QSize(8192, 8192), 32, PictureDecoder::kMaxJpegScanBlocks);
    return PictureProcess::run(program, request, body, error, limits);
}

// The PNG up to the end of its first chunk of picture data: whole chunks, so
// the client's walk passes it and the decoder's reader finds its data short.
QByteArray cutAfterFirstData(const QByteArray& png)
{
    const int type = png.indexOf("IDAT");
    const quint32 length = qFromBigEndian<quint32>(png.constData() + type - 4);
    return png.left(type + 4 + int(length) + 4);
}

// The PNG with a byte of its picture data changed: its check sum no longer
// holds.
QByteArray damaged(QByteArray png)
{
    const int data = png.indexOf("IDAT") + 4;
    png[data + 10] = char(png[data + 10] ^ 0x55);
    return png;
}

QString realDecoder()
{
    return TestEnv::binDir() + "/vtl_picture_decoder";
}

// Every kind of picture the client shows decodes in the sealed decoder, at
// every depth, the largest included, scaled smoothly or fast; a picture cut
// short shows as its reader shows it (the reader's warnings included), and a
// decode that fails, on damaged data or at its memory limit, fails as a
// decode does, not by the seal.
TEST(DecoderSeal, EveryKindOfPictureDecodesSealed)
{
    using TestPictures::Samples;
    const QByteArray rgb8 = TestPictures::frame(800, 600, Samples::Rgb8, "png");
    const QByteArray rgb16 = TestPictures::frame(640, 480, Samples::Rgb16, "png");
    const QByteArray jpeg = TestPictures::baselineJpeg(800, 600);
    const QByteArray gif = TestPictures::growingTableGif(300, 200);
    const struct
    {
        const char* name;
        QByteArray format;
        QByteArray body;
        QSize shown;
        bool smooth;
        QString error; // empty: shows
        qint64 allowance = 0;
    } cases[] = {
        { "palette png", "png", TestPictures::blankPng(800, 600), QSize(400, 300), true, {} },
        { "grey png", "png", TestPictures::blankPng(800, 600, 8, 0), QSize(400, 300), true, {} },
        { "rgb png", "png", rgb8, QSize(400, 300), true, {} },
        { "rgba png shown fast", "png", TestPictures::frame(800, 600, Samples::Rgba8, "png"), QSize(400, 300), false,
            {} },
        { "16-bit grey png", "png", TestPictures::blankPng(640, 480, 16, 0), QSize(640, 480), true, {} },
        { "16-bit rgb png", "png", rgb16, QSize(320, 240), true, {} },
        { "16-bit rgba png", "png", TestPictures::frame(640, 480, Samples::Rgba16, "png"), QSize(320, 240), false, {} },
        { "interlaced png", "png", TestPictures::blankPng(641, 479, 8, 6, true), QSize(641, 479), true, {} },
        { "interlaced 16-bit png", "png", TestPictures::blankPng(641, 479, 16, 2, true), QSize(300, 200), true, {} },
        { "baseline jpeg", "jpeg", jpeg, QSize(400, 300), true, {} },
        { "progressive jpeg", "jpeg", TestPictures::progressiveJpeg(1200, 800, true), QSize(600, 400), true, {} },
        { "camera jpeg of 24 MP", "jpeg", TestPictures::cameraJpeg(6000, 4000, true), QSize(825, 550), true, {} },
        { "gif", "gif", gif, QSize(300, 200), true, {} },
        { "bmp", "bmp", TestPictures::frame(800, 600, Samples::Rgb8, "bmp"), QSize(400, 300), true, {} },
        { "palette png of 8192 x 8192", "png", TestPictures::blankPng(8192, 8192), QSize(550, 550), true, {} },
        { "16-bit rgba png of 8192 x 8192", "png", TestPictures::blankPng(8192, 8192, 16, 6), QSize(550, 550), true,
            {} },
        { "rgba png of 8192 x 8192 shown fast", "png", TestPictures::blankPng(8192, 8192, 8, 6), QSize(880, 550), false,
            {} },
        { "png cut short", "png", cutAfterFirstData(rgb16), QSize(320, 240), true,
            "picture not decoded: PNG data cut short" },
        { "jpeg cut short", "jpeg", jpeg.left(jpeg.size() / 2), QSize(400, 300), true, {} },
        { "gif cut short", "gif", gif.left(gif.size() / 2), QSize(300, 200), true, {} },
        { "damaged png", "png", damaged(rgb8), QSize(400, 300), true,
            "picture not decoded: Unable to read image data" },
        { "damaged 16-bit png", "png", damaged(rgb16), QSize(320, 240), true,
            "picture not decoded: IDAT: invalid code lengths set" },
        { "png at its memory limit", "png", TestPictures::blankPng(4096, 4096), QSize(4096, 4096), true,
            "picture decoder reached its memory limit of 16 MiB", qint64(16) << 20 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QImage image = decoded(realDecoder(), c.format, c.body, c.shown, c.smooth, error, c.allowance);
        EXPECT_EQ(error.toStdString(), c.error.toStdString());
        EXPECT_EQ(image.size(), c.error.isEmpty() ? c.shown : QSize(0, 0));
    }
}

// The seal's list holds what a decode needs, from the first entry to the
// last: a decoder whose seal leaves either out (a build for this test only)
// gives no picture, and one that leaves nothing out decodes. Without the
// first (write) it can neither answer nor say why; without the last
// (exit_group) the C library ends only the thread that answered, the decoder
// never ends, and it is stopped once it has had no CPU for a while.
TEST(DecoderSeal, ADecodeNeedsTheFirstAndTheLastCallTheSealLetsThrough)
{
    const QByteArray png = TestPictures::frame(64, 48, TestPictures::Samples::Rgb8, "png");
    const QString program = QStringLiteral(VTL_TEST_BIN_DIR) + "/vtl_picture_decoder_leaving_out";
    const struct
    {
        const char* leftOut;
        QString error;
    } cases[] = {
        { "", {} },
        { "first", "picture decoder gave no picture and no reason" },
        { "last", "picture decoder had less than 0.2 s of CPU in 10 s, stopped" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leftOut);
        const TestEnv::ScopedEnv leaving("VTL_SEAL_LEAVE_OUT", QString::fromUtf8(c.leftOut));
        QString error;
        const QImage image = decoded(program, "png", png, QSize(64, 48), true, error);
        EXPECT_EQ(error.toStdString(), c.error.toStdString());
        EXPECT_EQ(image.isNull(), !c.error.isEmpty());
    }
}

// Every user but root lacks CAP_SYS_ADMIN: the decoder seals itself without
// it, having given up any privilege it could gain, and the picture shows.
TEST(DecoderSeal, APictureShowsForAUserWithoutCapSysAdmin)
{
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    ASSERT_FALSE(setpriv.isEmpty()) << "setpriv (util-linux) is missing";
    const QString program = TestEnv::freshDir("without_sys_admin") + "/vtl_picture_decoder";
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec '" + QFile::encodeName(setpriv)
        + "' --bounding-set=-sys_admin --inh-caps=-sys_admin '" + QFile::encodeName(realDecoder()) + "' \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    QString error;
    const QImage image = decoded(
        program, "png", TestPictures::frame(64, 48, TestPictures::Samples::Rgb8, "png"), QSize(64, 48), true, error);
    EXPECT_EQ(error.toStdString(), "");
    EXPECT_EQ(image.size(), QSize(64, 48));
}

// Whether the process has sealed itself, from its status.
bool sealed(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    return status.open(QIODevice::ReadOnly) && status.readAll().contains("\nSeccomp:\t2\n");
}

// A sealed decoder holds its standard descriptors alone: its file, mapped,
// is closed, and what its toolkit's thread opened for itself (the eventfds of
// its event dispatcher) is closed before the seal. It is seen while it
// waits to hand over a picture no one reads yet.
TEST(DecoderSeal, ASealedDecoderHoldsItsStandardDescriptorsAlone)
{
    const QString path = TestEnv::freshDir("descriptors") + "/picture";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(TestPictures::frame(800, 600, TestPictures::Samples::Rgb8, "png"));
    file.close();
    PictureWire::Request request;
    request.format = "png";
    request.bodyBytes = file.size();
    // More than a pipe holds: the answer waits for a reader.
    request.size = QSize(400, 300);
    request.allowance = PictureDecoder::allowance(request);
    request.parent = QCoreApplication::applicationPid();
    QProcess decoder;
    decoder.setStandardInputFile(path);
    decoder.start(realDecoder(), PictureWire::arguments(request));
    ASSERT_TRUE(decoder.waitForStarted());
    EXPECT_TRUE(TestEnv::waitUntil([&] { return sealed(decoder.processId()); }));
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(decoder.processId()));
    EXPECT_EQ(
        descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), (QStringList { "1", "2" }));
    decoder.kill();
    decoder.waitForFinished(-1);
}

} // namespace
