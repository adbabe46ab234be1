#include "archive_inspector.h"
#include "output_watch.h"
#include "small_disk.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// 10,000 frames of 2 KiB in 10 folders of render elements, packed by the
// real archiver: an ordinary result, whose files take a whole cluster each
// on a disk of large clusters.
QString ordinaryResult()
{
    static const QString archive = [] {
        const QString frames = TestEnv::freshDir("frames");
        for (int element = 0; element < 10; ++element) {
            const QString folder = frames + QStringLiteral("/Cam01_Element%1").arg(element);
            QDir().mkpath(folder);
            for (int frame = 0; frame < 1000; ++frame) {
                QFile file(
                    folder + QStringLiteral("/Cam01_Element%1.%2.png").arg(element).arg(frame, 4, 10, QChar('0')));
                file.open(QIODevice::WriteOnly);
                file.write(QByteArray::number(element * 1000 + frame).repeated(2048).left(2048));
            }
        }
        const QString packed = TestEnv::freshDir("archive") + "/result.7z";
        QProcess archiver;
        archiver.setWorkingDirectory(frames);
        archiver.start(TestEnv::binDir() + "/7z/vtl_7z", { "a", "-bd", packed, "." });
        archiver.waitForFinished(120000);
        return packed;
    }();
    return archive;
}

// CPU time of this process (all its threads), in milliseconds.
qint64 processCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

} // namespace

// The watch reads the disk's counts and walks the folder only when the disk
// grows past what the listing allows: each file in whole clusters of that
// disk, and what each entry took beside its data once a walk has measured
// it. An ordinary result is walked at most twice, on a disk of 4 KiB blocks
// as on ext4 of 64 KiB clusters (which states 4 KiB blocks: 11 walks when
// that was believed) and NTFS of 64 KiB clusters, where every 2 KiB frame takes 64 KiB and a
// file record (counted at 4 KiB a file, these 10,000 frames took 16 walks
// there, 4 s of the client's CPU).
TEST(OutputWatch, AnOrdinaryResultIsWalkedAtMostTwiceWhateverTheDiskAllocatesIn)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    const QString archive = ordinaryResult();
    const ArchiveInspector::Inspection inspection = ArchiveInspector::inspect(archive);
    ASSERT_EQ(inspection.verdict, ArchiveInspector::Inspection::Verdict::Safe) << inspection.reason.toStdString();

    const struct
    {
        const char* name;
        const char* kind; // "ext4", "tmpfs" or "ntfs"
        qint64 cluster;
    } cases[] = {
        // Not the sandbox's own disk: what every other program on the
        // machine writes there meanwhile moves its counts too.
        { "ext4", "ext4", 0 },
        // Clusters of 64 KiB while the disk states blocks of 4 KiB.
        { "ext4 of 64 KiB clusters (bigalloc)", "bigalloc", 0 },
        { "tmpfs", "tmpfs", 0 },
        { "NTFS of 4 KiB clusters", "ntfs", 4096 },
        { "NTFS of 64 KiB clusters", "ntfs", 65536 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SmallDisk> disk;
        QString why;
        if (QString(c.kind) == "ext4")
            disk = SmallDisk::ext4(qint64(1) << 30, why);
        else if (QString(c.kind) == "bigalloc")
            disk = SmallDisk::ext4(qint64(1) << 30, why, { "-O", "bigalloc", "-C", "65536" });
        else if (QString(c.kind) == "tmpfs")
            disk.reset(new SmallDisk(qint64(1) << 30));
        else if (QString(c.kind) == "ntfs")
            disk = SmallDisk::ntfs(qint64(2) << 30, getuid(), getgid(), why, c.cluster);
        if (!disk->mounted) {
            std::cout << "skipped " << c.name << ": " << (why.isEmpty() ? "not mounted" : why.toStdString()) << "\n";
            continue;
        }
        const QString target = disk->folder + "/unpacked";
        ASSERT_TRUE(QDir().mkpath(target));

        bool exceeded = false;
        OutputWatch watch(target, inspection.outputLimits(), [&exceeded] { exceeded = true; });
        const qint64 cpuBefore = processCpuMs();
        watch.start();
        QProcess archiver;
        archiver.start(TestEnv::binDir() + "/7z/vtl_7z", { "x", "-bd", archive, "-o" + target, "-y" });
        ASSERT_TRUE(archiver.waitForFinished(600000));
        watch.stop();
        const qint64 cpu = processCpuMs() - cpuBefore;

        EXPECT_EQ(archiver.exitCode(), 0) << archiver.readAll().constData();
        EXPECT_FALSE(exceeded);
        QString reason;
        EXPECT_TRUE(watch.withinLimits(reason)) << reason.toStdString();
        EXPECT_LE(watch.walks(), 2);
        // Beside the walks the watch only reads the disk's counts.
        EXPECT_LT(cpu, 3000) << "ms of CPU";
        std::cout << c.name << ": " << watch.walks() << " walks, " << cpu << " ms of CPU\n";
    }
}

// What another program writes to the disk while the archiver runs widens
// what each entry still to come is allowed only up to 4 KiB: after it wrote
// 64 MiB beside the first file, the archiver writing 32 MiB past a listing
// of 1 MiB is still ended while it writes.
TEST(OutputWatch, AnotherProgramsWritesWidenTheAllowanceOfAnEntryOnlyAFewKiB)
{
    SmallDisk disk(qint64(256) << 20);
    if (!disk.mounted)
        GTEST_SKIP() << "needs root to mount a disk";
    const QString target = disk.folder + "/unpacked";
    ASSERT_TRUE(QDir().mkpath(target));
    OutputLimits limits;
    limits.bytes = 1 << 20;
    limits.fileBytes = 1 << 20;
    limits.entries = 100;
    limits.allocation = 1 << 20;
    limits.files = 100;
    std::atomic<bool> exceeded { false };
    OutputWatch watch(target, limits, [&exceeded] { exceeded = true; });
    watch.start();
    const auto write = [](const QString& path, qint64 bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'x');
        for (qint64 written = 0; written < bytes; written += block.size())
            ASSERT_EQ(file.write(block.constData(), qMin<qint64>(block.size(), bytes - written)),
                qMin<qint64>(block.size(), bytes - written));
    };
    write(target + "/Cam01.0000.png", 10 * 1024);
    write(disk.folder + "/another_program.bin", qint64(64) << 20);
    ASSERT_TRUE(TestEnv::waitUntil([&watch] { return watch.walks() >= 1; }));
    for (int i = 1; i <= 4 && !exceeded; ++i)
        write(target + QStringLiteral("/Cam01.%1.png").arg(i, 4, 10, QChar('0')), qint64(8) << 20);

    EXPECT_TRUE(TestEnv::waitUntil([&exceeded] { return exceeded.load(); })) << watch.walks() << " walks";
    watch.stop();
    QString reason;
    EXPECT_FALSE(watch.withinLimits(reason));
    EXPECT_NE(reason.indexOf("解压出的数据超过压缩包列出的 1048576 字节"), -1) << reason.toStdString();
}
