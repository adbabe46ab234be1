#pragma once

#include <QString>

class QObject;

// Opening a folder from a window: when the desktop could not open it, the
// user is told so instead of nothing happening (BrowserLink's counterpart).
namespace FolderLink {

// What the box says of a folder that is there but that the desktop could
// not open: no file manager that takes it, which nothing in the client
// changes.
QString unopenedText(const QString& folder);

// Opens a folder the caller found there; when the desktop could not open
// it, the box with unopenedText: at once, or later while receiver lives.
void openExisting(const QString& folder, QObject* receiver);

// Opens a folder; one that is not there (or is a file) gets "打开失败"
// "文件夹可能不存在" and is not handed to the desktop.
void open(const QString& folder, QObject* receiver);

} // namespace FolderLink
