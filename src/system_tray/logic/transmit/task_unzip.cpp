#include "task_unzip.h"

#include "archive_inspector.h"
#include "filepath.h"
#include "folder_opener.h"
#include "pending_unpacks.h"
#include "platform/held_folder.h"
#include "result_archive.h"
#include "settings.h"
#include "staged_tree.h"
#include "zipper.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <glog/logging.h>

namespace {

const std::string ErrorMessagePrefix = "1、请检查磁盘空间是否充足；\n2、可以尝试重新安装Vantrel客户端；\n"
                                       "3、可点【更多操作 - 跳转到浏览器下载】，或者登录官网下载；\n"
                                       "4、可直接联系客服协助处理；";

} // namespace

TaskUnzip::TaskUnzip(std::string taskId)
    : DownloadJobTask(std::move(taskId))
{
    transmit::PendingUnpacks::add(this->taskId);
}

TaskUnzip::~TaskUnzip()
{
    delete zipper.load();
    transmit::PendingUnpacks::remove(taskId);
}

void TaskUnzip::exec()
{
    transmit::DownloadProgress record = startRecord(4);
    const QString archive = QString::fromStdString(zipPath);
    const QString dirName = Settings::instance()->getRenderResultDirName(
        QString::fromStdString(taskId), QString::fromStdString(taskName), QString::fromStdString(camera));
    const QString target = resultFolder(archive, dirName);
    callProgressCallback(record);

    // The archive comes from outside: nothing in it may land outside the
    // target, it must fit on the disk, and only a complete unpacking moves in.
    std::string error;
    const bool ok = unpackStaged(archive, dirName, record, error);
    record.progress = 100;
    if (!ok) {
        fail(record, 5, ErrorMessagePrefix, error);
        // The archive stays where it is whatever went wrong (a full disk, a
        // name taken in the result folder): it is a paid result, and the user
        // may still unpack it by hand.
        LOG(WARNING) << "结果压缩包解压失败: " << taskId << " " << error;
        callProgressCallback(record);
        return;
    }
    Filepath::remove(archive);
    transmit::ResultArchive::forget(taskId);
    Settings::instance()->addDownloadRecord(QString::fromStdString(taskId), target);
    if (Settings::instance()->isAutoOpenDir())
        transmit::FolderOpener::open(target);
    record.state = 6;
    callProgressCallback(record);
}

QString TaskUnzip::resultFolder(const QString& archive, const QString& dirName)
{
    const QString saveDir = Filepath::dir(archive);
    return dirName.isEmpty() ? saveDir : Filepath::join({ saveDir, dirName });
}

bool TaskUnzip::unpackStaged(
    const QString& archive, const QString& dirName, transmit::DownloadProgress& record, std::string& error)
{
    const QString saveDir = Filepath::dir(archive);
    const QString target = resultFolder(archive, dirName);
    const ArchiveInspector::Inspection inspection = ArchiveInspector::inspect(archive);
    if (inspection.verdict != ArchiveInspector::Inspection::Verdict::Safe) {
        error = inspection.reason.toStdString();
        return false;
    }
    const qint64 available = freeSpace(target);
    if (inspection.unpackedSize > available) {
        error = QStringLiteral("磁盘空间不足: 解压需要 %1 字节, 可用 %2 字节")
                    .arg(inspection.unpackedSize)
                    .arg(available)
                    .toStdString();
        return false;
    }
    // The result folder is the client's own: made here, or one this user
    // has (an earlier download of the task). Whatever else has its name, a
    // link above all, is refused, and the files move into the very folder
    // that was checked, through its open handle.
    QString failure;
    const std::shared_ptr<HeldFolder> parent = HeldFolder::open(saveDir, failure);
    std::shared_ptr<HeldFolder> resultDir;
    bool made = false;
    if (parent && !dirName.isEmpty())
        resultDir = parent->makeChild(dirName, made, failure);
    if (!parent || (!dirName.isEmpty() && !resultDir)) {
        error = (QStringLiteral("创建目录失败: ") + target + " " + failure).toStdString();
        return false;
    }
    // Other users may write to the save folder and see the archive's name:
    // the unpacking works in a folder made new for it, private to the user
    // and named so that nobody can have put anything there beforehand.
    const std::shared_ptr<HeldFolder> work
        = parent->makePrivateChild("." + Filepath::base(archive) + ".unpacking-", failure);
    if (!work) {
        if (made)
            resultDir->removeIfEmpty();
        error = (QStringLiteral("创建目录失败: ") + saveDir + " " + failure).toStdString();
        return false;
    }
    const HeldFolder& into = resultDir ? *resultDir : *parent;
    const QString moveTarget = into.reach(into.path());
    const QString workPath = work->reach(work->path());
    auto* runner = new Zipper(archive, StagedTree::stagingIn(workPath));
    runner->progressCallback = [this, &record](int percent) {
        record.progress = percent;
        callProgressCallback(record);
    };
    zipper = runner;
    const StagedTree::Step step = StagedTree::unpackIn(*runner, workPath, moveTarget, failure);
    // Files of the user's that could not be put back wait in the work folder.
    if (step != StagedTree::Step::Stranded)
        work->removeTree();
    if (step != StagedTree::Step::Done && made)
        resultDir->removeIfEmpty();
    showRealPath(failure, moveTarget, target);
    showRealPath(failure, workPath, work->path());
    switch (step) {
    case StagedTree::Step::Done:
        return true;
    case StagedTree::Step::Link:
        failure = QStringLiteral("压缩包中含有链接文件: ") + failure;
        break;
    case StagedTree::Step::Unpack:
    case StagedTree::Step::Conflict:
    case StagedTree::Step::Move:
    case StagedTree::Step::Stranded:
        break;
    }
    error = failure.toStdString();
    return false;
}

void TaskUnzip::showRealPath(QString& text, const QString& reached, const QString& real)
{
    // "/proc/1/fd/4" must not match the start of "/proc/1/fd/45".
    text.replace(QRegularExpression(QRegularExpression::escape(reached) + "(?!\\d)"), real);
}

qint64 TaskUnzip::freeSpace(const QString& folder)
{
    // The target may not exist yet: its nearest existing folder holds the disk.
    QString existing = folder;
    while (!QFileInfo::exists(existing) && Filepath::dir(existing) != existing)
        existing = Filepath::dir(existing);
    const QStorageInfo disk(existing);
    return disk.isValid() ? disk.bytesAvailable() : 0;
}

void TaskUnzip::kill()
{
    if (Zipper* runner = zipper.load())
        runner->kill();
}
