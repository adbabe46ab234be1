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

// Whether url is an http or https address that a browser can be handed as
// it stands. The tolerant reading lets much through: a host it could not
// read leaves the address invalid, one with the scheme alone or an empty
// authority ("http:/x", "http://:80/") has no host, and what it encodes must
// read back strictly as the same host.
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return false;
    const QByteArray encoded = url.toEncoded();
    const QUrl reread = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    return !encoded.isEmpty() && reread.isValid() && reread.host() == url.host();
}

} // namespace

bool Utils::openUrlInBrowser(const QString& url, QObject* receiver, const std::function<void()>& onFailed)
{
    // Links come from the service; only web pages are handed to the desktop,
    // never files, programs or other schemes.
    const QUrl parsed(url, QUrl::TolerantMode);
    const auto refused = [receiver, &onFailed] {
        if (receiver && onFailed)
            onFailed();
        return false;
    };
    if (!isWebAddress(parsed)) {
        LOG(WARNING) << "链接不是有效的网页地址, 未打开";
        return refused();
    }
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
