/*
 * Collects a download in a side file beside its final path and renames it into place at the end,
 * so unfinished data is not written under the final name. The calls follow an order: open(), the
 * room check and reservation, the writes, size(), then commit(), which gives up the descriptor.
 * Until commit() succeeds, the destructor deletes the side file.
 */
#include "output_file.h"

#include "disk_space_text.h"
#include "download_side_file.h"
#include "stop_signals.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

OutputFile::OutputFile(std::string finalPath)
    : finalPath(std::move(finalPath))
    , sidePath(sidePathOf(this->finalPath))
{
}

OutputFile::~OutputFile()
{
    if (descriptor >= 0)
        ::close(descriptor);
    // created is set only after open() made the file itself, so a file found under that name and
    // left alone is not deleted here.
    if (created && !committed)
        ::unlink(sidePath.c_str());
    StopSignals::keepOnStop();
}

std::string OutputFile::sidePathOf(const std::string& finalPath)
{
    return finalPath + DownloadSideFile::kSuffix;
}

std::string OutputFile::failure(const char* step) const
{
    // The reason comes from errno, so call this before anything overwrites it.
    return std::string(step) + " " + sidePath + ": " + std::strerror(errno);
}

Error OutputFile::open()
{
    // A folder that cannot be made is not reported here; a later step fails on the missing path
    // instead.
    std::error_code ignored;
    fs::create_directories(fs::u8path(finalPath).parent_path(), ignored);
    // What another user put there in a folder open to others stays theirs.
    if (DownloadSideFile::takenByAnotherUser(sidePath))
        return DownloadSideFile::kTakenByAnotherUser + sidePath;
    // Registered before the file exists, so there is no gap after its creation.
    StopSignals::removeOnStop(sidePath.c_str());
    // A link planted under the side file's name is replaced, never followed.
    if (::unlink(sidePath.c_str()) != 0 && errno != ENOENT)
        return failure("unlink");
    // Only the user may read what is downloaded, whatever folder it lies in.
    descriptor = ::open(sidePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return failure("open");
    created = true;
    return std::nullopt;
}

Error OutputFile::checkRoom(std::int64_t size) const
{
    struct statvfs disk;
    if (::fstatvfs(descriptor, &disk) != 0)
        return failure("statfs");
    // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
    // 4096 make 4096000 bytes.
    const auto available = static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
    if (size >= 0 && static_cast<unsigned long long>(size) <= available)
        return std::nullopt;
    return DiskSpaceText::shortfall("下载", size, std::int64_t(std::min<unsigned long long>(available, INT64_MAX)));
}

Error OutputFile::reserve(std::int64_t size) const
{
    // fallocate rejects a length of zero, and an empty download needs no space.
    if (size <= 0)
        return std::nullopt;
    // FALLOC_FL_KEEP_SIZE leaves the file's length alone, so size() still shows how far the writes
    // reached.
    int result;
    do
        result = ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, off_t(size));
    while (result != 0 && errno == EINTR);
    // A file system without preallocation takes the writes all the same.
    if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS)
        return std::nullopt;
    return failure("fallocate");
}

Error OutputFile::writeAt(std::int64_t offset, const char* data, std::size_t length) const
{
    // pwrite may take fewer bytes than asked, so the loop goes on with the rest. It uses its own
    // offset, not the descriptor's shared position.
    while (length > 0) {
        const ssize_t written = ::pwrite(descriptor, data, length, off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A result of zero sets no errno, so a full disk is named rather than a stale reason.
            if (written == 0)
                errno = ENOSPC;
            return failure("write");
        }
        data += written;
        offset += written;
        length -= std::size_t(written);
    }
    return std::nullopt;
}

std::int64_t OutputFile::size() const
{
    struct stat status;
    return ::fstat(descriptor, &status) == 0 ? std::int64_t(status.st_size) : -1;
}

Error OutputFile::commit()
{
    const int closing = descriptor;
    // Cleared before any step can fail, so the destructor does not close the same number twice.
    descriptor = -1;
    // The identity is read from the descriptor and so must be taken before the close.
    if (!FileIdentity::of(closing, identity)) {
        ::close(closing);
        return failure("statx");
    }
    if (::close(closing) != 0)
        return failure("close");
    // rename replaces an existing file at the final path in one step.
    if (::rename(sidePath.c_str(), finalPath.c_str()) != 0)
        return "rename " + sidePath + " to " + finalPath + ": " + std::strerror(errno);
    committed = true;
    StopSignals::keepOnStop();
    return std::nullopt;
}
