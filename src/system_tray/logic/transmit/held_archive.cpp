#include "held_archive.h"

#include "filepath.h"
#include "platform/held_folder.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace transmit {

namespace {

// Why an archive is not unpacked when the file under its name is not the one
// the download wrote; the path follows.
const char kReplaced[] = "下载的压缩包已被替换, 不予解压: ";

} // namespace

std::unique_ptr<HeldArchive> HeldArchive::open(
    const QString& path, const std::optional<FileIdentity>& written, QString& error)
{
    error = QString::fromUtf8(kReplaced) + path;
    if (!written)
        return nullptr;
    // O_NONBLOCK: a pipe put under the name must not stall the unpacking.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<HeldArchive> archive(new HeldArchive(fd, path));
    struct stat status {};
    FileIdentity found;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !FileIdentity::of(fd, found) || !found.sameFile(*written)
        || found.size != written->size)
        return nullptr;
    error.clear();
    return archive;
}

HeldArchive::HeldArchive(int fd, QString path)
    : fd(fd)
    , path(std::move(path))
{
}

HeldArchive::~HeldArchive()
{
    close(fd);
}

QString HeldArchive::reach() const
{
    return QStringLiteral("/proc/%1/fd/%2").arg(getpid()).arg(fd);
}

void HeldArchive::showRealPath(QString& text) const
{
    HeldFolder::showRealPath(text, reach(), path);
}

bool HeldArchive::settle() const
{
    return fdatasync(fd) == 0;
}

bool HeldArchive::remove() const
{
    QString failure;
    const std::shared_ptr<HeldFolder> folder = HeldFolder::open(Filepath::dir(path), failure);
    struct stat mine {};
    if (!folder || fstat(fd, &mine) != 0)
        return false;
    const QString name = Filepath::base(path);
    const HeldFolder::Entry there = folder->entry(name);
    return there.device == mine.st_dev && there.inode == mine.st_ino && folder->removeEntry(name, there);
}

} // namespace transmit
