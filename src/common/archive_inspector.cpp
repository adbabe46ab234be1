#include "archive_inspector.h"

#include "archive_listing.h"
#include "child_clock.h"
#include "child_process.h"
#include "filepath.h"
#include "platform/app_paths.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace {

std::atomic<long long> listingTimeMs { 0 };

std::chrono::milliseconds listingTime()
{
    const long long ms = listingTimeMs;
    return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(ArchiveInspector::kListingTime);
}

// The archiver's standard output cut into lines as it arrives, each handed
// to the listing at once; only an unfinished line is kept.
class ListingStream
{
public:
    explicit ListingStream(ArchiveListing& listing)
        : listing(listing)
    {
    }

    // False once a bound is passed or the listing is judged.
    bool add(const QByteArray& chunk)
    {
        if (!bound.isEmpty())
            return false;
        total += chunk.size();
        if (total > ArchiveInspector::kMaxListingBytes)
            return passed(
                QStringLiteral("压缩包列表过大, 不予解压: 超过 %1 字节").arg(ArchiveInspector::kMaxListingBytes));
        int start = 0;
        for (int end = chunk.indexOf('\n'); end >= 0; end = chunk.indexOf('\n', start)) {
            pending.append(chunk.constData() + start, end - start);
            start = end + 1;
            if (!line())
                return false;
        }
        pending.append(chunk.constData() + start, chunk.size() - start);
        if (pending.size() > ArchiveInspector::kMaxLineBytes)
            return passed(
                QStringLiteral("压缩包列表中的行过长, 不予解压: 超过 %1 字节").arg(ArchiveInspector::kMaxLineBytes));
        return true;
    }

    bool finish() { return pending.isEmpty() || line(); }

    bool passed(const QString& reason)
    {
        bound = reason;
        return false;
    }

    QString bound; // which bound was passed; empty while none
    bool judged = false;

private:
    bool line()
    {
        if (pending.size() > ArchiveInspector::kMaxLineBytes)
            return passed(
                QStringLiteral("压缩包列表中的行过长, 不予解压: 超过 %1 字节").arg(ArchiveInspector::kMaxLineBytes));
        if (pending.endsWith('\r'))
            pending.chop(1);
        judged = !listing.addLine(pending);
        pending.clear();
        return !judged;
    }

    ArchiveListing& listing;
    QByteArray pending;
    qint64 total = 0;
};

} // namespace

void ArchiveInspector::setListingTimeLimit(std::chrono::milliseconds limit)
{
    listingTimeMs = limit.count();
}

bool ArchiveInspector::isContainedPath(const QString& path)
{
    if (path.isEmpty() || path.startsWith('/') || path.startsWith('\\'))
        return false;
    if (path.size() >= 2 && path[1] == ':' && path[0].unicode() < 128 && path[0].isLetter())
        return false;
    // No step of the name is "..".
    int start = 0;
    for (int i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\')
            continue;
        if (i - start == 2 && path[start] == '.' && path[start + 1] == '.')
            return false;
        start = i + 1;
    }
    return true;
}

ArchiveInspector::Inspection ArchiveInspector::inspect(const QString& archive)
{
    // One listing with the archive's own block, which alone names the
    // format; the entries follow it.
    ArchiveListing listing;
    ListingStream stream(listing);
    ChildProcess lister(AppPaths::archiverPath());
    ChildProcess::Outcome outcome;
    {
        const ChildClock clock(lister, listingTime());
        // A password prompt reads end-of-file and fails the listing.
        // Past a bound, or once an entry is refused, the rest is not read.
        outcome = lister.run({ "l", "-slt", "-sccUTF-8", archive }, [&](const QByteArray& chunk) {
            if (!stream.add(chunk))
                lister.killAtOnce();
        });
        if (clock.expired() && stream.bound.isEmpty() && !stream.judged)
            stream.passed(
                QStringLiteral("读取压缩包列表超时, 不予解压: 超过 %1 秒").arg((listingTime().count() + 999) / 1000));
    }
    Inspection result;
    if (!stream.bound.isEmpty()) {
        result.reason = stream.bound;
        return result;
    }
    if (stream.judged)
        return listing.finish();
    if (outcome != ChildProcess::Outcome::Ended || !lister.exitedWithZero()) {
        const QString detail = QString::fromUtf8(lister.errorOutput()).simplified();
        result.reason = QStringLiteral("无法读取压缩包内容: ") + (detail.isEmpty() ? lister.errorString() : detail);
        return result;
    }
    stream.finish();
    return listing.finish();
}

ArchiveInspector::Inspection ArchiveInspector::readListing(const QString& listing, const QString& format)
{
    ArchiveListing reader(ArchiveListing::Part::Entries, format);
    for (QByteArray line : listing.toUtf8().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!reader.addLine(line))
            break;
    }
    return reader.finish();
}

QString ArchiveInspector::formatOf(const QString& listing)
{
    ArchiveListing reader;
    for (QByteArray line : listing.toUtf8().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        reader.addLine(line);
    }
    return reader.format();
}

OutputLimits ArchiveInspector::Inspection::outputLimits() const
{
    OutputLimits limits;
    limits.bytes = unpackedSize;
    limits.fileBytes = largestSize;
    limits.entries = entryCount;
    limits.allocation = allocatedSize;
    return limits;
}

bool ArchiveInspector::Inspection::fitsInto(qint64 available, QString& refusal) const
{
    if (verdict != Verdict::Safe) {
        refusal = reason;
        return false;
    }
    if (!sizesVouched) {
        const QString why = ArchiveListing::heldToListedSizes(format)
            ? QStringLiteral("有文件未列出大小")
            : QStringLiteral("不支持的格式 ") + (format.isEmpty() ? QStringLiteral("未知") : format);
        refusal = QStringLiteral("无法确认压缩包解压后的大小, 不予解压: ") + why;
        return false;
    }
    if (unpackedSize > available) {
        refusal = QStringLiteral("磁盘空间不足: 解压需要 %1 字节, 可用 %2 字节").arg(unpackedSize).arg(available);
        return false;
    }
    return true;
}

bool ArchiveInspector::Inspection::fitsOnDiskOf(const QString& folder, QString& refusal) const
{
    QString existing = folder;
    while (!QFileInfo::exists(existing) && Filepath::dir(existing) != existing)
        existing = Filepath::dir(existing);
    const QStorageInfo disk(existing);
    return fitsInto(disk.isValid() ? disk.bytesAvailable() : 0, refusal);
}
