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

// Whether a folder found where results go is the user's. A folder the
// client has just made itself on that file system shows ownOwner: the
// user's uid where the file system keeps owners, the one fixed owner where
// it shows one for everything (there nobody can be told apart, and a folder
// found there shows it too). On a file system that keeps owners a folder
// another user made is never taken, also not when that user owns the
// folder that holds it (a team folder of his): the user writes only into
// folders that no one else controls.
inline bool isUsers(uid_t entryOwner, uid_t ownOwner)
{
    return entryOwner == geteuid() || entryOwner == ownOwner;
}

} // namespace FolderOwner
