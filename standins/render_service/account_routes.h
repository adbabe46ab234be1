#pragma once

#include "httplib_forward.h"

namespace render_standin {

class AccountRegistry;

// Web-host routes for the account pages of the windows, not recorded:
//   GET  /            the web site's root page
//   POST /__account   changes one account mid-run; body {"userId", and any of
//                     "balance", "vipLevel", "avatar", "customerWXImgUrl"};
//                     the next snapshot carries the change
class AccountRoutes
{
public:
    explicit AccountRoutes(AccountRegistry& accounts);
    void install(httplib::Server& server);

private:
    void amend(const httplib::Request& request, httplib::Response& response);

    AccountRegistry& _accounts;
};

} // namespace render_standin
