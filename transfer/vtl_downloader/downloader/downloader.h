#pragma once

#include "bounded_queue.h"
#include "error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct part;

// What a range request, or the feeder on failure, reports to the collector.
struct partResult
{
    Error err;
    std::int64_t offset = 0;
    std::string data;
};

using PartResultQueue = BoundedQueue<partResult>;

// (whole percent, size text, speed text)
using DownloadProgressSink = std::function<void(int, const std::string&, const std::string&)>;

// The download program's argument, and one try of the download: a probe for
// the total length, then ranges of about 1 MiB fetched by five workers and
// written at their offsets.
struct Downloader
{
    std::string Url;
    std::string SaveFilename;

    Error Do(const DownloadProgressSink& sink) const;

    // The ranges for a body of totalSize bytes. Neighbouring ranges overlap by
    // two bytes (the ranges' step is one byte less than 1 MiB), which are
    // written twice with the same content.
    static std::vector<part> planParts(const std::string& url, std::int64_t totalSize);

    static constexpr int kWorkers = 5;
    static constexpr int kQueueCapacity = 10;

private:
    Error parseUrl(std::vector<part>* parts, std::int64_t* totalSize) const;
    void readAllPart(std::vector<part>& parts, PartResultQueue& results, const std::atomic<bool>& cancel) const;
    // Takes one result per part and writes it into the file.
    Error collect(PartResultQueue& results, std::size_t count, BoundedQueue<std::int64_t>& completed) const;
};
