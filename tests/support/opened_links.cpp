#include "opened_links.h"

#include <QDesktopServices>
#include <QFile>
#include <QRegularExpression>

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

QUrl forwardedLink(const QUrl& opened)
{
    if (!opened.isLocalFile())
        return opened;
    QFile page(opened.toLocalFile());
    if (!page.open(QIODevice::ReadOnly))
        return QUrl();
    const QRegularExpressionMatch refresh
        = QRegularExpression("<meta http-equiv=\"refresh\" content=\"0;url=([^\"]*)\">")
              .match(QString::fromUtf8(page.readAll()));
    if (!refresh.hasMatch())
        return QUrl();
    QString address = refresh.captured(1);
    address.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
    return QUrl::fromEncoded(address.toLatin1());
}
