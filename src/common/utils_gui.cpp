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
    return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

bool Utils::openDir(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void Utils::copyTextToClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}
