#pragma once

#include <QByteArray>
#include <QPair>

#include <functional>

#include <sys/types.h>

// The renames of an entry between two open folders (by their descriptors)
// that ask the disk for a flag of renameat2: a move that replaces nothing
// (RENAME_NOREPLACE) and a swap (RENAME_EXCHANGE), each one request. A disk
// whose file system refused such a flag itself is remembered and not asked
// again: there a name is looked up before its move, and nothing is swapped.
class FolderRenames
{
public:
    // A disk: its device number with its kind of file system, since a number
    // an unmounted disk had is soon given to the next one mounted.
    using Disk = QPair<dev_t, long>;

    FolderRenames() = delete;

    // Moves the entry name of fromFd to newName in toFd, on the disk toDisk,
    // where nothing may have that name. False, with errno set (EEXIST for a
    // name taken), when it was not moved.
    static bool moveNoReplace(
        int fromFd, const QByteArray& name, int toFd, const QByteArray& newName, const Disk& toDisk);
    // Swaps the entry name of fromFd, on the disk disk, with the one of that
    // name in toFd. False, with errno set, when they were not swapped: EINVAL
    // on a disk without the flag.
    static bool exchange(int fromFd, const QByteArray& name, int toFd, const Disk& disk);

    // Tests only: called with a disk's device when a move learns that the
    // disk has no RENAME_NOREPLACE. Empty to remove.
    static void setNoReplaceMissingHook(std::function<void(dev_t device)> hook);
};
