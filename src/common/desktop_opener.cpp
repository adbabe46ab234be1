/*
 * Routes URLs through Qt's handler table and runs xdg-open for those that come back to this
 * object. open() raises a flag around its call into Qt, so that slotOpenUrl only records the URL,
 * and then launches it with the caller's callbacks. A URL arriving outside that call is launched
 * from the slot, with callbacks that log.
 */
#include "desktop_opener.h"

#include "opener_run.h"

#include <QDesktopServices>
#include <QStandardPaths>

#include <glog/logging.h>

namespace {

const char* const kSchemes[] = { "file", "http", "https" };

} // namespace

DesktopOpener::DesktopOpener(QObject* parent)
    : QObject(parent)
{
}

DesktopOpener* DesktopOpener::instance()
{
    static DesktopOpener* const opener = new DesktopOpener();
    return opener;
}

void DesktopOpener::install()
{
    // Qt looks the slot up by this name at run time, so renaming the slot alone still compiles but
    // breaks the hand-over.
    for (const char* scheme : kSchemes)
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "slotOpenUrl");
}

void DesktopOpener::uninstall()
{
    for (const char* scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

bool DesktopOpener::open(const QUrl& url, const Failed& onFailed, const EndedLate& onEndedLate)
{
    // Emptied first, so that the comparison below can match only what this call into Qt delivered.
    handed.clear();
    asking = true;
    // The slot runs inside this call, on the same thread, so it still finds the flag set.
    const bool taken = QDesktopServices::openUrl(url);
    asking = false;
    if (!taken) {
        onFailed(QStringLiteral("桌面没有接收"));
        return false;
    }
    if (handed != url)
        return true; // another handler's, or the platform's, answer
    handed.clear();
    return launch(url, onFailed, onEndedLate);
}

DesktopOpener::EndedLate DesktopOpener::logEndUnder(const std::string& opened)
{
    return [opened](const QString& how, bool failed) {
        // No box: past its watch the opener counted as opened, and its end
        // may be the user closing the browser it held.
        if (failed)
            LOG(WARNING) << "打开程序在交出后失败: " << opened << " (" << how.toStdString() << ")";
        else
            LOG(INFO) << "打开程序在交出后结束: " << opened << " (" << how.toStdString() << ")";
    };
}

void DesktopOpener::slotOpenUrl(const QUrl& url)
{
    if (asking) {
        handed = url;
        return;
    }
    // Opened from elsewhere through Qt: a failure is only logged.
    const std::string scheme = url.scheme().toStdString();
    // Both callbacks keep their own copy of the scheme, since they can run long after this slot
    // has returned.
    launch(
        url,
        [scheme](const QString& reason) {
            LOG(WARNING) << "桌面打开失败: " << scheme << " (" << reason.toStdString() << ")";
        },
        logEndUnder(scheme));
}

bool DesktopOpener::launch(const QUrl& url, const Failed& onFailed, const EndedLate& onEndedLate)
{
    // Qt hands a handler even an address it could not read; the opener would get "" for it.
    if (!url.isValid() || url.toEncoded().isEmpty()) {
        onFailed(QStringLiteral("地址无效"));
        return false;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        onFailed(QStringLiteral("找不到 xdg-open"));
        return false;
    }
    QString error;
    OpenerRun* run = OpenerRun::start(program, { QString::fromLatin1(url.toEncoded()) }, watchFor, this, error);
    if (!run) {
        onFailed(error);
        return false;
    }
    if (run->isWatched()) {
        ++watchedRuns;
        connect(run, &OpenerRun::sglWatchOver, this, [this] { --watchedRuns; });
    }
    ++runningRuns;
    // Tied to the run's destruction, not to the end of its watch: an opener past its watch leaves
    // watchedRuns but still counts here.
    connect(run, &QObject::destroyed, this, [this] { --runningRuns; });
    connect(run, &OpenerRun::sglFailed, this, onFailed);
    if (onEndedLate)
        connect(run, &OpenerRun::sglEndedLate, this, onEndedLate);
    return true;
}
