#pragma once

#include <sys/types.h>
#include <unistd.h>

// Who counts as another user in a folder that others may write to. Some file
// systems show one fixed owner for everything (a network share mounted
// without uid=, NFS with squashed owners, a USB disk mounted for another
// user): there the folder itself has that owner too. So an entry belongs to
// another user only when its owner is neither this user nor the owner of
// the folder that holds it. Used by the client and the download program
// alike.
namespace FolderOwner {

inline bool isAnotherUsers(uid_t entryOwner, uid_t folderOwner)
{
    return entryOwner != geteuid() && entryOwner != folderOwner;
}

} // namespace FolderOwner
