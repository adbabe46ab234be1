#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// What tells one file or folder from every other while it exists: its
// device and inode, and, where the file system keeps it, its birth time.
// An inode number is given again once its file is gone; the birth time,
// set by the kernel when the inode is made, tells the new one from the old
// (ext4, tmpfs, btrfs, xfs). Some file systems keep none (NTFS through
// ntfs-3g): there device and inode are all there is. Shared by the client
// and the download program, which reports the identity of the file it
// wrote as one line of text.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    bool hasBirth = false;
    std::int64_t birthSeconds = 0;
    std::uint32_t birthNanoseconds = 0;

    // The identity of what fd is open on; false when it cannot be read.
    static bool of(int fd, FileIdentity& identity) { return at(fd, "", AT_EMPTY_PATH, identity); }
    // The identity of name in the folder dirFd, never following a link.
    static bool at(int dirFd, const char* name, int flags, FileIdentity& identity)
    {
        struct statx status {};
        if (statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
            return false;
        identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
        identity.inode = status.stx_ino;
        identity.size = std::int64_t(status.stx_size);
        identity.hasBirth = (status.stx_mask & STATX_BTIME) != 0;
        identity.birthSeconds = identity.hasBirth ? status.stx_btime.tv_sec : 0;
        identity.birthNanoseconds = identity.hasBirth ? status.stx_btime.tv_nsec : 0;
        return true;
    }

    // The same file: device and inode, and the birth time where either
    // side knows one (a side that knows none cannot vouch for it).
    bool sameFile(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && hasBirth == other.hasBirth
            && birthSeconds == other.birthSeconds && birthNanoseconds == other.birthNanoseconds;
    }

    // "<device> <inode> <size> <birth seconds> <birth nanoseconds>", the
    // birth as "-" where the file system keeps none.
    std::string text() const
    {
        std::ostringstream out;
        out << device << ' ' << inode << ' ' << size << ' ';
        if (hasBirth)
            out << birthSeconds << ' ' << birthNanoseconds;
        else
            out << "- -";
        return out.str();
    }
    static bool parse(const std::string& text, FileIdentity& identity)
    {
        std::istringstream in(text);
        FileIdentity read;
        std::string seconds;
        std::string nanoseconds;
        if (!(in >> read.device >> read.inode >> read.size >> seconds >> nanoseconds) || !(in >> std::ws).eof())
            return false;
        read.hasBirth = seconds != "-";
        if (read.hasBirth) {
            std::istringstream birth(seconds + ' ' + nanoseconds);
            if (!(birth >> read.birthSeconds >> read.birthNanoseconds) || !(birth >> std::ws).eof())
                return false;
        } else if (nanoseconds != "-") {
            return false;
        }
        identity = read;
        return true;
    }
};
