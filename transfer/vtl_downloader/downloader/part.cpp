#include "part.h"

#include "console.h"
#include "http_exchange.h"
#include "timing.h"
#include "write_queue.h"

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

partResult part::failed(const std::string& line, const std::string& error) const
{
    // A range cut short because the try already failed is no news.
    if (!cancelled())
        Console::line("ERROR " + line);
    return partResult { error, 0 };
}

partResult part::Do(const AnswerHook& onAnswer)
{
    if (cancelled())
        return partResult { std::string("cancelled"), 0 };
    HttpExchange exchange;
    Error refusal; // why the answer was not taken
    bool hookRefused = false;
    bool accepted = false;
    bool nothingToFetch = false;
    bool tooLong = false;
    Error writeFailure;
    std::int64_t received = 0;
    // Not a byte reaches the file before the answer is known to be this range.
    const auto admit = [&] {
        if (onAnswer) {
            refusal = onAnswer(*this, exchange.status(), exchange.header("Content-Range"));
            hookRefused = bool(refusal);
            if (refusal)
                return false;
            nothingToFetch = skipBody;
            if (nothingToFetch)
                return false;
        }
        if (exchange.status() != 206) {
            refusal = "http status code: " + std::to_string(exchange.status());
            return false;
        }
        refusal = checkContentRange(exchange.header("Content-Range"));
        accepted = !refusal;
        return accepted;
    };
    exchange.setUrl(url);
    exchange.followRedirects();
    exchange.addHeader("Range: " + rangeHeader);
    exchange.setTimeout(Timing::partTimeout());
    exchange.limitStalls(Timing::stallTimeout());
    if (onAnswer)
        exchange.setAnswerTimeout(Timing::probeTimeout());
    exchange.setCancelFlag(cancel);
    // libcurl hands the body over 16 KiB at a time; a write per piece costs
    // the file system far more than gathering the pieces into blocks. The
    // blocks start where the range starts, not at multiples of their size in
    // the file: writes that fill aligned 256 KiB get the page cache to make
    // large pages for them, which cost far more to find memory for on a busy
    // machine (twice the time for a whole download of 1 GiB).
    WriteQueue::Block* block = nullptr;
    const auto handOver = [&] {
        writes->hand(block);
        block = nullptr;
    };
    exchange.setBodySink([&](const char* data, std::size_t length) {
        if (!accepted && !admit())
            return false;
        if (received + std::int64_t(length) > lastDelivered() - offset + 1) {
            tooLong = true;
            return false;
        }
        while (length > 0) {
            if (!block) {
                block = writes->take();
                // A failed write has failed the try already.
                if (!block) {
                    writeFailure = writes->failure();
                    return false;
                }
                block->offset = offset + received;
            }
            const std::size_t room = WriteQueue::kBlockSize - block->bytes.size();
            const std::size_t piece = std::min(room, length);
            block->bytes.insert(block->bytes.end(), data, data + piece);
            received += std::int64_t(piece);
            data += piece;
            length -= piece;
            if (piece == room)
                handOver();
        }
        return true;
    });
    const Error sent = exchange.perform();
    // The rest of a whole answer; a failed one is not written further.
    if (block && !sent && accepted && !tooLong && !writeFailure)
        handOver();
    else if (block)
        writes->giveBack(block);
    // An answer without a body, or one refused on its status alone, is judged
    // as it stands.
    if (!accepted && !refusal && !nothingToFetch && exchange.status() != 0 && (!sent || exchange.status() != 206))
        admit();
    if (hookRefused)
        return partResult { refusal, 0 };
    if (nothingToFetch)
        return partResult { std::nullopt, 0 };
    if (exchange.status() != 0 && exchange.status() != 206)
        return failed(*refusal, *refusal);
    if (writeFailure)
        return failed("写入输出文件失败: " + *writeFailure, *writeFailure);
    if (refusal)
        return failed("分片应答不符: " + *refusal, *refusal);
    if (tooLong) {
        const std::string error = "the answer's body is longer than the "
            + std::to_string(lastDelivered() - offset + 1) + " bytes asked for";
        return failed("读取应答失败: " + error, error);
    }
    if (sent)
        return failed((exchange.status() == 206 ? "读取应答失败: " : "发送请求失败: ") + *sent, *sent);
    const std::int64_t expected = lastDelivered() - offset + 1;
    if (received != expected) {
        const std::string error = "short body: " + std::to_string(received) + " of " + std::to_string(expected) + " bytes";
        return failed("读取应答失败: " + error, error);
    }
    return partResult { std::nullopt, received };
}
