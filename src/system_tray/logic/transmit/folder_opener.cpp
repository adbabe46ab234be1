/*
 * Carries a folder path from the calling thread to the application object's thread through a
 * queued call, and hands it there to the one handler shared by the process.
 */
#include "folder_opener.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <glog/logging.h>

#include <mutex>

namespace transmit {

namespace {

std::mutex& handlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

FolderOpener::Handler& currentHandler()
{
    static FolderOpener::Handler handler;
    return handler;
}

} // namespace

void FolderOpener::setHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(handlerMutex());
    currentHandler() = std::move(handler);
}

void FolderOpener::open(const QString& path)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        LOG(WARNING) << "无法打开目录: " << path.toStdString();
        return;
    }
    QMetaObject::invokeMethod(
        application,
        [path] {
            // Looked up when the queued call runs, not in open(), so the handler set last by then
            // is used.
            Handler handler;
            {
                // Copied under the lock but called after its release, so a handler may itself call
                // setHandler() without deadlock.
                std::lock_guard<std::mutex> lock(handlerMutex());
                handler = currentHandler();
            }
            if (handler)
                handler(path);
            else
                LOG(INFO) << "打开目录: " << path.toStdString();
        },
        Qt::QueuedConnection);
}

} // namespace transmit
