#pragma once

#include <QString>

// Opening a web page from a window: when no browser could be given the page
// (none could be started, or a link with the account token had no address to
// go through), the user is told so instead of nothing happening.
namespace BrowserLink {

// Utils::openUrlInBrowser, with the error message when it fails.
bool open(const QString& url);

} // namespace BrowserLink
