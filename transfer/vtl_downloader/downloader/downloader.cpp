/*
 * Plans the byte ranges of a download, reads the total length from the first answer and leaves the
 * transfer itself to DownloadTry. A range follows from its index alone, so threads can take ranges
 * in any order without a shared list.
 */
#include "downloader.h"

#include "console.h"
#include "download_try.h"
#include "http_exchange.h"
#include "part.h"

#include <charconv>
#include <limits>

namespace {

constexpr std::int64_t kRangeSpan = 1048576; // last byte of a range: first + span
constexpr std::int64_t kRangeStep = 1048575; // first byte of the next range

} // namespace

std::int64_t Downloader::partCount(std::int64_t totalSize)
{
    // Rounds up: a total of 3000000 holds two full steps and a rest, so 3 ranges; an empty body
    // has none.
    return totalSize / kRangeStep + (totalSize % kRangeStep != 0 ? 1 : 0);
}

part Downloader::partAt(const std::string& url, std::int64_t totalSize, std::int64_t index)
{
    const std::int64_t offset = index * kRangeStep;
    // Both ends are inclusive. With a total of 3000000, index 1 covers 1048575 to 2097151, while
    // index 2 starts at 2097150 and is cut to end at 2999999.
    const std::int64_t last = totalSize < offset + kRangeSpan ? totalSize - 1 : offset + kRangeSpan;
    part range;
    range.url = url;
    range.rangeHeader = "bytes=" + std::to_string(offset) + "-" + std::to_string(last);
    range.offset = offset;
    range.last = last;
    range.totalSize = totalSize;
    return range;
}

part Downloader::firstPart(const std::string& url)
{
    // The largest possible total keeps the end uncut, so the header asks for bytes=0-1048576.
    return partAt(url, std::numeric_limits<std::int64_t>::max(), 0);
}

Error Downloader::parseTotalSize(const std::string& contentRange, std::int64_t* totalSize)
{
    const std::size_t slash = contentRange.find('/');
    if (slash == std::string::npos || contentRange.find('/', slash + 1) != std::string::npos) {
        Console::line("Content-Range 解析失败: " + contentRange);
        return "invalid Content-Range \"" + contentRange + "\"";
    }
    const std::string length = contentRange.substr(slash + 1);
    long long value = -1;
    const auto [end, code] = std::from_chars(length.data(), length.data() + length.size(), value);
    if (code != std::errc() || end != length.data() + length.size() || value < 0) {
        Console::line("Content-Range 解析失败: " + contentRange);
        return "parsing \"" + length + "\": invalid length";
    }
    *totalSize = value;
    return std::nullopt;
}

Error Downloader::Do(const DownloadProgressSink& sink) const
{
    if (Error error = HttpExchange::checkUrl(Url)) {
        Console::line("ERROR 创建请求失败: " + *error);
        return error;
    }
    return DownloadTry(Url, SaveFilename, sink).run();
}
