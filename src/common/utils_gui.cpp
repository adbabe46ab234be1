#include "utils.h"

#include "link_handover.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QWidget>

#include <glog/logging.h>

QPoint Utils::getWgtGlobalPos(QWidget* widget)
{
    return widget->mapToGlobal(QPoint(0, 0));
}

bool Utils::openUrlInBrowser(const QString& url)
{
    // Links come from the service; only web pages are handed to the desktop,
    // never files, programs or other schemes.
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (!LinkHandover::needed(parsed))
        return QDesktopServices::openUrl(parsed);
    // The browser's command line gets a one-shot address, not the token.
    LinkHandover* handover = LinkHandover::instance();
    QString error;
    const QUrl address = handover->offer(parsed, error);
    if (address.isEmpty()) {
        LOG(WARNING) << "无法打开本机转交地址, 链接未打开: " << error.toStdString();
        return false;
    }
    if (QDesktopServices::openUrl(address))
        return true;
    handover->withdraw(address);
    return false;
}

bool Utils::openDir(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void Utils::copyTextToClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}
