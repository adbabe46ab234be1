#include "archive_inspector.h"

#include "archive_listing.h"
#include "child_clock.h"
#include "child_process.h"
#include "disk_space_text.h"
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

std::chrono::milliseconds listingTime(std::chrono::milliseconds asked)
{
    const long long ms = listingTimeMs;
    if (ms > 0)
        return std::chrono::milliseconds(ms);
    return asked.count() > 0 ? asked : std::chrono::milliseconds(ArchiveInspector::kListingTime);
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
        for (int start = 0;;) {
            const int end = chunk.indexOf('\n', start);
            pending.append(chunk.constData() + start, (end < 0 ? chunk.size() : end) - start);
            // Bounded while it is still coming: a line that never ends is
            // never held.
            if (pending.size() > ArchiveInspector::kMaxLineBytes)
                return passed(QStringLiteral("压缩包列表中的行过长, 不予解压: 超过 %1 字节")
                                  .arg(ArchiveInspector::kMaxLineBytes));
            if (end < 0)
                return true;
            start = end + 1;
            if (!line())
                return false;
        }
    }

    // The last line, when the output does not end with a line break.
    bool finish() { return pending.isEmpty() || line(); }

    // A whole listing's text, as the archiver would print it.
    void addWhole(const QString& text)
    {
        if (add(text.toUtf8()))
            finish();
    }

    bool passed(const QString& reason)
    {
        bound = reason;
        return false;
    }

    // The verdict on what was read: the bound passed, or the listing's own.
    ArchiveInspector::Inspection verdict()
    {
        if (bound.isEmpty())
            return listing.finish();
        ArchiveInspector::Inspection refused;
        refused.reason = bound;
        return refused;
    }

    QString bound; // which bound was passed; empty while none
    bool judged = false;

private:
    bool line()
    {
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

ArchiveInspector::Inspection ArchiveInspector::inspect(
    const QString& archive, QList<Entry>* entries, const QString& names, std::chrono::milliseconds time)
{
    // One listing with the archive's own block, which alone names the
    // format; the entries follow it.
    ArchiveListing listing;
    listing.keepEntries(entries);
    ListingStream stream(listing);
    ChildProcess lister(AppPaths::archiverPath());
    ChildProcess::Outcome outcome;
    const std::chrono::milliseconds limit = listingTime(time);
    bool timedOut = false;
    {
        const ChildClock clock(lister, limit);
        // A password prompt reads end-of-file and fails the listing.
        // Past a bound, or once an entry is refused, the rest is not read.
        QStringList arguments { "l", "-slt", "-sccUTF-8", archive };
        if (!names.isEmpty())
            arguments << "-spd"
                      << "-scsUTF-8"
                      << "@" + names;
        outcome = lister.run(arguments, [&](const QByteArray& chunk) {
            if (!stream.add(chunk))
                lister.killAtOnce();
        });
        timedOut = clock.expired() && stream.bound.isEmpty() && !stream.judged;
        if (timedOut)
            stream.passed(QStringLiteral("读取压缩包列表超时, 不予解压: 超过 %1 秒").arg((limit.count() + 999) / 1000));
    }
    if (stream.bound.isEmpty() && !stream.judged) {
        if (outcome != ChildProcess::Outcome::Ended || !lister.exitedWithZero()) {
            const QString detail = QString::fromUtf8(lister.errorOutput()).simplified();
            Inspection result;
            result.reason = QStringLiteral("无法读取压缩包内容: ") + (detail.isEmpty() ? lister.errorString() : detail);
            return result;
        }
        stream.finish();
    }
    Inspection verdict = stream.verdict();
    verdict.timedOut = timedOut;
    return verdict;
}

ArchiveInspector::Inspection ArchiveInspector::readListing(const QString& listing, const QString& format)
{
    ArchiveListing reader(ArchiveListing::Part::Entries, format);
    ListingStream stream(reader);
    stream.addWhole(listing);
    return stream.verdict();
}

QString ArchiveInspector::formatOf(const QString& listing)
{
    ArchiveListing reader;
    ListingStream(reader).addWhole(listing);
    return reader.format();
}

OutputLimits ArchiveInspector::Inspection::outputLimits() const
{
    OutputLimits limits;
    limits.bytes = unpackedSize;
    limits.fileBytes = largestSize;
    limits.entries = entryCount;
    limits.allocation = allocatedSize;
    limits.files = filesWithData;
    return limits;
}

bool ArchiveInspector::Inspection::vouchedFor(QString& refusal) const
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
    return true;
}

bool ArchiveInspector::Inspection::fitsInto(qint64 available, QString& refusal) const
{
    if (!vouchedFor(refusal))
        return false;
    if (unpackedSize > available) {
        refusal = QString::fromStdString(DiskSpaceText::shortfall("解压", unpackedSize, available));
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
