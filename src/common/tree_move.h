#pragma once

#include "platform/held_folder.h"
#include "staged_listing.h"
#include "staged_tree.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Lays the staged files over the target: a staged folder that the target has
// not moves in whole, by one rename that replaces nothing. Two ways with the
// files the target already has:
// - all or nothing (a program's own files): each is first set aside in a
//   folder beside the staging folder (same disk), so that a rename failing
//   half-way can put every earlier file back;
// - in place (a result, which the archiver would unpack over the folder):
//   a folder of the target that holds nothing but files the staged copy
//   has too (the result downloaded again) gives its place whole to that
//   copy and waits, with the files it held, in the work folder's
//   "superseded"; any other staged file takes its name in one step,
//   changing places with the file there where the disk can (RENAME_EXCHANGE;
//   the replaced file then waits in staging), else by a rename that
//   replaces it. A folder at a file's name is never replaced, and a move
//   failing half-way leaves the files moved before it, each whole; what
//   waits is cleared by StagingRemains.
// Every folder is reached through the open folder that holds it, opened
// without following a link, and every file moves between open folders, so
// no link and no renamed folder leads a step anywhere else. A folder that
// was in the target already is taken only when it is the user's (with own).
class TreeMove
{
public:
    using Folder = std::shared_ptr<HeldFolder>;

    struct Places
    {
        Folder staging;
        QString stagingShown; // its name in messages
        Folder target;
        QString targetShown;
        std::function<Folder(QString& error)> makeAside; // made when first needed (in place: only for a folder that
                                                         // came out of the target and cannot go back)
        QString asideShown;
        const HeldFolder* own; // a folder the client made on the target's disk; null: take any folder
        const StagedListing* listing; // what staging holds, read once
        bool inPlace; // files replaced in place, nothing undone; else all or nothing
        // In place: the work folder, where staging lies and superseded
        // folders wait; and the folder that holds the target, with the
        // target's name in it (null: the target itself never gives its
        // place).
        Folder work;
        const HeldFolder* targetParent;
        QString targetName;
    };

    explicit TreeMove(Places places);

    // Done, Conflict (nothing moved), Move (all undone; in place: what moved
    // stays) or Stranded (some replaced files wait aside); error says what
    // failed.
    StagedTree::Step run(QString& error);

    // The folder part of a relative path; empty for a name alone.
    static QString parentOf(const QString& relativePath);

    // The folder that holds the result once the move is done: the target,
    // or the staging folder where that took the target's place.
    Folder result() const { return resultNow; }

    // Tests only: called with each staged file's relative path after the file
    // it replaces was set aside and before it is moved in, and with a
    // folder's before it moves in whole or, once its name has been looked
    // at, before the target's folder gives its place; empty to remove.
    static void setMoveHook(std::function<void(const QString& relative)> hook);

private:
    struct Done
    {
        QString relative;
        HeldFolder::Entry moved; // the staged file, or a whole staged folder the target had not, as it moved in
        bool setAside; // the target had a file of that name
    };

    QString targetPath(const QString& relative) const;
    // The message of a staged file's rename that failed (errno set).
    QString moveFailed(const QString& relative) const;
    // Before anything moves: false when a staged file would replace a
    // folder or the reverse, or a folder on the way is not the user's.
    // Notes what the target has (inTarget).
    bool check(const Folder& target, const QString& relative, QString& error);
    // Moves what staged holds into target, files in name order and each
    // folder where its name comes; relative is where both are.
    bool moveFolder(const Folder& staged, const Folder& target, const QString& relative, QString& error);
    bool moveFile(const HeldFolder& staged, const HeldFolder& target, const QString& relative,
        const HeldFolder::Entry& file, QString& error);
    bool replaceInPlace(const HeldFolder& staged, const HeldFolder& target, const QString& relative,
        const HeldFolder::Entry& file, QString& error);
    // In place: whether the target's folder at relative holds nothing but
    // files that the staged folder there has too.
    bool superseded(const QString& relative) const;
    // In place: the staged folder called stagedName in stagedParent takes
    // the place of the target's folder called targetName in targetParent,
    // which was checked as checked and then waits in "superseded" at
    // relative; files added to it since the check go into the staged folder.
    // False, with everything where it was, when the target's folder is no
    // longer the one checked or its name was taken meanwhile.
    bool replaceWhole(const HeldFolder& stagedParent, const QString& stagedName, const HeldFolder& targetParent,
        const QString& targetName, const QString& relative, const HeldFolder::Entry& checked);
    // Moves a staged folder that the target had not in whole; false when
    // the target has one of that name by now.
    bool moveWhole(
        const HeldFolder& staged, const HeldFolder& target, const QString& relative, const HeldFolder::Entry& folder);
    // The folder at relative in the aside folder, made as needed.
    Folder asideFor(const QString& relative, QString& error);
    // The folder at relative in the work folder's "superseded", made as
    // needed.
    Folder supersededFor(const QString& relative, QString& error);
    // Undoes the moves, newest first; the paths that could not be restored.
    // Only the very file that moved in is taken out again.
    QString putBack();

    const Places places;
    // The relative paths that the target had when the check listed it, and
    // what each of its folders held then.
    QSet<QString> inTarget;
    QHash<QString, QList<HeldFolder::Listed>> targetHeld;
    Folder resultNow;
    Folder aside;
    QList<Done> done;
    QStringList madeDirs;
    QStringList failedRestores;
};
