#pragma once

#include "error.h"
#include "platform/file_identity.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The file a download writes. The bytes go to a side file beside it, which
// takes the final name only once the download is whole: a download that
// fails or is killed never leaves a partial file under that name, and a file
// that was there stays as it was until then. A program that is stopped
// (StopSignals) removes the side file; only one killed outright leaves it
// behind, for the next run to replace. The ranges are written at their
// offsets as their bytes arrive, with positioned writes. Opened, committed and destroyed
// on the main thread.
class OutputFile
{
public:
    explicit OutputFile(std::string finalPath);
    // Removes the side file unless it took the final name.
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    static std::string sidePathOf(const std::string& finalPath);

    // Creates the missing folders and a new, empty side file that only the
    // user may read (mode 0600); whatever of the user's had the side file's
    // name before (an earlier run's file, a link) is removed first and never
    // followed. Something of another user's there fails the open instead.
    Error open();
    // An error when the side file's disk has less than size bytes free.
    Error checkRoom(std::int64_t size) const;
    // Sets aside the disk blocks of size bytes without changing the side
    // file's length, where the file system can. Several workers extending
    // one file at scattered offsets cost the file system far more than
    // filling blocks it already holds.
    Error reserve(std::int64_t size) const;
    // Safe from several threads at once, for ranges that do not overlap or
    // that hold the same bytes where they do (WriteQueue runs one at a time).
    Error writeAt(std::int64_t offset, const char* data, std::size_t length) const;
    // The side file's length, -1 when it cannot be read.
    std::int64_t size() const;
    // The open side file's identity; false when it cannot be read.
    bool sideIdentity(FileIdentity& side) const { return FileIdentity::of(descriptor, side); }
    // Closes the side file and gives it the final name, replacing any file
    // there.
    Error commit();
    // What commit() gave the final name: the file written, taken from its
    // descriptor, so that the client can tell it from one put there later.
    const FileIdentity& written() const { return identity; }

private:
    std::string failure(const char* step) const;

    const std::string finalPath;
    const std::string sidePath;
    int descriptor = -1;
    bool created = false;
    bool committed = false;
    FileIdentity identity;
};
