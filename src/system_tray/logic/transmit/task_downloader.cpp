#include "task_downloader.h"

#include "disk_space_text.h"
#include "pending_unpacks.h"
#include "result_archive.h"
#include "task_queue.h"
#include "task_unzip.h"
#include "url_downloader.h"

#include <QString>

#include <glog/logging.h>

namespace {

const std::string ErrorMessagePrefix
    = "1、请检查网络连接是否正常，可点【基本设置 - 重置网络】后重新尝试下载；\n"
      "2、平台为加密传输，请查看电脑时间是否与北京时间一致，若不一致，请改为北京时间再下载；\n"
      "3、建议关闭翻墙软件后下载；\n4、取消渲染的任务需要等待降噪出图，时间一般为1-20分钟；\n"
      "5、可点【更多操作 - 跳转到浏览器下载】，或者登录官网下载；\n6、可直接联系客服协助处理；";

// A refusal is no network fault: its hint says what the user can do instead.
const std::string RefusedIdHint = "服务给出的任务ID不能用作文件名，结果没有下载。\n"
                                  "可点【更多操作 - 跳转到浏览器下载】，或者登录官网下载；";
const std::string NameTakenHint = "保存文件夹中已有与任务同名的文件，为不覆盖该文件，结果没有下载。\n"
                                  "请移走该文件或更改保存路径后重新下载；";
const std::string DiskSpaceHint = "保存文件夹所在磁盘的空间不足，结果没有下载。\n"
                                  "请清理磁盘或更改保存路径后重新下载；";

// The hint for what the download program reported: the network's, unless the
// disk had no room.
const std::string& hintFor(const std::string& error)
{
    return DiskSpaceText::tells(error) ? DiskSpaceHint : ErrorMessagePrefix;
}

} // namespace

TaskQueue* TaskDownloader::DownloadQueue = new TaskQueue();
TaskQueue* TaskDownloader::UnzipQueue = new TaskQueue();

TaskDownloader::TaskDownloader(std::string taskId)
    : DownloadJobTask(std::move(taskId))
{
}

TaskDownloader::~TaskDownloader()
{
    delete downloader.load();
}

void TaskDownloader::exec()
{
    transmit::DownloadProgress record = startRecord(1);
    // The task id names the archive in the save folder, so it must be a
    // plain name there, nothing hidden, nothing with an extension that the
    // desktop acts on, and nothing that leads elsewhere.
    if (!transmit::ResultArchive::isPlainName(taskId)) {
        LOG(WARNING) << "任务ID不能用作文件名, 不下载: " << taskId;
        fail(record, 2, RefusedIdHint, "任务ID不能用作文件名: " + taskId);
        callProgressCallback(record);
        return;
    }
    transmit::PendingUnpacks::waitUntilNone(taskId);
    // What an earlier, killed download of this result left holds disk space
    // that the new one may need.
    const QString archive = QString::fromStdString(zipPath);
    QString taken;
    if (!UrlDownloader::removeStaleSideFile(zipPath, taken)
        || !transmit::ResultArchive::create(taskId, archive, taken)) {
        LOG(WARNING) << "结果压缩包的文件名已被占用, 不下载: " << taskId << " " << taken.toStdString();
        fail(record, 2, NameTakenHint, taken.toStdString());
        callProgressCallback(record);
        return;
    }
    callProgressCallback(record);

    auto* runner = new UrlDownloader(url, zipPath);
    runner->sideFileCallback = [this, &archive](const FileIdentity& side) {
        transmit::ResultArchive::writing(taskId, archive, side);
    };
    runner->progressCallback = [this, &record](int percent, const std::string& size, const std::string& speed) {
        record.progress = percent;
        record.sizeText = size;
        record.speed = speed;
        callProgressCallback(record);
    };
    downloader = runner;
    const bool ok = runner->exec();
    record.progress = 100;
    if (!ok) {
        transmit::ResultArchive::discard(taskId, archive);
        const std::string error = runner->getErrorMessage();
        fail(record, 2, hintFor(error), error);
        callProgressCallback(record);
        return;
    }
    record.state = 3;
    callProgressCallback(record);
    handOver(*runner);
}

void TaskDownloader::handOver(const UrlDownloader& finished)
{
    auto unzip = std::make_shared<TaskUnzip>(taskId);
    FileIdentity written;
    if (finished.writtenFile(written)) {
        unzip->downloaded = written;
        // The side file the download renamed into place is what a later
        // download of the task may replace now, no longer the empty file
        // made first.
        transmit::ResultArchive::written(taskId, QString::fromStdString(zipPath), written);
    }
    unzip->zipPath = zipPath;
    unzip->taskName = taskName;
    unzip->camera = camera;
    unzip->progressCallback = progressCallback;
    unzipQueue->push(unzip);
}

void TaskDownloader::kill()
{
    if (UrlDownloader* runner = downloader.load())
        runner->kill();
}
