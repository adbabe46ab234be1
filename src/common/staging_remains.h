#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class HeldFolder;

// What a move in place (TreeMove) leaves in its work folder once the result
// is in, or when the client was ended during the move, cleared without
// removing anything that may be the user's:
// - the staging folder holds the result's own files that did not move in,
//   and the files of the result folder that they replaced (exchanged out);
// - "superseded", left only by an earlier client, mirrors the result folder
//   and holds its folders that gave their place whole to their staged
//   copies, with the files those replaced.
// The staged folders (paths relative to the staging folder), when known,
// tell the client's own folders in staging from one of the user's that came
// out of the result folder; unknown (null), every folder of staging counts
// as the client's unless the target has a plain file at its name.
class StagingRemains
{
public:
    StagingRemains() = delete;

    // The name of the folder of superseded folders in a work folder.
    static QString supersededName();

    // Clears the staging folder and "superseded" of work, a work folder of
    // StagedTree::unpackIn whose target is result (null: unknown or gone),
    // as below; what stays is added to kept (paths relative to their
    // folder).
    static void clear(
        const HeldFolder& work, const HeldFolder* result, const QSet<QString>* stagedFolders, QStringList& kept);

    // Empties staging, which lies over target (null: unknown or gone):
    // every file goes, and every folder that is staging's own. A folder
    // that is not one of stagedFolders, or where target holds a plain file,
    // came out of target in an exchange (put at the file's name after the
    // check, and a plain file took its place) and stays, with what it holds;
    // its path (relative to staging) is added to kept, as is whatever else
    // could not be removed.
    static void clearStaging(const HeldFolder& staging, const HeldFolder* target, const QSet<QString>* stagedFolders,
        QStringList& kept, const QString& relative = QString());

    // Goes through superseded, which mirrors target (null: unknown, and then
    // everything stays): what target lacks goes back into it, by a rename
    // that replaces nothing (a file added to a folder after the check, or a
    // whole folder whose staged copy never took its place); with
    // removeReplaced, a file that target has too is the one the result
    // replaced, and goes. A folder is gone through the same way inside its
    // counterpart in target, when that is the user's (HeldFolder::ownedLike
    // own). What could be neither placed nor removed is added to kept.
    static void clearSuperseded(const HeldFolder& superseded, const HeldFolder* target, const HeldFolder& own,
        bool removeReplaced, QStringList& kept, const QString& relative = QString());
};
