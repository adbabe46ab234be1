#pragma once

#include "archive_inspector.h"
#include "platform/file_identity.h"
#include "staged_tree.h"
#include "unpack_plan.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <memory>

class HeldFolder;

namespace transmit {

// The folders one unpacking of a result archive uses, each reached through
// an open handle: the save folder that holds the archive, the result folder
// in it (made here, or one the user has from an earlier download; the save
// folder itself when no result folder is named) and a work folder made new
// for this unpacking. Other users may write to the save folder and see the
// archive's name, so the work folder is private to the user and named so
// that nobody can have put anything there beforehand. A result folder, and
// any folder below it, that is there already is taken only when it is the
// user's (HeldFolder::ownedLike the work folder).
class UnpackFolders
{
public:
    // For the archive at archivePath and the result folder dirName beside
    // it, whose path messages name as target. Null, with the reason in
    // error, when one of them cannot be had; a result folder made here is
    // then removed again. First finishes or undoes what earlier unpackings
    // in the same save folder left (a client ended outright while it
    // unpacked): InterruptedUnpacks::tidy. The work folder is recorded
    // (WorkFolderRecords) before anything goes into it.
    static std::unique_ptr<UnpackFolders> open(
        const QString& archivePath, const QString& dirName, const QString& target, QString& error);

    // The name of the archive whose unpacking made the work folder called
    // workName; empty for another name.
    static QString archiveNameOf(const QString& workName);

    // Paths that lead to the folders themselves, whatever their names lead
    // to meanwhile: for the archiver and the move.
    QString resultPath() const;
    QString workPath() const;

    // Whether the result folder was made for this unpacking (else it was
    // there, or the result goes into the save folder itself).
    bool madeResultFolder() const { return made; }
    // The room of the disk the result goes to, as it was before the work
    // folder was made.
    UnpackPlan::Room room() const;
    // The room a result takes staged whole in a work folder, on a disk of
    // that allocation unit, with the margin.
    static qint64 wholeRoom(const ArchiveInspector::Inspection& inspection, qint64 unit);
    // For a result folder that was there, on a disk without room for the
    // result a second time (beside the files it replaces; free: the disk's
    // room now): the plan of an unpacking in parts of the archive (as
    // inspected, with its entries; null: not kept), or null with the
    // user-facing reason in error when even the parts find no room.
    // archive: a path that leads to the archive, for the archiver.
    std::unique_ptr<UnpackPlan> planParts(const QString& archive, const ArchiveInspector::Inspection& inspection,
        const QList<ArchiveInspector::Entry>* entries, const UnpackPlan::Room& free, QString& error) const;

    // Unpacks with zipper (whose output folder is
    // StagedTree::stagingIn(workPath())) and moves the result in through
    // the held folders (StagedTree::unpackIn), in the parts of plan when
    // there is one.
    StagedTree::Step unpack(Zipper& zipper, QString& error, UnpackPlan* plan = nullptr);

    // After the unpacking ended at step: the work folder goes, and with it
    // its record, unless a folder of the user's came out of the result
    // folder in the move (put at a file's name meanwhile): then it stays,
    // and the user is told (InterruptedUnpacks::keep). A result folder made
    // here goes again when nothing moved in.
    void finish(StagedTree::Step step) const;
    // Names the folders by their real paths where text names them by the
    // paths that led to them.
    void showRealPaths(QString& text) const;
    // Tests shorten the time the check of the names may take; zero: as the
    // plan's model has it.
    static void setNamesCheckTime(std::chrono::milliseconds time);

private:
    UnpackFolders() = default;
    // Whether the archiver finds every name of plan as often as it lists
    // it; else why not, where the listing itself failed (empty: a name).
    bool namesFoundAsListed(const QString& archive, const UnpackPlan& plan, QString& why) const;
    void removeWorkDir() const;

    QString target;
    std::shared_ptr<HeldFolder> saveDir;
    std::shared_ptr<HeldFolder> resultDir; // null: the save folder itself; after unpack, the one that holds the result
    QString resultName;
    bool made = false;
    std::shared_ptr<HeldFolder> workDir;
    UnpackPlan::Room roomBefore;
    bool recorded = false;
    FileIdentity workIdentity; // as recorded
    bool moveBegan = false; // into a folder that was there
    QSet<QString> stagedFolders; // what moved, relative to the staging folder
};

} // namespace transmit
