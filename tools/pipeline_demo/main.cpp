// pipeline_demo: runs the client's transfer pipeline without windows against
// the service configured for the client (scripts/local-stack.sh). It logs in,
// opens the plug-in listener, has the plug-in stand-in submit a scene, and
// prints every state change of the job and of its task until the rendered
// result lies unpacked in the save folder.
//
//   pipeline_demo --scene DIR --max-name NAME [--camera NAME]... [--save-dir DIR]
//                 [--phone P --password W] [--timeout SECONDS]
//
// Exit codes: 0 the result is unpacked, 1 a step failed or the time ran out,
// 64 a usage error.
#include "filepath.h"
#include "logger.h"
#include "pipeline_driver.h"
#include "platform/app_paths.h"
#include "protocol.pb.h"
#include "session.h"
#include "settings.h"
#include "task_downloader.h"
#include "task_zip.h"
#include "work_ending.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <mutex>

namespace {

void print(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString describe(const StatusDisplayEntry& status, int progress, const std::string& speed)
{
    QString line = status.text;
    if (!status.waiting && !status.failed)
        line += QStringLiteral(" %1%").arg(progress);
    if (!speed.empty())
        line += " " + QString::fromStdString(speed);
    return line;
}

// Quits the event loop with code from any thread.
void finish(int code)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void printResultFolder(const std::string& taskId)
{
    QString folder;
    if (!Settings::instance()->getDownloadRecord(QString::fromStdString(taskId), folder))
        return;
    print("[result] " + folder);
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        print(QStringLiteral("  %1 (%2 bytes)").arg(QDir(folder).relativeFilePath(path)).arg(QFileInfo(path).size()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Runs the transfer pipeline against the configured service.");
    parser.addHelpOption();
    parser.addOptions({
        { "scene", "Folder of the sample scene.", "dir" },
        { "max-name", "File name of the scene inside the folder.", "name" },
        { "camera", "A camera of the render configuration (repeatable).", "name" },
        { "save-dir", "Folder the results are unpacked into.", "dir" },
        { "phone", "Account to log in with.", "phone", "13800000000" },
        { "password", "Its password.", "password", "vantrel-test" },
        { "timeout", "Seconds to wait for the result.", "seconds", "300" },
    });
    parser.process(app);
    if (!parser.isSet("scene") || !parser.isSet("max-name")) {
        std::fputs("pipeline_demo: --scene and --max-name are needed\n", stderr);
        return 64;
    }
    Logger::init("pipeline_demo", 2);
    if (!Settings::init())
        return 1;
    const QString saveDir
        = parser.isSet("save-dir") ? parser.value("save-dir") : Settings::instance()->getDefaultSavePath();
    Filepath::createDir(saveDir);
    Settings::instance()->setAutoOpenDir(false);
    const std::string sceneTask = QFileInfo(parser.value("max-name")).completeBaseName().toStdString();

    QString error;
    if (!Session::instance()->login(parser.value("phone"), parser.value("password"), error)) {
        print("[login] 登录失败 " + error);
        return 1;
    }
    print(QStringLiteral("[login] 用户 %1").arg(Session::instance()->getUserId()));

    // The sample scene's task is the one named after the scene; the demo
    // ends with its result.
    auto sceneTaskId = std::make_shared<std::string>();
    auto sceneMutex = std::make_shared<std::mutex>();
    const auto isSceneTask = [sceneTaskId, sceneMutex](const std::string& taskId) {
        std::lock_guard<std::mutex> lock(*sceneMutex);
        return !sceneTaskId->empty() && *sceneTaskId == taskId;
    };

    PipelineDriver::Sinks sinks;
    sinks.submitted = [](const transmit::UploadEntry& job) {
        print(QStringLiteral("[plugin] 新任务 %1 %2")
                  .arg(QString::fromStdString(job.maxName), Filepath::dir(QString::fromStdString(job.zipPath))));
    };
    sinks.upload = [](const transmit::UploadEntry& job) {
        const StatusDisplayEntry status = job.statusDisplayEntry();
        print(QStringLiteral("[upload] %1 %2")
                  .arg(QString::fromStdString(job.maxName), describe(status, job.progress, job.speed)));
        if (status.failed) {
            print(QString::fromStdString(job.errorMessage));
            finish(1);
        }
    };
    sinks.task = [sceneTask, sceneTaskId, sceneMutex](const TaskEntry& task) {
        print(QStringLiteral("[task] %1 %2 %3")
                  .arg(QString::fromStdString(task.taskId), QString::fromStdString(task.taskName),
                      task.statusDisplayEntry().text));
        if (task.taskName != sceneTask)
            return;
        {
            std::lock_guard<std::mutex> lock(*sceneMutex);
            *sceneTaskId = task.taskId;
        }
        const bool failed = task.state == protocol::TaskState_RenderFailed
            || task.state == protocol::TaskState_ResultUploadFailed || task.state == protocol::TaskState_RetryMaxFailed
            || task.state == protocol::TaskState_UserCanceled;
        if (failed)
            finish(1);
    };
    sinks.download = [isSceneTask](const transmit::DownloadProgress& job) {
        const StatusDisplayEntry status = job.statusDisplayEntry();
        print(QStringLiteral("[download] %1 %2")
                  .arg(QString::fromStdString(job.taskId), describe(status, job.progress, job.speed)));
        const bool unpacked = job.state == 6;
        if (status.failed)
            print(QString::fromStdString(job.errorMessage));
        if (unpacked)
            printResultFolder(job.taskId);
        if (isSceneTask(job.taskId) && (status.failed || unpacked))
            finish(unpacked ? 0 : 1);
    };
    PipelineDriver driver(
        { TaskZip::ZipQueue, TaskZip::UploadQueue, TaskDownloader::DownloadQueue, TaskDownloader::UnzipQueue }, saveDir,
        sinks);
    driver.connectToService();

    // The plug-in stand-in copies the scene into a folder of its own and
    // hands it over with command 2.
    QProcess plugin;
    plugin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments { "submit", parser.value("scene"), parser.value("max-name") };
    arguments += parser.values("camera");
    plugin.start(AppPaths::programPath("max_plugin_standin"), arguments);

    QTimer::singleShot(parser.value("timeout").toInt() * 1000, [] {
        print("[timeout] 等待结果超时");
        QCoreApplication::exit(1);
    });
    const int code = app.exec();
    // The unpacking goes on after "已下载" to remove the files the result
    // replaced; the demo ends once it has, as the client does.
    WorkEnding::stopWork();
    print(code == 0 ? "[done] 渲染结果已解压到结果目录" : "[done] 失败");
    std::fflush(stdout);
    // The pool's and the session's threads never end; leave without waiting for them.
    std::_Exit(code);
}
