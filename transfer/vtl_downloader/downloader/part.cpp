#include "part.h"

#include "console.h"
#include "http_exchange.h"
#include "timing.h"

#include <algorithm>
#include <cstdio>

std::int64_t part::lastDelivered() const
{
    return std::min(last, totalSize - 1);
}

Error part::checkContentRange(const std::string& value) const
{
    long long first = -1;
    long long end = -1;
    long long total = -1;
    int consumed = 0;
    const bool parsed = std::sscanf(value.c_str(), "bytes %lld-%lld/%lld%n", &first, &end, &total, &consumed) == 3
        && consumed == int(value.size());
    if (parsed && first == offset && end == lastDelivered() && total == totalSize)
        return std::nullopt;
    return "Content-Range \"" + value + "\" does not match " + rangeHeader + " of " + std::to_string(totalSize)
        + " bytes";
}

void part::Do() const
{
    if (cancel && cancel->load())
        return;
    const auto fail = [this](const std::string& step, const std::string& error) {
        Console::line("ERROR " + step + ": " + error);
        resultChan->put(partResult { error, offset, {} });
    };
    if (Error error = HttpExchange::checkUrl(url))
        return fail("创建请求失败", *error);

    HttpExchange exchange;
    exchange.setUrl(url);
    exchange.followRedirects();
    exchange.addHeader("Range: " + rangeHeader);
    exchange.setTimeout(Timing::partTimeout());
    exchange.setBodyLimit(lastDelivered() - offset + 1);
    exchange.setCancelFlag(cancel);
    const Error sent = exchange.perform();
    // Another status fails the part whatever became of its body.
    if (exchange.status() != 0 && exchange.status() != 206) {
        Console::line("ERROR http status code: " + std::to_string(exchange.status()));
        resultChan->put(partResult { "http status code: " + std::to_string(exchange.status()), offset, {} });
        return;
    }
    if (sent)
        return fail(exchange.status() == 206 ? "读取应答失败" : "发送请求失败", *sent);
    if (Error error = checkContentRange(exchange.header("Content-Range")))
        return fail("分片应答不符", *error);
    const std::int64_t expected = lastDelivered() - offset + 1;
    if (std::int64_t(exchange.body().size()) != expected) {
        return fail("读取应答失败",
            "short body: " + std::to_string(exchange.body().size()) + " of " + std::to_string(expected) + " bytes");
    }
    resultChan->put(partResult { std::nullopt, offset, std::move(exchange.body()) });
}
