#include "utils.h"

#include "forwarding_page.h"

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
    if (!ForwardingPage::needed(parsed))
        return QDesktopServices::openUrl(parsed);
    // The browser's command line gets the page's name, not the token.
    QString error;
    const QUrl page = ForwardingPage::make(parsed, error);
    if (page.isEmpty()) {
        LOG(WARNING) << "无法写入跳转页, 链接未打开: " << error.toStdString();
        return false;
    }
    return QDesktopServices::openUrl(page);
}

bool Utils::openDir(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void Utils::copyTextToClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}
