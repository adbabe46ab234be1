#include "task_unzip.h"

#include "archive_inspector.h"
#include "filepath.h"
#include "folder_opener.h"
#include "held_archive.h"
#include "output_watch.h"
#include "pending_unpacks.h"
#include "result_archive.h"
#include "settings.h"
#include "staged_tree.h"
#include "unpack_folders.h"
#include "zipper.h"

#include <QFileInfo>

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
    transmit::ResultArchive::forget(taskId);
    Settings::instance()->addDownloadRecord(QString::fromStdString(taskId), target);
    if (Settings::instance()->isAutoOpenDir())
        transmit::FolderOpener::open(target);
    record.state = 6;
    callProgressCallback(record);
    // The files the result replaced wait in the work folder: they go once
    // the user has his result.
    if (unpacked)
        unpacked->finish(StagedTree::Step::Done);
}

QString TaskUnzip::resultFolder(const QString& archive, const QString& dirName)
{
    const QString saveDir = Filepath::dir(archive);
    return dirName.isEmpty() ? saveDir : Filepath::join({ saveDir, dirName });
}

bool TaskUnzip::unpackStaged(
    const QString& archive, const QString& dirName, transmit::DownloadProgress& record, std::string& error)
{
    const QString target = resultFolder(archive, dirName);
    // The archiver reads the file the download wrote, held open, whatever
    // has its name by now.
    QString failure;
    const std::unique_ptr<transmit::HeldArchive> held = transmit::HeldArchive::open(archive, downloaded, failure);
    if (!held) {
        // The file under the name is not the client's: a later download of
        // the task must not take it for its own.
        transmit::ResultArchive::forget(taskId);
        error = failure.toStdString();
        return false;
    }
    // Over a folder that is there, the result may go in parts, which need
    // its names: the one listing keeps them then.
    const bool over = QFileInfo(target).isDir();
    QList<ArchiveInspector::Entry> entries;
    const ArchiveInspector::Inspection inspection = ArchiveInspector::inspect(held->reach(), over ? &entries : nullptr);
    if (inspection.verdict != ArchiveInspector::Inspection::Verdict::Safe) {
        QString reason = inspection.reason;
        held->showRealPath(reason);
        error = reason.toStdString();
        return false;
    }
    // The listed sizes are what the archiver holds the unpacking to, so the
    // room they need is all the unpacking can take. A result folder that is
    // there already may take the result in parts where the disk has no room
    // for it a second time.
    QString refusal;
    if (!inspection.vouchedFor(refusal)) {
        error = refusal.toStdString();
        return false;
    }
    bool roomForWhole = inspection.fitsOnDiskOf(target, refusal);
    // Where the room is short, a refusal or the parts rest on it: read it
    // again with the archive's blocks placed, so that it is the room the next
    // try finds once the user has freed what is named. A room that is enough
    // keeps the margin for them, and the archive is not written out first.
    if (!roomForWhole) {
        if (!held->settle())
            LOG(WARNING) << "压缩包未能写入磁盘, 可用空间或有偏差: " << archive.toStdString();
        roomForWhole = inspection.fitsOnDiskOf(target, refusal);
    }
    if (!roomForWhole && !over) {
        error = refusal.toStdString();
        return false;
    }
    // The result folder is the client's own: made here, or one this user
    // has (an earlier download of the task). Whatever else has its name, a
    // link above all, is refused, and the files move into the very folder
    // that was checked, through its open handle.
    std::unique_ptr<transmit::UnpackFolders> folders = transmit::UnpackFolders::open(archive, dirName, target, failure);
    if (!folders) {
        error = failure.toStdString();
        return false;
    }
    std::unique_ptr<UnpackPlan> plan;
    if (!planParts(held->reach(), inspection, over ? &entries : nullptr, *folders, roomForWhole, refusal, plan)) {
        folders->finish(StagedTree::Step::Unpack);
        folders->showRealPaths(refusal);
        held->showRealPath(refusal);
        error = refusal.toStdString();
        return false;
    }
    auto* runner = new Zipper(held->reach(), StagedTree::stagingIn(folders->workPath()));
    runner->limits = inspection.outputLimits();
    runner->progressCallback = [this, &record](int percent) {
        record.progress = percent;
        callProgressCallback(record);
    };
    zipper = runner;
    const StagedTree::Step step = folders->unpack(*runner, failure, plan.get());
    if (step != StagedTree::Step::Done)
        folders->finish(step);
    folders->showRealPaths(failure);
    held->showRealPath(failure);
    switch (step) {
    case StagedTree::Step::Done:
        held->remove();
        unpacked = std::move(folders);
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

bool TaskUnzip::planParts(const QString& archive, const ArchiveInspector::Inspection& inspection,
    const QList<ArchiveInspector::Entry>* entries, const transmit::UnpackFolders& folders, bool roomForWhole,
    QString& refusal, std::unique_ptr<UnpackPlan>& plan)
{
    if (folders.madeResultFolder())
        return roomForWhole;
    // Staged whole, the result takes its room, in the disk's units with
    // the margin and in entries, beside the files it replaces until they
    // are cleared.
    const UnpackPlan::Room room = folders.room();
    const bool entriesForWhole
        = room.entries < 0 || inspection.entryCount + OutputWatch::kSlackEntries <= room.entries;
    if (roomForWhole && entriesForWhole && transmit::UnpackFolders::wholeRoom(inspection, room.unit) <= room.bytes)
        return true;
    plan = folders.planParts(archive, inspection, entries, room, refusal);
    return plan != nullptr;
}

void TaskUnzip::kill()
{
    if (Zipper* runner = zipper.load())
        runner->kill();
}
