/*
 * Builds a failure message from the action's name, four fixed troubleshooting hints on separate
 * lines, and the caller's detail, appended unchanged under an error code heading.
 */
#include "format_network_error.h"

#include <QStringList>

QString FormatNetworkError(const QString& action, const QString& detail)
{
    static const QStringList hints = {
        QStringLiteral("1、请检查网络连接是否正常，可点【基本设置 - 重置网络】；"),
        QStringLiteral("2、平台为加密传输，请查看电脑时间是否与北京时间一致，若不一致，请改为北京时间；"),
        QStringLiteral("3、可以关闭翻墙软件后在尝试相关操作；"),
        QStringLiteral("4、可直接联系客服协助处理；"),
    };
    return action + QStringLiteral("失败\n") + hints.join('\n') + QStringLiteral("\n\n错误代码:\n") + detail;
}
