#pragma once

#include "platform/held_folder.h"
#include "staged_listing.h"
#include "staged_step.h"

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
//   every folder the target has stays that very folder (its inode, owner,
//   group, mode, ACLs and attributes are the user's), and each staged file
//   takes its name in it in one step, changing places with the file there
//   where the disk can (RENAME_EXCHANGE; the replaced file then waits in
//   staging), else by a rename that replaces it. A folder at a file's name
//   is never replaced, and a move failing half-way leaves the files moved
//   before it, each whole; what waits is cleared by StagingRemains.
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
    };

    explicit TreeMove(Places places);

    // Done, Conflict (nothing moved), Move (all undone; in place: what moved
    // stays) or Stranded (some replaced files wait aside); error says what
    // failed.
    StagedStep run(QString& error);

    // The folder below root at relativePath (root itself for an empty
    // one), opened step by step without following a link; with own, only
    // through folders that are the user's. Null when there is none such.
    static Folder openBelow(const Folder& root, const QString& relativePath, const HeldFolder* own);

    // Tests only: called with each staged file's relative path after the file
    // it replaces was set aside and before it is moved in, and with a
    // folder's before it moves in whole; empty to remove.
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
    // Moves a staged folder that the target had not in whole; false when
    // the target has one of that name by now.
    bool moveWhole(
        const HeldFolder& staged, const HeldFolder& target, const QString& relative, const HeldFolder::Entry& folder);
    // The folder at relative in the aside folder, made as needed.
    Folder asideFor(const QString& relative, QString& error);
    // Undoes the moves, newest first; the paths that could not be restored.
    // Only the very file that moved in is taken out again.
    QString putBack();

    const Places places;
    // The relative paths that the target had when the check listed it.
    QSet<QString> inTarget;
    Folder aside;
    QList<Done> done;
    QStringList madeDirs;
    QStringList failedRestores;
};
