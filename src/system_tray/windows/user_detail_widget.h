#pragma once

#include "tool_widget.h"

#include <string>

// Placeholder of the account pop-up.
class UserDetailWidget : public ToolWidget
{
    Q_OBJECT

public:
    struct UserDetail
    {
        std::string nickName; // UTF-8
        std::string balanceText; // UTF-8, two decimals
        int32_t vipLevel = 0; // 1 to 5
        int32_t payTicketCount = 0;
        int32_t renderTicketCount = 0;
        std::string avatar; // UTF-8 image address
    };

    // The one pop-up of the process, created by the first call (GUI thread).
    static UserDetailWidget* instance();

    // Any thread.
    void setUserDetail(const UserDetail& detail);
    void showWindow(int x, int y);

signals:
    void sglLogOut();

private:
    UserDetailWidget();
};
