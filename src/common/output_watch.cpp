#include "output_watch.h"

#include <QFile>

#include <chrono>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// How often the disk's counts are read while the archiver writes: every
// 10 ms where a read is cheap, and no more often than keeps the reads at
// about 1% of the time where each is a request to a file system program
// (FUSE), up to a quarter of a second.
constexpr std::chrono::microseconds kPoll { 10000 };
constexpr std::chrono::microseconds kSlowestPoll { 250000 };
constexpr int kPollPerRead = 100;

// The probe file that tells what a small file really takes on the disk.
const char kProbe[] = ".vantrel-probe";

// The most room an entry is taken to need beside its data: a file record of
// NTFS (1 or 4 KiB), a folder's first block. What another program writes
// meanwhile cannot widen the budget past it.
constexpr qint64 kMostPerEntry = 4096;

using Sizes::atLeastZero;
using Sizes::saturatedSum;

} // namespace

OutputWatch::OutputWatch(QString folder, const OutputLimits& limits, std::function<void()> onExceeded)
    : folder(std::move(folder))
    , limits(limits)
    , onExceeded(std::move(onExceeded))
{
}

OutputWatch::~OutputWatch()
{
    stop();
}

OutputWatch::Counts OutputWatch::counts(const QString& folder)
{
    Counts result;
    struct statvfs disk {};
    const auto before = std::chrono::steady_clock::now();
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return result;
    result.cost = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
    result.valid = true;
    result.usedBytes = qint64(disk.f_blocks - disk.f_bfree) * qint64(disk.f_frsize);
    result.usedInodes = qint64(disk.f_files - disk.f_ffree);
    const qint64 unit = disk.f_frsize > 0 ? qint64(disk.f_frsize) : qint64(disk.f_bsize);
    if (unit > 0)
        result.unit = unit;
    return result;
}

bool OutputWatch::inodesRunOut(const QString& folder)
{
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return false;
    // Some file systems (FUSE ones among them) count no inodes at all.
    return disk.f_files > 0 && disk.f_favail == 0;
}

