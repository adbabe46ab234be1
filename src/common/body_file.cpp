/*
 * Streams a body to a descriptor while a shared ledger holds, for each living BodyFile, the bytes
 * still to come of its declared length. Construction enters a need of zero, fits() reserves a
 * declared length, write() shrinks that reservation as bytes land, and destruction drops the
 * entry. The room is judged from statvfs less the margin and the other entries on the same device,
 * with ledgerMutex held.
 */
#include "body_file.h"

#include "disk_space_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr qint64 kRoomStep = qint64(1) << 20;

// The bodies on their way in this process, with what each still needs of
// its declared length.
struct Pending
{
    const void* body;
    dev_t device;
    qint64 needs;
};
std::mutex ledgerMutex;
std::list<Pending> ledger;

// The caller holds ledgerMutex. The body's own entry is skipped, or its reservation would count
// against the very bytes it is held for.
qint64 othersNeed(const void* body, dev_t device)
{
    qint64 sum = 0;
    for (const Pending& pending : ledger)
        if (pending.body != body && pending.device == device)
            sum += pending.needs;
    return sum;
}

void setNeeds(const void* body, dev_t device, qint64 needs)
{
    for (Pending& pending : ledger)
        if (pending.body == body) {
            pending.needs = needs;
            return;
        }
    ledger.push_back({ body, device, needs });
}

} // namespace

BodyFile::BodyFile(int descriptor, qint64 margin)
    : fd(descriptor)
    , margin(margin)
{
    struct stat info
    {
    };
    known = ::fstat(fd, &info) == 0;
    device = info.st_dev;
    const std::lock_guard<std::mutex> lock(ledgerMutex);
    setNeeds(this, device, 0);
}

BodyFile::~BodyFile()
{
    const std::lock_guard<std::mutex> lock(ledgerMutex);
    ledger.remove_if([this](const Pending& pending) { return pending.body == this; });
}

qint64 BodyFile::room() const
{
    struct statvfs disk
    {
    };
    if (!known || ::fstatvfs(fd, &disk) != 0)
        return -1;
    const unsigned long long bytes = static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
    // Capped at half the qint64 range, so that the cast cannot turn negative.
    const qint64 free = qint64(qMin<unsigned long long>(bytes, static_cast<unsigned long long>(INT64_MAX / 2)));
    return qMax<qint64>(0, free - margin - othersNeed(this, device));
}

void BodyFile::shortOfRoom(qint64 needed, qint64 available)
{
    reason = QString::fromStdString(DiskSpaceText::shortfall("图片", needed, available));
}

bool BodyFile::fits(qint64 length)
{
    const std::lock_guard<std::mutex> lock(ledgerMutex);
    const qint64 available = room();
    // A disk that cannot say is left to the writes themselves.
    if (available >= 0 && length - total > available) {
        shortOfRoom(length, total + available);
        return false;
    }
    declared = length;
    setNeeds(this, device, qMax<qint64>(0, declared - total));
    return true;
}

bool BodyFile::write(const char* data, qint64 bytes)
{
    if (total + bytes > roomUntil) {
        const std::lock_guard<std::mutex> lock(ledgerMutex);
        const qint64 available = room();
        if (available >= 0 && available < bytes) {
            shortOfRoom(total + bytes, total + available);
            return false;
        }
        // One look serves up to 1 MiB of growth: with 300 KiB available and a first chunk of 16
        // KiB, the next look comes past 300 KiB. When the disk cannot say, only this chunk is
        // covered and the next write asks again.
        roomUntil = total + (available < 0 ? bytes : qMax(bytes, qMin(available, kRoomStep)));
    }
    while (bytes > 0) {
        const ssize_t n = ::write(fd, data, size_t(bytes));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == ENOSPC || errno == EDQUOT)) {
            shortOfRoom(total + bytes, total);
            return false;
        }
        if (n <= 0) {
            reason = QStringLiteral("图片写入失败: ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        data += n;
        bytes -= n;
        total += n;
    }
    // Bytes that landed are already gone from the disk's free blocks; left in the reservation,
    // they would be counted twice against the other bodies.
    if (declared >= 0) {
        const std::lock_guard<std::mutex> lock(ledgerMutex);
        setNeeds(this, device, qMax<qint64>(0, declared - total));
    }
    return true;
}
