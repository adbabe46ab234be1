#pragma once

#include <string>

// What the account pop-up shows of one account snapshot. Plain values; any thread.
struct AccountDetail
{
    std::string nickName;
    std::string balanceText;
    int vipLevel = 0;
    int payTicketCount = 0;
    int renderTicketCount = 0;
    std::string avatar;
};
