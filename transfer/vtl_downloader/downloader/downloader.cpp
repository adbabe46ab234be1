#include "downloader.h"

#include "console.h"
#include "http_exchange.h"
#include "output_file.h"
#include "part.h"
#include "progress_monitor.h"
#include "timing.h"
#include "try_tasks.h"
#include "worker_pool.h"

#include <QString>
#include <QStringList>

#include <charconv>
#include <memory>

namespace {

constexpr std::int64_t kRangeSpan = 1048576; // last byte of a range: first + span
constexpr std::int64_t kRangeStep = 1048575; // first byte of the next range

} // namespace

std::int64_t Downloader::partCount(std::int64_t totalSize)
{
    return totalSize / kRangeStep + (totalSize % kRangeStep != 0 ? 1 : 0);
}

part Downloader::partAt(const std::string& url, std::int64_t totalSize, std::int64_t index)
{
    const std::int64_t offset = index * kRangeStep;
    const std::int64_t last = totalSize < offset + kRangeSpan ? totalSize - 1 : offset + kRangeSpan;
    part range;
    range.url = url;
    range.rangeHeader = "bytes=" + std::to_string(offset) + "-" + std::to_string(last);
    range.offset = offset;
    range.last = last;
    range.totalSize = totalSize;
    return range;
}

Error Downloader::Do(const DownloadProgressSink& sink) const
{
    std::int64_t totalSize = 0;
    if (Error error = parseUrl(&totalSize))
        return error;
    OutputFile file(SaveFilename);
    if (Error error = openOutput(file, totalSize))
        return error;

    PartResultQueue results(kQueueCapacity);
    BoundedQueue<std::int64_t> completed(kQueueCapacity);
    progressMonitor monitor(
        totalSize, completed, Timing::progressInterval(std::chrono::milliseconds(2000)), Timing::nowMs);
    const Error error = runTryTasks<partResult>(
        results, completed, [&](const std::atomic<bool>& cancel) { readAllPart(totalSize, file, results, cancel); },
        [&] { monitor.Do(sink); },
        [&] {
            return collectResults(
                results, partCount(totalSize), completed, "the range requests ended without a result");
        });
    if (error)
        return error;
    return finishOutput(file, totalSize);
}

Error Downloader::openOutput(OutputFile& file, std::int64_t totalSize) const
{
    if (Error error = file.open()) {
        Console::line("ERROR 打开输出文件失败: " + *error);
        return error;
    }
    // A length the disk cannot hold fails now rather than after hours of
    // transfer (or at once, for a server that claims petabytes).
    if (Error error = file.checkRoom(totalSize)) {
        Console::line("ERROR 磁盘空间不足: " + *error);
        return error;
    }
    if (Error error = file.reserve(totalSize)) {
        Console::line("ERROR 磁盘空间不足: " + *error);
        return error;
    }
    return std::nullopt;
}

Error Downloader::finishOutput(OutputFile& file, std::int64_t totalSize) const
{
    // Every range was checked; the file's length is the last guard against a
    // hole at its end.
    const std::int64_t written = file.size();
    if (written != totalSize) {
        const std::string text
            = "the file holds " + std::to_string(written) + " bytes instead of " + std::to_string(totalSize);
        Console::line("ERROR 文件大小不符: " + text);
        return text;
    }
    if (Error error = file.commit()) {
        Console::line("ERROR 保存输出文件失败: " + *error);
        return error;
    }
    return std::nullopt;
}

Error Downloader::parseUrl(std::int64_t* totalSize) const
{
    if (Error error = HttpExchange::checkUrl(Url)) {
        Console::line("ERROR 创建请求失败: " + *error);
        return error;
    }
    HttpExchange probe;
    probe.setUrl(Url);
    probe.followRedirects();
    probe.addHeader("Range: bytes=0-1");
    probe.setTimeout(Timing::probeTimeout());
    probe.ignoreBody();
    if (Error error = probe.perform()) {
        Console::line("ERROR 发送请求失败: " + *error);
        return error;
    }
    if (probe.status() != 206) {
        Console::line("ERROR http status code: " + std::to_string(probe.status()));
        // Not a retryable failure: the entry stops at this text.
        return std::string("404");
    }
    const std::string contentRange = probe.header("Content-Range");
    const QStringList pieces = QString::fromStdString(contentRange).split('/');
    if (pieces.size() != 2) {
        Console::line("Content-Range 解析失败: " + contentRange);
        return "invalid Content-Range \"" + contentRange + "\"";
    }
    const std::string length = pieces.at(1).toStdString();
    long long value = -1;
    const auto [end, code] = std::from_chars(length.data(), length.data() + length.size(), value);
    if (code != std::errc() || end != length.data() + length.size() || value < 0) {
        Console::line("Content-Range 解析失败: " + contentRange);
        return "parsing \"" + length + "\": invalid length";
    }
    *totalSize = value;
    Console::line("Content length: " + std::to_string(value) + " Part count: " + std::to_string(partCount(value)));
    return std::nullopt;
}

void Downloader::readAllPart(
    std::int64_t totalSize, const OutputFile& file, PartResultQueue& results, const std::atomic<bool>& cancel) const
{
    WorkerPool pool(kWorkers);
    const std::int64_t count = partCount(totalSize);
    for (std::int64_t index = 0; index < count && !cancel; ++index) {
        auto range = std::make_shared<part>(partAt(Url, totalSize, index));
        range->resultChan = &results;
        range->cancel = &cancel;
        range->file = &file;
        if (!pool.submit([range] { range->Do(); }))
            break;
    }
    pool.stop();
}
