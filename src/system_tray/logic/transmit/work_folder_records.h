#pragma once

#include "platform/file_identity.h"

#include <QList>
#include <QString>

class HeldFolder;

namespace transmit {

// The work folders of unpackings that the client has made and not yet
// removed, one record each in the folder "unpacking" of the data root (the
// user's own): the folder's name, its identity and the identity of the
// folder it was made in. A client ended outright while it unpacked leaves
// its work folder behind with its record, and only a folder found with a
// record's identity is the client's to remove. A name, an owner or a mode
// cannot tell it: another user who may rename entries of the save folder
// can give any folder of the user's that name, and a disk mounted for
// another owner shows one owner and mode for everything.
//
// While a folder exists its device and inode are its own; one given again
// after the folder was removed is told apart by its birth time, where the
// file system keeps one. Where it keeps none (NTFS through ntfs-3g), a
// recorded folder removed by someone else and a new folder of the user's
// that happened to get its inode, renamed to its name, would pass; on such
// a disk every user may remove any file anyway.
class WorkFolderRecords
{
public:
    WorkFolderRecords() = delete;

    struct Record
    {
        QString file; // the record's own file
        QString name; // the work folder's name in its parent
        FileIdentity folder;
        QString parentPath;
        FileIdentity parent;
    };

    // Records folder, just made in parent under name, on the disk (written
    // aside, synced, then renamed into place) before anything goes into it;
    // its identity in made. False, with the reason in error, when it could
    // not be recorded.
    static bool add(
        const HeldFolder& parent, const HeldFolder& folder, const QString& name, FileIdentity& made, QString& error);
    // Forgets the folder that add() gave made: it is gone, or no longer the
    // client's to remove. (A removed folder's own status may no longer be
    // read on every file system.)
    static void forget(const FileIdentity& made);
    static void forget(const Record& record);
    // The records of folders made in parent. Records of an earlier folder
    // of parent's path (a folder since replaced, or a disk mounted again,
    // whose device differs) are dropped: what they name cannot be told
    // from anything else any more.
    static QList<Record> madeIn(const HeldFolder& parent);
};

} // namespace transmit
