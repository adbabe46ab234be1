#include "task_unzip.h"

#include "archive_inspector.h"
#include "filepath.h"
#include "folder_opener.h"
#include "pending_unpacks.h"
#include "settings.h"
#include "zipper.h"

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
    const QString target
        = dirName.isEmpty() ? Filepath::dir(archive) : Filepath::join({ Filepath::dir(archive), dirName });

    auto* runner = new Zipper(archive, target);
    runner->progressCallback = [this, &record](int percent) {
        record.progress = percent;
        callProgressCallback(record);
    };
    zipper = runner;
    callProgressCallback(record);

    // The archive comes from outside: nothing in it may land outside the target.
    QString refusal;
    const bool safe = ArchiveInspector::entriesStayInside(archive, refusal);
    const bool ok = safe && runner->uncompress();
    record.progress = 100;
    if (!ok) {
        fail(record, 5, ErrorMessagePrefix, safe ? runner->getErrorMessage() : refusal.toStdString());
        callProgressCallback(record);
        return;
    }
    Filepath::remove(archive);
    Settings::instance()->addDownloadRecord(QString::fromStdString(taskId), target);
    if (Settings::instance()->isAutoOpenDir())
        transmit::FolderOpener::open(target);
    record.state = 6;
    callProgressCallback(record);
}

void TaskUnzip::kill()
{
    if (Zipper* runner = zipper.load())
        runner->kill();
}
