#include "output_watch.h"
#include "platform/held_folder.h"
#include "test_env.h"
#include "unpack_plan.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kUnit = 4096;
constexpr qint64 kMiB = 1 << 20;

void writeFile(const QString& path, qint64 size)
{
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(int(size), 'x'));
}

// block: the solid block the archive packs the file in; -1: on its own.
ArchiveInspector::Entry file(const QString& name, qint64 size, int block = -1)
{
    return { name, size, false, block };
}

QList<int> repeated(int times, int value)
{
    return QList<int>(QVector<int>(times, value).toList());
}

ArchiveInspector::Entry folder(const QString& name)
{
    return { name, 0, true, -1 };
}

// A target folder as a first download left it: "Cam01/f0.png" to
// "Cam01/f9.png" of 100 KiB each, and an empty "notes".
std::shared_ptr<HeldFolder> earlierResult()
{
    const QString target = TestEnv::freshDir("result");
    for (int i = 0; i < 10; ++i)
        writeFile(QStringLiteral("%1/Cam01/f%2.png").arg(target).arg(i), 100 << 10);
    QDir().mkpath(target + "/notes");
    QString error;
    return HeldFolder::open(target, error);
}

QList<ArchiveInspector::Entry> tenFrames(qint64 size)
{
    QList<ArchiveInspector::Entry> entries { folder("Cam01") };
    for (int i = 0; i < 10; ++i)
        entries << file(QStringLiteral("Cam01/f%1.png").arg(i), size);
    return entries;
}

} // namespace

