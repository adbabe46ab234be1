#pragma once

#include "platform/file_identity.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class HeldFolder;

namespace transmit {

// The work folders of unpackings that the client has made and not yet
// removed, one record each in the folder "unpacking" of the data root (the
// user's own, private: a data root whose mode does not hold keeps no
// records): the folder's name, its identity, the identity of the folder it
// was made in, and a random token that the client wrote, at the folder's
// making, into a mark file inside it. A client ended outright while it
// unpacked leaves its work folder behind with its record, and only a folder
// found with a record's identity that holds the record's mark is the
// client's to remove. A name, an owner, a mode or an identity alone cannot
// tell it: another user who may rename entries of the save folder can give
// any folder of the user's that name, a disk mounted for another owner
// shows one owner and mode for everything, and an inode is given again
// once its folder is gone (on a disk that keeps no birth times, ext4 of
// 128-byte inodes and NTFS among them, nothing tells the new folder from
// the old). Another user can rename the user's folder but cannot write into
// it, nor read the token from the private records.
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
        QByteArray token; // what the folder's mark holds
        bool knowsTarget = false; // false: a record of an earlier client, which kept no target
        QString target; // the result folder's name in parent; empty: parent itself
        // The result folder as the unpacking held it; false: a record of an
        // earlier client, which found it by its name.
        bool knowsTargetIdentity = false;
        FileIdentity targetIdentity;
        // Whether the move into the result folder had begun, and the staged
        // folders it moved (paths relative to the staging folder).
        bool moveBegan = false;
        QSet<QString> stagedFolders;
    };

    // Marks folder, just made in parent under name for an unpacking into
    // the result folder target (its name in parent; empty: parent itself),
    // which is targetFolder, and records it on the disk (written aside,
    // synced, then renamed into place) before anything else goes into it;
    // its identity in made. False, with the reason in error, when it could
    // not be marked and recorded.
    static bool add(const HeldFolder& parent, const HeldFolder& folder, const QString& name, const QString& target,
        const HeldFolder& targetFolder, FileIdentity& made, QString& error);
    // Notes in the record of the folder that add() gave made that the move
    // into the result folder begins, with the staged folders it moves.
    static bool moveBegins(const FileIdentity& made, const QStringList& stagedFolders);
    // Forgets the folder that add() gave made: it is gone, or no longer the
    // client's to remove. (A removed folder's own status may no longer be
    // read on every file system.)
    static void forget(const FileIdentity& made);
    static void forget(const Record& record);
    // The records of folders made in parent. Records of an earlier folder
    // of parent's path (a folder since replaced, or a disk mounted again,
    // whose device differs) are dropped: what they name cannot be told
    // from anything else any more.
    // Records of folders that are gone (nothing with the recorded identity
    // under the recorded name any more) are dropped as well.
    static QList<Record> madeIn(const HeldFolder& parent);
    // The paths of the folders that recorded work folders were made in.
    static QStringList saveFolders();
    // Whether folder holds record's mark: only then did the client make it.
    static bool isMarked(const HeldFolder& folder, const Record& record);
};

} // namespace transmit
