/*
 * Turns an update outcome into a yes or no for the caller, with one message box for each outcome
 * that leaves nothing to install.
 */
#include "update_outcome_notice.h"

#include "message_dialog.h"
#include "platform/service_config.h"
#include "request_proxy.h"

#include <QUrl>

bool UpdateOutcomeNotice::fetched(Functions::UpdateOutcome outcome)
{
    switch (outcome) {
    case Functions::UpdateOutcome::Fetched:
        return true;
    case Functions::UpdateOutcome::NothingNew:
        MessageDialog::info(QStringLiteral("无需更新"), QStringLiteral("当前客户端处于最新版本"));
        break;
    case Functions::UpdateOutcome::Failed: {
        // The proxy the update server is reached through is named: it may
        // be what could not be reached.
        const RequestProxy::Route route
            = RequestProxy::forUrl(QUrl(ServiceConfig::value(ServiceConfig::UpdateBaseUrl)));
        // A direct route adds nothing to the text; otherwise a second line shows the proxy.
        MessageDialog::error(QStringLiteral("检查更新失败"),
            QStringLiteral("无法连接更新服务器，请稍后再试。")
                + (route.direct() ? QString() : QStringLiteral("\n代理服务器: ") + route.shown()));
        break;
    }
    // Shares its title with Failed, but the text blames the package's verification, not the
    // connection.
    case Functions::UpdateOutcome::Refused:
        MessageDialog::error(QStringLiteral("检查更新失败"), QStringLiteral("下载的更新包未通过校验，未予安装。"));
        break;
    }
    return false;
}
