#include "unpack_folders.h"

#include "filepath.h"
#include "platform/held_folder.h"

#include <QRegularExpression>

#include <glog/logging.h>

#include <unistd.h>

namespace transmit {

namespace {

QString workPrefix(const QString& archiveName)
{
    return "." + archiveName + ".unpacking-";
}

// A folder (not a link) of the user's, open to the user alone, as the work
// folders are made.
bool isLeftover(const HeldFolder::Entry& entry)
{
    return entry.kind == HeldFolder::Entry::Kind::Folder && entry.owner == geteuid() && (entry.mode & 07777) == 0700;
}

QString reachOf(const HeldFolder& folder)
{
    return folder.reach(folder.path());
}

// "/proc/1/fd/4" must not match the start of "/proc/1/fd/45".
void showRealPath(QString& text, const QString& reached, const QString& real)
{
    text.replace(QRegularExpression(QRegularExpression::escape(reached) + "(?!\\d)"), real);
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
    removeLeftovers(*folders->saveDir, Filepath::base(archivePath));
    // Made first: what owner the file system shows for it tells which
    // folders found there are the user's.
    folders->workDir = folders->saveDir->makePrivateChild(workPrefix(Filepath::base(archivePath)), failure);
    if (!folders->workDir) {
        error = QStringLiteral("创建目录失败: ") + saveDir + " " + failure;
        return nullptr;
    }
    folders->workDir->lock();
    if (!dirName.isEmpty()) {
        folders->resultDir = folders->saveDir->makeChild(dirName, folders->workDir.get(), folders->made, failure);
        if (!folders->resultDir) {
            folders->workDir->removeTree();
            error = QStringLiteral("创建目录失败: ") + target + " " + failure;
            return nullptr;
        }
    }
    return folders;
}

void UnpackFolders::removeLeftovers(const HeldFolder& saveDir, const QString& archiveName)
{
    const QRegularExpression pattern(
        "^" + QRegularExpression::escape(workPrefix(archiveName)) + "[A-Za-z0-9]{12}$");
    for (const QString& name : saveDir.entries()) {
        if (!pattern.match(name).hasMatch() || !isLeftover(saveDir.entry(name)))
            continue;
        QString failure;
        const std::shared_ptr<HeldFolder> leftover = saveDir.openChild(name, failure);
        // Looked at again through the open folder: it is still the user's
        // own, and no running unpacking holds it.
        if (!leftover || !isLeftover(leftover->status()) || !leftover->lock())
            continue;
        if (leftover->entry(QStringLiteral("replaced")).kind != HeldFolder::Entry::Kind::Missing) {
            LOG(WARNING) << "保留含有未能还原的原文件的解压目录: " << leftover->path().toStdString();
            continue;
        }
        const bool removed = leftover->removeTree();
        LOG(INFO) << (removed ? "已删除上次未完成的解压目录: " : "未能删除上次未完成的解压目录: ")
                  << leftover->path().toStdString();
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
    return StagedTree::unpackIn(zipper, workDir, resultDir ? resultDir : saveDir, target, error);
}

void UnpackFolders::finish(StagedTree::Step step) const
{
    if (step != StagedTree::Step::Stranded)
        workDir->removeTree();
    if (step != StagedTree::Step::Done && made)
        resultDir->removeIfEmpty();
}

void UnpackFolders::showRealPaths(QString& text) const
{
    showRealPath(text, resultPath(), target);
    showRealPath(text, workPath(), workDir->path());
}

} // namespace transmit
