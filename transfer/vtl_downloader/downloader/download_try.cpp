#include "download_try.h"

#include "console.h"
#include "download_side_file.h"
#include "part.h"
#include "timing.h"

#include <algorithm>
#include <system_error>

DownloadTry::DownloadTry(std::string url, const std::string& saveFilename, const DownloadProgressSink& sink)
    : url(std::move(url))
    , sink(sink)
    , file(saveFilename)
{
}

DownloadTry::~DownloadTry()
{
    cancel = true;
    joinHelpers();
}

Error DownloadTry::run()
{
    part first = Downloader::firstPart(url);
    first.cancel = &cancel;
    record(first.Do([this](part& range, long status, const std::string& contentRange) {
        return onFirstAnswer(range, status, contentRange);
    }));
    takeRanges();
    joinHelpers();
    if (!failure && writes)
        writes->finish();
    if (failure)
        return failure;
    return finishOutput();
}

Error DownloadTry::onFirstAnswer(part& first, long status, const std::string& contentRange)
{
    if (status != 206) {
        Console::line("ERROR http status code: " + std::to_string(status));
        // Not a retryable failure: the entry stops at this text.
        return std::string("404");
    }
    std::int64_t length = 0;
    if (Error error = Downloader::parseTotalSize(contentRange, &length))
        return error;
    totalSize = length;
    count = Downloader::partCount(length);
    Console::line("Content length: " + std::to_string(length) + " Part count: " + std::to_string(count));
    if (Error error = openOutput())
        return error;
    // Each request fills one block while others wait for their write.
    writes = std::make_unique<WriteQueue>(
        file, 2 * Downloader::kWorkers, [this](const Error& error) { onWriteFailure(error); });
    first.writes = writes.get();
    // The range asked for stays as sent; the bytes it must bring are now known.
    const part planned = Downloader::partAt(url, length, 0);
    first.last = planned.last;
    first.totalSize = length;
    // Some servers answer a range that reaches past the end with its end as
    // asked rather than the last byte. Such an answer is not taken: the range
    // is asked for again as planned, and must then fit exactly.
    first.skipBody = length == 0 || first.checkContentRange(contentRange).has_value();
    next = length > 0 && first.skipBody ? 0 : 1;
    monitor = std::make_unique<progressMonitor>(
        length, sink, Timing::progressInterval(std::chrono::milliseconds(2000)), Timing::nowMs);
    const std::int64_t helpersWanted = std::min<std::int64_t>(Downloader::kWorkers - 1, count - 1);
    try {
        for (std::int64_t i = 0; i < helpersWanted; ++i)
            helpers.emplace_back([this] { takeRanges(); });
    } catch (const std::system_error& error) {
        Console::line(std::string("ERROR 创建工作线程失败: ") + error.what());
        return std::string(error.what());
    }
    return std::nullopt;
}

void DownloadTry::takeRanges()
{
    while (!cancel) {
        const std::int64_t index = next.fetch_add(1);
        if (index >= count)
            return;
        part range = Downloader::partAt(url, totalSize, index);
        range.cancel = &cancel;
        range.writes = writes.get();
        record(range.Do());
    }
}

void DownloadTry::record(const partResult& result)
{
    if (result.err) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure)
            failure = result.err;
        cancel = true;
        return;
    }
    if (monitor && result.size > 0 && !cancel)
        monitor->add(result.size);
}

void DownloadTry::onWriteFailure(const Error& error)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (failure)
        return;
    // Whichever request wrote the block, the try fails here, once.
    Console::line("ERROR 写入输出文件失败: " + *error);
    failure = error;
    cancel = true;
}

void DownloadTry::joinHelpers()
{
    for (std::thread& helper : helpers) {
        if (helper.joinable())
            helper.join();
    }
    helpers.clear();
}

Error DownloadTry::openOutput()
{
    if (Error error = file.open()) {
        Console::line("ERROR 打开输出文件失败: " + *error);
        return error;
    }
    FileIdentity side;
    if (file.sideIdentity(side))
        Console::line(std::string(DownloadSideFile::kSideLine) + " " + side.text());
    // A length the disk cannot hold fails now rather than after hours of
    // transfer (or at once, for a server that claims petabytes).
    if (Error error = file.checkRoom(totalSize)) {
        Console::line("ERROR " + *error);
        return error;
    }
    if (Error error = file.reserve(totalSize)) {
        Console::line("ERROR 磁盘空间不足: " + *error);
        return error;
    }
    return std::nullopt;
}

Error DownloadTry::finishOutput()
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
    Console::line(std::string(DownloadSideFile::kWrittenLine) + " " + file.written().text());
    return std::nullopt;
}
