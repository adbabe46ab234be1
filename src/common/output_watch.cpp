#include "output_watch.h"

#include <QDirIterator>
#include <QFile>

#include <chrono>
#include <limits>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// How often the disk's counts are read while the archiver writes.
constexpr std::chrono::milliseconds kPoll { 10 };

// The most room an entry is taken to need beside its data: a file record of
// NTFS (1 or 4 KiB), a folder's first block. What another program writes
// meanwhile cannot widen the budget past it.
constexpr qint64 kMostPerEntry = 4096;

qint64 atLeastZero(qint64 value)
{
    return value < 0 ? 0 : value;
}

qint64 saturatedSum(qint64 a, qint64 b)
{
    return b > std::numeric_limits<qint64>::max() - a ? std::numeric_limits<qint64>::max() : a + b;
}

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
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return result;
    result.valid = true;
    result.usedBytes = qint64(disk.f_blocks - disk.f_bfree) * qint64(disk.f_frsize);
    result.usedInodes = qint64(disk.f_files - disk.f_ffree);
    const qint64 unit = disk.f_frsize > 0 ? qint64(disk.f_frsize) : qint64(disk.f_bsize);
    if (unit > 0)
        result.unit = unit;
    return result;
}

bool OutputWatch::diskIsFull(const QString& folder, bool& inodesOut)
{
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return false;
    // Some file systems (FUSE ones among them) count no inodes at all.
    inodesOut = disk.f_files > 0 && disk.f_favail == 0;
    return inodesOut || disk.f_bavail == 0;
}

OutputWatch::Measure OutputWatch::measure(const QString& folder)
{
    Measure result;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        struct stat status {};
        ++result.entries;
        if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        result.bytes += status.st_size;
        result.allocated += qint64(status.st_blocks) * 512;
    }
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
    while (!changed.wait_for(lock, kPoll, [this] { return stopping; })) {
        const Counts now = counts(folder);
        // Without the disk's counts only a walk can tell.
        const bool grown = !now.valid || !start_.valid || now.usedBytes - start_.usedBytes > byteBudget
            || now.usedInodes - start_.usedInodes > entryBudget;
        if (grown && !confirm(now)) {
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

bool OutputWatch::withinLimits(QString& reason)
{
    if (ended) {
        reason = endReason;
        return false;
    }
    return within(measure(folder), &reason);
}
