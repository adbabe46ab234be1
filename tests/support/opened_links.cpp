/*
 * Takes the place of the desktop's link opener and follows a link as far as a browser's first
 * request would. While an OpenedLinks lives, QDesktopServices calls for the listed schemes land in
 * its list; forwardedLink then fetches an address of the handover server once and reads the target
 * from the redirect.
 */
#include "opened_links.h"

#include "link_handover.h"
#include "test_env.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {

const char* const kSchemes[] = { "http", "https", "file", "ftp", "javascript", "mailto" };

} // namespace

OpenedLinks::OpenedLinks()
{
    for (const char* scheme : kSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

OpenedLinks::~OpenedLinks()
{
    for (const char* scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

FetchedAnswer fetchOnce(const QUrl& address)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Declared after manager, so that the reply is deleted before the manager, which is its
    // parent.
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    FetchedAnswer answer;
    if (!TestEnv::waitUntil([&] { return reply->isFinished(); }))
        return answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.location = reply->rawHeader("Location");
    return answer;
}

bool isHandedOver(const QUrl& opened)
{
    const LinkHandover* handover = LinkHandover::instance();
    return opened.scheme() == "http" && opened.host() == "127.0.0.1" && handover->isListening()
        && opened.port() == handover->serverPort();
}

QUrl forwardedLink(const QUrl& opened)
{
    if (!isHandedOver(opened))
        return opened;
    const FetchedAnswer answer = fetchOnce(opened);
    // Any status but 303, including the 0 of a time-out, gives an empty URL.
    return answer.status == 303 ? QUrl::fromEncoded(answer.location) : QUrl();
}
