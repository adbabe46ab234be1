#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include <sys/types.h>

// A small file system of the test's own, mounted under the sandbox (root
// only) and unmounted when it goes, whatever the test did. The mounts live in
// the test process's own mount table (keepMountsPrivate), so one that a
// killed test never unmounted goes with the process. A run as root that
// cannot mount its disk fails the test that asked for it: only a run
// without root may go without (and its tests skip).
class SmallDisk
{
public:
    // Gives the process a mount table of its own, seen by nothing outside
    // it and its children, which the kernel drops with its last process.
    // Called first thing in main(), before any thread starts (a namespace
    // is a thread's: one made later would not reach threads already
    // running). Root only; elsewhere nothing is mounted anyway.
    static void keepMountsPrivate();
    // Whether this process may mount: as root, in a mount table of its own.
    static bool mayMount();

    // A tmpfs of the size, with at most inodes files and folders (0: the
    // kernel's default).
    explicit SmallDisk(qint64 bytes, qint64 inodes = 0);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // An NTFS file system in a loop file of the size, mounted through
    // ntfs-3g as a disk mounted for another user is: every file shows the
    // owner uid and group gid, mode 0777 (umask=000). Its clusters are of
    // clusterBytes (0: what mkntfs picks, 4 KiB). Not mounted (why says
    // why) without root, FUSE or the ntfs-3g programs.
    static std::unique_ptr<SmallDisk> ntfs(qint64 bytes, uid_t uid, gid_t gid, QString& why, qint64 clusterBytes = 0);

    // An ext4 file system of 4 KiB blocks in a loop file of the size: a
    // disk like the machine's own that nothing else writes to; makeOptions
    // go to mkfs.ext4 as well ("-I 128": inodes without birth times; "-O
    // bigalloc -C 65536": clusters of 64 KiB). Not mounted (why says why)
    // without root or the ext4 programs.
    static std::unique_ptr<SmallDisk> ext4(qint64 bytes, QString& why, const QStringList& makeOptions = {});

    // What the disk has free: bytes and inodes, as statvfs counts them.
    struct Free
    {
        qint64 bytes = -1;
        qint64 inodes = -1;
        bool operator==(const Free& other) const { return bytes == other.bytes && inodes == other.inodes; }
    };
    Free free() const;
    // Has the disk place all that was written to it: ext4 takes the blocks
    // that map a file only when it writes the file out (delayed
    // allocation), and its free count falls by them then.
    void settle() const;
    // Leaves about bytes free, a file of the user's ("filler") taking the
    // rest with blocks of its own; false when fewer are free already. The
    // disk is settled first.
    bool leaveFree(qint64 bytes) const;
    // Frees at least bytes (whole blocks of 4 KiB) from the end of the
    // filler, as a user who frees that much, measured by free() on the
    // settled disk before and after; false when it holds less.
    bool freeUp(qint64 bytes) const;

    const QString folder;
    bool mounted = false;

private:
    SmallDisk();
    pid_t ntfsServer = 0; // ntfs-3g serving the disk, ended with the test
};
