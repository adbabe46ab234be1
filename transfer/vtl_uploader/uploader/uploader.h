#pragma once

#include "bounded_queue.h"
#include "error.h"
#include "s3_client.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One part of the local file.
struct fileChunk
{
    int number = 0; // from 1
    std::int64_t offset = 0;
    std::int64_t size = 0;
};

// What a part job, or the feeder on failure, reports to the collector.
struct partUploadResult
{
    Error err;
    std::int64_t size = 0;
    CompletedPart part;
};

using ResultQueue = BoundedQueue<partUploadResult>;

// (whole percent, speed text)
using UploadProgressSink = std::function<void(int, const std::string&)>;

// The upload program's argument, and one try of the upload: the file goes up
// as a multipart upload whose parts three workers send at once.
struct Uploader
{
    std::string OssAk;
    std::string OssSk;
    std::string OssBucket;
    std::string OssEndpoint;
    std::string OssRegion;
    std::string OssKey;
    std::string LocalFilename;

    Error Do(const UploadProgressSink& sink) const;

    // The parts of a file of size bytes: 5 MiB each, grown by whole MiB until
    // 9999 parts hold the file; never fewer than one part.
    static std::vector<fileChunk> planChunks(std::int64_t size);
    static std::int64_t partSizeFor(std::int64_t size);

    static constexpr int kWorkers = 3;
    static constexpr int kQueueCapacity = 10;

private:
    Error getFileChunks(std::vector<fileChunk>* chunks, std::int64_t* size) const;
    Error initS3(std::unique_ptr<S3Client>* client) const;
    Error initUploadEvent(const S3Client& client, std::string* uploadId) const;
    void uploadAllPart(const S3Client& client, const std::string& uploadId, const std::vector<fileChunk>& chunks,
        ResultQueue& results, const std::atomic<bool>& cancel) const;
    Error completedUpload(const S3Client& client, const std::string& uploadId, std::vector<CompletedPart> parts) const;
    void abandon(const S3Client& client, const std::string& uploadId) const;
};
