#include "task_zip.h"

#include "task_queue.h"
#include "task_uploader.h"
#include "zipper.h"

#include <QFile>

#include <sys/stat.h>

namespace {

const std::string ErrorMessagePrefix
    = "1、请检查磁盘空间是否充足；\n2、可以尝试重新安装Vantrel客户端；\n3、可直接联系客服协助处理；";

// A model conversion packs one file: anything else (a folder, a device, a
// path that is gone) is refused before the archiver runs.
bool isRegularFile(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(QFile::encodeName(QString::fromStdString(path)).constData(), &info) == 0
        && S_ISREG(info.st_mode);
}

} // namespace

TaskQueue* TaskZip::ZipQueue = new TaskQueue();
TaskQueue* TaskZip::UploadQueue = new TaskQueue();

TaskZip::TaskZip(transmit::UploadEntry entry)
    : UploadJobTask(std::move(entry))
{
}

TaskZip::~TaskZip()
{
    delete zipper.load();
}

void TaskZip::exec()
{
    if (isCanceled())
        return;
    entry.state = 1;
    entry.progress = 0;
    callProgressCallback();
    if (!entry.targetMaxVersion.empty() && !isRegularFile(entry.sourceDir)) {
        fail(2, ErrorMessagePrefix, "模型文件不存在或不是普通文件: " + entry.sourceDir);
        return;
    }
    if (!entry.targetMaxVersion.empty() && entry.zipPath.empty()) {
        fail(2, ErrorMessagePrefix, "无法创建只属于当前用户的临时文件夹, 模型文件未打包: " + entry.sourceDir);
        return;
    }

    // A render job packs its held scene folder and nothing a link inside it
    // leads to.
    const QString archive = runnerPath(entry.zipPath);
    const QString source = runnerPath(entry.sourceDir);
    if (archive.isEmpty() || source.isEmpty()) {
        fail(2, ErrorMessagePrefix, "场景文件夹未通过检查: " + entry.sourceDir);
        return;
    }
    auto* runner = new Zipper(archive, source);
    runner->storeLinksAsLinks = isRenderJob();
    runner->progressCallback = [this](int percent) {
        if (canceledQuietly())
            return;
        entry.progress = percent;
        callProgressCallback();
    };
    zipper = runner;
    // A cancel that came before the runner was stored had none to end.
    if (isCanceled())
        return;
    const bool ok = runner->compress();
    entry.progress = 100;
    if (isCanceled())
        return;
    if (!ok) {
        fail(2, ErrorMessagePrefix, runner->getErrorMessage());
        return;
    }
    entry.state = 3;
    callProgressCallback();
    handOver();
}

// A cancel that comes after this check marks the job, and the upload task
// then stops at its own first check.
void TaskZip::handOver()
{
    if (isCanceled())
        return;
    auto upload = std::make_shared<TaskUploader>(entry);
    upload->progressCallback = progressCallback;
    upload->sceneFolder = sceneFolder;
    uploadQueue->push(upload);
}

void TaskZip::kill()
{
    markCanceled();
    if (Zipper* runner = zipper.load())
        runner->kill();
}
