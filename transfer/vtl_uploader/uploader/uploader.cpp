/*
 * Carries out one try of a multipart upload, from measuring the file to completing the object.
 * Do() plans the parts, builds the client and creates the upload, then gives runTryTasks a feeder,
 * a progress loop and a collector, linked by two bounded queues. The feeder reads the parts in
 * file order and hands them to a worker pool; their results may arrive in any order and are sorted
 * before completion. Once the upload has been created, an error leads to an abort; earlier errors
 * return at once, as there is nothing to remove.
 */
#include "uploader.h"

#include "console.h"
#include "part_digest.h"
#include "part_reader.h"
#include "part_uploader.h"
#include "progress_monitor.h"
#include "timing.h"
#include "try_tasks.h"
#include "worker_pool.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;
// S3 refuses parts under 5 MiB except the last, and part numbers over 10000, so both limits are
// kept.
constexpr std::int64_t kMinPartSize = 5 * kMiB;
constexpr std::int64_t kMaxParts = 9999;

} // namespace

std::int64_t Uploader::partSizeFor(std::int64_t size)
{
    std::int64_t partSize = kMinPartSize;
    // 9999 parts of 5 MiB hold 49995 MiB; a file of 50000 MiB therefore gets parts of 6 MiB.
    while (partSize * kMaxParts < size)
        partSize += kMiB;
    return partSize;
}

std::vector<fileChunk> Uploader::planChunks(std::int64_t size)
{
    const std::int64_t partSize = partSizeFor(size);
    std::int64_t count = size / partSize;
    // 12 MiB gives 12 / 5 = 2 with a rest, so 3 parts of 5, 5 and 2 MiB. Size 0 gives count 0,
    // raised to 1.
    if (size % partSize != 0 || count == 0)
        ++count;
    std::vector<fileChunk> chunks;
    chunks.reserve(std::size_t(count));
    for (std::int64_t k = 1; k <= count; ++k) {
        const std::int64_t offset = (k - 1) * partSize;
        // The last part holds the rest; an empty file is one empty part.
        chunks.push_back(fileChunk { int(k), offset, std::min(partSize, size - offset) });
    }
    return chunks;
}

Error Uploader::Do(const UploadProgressSink& sink) const
{
    std::vector<fileChunk> chunks;
    std::int64_t size = 0;
    if (Error error = getFileChunks(&chunks, &size))
        return error;
    std::unique_ptr<S3Client> client;
    if (Error error = initS3(&client))
        return error;
    std::string uploadId;
    if (Error error = initUploadEvent(*client, &uploadId))
        return error;

    // The tasks below use the queues, the monitor and parts by reference, so these must outlive
    // them.
    ResultQueue results(kQueueCapacity);
    BoundedQueue<std::int64_t> completedSizes(kQueueCapacity);
    progressMonitor monitor(
        size, completedSizes, sink, Timing::progressInterval(std::chrono::milliseconds(1000)), Timing::nowMs);
    // The completed parts in the order they arrived.
    std::vector<CompletedPart> parts;
    parts.reserve(chunks.size());
    Error error = runTryTasks<partUploadResult>(
        results, completedSizes,
        [&](const std::atomic<bool>& cancel) { uploadAllPart(*client, uploadId, chunks, results, cancel); },
        [&monitor] { monitor.monitor(); },
        [&] {
            // The number of chunks tells the collector how many results make a full upload.
            return collectResults<partUploadResult>(results, std::int64_t(chunks.size()), completedSizes,
                "the part uploads ended without a result",
                [&parts](const partUploadResult& result) { parts.push_back(result.part); });
        });

    if (!error)
        error = completedUpload(*client, uploadId, std::move(parts));
    // A failing abort is only logged, so the caller still gets the error that ended the try.
    if (error)
        abandon(*client, uploadId);
    return error;
}

