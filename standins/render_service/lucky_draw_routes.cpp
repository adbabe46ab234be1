/*
 * Serves the two lucky-draw routes, one telling how many chances a user has left and one spending
 * a chance on a draw. Both go through userOf(), which passes the gate and checks the user; when it
 * returns 0 they stop, as the reply is written. Chances are kept per user by the account registry,
 * while the draw and win counters here are shared by all users.
 */
#include "lucky_draw_routes.h"

#include "account_registry.h"
#include "http_exchange.h"
#include "standin_config.h"

#include <httplib.h>

namespace render_standin {

LuckyDrawRoutes::LuckyDrawRoutes(ServiceContext& context)
    : _context(context)
{
}

void LuckyDrawRoutes::install(httplib::Server& server)
{
    server.Post("/dzp/client/get-remaining-number",
        [this](const httplib::Request& request, httplib::Response& response) { remainingNumber(request, response); });
    server.Post("/dzp/client/lottery",
        [this](const httplib::Request& request, httplib::Response& response) { lottery(request, response); });
}

int LuckyDrawRoutes::userOf(const httplib::Request& request, httplib::Response& response)
{
    QString refusal;
    if (!HttpExchange::admit(_context.gate, request, response, refusal))
        return 0;
    if (!refusal.isEmpty()) {
        HttpExchange::replyJson(response, { { "code", 1 }, { "msg", refusal } });
        return 0;
    }
    const int userId = HttpExchange::formFields(request.body).value("uid").toInt();
    // A negative count marks an unknown user. A user with 0 chances passes, so that
    // remainingNumber() can report 0 and lottery() can answer with code 2.
    if (_context.accounts.luckyDrawChances(userId) < 0) {
        HttpExchange::replyJson(response, { { "code", 1 }, { "msg", QString::fromUtf8("用户不存在") } });
        return 0;
    }
    return userId;
}

void LuckyDrawRoutes::remainingNumber(const httplib::Request& request, httplib::Response& response)
{
    const int userId = userOf(request, response);
    if (userId == 0)
        return;
    HttpExchange::replyJson(response,
        { { "code", 0 }, { "msg", QJsonObject { { "count", _context.accounts.luckyDrawChances(userId) } } } });
}

void LuckyDrawRoutes::lottery(const httplib::Request& request, httplib::Response& response)
{
    const int userId = userOf(request, response);
    if (userId == 0)
        return;
    // The result of taking the chance decides, not a count read earlier, since another request may
    // have used the last chance in between.
    if (!_context.accounts.takeLuckyDrawChance(userId)) {
        HttpExchange::replyJson(response, { { "code", 2 }, { "msg", QString::fromUtf8("抽奖次数已用完") } });
        return;
    }
    // The atomic increment gives each request its own number, even when two draw at the same time.
    const int draw = ++_draws;
    int prize = 0;
    // With luckyDrawWinEvery 3 and prizes 5 and 8, draw 3 wins 5, draw 6 wins 8 and draw 9 wins 5
    // again. The setting must not be 0 and the list must not be empty.
    if (draw % _context.config.luckyDrawWinEvery == 0) {
        const std::vector<int>& prizes = _context.config.luckyDrawPrizes;
        prize = prizes[std::size_t(_wins++) % prizes.size()];
    }
    // A prize of 0 stands for a loss, so a 0 in the prize list would be answered as one too.
    QJsonObject result { { "winner", prize != 0 } };
    if (prize != 0)
        result.insert("ticket_code", prize);
    HttpExchange::replyJson(response, { { "code", 0 }, { "msg", result } });
}

} // namespace render_standin
