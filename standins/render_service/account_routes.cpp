/*
 * Serves a fixed page at the web root and applies mid-run edits to one account's basic data. The
 * edit handler turns a JSON body into a set of optional fields and hands it to the shared
 * AccountRegistry, whose answer decides between success and 404. That handler captures this
 * object, so the object must live as long as the server can call it.
 */
#include "account_routes.h"

#include "account_registry.h"
#include "http_exchange.h"

#include <QJsonDocument>

#include <httplib.h>

namespace render_standin {

AccountRoutes::AccountRoutes(AccountRegistry& accounts)
    : _accounts(accounts)
{
}

void AccountRoutes::install(httplib::Server& server)
{
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        HttpExchange::reply(response,
            QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Vantrel</title></head>"
                           "<body><h1>Vantrel</h1><p>云渲染</p></body></html>")
                .toUtf8(),
            "text/html; charset=utf-8");
    });
    server.Post("/__account",
        [this](const httplib::Request& request, httplib::Response& response) { amend(request, response); });
}

void AccountRoutes::amend(const httplib::Request& request, httplib::Response& response)
{
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    AccountRegistry::BasicChange change;
    // An absent key leaves its optional unset, which keeps "not mentioned" apart from a real zero:
    // {"balance": 0} carries 0, {} carries nothing.
    if (body.contains("balance"))
        change.balance = float(body.value("balance").toDouble());
    if (body.contains("vipLevel"))
        change.vipLevel = qint64(body.value("vipLevel").toDouble());
    if (body.contains("avatar"))
        change.avatar = body.value("avatar").toString();
    if (body.contains("customerWXImgUrl"))
        change.customerImage = body.value("customerWXImgUrl").toString();
    if (!_accounts.amend(body.value("userId").toInt(), change)) {
        HttpExchange::replyJson(response, { { "error", "no account with that userId" } }, 404);
        return;
    }
    HttpExchange::replyJson(response, { { "ok", true } });
}

} // namespace render_standin
