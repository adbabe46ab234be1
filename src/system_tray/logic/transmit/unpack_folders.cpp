#include "unpack_folders.h"

#include "filepath.h"
#include "platform/held_folder.h"
#include "work_folder_records.h"

#include <glog/logging.h>

#include <unistd.h>

namespace transmit {

namespace {

QString workPrefix(const QString& archiveName)
{
    return "." + archiveName + ".unpacking-";
}

// Files of the user's that could not be put back wait in a work folder
// under this name: it stays, whatever ends the unpacking.
const QString kReplaced = QStringLiteral("replaced");

QString reachOf(const HeldFolder& folder)
{
    return folder.reach(folder.path());
}

} // namespace

std::unique_ptr<UnpackFolders> UnpackFolders::open(
    const QString& archivePath, const QString& dirName, const QString& target, QString& error)
{
    std::unique_ptr<UnpackFolders> folders(new UnpackFolders);
    folders->target = target;
    const QString saveDir = Filepath::dir(archivePath);
    QString failure;
    folders->saveDir = HeldFolder::open(saveDir, failure);
    if (!folders->saveDir) {
        error = QStringLiteral("创建目录失败: ") + target + " " + failure;
        return nullptr;
    }
    removeLeftovers(*folders->saveDir);
    // Made first: what owner the file system shows for it tells which
    // folders found there are the user's.
    folders->workDir = folders->saveDir->makePrivateChild(workPrefix(Filepath::base(archivePath)), failure);
    if (!folders->workDir) {
        error = QStringLiteral("创建目录失败: ") + saveDir + " " + failure;
        return nullptr;
    }
    folders->workDir->lock();
    // Without its record a leftover of this unpacking would stay for good,
    // which harms nothing but the disk space.
    folders->recorded = WorkFolderRecords::add(
        *folders->saveDir, *folders->workDir, Filepath::base(folders->workDir->path()), folders->workIdentity, failure);
    if (!folders->recorded)
        LOG(WARNING) << "无法记录解压目录: " << folders->workDir->path().toStdString() << " " << failure.toStdString();
    if (!dirName.isEmpty()) {
        folders->resultDir = folders->saveDir->makeChild(dirName, folders->workDir.get(), folders->made, failure);
        if (!folders->resultDir) {
            folders->removeWorkDir();
            error = QStringLiteral("创建目录失败: ") + target + " " + failure;
            return nullptr;
        }
    }
    return folders;
}

void UnpackFolders::removeLeftovers(const HeldFolder& saveDir)
{
    for (const WorkFolderRecords::Record& record : WorkFolderRecords::madeIn(saveDir)) {
        QString failure;
        // Opened in the save folder without following a link, and judged by
        // what it is, not by the name.
        const std::shared_ptr<HeldFolder> leftover = saveDir.openChild(record.name, failure);
        FileIdentity found;
        if (!leftover || !leftover->identity(found) || !found.sameFile(record.folder)) {
            // The recorded folder is gone, or no longer under its name.
            WorkFolderRecords::forget(record);
            continue;
        }
        // A folder of the user's that someone renamed to the recorded name,
        // one that took the recorded folder's inode after it was removed
        // included: it holds no mark of the record's.
        if (!WorkFolderRecords::isMarked(*leftover, record)) {
            LOG(WARNING) << "保留没有客户端标记的同名文件夹: " << leftover->path().toStdString();
            WorkFolderRecords::forget(record);
            continue;
        }
        // A running unpacking holds its work folder locked.
        if (!leftover->lock())
            continue;
        if (leftover->entry(kReplaced).kind != HeldFolder::Entry::Kind::Missing) {
            LOG(WARNING) << "保留含有未能还原的原文件的解压目录: " << leftover->path().toStdString();
            WorkFolderRecords::forget(record);
            continue;
        }
        const bool removed = leftover->removeTree();
        LOG(INFO) << (removed ? "已删除上次未完成的解压目录: " : "未能删除上次未完成的解压目录: ")
                  << leftover->path().toStdString();
        if (removed)
            WorkFolderRecords::forget(record);
    }
}

QString UnpackFolders::resultPath() const
{
    return reachOf(resultDir ? *resultDir : *saveDir);
}

QString UnpackFolders::workPath() const
{
    return reachOf(*workDir);
}

StagedTree::Step UnpackFolders::unpack(Zipper& zipper, QString& error) const
{
    const StagedTree::NewFolder newResult { made ? saveDir : nullptr,
        made ? Filepath::base(resultDir->path()) : QString() };
    return StagedTree::unpackIn(zipper, workDir, resultDir ? resultDir : saveDir, target, newResult, error);
}

void UnpackFolders::finish(StagedTree::Step step) const
{
    // Stranded: the user's files wait in it, and it is no longer the
    // client's to remove.
    if (step == StagedTree::Step::Stranded)
        forgetWorkDir();
    else
        removeWorkDir();
    if (step != StagedTree::Step::Done && made)
        resultDir->removeIfEmpty();
}

void UnpackFolders::removeWorkDir() const
{
    // What stays keeps its record, for the next unpacking to remove.
    if (workDir->removeTree())
        forgetWorkDir();
}

void UnpackFolders::forgetWorkDir() const
{
    if (recorded)
        WorkFolderRecords::forget(workIdentity);
}

void UnpackFolders::showRealPaths(QString& text) const
{
    HeldFolder::showRealPath(text, resultPath(), target);
    HeldFolder::showRealPath(text, workPath(), workDir->path());
}

} // namespace transmit
