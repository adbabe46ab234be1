/*
 * Registers three GET handlers on the web server. Each asks admitted() first and writes its own
 * answer only when the call gate lets the request through; otherwise the response stays as the
 * gate left it.
 */
#include "promo_routes.h"

#include "http_exchange.h"
#include "picture_maker.h"

#include <httplib.h>

namespace render_standin {

PromoRoutes::PromoRoutes(ServiceContext& context)
    : _context(context)
{
}

// The handlers capture this, so the object must outlive the server's request handling.
void PromoRoutes::install(httplib::Server& server)
{
    // The group holds the name without ".png" and decides the colour. \w matches no hyphen, so
    // "not-a-picture" cannot fall under this pattern. The requested 880x550 comes out as 480x300.
    server.Get(R"(/images/adverts/(\w+)\.png)", [this](const httplib::Request& request, httplib::Response& response) {
        if (admitted(request, response))
            HttpExchange::reply(
                response, PictureMaker::png(QString::fromStdString(request.matches[1]), QSize(880, 550)), "image/png");
    });
    server.Get("/images/adverts/not-a-picture", [this](const httplib::Request& request, httplib::Response& response) {
        if (admitted(request, response))
            HttpExchange::reply(response, "<!DOCTYPE html><html><body>moved</body></html>", "text/html");
    });
    server.Get("/index/index/price", [this](const httplib::Request& request, httplib::Response& response) {
        if (admitted(request, response))
            HttpExchange::reply(response,
                QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>价格</title></head>"
                               "<body><h1>价格</h1></body></html>")
                    .toUtf8(),
                "text/html; charset=utf-8");
    });
}

bool PromoRoutes::admitted(const httplib::Request& request, httplib::Response& response)
{
    return HttpExchange::admitPage(_context.gate, request, response);
}

} // namespace render_standin
