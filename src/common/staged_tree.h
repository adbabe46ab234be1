#pragma once

#include "staged_step.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class HeldFolder;
class UnpackPlan;
class Zipper;

// Moves what an archive unpacked into a staging folder over its real place,
// so that a failed or refused unpacking never leaves half-written files there:
// the archive is unpacked into the staging folder (on the same disk as the
// target), checked, and only then moved in with rename(): the staged folder
// as a whole where the target is a folder made for it and still empty, else
// each staged folder the target has not as a whole and each file on its own.
// Every step of the move goes from an open folder to an open folder: each
// folder on the way is opened inside the one above it without following a
// link, so that nothing a link or a renamed folder leads to is ever written.
class StagedTree
{
public:
    StagedTree() = delete;

    // Whether a path, taken relative to a folder, stays inside it.
    static bool staysInside(const QString& relativePath);

    // Where unpackInto stopped.
    using Step = StagedStep;
    // The whole staged unpacking: unpacks with zipper (whose output folder is
    // stagingDir) into a fresh staging folder, refuses it when a staged link
    // leads out of it, and moves every staged file into the same place under
    // targetDir with rename(), creating folders as needed and replacing
    // existing files. A staged file that would replace a folder, or a staged
    // folder that would replace a file, is refused before anything moves.
    // The move is whole or nothing: replaced files wait in a folder beside
    // the staging folder until every file is in, and when one cannot be moved
    // the files moved before it are taken out again, the replaced ones put
    // back and the folders it made removed.
    // The staging folder is removed again in any case.
    static Step unpackInto(Zipper& zipper, const QString& stagingDir, const QString& targetDir, QString& error);

    // The same for a result, inside workDir, a private folder that the
    // caller has just made: zipper's output folder must be
    // stagingIn(workDir's path), so that no other user can read, swap or
    // re-point anything the unpacking uses. The files move into targetDir
    // (named targetShown in messages) and the folders below it; a folder
    // that is there already is taken only when it is the user's
    // (HeldFolder::ownedLike workDir), so nothing lands in a folder that
    // another user made. Unlike unpackInto, the move is not all or nothing:
    // a file that targetDir has is replaced in place in one step (TreeMove),
    // as the archiver unpacking over the folder would replace it, and a move
    // that fails half-way leaves the files moved before it (a type conflict
    // or a folder of another user on the way is still found before anything
    // moves). Nothing outside workDir and targetDir is touched; a folder
    // that is there stays that very folder. The staging folder
    // (stagingName() in workDir) may then hold the files replaced: the
    // caller clears it (StagingRemains) and removes workDir, unless a
    // folder of the user's waits in asideName() there.
    // Where targetDir lies: place.parent, the folder it is in, under
    // place.name. Where it was made for this unpacking (place.made), the
    // staged folder takes its place by one rename while it is still empty,
    // and targetDir is then the folder that holds the result. Otherwise,
    // just before the first file moves, place.moveBegins is called with the
    // staged folders (paths relative to the staging folder, sorted).
    struct TargetPlace
    {
        std::shared_ptr<HeldFolder> parent;
        QString name;
        bool made = false;
        std::function<void(const QStringList& stagedFolders)> moveBegins;
    };
    // With a plan (a target that is there, on a disk without room for the
    // result a second time), the result goes in the plan's parts: each is
    // unpacked by its list of names, checked and moved in, and the files it
    // replaced are cleared before the next; place.moveBegins is called again
    // before each later part is unpacked, with the folders it stages.
    static Step unpackIn(Zipper& zipper, const std::shared_ptr<HeldFolder>& workDir,
        std::shared_ptr<HeldFolder>& targetDir, const QString& targetShown, const TargetPlace& place, QString& error,
        UnpackPlan* plan = nullptr);
    static QString stagingIn(const QString& workDir);
    // The names of the staging folder and of the folder aside in a work
    // folder of unpackIn.
    static QString stagingName();
    static QString asideName();

private:
    static Step unpackInParts(Zipper& zipper, const std::shared_ptr<HeldFolder>& workDir,
        const std::shared_ptr<HeldFolder>& targetDir, const QString& targetShown, const TargetPlace& place,
        UnpackPlan& plan, QString& error);

public:
    // Tests only: TreeMove::setMoveHook.
    static void setMoveHook(std::function<void(const QString& relative)> hook);
};
