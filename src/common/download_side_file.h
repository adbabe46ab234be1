#pragma once

#include "platform/folder_owner.h"

#include <string>

#include <sys/stat.h>

// The download program writes into "<save file>.vtl-part" and gives it the
// save file's name only once the download is whole. Shared by the program and
// the client, which removes such a file that a killed program left behind.
namespace DownloadSideFile {

constexpr char kSuffix[] = ".vtl-part";

// The line the program prints once the file has its final name, before the
// result line: this word and the file's FileIdentity (its text()). The
// client unpacks only that very file, whatever has the name by then.
constexpr char kWrittenLine[] = "WRITTEN";

// The line the program prints once it has made the side file, long before
// it gives it the final name: this word and the side file's FileIdentity.
// The client records it beside the file it made under the final name, so
// that a client ended between the program's rename and its own record of
// the WRITTEN line still knows the file under the name for its own.
constexpr char kSideLine[] = "SIDE";

// Why a side file is not replaced; the path follows.
constexpr char kTakenByAnotherUser[] = "文件已存在且属于其他用户, 不能覆盖: ";

// Whether something of another user (FolderOwner) has the side file's name,
// in a save folder that others may write to. It is never removed: the
// download fails with kTakenByAnotherUser instead.
inline bool takenByAnotherUser(const std::string& sidePath)
{
    struct stat entry {};
    if (lstat(sidePath.c_str(), &entry) != 0)
        return false;
    const std::string::size_type slash = sidePath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : sidePath.substr(0, slash);
    struct stat holder {};
    return stat(folder.c_str(), &holder) != 0 || FolderOwner::isAnotherUsers(entry.st_uid, holder.st_uid);
}

} // namespace DownloadSideFile
