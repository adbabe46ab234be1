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
    const auto fail = [this](const std::string& line, const std::string& error) {
        // A range cut short because the try already failed is no news.
        if (cancel && cancel->load())
            return;
        Console::line("ERROR " + line);
        resultChan->put(partResult { error, offset, {} });
    };
    // The probe has checked the address that every range shares.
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
        const std::string status = "http status code: " + std::to_string(exchange.status());
        return fail(status, status);
    }
    if (sent)
        return fail((exchange.status() == 206 ? "读取应答失败: " : "发送请求失败: ") + *sent, *sent);
    if (Error error = checkContentRange(exchange.header("Content-Range")))
        return fail("分片应答不符: " + *error, *error);
    const std::int64_t expected = lastDelivered() - offset + 1;
    if (std::int64_t(exchange.body().size()) != expected) {
        const std::string error
            = "short body: " + std::to_string(exchange.body().size()) + " of " + std::to_string(expected) + " bytes";
        return fail("读取应答失败: " + error, error);
    }
    resultChan->put(partResult { std::nullopt, offset, std::move(exchange.body()) });
}
