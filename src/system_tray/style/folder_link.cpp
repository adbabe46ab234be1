/*
 * Checks that a folder is there, hands it to the desktop and reports either failure in a message
 * box.
 */
#include "folder_link.h"

#include "message_dialog.h"
#include "utils.h"

#include <QFileInfo>

namespace FolderLink {

QString unopenedText(const QString& folder)
{
    return QStringLiteral("无法打开文件夹: ") + folder + QStringLiteral("\n请检查是否设置了默认的文件管理器。");
}

void openExisting(const QString& folder, QObject* receiver)
{
    // The folder is captured by value, since the box may come up after the caller's string is
    // gone.
    Utils::openDir(
        folder, receiver, [folder] { MessageDialog::error(QStringLiteral("打开文件夹失败"), unopenedText(folder)); });
}

void open(const QString& folder, QObject* receiver)
{
    if (QFileInfo(folder).isDir())
        openExisting(folder, receiver);
    else
        MessageDialog::error(QStringLiteral("打开失败"), QStringLiteral("文件夹可能不存在"));
}

} // namespace FolderLink
