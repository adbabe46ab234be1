#include "staged_tree.h"

#include "filepath.h"
#include "platform/held_folder.h"
#include "staged_listing.h"
#include "tree_move.h"
#include "zipper.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <glog/logging.h>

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
    std::shared_ptr<HeldFolder>& targetDir, const QString& targetShown, const TargetPlace& place, QString& error)
{
    bool madeStaging = false;
    const Folder staging = workDir->makeChild(stagingName(), workDir.get(), madeStaging, error);
    if (!staging) {
        error = QStringLiteral("创建目录失败: ") + stagingIn(workDir->path()) + " " + error;
        return Step::Unpack;
    }
    QElapsedTimer clock;
    clock.start();
    StagedListing listing;
    qint64 archiverMs = 0;
    Step step = unpackListed(zipper, staging, listing, error, archiverMs);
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
        step = TreeMove({ staging, staging->path(), targetDir, targetShown,
                            [workDir](QString& reason) {
                                bool madeAside = false;
                                return workDir->makeChild(asideName(), workDir.get(), madeAside, reason);
                            },
                            workDir->path() + QLatin1Char('/') + asideName(), workDir.get(), &listing, true })
                   .run(error);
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