namespace {

// Adds what the folder open at dirFd holds to result, each folder reached
// through the one above it, following no link.
void measureIn(int dirFd, OutputWatch::Measure& result)
{
    DIR* listing = fdopendir(dirFd);
    if (!listing) {
        close(dirFd);
        return;
    }
    while (const dirent* item = readdir(listing)) {
        if (qstrcmp(item->d_name, ".") == 0 || qstrcmp(item->d_name, "..") == 0)
            continue;
        ++result.entries;
        struct stat status {};
        if (fstatat(dirfd(listing), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode)) {
            result.bytes += status.st_size;
            result.allocated += qint64(status.st_blocks) * 512;
        } else if (S_ISDIR(status.st_mode)) {
            const int child = openat(dirfd(listing), item->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                measureIn(child, result);
        }
    }
    closedir(listing);
}

// What a file of one byte takes on the disk that holds folder: a whole
// cluster where the disk allocates in clusters larger than its block
// (ext4 with bigalloc says 4 KiB blocks), nothing where it keeps so small
// a file in its record (NTFS). 0 when it cannot be told.
qint64 smallFileTakes(const QString& folder)
{
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    qint64 taken = 0;
    const int probe = openat(dirFd, kProbe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (probe >= 0) {
        struct stat status {};
        if (::write(probe, "x", 1) == 1 && fstat(probe, &status) == 0)
            taken = qint64(status.st_blocks) * 512;
        close(probe);
        unlinkat(dirFd, kProbe, 0);
    }
    close(dirFd);
    return taken;
}

} // namespace

qint64 OutputWatch::allocationUnit(const QString& folder)
{
    return allocationUnit(folder, counts(folder).unit);
}

qint64 OutputWatch::allocationUnit(const QString& folder, qint64 stated)
{
    qint64 unit = stated;
    // Allocation units are powers of two: a probe that took more than the
    // unit the disk states is what a file takes there.
    const qint64 probed = smallFileTakes(folder);
    if (probed > unit && (probed & (probed - 1)) == 0)
        unit = probed;
    return unit;
}

OutputWatch::Measure OutputWatch::measure(const QString& folder)
{
    Measure result;
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
        measureIn(dirFd, result);
    return result;
}

bool OutputWatch::within(const Measure& measure, QString* reason) const
{
    if (limits.bytes >= 0 && measure.bytes > limits.bytes) {
        if (reason)
            *reason = QStringLiteral("解压出的数据超过压缩包列出的 %1 字节, 已中止解压").arg(limits.bytes);
        return false;
    }
    if (limits.entries >= 0 && measure.entries > limits.entries) {
        if (reason)
            *reason = QStringLiteral("解压出的文件数超过压缩包列出的 %1 个, 已中止解压").arg(limits.entries);
        return false;
    }
    return true;
}

void OutputWatch::start()
{
    first = start_ = counts(folder);
    first.unit = allocationUnit(folder, first.unit);
    pollEvery = pollFor(first);
    allocation = limits.allocation < 0 ? atLeastZero(limits.bytes) : limits.allocationIn(first.unit);
    perEntry = 0;
    byteBudget = saturatedSum(allocation, kSlackBytes);
    entryBudget = limits.entries < 0 ? std::numeric_limits<qint64>::max() : limits.entries + kSlackEntries;
    std::lock_guard<std::mutex> lock(mutex);
    stopping = false;
    thread = std::thread([this] { watch(); });
}

void OutputWatch::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

void OutputWatch::watch()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!changed.wait_for(lock, pollEvery, [this] { return stopping; })) {
        const Counts now = counts(folder);
        pollEvery = pollFor(now);
        if (grownPastBudget(now) && !confirm(now)) {
            ended = true;
            onExceeded();
            return;
        }
    }
}

bool OutputWatch::confirm(const Counts& now)
{
    ++walkCount;
    const Measure found = measure(folder);
    if (!within(found, &endReason))
        return false;
    // What each entry took beside its data, over all the entries so far, is
    // what each entry still to come is allowed. The counts read after the
    // walk hold everything it found, and what the archiver wrote after the
    // walk had passed: the measure can only come out larger by that, and
    // never larger than kMostPerEntry.
    const Counts after = counts(folder);
    if (first.valid && after.valid && found.entries > 0) {
        const qint64 besides = after.usedBytes - first.usedBytes - found.allocated;
        perEntry = qBound<qint64>(0, besides / found.entries, kMostPerEntry);
    }
    // What grew besides (another program) is the new start; the budget
    // only shrinks by what was written during the walk.
    start_ = now;
    const qint64 entriesToCome = limits.entries < 0 ? 0 : atLeastZero(limits.entries - found.entries);
    byteBudget = saturatedSum(atLeastZero(allocation - found.allocated), entriesToCome * perEntry + kSlackBytes);
    if (limits.entries >= 0)
        entryBudget = entriesToCome + kSlackEntries;
    return true;
}

bool OutputWatch::withinLimits(QString& reason, const std::function<bool(qint64& bytes, qint64& entries)>& look)
{
    if (ended) {
        reason = endReason;
        return false;
    }
    Measure found;
    if (look && look(found.bytes, found.entries))
        return within(found, &reason);
    ++walkCount;
    return within(measure(folder), &reason);
}

bool OutputWatch::grownPastBudget(const Counts& now) const
{
    // Without the disk's counts only a walk can tell.
    return !now.valid || !start_.valid || now.usedBytes - start_.usedBytes > byteBudget
        || now.usedInodes - start_.usedInodes > entryBudget;
}

std::chrono::microseconds OutputWatch::pollFor(const Counts& read)
{
    return qBound(kPoll, read.cost * kPollPerRead, kSlowestPoll);
}
