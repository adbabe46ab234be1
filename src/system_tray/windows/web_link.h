#pragma once

#include <QString>

// Links that the service hands out (adverts, notices) open in the browser only
// when they are web addresses: a "file:", "javascript:" or program link from
// the service is refused and logged.
class WebLink
{
public:
    WebLink() = delete;

    static bool isWebAddress(const QString& link);
    // False, opening nothing, for an empty or refused link.
    static bool open(const QString& link);
};
