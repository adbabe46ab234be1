#pragma once

#include <QString>

class QObject;

// Opening a web page from a window: when no browser could be given the page
// (none could be started, the desktop's opener failed, or a link with the
// account token had no address to go through), the user is told so instead
// of nothing happening.
namespace BrowserLink {

// Utils::openUrlInBrowser, with the error message when it fails: at once, or
// later while receiver (the window that opened it) lives.
bool open(const QString& url, QObject* receiver);

} // namespace BrowserLink
