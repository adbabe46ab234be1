#include "held_folder.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

// The renames of HeldFolder: an entry moved, exchanged or removed between
// open folders, each in one request where the disk can.

namespace {

// The disks (device and kind of file system) whose file system refused a
// flag of renameat2 itself once (RENAME_NOREPLACE, RENAME_EXCHANGE): it is
// not asked there again.
QMutex flagsMutex;
QHash<unsigned, QSet<QPair<dev_t, long>>> flagMissing;

bool lacksFlag(unsigned flag, const QPair<dev_t, long>& disk)
{
    QMutexLocker lock(&flagsMutex);
    return flagMissing.value(flag).contains(disk);
}

std::function<void(dev_t)>& noReplaceMissingHook()
{
    static std::function<void(dev_t)> hook;
    return hook;
}

void learnFlagMissing(unsigned flag, const QPair<dev_t, long>& disk)
{
    {
        QMutexLocker lock(&flagsMutex);
        flagMissing[flag].insert(disk);
    }
    if (flag == RENAME_NOREPLACE && noReplaceMissingHook())
        noReplaceMissingHook()(disk.first);
}

// Whether the folder name in dirFd is innerFd's folder or one above it: a
// rename into itself is refused with EINVAL too, whatever the disk's flags.
bool folderHolds(int dirFd, const char* name, int innerFd)
{
    struct stat outer
    {
    };
    if (fstatat(dirFd, name, &outer, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(outer.st_mode))
        return false;
    int at = openat(innerFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool holds = false;
    // Up through the parents to the root, which is its own parent.
    for (struct stat here {}; at >= 0 && fstat(at, &here) == 0;) {
        if (here.st_dev == outer.st_dev && here.st_ino == outer.st_ino) {
            holds = true;
            break;
        }
        const int up = openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat above
        {
        };
        const bool top
            = up < 0 || fstat(up, &above) != 0 || (above.st_dev == here.st_dev && above.st_ino == here.st_ino);
        ::close(at);
        at = up;
        if (top)
            break;
    }
    if (at >= 0)
        ::close(at);
    return holds;
}

} // namespace

void HeldFolder::setNoReplaceMissingHook(std::function<void(dev_t device)> hook)
{
    noReplaceMissingHook() = std::move(hook);
}

QPair<dev_t, long> HeldFolder::disk() const
{
    if (!diskKey) {
        struct statfs info
        {
        };
        diskKey = QPair<dev_t, long>(status().device, ::fstatfs(fd, &info) == 0 ? long(info.f_type) : 0);
    }
    return *diskKey;
}

bool HeldFolder::moveEntry(const QString& child, const HeldFolder& to, bool replace) const
{
    return moveEntryTo(child, to, child, replace);
}

bool HeldFolder::moveEntryTo(const QString& child, const HeldFolder& to, const QString& toName, bool replace) const
{
    if (!isEntryName(child) || !isEntryName(toName)) {
        errno = EINVAL;
        return false;
    }
    const QByteArray entryName = QFile::encodeName(child);
    const QByteArray newName = QFile::encodeName(toName);
    if (!replace) {
        const QPair<dev_t, long> device = to.disk();
        if (!lacksFlag(RENAME_NOREPLACE, device)) {
            if (renameat2(fd, entryName.constData(), to.fd, newName.constData(), RENAME_NOREPLACE) == 0)
                return true;
            // Only a refusal of the flag itself tells that the disk has it
            // not; a name taken (EEXIST) is the flag at work.
            if (errno != EINVAL)
                return false;
            if (folderHolds(fd, entryName.constData(), to.fd)) {
                errno = EINVAL;
                return false;
            }
            learnFlagMissing(RENAME_NOREPLACE, device);
        }
        // A file system without it (some FUSE ones): ask first, then move.
        struct stat info
        {
        };
        if (fstatat(to.fd, newName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
            return false;
        }
    }
    return renameat(fd, entryName.constData(), to.fd, newName.constData()) == 0;
}

bool HeldFolder::exchangeEntry(const QString& child, const HeldFolder& to) const
{
    const QPair<dev_t, long> device = disk();
    if (!isEntryName(child) || lacksFlag(RENAME_EXCHANGE, device)) {
        errno = EINVAL;
        return false;
    }
    const QByteArray entryName = QFile::encodeName(child);
    if (renameat2(fd, entryName.constData(), to.fd, entryName.constData(), RENAME_EXCHANGE) == 0)
        return true;
    const int refusal = errno;
    if (refusal == EINVAL && !folderHolds(fd, entryName.constData(), to.fd)
        && !folderHolds(to.fd, entryName.constData(), fd))
        learnFlagMissing(RENAME_EXCHANGE, device);
    errno = refusal;
    return false;
}

bool HeldFolder::moveOverEmptyFolder(
    const QString& child, const HeldFolder& to, const QString& toName, const Entry& expected) const
{
    const Entry there = to.entry(toName);
    if (!isEntryName(child) || there.kind != Entry::Kind::Folder || !there.sameAs(expected)) {
        errno = ESTALE;
        return false;
    }
    // rename() replaces an empty folder, and only an empty one.
    return renameat(fd, QFile::encodeName(child).constData(), to.fd, QFile::encodeName(toName).constData()) == 0;
}

bool HeldFolder::removeEntry(const QString& child, const Entry& was) const
{
    const Entry now = entry(child);
    return now.kind == Entry::Kind::Other && now.sameAs(was)
        && unlinkat(fd, QFile::encodeName(child).constData(), 0) == 0;
}

bool HeldFolder::removeFile(const QString& child) const
{
    // unlink refuses a folder, whatever else has the name.
    return isEntryName(child) && unlinkat(fd, QFile::encodeName(child).constData(), 0) == 0;
}
