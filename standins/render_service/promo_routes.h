#pragma once

#include "httplib_forward.h"
#include "service_context.h"

namespace render_standin {

// The web host's promotion pages and pictures:
//   GET /images/adverts/<name>.png     a picture of its own for every name
//   GET /images/adverts/not-a-picture  a page where a picture was expected
//   GET /index/index/price             the price page
class PromoRoutes
{
public:
    explicit PromoRoutes(ServiceContext& context);
    void install(httplib::Server& server);

private:
    bool admitted(const httplib::Request& request, httplib::Response& response);

    ServiceContext& _context;
};

} // namespace render_standin
