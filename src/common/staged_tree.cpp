#include "staged_tree.h"

#include "filepath.h"
#include "platform/held_folder.h"
#include "relative_path.h"
#include "staged_listing.h"
#include "staging_remains.h"
#include "tree_move.h"
#include "unpack_plan.h"
#include "zipper.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <glog/logging.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

using Folder = TreeMove::Folder;

// Files an earlier run could not put back are never overwritten.
QString freeName(const QString& base)
{
    QString name = base;
    for (int i = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
        name = base + QString::number(i);
    return name;
}

// Unpacks with zipper into staging (its output folder) and reads what it
// holds, checking that no staged link leads out: the one walk of the result
// after the archiver, which serves the archiver's last limit check too.
// archiverMs: how long the archiver took.
StagedTree::Step unpackListed(
    Zipper& zipper, const Folder& staging, StagedListing& listing, QString& error, qint64& archiverMs)
{
    bool listed = false;
    StagedListing::Outcome outcome = StagedListing::Outcome::Read;
    QString offender;
    QElapsedTimer clock;
    clock.start();
    archiverMs = -1;
    zipper.lastLook = [&](qint64& bytes, qint64& entries) {
        archiverMs = clock.elapsed();
        outcome = listing.read(staging, offender);
        listed = true;
        bytes = listing.byteCount();
        entries = listing.entryCount();
        return outcome == StagedListing::Outcome::Read;
    };
    const bool unpacked = zipper.uncompress();
    zipper.lastLook = nullptr;
    if (archiverMs < 0)
        archiverMs = clock.elapsed();
    if (!unpacked) {
        error = QString::fromStdString(zipper.getErrorMessage());
        return StagedTree::Step::Unpack;
    }
    if (!listed)
        outcome = listing.read(staging, offender);
    switch (outcome) {
    case StagedListing::Outcome::Read:
        return StagedTree::Step::Done;
    case StagedListing::Outcome::LinkOut:
        error = offender;
        return StagedTree::Step::Link;
    case StagedListing::Outcome::Unreadable:
        error = QStringLiteral("无法读取解压出的文件夹: ") + offender;
        return StagedTree::Step::Unpack;
    }
    return StagedTree::Step::Unpack;
}

// Makes the staging folder in workDir (or takes the one there) and unpacks
// into it as unpackListed.
StagedTree::Step unpackStaging(Zipper& zipper, const std::shared_ptr<HeldFolder>& workDir, Folder& staging,
    StagedListing& listing, QString& error, qint64& archiverMs)
{
    bool made = false;
    staging = workDir->makeChild(StagedTree::stagingName(), workDir.get(), made, error);
    if (!staging) {
        error = QStringLiteral("创建目录失败: ") + StagedTree::stagingIn(workDir->path()) + " " + error;
        return StagedTree::Step::Unpack;
    }
    return unpackListed(zipper, staging, listing, error, archiverMs);
}

// Moves what staging holds (read into listing) over target in place, as
// the archiver unpacking over the folder would lay it.
StagedTree::Step moveInPlace(const Folder& staging, const StagedListing& listing,
    const std::shared_ptr<HeldFolder>& workDir, const Folder& target, const QString& targetShown, QString& error)
{
    return TreeMove({ staging, staging->path(), target, targetShown,
                        [workDir](QString& reason) {
                            bool madeAside = false;
                            return workDir->makeChild(StagedTree::asideName(), workDir.get(), madeAside, reason);
                        },
                        workDir->path() + QLatin1Char('/') + StagedTree::asideName(), workDir.get(), &listing, true })
        .run(error);
}

const QString kNames = QStringLiteral("names");

// Removes the old copy of a file of the result at relative in target to
// make room for its new one, where the disk cannot hold both: as the
// archiver unpacking over the folder would remove it. A folder at its name
// stays (the move refuses it).
bool clearOldCopy(const Folder& target, const QString& relative, const HeldFolder& own, QString& error)
{
    const Folder folder = TreeMove::openBelow(target, RelativePath::parentOf(relative), &own);
    const QString name = RelativePath::nameOf(relative);
    if (!folder || folder->entry(name).kind == HeldFolder::Entry::Kind::Folder)
        return true;
    if (folder->removeFile(name) || errno == ENOENT) {
        LOG(INFO) << "磁盘空间只够放下一份, 先删除旧文件: " << relative.toStdString();
        return true;
    }
    error = QStringLiteral("文件替换失败: ") + relative + " " + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// What the work folder takes of its disk before any part (its own folder
// and what the caller put in it): it goes with the unpacking, so the room
// the parts are held to, and that a refusal names, is the disk's without
// it, as the user finds the disk before and after.
UnpackPlan::Room shareOf(const HeldFolder& workDir)
{
    UnpackPlan::Room share { workDir.status().allocated, 1, 0 };
    for (const HeldFolder::Listed& listed : workDir.listing(true)) {
        share.bytes += listed.entry.allocated;
        ++share.entries;
    }
    return share;
}

// The files staging holds, folders not counted.
qint64 filesIn(const StagedListing& listing)
{
    return listing.entryCount() - listing.folders().size();
}

} // namespace

bool StagedTree::staysInside(const QString& relativePath)
{
    return StagedListing::staysInside(relativePath);
}

StagedTree::Step StagedTree::unpackInto(
    Zipper& zipper, const QString& stagingDir, const QString& targetDir, QString& error)
{
    Filepath::remove(stagingDir);
    const auto stagingGone = qScopeGuard([&stagingDir] { Filepath::remove(stagingDir); });
    if (!Filepath::createDir(stagingDir)) {
        error = QStringLiteral("创建目录失败: ") + stagingDir;
        return Step::Unpack;
    }
    QString failure;
    const Folder staging = HeldFolder::open(stagingDir, failure);
    if (!staging) {
        error = QStringLiteral("创建目录失败: ") + stagingDir + " " + failure;
        return Step::Unpack;
    }
    StagedListing listing;
    qint64 archiverMs = 0;
    Step step = unpackListed(zipper, staging, listing, error, archiverMs);
    if (step != Step::Done)
        return step;
    // The program's own folder, where a link that the installation put
    // there leads: its path is resolved once, as the staging folder's is.
    Folder target = HeldFolder::open(targetDir, failure);
    bool made = false;
    if (!target) {
        Filepath::createDir(Filepath::dir(targetDir));
        const Folder parent = HeldFolder::open(Filepath::dir(targetDir), failure);
        target = parent ? parent->makeChild(Filepath::base(targetDir), nullptr, made, failure) : nullptr;
    }
    if (!target) {
        error = QStringLiteral("创建目录失败: ") + targetDir + " " + failure;
        return Step::Move;
    }
    const QString asideDir = freeName(stagingDir + ".replaced");
    step = TreeMove({ staging, stagingDir, target, targetDir,
                        [asideDir](QString& reason) {
                            Filepath::createDir(asideDir);
                            return HeldFolder::open(asideDir, reason);
                        },
                        asideDir, nullptr, &listing, false })
               .run(error);
    if (step != Step::Done && made)
        target->removeIfEmpty();
    return step;
}

QString StagedTree::stagingName()
{
    return QStringLiteral("unpacked");
}

QString StagedTree::asideName()
{
    return QStringLiteral("replaced");
}

QString StagedTree::stagingIn(const QString& workDir)
{
    return workDir + QLatin1Char('/') + stagingName();
}

StagedTree::Step StagedTree::unpackIn(Zipper& zipper, const std::shared_ptr<HeldFolder>& workDir,
    std::shared_ptr<HeldFolder>& targetDir, const QString& targetShown, const TargetPlace& place, QString& error,
    UnpackPlan* plan)
{
    if (plan)
        return unpackInParts(zipper, workDir, targetDir, targetShown, place, *plan, error);
    QElapsedTimer clock;
    clock.start();
    Folder staging;
    StagedListing listing;
    qint64 archiverMs = 0;
    Step step = unpackStaging(zipper, workDir, staging, listing, error, archiverMs);
    if (step != Step::Done)
        return step;
    // A result folder made for this unpacking, still empty, is replaced by
    // the staged folder in one rename: the staged folder becomes the
    // result, and nothing is left to remove.
    if (place.made && workDir->moveOverEmptyFolder(stagingName(), *place.parent, place.name, targetDir->status())) {
        targetDir = staging;
    } else {
        // Merged into a folder that is there: each file takes its name in
        // one step, as the archiver would unpack over it, and every folder
        // there stays.
        if (place.moveBegins)
            place.moveBegins(listing.folders());
        step = moveInPlace(staging, listing, workDir, targetDir, targetShown, error);
    }
    // What the client adds to the archiver's own time, for a slow disk's
    // reports.
    LOG(INFO) << "解压用时: 解压程序 " << archiverMs << " ms, 检查与移入 " << clock.elapsed() - archiverMs << " ms, 共 "
              << listing.entryCount() << " 项: " << targetShown.toStdString();
    return step;
}

void StagedTree::setMoveHook(std::function<void(const QString& relative)> hook)
{
    TreeMove::setMoveHook(std::move(hook));
}

StagedTree::Step StagedTree::unpackInParts(Zipper& zipper, const std::shared_ptr<HeldFolder>& workDir,
    const std::shared_ptr<HeldFolder>& targetDir, const QString& targetShown, const TargetPlace& place,
    UnpackPlan& plan, QString& error)
{
    // The progress runs over the whole result, part after part.
    const std::function<void(int)> report = zipper.progressCallback;
    const qint64 total = qMax<qint64>(plan.listedBytes(), 1);
    qint64 before = 0;
    qint64 partBytes = 0;
    if (report) {
        zipper.progressCallback = [&](int percent) {
            report(int(qMin<qint64>(99, (before + partBytes * percent / 100) * 100 / total)));
        };
    }
    const auto restore = qScopeGuard([&] {
        zipper.progressCallback = report;
        workDir->removeFile(kNames);
    });
    const QString workReach = workDir->reach(workDir->path());
    const qint64 unit = plan.unit();
    workDir->removeFile(kNames);
    const UnpackPlan::Room share = shareOf(*workDir);
    QElapsedTimer clock;
    clock.start();
    qint64 archiverMs = 0;
    int parts = 0;
    while (!plan.done()) {
        // The last part's list goes before the room is read.
        workDir->removeFile(kNames);
        UnpackPlan::Room room = UnpackPlan::roomOf(workReach, unit);
        room.bytes += share.bytes;
        if (room.entries >= 0)
            room.entries += share.entries;
        const UnpackPlan::Part part = plan.next(room);
        ++parts;
        partBytes = part.listedBytes;
        // Another program may have filled the disk since: where the rest
        // can no longer go in, the parts stop here, before anything of
        // this part is touched, the old copy it clears first above all.
        if (!plan.withinBound(room, error)) {
            LOG(WARNING) << "分批解压第 " << parts << " 批前磁盘空间不足, 停止解压: " << error.toStdString();
            return Step::Unpack;
        }
        if (!part.clearFirst.isEmpty() && !clearOldCopy(targetDir, part.clearFirst, *workDir, error))
            return Step::Move;
        if (!workDir->writeNewFile(kNames, Zipper::nameList(part.names))) {
            error = QStringLiteral("无法写入解压文件列表: ") + QString::fromLocal8Bit(std::strerror(errno));
            return Step::Unpack;
        }
        zipper.names = workDir->reach(workDir->path() + QLatin1Char('/') + kNames);
        zipper.limits = part.limits;
        // A part after the first is staged once files have moved: what the
        // record names as staged must cover its folders before they are
        // made.
        if (parts > 1 && place.moveBegins)
            place.moveBegins(part.folders);
        Folder staging;
        StagedListing listing;
        qint64 partMs = 0;
        Step step = unpackStaging(zipper, workDir, staging, listing, error, partMs);
        archiverMs += partMs;
        if (step != Step::Done)
            return step;
        // Each name the part lists must have landed: a name the archiver
        // reads otherwise than it lists would leave an old file in place.
        if (filesIn(listing) != part.files) {
            error = QStringLiteral("解压出的文件与压缩包列表不符: 应有 %1 个, 实有 %2 个")
                        .arg(part.files)
                        .arg(filesIn(listing));
            return Step::Unpack;
        }
        if (place.moveBegins) {
            QStringList folders = listing.folders() + part.folders;
            folders.sort();
            folders.removeDuplicates();
            place.moveBegins(folders);
        }
        step = moveInPlace(staging, listing, workDir, targetDir, targetShown, error);
        if (step != Step::Done)
            return step;
        before += part.listedBytes;
        if (plan.done())
            break;
        // What this part replaced goes now, to make room for the next.
        QStringList kept;
        const QStringList staged = listing.folders() + part.folders;
        const QSet<QString> stagedFolders(staged.begin(), staged.end());
        StagingRemains::clearStaging(*staging, targetDir.get(), &stagedFolders, kept);
        staging->removeIfEmpty();
        if (!kept.isEmpty()) {
            error = QStringLiteral("文件类型冲突: ") + kept.first();
            return Step::Move;
        }
    }
    LOG(INFO) << "分 " << parts << " 次解压用时: 解压程序 " << archiverMs << " ms, 检查与移入 "
              << clock.elapsed() - archiverMs << " ms: " << targetShown.toStdString();
    return Step::Done;
}
