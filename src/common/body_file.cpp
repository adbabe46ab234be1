#include "body_file.h"

#include "disk_space_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr qint64 kRoomStep = qint64(1) << 20;

} // namespace

BodyFile::BodyFile(int descriptor)
    : fd(descriptor)
{
}

qint64 BodyFile::room() const
{
    struct statvfs disk {};
    if (::fstatvfs(fd, &disk) != 0)
        return -1;
    const unsigned long long bytes = static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
    return qint64(qMin<unsigned long long>(bytes, static_cast<unsigned long long>(INT64_MAX)));
}

void BodyFile::shortOfRoom(qint64 needed, qint64 available)
{
    reason = QString::fromStdString(DiskSpaceText::shortfall("图片", needed, available));
}

bool BodyFile::fits(qint64 declared)
{
    const qint64 available = room();
    // A disk that cannot say is left to the writes themselves.
    if (available < 0 || declared - total <= available)
        return true;
    shortOfRoom(declared, total + available);
    return false;
}

bool BodyFile::write(const char* data, qint64 bytes)
{
    if (total + bytes > roomUntil) {
        const qint64 available = room();
        if (available >= 0 && available < bytes) {
            shortOfRoom(total + bytes, total + available);
            return false;
        }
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
    return true;
}
