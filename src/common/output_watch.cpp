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

qint64 atLeastZero(qint64 value)
{
    return value < 0 ? 0 : value;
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
    start_ = counts(folder);
    byteBudget = (limits.allocation < 0 ? atLeastZero(limits.bytes) : limits.allocation) + kSlackBytes;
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
    if (!within(found, nullptr))
        return false;
    // What grew besides the files (another program, the folders' own
    // blocks) is the new start; the counts were read before the walk, so
    // what the archiver wrote meanwhile is counted in both: the budget
    // only shrinks by it.
    start_ = now;
    const qint64 allocation = limits.allocation < 0 ? atLeastZero(limits.bytes) : limits.allocation;
    byteBudget = atLeastZero(allocation - found.allocated) + kSlackBytes;
    if (limits.entries >= 0)
        entryBudget = atLeastZero(limits.entries - found.entries) + kSlackEntries;
    return true;
}

bool OutputWatch::withinLimits(QString& reason)
{
    return within(measure(folder), &reason);
}
