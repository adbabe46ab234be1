#include "folder_renames.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The disks whose file system refused a flag of renameat2 itself once.
QMutex flagsMutex;
QHash<unsigned, QSet<FolderRenames::Disk>> flagMissing;

bool lacksFlag(unsigned flag, const FolderRenames::Disk& disk)
{
    QMutexLocker lock(&flagsMutex);
    return flagMissing.value(flag).contains(disk);
}

std::function<void(dev_t)>& noReplaceMissingHook()
{
    static std::function<void(dev_t)> hook;
    return hook;
}

void learnFlagMissing(unsigned flag, const FolderRenames::Disk& disk)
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

void FolderRenames::setNoReplaceMissingHook(std::function<void(dev_t device)> hook)
{
    noReplaceMissingHook() = std::move(hook);
}

bool FolderRenames::moveNoReplace(
    int fromFd, const QByteArray& name, int toFd, const QByteArray& newName, const Disk& toDisk)
{
    if (!lacksFlag(RENAME_NOREPLACE, toDisk)) {
        if (renameat2(fromFd, name.constData(), toFd, newName.constData(), RENAME_NOREPLACE) == 0)
            return true;
        // Only a refusal of the flag itself tells that the disk has it
        // not; a name taken (EEXIST) is the flag at work.
        if (errno != EINVAL)
            return false;
        if (folderHolds(fromFd, name.constData(), toFd)) {
            errno = EINVAL;
            return false;
        }
        learnFlagMissing(RENAME_NOREPLACE, toDisk);
    }
    // A file system without it (some FUSE ones): ask first, then move.
    struct stat info
    {
    };
    if (fstatat(toFd, newName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return renameat(fromFd, name.constData(), toFd, newName.constData()) == 0;
}

bool FolderRenames::exchange(int fromFd, const QByteArray& name, int toFd, const Disk& disk)
{
    if (lacksFlag(RENAME_EXCHANGE, disk)) {
        errno = EINVAL;
        return false;
    }
    if (renameat2(fromFd, name.constData(), toFd, name.constData(), RENAME_EXCHANGE) == 0)
        return true;
    const int refusal = errno;
    if (refusal == EINVAL && !folderHolds(fromFd, name.constData(), toFd)
        && !folderHolds(toFd, name.constData(), fromFd))
        learnFlagMissing(RENAME_EXCHANGE, disk);
    errno = refusal;
    return false;
}
