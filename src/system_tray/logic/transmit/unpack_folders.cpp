#include "unpack_folders.h"

#include "filepath.h"
#include "platform/held_folder.h"

#include <QRegularExpression>

namespace transmit {

namespace {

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
    if (folders->saveDir && !dirName.isEmpty())
        folders->resultDir = folders->saveDir->makeChild(dirName, folders->made, failure);
    if (!folders->saveDir || (!dirName.isEmpty() && !folders->resultDir)) {
        error = QStringLiteral("创建目录失败: ") + target + " " + failure;
        return nullptr;
    }
    folders->workDir
        = folders->saveDir->makePrivateChild("." + Filepath::base(archivePath) + ".unpacking-", failure);
    if (!folders->workDir) {
        if (folders->made)
            folders->resultDir->removeIfEmpty();
        error = QStringLiteral("创建目录失败: ") + saveDir + " " + failure;
        return nullptr;
    }
    return folders;
}

QString UnpackFolders::resultPath() const
{
    return reachOf(resultDir ? *resultDir : *saveDir);
}

QString UnpackFolders::workPath() const
{
    return reachOf(*workDir);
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
