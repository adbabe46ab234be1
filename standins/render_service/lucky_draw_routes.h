#pragma once

#include "httplib_forward.h"
#include "service_context.h"

#include <atomic>

namespace render_standin {

// The web host's lucky-draw port. Answers are JSON objects with "code" (0 on
// success) and "msg" (an object on success, a text otherwise).
class LuckyDrawRoutes
{
public:
    explicit LuckyDrawRoutes(ServiceContext& context);
    void install(httplib::Server& server);

private:
    void remainingNumber(const httplib::Request& request, httplib::Response& response);
    void lottery(const httplib::Request& request, httplib::Response& response);
    // The user of the form's "uid", or 0 after answering the refusal.
    int userOf(const httplib::Request& request, httplib::Response& response);

    ServiceContext& _context;
    std::atomic<int> _draws { 0 };
    std::atomic<int> _wins { 0 };
};

} // namespace render_standin
