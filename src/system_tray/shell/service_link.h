#pragma once

#include <QString>

class QObject;

// Opening pages of the service's web site from the windows. Addresses come
// from the service and the configuration, so only http and https pages are
// handed to the browser; the address itself is never logged, since most carry
// the account token.
namespace ServiceLink {

// Opens `url` in the desktop's browser when its scheme is http or https,
// and tells the user when no browser could be given it (BrowserLink), later
// only while receiver lives.
bool open(const QString& url, QObject* receiver);

// "<web scheme>://<web host>[:<port>]" followed by `pathAndMore`.
QString webPage(const QString& pathAndMore);

// Home page of the walk-through product's site.
QString walkthroughHome();

} // namespace ServiceLink
