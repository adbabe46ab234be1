#include "utils.h"

#include "desktop_opener.h"
#include "link_handover.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <glog/logging.h>

QPoint Utils::getWgtGlobalPos(QWidget* widget)
{
    return widget->mapToGlobal(QPoint(0, 0));
}

namespace {

// Logs a failure under what was opened, then tells the receiver if it is
// still there.
DesktopOpener::Failed failure(const std::string& logLine, QObject* receiver, const std::function<void()>& onFailed)
{
    const QPointer<QObject> alive(receiver);
    return [logLine, alive, onFailed](const QString& reason) {
        LOG(WARNING) << logLine << " (" << reason.toStdString() << ")";
        if (alive && onFailed)
            onFailed();
    };
}

} // namespace

bool Utils::openUrlInBrowser(const QString& url, QObject* receiver, const std::function<void()>& onFailed)
{
    // Links come from the service; only web pages are handed to the desktop,
    // never files, programs or other schemes.
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    const auto refused = [receiver, &onFailed] {
        if (receiver && onFailed)
            onFailed();
        return false;
    };
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return refused();
    // The query and the fragment may hold the account token.
    const std::string shown
        = parsed.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString();
    const DesktopOpener::Failed failed = failure("打开链接失败: " + shown, receiver, onFailed);
    if (!LinkHandover::needed(parsed))
        return DesktopOpener::instance()->open(parsed, failed, DesktopOpener::logEndUnder(shown));
    // The browser's command line gets a one-shot address, not the token.
    LinkHandover* handover = LinkHandover::instance();
    QString error;
    const QUrl address = handover->offer(parsed, error);
    if (address.isEmpty()) {
        LOG(WARNING) << "无法打开本机转交地址, 链接未打开: " << error.toStdString();
        return refused();
    }
    return DesktopOpener::instance()->open(
        address,
        [handover, address, failed](const QString& reason) {
            handover->withdraw(address);
            failed(reason);
        },
        DesktopOpener::logEndUnder(shown));
}

bool Utils::openDir(const QString& path, QObject* receiver, const std::function<void()>& onFailed)
{
    return DesktopOpener::instance()->open(QUrl::fromLocalFile(path),
        failure("打开目录失败: " + path.toStdString(), receiver, onFailed),
        DesktopOpener::logEndUnder(path.toStdString()));
}

void Utils::copyTextToClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}
