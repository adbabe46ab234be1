#pragma once

#include "bounded_queue.h"
#include "error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct part;
class OutputFile;

// What a range request, or the feeder on failure, reports to the collector:
// the range's bytes are in the file already.
struct partResult
{
    Error err;
    std::int64_t size = 0; // bytes written
};

using PartResultQueue = BoundedQueue<partResult>;

// (whole percent, size text, speed text)
using DownloadProgressSink = std::function<void(int, const std::string&, const std::string&)>;

// The download program's argument, and one try of the download: a probe for
// the total length, then ranges of about 1 MiB fetched by five workers, each
// writing its range at its offset as the bytes arrive.
struct Downloader
{
    std::string Url;
    std::string SaveFilename;

    Error Do(const DownloadProgressSink& sink) const;

    // The ranges of a body of totalSize bytes are planned one at a time, as
    // the workers take them, so no claimed length can exhaust memory.
    // Neighbouring ranges overlap by two bytes (the ranges' step is one byte
    // less than 1 MiB), which are written twice with the same content.
    static std::int64_t partCount(std::int64_t totalSize);
    // Range index (from 0) of partCount(totalSize).
    static part partAt(const std::string& url, std::int64_t totalSize, std::int64_t index);

    static constexpr int kWorkers = 5;
    static constexpr int kQueueCapacity = 10;

private:
    Error parseUrl(std::int64_t* totalSize) const;
    Error openOutput(OutputFile& file, std::int64_t totalSize) const;
    void readAllPart(std::int64_t totalSize, const OutputFile& file, PartResultQueue& results,
        const std::atomic<bool>& cancel) const;
    Error finishOutput(OutputFile& file, std::int64_t totalSize) const;
};