TEST(UnpackPlan, NamesLandWhereTheArchiverPutsThem)
{
    const struct
    {
        const char* listed;
        const char* unpacked;
    } cases[] = {
        { "a.png", "a.png" },
        { "./a.png", "a.png" },
        { "Cam01//a.png", "Cam01/a.png" },
        { "Cam01/./a.png", "Cam01/a.png" },
        { "dir\\a.png", "dir\\a.png" }, // a backslash is part of a name here
        { " a .png", " a .png" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnpackPlan::unpackedPath(QString::fromUtf8(c.listed)), QString::fromUtf8(c.unpacked)) << c.listed;
}

// What the target already has costs only what it grows by: a file of the
// same size nothing, a larger one its extra units, a new file its units and
// a new folder its own; and one entry each for what is new.
TEST(UnpackPlan, AResultOverItsEarlierCopyGrowsTheFolderOnlyByWhatIsNew)
{
    const std::shared_ptr<HeldFolder> target = earlierResult();
    ASSERT_TRUE(target);
    QString error;
    const qint64 oldUnits = target->openChild("Cam01", error)->entry("f0.png").allocated;
    ASSERT_GE(oldUnits, 100 << 10);
    const struct
    {
        const char* name;
        QList<ArchiveInspector::Entry> entries;
        qint64 bytes;
        qint64 entryCount;
    } cases[] = {
        { "the same result", tenFrames(100 << 10), 0, 0 },
        { "each frame 50 KiB larger", tenFrames(150 << 10), 10 * (38 * kUnit - oldUnits), 0 },
        { "smaller frames free nothing in advance", tenFrames(1), 0, 0 },
        { "a new file and a new folder", tenFrames(100 << 10) + QList { file("Cam02/g.png", 5000) }, 2 * kUnit + kUnit,
            2 },
        { "an empty folder that is there", tenFrames(100 << 10) + QList { folder("notes") }, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UnpackPlan plan(c.entries, target, nullptr, kUnit);
        EXPECT_EQ(plan.growthBytes(), c.bytes);
        EXPECT_EQ(plan.growthEntries(), c.entryCount);
        EXPECT_TRUE(plan.conflict().isEmpty()) << plan.conflict().toStdString();
    }
}

// The parts take the archive's order, each as large as the room beyond the
// rest's growth and the margin allows, in bytes and in entries; every name
// comes once. A file that does not fit even alone beside its old copy has
// that copy go first.
TEST(UnpackPlan, PartsAreAsLargeAsTheRoomBesideTheRestsGrowth)
{
    const std::shared_ptr<HeldFolder> target = earlierResult();
    ASSERT_TRUE(target);
    const QList<ArchiveInspector::Entry> entries = tenFrames(100 << 10);
    const qint64 frame = 100 << 10; // a whole number of units
    const qint64 margin = OutputWatch::kSlackBytes;
    const qint64 entryMargin = OutputWatch::kSlackEntries;
    const struct
    {
        const char* name;
        UnpackPlan::Room room;
        QList<int> sizes; // frames a part
        bool clearedFirst;
    } cases[] = {
        // The first part stages its folder too.
        { "room for four frames", { margin + 4 * frame + kUnit, -1, kUnit }, { 4, 4, 2 }, false },
        { "room for all", { 64 * kMiB, -1, kUnit }, { 10 }, false },
        { "inodes for three entries", { 64 * kMiB, entryMargin + 3, kUnit }, { 2, 2, 2, 2, 2 }, false },
        { "room for no frame beside its old copy", { margin + frame / 2, -1, kUnit }, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnpackPlan plan(entries, target, nullptr, kUnit);
        QString refusal;
        EXPECT_TRUE(plan.fits(c.room, refusal)) << refusal.toStdString();
        QList<int> sizes;
        QStringList names;
        while (!plan.done()) {
            const UnpackPlan::Part part = plan.next(c.room);
            ASSERT_FALSE(part.names.isEmpty());
            sizes << part.names.size();
            names << part.names;
            EXPECT_EQ(part.files, part.names.size());
            EXPECT_EQ(part.folders, QStringList { "Cam01" });
            EXPECT_EQ(part.limits.bytes, part.names.size() * frame);
            EXPECT_EQ(part.limits.fileBytes, frame);
            EXPECT_EQ(part.limits.entries, part.names.size() + 1);
            EXPECT_EQ(part.clearFirst, c.clearedFirst ? part.names.first() : QString());
        }
        EXPECT_EQ(sizes, c.sizes);
        QStringList inOrder;
        for (const ArchiveInspector::Entry& e : entries.mid(1))
            inOrder << e.name;
        EXPECT_EQ(names, inOrder);
    }
}

// The room refused is what the result grows by with the margin, in bytes
// or in entries; the archiver over the folder would need the growth alone.
TEST(UnpackPlan, TooLittleRoomEvenForTheGrowthIsRefusedWithWhatIsNeeded)
{
    const std::shared_ptr<HeldFolder> target = earlierResult();
    ASSERT_TRUE(target);
    const UnpackPlan plan(tenFrames(100 << 10) + QList { file("Cam02/g.png", 5 * kMiB) }, target, nullptr, kUnit);
    const qint64 need = 5 * kMiB + kUnit + OutputWatch::kSlackBytes;
    QString refusal;
    EXPECT_FALSE(plan.fits({ need - 1, -1, kUnit }, refusal));
    EXPECT_EQ(refusal, QStringLiteral("磁盘空间不足: 解压需要 %1 字节, 可用 %2 字节").arg(need).arg(need - 1));
    EXPECT_FALSE(plan.fits({ need, 2 + OutputWatch::kSlackEntries - 1, kUnit }, refusal));
    EXPECT_EQ(refusal,
        QStringLiteral("磁盘空间不足: 解压需要 %1 个文件和文件夹, 可用 %2 个")
            .arg(2 + OutputWatch::kSlackEntries)
            .arg(1 + OutputWatch::kSlackEntries));
    EXPECT_TRUE(plan.fits({ need, 2 + OutputWatch::kSlackEntries, kUnit }, refusal));
}

// What the move would refuse half-way is known before any part moves: a
// file of the result where the target has a folder, or the reverse, or a
// folder of another user on the way (made as root, given to nobody). A name
// with a line break cannot go into the archiver's list.
TEST(UnpackPlan, WhatTheMoveWouldRefuseIsKnownBeforeAnyPart)
{
    const std::shared_ptr<HeldFolder> target = earlierResult();
    ASSERT_TRUE(target);
    const bool root = ::geteuid() == 0;
    if (root) {
        writeFile(target->path() + "/theirs/his.png", 10);
        ASSERT_EQ(::chown(QFile::encodeName(target->path() + "/theirs").constData(), 65534, 65534), 0);
    }
    const struct
    {
        const char* name;
        QList<ArchiveInspector::Entry> entries;
        const char* conflict;
        bool othersFolder;
    } cases[] = {
        { "a file where a folder is", tenFrames(100 << 10) + QList { file("notes", 10) }, "notes", false },
        { "a folder where a file is", { file("Cam01/f3.png/inner.png", 10) }, "Cam01/f3.png", false },
        { "an empty folder where a file is", { folder("Cam01"), folder("Cam01/f4.png") }, "Cam01/f4.png", false },
        { "another user's folder on the way", tenFrames(100 << 10) + QList { file("theirs/g.png", 10) }, "theirs",
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.othersFolder && !root)
            continue;
        const UnpackPlan plan(c.entries, target, target.get(), kUnit);
        EXPECT_EQ(plan.conflict(), QString::fromUtf8(c.conflict));
        EXPECT_EQ(plan.conflictIsOthersFolder(), c.othersFolder);
        EXPECT_TRUE(plan.listable());
    }
    const UnpackPlan broken(tenFrames(100 << 10) + QList { file("a\nb.png", 1) }, target, nullptr, kUnit);
    EXPECT_FALSE(broken.listable());
}

// A new file's staged copy is what it grows the target by: its room counts
// once, so new files join a part that replaced files leave room in.
TEST(UnpackPlan, ANewFileTakesItsRoomOnce)
{
    const std::shared_ptr<HeldFolder> target = earlierResult();
    ASSERT_TRUE(target);
    const qint64 frame = 100 << 10;
    QList<ArchiveInspector::Entry> entries = tenFrames(frame);
    for (int i = 0; i < 10; ++i)
        entries << file(QStringLiteral("Cam02/g%1.png").arg(i), frame);
    UnpackPlan plan(entries, target, nullptr, kUnit);
    ASSERT_EQ(plan.growthBytes(), 10 * frame + kUnit);
    // Beside the growth and the margin, room for four replaced frames and
    // the staged copy of "Cam01".
    const UnpackPlan::Room room { plan.growthBytes() + OutputWatch::kSlackBytes + 4 * frame + kUnit, -1, kUnit };
    QString refusal;
    ASSERT_TRUE(plan.fits(room, refusal)) << refusal.toStdString();
    QList<int> sizes;
    qint64 grown = 0;
    while (!plan.done()) {
        const UnpackPlan::Part part = plan.next({ room.bytes - grown, -1, kUnit });
        sizes << part.names.size();
        for (const QString& name : part.names)
            grown += name.startsWith("Cam02/") ? frame : 0;
        grown += part.names.contains("Cam02/g0.png") ? kUnit : 0;
    }
    EXPECT_EQ(sizes, (QList<int> { 4, 4, 12 }));
}

// The bound: the parts, with the listing by all names before them, take at
// most three passes of the archiver over the whole archive and 2 s more;
// the parts running on past their plan (the room shrank meanwhile) are
// stopped at four passes and 4 s.
TEST(UnpackPlan, TheBoundIsThreePassesAndTwoSecondsOfStarts)
{
    using std::chrono::nanoseconds;
    const nanoseconds pass = std::chrono::milliseconds(9674);
    const struct
    {
        int passes;
        nanoseconds allowed;
    } cases[] = {
        { 3, 3 * pass + std::chrono::seconds(2) },
        { 4, 4 * pass + std::chrono::seconds(4) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passes);
        EXPECT_TRUE(UnpackPlan::withinPasses(c.allowed, pass, c.passes));
        EXPECT_FALSE(UnpackPlan::withinPasses(c.allowed + nanoseconds(1), pass, c.passes));
    }
}

namespace {

// A target of twelve frames of 1 MiB and 600 small files of 100 bytes.
std::shared_ptr<HeldFolder> framesAndSmallFiles()
{
    const QString targetPath = TestEnv::freshDir("result");
    for (int i = 0; i < 12; ++i)
        writeFile(QStringLiteral("%1/f%2.png").arg(targetPath).arg(i, 2, 10, QLatin1Char('0')), kMiB);
    for (int i = 0; i < 600; ++i)
        writeFile(QStringLiteral("%1/s%2.png").arg(targetPath).arg(i, 3, 10, QLatin1Char('0')), 100);
    QString error;
    return HeldFolder::open(targetPath, error);
}

// The room named in a refusal, in bytes, in entries or in both, and whether
// the plan takes it and refuses a unit less; where both are named, neither
// is taken alone.
void expectTheLeastRoomNamed(const UnpackPlan& plan, const UnpackPlan::Room& room, const QString& refusal)
{
    const QRegularExpressionMatch bytes
        = QRegularExpression("磁盘空间不足: 解压需要 (\\d+) 字节, 可用 (\\d+) 字节").match(refusal);
    const QRegularExpressionMatch entries
        = QRegularExpression("磁盘空间不足: 解压需要 (\\d+) 个文件和文件夹, 可用 (\\d+) 个$").match(refusal);
    ASSERT_TRUE(bytes.hasMatch() || entries.hasMatch()) << refusal.toStdString();
    UnpackPlan::Room enough = room;
    if (bytes.hasMatch()) {
        EXPECT_EQ(bytes.captured(2).toLongLong(), room.bytes);
        enough.bytes = bytes.captured(1).toLongLong();
    }
    if (entries.hasMatch()) {
        EXPECT_EQ(entries.captured(2).toLongLong(), room.entries);
        enough.entries = entries.captured(1).toLongLong();
    }
    QString again;
    EXPECT_TRUE(plan.fits(enough, again)) << again.toStdString();
    if (entries.hasMatch()) {
        UnpackPlan::Room less = enough;
        less.entries -= 1;
        EXPECT_FALSE(plan.fits(less, again));
    }
    if (bytes.hasMatch() && !entries.hasMatch()) {
        UnpackPlan::Room less = enough;
        less.bytes -= kUnit;
        EXPECT_FALSE(plan.fits(less, again));
    }
    if (bytes.hasMatch() && entries.hasMatch()) {
        EXPECT_EQ(refusal.indexOf(bytes.captured(0)), 0) << refusal.toStdString();
        EXPECT_FALSE(plan.fits({ enough.bytes, room.entries, kUnit }, again));
        EXPECT_FALSE(plan.fits({ room.bytes, enough.entries, kUnit }, again));
    }
}

} // namespace

// Each part starts the archiver once more (its headers read again: 25 ms
// and 12 us an entry of the archive; the client's own work, 40 ms), has it
// compare its names with the entries of their folders, and decode a solid
// block: from its start up to its last file where the part begins at the
// block's start, else the whole block (48 ns a byte). Parts past three
// passes and 2 s are refused before any part, naming the least room whose
// parts stay within that; the named room is taken.
TEST(UnpackPlan, PartsThatWouldCostMoreThanThreePassesAreRefusedNamingTheRoomThatWould)
{
    const std::shared_ptr<HeldFolder> target = framesAndSmallFiles();
    ASSERT_TRUE(target);
    // Twelve frames listed at 16 MiB over the target's frames of 1 MiB
    // (each costs its old copy's 1 MiB until it goes), packed in blocks of
    // blockFrames (0: each on its own). One block decodes in 9.7 s.
    const auto frames = [](int blockFrames) {
        QList<ArchiveInspector::Entry> entries;
        for (int i = 0; i < 12; ++i)
            entries << file(QStringLiteral("f%1.png").arg(i, 2, 10, QLatin1Char('0')), 16 * kMiB,
                blockFrames > 0 ? i / blockFrames : -1);
        return entries;
    };
    // 600 parts of 73 ms (a start, its entries read, the client's own work)
    // are seconds on their own.
    QList<ArchiveInspector::Entry> small;
    for (int i = 0; i < 600; ++i)
        small << file(QStringLiteral("s%1.png").arg(i, 3, 10, QLatin1Char('0')), 100);
    const qint64 margin = OutputWatch::kSlackBytes;
    const qint64 entryMargin = OutputWatch::kSlackEntries;
    const qint64 uncounted = Sizes::kMost;
    const struct
    {
        const char* name;
        QList<ArchiveInspector::Entry> entries;
        qint64 frames; // old copies of 1 MiB a part beside the growth and the margin; -1: below the margin
        qint64 inodes; // entries beside the margin; uncounted: the disk counts none
        QList<int> sizes; // files a part; empty: refused
    } cases[] = {
        { "one solid block, room for all", frames(12), 12, uncounted, { 12 } },
        // A third, then the whole block twice: 2.3 passes.
        { "one solid block, room for a third", frames(12), 4, uncounted, { 4, 4, 4 } },
        // A quarter, then the whole block three times: 3.25 passes.
        { "one solid block, room for a quarter", frames(12), 3, uncounted, {} },
        { "one solid block, room for one frame", frames(12), 1, uncounted, {} },
        // Short of the margin too: the room named is still the parts'.
        { "one solid block, room below the margin", frames(12), -1, uncounted, {} },
        // Each block a half, then the whole: one and a half passes.
        { "blocks of four frames, room for a half", frames(4), 2, uncounted, { 2, 2, 2, 2, 2, 2 } },
        // Each block a quarter, then the whole three times.
        { "blocks of four frames, room for one", frames(4), 1, uncounted, {} },
        // Nothing decoded twice: the starts alone.
        { "each frame on its own, room for one", frames(0), 1, uncounted, repeated(12, 1) },
        { "small files on their own, inodes for one", small, 64, 1, {} },
        // 38 parts of 73 ms: 2.8 s beside a pass of 47 ms.
        { "small files on their own, inodes for sixteen", small, 64, 16, {} },
        // 30 parts: 2.2 s, just past the bound for the 7 ms each start
        // spends reading the 600 entries.
        { "small files on their own, inodes for twenty", small, 64, 20, {} },
        // 25 parts: 1.8 s.
        { "small files on their own, inodes for twenty-four", small, 64, 24, repeated(25, 24) },
        { "small files on their own, inodes below the margin", small, 64, -entryMargin / 2, {} },
        // Short of both: the entries named are those that do with the bytes
        // named beside them, not with bytes the disk does not have.
        { "small files on their own, inodes for sixteen, room below the margin", small, -1, 16, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnpackPlan plan(c.entries, target, nullptr, kUnit);
        UnpackPlan::Room room { plan.growthBytes() + (c.frames < 0 ? margin / 2 : margin + c.frames * kMiB),
            c.inodes == uncounted ? -1 : entryMargin + c.inodes, kUnit };
        QString refusal;
        const bool fits = plan.fits(room, refusal);
        EXPECT_EQ(fits, !c.sizes.isEmpty()) << refusal.toStdString();
        if (!fits) {
            expectTheLeastRoomNamed(plan, room, refusal);
            continue;
        }
        // The disk's room before each part: the parts before grew the
        // target (by as much for each file).
        const qint64 growthEach = plan.growthBytes() / c.entries.size();
        QList<int> sizes;
        qint64 grown = 0;
        while (!plan.done()) {
            const UnpackPlan::Room now { room.bytes - grown, room.entries, kUnit };
            const UnpackPlan::Part part = plan.next(now);
            EXPECT_TRUE(plan.withinBound(now, refusal)) << refusal.toStdString();
            sizes << part.names.size();
            grown += part.files * growthEach;
        }
        EXPECT_EQ(sizes, c.sizes);
    }
}

// Before any part the archive is listed by all its names, and the archiver
// compares each name with every entry of its folder: 10,000 files in one
// folder cost that listing 3.2 s and their parts as much again, past the
// bound however few they are, while in 16 folders they cost a sixteenth.
// Where no parts do, the room named is the one the result is staged whole
// in: one pass, no list. The search for it ends there, whatever the
// listing (the suite's time-out stops a search that does not).
TEST(UnpackPlan, ManyFilesInOneFolderCostTheirListsTheirNamesTimesTheFoldersEntries)
{
    const qint64 margin = OutputWatch::kSlackBytes;
    const qint64 entryMargin = OutputWatch::kSlackEntries;
    const qint64 files = 10000;
    // Staged whole: each file a unit beside the margin, and each entry.
    const auto wholeRoom = [&](int folders) {
        return UnpackPlan::Room { files * kUnit + margin, files + folders + entryMargin, kUnit };
    };
    const struct
    {
        const char* name;
        int folders;
        UnpackPlan::Room room;
        bool inBytes; // the room named, where refused: bytes, else entries
        bool fits;
    } cases[] = {
        { "in one folder, inodes for half", 1, { 1 << 30, entryMargin + files / 2, kUnit }, false, false },
        { "in one folder, room for half", 1, { margin + files / 2 * kUnit, -1, kUnit }, true, false },
        { "in 16 folders, inodes for half", 16, { 1 << 30, entryMargin + files / 2, kUnit }, false, true },
        { "in 16 folders, room for half", 16, { margin + files / 2 * kUnit, -1, kUnit }, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files of 100 bytes over earlier ones of as many.
        const QString targetPath = TestEnv::freshDir("result");
        QList<ArchiveInspector::Entry> entries;
        for (int i = 0; i < files; ++i) {
            const QString name = QStringLiteral("E%1/frame.%2.png").arg(i % c.folders).arg(i, 5, 10, QLatin1Char('0'));
            entries << file(name, 100);
            if (i < c.folders)
                QDir().mkpath(targetPath + "/" + name.section('/', 0, 0));
            QFile old(targetPath + "/" + name);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write(QByteArray(100, 'x')) == 100);
        }
        QString error;
        const std::shared_ptr<HeldFolder> target = HeldFolder::open(targetPath, error);
        ASSERT_TRUE(target) << error.toStdString();
        const UnpackPlan plan(entries, target, nullptr, kUnit);
        QString refusal;
        EXPECT_EQ(plan.fits(c.room, refusal), c.fits) << refusal.toStdString();
        if (c.fits)
            continue;
        const UnpackPlan::Room whole = wholeRoom(c.folders);
        EXPECT_EQ(refusal,
            c.inBytes
                ? QStringLiteral("磁盘空间不足: 解压需要 %1 字节, 可用 %2 字节").arg(whole.bytes).arg(c.room.bytes)
                : QStringLiteral("磁盘空间不足: 解压需要 %1 个文件和文件夹, 可用 %2 个")
                      .arg(whole.entries)
                      .arg(c.room.entries));
    }
}

// Another program filling the disk between parts stops them before the
// next part: where the rest of the result, that part included, no longer
// grows the target within the room now beside the margin, or where the
// parts from there on in that room would pass four passes. Ten frames of
// 100 KiB become 150 KiB; planned in two parts of five. The room named is
// what a new unpacking over the target as the first part left it needs,
// beside the room now: a plan made over that target fits it, and not a unit
// less.
TEST(UnpackPlan, PartsStopBeforeAPartThatTheRoomNowCannotFinish)
{
    const qint64 frame = 100 << 10;
    const qint64 larger = 150 << 10;
    const qint64 margin = OutputWatch::kSlackBytes;
    const auto frames = [](qint64 size, int block) {
        QList<ArchiveInspector::Entry> entries;
        for (int i = 0; i < 10; ++i)
            entries << file(QStringLiteral("Cam01/f%1.png").arg(i), size, block);
        return entries;
    };
    const struct
    {
        const char* name;
        qint64 size; // each frame's, listed
        int block; // -1: each frame on its own
        qint64 beyondRest; // room after the first part beyond the rest's growth and the margin
        bool goesOn;
    } cases[] = {
        { "a few units less than planned", larger, -1, 4 * frame - 3 * kUnit, true },
        { "exactly the rest's growth and the margin", larger, -1, 0, true },
        { "a unit short of the rest's growth and the margin", larger, -1, -kUnit, false },
        { "nothing beside the rest's growth", larger, -1, -margin, false },
        // Frames of 16 MiB: the block decodes in 8 s. Five parts more of a
        // frame each decode the whole block each: five passes.
        { "one solid block, room for a frame beside its old copy", 16 * kMiB, 0, frame / 2, false },
        { "one solid block, room for four frames", 16 * kMiB, 0, 4 * frame + kUnit, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<HeldFolder> target = earlierResult();
        ASSERT_TRUE(target);
        UnpackPlan plan(frames(c.size, c.block), target, nullptr, kUnit);
        const qint64 grows = plan.growthBytes() / 10;
        ASSERT_EQ(grows, Sizes::roundedUp(c.size, kUnit) - 25 * kUnit);
        // Each frame's staged copy takes its old copy's room beside its
        // growth, and the first part stages "Cam01".
        const UnpackPlan::Room room { plan.growthBytes() + margin + 5 * frame + kUnit, -1, kUnit };
        QString refusal;
        ASSERT_TRUE(plan.fits(room, refusal)) << refusal.toStdString();
        EXPECT_EQ(plan.next(room).names.size(), 5);
        EXPECT_TRUE(plan.withinBound(room, refusal)) << refusal.toStdString();

        const UnpackPlan::Room now { 5 * grows + margin + c.beyondRest, -1, kUnit };
        plan.next(now);
        EXPECT_EQ(plan.withinBound(now, refusal), c.goesOn) << refusal.toStdString();
        if (c.goesOn)
            continue;
        const QRegularExpressionMatch named
            = QRegularExpression("^磁盘空间不足: 解压需要 (\\d+) 字节, 可用 (\\d+) 字节$").match(refusal);
        ASSERT_TRUE(named.hasMatch()) << refusal.toStdString();
        EXPECT_EQ(named.captured(2).toLongLong(), now.bytes);
        for (int i = 0; i < 5; ++i)
            writeFile(QStringLiteral("%1/Cam01/f%2.png").arg(target->path()).arg(i), c.size);
        const UnpackPlan again(frames(c.size, c.block), target, nullptr, kUnit);
        ASSERT_EQ(again.growthBytes(), 5 * grows);
        const qint64 needed = named.captured(1).toLongLong();
        EXPECT_GT(needed, now.bytes);
        EXPECT_TRUE(again.fits({ needed, -1, kUnit }, refusal)) << refusal.toStdString();
        EXPECT_FALSE(again.fits({ needed - kUnit, -1, kUnit }, refusal));
    }
}

// Every name is given back to the archiver once, with how often the
// archive lists it: a name that lands on the path of another counts on its
// own.
TEST(UnpackPlan, EveryListedNameIsCheckedOnceWithHowOftenItIsListed)
{
    const std::shared_ptr<HeldFolder> target = earlierResult();
    ASSERT_TRUE(target);
    const UnpackPlan plan(
        { folder("Cam01"), file("Cam01/a_b.png", 1), file("Cam01/a_b.png", 1), file("./Cam01/c.png", 1) }, target,
        nullptr, kUnit);
    QStringList names = plan.listedNames();
    names.sort();
    EXPECT_EQ(names, (QStringList { "./Cam01/c.png", "Cam01", "Cam01/a_b.png" }));
    EXPECT_EQ(plan.timesListed("Cam01/a_b.png"), 2);
    EXPECT_EQ(plan.timesListed("./Cam01/c.png"), 1);
}

// The plan's own work over a whole second download at the least room it
// takes (before each part the rest is planned again in the room read then),
// beside one pass of the archiver as the plan models it (its least). Run
// by bench/unpack-plan.
TEST(UnpackPlan, DISABLED_ItsOwnWorkAtTheLeastRoomBesideOnePass)
{
    const struct
    {
        const char* name;
        int files;
        qint64 size;
        int folders;
        bool solid;
    } rows[] = {
        { "2,000 frames of 256 KiB in one folder", 2000, 256 << 10, 1, false },
        { "20,000 frames of 16 KiB in one folder", 20000, 16 << 10, 1, false },
        { "20,000 frames of 16 KiB in 16 folders", 20000, 16 << 10, 16, false },
        { "200,000 files of 1 KiB in 16 folders", 200000, 1 << 10, 16, false },
        { "2,000 frames of 256 KiB in one solid block", 2000, 256 << 10, 1, true },
        { "20,000 frames of 16 KiB in one solid block", 20000, 16 << 10, 1, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString target = TestEnv::freshDir("plan-work");
        QList<ArchiveInspector::Entry> entries;
        for (int f = 0; f < row.folders; ++f)
            entries << folder(QStringLiteral("Cam%1").arg(f));
        for (int i = 0; i < row.files; ++i) {
            const QString name = QStringLiteral("Cam%1/frame.%2.png").arg(i % row.folders).arg(i, 6, 10, QLatin1Char('0'));
            QFile old(target + "/" + name);
            QDir().mkpath(QFileInfo(old).path());
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            ASSERT_EQ(::posix_fallocate(old.handle(), 0, row.size), 0); // the blocks of an old copy, unwritten
            entries << file(name, row.size, row.solid ? 0 : -1);
        }
        QString error;
        const std::shared_ptr<HeldFolder> held = HeldFolder::open(target, error);
        ASSERT_TRUE(held) << error.toStdString();
        QElapsedTimer timer;
        timer.start();
        UnpackPlan plan(entries, held, nullptr, kUnit);
        // Staged whole in this room (no parts), as the unpacking compares it.
        const qint64 whole = qint64(row.files) * ((row.size + kUnit - 1) / kUnit * kUnit) + OutputWatch::kSlackBytes;
        plan.setWholeRoom(whole, entries.size() + OutputWatch::kSlackEntries);
        QString refusal;
        const UnpackPlan::Room tiny { 9 * kMiB, -1, kUnit };
        if (plan.fits(tiny, refusal)) {
            ADD_FAILURE() << "no refusal at 9 MiB";
            continue;
        }
        const QRegularExpressionMatch named
            = QRegularExpression("解压需要 (\\d+) 字节").match(refusal);
        ASSERT_TRUE(named.hasMatch()) << refusal.toStdString();
        const UnpackPlan::Room least { named.captured(1).toLongLong(), -1, kUnit };
        const qint64 planned = timer.nsecsElapsed();
        int parts = 0;
        timer.restart();
        ASSERT_TRUE(plan.fits(least, refusal)) << refusal.toStdString();
        while (least.bytes < whole && !plan.done()) {
            plan.next(least);
            ++parts;
            ASSERT_TRUE(plan.withinBound(least, refusal)) << refusal.toStdString();
        }
        const qint64 looped = timer.nsecsElapsed();
        const qint64 pass = (UnpackPlan::kStartTime + UnpackPlan::kStartTimePerEntry * entries.size()
            + UnpackPlan::kDecodeTimePerByte * (row.solid ? qint64(row.files) * row.size : 0)
            + UnpackPlan::kFileTime * row.files).count();
        printf("PLAN %s: least room %lld MiB (whole %lld MiB), %d parts; the plan and its search %.1f ms, the parts' planning %.1f ms; "
               "a modelled pass %.0f ms: %.3f of it\n",
            row.name, least.bytes >> 20, whole >> 20, parts, planned / 1e6, looped / 1e6, pass / 1e6, double(planned + looped) / pass);
        QDir(target).removeRecursively();
    }
}
