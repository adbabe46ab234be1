/*
 * Hands the address to the client's browser opener and supplies the message box to show if opening
 * fails.
 */
#include "browser_link.h"

#include "message_dialog.h"
#include "utils.h"

namespace BrowserLink {

bool open(const QString& url, QObject* receiver)
{
    return Utils::openUrlInBrowser(url, receiver, [] {
        MessageDialog::error(
            QStringLiteral("跳转失败"), QStringLiteral("请检查是否设置了默认浏览器，如需帮助请联系客服。"));
    });
}

} // namespace BrowserLink
