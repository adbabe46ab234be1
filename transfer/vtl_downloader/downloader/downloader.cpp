#include "downloader.h"

#include "console.h"
#include "http_exchange.h"
#include "part.h"
#include "progress_monitor.h"
#include "timing.h"
#include "try_tasks.h"
#include "worker_pool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <charconv>

namespace {

constexpr std::int64_t kRangeSpan = 1048576; // last byte of a range: first + span
constexpr std::int64_t kRangeStep = 1048575; // first byte of the next range

std::string toString(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace

std::vector<part> Downloader::planParts(const std::string& url, std::int64_t totalSize)
{
    std::vector<part> parts;
    for (std::int64_t offset = 0; offset < totalSize; offset += kRangeStep) {
        const std::int64_t last = totalSize < offset + kRangeSpan ? totalSize - 1 : offset + kRangeSpan;
        part range;
        range.url = url;
        range.rangeHeader = "bytes=" + std::to_string(offset) + "-" + std::to_string(last);
        range.offset = offset;
        range.last = last;
        range.totalSize = totalSize;
        parts.push_back(std::move(range));
    }
    return parts;
}

Error Downloader::Do(const DownloadProgressSink& sink) const
{
    std::vector<part> parts;
    std::int64_t totalSize = 0;
    if (Error error = parseUrl(&parts, &totalSize))
        return error;

    PartResultQueue results(kQueueCapacity);
    BoundedQueue<std::int64_t> completed(kQueueCapacity);
    progressMonitor monitor(
        totalSize, completed, Timing::progressInterval(std::chrono::milliseconds(2000)), Timing::nowMs);
    const Error error = runTryTasks<partResult>(
        results, completed, [&](const std::atomic<bool>& cancel) { readAllPart(parts, results, cancel); },
        [&] { monitor.Do(sink); }, [&] { return collect(results, parts.size(), completed); });
    if (error)
        return error;

    // Every range was checked; the file's length is the last guard against a
    // hole at its end.
    const std::int64_t written = QFileInfo(QString::fromStdString(SaveFilename)).size();
    if (written != totalSize) {
        const std::string text
            = "the file holds " + std::to_string(written) + " bytes instead of " + std::to_string(totalSize);
        Console::line("ERROR 文件大小不符: " + text);
        return text;
    }
    return std::nullopt;
}

Error Downloader::collect(PartResultQueue& results, std::size_t count, BoundedQueue<std::int64_t>& completed) const
{
    const QString path = QString::fromStdString(SaveFilename);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const std::string error = "open " + SaveFilename + ": " + toString(file.errorString());
        Console::line("ERROR 打开输出文件失败: " + error);
        return error;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<partResult> result = results.take();
        if (!result)
            return std::string("the range requests ended without a result");
        if (result->err)
            return result->err;
        const qint64 size = qint64(result->data.size());
        if (!file.seek(result->offset) || file.write(result->data.data(), size) != size) {
            const std::string error = "write " + SaveFilename + ": " + toString(file.errorString());
            Console::line("ERROR 写入输出文件失败: " + error);
            return error;
        }
        completed.put(size);
    }
    return std::nullopt;
}

Error Downloader::parseUrl(std::vector<part>* parts, std::int64_t* totalSize) const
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
    const std::string length = toString(pieces.at(1));
    long long value = -1;
    const auto [end, code] = std::from_chars(length.data(), length.data() + length.size(), value);
    if (code != std::errc() || end != length.data() + length.size() || value < 0) {
        Console::line("Content-Range 解析失败: " + contentRange);
        return "parsing \"" + length + "\": invalid length";
    }
    *totalSize = value;
    *parts = planParts(Url, value);
    Console::line("Content length: " + std::to_string(value) + " Part count: " + std::to_string(parts->size()));
    return std::nullopt;
}

void Downloader::readAllPart(std::vector<part>& parts, PartResultQueue& results, const std::atomic<bool>& cancel) const
{
    WorkerPool pool(kWorkers);
    for (part& range : parts) {
        if (cancel)
            break;
        range.resultChan = &results;
        range.cancel = &cancel;
        const part* job = &range;
        if (!pool.submit([job] { job->Do(); }))
            break;
    }
    pool.stop();
}
