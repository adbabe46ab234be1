#include "utils.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QWidget>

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
    return QDesktopServices::openUrl(parsed);
}

bool Utils::openDir(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void Utils::copyTextToClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}
