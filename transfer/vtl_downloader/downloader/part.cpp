#include "part.h"

#include "console.h"
#include "http_exchange.h"
#include "output_file.h"
#include "timing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

std::vector<char>& part::pendingWrites()
{
    // One per worker thread, kept from range to range.
    thread_local std::vector<char> pending(kWriteSize);
    return pending;
}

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
    bool accepted = false;
    Error mismatch;
    Error writeFailure;
    bool tooLong = false;
    const auto fail = [this](const std::string& line, const std::string& error) {
        // A range cut short because the try already failed is no news.
        if (cancel && cancel->load())
            return;
        Console::line("ERROR " + line);
        resultChan->put(partResult { error, 0 });
    };
    const std::int64_t expected = lastDelivered() - offset + 1;
    std::int64_t received = 0;
    // libcurl hands the body over in pieces of 16 KiB; gathering them into
    // larger writes saves most of the file system's work per call.
    std::vector<char>& pending = pendingWrites();
    pending.clear();
    std::int64_t pendingOffset = offset;
    const auto flush = [&] {
        if (pending.empty())
            return true;
        writeFailure = file->writeAt(pendingOffset, pending.data(), pending.size());
        pendingOffset += std::int64_t(pending.size());
        pending.clear();
        return !writeFailure;
    };
    // The probe has checked the address that every range shares.
    HttpExchange exchange;
    exchange.setUrl(url);
    exchange.followRedirects();
    exchange.addHeader("Range: " + rangeHeader);
    exchange.setTimeout(Timing::partTimeout());
    exchange.setCancelFlag(cancel);
    exchange.setBodySink([&](const char* data, std::size_t length) {
        if (!accepted) {
            // Not a byte reaches the file before the answer is known to be
            // this range.
            if (exchange.status() != 206)
                return false;
            mismatch = checkContentRange(exchange.header("Content-Range"));
            if (mismatch)
                return false;
            accepted = true;
        }
        if (received + std::int64_t(length) > expected) {
            tooLong = true;
            return false;
        }
        if (pending.size() + length > kWriteSize && !flush())
            return false;
        pending.insert(pending.end(), data, data + length);
        received += std::int64_t(length);
        return true;
    });
    const Error sent = exchange.perform();
    // The rest of a whole answer; a failed one is not written further.
    if (!sent && accepted && !tooLong && !writeFailure)
        flush();
    // Another status fails the part whatever became of its body.
    if (exchange.status() != 0 && exchange.status() != 206) {
        const std::string status = "http status code: " + std::to_string(exchange.status());
        return fail(status, status);
    }
    if (writeFailure)
        return fail("写入输出文件失败: " + *writeFailure, *writeFailure);
    if (!mismatch && !sent && !accepted)
        mismatch = checkContentRange(exchange.header("Content-Range"));
    if (mismatch)
        return fail("分片应答不符: " + *mismatch, *mismatch);
    if (tooLong) {
        const std::string error = "the answer's body is longer than the " + std::to_string(expected) + " bytes asked for";
        return fail("读取应答失败: " + error, error);
    }
    if (sent)
        return fail((exchange.status() == 206 ? "读取应答失败: " : "发送请求失败: ") + *sent, *sent);
    if (received != expected) {
        const std::string error = "short body: " + std::to_string(received) + " of " + std::to_string(expected) + " bytes";
        return fail("读取应答失败: " + error, error);
    }
    resultChan->put(partResult { std::nullopt, received });
}
