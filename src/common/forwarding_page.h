#pragma once

#include <QString>
#include <QUrl>

#include <chrono>

// A web link that carries the account token is not handed to the browser as
// it is: the browser's command line can be read by every local user. The
// browser gets a page in the user's private temporary folder instead, a file
// only the user can read, which sends it on to the link.
class ForwardingPage
{
public:
    ForwardingPage() = delete;

    // Whether the link carries the account token, in its query or in the
    // query of its fragment (the walk-through site's links keep it there).
    static bool needed(const QUrl& link);

    // Writes a page that forwards to link and returns its file address; an
    // empty address, with the reason in error, when it cannot be written.
    // Pages older than keptFor are removed first: any browser has read its
    // page long before.
    static QUrl make(const QUrl& link, QString& error);

    static constexpr std::chrono::minutes keptFor { 10 };
};
