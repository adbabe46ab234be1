#pragma once

#include "part_digest.h"
#include "uploader.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// One part's upload, run on a worker of the pool. It owns the part's bytes
// and lets them go before it reports, so a slow collector never holds them.
struct partUploader
{
    const S3Client* clt = nullptr;
    std::shared_ptr<char[]> body;
    std::int64_t bodySize = 0;
    std::shared_ptr<PartDigest> digest;
    std::string key;
    std::string uploadId;
    int partNumber = 0;
    ResultQueue* resultChan = nullptr;
    const std::atomic<bool>* cancel = nullptr;

    void Do();
};