Error Uploader::getFileChunks(std::vector<fileChunk>* chunks, std::int64_t* size) const
{
    std::error_code code;
    // With the error code a missing file comes back as a value, not an exception. u8path reads the
    // name as UTF-8 whatever the platform's own narrow encoding is.
    const std::uintmax_t fileSize = std::filesystem::file_size(std::filesystem::u8path(LocalFilename), code);
    if (code) {
        const std::string error = "stat " + LocalFilename + ": " + code.message();
        Console::line("ERROR 查询文件信息失败: " + error);
        return error;
    }
    *size = std::int64_t(fileSize);
    *chunks = planChunks(*size);
    Console::line(LocalFilename + " => " + OssKey + " 文件大小: " + std::to_string(*size)
        + " 分片数量: " + std::to_string(chunks->size()));
    return std::nullopt;
}

Error Uploader::initS3(std::unique_ptr<S3Client>* client) const
{
    std::string error;
    S3Address address;
    if (OssAk.empty() || OssSk.empty())
        error = "the access key id or secret is empty";
    else
        S3Address::parse(OssEndpoint, OssBucket, &address, &error);
    // The text is the signal here, not parse's return value: parse sets it on each path that
    // returns false.
    if (!error.empty()) {
        Console::line("ERROR 初始化存储客户端失败: " + error);
        return error;
    }
    // Without a region the signature names S3's default one.
    const std::string region = OssRegion.empty() ? "us-east-1" : OssRegion;
    *client = std::make_unique<S3Client>(address, region, OssAk, OssSk);
    return std::nullopt;
}

Error Uploader::initUploadEvent(const S3Client& client, std::string* uploadId) const
{
    Error error = client.createMultipartUpload(OssKey, uploadId);
    if (error)
        Console::line("ERROR CreateMultipartUpload 失败: " + *error);
    return error;
}

void Uploader::uploadAllPart(const S3Client& client, const std::string& uploadId, const std::vector<fileChunk>& chunks,
    ResultQueue& results, const std::atomic<bool>& cancel) const
{
    PartReader reader(LocalFilename);
    if (Error error = reader.open()) {
        Console::line("ERROR 打开文件失败: " + *error);
        // A failure of the feeder travels as a result too, so the collector learns the reason
        // although no part job reports it.
        results.put(partUploadResult { error, 0, {} });
        return;
    }
    // Declared before the pool and therefore destroyed after it.
    PartDigests digests;
    WorkerPool pool(kWorkers);
    for (const fileChunk& chunk : chunks) {
        if (cancel)
            break;
        // An empty file's single part still gets one byte, so the pointer always has storage
        // behind it.
        std::shared_ptr<char[]> buffer(new char[std::size_t(std::max<std::int64_t>(1, chunk.size))]);
        if (Error error = reader.read(chunk.offset, chunk.size, buffer.get())) {
            Console::line("ERROR 读取分片失败: " + *error);
            results.put(partUploadResult { error, 0, {} });
            break;
        }
        // The digest must be started before the next statement, which moves buffer into the job
        // and leaves it empty here.
        std::shared_ptr<PartDigest> digest = digests.start(buffer, chunk.size);
        // The job holds plain pointers to the client, results and cancel, so these must live until
        // it has run.
        auto job = std::make_shared<partUploader>(partUploader {
            &client, std::move(buffer), chunk.size, std::move(digest), OssKey, uploadId, chunk.number, &results, &cancel });
        if (!pool.submit([job] { job->Do(); }))
            break;
    }
    pool.stop();
}

Error Uploader::completedUpload(
    const S3Client& client, const std::string& uploadId, std::vector<CompletedPart> parts) const
{
    // Parts arrive in the order their uploads end, say 2, 1, 3, but S3 rejects a completion whose
    // part numbers do not ascend.
    std::sort(parts.begin(), parts.end(),
        [](const CompletedPart& a, const CompletedPart& b) { return a.partNumber < b.partNumber; });
    Error error = client.completeMultipartUpload(OssKey, uploadId, parts);
    if (error)
        Console::line("ERROR CompleteMultipartUpload 失败: " + *error);
    return error;
}

// A failed try removes its multipart upload, so the storage keeps no parts
// that nothing will ever complete.
void Uploader::abandon(const S3Client& client, const std::string& uploadId) const
{
    if (Error error = client.abortMultipartUpload(OssKey, uploadId))
        Console::line("ERROR AbortMultipartUpload 失败: " + *error);
}
